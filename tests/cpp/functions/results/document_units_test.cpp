/*
 * Builds results with known SI values, converts them to a document's kN and mm, and compares each
 * block with numbers worked out by hand. One sample Results serves as the fixture for load cases,
 * combinations and the seismic results, so one checker can be run wherever a Results is nested.
 * The builders and their expect_ counterparts form pairs: a number changed in one must be changed
 * in the other. Further tests cover SI documents, the scale factors for other unit pairs, and
 * optional blocks that are absent.
 */
#include "functions/results/document_units.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace keld::results {
namespace document_units_test {

// Documents in kN and mm: L = 0.001 m, F = 1000 N.
UnitFactors kilonewton_millimetre() { return UnitFactors::from_base(0.001, 1000.0, 1.0, 1.0); }
constexpr double kRel = 1e-12;

// The tolerance is relative for expected values above 1 in size and absolute below that: 4000 may
// be off by 4e-9, while 0.001 may be off by 1e-12. The floor of 1 keeps the tolerance from
// shrinking to zero with the expected value.
void expect_close(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, kRel * std::max(1.0, std::abs(expected))) << what;
}

// SI forces: 5000 N, 3000 N·m, 1 N·m² on every component of its kind.
NodeForces si_forces() { return {5000, -5000, 5000, 3000, -3000, 3000, 1}; }
// Expected values follow from dividing by the document units: 5000 N / 1000 = 5 kN, and 1 N·m² /
// (1000 · 0.001²) = 1000 kN·mm². For moments 1000 · 0.001 = 1, so the number stays at 3000;
// ScalesOfEachQuantity uses unit pairs where the moment factor is not 1.
void expect_document_forces(const NodeForces& f, const char* what) {
  expect_close(f.fx, 5, what);
  expect_close(f.fy, -5, what);
  expect_close(f.fz, 5, what);
  expect_close(f.mx, 3000, what);  // kN·mm
  expect_close(f.my, -3000, what);
  expect_close(f.mz, 3000, what);
  expect_close(f.bw, 1000, what);  // kN·mm²
}

// 0.002 m translations; rotations and warping as they are.
NodeDisplacement si_displacement() { return {0.002, -0.002, 0.002, 0.01, 0.02, 0.03, 0.04}; }
// Translations go through a multiplication by 1000 and are compared with a tolerance. Rotations
// and warping must come through untouched, so they are compared exactly.
void expect_document_displacement(const NodeDisplacement& d, const char* what) {
  expect_close(d.dx, 2, what);
  expect_close(d.dy, -2, what);
  expect_close(d.dz, 2, what);
  EXPECT_EQ(d.rx, 0.01) << what;
  EXPECT_EQ(d.ry, 0.02) << what;
  EXPECT_EQ(d.rz, 0.03) << what;
  EXPECT_EQ(d.warp, 0.04) << what;
}

// Fills the optional member blocks as well, because the checker dereferences them. Identifiers,
// span fractions and the residual norm sit next to the dimensional values to show that conversion
// leaves them alone.
Results si_results() {
  Results r;
  r.name = "LC1";
  r.displacement_nodes[1] = si_displacement();
  r.reaction_nodes[1] = ReactionNodeResult{si_forces(), NodeLocation{4.0, 0.5, 0.0}, 3};
  MemberResult m;
  m.set_start_node_forces_block(si_forces());
  m.set_end_node_forces_block(si_forces());
  m.set_maximums_block(si_forces());
  m.set_minimums_block(si_forces());
  m.set_local_start_forces_block(si_forces());
  m.set_local_end_forces_block(si_forces());
  m.set_local_maximums_block(si_forces());
  m.set_local_minimums_block(si_forces());
  m.set_local_displacement_start_node_block(si_displacement());
  m.set_local_displacement_end_node_block(si_displacement());
  m.set_section_forces({{0.25, si_forces()}});
  m.set_internal_force_series({{0.0, si_forces()}, {1.0, si_forces()}});
  // The three components differ in size and sign, so a swapped or skipped axis shows up in the
  // check.
  m.set_member_displacements({{0.5, {0.002, 0.004, -0.006}}});
  m.set_member_displacement_peak(MemberDisplacementSample{0.5, {0.002, 0.004, -0.006}});
  r.member_results[1] = m;
  PlateResult p;
  p.plate_id = 8;
  p.centroid = {1.0, 2.0, 3.0};
  p.centroid_displacement_global = si_displacement();
  p.centroid_displacement_local = si_displacement();
  p.resultants = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  p.nodal_forces_global[4] = si_forces();
  r.plate_results[8] = p;
  r.solver_diagnostics.residual_norm = 12.5;
  // Must be non-empty here, otherwise the check that conversion empties the list would prove
  // nothing.
  r.released_dof_values = {1.0, 2.0};
  r.released_dof_fingerprint = 77;
  return r;
}

