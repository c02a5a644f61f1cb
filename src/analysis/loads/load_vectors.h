#pragma once
// The global load vectors of load cases and load combinations.
//
// F has one entry per DOF of the document's layout (7 (id − 1) + d for DOF d
// of node id; the extra DOFs of scissor hinges are reached through the
// members' DOF maps), starts at zero and is only ever added to. All loads
// are read in SI on the calculation's working copy and act in global axes:
// nodal forces and moments, member line loads (the case's own, then those
// the load expansion generated: surface loads and self weight) as
// equivalent end forces with end releases and end offsets, plate loads
// (plate_loads.h) on the plates' nodes, and the equivalent loads of
// pretensioned ties and struts.
//
// The routines only read the document; several vectors may be assembled at
// once on different threads.
#include <cstdint>
#include <expected>
#include <string>

#include <Eigen/Core>

#include "analysis/solver_state/solver_state.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/load_assembler/member_loads.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::loads {

// The hinge state the span loads of hinged members are shared out in. Null
// members: no hinge forces known (curve hinges at their initial mode), every
// hinge at its empty memory, and no extra stiffness. `HingeLoadState{}` is
// the state before any solve.
struct HingeLoadState {
  const hinge_and_release_operations::HingeForceMap* hinge_forces = nullptr;
  const HingeSecantState* hinge_state = nullptr;
  const load_assembler::ExtraLocalStiffness* extra_stiffness = nullptr;
};

// The hinge forces and secants a solve carries in `state`, no extra
// stiffness; `state` must outlive the view.
[[nodiscard]] HingeLoadState hinge_load_state(const solver_state::SolverState& state);

// The same state as the span-load assembly reads it; `state` must outlive
// the result. Every equivalent end force of a span load that must agree with
// the load vectors (member_span_load_forces) is read through it.
[[nodiscard]] load_assembler::SpanLoadState span_load_state(const HingeLoadState& state);

// The vector of load case `load_case_id` without pretension: zero for a
// case id the document does not hold. Plate pressures and the surface loads
// covering plates act on the plates' nodes; their errors ("Failed to
// assemble plate surface loads: …", "Failed to assemble plate pressures:
// …") throw std::runtime_error, never returning a vector without them.
[[nodiscard]] Eigen::VectorXd assemble_load_vector_for_case_core_with_hinges(const KELD& doc,
                                                                             std::uint32_t load_case_id,
                                                                             const HingeLoadState& state);

// The same (a name the callers without extra stiffness use).
[[nodiscard]] Eigen::VectorXd assemble_load_vector_for_case_core(const KELD& doc, std::uint32_t load_case_id,
                                                                 const HingeLoadState& state);

// The case vector plus the pretension loads.
[[nodiscard]] Eigen::VectorXd assemble_load_vector_for_case(const KELD& doc, std::uint32_t load_case_id,
                                                            const HingeLoadState& state);

// Σ factor × case vector over the combination's terms, in order (a term
// naming no case adds nothing), plus the pretension loads once, unfactored.
// Fails with "LoadCombination {id} not found." when no combination has the
// id.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> assemble_load_vector_for_combination_with_hinges(
    const KELD& doc, std::uint32_t combination_id, const HingeLoadState& state);

// The span loads' end forces of the members with end offsets under a load
// case or a combination (Σ factor × case, as the vectors above take them),
// at load factor 1: what the offset arms carry besides K·u
// (load_assembler::add_offset_span_forces). Empty without offsets, without
// span loads on them, and for an id the document does not hold.
[[nodiscard]] load_assembler::MemberSpanForces offset_member_span_forces(const KELD& doc,
                                                                         const ResultType& selection,
                                                                         const HingeLoadState& state);

// F += the pretension loads of the document's ties and struts (see
// load_assembler::add_pretension_loads). F needs one entry per DOF.
void add_pretension_equiv_load(const KELD& doc, Eigen::Ref<Eigen::VectorXd> global);

}  // namespace keld::loads
