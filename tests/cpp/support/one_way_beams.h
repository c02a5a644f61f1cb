#pragma once
// Beams that rest on one-way supports, for the solves that iterate the
// contact state. All in SI; bending in the global X–Y plane (E I_z).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/builders.h"

namespace keld::test {

constexpr double kBeamLength = 6.0;  // m
constexpr double kTipLoad = 1.0e4;   // N

// Held in Y by `y` and free in every other component.
inline NodalSupport prop_support(std::uint32_t id, SupportConditionType y) {
  NodalSupport s;
  s.id = id;
  s.x = s.z = s.rx = s.ry = s.rz = condition(SupportConditionType::Free);
  s.y = condition(y);
  return s;
}

inline NodalLoad y_force(std::uint32_t at, double fy) {
  NodalLoad p;
  p.id = at;
  p.node = at;
  p.magnitude = fy;
  p.direction = {0.0, 1.0, 0.0};
  return p;
}

inline LoadCase load_case(std::uint32_t id, std::string name, std::vector<NodalLoad> loads) {
  LoadCase lc;
  lc.id = id;
  lc.name = std::move(name);
  lc.nodal_loads = std::move(loads);
  return lc;
}

inline LoadCombination combination(std::uint32_t id, std::string name, std::vector<LoadCaseFactor> factors) {
  LoadCombination c;
  c.id = id;
  c.name = std::move(name);
  c.load_case_factors = std::move(factors);
  return c;
}

// A propped cantilever along X: clamped at node 1 (x = 0), node 2 at
// mid-span, node 3 at x = L on a prop of type `prop` in Y. Load case 1
// "down" pushes node 2 with P along −Y, case 2 "up" lifts it with P.
inline KELD propped_cantilever(SupportConditionType prop = SupportConditionType::PositiveOnly) {
  KELD doc = document({node(1), node(2, kBeamLength / 2), node(3, kBeamLength)}, {member(1, 1, 2), member(2, 2, 3)});
  NodalSupport clamp;
  clamp.id = 1;
  doc.model.nodal_supports = {clamp, prop_support(2, prop)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 2;
  doc.analysis.load_cases = {load_case(1, "down", {y_force(2, -kTipLoad)}), load_case(2, "up", {y_force(2, kTipLoad)})};
  return doc;
}

// `count` cantilevers side by side along Z, each clamped at node i (x = 0)
// and resting at its tip, node count + i (x = L), on a PositiveOnly prop in
// Y. One load case 1 "tips", without loads.
inline KELD cantilever_row(std::uint32_t count) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 1; i <= count; ++i) nodes.push_back(node(i, 0.0, 0.0, 2.0 * i));
  for (std::uint32_t i = 1; i <= count; ++i) {
    nodes.push_back(node(count + i, kBeamLength, 0.0, 2.0 * i));
    members.push_back(member(i, i, count + i));
  }
  KELD doc = document(std::move(nodes), std::move(members));
  NodalSupport clamp;
  clamp.id = 1;
  doc.model.nodal_supports = {clamp, prop_support(2, SupportConditionType::PositiveOnly)};
  for (std::uint32_t i = 0; i < count; ++i) {
    doc.model.nodes[i].nodal_support = 1;
    doc.model.nodes[count + i].nodal_support = 2;
  }
  doc.analysis.load_cases = {load_case(1, "tips", {})};
  return doc;
}

}  // namespace keld::test
