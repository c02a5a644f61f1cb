#include "models/results/member_result_json.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace keld {

namespace {

template <class T>
const T& present(const std::optional<T>& block, std::string_view key) {
  if (!block.has_value()) {
    throw std::logic_error(fmt::format("member result has no `{}` block", key));
  }
  return *block;
}

}  // namespace

const NodeForces& MemberResult::start_node_forces() const {
  return present(start_node_forces_block, "start_node_forces");
}
const NodeForces& MemberResult::end_node_forces() const {
  return present(end_node_forces_block, "end_node_forces");
}
const NodeForces& MemberResult::maximums() const { return present(maximums_block, "maximums"); }
const NodeForces& MemberResult::minimums() const { return present(minimums_block, "minimums"); }
const NodeForces& MemberResult::local_start_forces() const {
  return present(local_start_forces_block, "local_start_forces");
}
const NodeForces& MemberResult::local_end_forces() const {
  return present(local_end_forces_block, "local_end_forces");
}
const NodeForces& MemberResult::local_maximums() const {
  return present(local_maximums_block, "local_maximums");
}
const NodeForces& MemberResult::local_minimums() const {
  return present(local_minimums_block, "local_minimums");
}
const NodeDisplacement& MemberResult::local_displacement_start_node() const {
  return present(local_displacement_start_node_block, "local_displacement_start_node");
}
const NodeDisplacement& MemberResult::local_displacement_end_node() const {
  return present(local_displacement_end_node_block, "local_displacement_end_node");
}

std::vector<SectionForce> MemberResult::make_internal_force_series(const NodeForces& start,
                                                                   std::span<const SectionForce> samples,
                                                                   const NodeForces& end) {
  std::vector<SectionForce> series;
  series.reserve(samples.size() + 2);
  series.push_back(SectionForce{0.0, start});
  series.insert(series.end(), samples.begin(), samples.end());
  series.push_back(SectionForce{1.0, end.negated()});
  return series;
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(MemberDisplacementSample);
KELD_JSON_INSTANTIATE_RECORD(MemberResult);

}  // namespace keld::json
