#pragma once
// How much of a surface load the plates take. A surface load on plates
// loads each whole element whose centroid its polygon covers: that keeps
// what stored documents mean, but where the polygon's edges cut through
// elements the plates take more or less than the magnitude over the
// polygon, and a polygon smaller than the elements under it may catch no
// centroid at all. Both are solved as they stand and warned about on the
// results that apply the load's case.

#include <vector>

#include "analysis/plates/plate_id_warnings.h"
#include "models/keld/keld.h"

namespace keld::loads {

// The share of the polygon's load by which the plates' total may differ
// before the case is warned.
inline constexpr double kSurfaceLoadAreaTolerance = 0.01;

// For every surface load that acts on plates (surface_load_route), case by
// case in list order, then load by load:
// - "surface_load_on_nothing" when it covers no element's centroid;
// - "surface_load_area_differs" when the elements it loads differ in area
//   from its polygon by more than kSurfaceLoadAreaTolerance of the
//   polygon's area, with both forces (magnitude × area, the direction's
//   length as the load applies it), the share of the polygon that lies on
//   no plate element where that is more than the tolerance, and the
//   element size that would bring the two together where the centroid rule
//   is the cause. That size is the one at which a boundary band of half
//   an element, the most the centroid rule gains or loses along the
//   polygon's edges, stays within the tolerance: 2 × 0.01 × area /
//   perimeter.
// Forces and lengths are written in the document's units; `doc` is the
// meshed working copy in SI. Loads whose polygon or matching fails are
// passed over: the expansion reports them.
[[nodiscard]] std::vector<plates::CaseWarning> surface_load_coverage_warnings(const KELD& doc);

}  // namespace keld::loads
