/*
 * Picks the field keys and the default components for a selection from its result block. The two
 * list lengths are the F and C of the layout of `values`: local end forces with neither an end nor
 * components named give 2 × 7 = 14 values per id and result set.
 */
#include "models/results/result_selection_json.h"

namespace keld {

std::vector<std::string> selection_fields(ResultBlock block, std::optional<MemberEnd> end) {
  // One end of a pair: the first name for the start, the second for the end.
  auto pair = [&](std::string_view first, std::string_view second, bool ends_apply) {
    // Global end forces with the end member named give just "end_node_forces"; with no end named,
    // both keys follow, start first.
    if (ends_apply && end.has_value()) {
      return std::vector<std::string>{std::string(*end == MemberEnd::Start ? first : second)};
    }
    return std::vector<std::string>{std::string(first), std::string(second)};
  };
  switch (block) {
    case ResultBlock::LocalEnvelopes: return pair("local_maximums", "local_minimums", false);
    case ResultBlock::GlobalEnvelopes: return pair("maximums", "minimums", false);
    case ResultBlock::LocalEndForces: return pair("local_start_forces", "local_end_forces", true);
    case ResultBlock::GlobalEndForces: return pair("start_node_forces", "end_node_forces", true);
    case ResultBlock::LocalDisplacements:
      return pair("local_displacement_start_node", "local_displacement_end_node", true);
    case ResultBlock::NodeDisplacements: return {"displacement"};
    case ResultBlock::Reactions: return {"nodal_forces"};
    case ResultBlock::SectionForces:
    case ResultBlock::InternalForceSeries: return {};
  }
  // Reached only if `block` holds a value outside the cases above.
  return {};
}

std::array<ResultComponent, 7> default_selection_components(ResultBlock block) {
  using C = ResultComponent;
  // Both lists follow the member order of NodeDisplacement and NodeForces.
  if (block == ResultBlock::LocalDisplacements || block == ResultBlock::NodeDisplacements) {
    return {C::Dx, C::Dy, C::Dz, C::Rx, C::Ry, C::Rz, C::Warp};
  }
  return {C::Fx, C::Fy, C::Fz, C::Mx, C::My, C::Mz, C::Bw};
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(ResultSelection);

}  // namespace keld::json
