#pragma once
// What the engine reports for one member in one load case, combination,
// seismic run or mode.
//
// The ten end-force, envelope and end-displacement blocks are optional: a
// block is none when result recovery did not compute it or the result filter
// removed it at the end of a calculation. They are written only when present
// and read as none when absent or null.
//
// Axes: `start_node_forces`, `end_node_forces`, `maximums`, `minimums` and
// the deflected shape are global; every `local_*` block and both section-force
// lists are in the member's local axes. Values are SI while the engine works
// on them and in the document's units once results have been converted back.
//
// Every block and list is owned by value: a copy of a MemberResult is deep.
//
// Storage: a calculation may hold millions of member results whose blocks the
// result filter removed (a hundred combinations of a large frame keeping only
// node results still keep an entry per member), so the blocks are packed: a
// presence mask and one heap array holding only the present blocks, and the
// lists behind one more pointer. A result without blocks and lists costs its
// mask and two null pointers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "models/geometry/vector3.h"
#include "models/results/node_results.h"
#include "models/results/section_forces.h"

namespace keld {

// One point of the deflected shape: `x_frac` along the member (0 at the
// start node, 1 at the end node) and the translation there, global axes,
// document length unit.
struct MemberDisplacementSample {
  double x_frac = 0.0;
  Vector3 displacement;

  bool operator==(const MemberDisplacementSample&) const = default;
};

// The ten optional blocks of a member result, in their written order. The
// first eight are forces, the last two displacements.
enum class MemberBlock : std::uint8_t {
  StartNodeForces,
  EndNodeForces,
  Maximums,
  Minimums,
  LocalStartForces,
  LocalEndForces,
  LocalMaximums,
  LocalMinimums,
  LocalDisplacementStartNode,
  LocalDisplacementEndNode,
};
inline constexpr std::size_t kMemberBlockCount = 10;

// The present blocks of one member result, packed in block order: bit b of
// the mask tells whether block b is present, and its slot is the number of
// present blocks before it. The first block set allocates room for all ten,
// so that recovery filling one block after another allocates once;
// `shrink_to_fit` gives back what the removed blocks held.
class PackedMemberBlocks {
 public:
  PackedMemberBlocks() = default;
  PackedMemberBlocks(const PackedMemberBlocks& other);
  PackedMemberBlocks(PackedMemberBlocks&& other) noexcept;
  PackedMemberBlocks& operator=(const PackedMemberBlocks& other);
  PackedMemberBlocks& operator=(PackedMemberBlocks&& other) noexcept;
  ~PackedMemberBlocks();

  // The bit of block `b` in a mask of blocks.
  static constexpr std::uint16_t bit(MemberBlock b) noexcept {
    return static_cast<std::uint16_t>(1U << static_cast<unsigned>(b));
  }

  [[nodiscard]] bool has(MemberBlock b) const noexcept { return (mask_ & bit(b)) != 0; }
  [[nodiscard]] bool empty() const noexcept { return mask_ == 0; }
  [[nodiscard]] std::size_t size() const noexcept;

  // The block's storage, or null when it is absent.
  [[nodiscard]] const NodeForces* forces(MemberBlock b) const noexcept;
  [[nodiscard]] NodeForces* forces(MemberBlock b) noexcept;
  [[nodiscard]] const NodeDisplacement* displacement(MemberBlock b) const noexcept;
  [[nodiscard]] NodeDisplacement* displacement(MemberBlock b) noexcept;

  // Present afterwards with the given value. Precondition: `b` is a force
  // block for set_forces and a displacement block for set_displacement.
  void set_forces(MemberBlock b, const NodeForces& value);
  void set_displacement(MemberBlock b, const NodeDisplacement& value);
  void erase(MemberBlock b) noexcept;
  void shrink_to_fit();
  // Erases every block outside `kept` (a mask of bit()s) and gives back
  // their storage.
  void keep_only(std::uint16_t kept);

  bool operator==(const PackedMemberBlocks& other) const noexcept;

 private:
  // A block's storage; which member is in use follows from the block.
  union Slot {
    Slot() noexcept : forces() {}
    NodeForces forces;
    NodeDisplacement displacement;
  };
  static_assert(sizeof(NodeForces) == sizeof(NodeDisplacement));

