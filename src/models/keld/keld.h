#pragma once
// The root of the model document.
//
// Five JSON entries (format version, settings, model, analysis, results) and
// the caches derived from the model during one calculation
// (models/keld/runtime_state.h), which are never written to JSON.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"
#include "models/keld/analysis.h"
#include "models/keld/model.h"
#include "models/keld/runtime_state.h"
#include "models/results/results_bundle.h"
#include "models/settings/settings.h"

namespace keld {

struct KELD {
  // ---- JSON entries ------------------------------------------------------
  std::uint32_t schema_version = 3;
  Settings settings;
  Model model;
  Analysis analysis;
  std::optional<ResultsBundle> results;

  // The solvers' caches and iteration state; never in JSON.
  RuntimeState runtime;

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
