#pragma once
// Load cases: one named set of loads that is solved on its own and that load
// combinations add up with factors.
//
// Only the working copy of a calculation is ever changed: converted to SI,
// its member line loads from surface loads and self weight placed in
// `expanded_distributed_loads`, its member point loads turned into nodal
// loads. The document as read is the one written back.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/loads/distributed_load.h"
#include "models/loads/member_point_load.h"
#include "models/loads/nodal_load.h"
#include "models/loads/plate_pressure.h"
#include "models/loads/surface_load.h"

namespace keld {

// The line loads of a case as one sequence: its own `distributed_loads`, then
// the generated `expanded_distributed_loads`, each in its order. A view: it
// holds no loads and is valid while the case is unchanged.
class DistributedLoadSequence {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DistributedLoad;
    using difference_type = std::ptrdiff_t;
    using pointer = const DistributedLoad*;
    using reference = const DistributedLoad&;

    iterator() = default;
    iterator(const DistributedLoadSequence* seq, std::size_t index) : seq_(seq), index_(index) {}

    reference operator*() const { return (*seq_)[index_]; }
    pointer operator->() const { return &(*seq_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const DistributedLoadSequence* seq_ = nullptr;
    std::size_t index_ = 0;
  };

  DistributedLoadSequence(std::span<const DistributedLoad> own, std::span<const DistributedLoad> expanded)
      : own_(own), expanded_(expanded) {}

  [[nodiscard]] std::size_t size() const { return own_.size() + expanded_.size(); }
  [[nodiscard]] bool empty() const { return size() == 0; }
  const DistributedLoad& operator[](std::size_t i) const {
    return i < own_.size() ? own_[i] : expanded_[i - own_.size()];
  }
  [[nodiscard]] iterator begin() const { return {this, 0}; }
  [[nodiscard]] iterator end() const { return {this, size()}; }

 private:
  std::span<const DistributedLoad> own_;
  std::span<const DistributedLoad> expanded_;
};

static_assert(std::forward_iterator<DistributedLoadSequence::iterator>);

struct LoadCase {
  std::uint32_t id = 0;
  std::string name;  // key of the case's results
  std::vector<NodalLoad> nodal_loads;
  std::vector<NodalMoment> nodal_moments;
  std::vector<DistributedLoad> distributed_loads;
  std::vector<SurfaceLoad> surface_loads;
  std::vector<MemberPointLoad> member_point_loads;
  std::vector<MemberPointMoment> member_point_moments;
  std::vector<PlatePressure> plate_pressures;
  // Not part of the JSON form: empty in every case read, never written, and
  // filled only on the working copy by the load expansion (in SI): the line
  // loads generated from `surface_loads`, in their order, then, in the
  // self-weight case, one self-weight load per member. Copied with the case.
  std::vector<DistributedLoad> expanded_distributed_loads;

  // Every member line load of the case: `distributed_loads`, then
  // `expanded_distributed_loads`.
  [[nodiscard]] DistributedLoadSequence all_distributed_loads() const {
    return {distributed_loads, expanded_distributed_loads};
  }

  bool operator==(const LoadCase&) const = default;
};

}  // namespace keld
