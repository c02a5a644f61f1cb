#pragma once
// How rigid the stand-ins of rigid members were in a result.
//
// Under `RigidMember` each rigid link is a very stiff beam, stiff against
// its neighbours only (assembly/rigid_stand_in.h): a chain of them bends
// like a beam on springs and no stiffness factor makes a long one rigid
// without drowning the solve in round-off. So every result solved on
// stand-ins says how far each rigid group moved apart from one rigid
// motion (functions/rigid_graph/rigid_motion.h), as a share of the result's
// own displacement scale: for a group of extent e, the larger of the
// largest nodal translation and the largest nodal rotation times e, over
// every node of the result. A share above kStandInDeviationLimit warns,
// naming the groups, the share and the links that deformed most. Under
// `LinearMpc` the links without hinges are exact and only the links with
// hinges, stand-ins under either strategy, are measured; a link with a
// hinge is measured alone, its released turns left out (rigid_motion.h).
//
// A result whose displacement scale is at most kStillShare of the model's
// size (the diagonal of the box around its nodes) has moved by round-off
// alone, and its share says nothing: it never warns. The shares compare
// lengths with lengths, so they hold in any unit of length.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "functions/rigid_graph/rigid_motion.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
#include "models/results/node_results.h"
#include "models/results/solver_messages.h"

namespace keld::rigid_links {

// The share of a result's displacement scale above which a rigid group's
// deviation from one rigid motion is not small: the stand-ins then move
// results by that order or more (a chain of links held this way agrees with
// exact links within about ten times that share where it does not warn).
inline constexpr double kStandInDeviationLimit = 1e-4;

// The share of the model's size at or below which a result's displacements
// are round-off of none: 1e-12 (10 pm across 10 m).
inline constexpr double kStillShare = 1e-12;

// A group whose deviation is above the limit.
struct FlexibleGroup {
  double share = 0.0;  // its deviation over the result's scale (NaN where not finite)
  rigid_graph::GroupDeviation deviation;
};

class StandInRigidity {
 public:
  // The check of `doc`'s stand-ins; none when the model has none (no rigid
  // member, or under `LinearMpc` no link with a hinge). The rigid graph's
  // errors (rigid_graph.h).
  [[nodiscard]] static std::expected<std::optional<StandInRigidity>, std::string> of(const KELD& doc);

  // The groups above the limit in a result of node displacements, the
  // largest share first.
  [[nodiscard]] std::vector<FlexibleGroup> flexible(const std::map<std::uint32_t, NodeDisplacement>& nodes) const;
  // The same for a vector over the DOF layout (a mode), read at the nodes
  // of `nodes` whose block lies inside it.
  [[nodiscard]] std::vector<FlexibleGroup> flexible(std::span<const Node> nodes, const Eigen::VectorXd& v) const;

  // "rigid_stand_ins_not_rigid" for a load case or combination; none when
  // no group is above the limit.
  [[nodiscard]] std::optional<SolverMessage> result_warning(
      const std::map<std::uint32_t, NodeDisplacement>& nodes) const;

  // The same for the reference state of an eigen analysis (`analysis`, e.g.
  // "Buckling analysis"), a vector over the DOF layout: the member forces
  // its geometric stiffness rests on come from that state, so a stand-in
  // that bent there moves the analysis's values even where its modes move
  // as rigid bodies.
  [[nodiscard]] std::optional<SolverMessage> reference_warning(std::string_view analysis,
                                                               std::span<const Node> nodes,
                                                               const Eigen::VectorXd& displacement) const;

  // The same for the modes of an eigen analysis (`analysis`, e.g. "Modal
  // analysis"), each mode by its number as reported, with its groups above
  // the limit and the share of its strain energy the stand-ins hold (a
  // mode is named where either is above kStandInDeviationLimit).
  struct Mode {
    std::uint32_t number = 0;
    std::vector<FlexibleGroup> groups;
    double energy = 0.0;
  };
  [[nodiscard]] std::optional<SolverMessage> modes_warning(std::string_view analysis,
                                                           std::span<const Mode> modes) const;

  // The share of each mode's strain energy that the stand-ins hold:
  // Σ φ_eᵀ k_e φ_e over the stand-ins (their global matrices at the nodes,
  // condensed for their hinges, assembly/rigid_stand_in.h, every spring and
  // curve of those hinges taken as released: the turn of a hinge spring is
  // the connection's, not the link bending) over φᵀ K φ, K the stiffness the eigen solve
  // used, stored whole; one per column of `modes` (over the DOF layout).
  // To first order a mode's value moves by that share when the stand-ins
  // are made rigid. NaN where φᵀ K φ is not positive. The stand-ins'
  // errors (rigid_stand_in.h).
  [[nodiscard]] static std::expected<std::vector<double>, std::string> energy_shares(const KELD& doc,
                                                                                     const sparse::SparseMatrix& k,
                                                                                     const Eigen::MatrixXd& modes);

 private:
  rigid_graph::RigidGroups groups_;
  double size_ = 0.0;  // the diagonal of the box around the model's nodes
  // Stand-ins by the strategy (`RigidMember`), or by their hinges alone.
  bool by_strategy_ = true;

  // Why the links are stand-ins, and what to do about the groups named
  // (every group measured when none is), for a load case or reference
  // state, or for modes: the texts' first and last placeholders.
  [[nodiscard]] std::string_view why() const;
  [[nodiscard]] std::string_view advice(std::span<const FlexibleGroup> groups, bool modes) const;

  [[nodiscard]] std::vector<FlexibleGroup> judge(double translation, double rotation,
                                                 const rigid_graph::MotionOf& motion_of) const;
  [[nodiscard]] std::string describe(const FlexibleGroup& g) const;
  // The first groups described, joined by "; ", and how many more.
  [[nodiscard]] std::string describe(const std::vector<FlexibleGroup>& groups) const;
};

}  // namespace keld::rigid_links
