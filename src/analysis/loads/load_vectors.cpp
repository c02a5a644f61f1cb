/*
 * Builds the global load vector of a load case or combination, with one entry per degree of
 * freedom. The layout, member map and hinge state are looked up once and shared by the cases of a
 * combination. Each case sums its nodal loads, moments, line loads and plate loads into its own
 * vector, which a combination scales by the case's factor and adds up. Pretension belongs to no
 * case and is added once at the end. The same lookups also serve the span forces of members with
 * offsets.
 */
#include "analysis/loads/load_vectors.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <stdexcept>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/loads/plate_loads.h"
#include "base/lookup.h"
#include "functions/load_assembler/nodal_loads.h"

namespace keld::loads {

namespace {

// What every case vector of one call looks up: built once, shared by the
// cases of a combination.
struct CaseAssembly {
  CaseAssembly(const KELD& doc, const HingeLoadState& state)
      : context(assembly::assembly_context(doc)),
        members(load_assembler::members_by_id(doc.model.members)),
        span_state(span_load_state(state)) {}
  dof_layout::AssemblyContext context;
  load_assembler::MemberMap members;
  load_assembler::SpanLoadState span_state;
};

[[nodiscard]] const LoadCase* find_case(const KELD& doc, std::uint32_t id) {
  return base::first_with_id(doc.analysis.load_cases, id);
}

// An unknown id gives a zero vector of full length, so the result can be added to another without
// a size check.
[[nodiscard]] Eigen::VectorXd case_vector(const KELD& doc, const CaseAssembly& a, std::uint32_t load_case_id) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(a.context.layout->number_of_dofs()));
  const LoadCase* load_case = find_case(doc, load_case_id);
  if (load_case == nullptr) return f;
  load_assembler::assemble_nodal_loads(load_case->nodal_loads, f);
  load_assembler::assemble_nodal_moments(load_case->nodal_moments, f);
  load_assembler::assemble_distributed_loads(load_case->all_distributed_loads(), a.members, a.context, a.span_state,
                                             f);
  if (!doc.model.plate_elements.empty()) {
    const PlateLoadList plate_loads = collect_plate_loads(doc, ResultType::load_case(load_case_id));
    // The vector return type has no room for an error, so a plate load failure leaves as an
    // exception. It also passes through the combination assembly, whose own returned error covers
    // only an unknown combination.
    if (auto added = add_plate_loads(doc, plate_loads, a.context, f); !added) {
      throw std::runtime_error(added.error());
    }
  }
  return f;
}

}  // namespace

// The result points into `state` instead of copying it, so the solver state must outlive it and
// everything built from it.
HingeLoadState hinge_load_state(const solver_state::SolverState& state) {
  return HingeLoadState{.hinge_forces = &state.member_hinge_forces, .hinge_state = &state.hinge_secant_state};
}

load_assembler::SpanLoadState span_load_state(const HingeLoadState& state) {
  load_assembler::SpanLoadState out;
  out.hinge_forces = state.hinge_forces;
  // The reference needs an object to bind to, so without a hinge state the default of `out` is
  // kept.
  if (state.hinge_state != nullptr) out.hinge_state = hinge_and_release_operations::HingeStateRef(*state.hinge_state);
  out.extra_stiffness = state.extra_stiffness;
  return out;
}

Eigen::VectorXd assemble_load_vector_for_case_core_with_hinges(const KELD& doc, std::uint32_t load_case_id,
                                                               const HingeLoadState& state) {
  // Answered before the lookups are built, as a zero vector needs only the number of degrees of
  // freedom.
  if (find_case(doc, load_case_id) == nullptr) {
    return Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  }
  return case_vector(doc, CaseAssembly(doc, state), load_case_id);
}

// Gives the loads of the case alone, without pretension, for callers that add it themselves or do
// not want it.
Eigen::VectorXd assemble_load_vector_for_case_core(const KELD& doc, std::uint32_t load_case_id,
                                                  const HingeLoadState& state) {
  return assemble_load_vector_for_case_core_with_hinges(doc, load_case_id, state);
}

Eigen::VectorXd assemble_load_vector_for_case(const KELD& doc, std::uint32_t load_case_id,
                                              const HingeLoadState& state) {
  // For an unknown case this is a zero vector, so the result then holds the pretension loads only.
  Eigen::VectorXd f = assemble_load_vector_for_case_core(doc, load_case_id, state);
  add_pretension_equiv_load(doc, f);
  return f;
}

// Unlike an unknown case, an unknown combination is an error. A case listed twice counts twice,
// once with each factor.
std::expected<Eigen::VectorXd, std::string> assemble_load_vector_for_combination_with_hinges(
    const KELD& doc, std::uint32_t combination_id, const HingeLoadState& state) {
  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, combination_id);
  if (combination == nullptr) return std::unexpected(fmt::format("LoadCombination {} not found.", combination_id));
  const CaseAssembly a(doc, state);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(a.context.layout->number_of_dofs()));
  for (const LoadCaseFactor& term : combination->load_case_factors) {
    if (find_case(doc, term.load_case_id) == nullptr) continue;  // adds a zero vector
    // With factors 1.35 and 1.5 and entries of 10 and 4 at one degree of freedom, the sum there is
    // 13.5 + 6 = 19.5.
    f += term.factor * case_vector(doc, a, term.load_case_id);
  }
  // Kept outside the loop, since inside it factors of 1.35 and 1.5 would apply the pretension 2.85
  // times.
  add_pretension_equiv_load(doc, f);
  return f;
}

load_assembler::MemberSpanForces offset_member_span_forces(const KELD& doc, const ResultType& selection,
                                                          const HingeLoadState& state) {
  load_assembler::MemberSpanForces forces;
  const auto has_offset = [](const Member& m) { return m.has_offset(); };
  // Without an offset member there is nothing to collect, so the lookups are not built at all.
  if (std::ranges::none_of(doc.model.members, has_offset)) return forces;
  std::vector<LoadCaseFactor> terms;
  if (selection.is_load_combination()) {
    const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, selection.id);
    if (combination == nullptr) return forces;
    terms = combination->load_case_factors;
  } else {
    // A single case is treated as a combination of one term with factor 1, so both kinds share the
    // loop below.
    terms.push_back(LoadCaseFactor{selection.id, 1.0});
  }
  const CaseAssembly a(doc, state);
  for (const LoadCaseFactor& term : terms) {
    const LoadCase* load_case = find_case(doc, term.load_case_id);
    if (load_case == nullptr) continue;
    // The terms add up in the one `forces`, so each factor has to be handed in here and cannot be
    // applied afterwards.
    load_assembler::add_offset_span_forces(load_case->all_distributed_loads(), term.factor, a.members, a.context,
                                           a.span_state, forces);
  }
  return forces;
}

// Adds to what `global` already holds, so the caller must pass a vector of the layout's full
// length. The local shared pointer keeps the cached layout alive during the call.
void add_pretension_equiv_load(const KELD& doc, Eigen::Ref<Eigen::VectorXd> global) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  load_assembler::add_pretension_loads(doc.model.members, assembly::node_map(doc), *layout, global);
}

}  // namespace keld::loads
