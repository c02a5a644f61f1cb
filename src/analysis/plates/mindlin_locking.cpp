/*
 * Works in two passes. The first goes over the plate elements and puts each thin Mindlin shell
 * element into the group of its source surface, or into one group for those given directly, noting
 * its id and the largest size-to-thickness ratio. The second goes over the surfaces and turns
 * filled groups into messages, so the order of the result comes from the surface list and not from
 * the hash map. The direct group is reported last.
 */
#include "analysis/plates/mindlin_locking.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/hashing.h"
#include "functions/plate_element/plate_element.h"
#include "models/results/message_codes.h"

namespace keld::plates {

namespace {

// Ids named in the message for elements given directly; the count tells
// the rest.
constexpr std::size_t kNamedElements = 10;

// The elements of one surface, or those given directly, that lock.
struct LockingGroup {
  double largest_ratio = 0.0;
  std::vector<std::uint32_t> ids;
};

SolverMessage locking_message(std::string subject, double ratio) {
  return {std::string(kPlateMindlinLockingCode), fmt::format(kPlateMindlinLockingText, subject, ratio)};
}

}  // namespace

std::vector<SolverMessage> mindlin_locking_warnings(const Model& model) {
  std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> nodes;
  std::unordered_map<std::uint32_t, LockingGroup, base::SeededHash<std::uint32_t>> by_surface;
  // Every surface has its entry before the elements are read, so `at` below finds each id, and an
  // element whose source id names no surface falls to the direct group.
  for (const PlateSurface& s : model.plate_surfaces) by_surface.try_emplace(s.id);
  LockingGroup direct;
  bool any = false;
  for (const PlateElement& e : model.plate_elements) {
    // Written as a negation so that a NaN thickness is passed over too; it also keeps zero out of
    // the division below.
    if (e.theory != PlateTheory::Mindlin || e.behavior != PlateBehavior::Shell || !(e.thickness > 0.0)) continue;
    // The node table is built only once an element qualifies; of nodes that share an id, the first
    // is used.
    if (nodes.empty()) {
      for (const Node& n : model.nodes) nodes.try_emplace(n.id, &n);
    }
    const auto coords = plate_element::plate_node_coords(e, nodes);
    if (!coords) continue;
    const double diameter = plate_element::element_diameter(*coords);
    if (!plate_element::thin_for_its_size(e.thickness, diameter)) continue;
    const double ratio = diameter / e.thickness;
    const auto surface = e.source_surface_id ? by_surface.find(*e.source_surface_id) : by_surface.end();
    LockingGroup& group = surface != by_surface.end() ? surface->second : direct;
    group.largest_ratio = std::max(group.largest_ratio, ratio);
    group.ids.push_back(e.id);
    any = true;
  }
  std::vector<SolverMessage> warnings;
  if (!any) return warnings;
  for (const PlateSurface& s : model.plate_surfaces) {
    LockingGroup& group = by_surface.at(s.id);
    if (group.ids.empty()) continue;
    warnings.push_back(
        locking_message(fmt::format(kPlateMindlinLockingSurfaceSubject, s.id), group.largest_ratio));
    group.ids.clear();  // a repeated surface id is warned once
  }
  if (!direct.ids.empty()) {
    const std::size_t named = std::min(direct.ids.size(), kNamedElements);
    std::string ids = fmt::format("{}", fmt::join(direct.ids.begin(), direct.ids.begin() + named, ", "));
    // With 12 direct elements the message counts 12, names the first 10 and ends in the ellipsis;
    // with 10 or fewer it names them all.
    if (named < direct.ids.size()) ids += ", …";
    warnings.push_back(locking_message(fmt::format(kPlateMindlinLockingElementsSubject, direct.ids.size(), ids),
                                       direct.largest_ratio));
  }
  return warnings;
}

}  // namespace keld::plates
