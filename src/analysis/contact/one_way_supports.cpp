/*
 * Finds the degrees of freedom held in one sense only and moves them in or out of the released
 * set. The list is rebuilt from the document on every call, so the set itself is the only thing
 * carried from one solve to the next. An update first checks that both vectors cover the listed
 * DOFs, then judges each by displacement if released and by reaction if engaged.
 */
#include "analysis/contact/one_way_supports.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/node_dof_index.h"
#include "models/keld/model_features.h"

namespace keld::contact {

namespace {

// The position in this array is the DOF's offset in its node's block, so the order must match the
// layout. For node 3, `rz` at index 5 gives 7 · 2 + 5 = 19.
constexpr std::array<std::optional<SupportCondition> NodalSupport::*, 7> kComponents{
    &NodalSupport::x,  &NodalSupport::y,  &NodalSupport::z,
    &NodalSupport::rx, &NodalSupport::ry, &NodalSupport::rz, &NodalSupport::warping_condition};

// +1 PositiveOnly, −1 NegativeOnly, 0 anything else (absent included).
int one_way_sign(const std::optional<SupportCondition>& condition) {
  if (!condition) return 0;
  switch (condition->condition_type) {
    case SupportConditionType::PositiveOnly: return 1;
    case SupportConditionType::NegativeOnly: return -1;
    default: return 0;
  }
}

}  // namespace

std::vector<OneWayDof> one_way_contact_dofs(const KELD& doc) {
  std::vector<OneWayDof> dofs;
  if (!has_one_way_supports(doc.model)) return dofs;
  const std::uint64_t node_dofs = assembly::cached_layout(doc)->node_dofs();
  for (const Node& node : doc.model.nodes) {
    if (!node.nodal_support) continue;
    const auto support = std::ranges::find(doc.model.nodal_supports, *node.nodal_support, &NodalSupport::id);
    if (support == doc.model.nodal_supports.end()) continue;
    const std::optional<std::uint64_t> first = dof_layout::node_dofs_within(node.id, node_dofs);
    if (!first) continue;
    const std::uint64_t base = *first;
    for (std::uint64_t k = 0; k < kComponents.size(); ++k) {
      const int sign = one_way_sign((*support).*kComponents[k]);
      if (sign != 0) dofs.push_back({base + k, sign});
    }
  }
  return dofs;
}

double contact_reaction_tolerance(const KELD& doc) {
  // The floor keeps the tolerance above zero when the slack is 0, so that a reaction of round-off
  // size does not release a support. A slack of 0.01 gives 0.005.
  return std::max(0.5 * doc.analysis.options.axial_slack, 1e-9);
}

bool update_released_one_way_dofs(const KELD& doc, support_utils::ReleasedDofs& released,
                                  const Eigen::Ref<const Eigen::VectorXd>& u,
                                  const Eigen::Ref<const Eigen::VectorXd>& reactions) {
  const std::vector<OneWayDof> dofs = one_way_contact_dofs(doc);
  if (dofs.empty()) return false;
  const double tol = contact_reaction_tolerance(doc);
  // All DOFs are checked before the first edit, so a throw leaves the released set as it was.
  for (const OneWayDof& d : dofs) {
    if (d.dof >= static_cast<std::uint64_t>(u.size()) || d.dof >= static_cast<std::uint64_t>(reactions.size())) {
      throw std::logic_error("One-way support DOF outside the displacement or reaction vector.");
    }
  }

  // Every DOF is judged on the set as it was when the call started.
  const auto was_released = released;
  bool changed = false;
  for (const OneWayDof& d : dofs) {
    const auto i = static_cast<Eigen::Index>(d.dof);
    const double s = d.sign;
    if (was_released.contains(d.dof)) {
      // With sign +1, u = −2e-10 gives 2e-10 > 1e-10 and the support engages again, while u =
      // +0.001 has moved away and stays released. A NaN compares false and changes nothing.
      if (-s * u[i] > kPenetrationThreshold) changed |= released.erase(d.dof) > 0;
    } else if (s * reactions[i] < -tol) {
      // With sign −1 and a reaction of +5, s R = −5 lies below −tol and the DOF is released.
      // `insert` reports whether the entry is new, so a DOF listed twice counts as one change.
      changed |= released.insert(d.dof).second;
    }
  }
  return changed;
}

}  // namespace keld::contact
