#pragma once
// Effective (buckling) lengths of compressed members from the modes of one
// buckling reference: per member and principal axis, the lowest mode in
// which the member takes part in bending about that axis gives
// L_cr = π √(E I / (α_cr |N|)). SI values; converted to document units with
// the rest of the buckling results.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/geometric_stiffness.h"
#include "base/hashing.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/keld/keld.h"
#include "models/results/buckling_results.h"

namespace keld::buckling {

// Member id → the id of the first member set (list order) that lists it.
using MemberSetMap = std::unordered_map<std::uint32_t, std::uint32_t, base::SeededHash<std::uint32_t>>;

// One kept mode: its critical load factor and its normalised vector over all
// global DOFs.
struct ModeShapeVector {
  double critical_load_factor = 0.0;
  Eigen::VectorXd vector;
};

// The axial force below which a member does not count as compressed: 1e-4
// of the largest compression over the records, never below the geometric-
// stiffness force cut-off. Shared by the effective lengths and the
// single-element mesh check, so that both judge the same members.
[[nodiscard]] double compression_threshold(const KELD& model,
                                           std::span<const std::optional<assembly::ElementKg>> records);

// φₑᵀ kg φₑ of one member record (signed), φₑ the record's 14 values of φ.
[[nodiscard]] double element_quadratic(const assembly::ElementKg& record, const Eigen::VectorXd& phi);

// One entry per member in member order (none for Rigid and Cable members);
// a member that is not compressed beyond the threshold, or without section
// data, has both axes absent. Errors: those of the hinge-consistent turn to
// global axes, unchanged.
[[nodiscard]] std::expected<std::vector<MemberEffectiveLengths>, std::string> compute_member_effective_lengths(
    const KELD& model, const dof_layout::AssemblyContext& context,
    std::span<const std::optional<assembly::ElementKg>> records, std::span<const ModeShapeVector> shapes,
    std::span<const BucklingMode> modes, const MemberSetMap& member_sets,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    double participation_threshold);

}  // namespace keld::buckling
