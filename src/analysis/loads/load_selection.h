#pragma once
// Which loads a result recovery meets: the span loads, plate pressures and
// surface loads of one load case or combination, or none at all.
//
// "None" is a value of its own, not an id that no record is expected to
// have: a document may number a case or combination 0 (or anything else),
// and a response to loads that belong to no case or combination (the
// seismic responses to inertia) must never pick up that record's loads.

#include <optional>

#include "models/results/results.h"

namespace keld::loads {

// A load case or combination by id (a `ResultType` converts to it), or
// `kNoLoads`.
using LoadSelection = std::optional<ResultType>;

inline constexpr LoadSelection kNoLoads = std::nullopt;

}  // namespace keld::loads
