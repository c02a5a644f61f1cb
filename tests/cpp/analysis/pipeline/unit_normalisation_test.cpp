// The working copy in SI: which fields each unit factor reaches, which stay
// in the document's values, and the self-weight case added after it.
#include "analysis/pipeline/unit_normalisation.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::pipeline {
namespace unit_normalisation_test {

using test::member;
using test::node;

// A constant stiffness with no curve; the unit factor depends on the support direction it is
// assigned to, not on anything set here.
SupportCondition spring(double k) { return SupportCondition{SupportConditionType::Spring, k, {}}; }

// Each point is a pair of driver value and stiffness. The first number is converted by the
// driver's unit, force or moment, and the second by the stiffness unit of the supported direction,
// so the two columns can take different factors.
SupportCondition curve_spring(SupportForceComponent driver) {
  SupportCondition c{SupportConditionType::Spring, {}, SupportStiffnessCurve{}};
  c.stiffness_curve->depends_on = driver;
  c.stiffness_curve->points = {{1.0, 10.0}, {2.0, 20.0}};
  return c;
}

// The hinge counterpart of curve_spring, with the same points, so a driver value and a stiffness
// converted by the wrong factor give visibly different numbers.
MemberStiffnessCurve hinge_curve(MemberStiffnessCurveDriver driver) {
  MemberStiffnessCurve c;
  c.depends_on = driver;
  c.points = {{1.0, 10.0}, {2.0, 20.0}};
  return c;
}

// One of every converted record, numbers picked so that each factor shows.
KELD loaded_model() {
  // Both members run between the same two nodes; the second is a tension member so that pretension
  // and unstretched length have a place to be set.
  KELD doc = test::document({node(1, 1000.0, 2000.0, 3000.0), node(2, 4000.0, 2000.0, 3000.0)},
                            {member(1, 1, 2), member(2, 1, 2, MemberType::Tension)});
  Model& m = doc.model;
  // Given in degrees and turned into radians in every unit system, so it changes even in a
  // document that is already in SI.
  m.members[0].rotation_angle = 90.0;
  m.members[0].weight = 2.0;
  m.members[0].start_offset = MemberEndOffset{10.0, 20.0, 30.0};
  // A zero weight has to stay zero under any force factor, which the kilonewton test checks.
  m.members[1].weight = 0.0;
  m.members[1].pretension = 5.0;
  m.members[1].unstretched_length = 2990.0;

  Section& s = m.sections[0];
  // The large section values are picked to land near 1 in centimetres: 1e8 times 0.01 to the
  // fourth power is 1, and the 1e12 of i_w times 0.01 to the sixth is also 1.
  s.i_y = 1e8;
  s.i_z = 2e7;
  s.j = 3e5;
  s.i_yz = 4e6;
  s.area = 5000.0;
  s.a_sy = 2000.0;
  s.a_sz = 1000.0;
  s.wagner_coeff = 300.0;
  s.i_w = 1e12;
  s.y_s = 5.0;
  s.z_s = -7.0;
  s.h = 300.0;
  s.wel_y = 6e5;
  s.ec3 = Ec3SectionParams{};
  s.ec3->a_eff = 4000.0;
  s.ec3->z_j = 12.0;
  MemberSet set;
  set.id = 1;
  set.ltb_length = 250.0;
  m.member_sets.push_back(set);

  Material& mat = m.materials[0];
  mat.e_mod = 210000.0;
  mat.g_mod = 81000.0;
  mat.yield_stress = 355.0;
  mat.density = 7.85e-6;
  mat.orthotropic_plate = OrthotropicPlateMaterial{30000.0, 10000.0, 5000.0, 400.0, 300.0, 0.2};

  NodalSupport support;
  support.id = 1;
  support.x = spring(10.0);
  // One curve is driven by a moment and the next by a force, so both kinds of driver conversion
  // are exercised while the stiffness column uses the same translational factor.
  support.y = curve_spring(SupportForceComponent::My);
  support.z = curve_spring(SupportForceComponent::Fz);
  support.rx = spring(3.0);
  support.warping_condition = spring(4.0);
  m.nodal_supports = {support};
  m.nodes[0].nodal_support = 1;

  MemberHinge h;
  h.id = 1;
  // Every number in this hinge differs from the others, so a value read from or written to the
  // wrong field shows up in the result.
  h.translational_release_vy = 6.0;
  h.rotational_release_mz = 7.0;
  h.rotational_release_warp = 8.0;
  h.max_tension_vx = 9.0;
  h.max_moment_my = 11.0;
  h.max_bimoment_warp = 12.0;
  h.stiffness_curve_vz = hinge_curve(MemberStiffnessCurveDriver::N);
  h.stiffness_curve_my = hinge_curve(MemberStiffnessCurveDriver::My);
  // Points here are rotation first, then moment; only the moment has a unit to convert.
  h.moment_rotation_mx = MomentRotationCurve{{{0.0, 0.0}, {0.01, 50.0}}};
  m.member_hinges = {h};

  ScissorHinge sh;
  sh.id = 1;
  sh.translational_release_x = 13.0;
  sh.rotational_release_z = 14.0;
  m.scissor_hinges = {sh};

  ShapePath path;
  path.id = 1;
  // The lengths of the arc are scaled, but its angles stay in degrees, unlike the member's roll
  // angle.
  path.shape_commands = {ShapeCommand{PathCommand::ArcTo, 100.0, 200.0, 50.0, 10.0, 20.0, 0.0, 90.0}};
  m.shape_paths = {path};

  PlateSurface surface;
  surface.id = 1;
  surface.thickness = 200.0;
  surface.offset = 10.0;
  surface.mesh = PlateMeshSettings{};
  surface.mesh->target_size = 500.0;
  m.plate_surfaces = {surface};
  PlateElement element;
  element.id = 1;
  element.thickness = 250.0;
  element.offset = 5.0;
  m.plate_elements = {element};
  m.nodal_masses = {NodalMass{1, 100.0, 2.0, {}, {}}};

  LoadCase lc;
  lc.id = 1;
  lc.name = "LC";
  lc.nodal_loads = {NodalLoad{1, 2, 3.0, {0.0, -1.0, 0.0}, LoadType::Force}};
  lc.nodal_moments = {NodalMoment{1, 2, 2.0, {0.0, 0.0, 1.0}, LoadType::Moment}};
  // 4.0 and 6.0 are the magnitudes at the two ends, both force per length; the 0.0 and 1.0 between
  // them are fractions of the member and carry no unit.
  lc.distributed_loads = {DistributedLoad{1, 1, 4.0, {0.0, -1.0, 0.0}, 0.0, 1.0, 6.0}};
  lc.member_point_loads = {MemberPointLoad{1, 1, 0.5, {0.0, -1.0, 0.0}, 7.0, LoadAxes::Global}};
  lc.member_point_moments = {MemberPointMoment{1, 1, 0.5, {0.0, 0.0, 1.0}, 8.0, LoadAxes::Global}};
  SurfaceLoad surface_load;
  surface_load.id = 1;
  surface_load.magnitude = 0.005;
  surface_load.direction = {0.0, -1.0, 0.0};
  surface_load.polygon = {{0.0, 0.0, 0.0}, {1000.0, 0.0, 0.0}, {1000.0, 0.0, 2000.0}};
  lc.surface_loads = {surface_load};
  PlatePressure pressure;
  pressure.magnitude = 2500.0;
  lc.plate_pressures = {pressure};
  doc.analysis.load_cases = {lc};

  ImperfectionCase imperfection;
  imperfection.imperfection_case_id = 1;
  // The reference point looks like a length but must not be scaled with the document's length
  // unit, nor may the translation magnitude on the next line.
  imperfection.sway_imperfections = {SwayImperfection{0.005, {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}, {100.0, 0.0, 0.0}}};
  imperfection.translation_imperfections = {TranslationImperfection{{1}, 20.0, {1.0, 0.0, 0.0}}};
  doc.analysis.imperfection_cases = {imperfection};
  return doc;
}

TEST(NormalizeUnits, SiDocumentChangesOnlyRollAnglesAndSwitchedOffSectionValues) {
  KELD doc = loaded_model();  // default units: m, N, Pa, kg/m3
  doc.analysis.options.include_shear_deformation = false;
  doc.analysis.options.include_warping = false;
  doc.analysis.options.include_shear_center_coupling = false;
  // Copied after the switches are set, so the options compare equal and only the edits below
  // separate the expected document from the input.
  KELD expected = doc;
  expected.model.members[0].rotation_angle = std::numbers::pi / 2.0;
  Section& s = expected.model.sections[0];
  // Each switch drops its own values: shear deformation the two shear areas, warping i_w, and
  // shear centre coupling y_s and z_s. They are emptied rather than set to zero.
  s.a_sy.reset();
  s.a_sz.reset();
  s.i_w.reset();
  s.y_s.reset();
  s.z_s.reset();

  normalize_units(doc);

  // Comparing the whole model, analysis and settings also catches a change to a field that no
  // other test names.
  EXPECT_EQ(doc.model, expected.model);
  EXPECT_EQ(doc.analysis, expected.analysis);
  EXPECT_EQ(doc.settings, expected.settings);
}

TEST(NormalizeUnits, SectionSwitchesLeaveTheirValuesWhenOn) {
  KELD doc = loaded_model();
  // The three switches keep their default values here, and the test relies on those defaults being
  // on.
  normalize_units(doc);
  const Section& s = doc.model.sections[0];
  EXPECT_EQ(s.a_sy, 2000.0);
  EXPECT_EQ(s.a_sz, 1000.0);
  EXPECT_EQ(s.i_w, 1e12);
  EXPECT_EQ(s.y_s, 5.0);
  EXPECT_EQ(s.z_s, -7.0);
}

// One row of a conversion table; the label is printed on failure, since all rows share a single
// check.
struct Expectation {
  const char* field;
  double got;
  double want;
};

void expect_all(const std::vector<Expectation>& table) {
  for (const Expectation& e : table) {
    // The tolerance is relative, so one table can hold values from 0.01 to 2.1e11. A row that
    // expected zero would have to match exactly.
    EXPECT_NEAR(e.got, e.want, 1e-12 * std::abs(e.want)) << e.field;
  }
}

// cm, kN, MPa, kg/mm3: L = 0.01, F = 1e3, so F/L = 1e5, F·L = 10 and
// F·L² = 0.1 all differ from 1; P = 1e6, D = 1e9.
TEST(NormalizeUnits, CentimetreKilonewtonDocumentReachesEveryQuantityWithItsFactor) {
  KELD doc = loaded_model();
  doc.settings.unit_settings = UnitSettings{unitenums::UnitSystem::metric, LengthUnit::cm, ForceUnit::kN,
                                            DensityUnit::kg_per_mm3, PressureUnit::MPa};
  // The settings still say cm and kN after the call, so they cannot tell a reader whether the
  // values have already been converted.
  const UnitSettings units_before = doc.settings.unit_settings;
  normalize_units(doc);

  const Model& m = doc.model;
  const Section& s = m.sections[0];
  const Material& mat = m.materials[0];
  const NodalSupport& sup = m.nodal_supports[0];
  const MemberHinge& h = m.member_hinges[0];
  const ScissorHinge& sh = m.scissor_hinges[0];
  const ShapeCommand& cmd = m.shape_paths[0].shape_commands[0];
  const LoadCase& lc = doc.analysis.load_cases[0];
  const ImperfectionCase& imp = doc.analysis.imperfection_cases[0];
  // Some rows worked through: density 7.85e-6 × 1e9 = 7850; surface load 0.005 × 1e3 / 0.01² =
  // 5e4; warping spring 4 × 0.1 = 0.4; weight 2 × 1e5 = 2e5. For the My-driven support curve, the
  // second point {2, 20} becomes 2 × 10 = 20 and 20 × 1e5 = 2e6, one factor for each column.
  expect_all({
      {"node X", m.nodes[0].x, 10.0},
      {"node Z", m.nodes[1].z, 30.0},
      {"start offset Y", m.members[0].start_offset->y, 0.2},
      {"unstretched length", *m.members[1].unstretched_length, 29.9},
      {"pretension (F only)", *m.members[1].pretension, 5000.0},
      {"weight F/L", m.members[0].weight, 2e5},
      {"roll angle", m.members[0].rotation_angle, std::numbers::pi / 2.0},
      {"i_y L4", s.i_y, 1.0},
      {"i_z L4", s.i_z, 0.2},
      {"j L4", s.j, 3e-3},
      {"i_yz L4", *s.i_yz, 4e-2},
      {"area L2", s.area, 0.5},
      {"a_sy L2", *s.a_sy, 0.2},
      {"wagner L2", *s.wagner_coeff, 0.03},
      {"i_w L6", *s.i_w, 1.0},
      {"y_s L", *s.y_s, 0.05},
      {"e_mod P", mat.e_mod, 2.1e11},
      {"g_mod P", mat.g_mod, 8.1e10},
      {"yield P", mat.yield_stress, 3.55e8},
      {"density D", mat.density, 7850.0},
      {"orthotropic e_x P", mat.orthotropic_plate->e_x, 3e10},
      {"orthotropic e_y P", mat.orthotropic_plate->e_y, 1e10},
      {"orthotropic g_xy P", mat.orthotropic_plate->g_xy, 5e9},
      {"orthotropic g_xz P", *mat.orthotropic_plate->g_xz, 4e8},
      {"orthotropic g_yz P", *mat.orthotropic_plate->g_yz, 3e8},
      {"orthotropic nu", mat.orthotropic_plate->nu_xy, 0.2},
      {"support X spring F/L", *sup.x->stiffness, 1e6},
      {"support Y curve value, My driver F·L", sup.y->stiffness_curve->points[1][0], 20.0},
      {"support Y curve stiffness F/L", sup.y->stiffness_curve->points[1][1], 2e6},
      {"support Z curve value, Fz driver F", sup.z->stiffness_curve->points[0][0], 1000.0},
      {"support RX spring F·L", *sup.rx->stiffness, 30.0},
      {"support warping spring F·L²", *sup.warping_condition->stiffness, 0.4},
      {"hinge vy spring F/L", *h.translational_release_vy, 6e5},
      {"hinge mz spring F·L", *h.rotational_release_mz, 70.0},
      {"hinge warp spring F·L²", *h.rotational_release_warp, 0.8},
      {"hinge max tension F", *h.max_tension_vx, 9000.0},
      {"hinge max moment F·L", *h.max_moment_my, 110.0},
      {"hinge max bimoment F·L²", *h.max_bimoment_warp, 1.2},
      {"hinge vz curve value, N driver F", h.stiffness_curve_vz->points[0][0], 1000.0},
      {"hinge vz curve stiffness F/L", h.stiffness_curve_vz->points[0][1], 1e6},
      {"hinge my curve value, My driver F·L", h.stiffness_curve_my->points[1][0], 20.0},
      {"hinge my curve stiffness F·L", h.stiffness_curve_my->points[1][1], 200.0},
      {"moment-rotation rotation", h.moment_rotation_mx->points[1][0], 0.01},
      {"moment-rotation moment F·L", h.moment_rotation_mx->points[1][1], 500.0},
      {"scissor translation F/L", *sh.translational_release_x, 1.3e6},
      {"scissor rotation F·L", *sh.rotational_release_z, 140.0},
      {"shape y L", *cmd.y, 1.0},
      {"shape r L", *cmd.r, 0.5},
      {"shape center_z L", *cmd.center_z, 0.2},
      {"shape angle", *cmd.theta1, 90.0},
      {"surface thickness L", m.plate_surfaces[0].thickness, 2.0},
      {"surface offset L", m.plate_surfaces[0].offset, 0.1},
      {"surface mesh size L", *m.plate_surfaces[0].mesh->target_size, 5.0},
      {"element thickness L", m.plate_elements[0].thickness, 2.5},
      {"element offset L", m.plate_elements[0].offset, 0.05},
      {"nodal load F", lc.nodal_loads[0].magnitude, 3000.0},
      {"nodal moment F·L", lc.nodal_moments[0].magnitude, 20.0},
      {"line load F/L", lc.distributed_loads[0].magnitude, 4e5},
      {"line load end F/L", lc.distributed_loads[0].end_magnitude, 6e5},
      {"point load F", lc.member_point_loads[0].magnitude, 7000.0},
      {"point moment F·L", lc.member_point_moments[0].magnitude, 80.0},
      {"surface load F/L²", lc.surface_loads[0].magnitude, 5e4},
      {"surface load vertex L", lc.surface_loads[0].polygon[2].z, 20.0},
  });
  // The design checks' values, converted like the rest.
  EXPECT_DOUBLE_EQ(*s.h, 3.0);
  // A section modulus is a length cubed: 6e5 × 1e-6 = 0.6.
  EXPECT_DOUBLE_EQ(*s.wel_y, 0.6);
  // The nested EC3 values follow their own dimensions: the area 4000 × 1e-4 = 0.4, and the length
  // z_j 12 × 0.01 = 0.12.
  EXPECT_DOUBLE_EQ(*s.ec3->a_eff, 0.4);
  EXPECT_DOUBLE_EQ(*s.ec3->z_j, 0.12);
  EXPECT_DOUBLE_EQ(*m.member_sets[0].ltb_length, 2.5);
  // Carried in the document's values: a plate pressure is N/m² and an
  // imperfection case metres and radians in every document.
  EXPECT_EQ(lc.plate_pressures[0].magnitude, 2500.0);
  EXPECT_EQ(imp.translation_imperfections[0].magnitude, 20.0);
  EXPECT_EQ(imp.sway_imperfections[0].reference_point[0], 100.0);
  EXPECT_EQ(imp.sway_imperfections[0].magnitude, 0.005);
  // The whole record is compared, so none of its values may take a factor even though length and
  // force both have one here.
  EXPECT_EQ(m.nodal_masses[0], (NodalMass{1, 100.0, 2.0, {}, {}}));
  EXPECT_EQ(lc.distributed_loads[0].start_frac, 0.0);
  // The position is a fraction of the member; scaling it as a length would give 0.005 and move the
  // load almost to the start.
  EXPECT_EQ(lc.member_point_loads[0].position, 0.5);
  EXPECT_EQ(doc.settings.unit_settings, units_before);
}

// Each factor gates its own fields: kN alone leaves lengths, pressures and
// densities alone; MPa alone touches only the material stiffnesses, not the
// plate pressures.
TEST(NormalizeUnits, AFactorOfOneLeavesItsFieldsUntouched) {
  // With the length still in metres, F, F/L and F·L are all 1e3, so the weight 2 becomes 2000 and
  // the moment 2 becomes 2000.
  KELD kn = loaded_model();
  kn.settings.unit_settings.force_unit = ForceUnit::kN;
  normalize_units(kn);
  EXPECT_EQ(kn.model.nodes[0].x, 1000.0);
  EXPECT_EQ(kn.model.sections[0].i_y, 1e8);
  EXPECT_EQ(kn.model.materials[0].e_mod, 210000.0);
  EXPECT_EQ(kn.model.materials[0].density, 7.85e-6);
  EXPECT_EQ(kn.analysis.imperfection_cases[0].sway_imperfections[0].reference_point[0], 100.0);
  EXPECT_EQ(kn.model.members[0].weight, 2000.0);
  EXPECT_EQ(kn.model.members[1].weight, 0.0);
  EXPECT_EQ(kn.analysis.load_cases[0].nodal_moments[0].magnitude, 2000.0);

  // A fresh model is needed, since the first one has already been converted.
  KELD mpa = loaded_model();
  mpa.settings.unit_settings.pressure_unit = PressureUnit::MPa;
  normalize_units(mpa);
  EXPECT_EQ(mpa.model.materials[0].e_mod, 2.1e11);
  EXPECT_EQ(mpa.analysis.load_cases[0].plate_pressures[0].magnitude, 2500.0);
  // Checked for both documents: neither the force factor nor the pressure factor may reach a plate
  // pressure, although it is a force per area.
  EXPECT_EQ(kn.analysis.load_cases[0].plate_pressures[0].magnitude, 2500.0);
  EXPECT_EQ(mpa.model.materials[0].density, 7.85e-6);
  // This compares the optional itself with a number, so a spring that had lost its stiffness would
  // fail the check too.
  EXPECT_EQ(mpa.model.nodal_supports[0].x->stiffness, 10.0);
  EXPECT_EQ(mpa.analysis.load_cases[0].nodal_loads[0].magnitude, 3.0);
}

// The checks read the shear area and the warping constant whatever the
// analysis switches say; the solver's copy drops them.
TEST(DesignSectionsInSi, KeepWhatTheSolverCopyDropsAndConvertLikeIt) {
  KELD doc = loaded_model();
  doc.settings.unit_settings.length_unit = LengthUnit::cm;
  doc.analysis.options.include_shear_deformation = false;
  doc.analysis.options.include_warping = false;
  // This function gets the sections and the units but not the analysis options, so the switches
  // cannot affect its result. It must be given sections still in document units.
  const std::vector<Section> design = design_sections_in_si(doc.model.sections, doc.settings.unit_settings);
  // The clone is converted so that `doc` keeps its own values.
  KELD solver_copy = doc.clone();
  normalize_units(solver_copy);
  const Section& s = design[0];
  const Section& solver = solver_copy.model.sections[0];
  EXPECT_FALSE(solver.a_sz.has_value());
  EXPECT_FALSE(solver.i_w.has_value());
  // 1000 × 0.01² = 0.1; the solver's copy has no value left to compare with, so the expected
  // number is written out.
  EXPECT_DOUBLE_EQ(*s.a_sz, 0.1);
  EXPECT_DOUBLE_EQ(*s.i_w, 1e12 * std::pow(0.01, 6));
  // Exact equality, not a tolerance: both paths have to apply the same factor in the same way, or
  // the design checks and the solver would work with slightly different sections.
  EXPECT_EQ(s.i_y, solver.i_y);
  EXPECT_EQ(s.h, solver.h);
  EXPECT_EQ(s.ec3, solver.ec3);
}

TEST(EnsureSelfWeightLoadCase, AddsOneCaseAfterTheLargestIdOnlyWhenAskedFor) {
  // Builds a document with just these case ids, in the given order, and with self-weight switched
  // on.
  const auto with_cases = [](std::vector<std::uint32_t> ids) {
    KELD doc;
    for (const std::uint32_t id : ids) {
      LoadCase lc;
      lc.id = id;
      lc.name = "LC" + std::to_string(id);
      doc.analysis.load_cases.push_back(lc);
    }
    doc.analysis.options.enable_self_weight = true;
    return doc;
  };

  // The largest id sits in the middle, so 6 can come only from a search for the maximum; the last
  // id plus one, or the count plus one, would both give 4.
  KELD doc = with_cases({1, 5, 3});
  ensure_self_weight_load_case(doc);
  ASSERT_EQ(doc.analysis.load_cases.size(), 4U);
  const LoadCase& added = doc.analysis.load_cases.back();
  EXPECT_EQ(added.id, 6U);
  EXPECT_EQ(added.name, "Self-weight");
  // The new case holds no loads of its own; it is marked as self-weight by its id being stored in
  // the options.
  EXPECT_TRUE(added.nodal_loads.empty());
  EXPECT_TRUE(added.distributed_loads.empty());
  EXPECT_EQ(doc.analysis.options.self_weight_load_case_id, 6U);

  // With no cases the largest id counts as 0, so the new case gets id 1.
  KELD empty = with_cases({});
  ensure_self_weight_load_case(empty);
  ASSERT_EQ(empty.analysis.load_cases.size(), 1U);
  EXPECT_EQ(empty.analysis.load_cases[0].id, 1U);
  EXPECT_EQ(empty.analysis.options.self_weight_load_case_id, 1U);

  KELD named = with_cases({1, 2});
  // An id that is already set and names an existing case is kept, and no second case is added.
  named.analysis.options.self_weight_load_case_id = 2;
  ensure_self_weight_load_case(named);
  EXPECT_EQ(named.analysis.load_cases.size(), 2U);
  EXPECT_EQ(named.analysis.options.self_weight_load_case_id, 2U);

  KELD disabled = with_cases({1, 2});
  // With the switch off, neither the list of cases nor the stored id may change.
  disabled.analysis.options.enable_self_weight = false;
  ensure_self_weight_load_case(disabled);
  EXPECT_EQ(disabled.analysis.load_cases.size(), 2U);
  EXPECT_FALSE(disabled.analysis.options.self_weight_load_case_id.has_value());
}

}  // namespace unit_normalisation_test
}  // namespace keld::pipeline
