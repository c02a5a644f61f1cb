/*
 * Stores a member's optional blocks in a packed heap array, gives checked access to them and
 * converts whole results to and from JSON. The presence mask drives everything: the number of its
 * set bits is the number of used slots, and the bits below a block give that block's slot. Setting
 * and erasing therefore shift slots and update the mask together. Reading parses into a plain
 * record, moves its content into the packed form and trims the array; writing walks the blocks in
 * enum order.
 */
#include "models/results/member_result_json.h"

#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace keld {

namespace {

// Relies on the enum order, with values 0 to 7 for forces and 8 and 9 for displacements. A force
// block added after LocalDisplacementStartNode would be taken for a displacement.
constexpr bool is_displacement(MemberBlock b) { return b >= MemberBlock::LocalDisplacementStartNode; }

// The returned reference points into the packed array, so it holds only until a block is inserted
// or erased or the array is reallocated.
template <class T>
const T& present(const T* block, std::string_view key) {
  if (block == nullptr) throw std::logic_error(fmt::format("member result has no `{}` block", key));
  return *block;
}

}  // namespace

// ---- packed blocks ---------------------------------------------------------

PackedMemberBlocks::PackedMemberBlocks(const PackedMemberBlocks& other) : mask_(other.mask_) {
  // A copy holds exactly the present blocks.
  const std::size_t n = other.size();
  // The mask is already copied as 0, and the member defaults leave a null array and zero capacity.
  if (n == 0) return;
  slots_ = new Slot[n];
  capacity_ = static_cast<std::uint8_t>(n);
  // Slots are copied whole, without asking which union member is in use; the slot order stays
  // right because the masks are equal.
  for (std::size_t i = 0; i < n; ++i) slots_[i] = other.slots_[i];
}

