#pragma once
// Caches derived from the model alone, which a document carries so that they
// are built once per model rather than once per solve. Never written to JSON.
//
// Both are shared read-only between copies of a document: what they hold
// never changes once built, and a copy that changes its model replaces its
// own handle rather than the shared object.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace keld {

// The model's DOF numbering, built and rebuilt by the assembly code. The
// document only carries it.
namespace dof_layout {
class DofLayout;
}

namespace sparse {
// A symbolic sparse Cholesky analysis (ordering and elimination tree) of the
// linear-algebra back end.
class SymbolicCholesky;
}  // namespace sparse

// A read-write lock around a shared, never-changed layout: the one field that
// tasks reading the same document may fill concurrently. A copy shares the
// layout and gets a lock of its own.
class DofLayoutCache {
 public:
  DofLayoutCache() = default;
  DofLayoutCache(const DofLayoutCache& other) : layout_(other.get()) {}
  DofLayoutCache& operator=(const DofLayoutCache& other) {
    if (this != &other) set(other.get());
    return *this;
  }

  [[nodiscard]] std::shared_ptr<const dof_layout::DofLayout> get() const {
    std::shared_lock lock(mutex_);
    return layout_;
  }
  // A cache: storing a layout is allowed on a document that is otherwise
  // read-only, under the write lock.
  void set(std::shared_ptr<const dof_layout::DofLayout> layout) const {
    std::unique_lock lock(mutex_);
    layout_ = std::move(layout);
  }

 private:
  mutable std::shared_mutex mutex_;
  mutable std::shared_ptr<const dof_layout::DofLayout> layout_;
};

// The symbolic analysis of the stiffness pattern from the combination
// pre-pass, and the pattern (column pointers) it was computed for. Both are
// set together or both are empty.
struct ComboSymbolicCache {
  std::shared_ptr<const sparse::SymbolicCholesky> combo_symbolic_cholesky;
  std::optional<std::vector<std::uint64_t>> combo_symbolic_pattern;
};

}  // namespace keld
