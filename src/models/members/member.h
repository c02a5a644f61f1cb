#pragma once
// Members: line elements between two nodes, and their rigid end offsets.
//
// The local x axis runs from the start node to the end node. Offsets are in
// global axes. Lengths, forces and the roll angle are in document units
// (rotation_angle in degrees); only the pipeline's SI working copy converts
// them (rotation_angle then holds radians).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "models/geometry/vec3.h"
#include "models/nodes/node.h"

namespace keld {

struct Section;

enum class MemberType : std::uint8_t {
  Normal,       // beam: axial, bending, shear, torsion, warping; needs a section
  Truss,        // axial only
  Tension,      // axial only, active only in tension
  Compression,  // axial only, active only in compression
  Rigid,        // rigid link; no self-weight, no mass
  Cable,        // catenary cable, second order; no self-weight, no mass
};

// The type's name ("Normal", "Truss", ...), as messages print it.
[[nodiscard]] std::string_view to_string(MemberType type);

// Rigid offset from a node to the element's end, in global axes; a length.
struct MemberEndOffset {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  bool operator==(const MemberEndOffset&) const = default;
};

struct Member {
  std::uint32_t id = 0;
  std::uint32_t start_node_id = 0;
  std::uint32_t end_node_id = 0;
  std::optional<std::uint32_t> section;          // id of a Section
  double rotation_angle = 0.0;                   // roll about local x: degrees (radians in SI copy)
  std::optional<std::uint32_t> start_hinge;      // id of a MemberHinge; none: fully connected
  std::optional<std::uint32_t> end_hinge;        // id of a MemberHinge; none: fully connected
  std::optional<std::string> classification;     // free label, matched exactly by design checks
  double weight = 0.0;                           // force/length; 0: from section and material
  std::optional<double> chi;                     // dimensionless buckling reduction override
  std::optional<std::uint32_t> reference_member; // id of a Member, for design-check expressions
  std::optional<std::uint32_t> reference_node;   // id of a Node, for design-check expressions
  MemberType member_type = MemberType::Normal;
  bool mirror = false;                           // section mirrored: y_s and principal angle negated
  std::optional<MemberEndOffset> start_offset;   // length, global axes
  std::optional<MemberEndOffset> end_offset;     // length, global axes
  std::optional<double> pretension;              // force; Tension, Compression, Cable only
  std::optional<double> unstretched_length;      // length; Cable only

  // True when either end has an offset, even one of three zeros.
  [[nodiscard]] bool has_offset() const;

  // Truss, Tension, Compression and Cable carry axial force only.
  [[nodiscard]] bool is_axial_only() const;

  // The pretension of a Tension or Compression member, else 0.0. A cable's
  // pretension enters through its cable state instead.
  [[nodiscard]] double tc_pretension() const;

  // Unstressed length of a cable, given its chord length and its axial
  // stiffness EA: unstretched_length when given, else the chord shortened by
  // the pretension strain, else the chord. Given or derived lengths are kept
  // at 1e-9 or more.
  [[nodiscard]] double cable_unstretched_length(double chord_length, double ea) const;

  // Work points: the node's coordinates plus that end's offset, if any. The
  // node passed must be the one the member names at that end.
  [[nodiscard]] Vec3 work_point_start(const Node& start_node) const;
  [[nodiscard]] Vec3 work_point_end(const Node& end_node) const;

  // The same, looking the node up in a map from node id to Node (or to a
  // pointer to one). The validation guarantees that the member's nodes
  // exist, so a missing id is a programming error: std::logic_error.
  template <class NodeMap>
  [[nodiscard]] Vec3 work_point_start(const NodeMap& nodes) const {
    return work_point_start(find_node(nodes, start_node_id, "start"));
  }
  template <class NodeMap>
  [[nodiscard]] Vec3 work_point_end(const NodeMap& nodes) const {
    return work_point_end(find_node(nodes, end_node_id, "end"));
  }

  // The section's shear-centre offsets (y_s, z_s), each 0.0 when absent,
  // with y_s negated for a mirrored member. Lengths.
  [[nodiscard]] std::pair<double, double> effective_shear_center(const Section& section) const;

  // The section's principal-axis angle in degrees, negated for a mirrored
  // member. Throws std::logic_error when the section has no principal axes
  // (see Section::resolved_principal_axes).
  [[nodiscard]] double effective_principal_axis_angle(const Section& section) const;

  bool operator==(const Member&) const = default;

 private:
  [[noreturn]] void throw_missing_node(std::uint32_t node_id, std::string_view end) const;

  template <class NodeMap>
  const Node& find_node(const NodeMap& nodes, std::uint32_t node_id, std::string_view end) const {
    const auto it = nodes.find(node_id);
    if (it == nodes.end()) throw_missing_node(node_id, end);
    if constexpr (std::is_pointer_v<std::decay_t<decltype(it->second)>>) {
      if (it->second == nullptr) throw_missing_node(node_id, end);
      return *it->second;
    } else {
      return it->second;
    }
  }
};

}  // namespace keld

template <>
struct fmt::formatter<keld::MemberType> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(keld::MemberType t, FormatContext& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<std::string_view>::format(keld::to_string(t), ctx);
  }
};
