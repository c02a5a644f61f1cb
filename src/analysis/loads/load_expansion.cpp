/*
 * Derives member line loads for each load case from its surface loads and from the members' own
 * weight. Each surface load is routed either to plates, where it stays a surface load, or to
 * members, where it becomes distributed loads. Refreshing and freezing both use this same split,
 * so they agree on where a load acts. A refresh writes the derived lists beside the loads the case
 * was given; a freeze moves them into the given loads and then refreshes. Self weight comes last,
 * because a refresh replaces the very lists it is appended to.
 */
#include "analysis/loads/load_expansion.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "base/lookup.h"
#include "functions/plate_element/plate_loads.h"
#include "functions/surface_loads/surface_load_expansion.h"

namespace keld::loads {

namespace {

// An error of a case's surface loads names the case: load ids need not
// differ between cases.
constexpr std::string_view kCaseSurfaceLoadError = "Load case {} '{}': {}";

// The case's surface loads split into those on plates and those on
// members (a surface load that covers a plate acts on the plates only),
// with the member line loads of the latter.
struct CaseSurfaceLoads {
  std::vector<SurfaceLoad> on_plates;
  std::vector<SurfaceLoad> on_members;
  std::vector<DistributedLoad> expanded;
};

// Stops at the first load whose route fails, so the caller gets a complete split or an error and
// can leave the case untouched until it knows which.
std::expected<CaseSurfaceLoads, std::string> expand_case_surface_loads(const LoadCase& load_case, const KELD& doc,
                                                                       const surface_loads::NodeMap& nodes) {
  const auto fail = [&](const std::string& error) {
    return std::unexpected(fmt::format(kCaseSurfaceLoadError, load_case.id, load_case.name, error));
  };
  CaseSurfaceLoads split;
  for (const SurfaceLoad& load : load_case.surface_loads) {
    std::expected<SurfaceLoadRoute, std::string> route = surface_load_route(load, doc, nodes);
    if (!route) return fail(route.error());
    // The variant holds line loads exactly when the load acts on members, even if the list is
    // empty. Both OnPlates values take the else branch, so a polygon that covers no centroid also
    // remains a plate load.
    if (auto* lines = std::get_if<std::vector<DistributedLoad>>(&*route)) {
      split.on_members.push_back(load);
      std::ranges::move(*lines, std::back_inserter(split.expanded));
    } else {
      split.on_plates.push_back(load);
    }
  }
  return split;
}

}  // namespace

// Asks the plates first, then the members, then the plates once more. The order matters: a polygon
// that covers a plate centroid returns before the member expansion, so its load is not counted on
// both.
std::expected<SurfaceLoadRoute, std::string> surface_load_route(const SurfaceLoad& load, const KELD& doc,
                                                                const surface_loads::NodeMap& nodes) {
  const std::span<const PlateElement> plates = doc.model.plate_elements;
  const std::expected<bool, std::string> on_plates = plate_element::surface_load_matches_any_plate(load, plates, nodes);
  // An error ends the call here, whereas a plain false only means that the members are tried next.
  if (!on_plates) return std::unexpected(on_plates.error());
  if (*on_plates) return SurfaceLoadRoute{OnPlates::CoversCentroids};
  std::expected<std::vector<DistributedLoad>, std::string> lines =
      surface_loads::expand_surface_load(load, doc.model.members, nodes);
  if (lines) return SurfaceLoadRoute{std::move(*lines)};
  // A polygon over plates that catches none of their centroids loads
  // nothing; the warnings of its cases say so.
  const std::expected<bool, std::string> lies_on_plates =
      plate_element::surface_load_lies_on_plates(load, plates, nodes);
  // An error of this second check is not passed on; the caller then gets the member expansion's
  // error.
  if (lies_on_plates && *lies_on_plates) return SurfaceLoadRoute{OnPlates::CoversNoCentroid};
  return std::unexpected(std::move(lines.error()));
}

std::expected<void, std::string> refresh_surface_load_expansions(KELD& doc) {
  const surface_loads::NodeMap nodes = assembly::node_map(doc);
  for (LoadCase& load_case : doc.analysis.load_cases) {
    std::expected<CaseSurfaceLoads, std::string> split = expand_case_surface_loads(load_case, doc, nodes);
    if (!split) return std::unexpected(std::move(split.error()));
    // Assigning instead of appending also drops the self-weight loads of an earlier call, which
    // are then added afresh after the loop.
    load_case.expanded_distributed_loads = std::move(split->expanded);
  }
  append_self_weight_loads(doc);
  return {};
}

std::expected<void, std::string> freeze_member_surface_loads(KELD& doc) {
  const surface_loads::NodeMap nodes = assembly::node_map(doc);
  // Filled for all cases before any case is changed, so an error in a later case leaves the
  // document as it was. It has one entry per case in case order, which the index of the second
  // loop relies on.
  std::vector<std::pair<std::vector<SurfaceLoad>, std::vector<DistributedLoad>>> frozen;
  for (const LoadCase& load_case : doc.analysis.load_cases) {
    std::expected<CaseSurfaceLoads, std::string> split = expand_case_surface_loads(load_case, doc, nodes);
    if (!split) return std::unexpected(std::move(split.error()));
    frozen.emplace_back(std::move(split->on_plates), std::move(split->expanded));
  }
  for (std::size_t i = 0; i < frozen.size(); ++i) {
    LoadCase& load_case = doc.analysis.load_cases[i];
    load_case.surface_loads = std::move(frozen[i].first);
    for (DistributedLoad& load : frozen[i].second) load_case.distributed_loads.push_back(std::move(load));
  }
  // What is left to expand (the self weight) is expanded again, so that no
  // earlier expansion stands beside its frozen copy.
  return refresh_surface_load_expansions(doc);
}

// Only appends, so a second call without a refresh in between would count the weight twice.
void append_self_weight_loads(KELD& doc) {
  const AnalysisOptions& options = doc.analysis.options;
  const auto& g = options.gravity_direction;
  const double g_length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  // Written as a negated comparison so that a NaN length is turned away too; a plain less-than
  // test would let it through to the division below.
  if (!options.enable_self_weight || options.gravity_factor == 0.0 || !(g_length >= kMinimumGravityLength) ||
      !options.self_weight_load_case_id) {
    return;
  }
  LoadCase* target = nullptr;
  for (LoadCase& c : doc.analysis.load_cases) {
    if (c.id == *options.self_weight_load_case_id) {
      target = &c;
      break;
    }
  }
  if (target == nullptr) return;

  // Only the direction is used, not its length: (0, 0, -2) becomes (0, 0, -1).
  const std::array<double, 3> direction{g[0] / g_length, g[1] / g_length, g[2] / g_length};
  // The sign is dropped so that the load follows the gravity direction whichever sign the factor
  // has: -9.81 gives 9.81.
  const double acceleration = std::fabs(options.gravity_factor);
  const dof_layout::LookupMaps maps = assembly::build_lookup_maps(doc);
  for (const Member& m : doc.model.members) {
    if (m.member_type == MemberType::Rigid || m.member_type == MemberType::Cable) continue;
    // A nonzero member weight is taken as it stands and is not scaled by the gravity factor.
    // Otherwise density 7850, area 0.01 and acceleration 9.81 give 770.085 per unit length.
    double w = m.weight;
    if (w == 0.0 && m.section) {
      const Section* section = base::find_record(maps.sections_by_id, *m.section);
      const Material* material = section != nullptr ? base::find_record(maps.materials_by_id, section->material)
                                                    : nullptr;
      if (material != nullptr) w = material->density * section->area * acceleration;
    }
    if (w == 0.0) continue;
    DistributedLoad load;
    load.id = 0;
    load.member = m.id;
    load.magnitude = w;
    load.end_magnitude = w;
    load.direction = direction;
    load.start_frac = 0.0;
    load.end_frac = 1.0;
    target->expanded_distributed_loads.push_back(load);
  }
}

}  // namespace keld::loads