// Returns void because ASSERT_NE needs that. A missing block ends this helper only, and the
// calling test carries on with its next check.
void expect_document_results(const Results& r) {
  expect_document_displacement(r.displacement_nodes.at(1), "node displacement");
  const ReactionNodeResult& reaction = r.reaction_nodes.at(1);
  expect_document_forces(reaction.nodal_forces, "reaction");
  expect_close(reaction.location.x, 4000, "reaction location");
  expect_close(reaction.location.y, 500, "reaction location");
  EXPECT_EQ(reaction.support_id, 3U);

  const MemberResult& m = r.member_results.at(1);
  for (const NodeForces* block : {m.start_node_forces_block(), m.end_node_forces_block(), m.maximums_block(),
                                  m.minimums_block(), m.local_start_forces_block(), m.local_end_forces_block(),
                                  m.local_maximums_block(), m.local_minimums_block()}) {
    ASSERT_NE(block, nullptr);
    expect_document_forces(*block, "member block");
  }
  expect_document_displacement(m.local_displacement_start_node(), "member start displacement");
  expect_document_displacement(m.local_displacement_end_node(), "member end displacement");
  EXPECT_EQ(m.section_forces()[0].x_frac, 0.25);
  expect_document_forces(m.section_forces()[0].forces, "section force");
  for (const SectionForce& s : m.internal_force_series()) expect_document_forces(s.forces, "series");
  EXPECT_EQ(m.member_displacements()[0].x_frac, 0.5);
  for (const auto& s : {m.member_displacements()[0], *m.member_displacement_peak()}) {
    expect_close(s.displacement.x, 2, "deflected shape");
    expect_close(s.displacement.y, 4, "deflected shape");
    expect_close(s.displacement.z, -6, "deflected shape");
  }

  const PlateResult& p = r.plate_results.at(8);
  EXPECT_EQ(p.plate_id, 8U);
  expect_close(p.centroid.z, 3000, "plate centroid");
  expect_document_displacement(p.centroid_displacement_global, "plate global displacement");
  expect_document_displacement(p.centroid_displacement_local, "plate local displacement");
  // Force per length divides by a length, so both units enter: 1000 N/m · 0.001 kN/N · 0.001 m/mm
  // = 0.001 kN/mm.
  for (const double n : {p.resultants.nx, p.resultants.ny, p.resultants.nxy, p.resultants.qx, p.resultants.qy}) {
    expect_close(n, 0.001, "membrane and shear force per length (kN/mm)");
  }
  // In a moment per length the lengths cancel and only the force unit remains: 1000 N·m/m = 1000 N
  // = 1 kN.
  for (const double mm : {p.resultants.mx, p.resultants.my, p.resultants.mxy}) {
    expect_close(mm, 1, "moment per length (kN·mm/mm)");
  }
  expect_document_forces(p.nodal_forces_global.at(4), "plate nodal forces");

  EXPECT_EQ(r.solver_diagnostics.residual_norm, std::optional<double>{12.5});
  // The saved values are dropped by the conversion, while the fingerprint beside them is kept.
  EXPECT_TRUE(r.released_dof_values.empty());
  EXPECT_EQ(r.released_dof_fingerprint, 77U);
}

// Only the shears, and the nested combined results, change with the document's units. Masses, the
// mass ratio and the spectral acceleration are expected back exactly as set here.
SeismicDirectionResult seismic_row() {
  SeismicDirectionResult row;
  row.base_shear = 5000;
  row.total_seismic_mass = 2000;
  row.participating_mass_ratio = 0.9;
  SeismicModeContribution mode;
  mode.base_shear = 3000;
  mode.effective_mass = 1500;
  mode.spectral_acceleration = 2.0;
  row.modes = {mode};
  row.combined = si_results();
  return row;
}

