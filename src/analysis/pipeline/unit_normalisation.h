#pragma once
// The working copy of a calculation in SI, and its self-weight load case.
//
// The parsed document keeps the document's own units; the pipeline takes a
// deep copy and converts that copy in place, once, before anything is
// meshed, expanded or solved. Every solver then reads metres, newtons,
// pascals, kg/m³ and radians.

#include <span>
#include <vector>

#include "models/keld/keld.h"

namespace keld::pipeline {

// Converts the model and the loads of `doc` from the units of its
// `UnitSettings` (which stay as they are) to SI, in place. A group of fields
// is multiplied only when its unit factor differs from 1 by more than 1e-12;
// absent optionals stay absent. Always, whatever the units: member roll
// angles go from degrees to radians, and the section values that the
// analysis switches turn off (shear areas, warping constant, shear-centre
// offsets) are dropped. Plate-pressure magnitudes (N/m² in every document),
// imperfection cases (metres and radians in every document), nodal masses
// and the analysis settings are not converted. The section and
// member-set values only the design checks read (depths, section moduli,
// effective properties, buckling lengths) are converted too. Cannot fail: the
// document was validated before.
void normalize_units(KELD& doc);

// The sections as the design checks read them: every length in SI, as
// `normalize_units` converts them, but none of the values dropped from the
// solver's copy (shear areas, warping constant, shear-centre offsets): a
// resistance needs the shear area whether or not the analysis took shear
// deformation into account.
[[nodiscard]] std::vector<Section> design_sections_in_si(std::span<const Section> sections,
                                                         const UnitSettings& settings);

// When self-weight is enabled and no self-weight case is named, appends the
// load case "Self-weight" (id: the largest load-case id plus 1, or 1; no
// loads of its own: the load expansion gives it the member and plate
// weights) and
// names it as the self-weight case. Otherwise changes nothing.
void ensure_self_weight_load_case(KELD& doc);

}  // namespace keld::pipeline
