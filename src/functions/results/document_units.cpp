/*
 * Converts results in place by multiplying, working down from a bundle to its results and from
 * there to nodes, members and plates. The factors are formed once from the unit table and passed
 * by reference through the whole walk, so every quantity of a bundle is scaled by the same set.
 * Load cases, combinations and the records inside the seismic runs share one conversion routine,
 * while buckling results and base shears convert themselves. Members go through the thread pool;
 * the other records are handled in plain loops.
 */
#include "functions/results/document_units.h"

#include <optional>
#include <utility>
#include <vector>

#include "functions/parallel/thread_pool.h"

namespace keld::results {

namespace {

// Bimoment is force times length squared, so it needs its own factor. With L = 0.001 and F = 1000,
// forces are multiplied by 0.001, moments by 1 and the bimoment by 1000.
void scale_forces(NodeForces& f, const ResultScales& k) {
  f.fx *= k.force;
  f.fy *= k.force;
  f.fz *= k.force;
  f.mx *= k.moment;
  f.my *= k.moment;
  f.mz *= k.moment;
  f.bw *= k.bimoment;
}

// Takes what a member's block accessor returns; a null pointer is skipped, so an absent block
// stays absent.
void scale_forces(NodeForces* f, const ResultScales& k) {
  if (f != nullptr) scale_forces(*f, k);
}

// Translations only: rotations and warping have no length.
void scale_displacement(NodeDisplacement& d, const ResultScales& k) {
  d.dx *= k.length;
  d.dy *= k.length;
  d.dz *= k.length;
}

void scale_displacement(NodeDisplacement* d, const ResultScales& k) {
  if (d != nullptr) scale_displacement(*d, k);
}

void scale_sample(MemberDisplacementSample& s, const ResultScales& k) {
  s.displacement.x *= k.length;
  s.displacement.y *= k.length;
  s.displacement.z *= k.length;
}

// Global and local blocks take the same factors because turning axes does not change units. The
// maximum and minimum blocks are scaled rather than rebuilt, which keeps them right as long as the
// factors are positive.
void scale_member(MemberResult& m, const ResultScales& k) {
  scale_forces(m.start_node_forces_block(), k);
  scale_forces(m.end_node_forces_block(), k);
  scale_forces(m.maximums_block(), k);
  scale_forces(m.minimums_block(), k);
  scale_forces(m.local_start_forces_block(), k);
  scale_forces(m.local_end_forces_block(), k);
  scale_forces(m.local_maximums_block(), k);
  scale_forces(m.local_minimums_block(), k);
  // The lists are edited only when the result holds them: editing allocates.
  if (m.holds_lists()) {
    for (SectionForce& sf : m.edit_section_forces()) scale_forces(sf.forces, k);
    for (SectionForce& sf : m.edit_internal_force_series()) scale_forces(sf.forces, k);
    for (SectionForce& sf : m.edit_span_peaks()) scale_forces(sf.forces, k);
    for (MemberDisplacementSample& s : m.edit_member_displacements()) scale_sample(s, k);
    // The peak is optional, so the reading accessor is tested before the editing one is
    // dereferenced.
    if (m.member_displacement_peak()) scale_sample(*m.edit_member_displacement_peak(), k);
  }
  scale_displacement(m.local_displacement_start_node_block(), k);
  scale_displacement(m.local_displacement_end_node_block(), k);
}

void scale_plate(PlateResult& p, const ResultScales& k) {
  // With L = 0.001 and F = 1000 this is 1e-6, which turns 5000 N/m into 0.005 kN/mm.
  const double per_length = k.length_factor * k.force;  // L × 1/F
  PlateResultants& r = p.resultants;
  r.nx *= per_length;
  r.ny *= per_length;
  r.nxy *= per_length;
  r.qx *= per_length;
  r.qy *= per_length;
  // A moment per length has the unit of a force, since the length cancels, so no length factor
  // enters here.
  r.mx *= k.force;
  r.my *= k.force;
  r.mxy *= k.force;
  p.centroid.x *= k.length;
  p.centroid.y *= k.length;
  p.centroid.z *= k.length;
  scale_displacement(p.centroid_displacement_global, k);
  scale_displacement(p.centroid_displacement_local, k);
  for (auto& [node, forces] : p.nodal_forces_global) scale_forces(forces, k);
}

// A template because the two seismic methods are separate types that share these member names.
// Base shears are not touched here; denormalize_results converts them separately.
template <class SeismicMethod>
void denormalize_seismic(SeismicMethod& method, const ResultScales& k) {
  for (SeismicDirectionResult& row : method.per_direction) denormalize_one_results(row.combined, k);
  denormalize_one_results(method.combined, k);
}

}  // namespace

// Every entry inverted here must be nonzero, or the scale becomes infinite and spreads into the
// results.
ResultScales ResultScales::from_factors(const UnitFactors& units) {
  ResultScales k;
  k.length = 1.0 / units.length;
  k.force = 1.0 / units.force;
  k.moment = 1.0 / units.moment;
  k.bimoment = 1.0 / units.bimoment;
  k.length_factor = units.length;
  return k;
}

void denormalize_one_results(Results& results, const ResultScales& scales) {
  for (auto& [id, d] : results.displacement_nodes) scale_displacement(d, scales);
  results.released_dof_values.clear();
  for (auto& [id, reaction] : results.reaction_nodes) {
    scale_forces(reaction.nodal_forces, scales);
    reaction.location.x *= scales.length;
    reaction.location.y *= scales.length;
    reaction.location.z *= scales.length;
  }
  // A member result holds some hundred values: the members are converted in
  // ranges on the pool.
  std::vector<MemberResult*> members;
  // The pool hands out index ranges, so the members are first listed by address. The container
  // must not change until the parallel loop is done.
  members.reserve(results.member_results.size());
  for (auto& [id, member] : results.member_results) members.push_back(&member);
  parallel::parallel_for_ranges(members.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) scale_member(*members[i], scales);
  });
  for (auto& [id, plate] : results.plate_results) scale_plate(plate, scales);
}

ResultsBundle denormalize_results(ResultsBundle bundle, const UnitFactors& units) {
  const ResultScales scales = ResultScales::from_factors(units);
  for (auto& [name, results] : bundle.loadcases) denormalize_one_results(results, scales);
  for (auto& [name, results] : bundle.loadcombinations) denormalize_one_results(results, scales);
  if (bundle.seismic) {
    if (bundle.seismic->modal_response_spectrum) denormalize_seismic(*bundle.seismic->modal_response_spectrum, scales);
    if (bundle.seismic->lateral_force) denormalize_seismic(*bundle.seismic->lateral_force, scales);
    // Takes the SI factor itself, not the inverse held in `scales`; the buckling conversions below
    // likewise receive the unit table.
    bundle.seismic->denormalize_base_shears(units.force);
  }
  if (bundle.buckling) bundle.buckling->denormalize(units);
  if (bundle.buckling_runs) {
    for (BucklingRun& run : *bundle.buckling_runs) {
      if (run.results) run.results->denormalize(units);
    }
  }
  return bundle;
}

}  // namespace keld::results
