#pragma once
// The two unit factors of a document that its results are converted back
// with: metres in one document length unit and newtons in one document force
// unit. Taken from the parsed document (the working copy in SI keeps the same
// unit settings, but the pipeline reads them before it copies).

#include "models/keld/keld.h"

namespace keld::results {

struct UnitFactors {
  double length = 1.0;  // L: metres per document length unit
  double force = 1.0;   // F: newtons per document force unit

  bool operator==(const UnitFactors&) const = default;
};

[[nodiscard]] inline UnitFactors unit_factors(const KELD& doc) {
  const UnitSettings& units = doc.settings.unit_settings;
  return {units.length_to_m(), units.force_to_n()};
}

}  // namespace keld::results