TEST(DocumentUnits, EveryResultKindReadsInKilonewtonsAndMillimetres) {
  ResultsBundle bundle;
  bundle.loadcases["LC1"] = si_results();
  bundle.loadcombinations["CO1"] = si_results();
  SeismicResults seismic;
  seismic.modal_response_spectrum = MrsaResults{{seismic_row()}, si_results()};
  seismic.lateral_force = LateralForceResults{{seismic_row()}, si_results()};
  bundle.seismic = seismic;
  BucklingResults buckling;
  // Only the first axis gets a value; the empty braces leave the other one absent, so the
  // conversion also has to cope with a missing axis.
  buckling.member_effective_lengths = std::vector<MemberEffectiveLengths>{{1, EffectiveLengthValue{4.0, 1, 2.0, 5000}, {}}};
  // Both springs hold the same 1e6, so the differing results come from the degree of freedom
  // alone: 1e6 N/m becomes 1 kN/mm, while 1e6 N·m becomes 1e6 kN·mm.
  buckling.linearized_support_stiffness =
      std::vector<LinearizedSupportStiffness>{{1, SupportDofLabel::X, 1e6}, {1, SupportDofLabel::RZ, 1e6}};
  bundle.buckling = buckling;
  // The second run carries a failure text and no results, and must still have none after the
  // conversion.
  bundle.buckling_runs = std::vector<BucklingRun>{BucklingRun{{}, buckling, {}}, BucklingRun{{}, {}, "failed"}};
  ModalResults modal;
  ModeShape shape;
  shape.mode = 1;
  shape.modal_mass = 1200.0;
  shape.displacements[1] = si_displacement();
  modal.modes = {shape};
  bundle.modal = modal;
  // Copied before the bundle is moved from below, to keep the SI modal results for the final
  // comparison.
  const ResultsBundle si = bundle;

  const ResultsBundle out = denormalize_results(std::move(bundle), kilonewton_millimetre());

  expect_document_results(out.loadcases.at("LC1"));
  expect_document_results(out.loadcombinations.at("CO1"));
  for (const auto* rows : {&out.seismic->modal_response_spectrum->per_direction, &out.seismic->lateral_force->per_direction}) {
    const SeismicDirectionResult& row = rows->at(0);
    expect_document_results(row.combined);
    expect_close(row.base_shear, 5, "direction base shear");
    expect_close(row.modes[0].base_shear, 3, "mode base shear");
    EXPECT_EQ(row.total_seismic_mass, 2000.0);
    EXPECT_EQ(row.participating_mass_ratio, 0.9);
    EXPECT_EQ(row.modes[0].effective_mass, 1500.0);
    EXPECT_EQ(row.modes[0].spectral_acceleration, 2.0);
  }
  expect_document_results(out.seismic->modal_response_spectrum->combined);
  expect_document_results(out.seismic->lateral_force->combined);

  for (const BucklingResults* b : {&*out.buckling, &*out.buckling_runs->at(0).results}) {
    const EffectiveLengthValue& v = *b->member_effective_lengths->at(0).about_y;
    expect_close(v.effective_length, 4000, "effective length");
    expect_close(v.axial_force, 5, "critical force");
    EXPECT_EQ(v.critical_load_factor, 2.0);
    expect_close(b->linearized_support_stiffness->at(0).stiffness, 1.0, "spring kN/mm");
    expect_close(b->linearized_support_stiffness->at(1).stiffness, 1e6, "rotational spring kN·mm");
  }
  EXPECT_FALSE(out.buckling_runs->at(1).results.has_value());
  // Mode shapes are left unscaled, even their translations: 0.002 stays 0.002, unlike the same
  // displacement in a load case.
  EXPECT_EQ(out.modal, si.modal);
}

TEST(DocumentUnits, SiDocumentsKeepTheirValuesButLoseTheSavedExtraDofs) {
  ResultsBundle bundle;
  bundle.loadcases["LC1"] = si_results();
  // The bundle is passed without a move, so it still holds the original values for the comparison.
  ResultsBundle out = denormalize_results(bundle, UnitFactors{});
  EXPECT_TRUE(out.loadcases.at("LC1").released_dof_values.empty());
  // Putting the dropped values back lets one exact comparison of the whole bundle show that
  // nothing else changed.
  out.loadcases.at("LC1").released_dof_values = bundle.loadcases.at("LC1").released_dof_values;
  EXPECT_EQ(out, bundle);
}

// The factor of each kind of quantity, for units where they differ.
TEST(DocumentUnits, ScalesOfEachQuantity) {
  // The first two numbers are one document unit in SI; the rest are the expected multipliers from
  // SI. For cm and N, a moment gets 1 / (1 · 0.01) = 100 and a bimoment 1 / (1 · 0.01²) = 10000.
  struct Case {
    double length_factor, force_factor;
    double length, force, moment, bimoment, per_length;
  };
  const std::vector<Case> cases{
      {0.001, 1000.0, 1000.0, 0.001, 1.0, 1000.0, 1e-6},  // mm, kN
      {0.01, 1.0, 100.0, 1.0, 100.0, 10000.0, 0.01},      // cm, N
      {1.0, 1000.0, 1.0, 0.001, 0.001, 0.001, 0.001},     // m, kN
  };
  for (const Case& c : cases) {
    const ResultScales k = ResultScales::from_factors(UnitFactors::from_base(c.length_factor, c.force_factor, 1.0, 1.0));
    expect_close(k.length, c.length, "length");
    expect_close(k.force, c.force, "force");
    expect_close(k.moment, c.moment, "moment");
    expect_close(k.bimoment, c.bimoment, "bimoment");
    expect_close(k.length_factor * k.force, c.per_length, "force per length");
  }
}

TEST(DocumentUnits, AbsentBlocksStayAbsent) {
  Results r = si_results();
  // The conversion works in place on r, so this reference reads the converted member afterwards.
  MemberResult& m = r.member_results.at(1);
  m.set_maximums_block(std::nullopt);
  m.set_local_displacement_end_node_block(std::nullopt);
  m.set_member_displacement_peak(std::nullopt);
  denormalize_one_results(r, ResultScales::from_factors(kilonewton_millimetre()));
  EXPECT_EQ(m.maximums_block(), nullptr);
  EXPECT_EQ(m.local_displacement_end_node_block(), nullptr);
  EXPECT_FALSE(m.member_displacement_peak().has_value());
  // A block that is still present must be converted even though its neighbours were removed.
  expect_document_forces(*m.minimums_block(), "minimums");
}

}  // namespace document_units_test
}  // namespace keld::results
