#pragma once
// The root of the model document.
//
// Five JSON entries (format version, settings, model, analysis, results) and
// the runtime state that the solvers keep with the model during one
// calculation. The runtime state is never written to JSON. The document is
// used by one thread at a time; the DOF-layout cache is the only field behind
// a lock, since copies made for parallel tasks share the cached layout.

#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/error.h"
#include "json/record.h"
#include "models/keld/analysis.h"
#include "models/keld/model.h"
#include "models/members/hinge_secant_state.h"
#include "models/results/results_bundle.h"
#include "models/settings/settings.h"

namespace keld {

// The model's DOF numbering, built and rebuilt by the assembly code. The
// document only carries it.
class DofLayout;

namespace sparse {
// A symbolic sparse Cholesky analysis (ordering and elimination tree) of the
// linear-algebra back end, shared read-only between copies of a document.
class SymbolicCholesky;
}  // namespace sparse

// A read-write lock around a shared, never-changed layout. A copy shares the
// layout and gets a lock of its own.
class DofLayoutCache {
 public:
  DofLayoutCache() = default;
  DofLayoutCache(const DofLayoutCache& other) : layout_(other.get()) {}
  DofLayoutCache& operator=(const DofLayoutCache& other) {
    if (this != &other) set(other.get());
    return *this;
  }

  [[nodiscard]] std::shared_ptr<const DofLayout> get() const {
    std::shared_lock lock(mutex_);
    return layout_;
  }
  // A cache: storing a layout is allowed on a document that is otherwise
  // read-only, under the write lock.
  void set(std::shared_ptr<const DofLayout> layout) const {
    std::unique_lock lock(mutex_);
    layout_ = std::move(layout);
  }

 private:
  mutable std::shared_mutex mutex_;
  mutable std::shared_ptr<const DofLayout> layout_;
};

struct KELD {
  // ---- JSON entries ------------------------------------------------------
  std::uint32_t schema_version = 3;
  Settings settings;
  Model model;
  Analysis analysis;
  std::optional<ResultsBundle> results;

  // ---- runtime state (never in JSON) -------------------------------------
  // Symbolic analysis of the stiffness pattern from the combination
  // pre-pass, and the pattern it was computed for.
  std::shared_ptr<const sparse::SymbolicCholesky> combo_symbolic_cholesky;
  std::optional<std::vector<std::uint64_t>> combo_symbolic_pattern;
  // Nodes appended by the last meshing of plate surfaces.
  std::unordered_set<std::uint32_t, SeededHash<std::uint32_t>> generated_plate_node_ids;
  // Factor on the self-weight loads (a combination's factor of the
  // self-weight case while that combination is solved to second order).
  double self_weight_factor = 1.0;
  // Global DOFs of one-way support components currently lifted off.
  std::unordered_set<std::uint64_t, SeededHash<std::uint64_t>> released_contact_dofs;
  // Forces in each member's hinges at the last solved state: start, end.
  std::unordered_map<std::uint32_t, std::array<std::array<double, 6>, 2>, SeededHash<std::uint32_t>>
      member_hinge_forces;
  // Engagement of tension-only and compression-only members (true: engaged).
  std::unordered_map<std::uint32_t, bool, SeededHash<std::uint32_t>> tie_strut_active_map;
  HingeSecantState hinge_secant_state;
  DofLayoutCache dof_layout_cache;

  // Reads a whole document. Errors carry the reader's message and position.
  static std::expected<KELD, json::Error> deserialize(std::string_view text);

  // Writes the document as compact JSON into `out` (appending).
  void to_writer(std::string& out) const;
  // Writes the same text into `file` through an 8 KiB buffer. Fails with the
  // file's error text; the file then holds what was written so far. The
  // caller flushes and closes the file.
  [[nodiscard]] std::expected<void, std::string> serialize(std::FILE* file) const;

  // An independent copy; the cached layout and symbolic analysis are shared.
  [[nodiscard]] KELD clone() const { return *this; }
};

}  // namespace keld

namespace keld::json {

template <>
struct Record<KELD> {
  static constexpr std::string_view name = "KELD";
  static constexpr auto fields = std::make_tuple(
      defaulted("schema_version", &KELD::schema_version),
      required("settings", &KELD::settings),
      required("model", &KELD::model),
      required("analysis", &KELD::analysis),
      optional("results", &KELD::results));
};

KELD_JSON_EXTERN_RECORD(KELD);

}  // namespace keld::json
