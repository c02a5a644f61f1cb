#pragma once
// Small models with scissor hinges for the validation tests.
//
// The crossing: a continuous beam 1-2-3 along X (members 1, 2) and a second
// line 4-2-5 along Y (members 3, 4) through node 2 at the origin, with unit
// spacing. Member set 1 holds the Y line and carries scissor hinge 1.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/builders.h"
#include "models/keld/keld.h"

namespace keld::test {

struct Releases {
  std::optional<double> tx, ty, tz, rx, ry, rz;
};

inline ScissorHinge scissor_hinge(std::uint32_t id, const Releases& r, ReleaseAxes axes = ReleaseAxes::global()) {
  ScissorHinge h;
  h.id = id;
  h.axes = std::move(axes);
  h.translational_release_x = r.tx;
  h.translational_release_y = r.ty;
  h.translational_release_z = r.tz;
  h.rotational_release_x = r.rx;
  h.rotational_release_y = r.ry;
  h.rotational_release_z = r.rz;
  return h;
}

inline MemberSet hinged_set(std::uint32_t id, std::vector<std::uint32_t> members, std::optional<std::uint32_t> hinge,
                            std::optional<std::vector<std::uint32_t>> nodes = std::nullopt) {
  MemberSet s;
  s.id = id;
  s.member_ids = std::move(members);
  s.scissor_hinge = hinge;
  s.scissor_hinge_nodes = std::move(nodes);
  return s;
}

// Every component Fixed.
inline NodalSupport fixed_support(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  const SupportCondition fixed = condition(SupportConditionType::Fixed);
  s.x = s.y = s.z = s.rx = s.ry = s.rz = fixed;
  return s;
}

// Nodes 1, 3, 4, 5 carry no support: the tests add what they need.
inline KELD crossing(const ScissorHinge& hinge) {
  KELD doc = document(
      {node(1, -1.0, 0.0, 0.0), node(2), node(3, 1.0, 0.0, 0.0), node(4, 0.0, -1.0, 0.0), node(5, 0.0, 1.0, 0.0)},
      {member(1, 1, 2), member(2, 2, 3), member(3, 4, 2), member(4, 2, 5)});
  doc.model.scissor_hinges = {hinge};
  doc.model.member_sets = {hinged_set(1, {3, 4}, 1)};
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  return doc;
}

inline LoadCase load_case(std::uint32_t id, std::string name) {
  LoadCase c;
  c.id = id;
  c.name = std::move(name);
  return c;
}

// The messages that start with `prefix`, in order.
inline std::vector<std::string> starting_with(const std::vector<std::string>& messages, std::string_view prefix) {
  std::vector<std::string> out;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(out),
               [&](const std::string& m) { return std::string_view(m).starts_with(prefix); });
  return out;
}

}  // namespace keld::test
