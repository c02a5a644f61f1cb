#pragma once
// The design checks of a solved document: for every check definition the
// entities it applies to, the load combinations it covers, each entity's
// governing combination, the check's governing entity, statuses from the
// check's thresholds, and the calculation trace of every entity result.
//
// Runs on the calculation's working copy in SI, after every solve, after the
// results of members cut at point loads are merged back under their own ids
// and the unsplit members restored, and before the results go back to the
// document's units. The results it writes (`unity_check_results`) are in the
// document's display units already.
//
// A check never fails the calculation, and never passes what it could not
// evaluate: an entity with a variable that does not resolve (an unknown
// name, a missing section, material or result) or a demand or capacity that
// does not evaluate is Indeterminate with a NaN utilization and a message
// saying what is missing; so is a check that selects no entity or no load
// combination, or a steel member check that selects plates, and any
// Indeterminate entity makes its check Indeterminate.

#include <cstdint>
#include <vector>

#include "analysis/unity_checks/eval_ctx.h"
#include "models/keld/keld.h"
#include "models/unitychecks/unity_check_definition.h"
#include "models/unitychecks/unity_check_result.h"

namespace keld::unity_checks {

// A selected load combination that has results.
struct ComboRef {
  std::uint32_t id = 0;
  const Results* results = nullptr;
};

struct SelectedCombos {
  std::vector<ComboRef> solved;           // in the order of the document's combinations
  // Selected, and without an answer: failed to solve, or solved to a result
  // that carries an error (a mechanism, an unstable second-order state, a
  // failed hinge), whose numbers are no answer to check.
  std::vector<std::uint32_t> unsolved;
};

// One checked member entity and the members it covers: a member and its own
// id, or a member set and its member ids in the set's order.
struct MemberEntity {
  EntityRef entity;
  std::vector<std::uint32_t> member_ids;
};

// Evaluates every check of the document and stores the results in its
// results section, replacing any there, then renders the reports as the
// analysis options ask. Nothing happens without checks or without results.
void evaluate_unity_checks(KELD& working_copy);

// One check; never fails.
[[nodiscard]] UnityCheckResult evaluate_def(const UnityCheckDefinition& definition, const EvalCtx& ctx);

// The member entities a member selector picks, in selection order: every
// member, the listed members (duplicates kept, existence not checked), the
// listed member sets that exist, or the members with that classification.
// Nothing for a plate selector.
[[nodiscard]] std::vector<MemberEntity> resolve_entities(const EntitySelector& selector, const EvalCtx& ctx);

// The plate elements a plate selector picks, in selection order: every
// plate element (those meshed from plate surfaces included), those meshed
// from the listed surfaces, or the listed ids (existence not checked).
// Nothing for a member selector.
[[nodiscard]] std::vector<std::uint32_t> resolve_plate_entities(const EntitySelector& selector, const Model& model);

// The document's combinations that the check's limit state and id list
// select, split into those with an answer to check (results found by
// combination id, with no error among them) and those without one (results
// with an error, or a solve failure); a selected combination with neither
// results nor a failure is left out. A result that did not converge but
// carries warnings only is checked: it is the best answer there is.
[[nodiscard]] SelectedCombos resolve_combos(const UnityCheckDefinition& definition, const EvalCtx& ctx);

}  // namespace keld::unity_checks
