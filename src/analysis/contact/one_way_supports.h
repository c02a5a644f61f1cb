#pragma once
// One-way supports: support components of type `PositiveOnly` (sign +1) or
// `NegativeOnly` (sign −1) that hold their DOF in one sense only; they push
// but never pull. Each such DOF is engaged (held, or a spring of its
// `stiffness`) or released (free). The solver state keeps the set of
// released DOFs (`released_contact_dofs`); the constraint and spring
// collection and the reaction recovery read it. The loop that repeats a
// solve until the set settles is the callers'.
//
// A one-way DOF of node id n, component k (0 … 6 for X, Y, Z, RX, RY, RZ,
// warping) is global DOF 7 (n − 1) + k. A node id that owns no DOFs of the
// layout's node part (0, or beyond the largest node id) gives none.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::contact {

// Displacement below which a released DOF counts as penetrating its support
// side (units of the DOF).
inline constexpr double kPenetrationThreshold = 1e-10;

struct OneWayDof {
  std::uint64_t dof = 0;
  int sign = 1;  // +1 PositiveOnly, −1 NegativeOnly

  bool operator==(const OneWayDof&) const = default;
};

// Every one-way DOF: nodes in list order, each node's support looked up by
// id (the first support with that id; a node naming no existing support
// gives none), components in order X, Y, Z, RX, RY, RZ, warping.
[[nodiscard]] std::vector<OneWayDof> one_way_contact_dofs(const KELD& doc);

// The reaction below which an engaged one-way DOF is released:
// max(0.5 axial_slack, 1e-9).
[[nodiscard]] double contact_reaction_tolerance(const KELD& doc);

// Updates the released set `released` from a solved state: `u` the full displacement
// vector and `reactions` the support reaction vector (one value per global
// DOF, global axes). Each one-way DOF (d, s) is judged on its state when the
// call starts: a released one is re-engaged when −s u[d] > 1e-10, an engaged
// one released when s R[d] < −tol. Returns true when the set changed. Both
// vectors must cover every one-way DOF (a shorter one is a caller error:
// std::logic_error).
[[nodiscard]] bool update_released_one_way_dofs(const KELD& doc, support_utils::ReleasedDofs& released,
                                                const Eigen::Ref<const Eigen::VectorXd>& u,
                                                const Eigen::Ref<const Eigen::VectorXd>& reactions);

}  // namespace keld::contact
