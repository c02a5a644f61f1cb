#pragma once
// The model's DOF numbering: the one index space of every global vector and
// matrix (stiffness, mass, load, displacement, residual).
//
// Node part: node id n (1 to the largest node id) owns DOFs 7(n-1) to
// 7(n-1)+6, components 0 UX, 1 UY, 2 UZ (translations along global X, Y, Z),
// 3 RX, 4 RY, 5 RZ (rotations about global X, Y, Z), 6 warping. Ids that no
// node has still own their seven DOFs; node id 0 owns none.
//
// Extra part, appended after the node part: the DOFs of scissor hinges.
// Where the members of a member set with a scissor hinge meet the rest of the
// structure at a node, their ends there share their own DOF for every
// component the hinge releases (free, or tied to the node through a spring).
// `Global` hinge axes give each such end a plain substitute index per
// component (`end_dofs`); `User` axes give each component a row of
// coefficients over node and extra DOFs (`end_rows`), the node part being
// the projection onto the held axes. Warping is never released.
//
// A layout is immutable once built and shared by reference
// (std::shared_ptr<const DofLayout>); the root document caches one and
// rebuilds it when the model's `LayoutKey` changes. Node coordinates are not
// part of the key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "base/hashing.h"
#include "functions/dof_layout/member_dofs.h"
#include "models/keld/model.h"
#include "models/keld/model_caches.h"

namespace keld::dof_layout {

// A member end: false is the start end (at `start_node_id`), true the end end.
struct MemberEndKey {
  std::uint32_t member_id = 0;
  bool at_end = false;

  bool operator==(const MemberEndKey&) const = default;
};

struct MemberEndKeyHash {
  std::size_t operator()(const MemberEndKey& k) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(k.member_id) << 1) | (k.at_end ? 1U : 0U));
  }
};

// What the layout depends on. Equal keys, equal layouts.
struct LayoutKey {
  std::uint32_t max_node_id = 0;          // 0 when the model has no nodes
  std::uint64_t member_count = 0;
  std::uint64_t plate_element_count = 0;
  std::uint64_t scissor_hash = 0;         // SipHash-1-3 of the scissor-hinge data

  bool operator==(const LayoutKey&) const = default;

  [[nodiscard]] static LayoutKey of(const Model& model);
};

// One node at which the members of one member set are released from the
// rest of the structure.
struct ScissorGroup {
  // The set members' ends at this node, in model member order (a member's
  // start end before its end end).
  std::vector<MemberEndKey> ends;
  const ScissorHinge* hinge = nullptr;  // the set's hinge, inside the model
  std::uint32_t node_id = 0;
  std::uint32_t member_set_id = 0;

  bool operator==(const ScissorGroup&) const = default;
};

// One extra DOF.
struct ReleasedDof {
  std::uint64_t block = 0;              // 0: a translation; 3: a rotation
  std::array<double, 3> direction{};    // unit vector, global axes: along (translation) or about (rotation)
  std::uint64_t index = 0;              // its global DOF index
  std::uint32_t node_id = 0;            // node of the group that created it

  bool operator==(const ReleasedDof&) const = default;

  // The share of this DOF in global component c (0 to 5): direction[c -
  // block] when c lies in the DOF's block, else 0.0.
  [[nodiscard]] double along(std::size_t component) const;
};

// (global DOF index, coefficient)
using DofTerm = std::pair<std::uint64_t, double>;
using DofRow = std::vector<DofTerm>;

// The elastic link between an extra DOF and its node. Elongation
// sum_j c_j u[n_j] - u[dof]; energy 1/2 k elongation^2, so the stiffness is
// k [c; -1][c; -1]^T over (n_1 ... n_m, dof). Units: force/length for
// translations, force·length/rad for rotations.
struct ReleaseSpring {
  DofRow terms;
  std::uint64_t dof = 0;
  double stiffness = 0.0;  // k > 0

  bool operator==(const ReleaseSpring&) const = default;
};

// One (row, column, value) entry of a stiffness matrix.
struct StiffnessTriplet {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  double value = 0.0;

  bool operator==(const StiffnessTriplet&) const = default;
};

class DofLayout {
 public:
  using EndDofs = std::unordered_map<MemberEndKey, std::array<std::uint64_t, 7>, MemberEndKeyHash>;
  using EndRows = std::unordered_map<MemberEndKey, std::array<DofRow, 7>, MemberEndKeyHash>;

  // The layout of the model. Never fails: hinge data that cannot form DOFs
  // (no such hinge, no release, `Local` axes, a degenerate user frame) forms
  // none, and a group at a node id outside 1 to the largest node id (which
  // the node-id check refuses before any assembly) is left out, so that
  // every stored index lies inside `number_of_dofs`.
  [[nodiscard]] static DofLayout build(const Model& model);

  [[nodiscard]] std::uint64_t node_dofs() const { return node_dof_count_; }
  [[nodiscard]] std::uint64_t number_of_dofs() const { return node_dof_count_ + released_.size(); }
  [[nodiscard]] const std::vector<ReleasedDof>& released() const { return released_; }
  [[nodiscard]] const std::vector<ReleaseSpring>& springs() const { return springs_; }
  [[nodiscard]] const EndDofs& end_dofs() const { return end_dofs_; }
  [[nodiscard]] const EndRows& end_rows() const { return end_rows_; }
  [[nodiscard]] const LayoutKey& key() const { return key_; }

  // SipHash-1-3 of the key; identifies the layout within one process.
  [[nodiscard]] std::uint64_t fingerprint() const;

  // Which of the seven components of a member end use extra DOFs.
  [[nodiscard]] std::array<bool, 7> released_components(std::uint32_t member_id, bool at_end) const;

  // The member's fourteen global indices, end substitutes applied. Throws
  // std::out_of_range when a node id of the member lies outside 1 to the
  // largest node id (the node-id check refuses such models first).
  [[nodiscard]] ElementDofs member_dof_indices(const Member& member) const;

  // The member's DOF map: `Direct` unless an end has coefficient rows.
  [[nodiscard]] MemberDofs member_dofs(const Member& member) const;

  // The stiffness triplets of all release springs, spring by spring.
  [[nodiscard]] std::vector<StiffnessTriplet> spring_entries() const;

  // f += the internal forces of all release springs at displacements u
  // (f = K_springs u). Both vectors need `number_of_dofs` entries; shorter
  // ones throw std::out_of_range.
  void add_spring_forces(const Eigen::Ref<const Eigen::VectorXd>& u, Eigen::Ref<Eigen::VectorXd> f) const;

  bool operator==(const DofLayout&) const = default;

 private:
  std::vector<ReleasedDof> released_;
  std::vector<ReleaseSpring> springs_;
  EndDofs end_dofs_;
  EndRows end_rows_;
  LayoutKey key_;
  std::uint64_t node_dof_count_ = 0;
};


// The scissor groups of the model: in member-set order, within a set by
// ascending node id.
[[nodiscard]] std::vector<ScissorGroup> scissor_groups(const Model& model);

// The cache's layout when its key matches the model's, else a new layout
// built outside any lock and stored. Never fails.
[[nodiscard]] std::shared_ptr<const DofLayout> cached_layout(const DofLayoutCache& cache, const Model& model);

}  // namespace keld::dof_layout
