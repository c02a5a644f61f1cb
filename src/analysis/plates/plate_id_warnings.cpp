/*
 * Checks plate element ids against a sorted copy of the model's id list. Sorting puts equal ids
 * side by side, which is how repeats are found, and lets the id of a pressure's target be looked
 * up by binary search. The model itself is only read.
 */
#include "analysis/plates/plate_id_warnings.h"

#include <algorithm>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "analysis/plates/listed_ids.h"
#include "models/results/message_codes.h"

namespace keld::plates {

namespace {

std::vector<std::uint32_t> sorted_element_ids(const Model& model) {
  std::vector<std::uint32_t> ids;
  ids.reserve(model.plate_elements.size());
  for (const PlateElement& e : model.plate_elements) ids.push_back(e.id);
  std::ranges::sort(ids);
  return ids;
}

}  // namespace

std::optional<SolverMessage> repeated_plate_element_ids_warning(const Model& model) {
  const std::vector<std::uint32_t> ids = sorted_element_ids(model);
  std::vector<std::uint32_t> repeated;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    // Sorted ids 3, 5, 5, 5 give one entry: the second 5 equals its neighbour and is added, the
    // third is already the last one recorded.
    if (ids[i] == ids[i - 1] && (repeated.empty() || repeated.back() != ids[i])) repeated.push_back(ids[i]);
  }
  if (repeated.empty()) return std::nullopt;
  return SolverMessage{std::string(kPlateElementIdRepeatedCode),
                       fmt::format(kPlateElementIdRepeatedText, listed_ids(repeated))};
}

std::vector<CaseWarning> pressure_on_nothing_warnings(const Model& model, const Analysis& analysis) {
  std::vector<CaseWarning> warnings;
  std::vector<std::uint32_t> ids;
  bool sorted = false;
  for (const LoadCase& c : analysis.load_cases) {
    for (const PlatePressure& p : c.plate_pressures) {
      const auto* target = std::get_if<PlateElementTarget>(&p.target);
      if (target == nullptr) continue;
      // The ids are sorted at the first pressure with an element target, so a model without one
      // pays nothing. A flag tells this, since an empty list is also what a model without plate
      // elements gives.
      if (!sorted) {
        ids = sorted_element_ids(model);
        sorted = true;
      }
      if (std::ranges::binary_search(ids, target->plate_element_id)) continue;
      warnings.push_back({c.id, SolverMessage{std::string(kPlatePressureOnNothingCode),
                                              fmt::format(kPlatePressureOnNothingText, p.id, c.id,
                                                          target->plate_element_id)}});
    }
  }
  return warnings;
}

}  // namespace keld::plates
