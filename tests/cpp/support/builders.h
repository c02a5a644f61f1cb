#pragma once
// Records for the tests and a small document holding them.
//
// Records are filled field by field in SI units (the working copy's units:
// roll angles in radians). One steel and one IPE 300-like section (id 1)
// serve most tests; its shear areas differ so that a swapped pairing of
// a_sy / a_sz with the bending planes shows.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "models/keld/keld.h"

namespace keld::test {

constexpr double kE = 2.1e11;     // Pa
constexpr double kG = 8.1e10;     // Pa
constexpr double kA = 5.38e-3;    // m²
constexpr double kIy = 8.356e-5;  // m⁴, x–z plane
constexpr double kIz = 6.04e-6;   // m⁴, x–y plane
constexpr double kJ = 2.0e-7;     // m⁴
constexpr double kIw = 1.25e-7;   // m⁶
constexpr double kAsy = 2.57e-3;  // m², x–z plane (Vz), with I_y
constexpr double kAsz = 3.2e-3;   // m², x–y plane (Vy), with I_z

// One support component: its condition and, for a spring, its stiffness.
inline SupportCondition condition(SupportConditionType type, std::optional<double> stiffness = std::nullopt) {
  return {type, stiffness, std::nullopt};
}

// A free node.
inline Node node(std::uint32_t id, double x = 0.0, double y = 0.0, double z = 0.0) { return Node{id, x, y, z, {}}; }

// A member without hinges, offsets or roll; on section 1, the plain section
// that document() supplies, unless told otherwise.
inline Member member(std::uint32_t id, std::uint32_t start, std::uint32_t end, MemberType type = MemberType::Normal,
                     std::optional<std::uint32_t> section = 1) {
  Member m;
  m.id = id;
  m.start_node_id = start;
  m.end_node_id = end;
  m.member_type = type;
  m.section = section;
  return m;
}

inline Material steel(std::uint32_t id = 1) {
  Material m;
  m.id = id;
  m.name = "steel";
  m.e_mod = kE;
  m.g_mod = kG;
  m.density = 7850.0;
  return m;
}

// The plain section: no shear areas, no warping, shear centre at the centroid.
inline Section plain_section(std::uint32_t id = 1, std::uint32_t material = 1) {
  Section s;
  s.id = id;
  s.name = "IPE 300";
  s.material = material;
  s.area = kA;
  s.i_y = kIy;
  s.i_z = kIz;
  s.j = kJ;
  return s;
}

// The plain section with its shear areas.
inline Section shear_section(std::uint32_t id = 1, std::uint32_t material = 1) {
  Section s = plain_section(id, material);
  s.a_sy = kAsy;
  s.a_sz = kAsz;
  return s;
}

// Steel and the plain section, with the given nodes and members.
inline KELD document(std::vector<Node> nodes, std::vector<Member> members) {
  KELD doc;
  doc.model.nodes = std::move(nodes);
  doc.model.members = std::move(members);
  doc.model.materials = {steel()};
  doc.model.sections = {plain_section()};
  return doc;
}

// Load `id` at node `at`: `magnitude` along `direction`.
inline NodalLoad force(std::uint32_t id, std::uint32_t at, double magnitude, std::array<double, 3> direction) {
  NodalLoad p;
  p.id = id;
  p.node = at;
  p.magnitude = magnitude;
  p.direction = {direction[0], direction[1], direction[2]};
  return p;
}

}  // namespace keld::test