  [[nodiscard]] std::size_t slot_of(MemberBlock b) const noexcept;
  Slot& insert(MemberBlock b);
  void reallocate(std::size_t capacity);

  Slot* slots_ = nullptr;
  std::uint16_t mask_ = 0;
  std::uint8_t capacity_ = 0;
};

// A copy of the block `block` points to, or none for null.
template <class T>
[[nodiscard]] std::optional<T> block_value(const T* block) {
  return block != nullptr ? std::optional<T>(*block) : std::nullopt;
}

// The section-force lists and the deflected shape of a member result. Most
// results of a large calculation have none of them (the filter removed
// them, or they were never asked for), so a result keeps them behind one
// pointer, null while all four are empty.
struct MemberResultLists {
  std::vector<SectionForce> section_forces;
  std::vector<SectionForce> internal_force_series;
  std::vector<MemberDisplacementSample> member_displacements;
  std::optional<MemberDisplacementSample> member_displacement_peak;
  // Not written: where a component of the internal force peaks between the
  // section samples (the design checks read it; see span_peaks).
  std::vector<SectionForce> span_peaks;

  [[nodiscard]] bool empty() const noexcept {
    return section_forces.empty() && internal_force_series.empty() && member_displacements.empty() &&
           !member_displacement_peak && span_peaks.empty();
  }
  bool operator==(const MemberResultLists&) const = default;
};

// MemberResultLists by one owning pointer, copied deeply; null reads as
// empty lists, and compares equal to them.
class OptionalLists {
 public:
  OptionalLists() = default;
  OptionalLists(const OptionalLists& other)
      : lists_(other.lists_ ? std::make_unique<MemberResultLists>(*other.lists_) : nullptr) {}
  OptionalLists(OptionalLists&&) noexcept = default;
  OptionalLists& operator=(const OptionalLists& other) {
    if (this != &other) *this = OptionalLists(other);
    return *this;
  }
  OptionalLists& operator=(OptionalLists&&) noexcept = default;
  ~OptionalLists() = default;

  [[nodiscard]] const MemberResultLists& get() const noexcept { return lists_ ? *lists_ : kEmpty; }
  [[nodiscard]] MemberResultLists& edit() {
    if (!lists_) lists_ = std::make_unique<MemberResultLists>();
    return *lists_;
  }
  [[nodiscard]] bool held() const noexcept { return lists_ != nullptr; }
  void release_if_empty() noexcept {
    if (lists_ && lists_->empty()) lists_.reset();
  }

  bool operator==(const OptionalLists& other) const { return get() == other.get(); }

 private:
  static const MemberResultLists kEmpty;
  std::unique_ptr<MemberResultLists> lists_;
};

struct MemberResult {
  // The optional blocks, each by a `*_block` pair: the const form returns
  // the block or null when it is absent; the other form the same, writable
  // in place. `set_*_block` makes a block present with a value, or absent
  // with none. The accessors of the same names without `_block` require the
  // block to be present.
  [[nodiscard]] const NodeForces* start_node_forces_block() const noexcept {
    return blocks.forces(MemberBlock::StartNodeForces);
  }
  [[nodiscard]] NodeForces* start_node_forces_block() noexcept { return blocks.forces(MemberBlock::StartNodeForces); }
  void set_start_node_forces_block(const std::optional<NodeForces>& b) { set(MemberBlock::StartNodeForces, b); }

  [[nodiscard]] const NodeForces* end_node_forces_block() const noexcept {
    return blocks.forces(MemberBlock::EndNodeForces);
  }
  [[nodiscard]] NodeForces* end_node_forces_block() noexcept { return blocks.forces(MemberBlock::EndNodeForces); }
  void set_end_node_forces_block(const std::optional<NodeForces>& b) { set(MemberBlock::EndNodeForces, b); }

  // Component-wise maxima and minima along the member.
  [[nodiscard]] const NodeForces* maximums_block() const noexcept { return blocks.forces(MemberBlock::Maximums); }
  [[nodiscard]] NodeForces* maximums_block() noexcept { return blocks.forces(MemberBlock::Maximums); }
  void set_maximums_block(const std::optional<NodeForces>& b) { set(MemberBlock::Maximums, b); }