// The source is left with no array and an empty mask, so its destructor frees nothing and it can
// be filled again.
PackedMemberBlocks::PackedMemberBlocks(PackedMemberBlocks&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)),
      mask_(std::exchange(other.mask_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PackedMemberBlocks& PackedMemberBlocks::operator=(const PackedMemberBlocks& other) {
  // The copy is made before anything of this object is released, so a failed allocation leaves the
  // old blocks in place.
  if (this != &other) *this = PackedMemberBlocks(other);
  return *this;
}

PackedMemberBlocks& PackedMemberBlocks::operator=(PackedMemberBlocks&& other) noexcept {
  // Without this test a self-move would free the array and then store the freed pointer again.
  if (this != &other) {
    delete[] slots_;
    slots_ = std::exchange(other.slots_, nullptr);
    mask_ = std::exchange(other.mask_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

PackedMemberBlocks::~PackedMemberBlocks() { delete[] slots_; }

std::size_t PackedMemberBlocks::size() const noexcept { return static_cast<std::size_t>(std::popcount(mask_)); }

std::size_t PackedMemberBlocks::slot_of(MemberBlock b) const noexcept {
  // Counts the present blocks below `b`. With blocks 0, 2 and 8 present, block 8 keeps the bits
  // under 256, of which two are set, so its slot is 2. For an absent block the result is the place
  // where it would be inserted.
  return static_cast<std::size_t>(std::popcount(static_cast<std::uint16_t>(mask_ & (bit(b) - 1U))));
}

const NodeForces* PackedMemberBlocks::forces(MemberBlock b) const noexcept {
  // The kind test keeps a caller from reading the union through the wrong member: asking for a
  // displacement block as forces gives null, as an absent block does.
  return has(b) && !is_displacement(b) ? &slots_[slot_of(b)].forces : nullptr;
}
NodeForces* PackedMemberBlocks::forces(MemberBlock b) noexcept {
  return has(b) && !is_displacement(b) ? &slots_[slot_of(b)].forces : nullptr;
}
const NodeDisplacement* PackedMemberBlocks::displacement(MemberBlock b) const noexcept {
  return has(b) && is_displacement(b) ? &slots_[slot_of(b)].displacement : nullptr;
}
NodeDisplacement* PackedMemberBlocks::displacement(MemberBlock b) noexcept {
  return has(b) && is_displacement(b) ? &slots_[slot_of(b)].displacement : nullptr;
}

// Needs a capacity of at least size(). The new array is allocated before the old one is freed, so
// a throwing allocation changes nothing.
void PackedMemberBlocks::reallocate(std::size_t capacity) {
  const std::size_t n = size();
  Slot* fresh = capacity == 0 ? nullptr : new Slot[capacity];
  for (std::size_t i = 0; i < n; ++i) fresh[i] = slots_[i];
  delete[] slots_;
  slots_ = fresh;
  capacity_ = static_cast<std::uint8_t>(capacity);
}

PackedMemberBlocks::Slot& PackedMemberBlocks::insert(MemberBlock b) {
  const std::size_t at = slot_of(b);
  if (has(b)) return slots_[at];
  const std::size_t n = size();
  // Full means either no array yet or one trimmed to fit; both grow straight to ten. An absent
  // block implies at most nine used slots, so the new array has room.
  if (n == capacity_) reallocate(kMemberBlockCount);
  // Moves from the back so that no slot is overwritten before it is copied. Inserting block 4
  // among 0, 2 and 8 gives `at` 2 and moves block 8 from slot 2 to slot 3.
  for (std::size_t i = n; i > at; --i) slots_[i] = slots_[i - 1];
  // The bit is set only after reallocating, because reallocate() takes the number of slots to copy
  // from the mask. The returned slot still holds old content until the caller assigns it.
  mask_ = static_cast<std::uint16_t>(mask_ | bit(b));
  return slots_[at];
}

void PackedMemberBlocks::set_forces(MemberBlock b, const NodeForces& value) {
  // Checked before insert(), so a wrong block throws without changing the mask or the slots.
  if (is_displacement(b)) throw std::logic_error("member result: a displacement block set as forces");
  insert(b).forces = value;
}

void PackedMemberBlocks::set_displacement(MemberBlock b, const NodeDisplacement& value) {
  if (!is_displacement(b)) throw std::logic_error("member result: a force block set as displacements");
  insert(b).displacement = value;
}

void PackedMemberBlocks::erase(MemberBlock b) noexcept {
  if (!has(b)) return;
  const std::size_t at = slot_of(b);
  const std::size_t n = size();
  // Closes the gap from the front. Erasing block 2 from 0, 2 and 8 moves block 8 from slot 2 to
  // slot 1. The capacity stays until the last block goes or shrink_to_fit() is called.
  for (std::size_t i = at + 1; i < n; ++i) slots_[i - 1] = slots_[i];
  mask_ = static_cast<std::uint16_t>(mask_ & ~bit(b));
  if (mask_ == 0) {
    delete[] slots_;
    slots_ = nullptr;
    capacity_ = 0;
  }
}

void PackedMemberBlocks::shrink_to_fit() {
  if (size() != capacity_) reallocate(size());
}

void PackedMemberBlocks::keep_only(std::uint16_t kept) {
  for (std::size_t b = 0; b < kMemberBlockCount; ++b) {
    // Erasing shifts slots but not block numbers, so the loop can go on through the enum. Blocks
    // in `kept` that are absent stay absent.
    if ((kept & bit(static_cast<MemberBlock>(b))) == 0) erase(static_cast<MemberBlock>(b));
  }
  shrink_to_fit();
}

bool PackedMemberBlocks::operator==(const PackedMemberBlocks& other) const noexcept {
  if (mask_ != other.mask_) return false;
  for (std::size_t i = 0; i < kMemberBlockCount; ++i) {
    const auto b = static_cast<MemberBlock>(i);
    if (!has(b)) continue;
    // Equal masks mean that `other` holds the same block, so neither pointer is null. Capacity
    // plays no part: a trimmed and an untrimmed set can be equal.
    const bool same = is_displacement(b) ? *displacement(b) == *other.displacement(b) : *forces(b) == *other.forces(b);
    if (!same) return false;
  }
  return true;
}

// ---- member result ---------------------------------------------------------

const MemberResultLists OptionalLists::kEmpty{};

const NodeForces& MemberResult::start_node_forces() const {
  return present(start_node_forces_block(), "start_node_forces");
}
const NodeForces& MemberResult::end_node_forces() const { return present(end_node_forces_block(), "end_node_forces"); }
const NodeForces& MemberResult::maximums() const { return present(maximums_block(), "maximums"); }
const NodeForces& MemberResult::minimums() const { return present(minimums_block(), "minimums"); }
const NodeForces& MemberResult::local_start_forces() const {
  return present(local_start_forces_block(), "local_start_forces");
}
const NodeForces& MemberResult::local_end_forces() const {
  return present(local_end_forces_block(), "local_end_forces");
}
const NodeForces& MemberResult::local_maximums() const { return present(local_maximums_block(), "local_maximums"); }
const NodeForces& MemberResult::local_minimums() const { return present(local_minimums_block(), "local_minimums"); }
const NodeDisplacement& MemberResult::local_displacement_start_node() const {
  return present(local_displacement_start_node_block(), "local_displacement_start_node");
}
const NodeDisplacement& MemberResult::local_displacement_end_node() const {
  return present(local_displacement_end_node_block(), "local_displacement_end_node");
}

std::vector<SectionForce> MemberResult::make_internal_force_series(const NodeForces& start,
                                                                   std::span<const SectionForce> samples,
                                                                   const NodeForces& end) {
  std::vector<SectionForce> series;
  // Room for the samples and both end entries: samples at 0.25, 0.5 and 0.75 give five entries.
  series.reserve(samples.size() + 2);
  series.push_back(SectionForce{0.0, start});
  series.insert(series.end(), samples.begin(), samples.end());
  series.push_back(SectionForce{1.0, end.negated()});
  return series;
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(MemberDisplacementSample);
KELD_JSON_INSTANTIATE_RECORD(MemberResultFields);

namespace {

// The blocks' keys, in block order.
constexpr std::array<std::string_view, kMemberBlockCount> kBlockKeys = {
    "start_node_forces",  "end_node_forces", "maximums",
    "minimums",           "local_start_forces", "local_end_forces",
    "local_maximums",     "local_minimums",  "local_displacement_start_node",
    "local_displacement_end_node"};

}  // namespace

bool Codec<MemberResult>::read(Reader& r, MemberResult& out) {
  MemberResultFields f;
  // Parsing goes into a temporary record, so a failed read returns with `out` unchanged.
  if (!read_record(r, f)) return false;
  // A field that was read as none erases its block, so blocks left in a reused `out` do not
  // survive.
  out.set_start_node_forces_block(f.start_node_forces);
  out.set_end_node_forces_block(f.end_node_forces);
  out.set_maximums_block(f.maximums);
  out.set_minimums_block(f.minimums);
  out.set_local_start_forces_block(f.local_start_forces);
  out.set_local_end_forces_block(f.local_end_forces);
  out.set_local_maximums_block(f.local_maximums);
  out.set_local_minimums_block(f.local_minimums);
  out.set_local_displacement_start_node_block(f.local_displacement_start_node);
  out.set_local_displacement_end_node_block(f.local_displacement_end_node);
  // The first block set allocated room for ten; this trims the array to the blocks actually read.
  out.blocks.shrink_to_fit();
  out.set_section_forces(std::move(f.section_forces));
  out.set_internal_force_series(std::move(f.internal_force_series));
  out.set_member_displacements(std::move(f.member_displacements));
  out.set_member_displacement_peak(f.member_displacement_peak);
  return true;
}

// Written as MemberResultFields' declaration writes it: the present blocks,
// both section-force lists, the deflected shape when it is not empty and its
// peak when there is one.
void Codec<MemberResult>::write(Writer& w, const MemberResult& v) {
  // This order is kept by hand, so a field added to MemberResultFields also needs a line here and
  // in read().
  w.begin_object();
  bool first = true;
  for (std::size_t i = 0; i < kMemberBlockCount; ++i) {
    const auto b = static_cast<MemberBlock>(i);
    // A present block answers to exactly one of the two lookups, and an absent one to neither, so
    // its key is skipped. The index also picks the key, so kBlockKeys must follow the enum order.
    if (const NodeForces* forces = v.blocks.forces(b)) {
      w.key(kBlockKeys[i], first);
      Codec<NodeForces>::write(w, *forces);
    } else if (const NodeDisplacement* d = v.blocks.displacement(b)) {
      w.key(kBlockKeys[i], first);
      Codec<NodeDisplacement>::write(w, *d);
    }
  }
  w.key("section_forces", first);
  Codec<std::vector<SectionForce>>::write(w, v.section_forces());
  w.key("internal_force_series", first);
  Codec<std::vector<SectionForce>>::write(w, v.internal_force_series());
  if (!v.member_displacements().empty()) {
    w.key("member_displacements", first);
    Codec<std::vector<MemberDisplacementSample>>::write(w, v.member_displacements());
  }
  if (v.member_displacement_peak()) {
    w.key("member_displacement_peak", first);
    Codec<MemberDisplacementSample>::write(w, *v.member_displacement_peak());
  }
  w.end_object();
}

}  // namespace keld::json
