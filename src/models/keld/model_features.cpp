/*
 * Answers yes-or-no questions about a model by scanning its record lists up to the first match,
 * and finds its largest node id. Questions on member types and support conditions share two helper
 * templates or functions in the unnamed namespace. The link questions look for a rigid member
 * first, then build a HingedLinks map from hinge id to record and test members against it. Nothing
 * is kept between calls, so a changed model gets a fresh answer.
 */
#include "models/keld/model_features.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

namespace keld {
namespace {

// Lets one loop test all seven DOFs of a support; a condition missing from this list would go
// unseen by both support predicates.
constexpr std::array<std::optional<SupportCondition> NodalSupport::*, 7> kConditions{
    &NodalSupport::x,  &NodalSupport::y,  &NodalSupport::z,
    &NodalSupport::rx, &NodalSupport::ry, &NodalSupport::rz, &NodalSupport::warping_condition};

bool has_member_type(const Model& model, std::initializer_list<MemberType> types) {
  return std::ranges::any_of(model.members,
                             [&](const Member& m) { return std::ranges::find(types, m.member_type) != types.end(); });
}

template <class Test>
bool has_support_condition(const Model& model, Test test) {
  return std::ranges::any_of(model.nodal_supports, [&](const NodalSupport& s) {
    return std::ranges::any_of(kConditions, [&](auto condition) {
      const std::optional<SupportCondition>& c = s.*condition;
      // An absent condition counts as no match and never reaches `test`.
      return c.has_value() && test(*c);
    });
  });
}

}  // namespace

bool has_cable_members(const Model& model) { return has_member_type(model, {MemberType::Cable}); }

bool has_rigid_members(const Model& model) { return has_member_type(model, {MemberType::Rigid}); }

// The map points into `model.member_hinges`, so the model must outlive this object and that list
// must not change meanwhile.
HingedLinks::HingedLinks(const Model& model) {
  for (const MemberHinge& h : model.member_hinges) hinges_.insert_or_assign(h.id, &h);
}

bool HingedLinks::contains(const Member& member) const {
  return is_hinged_link(member, [&](std::uint32_t id) -> const MemberHinge* {
    const auto it = hinges_.find(id);
    // An id without a record gives null, which is_hinged_link passes over as releasing nothing.
    return it == hinges_.end() ? nullptr : it->second;
  });
}

bool has_whole_links(const Model& model) {
  if (!has_rigid_members(model)) return false;
  const HingedLinks hinged(model);
  return std::ranges::any_of(model.members, [&](const Member& m) {
    // The type test is needed because contains() is also false for members that are not rigid.
    return m.member_type == MemberType::Rigid && !hinged.contains(m);
  });
}

bool has_hinged_links(const Model& model) {
  if (!has_rigid_members(model)) return false;
  const HingedLinks hinged(model);
  return std::ranges::any_of(model.members, [&](const Member& m) { return hinged.contains(m); });
}

bool has_tension_compression_members(const Model& model) {
  return has_member_type(model, {MemberType::Tension, MemberType::Compression});
}

bool has_hinged_member_ends(const Model& model) {
  // Asks only whether an end names a hinge, not whether that hinge exists or releases anything.
  return std::ranges::any_of(model.members,
                             [](const Member& m) { return m.start_hinge.has_value() || m.end_hinge.has_value(); });
}

bool has_one_way_supports(const Model& model) {
  return has_support_condition(model, [](const SupportCondition& c) {
    return c.condition_type == SupportConditionType::PositiveOnly ||
           c.condition_type == SupportConditionType::NegativeOnly;
  });
}

bool has_support_stiffness_curves(const Model& model) {
  return has_support_condition(model, [](const SupportCondition& c) { return c.has_curve(); });
}

bool has_hinge_stiffness_curves(const Model& model) {
  return std::ranges::any_of(model.member_hinges, [](const MemberHinge& h) { return h.has_any_curve(); });
}

std::uint32_t max_existing_node_id(const Model& model) {
  std::uint32_t max_id = 0;
  // Ids need not be sorted: 3, 9, 4 gives 9.
  for (const Node& node : model.nodes) max_id = std::max(max_id, node.id);
  return max_id;
}

}  // namespace keld