  [[nodiscard]] const NodeForces* minimums_block() const noexcept { return blocks.forces(MemberBlock::Minimums); }
  [[nodiscard]] NodeForces* minimums_block() noexcept { return blocks.forces(MemberBlock::Minimums); }
  void set_minimums_block(const std::optional<NodeForces>& b) { set(MemberBlock::Minimums, b); }

  [[nodiscard]] const NodeForces* local_start_forces_block() const noexcept {
    return blocks.forces(MemberBlock::LocalStartForces);
  }
  [[nodiscard]] NodeForces* local_start_forces_block() noexcept {
    return blocks.forces(MemberBlock::LocalStartForces);
  }
  void set_local_start_forces_block(const std::optional<NodeForces>& b) { set(MemberBlock::LocalStartForces, b); }

  [[nodiscard]] const NodeForces* local_end_forces_block() const noexcept {
    return blocks.forces(MemberBlock::LocalEndForces);
  }
  [[nodiscard]] NodeForces* local_end_forces_block() noexcept { return blocks.forces(MemberBlock::LocalEndForces); }
  void set_local_end_forces_block(const std::optional<NodeForces>& b) { set(MemberBlock::LocalEndForces, b); }

  [[nodiscard]] const NodeForces* local_maximums_block() const noexcept {
    return blocks.forces(MemberBlock::LocalMaximums);
  }
  [[nodiscard]] NodeForces* local_maximums_block() noexcept { return blocks.forces(MemberBlock::LocalMaximums); }
  void set_local_maximums_block(const std::optional<NodeForces>& b) { set(MemberBlock::LocalMaximums, b); }

  [[nodiscard]] const NodeForces* local_minimums_block() const noexcept {
    return blocks.forces(MemberBlock::LocalMinimums);
  }
  [[nodiscard]] NodeForces* local_minimums_block() noexcept { return blocks.forces(MemberBlock::LocalMinimums); }
  void set_local_minimums_block(const std::optional<NodeForces>& b) { set(MemberBlock::LocalMinimums, b); }

  [[nodiscard]] const NodeDisplacement* local_displacement_start_node_block() const noexcept {
    return blocks.displacement(MemberBlock::LocalDisplacementStartNode);
  }
  [[nodiscard]] NodeDisplacement* local_displacement_start_node_block() noexcept {
    return blocks.displacement(MemberBlock::LocalDisplacementStartNode);
  }
  void set_local_displacement_start_node_block(const std::optional<NodeDisplacement>& b) {
    set(MemberBlock::LocalDisplacementStartNode, b);
  }

  [[nodiscard]] const NodeDisplacement* local_displacement_end_node_block() const noexcept {
    return blocks.displacement(MemberBlock::LocalDisplacementEndNode);
  }
  [[nodiscard]] NodeDisplacement* local_displacement_end_node_block() noexcept {
    return blocks.displacement(MemberBlock::LocalDisplacementEndNode);
  }
  void set_local_displacement_end_node_block(const std::optional<NodeDisplacement>& b) {
    set(MemberBlock::LocalDisplacementEndNode, b);
  }

  // Accessors of the blocks. Precondition: the block is present; an absent
  // one throws std::logic_error naming the block.
  [[nodiscard]] const NodeForces& start_node_forces() const;
  [[nodiscard]] const NodeForces& end_node_forces() const;
  [[nodiscard]] const NodeForces& maximums() const;
  [[nodiscard]] const NodeForces& minimums() const;
  [[nodiscard]] const NodeForces& local_start_forces() const;
  [[nodiscard]] const NodeForces& local_end_forces() const;
  [[nodiscard]] const NodeForces& local_maximums() const;
  [[nodiscard]] const NodeForces& local_minimums() const;
  [[nodiscard]] const NodeDisplacement& local_displacement_start_node() const;
  [[nodiscard]] const NodeDisplacement& local_displacement_end_node() const;

  // The blocks themselves; the accessors above are the usual way in.
  PackedMemberBlocks blocks;

