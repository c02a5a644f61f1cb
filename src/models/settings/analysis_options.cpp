/*
 * Supplies the texts that messages quote for option values, the test for which result blocks are
 * produced, and the fallback for an unset second-order method, and instantiates the JSON records.
 */
#include "models/settings/analysis_options_json.h"

#include <algorithm>

namespace keld {

std::string_view debug_name(AnalysisOrder v) {
  return v == AnalysisOrder::Linear ? "Linear" : "Nonlinear";
}

std::string_view debug_name(RigidStrategy v) {
  return v == RigidStrategy::LinearMpc ? "LinearMpc" : "RigidMember";
}

std::string_view debug_name(ResultComponent v) {
  // Indexed by the enumerator's value, so the order must match ResultComponent: Dx has value 7 and
  // finds "Dx".
  static constexpr std::array<std::string_view, 14> names{
      "Fx", "Fy", "Fz", "Mx", "My", "Mz", "Bw", "Dx", "Dy", "Dz", "Rx", "Ry", "Rz", "Warp"};
  return names[static_cast<std::size_t>(v)];
}

bool AnalysisOptions::emits(ResultBlock block) const {
  if (result_requests.has_value()) return false;
  if (!result_filter.has_value()) return true;
  // A filter that is set but empty matches no block, unlike an absent one.
  return std::ranges::find(*result_filter, block) != result_filter->end();
}

NonlinearMethod nonlinear_method(const AnalysisOptions& options) {
  return options.nonlinear_method.value_or(NonlinearMethod::Corotational);
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(node_selector::Nodes);
KELD_JSON_INSTANTIATE_RECORD(node_selector::NodesOfMembers);
KELD_JSON_INSTANTIATE_RECORD(ResultRequest);
KELD_JSON_INSTANTIATE_RECORD(AnalysisOptions);

}  // namespace keld::json
