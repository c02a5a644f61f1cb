#pragma once
// The warning against shear locking: the shear-deformable triangle that
// theory `Mindlin` selects is too stiff on elements large against their
// thickness (on a simply supported square slab of 16 × 16 quadrilaterals
// each 3.5 times its thickness across, the centre deflection is 12.6 % and
// the span moment 13.5 % too small; at 12.5 times, a third too small simply
// supported and half too small clamped). It warns where `Auto` takes the
// Kirchhoff triangle instead, on elements more than twice their thickness
// across. The element is kept as it is; the result says where it was used
// that way.

#include <vector>

#include "models/keld/model.h"
#include "models/results/solver_messages.h"

namespace keld::plates {

// "plate_mindlin_locking": one message for each plate surface whose
// generated elements (those whose `source_surface_id` names a surface of
// the model) use theory `Mindlin` with Shell behaviour and include one
// more than twice its thickness across (plate_element::thin_for_its_size,
// the size measured as the largest corner distance), in the order
// of the surfaces, then one for such elements given directly, naming them.
// `Auto` and `Kirchhoff` elements and membranes (whose bending is a
// nominal stiffness) give none. Elements whose nodes are missing are
// passed over: the assembly refuses them with its own message. Reads the
// model only (in SI, or in any one length unit: sizes and thicknesses are
// compared as a ratio).
[[nodiscard]] std::vector<SolverMessage> mindlin_locking_warnings(const Model& model);

}  // namespace keld::plates
