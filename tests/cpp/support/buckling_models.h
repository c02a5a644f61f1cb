#pragma once
// Columns and portal frames whose critical loads are known in closed form,
// for the buckling analysis. All in SI; gravity along −Y, so columns stand
// along +Y.

#include <array>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "support/builders.h"
#include "support/one_way_beams.h"

namespace keld::test {

// Fixed components X, Y, Z, RX, RY, RZ; the rest free.
using Fixity = std::array<bool, 6>;

inline NodalSupport support(std::uint32_t id, const Fixity& fixed) {
  NodalSupport s;
  s.id = id;
  std::optional<SupportCondition>* components[] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz};
  for (std::size_t i = 0; i < 6; ++i) {
    *components[i] = condition(fixed[i] ? SupportConditionType::Fixed : SupportConditionType::Free);
  }
  return s;
}

// Column ends. Twist about the column (RY) is held at both ends except at a
// free top, so that no torsional mechanism exists.
inline constexpr Fixity kClamped{true, true, true, true, true, true};
inline constexpr Fixity kPinnedBase{true, true, true, false, true, false};
inline constexpr Fixity kPinnedTop{true, false, true, false, true, false};     // slides along Y
inline constexpr Fixity kClampedTop{true, false, true, true, true, true};      // slides along Y
inline constexpr Fixity kFreeTop{false, false, false, false, false, false};

inline constexpr double kColumnLength = 8.0;   // m
inline constexpr double kColumnLoad = 1.0e5;   // N
inline constexpr double kColumnTorsion = 2e-6; // m⁴: torsional buckling far above the flexural loads

// A column of `elements` equal members from node 1 (y = 0) to node
// elements + 1 (y = L), on the plain section (weak axis: local z, I_z), with
// the given end supports. Load case 1 "P" presses the top down with
// kColumnLoad; all members form member set 1.
inline KELD column(std::uint32_t elements, const Fixity& base, const Fixity& top) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 0; i <= elements; ++i) nodes.push_back(node(i + 1, 0.0, kColumnLength * i / elements));
  for (std::uint32_t i = 1; i <= elements; ++i) members.push_back(member(i, i, i + 1));
  KELD doc = document(std::move(nodes), std::move(members));
  doc.model.sections[0].j = kColumnTorsion;
  doc.model.nodal_supports = {support(1, base), support(2, top)};
  doc.model.nodes.front().nodal_support = 1;
  doc.model.nodes.back().nodal_support = 2;
  MemberSet set;
  set.id = 1;
  for (const Member& m : doc.model.members) set.member_ids.push_back(m.id);
  doc.model.member_sets = {set};
  doc.analysis.load_cases = {load_case(1, "P", {force(1, elements + 1, kColumnLoad, {0.0, -1.0, 0.0})})};
  return doc;
}

// π² E I_z / L², the Euler load of the pinned column about its weak axis.
inline double euler_load() {
  return std::numbers::pi * std::numbers::pi * kE * kIz / (kColumnLength * kColumnLength);
}

inline BucklingAnalysisSettings buckling_of(EigenLoadRef reference, std::uint32_t modes = 1) {
  BucklingAnalysisSettings s;
  s.num_modes = modes;
  s.reference = reference;
  return s;
}

// A portal frame in the X–Y plane: two columns of height kColumnLength in
// `per_column` elements each, pinned at their bases (x = 0 and x = span),
// joined at the top by a beam of `per_column` elements that is 1000 times
// stiffer in bending than a column, so that it clamps the column tops. Every
// node is held out of plane (Z, RX, RY). Columns on section 1 (I_y = I_z =
// kPortalI), the beam on section 2. `braced` holds the top of the left
// column in X. Load case 1 presses each column top down with kColumnLoad.
// Members 1 … per_column form the left column, per_column + 1 … 2 per_column
// the right one; member set 1 holds the left column, 2 the right one, 3 the
// beam.
inline constexpr double kPortalI = 1e-4;  // m⁴

inline KELD portal(std::uint32_t per_column, bool braced) {
  const double h = kColumnLength;
  const double span = kColumnLength;
  std::vector<Node> nodes;
  std::vector<Member> members;
  auto add_line = [&](std::array<double, 2> from, std::array<double, 2> to, std::uint32_t section,
                      std::uint32_t first_node, std::uint32_t last_node, std::uint32_t set_id,
                      std::vector<MemberSet>& sets) {
    MemberSet set;
    set.id = set_id;
    std::uint32_t previous = first_node;
    for (std::uint32_t i = 1; i <= per_column; ++i) {
      std::uint32_t next = last_node;
      if (i < per_column) {
        next = static_cast<std::uint32_t>(nodes.size() + 1);
        const double t = static_cast<double>(i) / per_column;
        nodes.push_back(node(next, from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1])));
      }
      const auto id = static_cast<std::uint32_t>(members.size() + 1);
      members.push_back(member(id, previous, next, MemberType::Normal, section));
      set.member_ids.push_back(id);
      previous = next;
    }
    sets.push_back(set);
  };
  // Corner nodes first: 1 left base, 2 right base, 3 left top, 4 right top.
  nodes = {node(1, 0.0, 0.0), node(2, span, 0.0), node(3, 0.0, h), node(4, span, h)};
  std::vector<MemberSet> sets;
  add_line({0.0, 0.0}, {0.0, h}, 1, 1, 3, 1, sets);
  add_line({span, 0.0}, {span, h}, 1, 2, 4, 2, sets);
  add_line({0.0, h}, {span, h}, 2, 3, 4, 3, sets);

  KELD doc = document(std::move(nodes), std::move(members));
  Section column_section = plain_section(1);
  column_section.i_y = column_section.i_z = kPortalI;
  column_section.area = 1e-2;
  column_section.j = 1e-4;
  Section beam_section = plain_section(2);
  beam_section.i_y = beam_section.i_z = 1000.0 * kPortalI;
  beam_section.area = 1.0;
  beam_section.j = 1e-1;
  doc.model.sections = {column_section, beam_section};
  doc.model.member_sets = std::move(sets);

  const Fixity out_of_plane{false, false, true, true, true, false};
  const Fixity pinned{true, true, true, true, true, false};
  const Fixity braced_top{true, false, true, true, true, false};
  doc.model.nodal_supports = {support(1, pinned), support(2, out_of_plane), support(3, braced_top)};
  for (Node& n : doc.model.nodes) n.nodal_support = 2;
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  if (braced) doc.model.nodes[2].nodal_support = 3;
  doc.analysis.load_cases = {load_case(
      1, "P", {force(1, 3, kColumnLoad, {0.0, -1.0, 0.0}), force(2, 4, kColumnLoad, {0.0, -1.0, 0.0})})};
  return doc;
}

// π² E I / h² of a portal column.
inline double portal_euler_load() {
  return std::numbers::pi * std::numbers::pi * kE * kPortalI / (kColumnLength * kColumnLength);
}

}  // namespace keld::test
