#pragma once
// The state of the structure under a reference load, at which linear
// buckling and preloaded modal (or seismic) analyses linearise it.
//
// The state is first order (no P-delta) but consistent: ties and struts in
// the engagement their forces call for, support stiffness curves and hinge
// curves at the secants of the forces they carry, found by secant iteration
// from the first-order predictor. Everything that changes during the
// iteration (active map, forces, hinge secants) lives in the result, never in
// the document: several references may be processed at once on one model.

#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/solver_messages.h"
#include "models/settings/modal_buckling_settings.h"

namespace keld::eigen_analysis {

inline constexpr std::string_view kReferenceSparseFailed = "Sparse Cholesky failed in buckling reference state.";
inline constexpr std::string_view kReferenceReducedSingular =
    "Reduced stiffness matrix is singular in buckling reference state.";

struct ReferenceState {
  Eigen::VectorXd displacement;  // over all global DOFs
  assembly::ActiveMap active_map;
  support_utils::SupportReactionMap support_forces;   // empty without support curves
  hinge_and_release_operations::HingeForceMap hinge_forces;  // empty without hinge curves
  std::vector<SolverMessage> warnings;                // at most "buckling_spring_secant_not_converged"
  HingeSecantState hinge_state;                       // its own, from the default
  // The reference load's span loads on members with end offsets, which
  // their arms carry with K u (loads::offset_member_span_forces).
  load_assembler::MemberSpanForces span_forces;
};

// The reference load vector: a load case with its pretension equivalent
// load, or a load combination. Errors of the load assembly unchanged.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> assemble_load_vector_for_eigen_ref(
    const KELD& model, const EigenLoadRef& reference);

// The state under load vector `f` (all global DOFs) of `reference`: the
// first-order predictor, then, when the model has support or hinge curves,
// secant iterations (at most `max_iterations`, 20 when absent) until the
// secants change by less than 1e-6, then the final sign check of ties and
// struts. Reads the model only.
[[nodiscard]] std::expected<ReferenceState, std::string> buckling_reference_state(const KELD& model,
                                                                                  const Eigen::VectorXd& f,
                                                                                  const EigenLoadRef& reference);

// The stiffness operator with supports linearised at the reference state
// (no geometric stiffness), with that state.
struct ReferenceLinearizedState {
  sparse::SparseMatrix op;
  ReferenceState state;
};
[[nodiscard]] std::expected<ReferenceLinearizedState, std::string> reference_linearized_operator(
    const KELD& model, const EigenLoadRef& reference);

}  // namespace keld::eigen_analysis
