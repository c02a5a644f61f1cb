#pragma once
// Linear buckling analysis: for each reference load, the state under that
// load, the elastic stiffness K at it and the geometric stiffness Kg of its
// member forces, and the smallest positive critical load factors α of
// K φ = α (−Kg) φ, with classified modes, member-set participation, mesh and
// plate warnings, optional effective lengths and the echo of the secant
// stiffnesses of curve supports and hinges at the reference state.
//
// Several references run in parallel chunks of up to four, each with its own
// outcome; one reference's failure does not stop the others. Results are in
// SI units until the results conversion.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/buckling/effective_lengths.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/buckling_results.h"
#include "models/settings/modal_buckling_settings.h"

namespace keld::buckling {

// The two outputs of the analysis: `buckling` for a single reference (or a
// copy of the first successful run), `buckling_runs` for two or more.
struct BucklingOutcome {
  std::optional<BucklingResults> buckling;
  std::optional<std::vector<BucklingRun>> buckling_runs;
};

[[nodiscard]] std::expected<BucklingOutcome, std::string> solve_buckling_runs(
    const KELD& model, const BucklingAnalysisSettings& settings);

// The references the settings name: every combination, `references`, or
// `reference`, the first that applies.
[[nodiscard]] std::expected<std::vector<EigenLoadRef>, std::string> buckling_reference_list(
    const KELD& model, const BucklingAnalysisSettings& settings);

[[nodiscard]] std::expected<BucklingResults, std::string> solve_buckling_for_reference(
    const KELD& model, const BucklingAnalysisSettings& settings, const EigenLoadRef& reference);

// φᵀ kg φ per member record (none for a member without record).
[[nodiscard]] std::vector<std::optional<double>> member_kg_quadratics(
    std::span<const std::optional<assembly::ElementKg>> records, const Eigen::VectorXd& phi);

// Share of Σ|quadratic| carried by each member set (ordered by set id).
[[nodiscard]] std::map<std::uint32_t, double> participation_by_member_set(
    std::span<const Member> members, std::span<const std::optional<double>> quadratics,
    const MemberSetMap& member_sets);

// The secants of the support springs (none when there is no spring) and of
// the curve hinges (none without curve hinges) at the reference forces.
[[nodiscard]] std::expected<std::optional<std::vector<LinearizedSupportStiffness>>, std::string>
linearized_support_stiffness_echo(const KELD& model, const support_utils::SupportReactionMap& support_forces);
[[nodiscard]] std::optional<std::vector<LinearizedHingeStiffness>> linearized_hinge_stiffness_echo(
    const KELD& model, const hinge_and_release_operations::HingeForceMap& hinge_forces);

// "buckling_plates_ignored" for a model with plate elements (they add no
// geometric stiffness); none without.
[[nodiscard]] std::optional<SolverMessage> plates_ignored_warning(std::size_t plate_elements);

// "buckling_unrefined_mesh" naming the compressed members that are a single
// element each (the first ten ids, then how many more); none without.
[[nodiscard]] std::optional<SolverMessage> unrefined_mesh_warning(std::span<const std::uint32_t> member_ids);

}  // namespace keld::buckling
