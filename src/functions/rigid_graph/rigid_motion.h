#pragma once
// How far the nodes of each rigid group moved apart from one rigid motion.
//
// Links solved as stiff members (RigidMember) deform a little. One link's
// own deformation understates a chain of them, whose error gathers link by
// link, so each group is measured whole: against the rigid motion of its
// master node (its translation u_m and rotation θ_m), a node at lever r from
// the master should move by u_m + θ_m × r (turns taken as small, as a
// first-order or P-delta solve takes them) or by u_m + (R(θ_m) − I) r
// (θ_m a rotation vector, as a corotational solve takes it), and turn by
// θ_m. The group is judged against whichever of the two it follows more
// closely, so no caller needs to say which kind of solve it holds. A node's
// deviation is the larger of |Δu| and |Δθ| times the group's extent (its
// largest lever from the master), a length in the unit of the
// coordinates; the group's deviation is its largest node's.
//
// Each link's own deformation, its child against its parent by the same
// rule and the link's length, names the links that deformed most.
//
// A hinged link (models/keld/model_features.h) joins no rigid body: its
// hinges let its ends turn apart. It is measured alone, as a group of its
// own, against the motions its hinges leave rigid: where one end holds all
// three turns, the link turns with that end (the group's master), and the
// other end must follow it but along the axes its hinges free, and share
// its turn about the axes that end's hinge holds; where both ends free a
// turn, only the link's length is measured. A released end's turn is thus
// never counted as the link bending.
//
// O(links) per call; the groups are built once per model.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/keld/model.h"

namespace keld::rigid_graph {

// The motion of a node: translations (length) and rotations (rad).
struct NodeMotion {
  std::array<double, 3> u{0.0, 0.0, 0.0};
  std::array<double, 3> theta{0.0, 0.0, 0.0};
};

// The motion of node `id` into `out`; false where the node has none (it is
// then passed over).
using MotionOf = std::function<bool(std::uint32_t id, NodeMotion& out)>;

// Which links are measured: the groups of whole links and every hinged
// link alone (all of them stand-ins), or the hinged links only (the whole
// links eliminated, exact).
enum class MeasuredLinks : std::uint8_t { All, Hinged };

struct RigidGroups {
  struct Link {
    std::uint32_t member = 0;
    std::uint32_t parent = 0;  // nearer the master
    std::uint32_t child = 0;
    std::array<double, 3> r{0.0, 0.0, 0.0};  // child minus parent
  };
  struct Group {
    std::uint32_t master = 0;
    // Every node but the master, with its lever from the master.
    std::vector<std::pair<std::uint32_t, std::array<double, 3>>> nodes;
    std::vector<Link> links;
    double extent = 0.0;  // the largest |lever|
    // For a hinged link measured alone (its one node the other end): what
    // its hinges leave rigid, axes as unit vectors in global components.
    struct Hinged {
      // Some end holds all three turns: the link turns with the master.
      // Otherwise only its length is measured.
      bool turns_with_master = true;
      // The axes about which the node's hinge holds its turn to the link's.
      std::vector<std::array<double, 3>> held_turns;
      // The axes along which either end's hinge frees a translation.
      std::vector<std::array<double, 3>> free_moves;
    };
    std::optional<Hinged> hinged;
  };
  // The groups of whole links in the rigid graph's group order, then the
  // hinged links in member order.
  std::vector<Group> groups;

  // The groups of the model's rigid members; the rigid graph's errors
  // (rigid_graph.h). No rigid member: no group.
  [[nodiscard]] static std::expected<RigidGroups, std::string> of(const Model& model,
                                                                  MeasuredLinks measured = MeasuredLinks::All);
};

struct GroupDeviation {
  std::size_t group = 0;      // index into RigidGroups::groups
  double deviation = 0.0;     // length: the largest node's, as above
  std::uint32_t node = 0;     // where it is largest
  // The links that deformed most, largest first (at most three), member ids.
  std::vector<std::uint32_t> worst_links;
};

// The deviation of every group whose master has a motion, in group order.
// A NaN motion gives a NaN deviation.
[[nodiscard]] std::vector<GroupDeviation> group_deviations(const RigidGroups& groups, const MotionOf& motion_of);

}  // namespace keld::rigid_graph