  // Internal forces at interior sections (for an ordinary member: x_frac
  // 0.25, 0.5 and 0.75).
  [[nodiscard]] const std::vector<SectionForce>& section_forces() const noexcept {
    return lists_.get().section_forces;
  }
  // Internal forces from x_frac 0 to x_frac 1; see make_internal_force_series.
  [[nodiscard]] const std::vector<SectionForce>& internal_force_series() const noexcept {
    return lists_.get().internal_force_series;
  }
  // The internal forces at the interior points, in x_frac order, where a
  // component peaks beyond the ends and the section samples under the
  // member's span loads; recovered only for a calculation with design
  // checks, and never written. Local axes, like the section samples.
  [[nodiscard]] const std::vector<SectionForce>& span_peaks() const noexcept { return lists_.get().span_peaks; }
  // Deflected shape, filled only on request; empty otherwise.
  [[nodiscard]] const std::vector<MemberDisplacementSample>& member_displacements() const noexcept {
    return lists_.get().member_displacements;
  }
  [[nodiscard]] const std::optional<MemberDisplacementSample>& member_displacement_peak() const noexcept {
    return lists_.get().member_displacement_peak;
  }
  // Setting a list or the peak to empty or none gives back the storage of
  // the lists once all four are empty.
  void set_section_forces(std::vector<SectionForce> v) { set_list(&MemberResultLists::section_forces, std::move(v)); }
  void set_internal_force_series(std::vector<SectionForce> v) {
    set_list(&MemberResultLists::internal_force_series, std::move(v));
  }
  void set_span_peaks(std::vector<SectionForce> v) { set_list(&MemberResultLists::span_peaks, std::move(v)); }
  void set_member_displacements(std::vector<MemberDisplacementSample> v) {
    set_list(&MemberResultLists::member_displacements, std::move(v));
  }
  void set_member_displacement_peak(std::optional<MemberDisplacementSample> v) {
    set_list(&MemberResultLists::member_displacement_peak, std::move(v));
  }
  // The lists, writable in place; allocates their storage when the result
  // has none, so read through the const accessors when nothing is written.
  [[nodiscard]] std::vector<SectionForce>& edit_section_forces() { return lists_.edit().section_forces; }
  [[nodiscard]] std::vector<SectionForce>& edit_internal_force_series() {
    return lists_.edit().internal_force_series;
  }
  [[nodiscard]] std::vector<SectionForce>& edit_span_peaks() { return lists_.edit().span_peaks; }
  [[nodiscard]] std::vector<MemberDisplacementSample>& edit_member_displacements() {
    return lists_.edit().member_displacements;
  }
  [[nodiscard]] std::optional<MemberDisplacementSample>& edit_member_displacement_peak() {
    return lists_.edit().member_displacement_peak;
  }
  // Whether the result holds storage for its lists (tests of the storage).
  [[nodiscard]] bool holds_lists() const noexcept { return lists_.held(); }

  // The internal-force series of a member from its local end forces and the
  // interior samples: an entry at x_frac 0 with `start` as given, the samples
  // unchanged and in their order (neither checked nor sorted), and an entry
  // at x_frac 1 with `end` negated. End forces act on the member at its
  // nodes, so the internal force just inside the end is the opposite of the
  // end force, while at the start the two coincide.
  [[nodiscard]] static std::vector<SectionForce> make_internal_force_series(
      const NodeForces& start, std::span<const SectionForce> samples, const NodeForces& end);

  bool operator==(const MemberResult&) const = default;

 private:
  template <class T>
  void set_list(T MemberResultLists::*list, T value) {
    if (value == T{} && !lists_.held()) return;
    lists_.edit().*list = std::move(value);
    lists_.release_if_empty();
  }

  OptionalLists lists_;

  void set(MemberBlock b, const std::optional<NodeForces>& value) {
    if (value) {
      blocks.set_forces(b, *value);
    } else {
      blocks.erase(b);
    }
  }
  void set(MemberBlock b, const std::optional<NodeDisplacement>& value) {
    if (value) {
      blocks.set_displacement(b, *value);
    } else {
      blocks.erase(b);
    }
  }
};

}  // namespace keld
