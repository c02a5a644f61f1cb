#pragma once
// Member sets: members grouped by id into one structural part (a continuous
// beam or column made of several members), with the buckling data the steel
// member check takes for the part as a whole, and an optional tie to a
// scissor hinge that releases the set from the members it crosses.
//
// Lengths (`buckling_length_*`, `ltb_length`) are in the document's length
// unit. None and zero differ for every optional number: an absent length or
// factor lets the check derive the length from the set, while 0 is a critical
// length of zero. Nothing here is checked against other records; the model
// validation does that.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

// A lateral and/or torsional restraint at a node along the set.
struct BucklingRestraint {
  std::uint32_t node_id = 0;
  bool restrains_local_y = false;  // displacement along the members' local y
  bool restrains_local_z = false;  // displacement along the members' local z
  bool restrains_torsion = false;  // twist

  bool operator==(const BucklingRestraint&) const = default;
};

struct MemberSet {
  std::uint32_t id = 0;
  std::optional<std::string> classification;  // free label, not used by any computation
  std::vector<std::uint32_t> member_ids;       // in the order given
  std::vector<BucklingRestraint> buckling_restraints;
  std::optional<double> buckling_length_y;  // flexural buckling about local y; overrides the derived length
  std::optional<double> buckling_length_z;  // the same about local z
  std::optional<double> ltb_length;         // lateral-torsional buckling
  std::optional<double> buckling_length_t;  // torsional buckling
  std::optional<double> effective_length_factor_y;  // times the member's own length, when no buckling_length_y
  std::optional<double> effective_length_factor_z;  // the same about z
  std::optional<std::uint32_t> scissor_hinge;       // id of a ScissorHinge
  // Nodes at which the scissor hinge acts; none: wherever the set meets a
  // member outside it. An empty list is kept as such (validation refuses it).
  std::optional<std::vector<std::uint32_t>> scissor_hinge_nodes;

  bool operator==(const MemberSet&) const = default;
};

}  // namespace keld
