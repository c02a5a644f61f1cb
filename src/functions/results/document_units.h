#pragma once
// Results converted from SI back to the document's length and force units.
//
// Everything is solved in SI on the working copy; before the results reach
// the returned document each quantity is multiplied by the factor of its
// kind, the inverse of its entry in the document's table of SI factors
// (`UnitFactors`), with L and F the metres and newtons in one document
// length and force unit:
//
//   length (translations, coordinates, deflected shape)   1/L
//   force (and the base shears of seismic runs)           1/F
//   moment (force × length)                               1/(F·L)
//   bimoment (force × length²)                            1/((F·L)·L)
//   plate membrane and shear forces (force per length)    L/F
//   plate bending and twisting moments (moment / length)  1/F
//   rotations, warping, fractions                         unchanged
//
// Buckling results are converted by BucklingResults::denormalize; modal
// results, failures, check results, selections and the report carry no unit
// of the document and stay as they are. A bundle must be converted exactly
// once: a second run would divide again.

#include "models/results/results.h"
#include "models/results/results_bundle.h"
#include "models/settings/unit_settings.h"

namespace keld::results {

// The factors one conversion multiplies by, formed once per bundle.
struct ResultScales {
  double length = 1.0;    // 1/L
  double force = 1.0;     // 1/F
  double moment = 1.0;    // 1/(F·L)
  double bimoment = 1.0;  // 1/((F·L)·L)
  double length_factor = 1.0;  // L itself, for force per length (L × 1/F)

  // From the document's table of SI factors.
  static ResultScales from_factors(const UnitFactors& units);
};

// Converts one result in place: node displacements, reactions (forces,
// moments, bimoment and the node location), every block and sample of every
// member result, and every plate result. The saved values of extra DOFs are
// emptied, since those SI values no longer fit the converted record; names,
// messages, counts and diagnostics stay.
void denormalize_one_results(Results& results, const ResultScales& scales);

// Converts a whole bundle: every load-case and combination result, the
// `Results` records and base shears of the seismic runs, and the buckling
// results (the single one and each run's).
[[nodiscard]] ResultsBundle denormalize_results(ResultsBundle bundle, const UnitFactors& units);

}  // namespace keld::results
