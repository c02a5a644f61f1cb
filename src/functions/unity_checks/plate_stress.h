#pragma once
// The stress of a plate element a design check reads: von Mises or a
// principal stress on the more stressed face, from the element's stress
// resultants. Inputs and result in SI (N/m, N·m/m, m, Pa).

#include "models/plates/plate_element.h"
#include "models/results/plate_result.h"
#include "models/unitychecks/quantity_source.h"

namespace keld::unity_checks {

// Membrane and bending stresses are superposed on the top (+) and bottom
// (−) faces: σ = n/t ± 6·m/t². The face whose value is larger in magnitude
// wins, the top face on a tie; the sign is kept (a principal stress may be
// negative); a NaN on either face gives NaN. A thickness at or below zero
// gives 0.
[[nodiscard]] double plate_stress_si(const PlateElement& plate, const PlateResultants& resultants,
                                     PlateStressMeasure measure);

}  // namespace keld::unity_checks
