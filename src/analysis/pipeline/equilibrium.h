#pragma once
// The global statics check of solved results.
//
// A mechanism (a node free to rotate, an axial-only member without lateral
// restraint, a planar model not held out of plane) has no unique
// equilibrium, yet a solve may still return numbers for it. After every case
// and combination is solved, each result of the working copy is checked: its
// numbers must be finite, its support reactions must balance the applied
// load in force and in moment about the origin, and no displacement may
// exceed the size of the model. A result that fails gets the error
// "singular_model" naming the failing test and is marked not converged; its
// numbers stay as they are.
//
// Everything is SI, on the working copy, before the results are converted
// back to the document's units; the numbers a message quotes (forces,
// moments, lengths) are shown in the document's units, with their labels.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include <Eigen/Core>

#include "analysis/solver_state/solver_state.h"
#include "base/hashing.h"
#include "functions/dof_layout/dof_layout.h"
#include "models/keld/keld.h"

namespace keld::pipeline {

// A force (N) and a moment about the global origin (N·m).
struct Wrench {
  Eigen::Vector3d force = Eigen::Vector3d::Zero();
  Eigen::Vector3d moment = Eigen::Vector3d::Zero();
};

// What was applied to one case or combination.
struct AppliedWrenches {
  Wrench undeformed;  // moment arms at the node positions
  Wrench deformed;    // moment arms at the displaced node positions
  // Σ |applied translational load components|: the X, Y, Z entries of every
  // node block and every translational extra DOF.
  double force_scale = 0.0;
  // Σ |applied moment components|: the RX, RY, RZ entries of every node
  // block and every rotational extra DOF. Couples need no arm, so this does
  // not depend on where the origin lies.
  double moment_scale = 0.0;
};

// (the result is a load combination, its name)
using ResultKey = std::pair<bool, std::string>;
using WrenchMap = std::map<ResultKey, AppliedWrenches>;

// Node id -> position, m.
using NodePositions = std::unordered_map<std::uint32_t, Eigen::Vector3d, base::SeededHash<std::uint32_t>>;
using NodeDisplacements = std::map<std::uint32_t, NodeDisplacement>;
using ReactionNodes = std::map<std::uint32_t, ReactionNodeResult>;

[[nodiscard]] ResultKey result_key(const Results& results);

// The positions of the model's nodes (the first node of a repeated id).
[[nodiscard]] NodePositions node_positions(const Model& model);

// The moment arm of node `node_id`: its position ((0, 0, 0) when unknown),
// plus its translation when `displacements` is given and holds the node.
[[nodiscard]] Eigen::Vector3d node_arm(const NodePositions& positions, const NodeDisplacements* displacements,
                                       std::uint32_t node_id);

// force += f; moment += r × f.
void add_to_wrench(Wrench& w, const Eigen::Vector3d& r, const Eigen::Vector3d& f);

// The wrench of load vector `f` (one entry per DOF of `layout`): extra DOFs
// first (a rotational one adds its moment, a translational one its force at
// its node's arm), then node blocks in id order, each block's force at the
// node's arm plus its moment; all-zero blocks and the warping entries add
// nothing. A vector shorter than the layout is a caller error
// (std::logic_error).
[[nodiscard]] Wrench applied_wrench(const Eigen::Ref<const Eigen::VectorXd>& f, const NodePositions& positions,
                                    const NodeDisplacements* displacements, const dof_layout::DofLayout& layout);

// The applied wrenches and scales of load vector `f` on `doc`'s model and
// layout; `displacements` (optional) give the deformed arms.
[[nodiscard]] AppliedWrenches applied_wrenches(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& f,
                                               const NodeDisplacements* displacements);

// Adds the own weight of the document's Cable members to `aw`. A cable
// carries its weight inside its catenary, so no load vector holds it, yet the
// supports carry it: without it a hanging cable could never balance. Each
// cable's weight is the resultant of its end forces at the solved state
// (`displacements`; none: the undisplaced one), with the gravity magnitude of
// the result: scaled by a combination's factor on the self-weight case, as
// the combination's solve scaled it. The moment is taken at the node arms,
// undisplaced for `undeformed` and displaced for `deformed`; the weight's
// components add to `force_scale`. Nothing without cables or self weight.
void add_cable_weight(const KELD& doc, const ResultType& type, const NodeDisplacements* displacements,
                      AppliedWrenches& aw);

// The wrench of a result's support reactions: each at its `location`, plus
// the node's translation when `displacements` is given and holds it.
[[nodiscard]] Wrench reaction_wrench(const ReactionNodes& reactions, const NodeDisplacements* displacements);

// Checks every load-case and combination result of the working copy's
// bundle (nothing without one). `wrenches` may already hold the applied
// wrenches of results solved on their own geometry (imperfect
// combinations); the others are computed here on the working copy and
// added, their span loads shared out in the hinge state that `state`
// holds. Adds at most one "singular_model" error per result and sets its
// `converged` to false.
void check_equilibrium(KELD& working_copy, const solver_state::SolverState& state, WrenchMap& wrenches);

}  // namespace keld::pipeline
