#pragma once
// Plate element ids that do not name one element: two elements given one
// id, and pressures whose element id names none. Both are solved as they
// stand (each element of an id is assembled, a pressure loads every element
// of its id, and one of no element loads nothing); the warnings say what
// the results then hold. Decided on the meshed model, where the ids of the
// elements meshed from surfaces are known.

#include <cstdint>
#include <optional>
#include <vector>

#include "models/keld/analysis.h"
#include "models/keld/model.h"
#include "models/results/solver_messages.h"

namespace keld::plates {

// "plate_element_id_repeated", naming every id that two or more plate
// elements share (ascending); none when the ids are distinct. The results
// of such an id are those of the last element in the list that has it.
[[nodiscard]] std::optional<SolverMessage> repeated_plate_element_ids_warning(const Model& model);

// A warning about the loads of one load case: every result that applies
// the case carries it.
struct CaseWarning {
  std::uint32_t load_case_id = 0;
  SolverMessage message;
};

// "plate_pressure_on_nothing" for every plate pressure with an Element
// target whose id no plate element of `model` has, case by case in list
// order, then pressure by pressure.
[[nodiscard]] std::vector<CaseWarning> pressure_on_nothing_warnings(const Model& model, const Analysis& analysis);

}  // namespace keld::plates
