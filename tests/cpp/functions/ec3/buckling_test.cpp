// Member stability of the steel member check: buckling lengths from member
// sets and their restraints, reduction factors, critical forces and moments
// against textbook cases, each expected value worked out here from the
// clause's own formula.
#include "functions/ec3/buckling.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "functions/expr/rendering.h"

namespace keld::ec3 {
namespace buckling_test {

constexpr double kPi2 = std::numbers::pi * std::numbers::pi;
constexpr double kE = 210e9;
constexpr double kG = 81e9;

// Reduction factor of a buckling curve, written out as the clause gives it.
double textbook_chi(double alpha, double slenderness) {
  const double phi = 0.5 * (1.0 + alpha * (slenderness - 0.2) + slenderness * slenderness);
  return std::min(1.0, 1.0 / (phi + std::sqrt(phi * phi - slenderness * slenderness)));
}

units::UnitSystem kilonewton_metre() {
  UnitSettings s;
  s.force_unit = ForceUnit::kN;
  return units::UnitSystem::from_settings(s);
}

Member straight_member(std::uint32_t id, std::uint32_t start, std::uint32_t end) {
  Member m;
  m.id = id;
  m.start_node_id = start;
  m.end_node_id = end;
  m.section = 1;
  return m;
}

// Members 1..n along x between consecutive nodes at the given positions (m).
Model beam_line(const std::vector<double>& xs) {
  Model model;
  for (std::uint32_t i = 0; i < xs.size(); ++i) model.nodes.push_back(Node{i + 1, xs[i], 0.0, 0.0, {}});
  for (std::uint32_t i = 1; i < xs.size(); ++i) model.members.push_back(straight_member(i, i, i + 1));
  Section s;
  s.id = 1;
  s.material = 1;
  model.sections = {s};
  return model;
}

MemberResult bending_result(double m_start, std::vector<double> interior, double m_end) {
  MemberResult r;
  r.set_local_start_forces_block(NodeForces{});
  r.local_start_forces_block()->my = m_start;
  for (std::size_t i = 0; i < interior.size(); ++i) {
    SectionForce f;
    f.x_frac = static_cast<double>(i + 1) / static_cast<double>(interior.size() + 1);
    f.forces.my = interior[i];
    r.edit_section_forces().push_back(f);
  }
  r.set_local_end_forces_block(NodeForces{});
  r.local_end_forces_block()->my = -m_end;  // the end force is the internal moment negated
  return r;
}

// One run of the stability stage: what it returns, the sub-checks it
// appends and its notes.
struct Stage {
  StabilityResult result;
  std::vector<Sub> subs;
  std::vector<std::string> notes;
};

Stage run(const StabilityInputs& in) {
  Stage s;
  s.result = stability_stage(in, s.subs, s.notes);
  return s;
}

TEST(ImperfectionCurves, ImperfectionFactorsPerCurveAndCurveBWithoutOne) {
  struct Case {
    BucklingCurve curve;
    double alpha;
  };
  const Case cases[] = {{BucklingCurve::A0, 0.13}, {BucklingCurve::A, 0.21}, {BucklingCurve::B, 0.34},
                        {BucklingCurve::C, 0.49}, {BucklingCurve::D, 0.76}};
  for (const Case& c : cases) {
    Section s;
    s.ec3 = Ec3SectionParams{};
    s.ec3->buckling_curve_z = c.curve;
    s.ec3->buckling_curve_lt = c.curve;
    EXPECT_EQ(bc(s, BucklingAxis::Z), c.alpha);
    EXPECT_EQ(bc_lt(s), c.alpha);
    EXPECT_EQ(bc(s, BucklingAxis::Y), 0.34) << "no curve about y";
  }
  EXPECT_EQ(bc(Section{}, BucklingAxis::Y), 0.34) << "no ec3 parameters";
  EXPECT_EQ(bc_lt(Section{}), 0.34);
}

TEST(ImperfectionCurves, ReductionFactorFollowsTheCurveAndIsOneWhereItGivesNoNumber) {
  for (const double alpha : {0.13, 0.21, 0.34, 0.49, 0.76}) {
    for (const double slenderness : {0.5, 1.0, 1.5, 3.0}) {
      EXPECT_NEAR(chi_value(alpha, slenderness), textbook_chi(alpha, slenderness), 1e-14)
          << alpha << " " << slenderness;
    }
    EXPECT_EQ(chi_value(alpha, 0.2), 1.0);
    EXPECT_EQ(chi_value(alpha, 0.1), 1.0);
    EXPECT_EQ(chi_value(alpha, std::numeric_limits<double>::infinity()), 1.0) << "vanishing critical force";
  }
}

// UC 152×152×30 in S275 (A = 38.3 cm², I_z = 560 cm⁴), pinned, 4 m, curve
// c about the minor axis; N_Ed = 300 kN.
struct Column {
  Model model = beam_line({0.0, 4.0});
  Section section;
  MemberResult result;
  Results combination;
  Ec3SteelSpec spec;
  units::UnitSystem units = kilonewton_metre();

  Column() {
    section.id = 1;
    section.area = 38.3e-4;
    section.i_y = 1748e-8;
    section.i_z = 560e-8;
    section.ec3 = Ec3SectionParams{};
    section.ec3->buckling_curve_y = BucklingCurve::B;
    section.ec3->buckling_curve_z = BucklingCurve::C;
    model.sections = {section};
    result.set_local_start_forces_block(NodeForces{});
    result.local_start_forces_block()->fx = 300e3;
    result.set_local_end_forces_block(NodeForces{});
    result.local_end_forces_block()->fx = -300e3;
  }

  StabilityInputs inputs(const ModelIndex& index) const {
    return StabilityInputs{
        .member = model.members[0],
        .section = model.sections[0],
        .result = result,
        .combination = combination,
        .spec = spec,
        .index = index,
        .units = units,
        .fy = 275e6,
        .e_mod = kE,
        .g_mod = kG,
        .area = 38.3e-4,
        .w_y = 248e-6,
        .w_z = 116e-6,
        .i_y = 1748e-8,
        .i_z = 560e-8,
        .i_w = 0.0471e-6,
        .j = 10.5e-8,
        .gamma_m1 = 1.0,
        .n_ed = 300e3,
    };
  }
};

TEST(FlexuralBuckling, PinnedColumnBucklesAboutItsMinorAxisOnCurveC) {
  Column c;
  const ModelIndex index(c.model);
  const auto [r, subs, notes] = run(c.inputs(index));

  const double n_rk = 38.3e-4 * 275e6;
  const double ncr_z = kPi2 * kE * 560e-8 / 16.0;
  const double ncr_y = kPi2 * kE * 1748e-8 / 16.0;
  const double slenderness = std::sqrt(n_rk / ncr_z);
  const double chi = textbook_chi(0.49, slenderness);
  const double nb_rd = chi * n_rk;
  EXPECT_NEAR(slenderness, 1.203, 0.005);
  EXPECT_NEAR(chi, 0.432, 0.002);
  EXPECT_NEAR(nb_rd, 455e3, 2e3);

  ASSERT_TRUE(r.flexural);
  EXPECT_TRUE(r.major_is_y);
  EXPECT_NEAR(r.n_cr_z, ncr_z, 1e-9 * ncr_z);
  EXPECT_NEAR(r.slenderness_z, slenderness, 1e-12);
  EXPECT_NEAR(r.chi_minor(), chi, 1e-12);
  EXPECT_NEAR(r.chi_major(), textbook_chi(0.34, std::sqrt(n_rk / ncr_y)), 1e-12);

  ASSERT_FALSE(subs.empty());
  const Sub& s = subs[0];
  EXPECT_EQ(s.label, "Flexural buckling (6.3.1)");
  EXPECT_EQ(s.formula, "N_Ed / (χ·A·fy/γM1)");
  EXPECT_EQ(s.unit, "kN");
  EXPECT_NEAR(s.utilization, 300e3 / nb_rd, 1e-12);
  ASSERT_TRUE(s.demand_capacity);
  EXPECT_EQ(s.demand_capacity->first, 300.0);
  EXPECT_NEAR(s.demand_capacity->second, nb_rd / 1e3, 1e-9);
  EXPECT_EQ(s.substituted, fmt::format("300 kN / {} kN  (χ={}, N_cr,y={} kN, N_cr,z={} kN)",
                                       expr::fmt_num(nb_rd / 1e3), expr::fmt_num(chi),
                                       expr::fmt_num(ncr_y / 1e3), expr::fmt_num(ncr_z / 1e3)));
}

TEST(FlexuralBuckling, TensionOrSwitchedOffGivesNoStabilityCheckAndMemberChiOverridesBothAxes) {
  {
    Column c;
    const ModelIndex index(c.model);
    StabilityInputs in = c.inputs(index);
    in.n_ed = -300e3;
    const auto [r, subs, notes] = run(in);
    EXPECT_FALSE(r.flexural);
    EXPECT_FALSE(r.torsional);
    EXPECT_TRUE(subs.empty());
    EXPECT_TRUE(notes.empty());
  }
  {
    Column c;
    c.spec.include_buckling = false;
    const ModelIndex index(c.model);
    const auto [r, subs, notes] = run(c.inputs(index));
    EXPECT_FALSE(r.flexural);
    EXPECT_TRUE(subs.empty());
  }
  {
    Column c;
    c.model.members[0].chi = 0.5;
    const ModelIndex index(c.model);
    const auto [r, subs, notes] = run(c.inputs(index));
    EXPECT_EQ(r.chi_y, 0.5);
    EXPECT_EQ(r.chi_z, 0.5);
    ASSERT_FALSE(subs.empty());
    EXPECT_NEAR(subs[0].utilization, 300e3 / (0.5 * 38.3e-4 * 275e6), 1e-12);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0], "Flexural χ overridden by member.chi = 0.5 (both axes).");
  }
}

// The monosymmetric closed form: the lower root of
// β·N² − (N_cr,y + N_cr,T)·N + N_cr,y·N_cr,T = 0, β = 1 − y0²/i0², the shear
// centre lying on the y axis.
double monosymmetric_tf(double ncr_y, double ncr_t, double y0, double i0_sq) {
  const double beta = 1.0 - y0 * y0 / i0_sq;
  const double ratio = ncr_t / ncr_y;
  return ncr_y / (2.0 * beta) *
         (1.0 + ratio - std::sqrt((1.0 - ratio) * (1.0 - ratio) + 4.0 * y0 * y0 / i0_sq * ratio));
}

TEST(TorsionalFlexuralBuckling, ShearCentreOffsetCouplesTwistWithBucklingAboutTheSameAxis) {
  const double i0_sq = 0.004;
  // Offset along y: coupled with N_cr,y; N_cr,z stays apart however low.
  EXPECT_NEAR(ncr_torsional_flexural(900e3, 5e6, 700e3, 0.04, 0.0, i0_sq),
              monosymmetric_tf(900e3, 700e3, 0.04, i0_sq), 1e-6);
  // Offset along z: coupled with N_cr,z.
  EXPECT_NEAR(ncr_torsional_flexural(5e6, 900e3, 700e3, 0.0, 0.04, i0_sq),
              monosymmetric_tf(900e3, 700e3, 0.04, i0_sq), 1e-6);
  // An uncoupled axis below the coupled root is not lowered by the offset.
  EXPECT_NEAR(ncr_torsional_flexural(5e6, 300e3, 700e3, 0.04, 0.0, i0_sq), 300e3, 1e-6);
  // Doubly symmetric: the lowest of the three.
  EXPECT_EQ(ncr_torsional_flexural(900e3, 800e3, 700e3, 0.0, 0.0, i0_sq), 700e3);
  EXPECT_EQ(ncr_torsional_flexural(900e3, std::numeric_limits<double>::quiet_NaN(), 950e3, 0.0, 0.0, i0_sq), 900e3);
}

TEST(TorsionalFlexuralBuckling, MonosymmetricColumnGetsItsSubCheckWithTheCoupledCriticalForce) {
  Column c;
  c.model.sections[0].y_s = 0.03;  // shear centre 30 mm off the centroid along y
  const ModelIndex index(c.model);
  StabilityInputs in = c.inputs(index);
  in.i_w.reset();
  in.j = 2e-8;  // N_cr,T below N_cr,z
  const auto [r, subs, notes] = run(in);

  const double area = 38.3e-4;
  const double i0_sq = 0.03 * 0.03 + (1748e-8 + 560e-8) / area;
  const double ncr_t = kG * 2e-8 / i0_sq;
  const double ncr_y = kPi2 * kE * 1748e-8 / 16.0;
  ASSERT_TRUE(r.torsional);
  EXPECT_NEAR(r.n_cr_t, ncr_t, 1e-9 * ncr_t);
  const double ncr_tf = monosymmetric_tf(ncr_y, ncr_t, 0.03, i0_sq);
  EXPECT_NEAR(r.n_cr_tf, ncr_tf, 1e-6 * ncr_tf);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[1].label, "Torsional-flexural buckling (6.3.1.4)");
  EXPECT_EQ(subs[1].formula, "N_Ed / (χ_TF·A·fy/γM1)");
  const double chi_tf = textbook_chi(0.49, std::sqrt(area * 275e6 / ncr_tf));  // minor-axis curve
  EXPECT_NEAR(subs[1].utilization, 300e3 / (chi_tf * area * 275e6), 1e-9);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "N_cr,T computed without warping stiffness (Iw missing) — conservative for open sections."}));
}

// IPE 300 (I_z = 603.8 cm⁴, I_w = 125.9e3 cm⁶, I_t = 20.12 cm⁴) over 6 m.
TEST(LateralTorsionalBuckling, CriticalMomentOfAnIpe300OverSixMetres) {
  const double iz = 603.8e-8;
  const double iw = 125.9e-9;
  const double it = 20.12e-8;
  const double l = 6.0;
  const double mcr = kPi2 * kE * iz / (l * l) * std::sqrt(iw / iz + l * l * kG * it / (kPi2 * kE * iz));
  EXPECT_NEAR(mcr, 90e3, 1e3);
  EXPECT_NEAR(critical_moment(1.0, 0.0, kE, kG, iz, iw, it, l), mcr, 1e-9 * mcr);
  // The load-height term: a load above the shear centre lowers Mcr.
  const double a = 0.5 * 0.15;
  const double with_height = 1.13 * kPi2 * kE * iz / (l * l) *
                             (std::sqrt(a * a + iw / iz + l * l * kG * it / (kPi2 * kE * iz)) - a);
  EXPECT_NEAR(critical_moment(1.13, a, kE, kG, iz, iw, it, l), with_height, 1e-9 * with_height);
}

TEST(LateralTorsionalBuckling, SubCheckOfAnIpe300WithC1OfOne) {
  Model model = beam_line({0.0, 6.0});
  model.sections[0].ec3 = Ec3SectionParams{};
  model.sections[0].ec3->buckling_curve_lt = BucklingCurve::A;
  const ModelIndex index(model);
  const MemberResult result = bending_result(0.0, {75e3, 100e3, 75e3}, 0.0);
  const Results combination;
  Ec3SteelSpec spec;
  spec.c1 = 1.0;
  const units::UnitSystem units = kilonewton_metre();
  const StabilityInputs in{
      .member = model.members[0], .section = model.sections[0], .result = result, .combination = combination,
      .spec = spec, .index = index, .units = units, .fy = 275e6, .e_mod = kE, .g_mod = kG, .area = 53.8e-4,
      .w_y = 628.4e-6, .w_z = 125.2e-6, .rho_y = 0.1, .i_y = 8356e-8, .i_z = 603.8e-8, .i_w = 125.9e-9,
      .j = 20.12e-8, .gamma_m1 = 1.1, .n_ed = 0.0, .my_ed = 100e3};
  const auto [r, subs, notes] = run(in);

  const double mcr = critical_moment(1.0, 0.0, kE, kG, 603.8e-8, 125.9e-9, 20.12e-8, 6.0);
  const double chi_lt = textbook_chi(0.21, std::sqrt(628.4e-6 * 275e6 / mcr));
  const double mb_rd = 628.4e-6 * 0.9 * chi_lt * 275e6 / 1.1;
  ASSERT_TRUE(r.ltb);
  EXPECT_FALSE(r.flexural);
  EXPECT_NEAR(r.mcr, mcr, 1e-9 * mcr);
  EXPECT_NEAR(r.chi_lt, chi_lt, 1e-12);
  EXPECT_NEAR(r.mb_rd, mb_rd, 1e-9 * mb_rd);
  EXPECT_FALSE(r.slenderness_0) << "no compression";
  EXPECT_NEAR(r.a_lt, 1.0 - 20.12 / 8356.0, 1e-12);
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].label, "LTB (6.3.2)");
  EXPECT_EQ(subs[0].formula, "Mmaj_Ed / (χLT·Wmaj·fy/γM1)");
  EXPECT_EQ(subs[0].unit, "kN·m");
  EXPECT_NEAR(subs[0].utilization, 100e3 / mb_rd, 1e-12);
  EXPECT_EQ(subs[0].substituted, fmt::format("100 kN·m / {} kN·m  (χLT={}, Mcr={} kN·m)",
                                             expr::fmt_num(mb_rd / 1e3), expr::fmt_num(chi_lt),
                                             expr::fmt_num(mcr / 1e3)));
  EXPECT_TRUE(notes.empty());

  // Without a warping constant the check is skipped with its note.
  StabilityInputs no_warping = in;
  no_warping.i_w.reset();
  const auto [skipped, no_subs, skip_notes] = run(no_warping);
  EXPECT_FALSE(skipped.ltb);
  EXPECT_TRUE(no_subs.empty());
  EXPECT_EQ(skip_notes, (std::vector<std::string>{"LTB skipped: missing major-axis W or warping constant Iw"}));
}

// C1 from the moments at the ends and quarter points: the general formula
// 12.5·Mmax/(2.5·Mmax + 3·M_A + 4·M_B + 3·M_C).
TEST(LateralTorsionalBuckling, C1FromTheMomentDiagram) {
  struct Case {
    const char* what;
    MemberResult result;
    double c1;
  };
  const Case cases[] = {
      {"uniform", bending_result(10.0, {10.0, 10.0, 10.0}, 10.0), 1.0},
      // M(x) = 4·x·(1 − x): the simply supported span under a uniform load.
      {"parabolic", bending_result(0.0, {0.75, 1.0, 0.75}, 0.0), 12.5 / (2.5 + 3 * 0.75 + 4 + 3 * 0.75)},
      {"linear from M to −M", bending_result(8.0, {4.0, 0.0, -4.0}, -8.0), 12.5 / (2.5 + 3 * 0.5 + 3 * 0.5)},
      {"linear from M to 0", bending_result(8.0, {6.0, 4.0, 2.0}, 0.0), 12.5 / (2.5 + 3 * 0.75 + 4 * 0.5 + 3 * 0.25)},
      {"point load at mid-span", bending_result(0.0, {0.5, 1.0, 0.5}, 0.0), 12.5 / (2.5 + 1.5 + 4 + 1.5)},
      {"no moment", bending_result(0.0, {0.0, 0.0, 0.0}, 0.0), 1.0},
      // 12.5·8/(2.5·8) = 5, clamped.
      {"end moments without samples", bending_result(8.0, {}, 8.0), 2.7},
  };
  for (const Case& c : cases) EXPECT_NEAR(c1_from_moment_diagram(c.result, true), c.c1, 1e-12) << c.what;
  // The parabolic value stays within 1 % of the tabulated 1.127 of a
  // uniformly loaded simple span.
  EXPECT_NEAR(c1_from_moment_diagram(cases[1].result, true), 1.127, 0.01);
}

TEST(LateralTorsionalBuckling, C1OfARestraintSegmentReadsEveryMemberOverlappingIt) {
  // Members 1 (0–3 m) and 2 (3–6 m) carry one parabola 4·x/6·(1 − x/6)
  // between torsion restraints at 0 and 6 m; member 3 (6–8 m) beyond the
  // segment carries 500 and only touches it, where member 2's zero end
  // moment comes first.
  Model model = beam_line({0.0, 3.0, 6.0, 8.0});
  MemberSet set;
  set.id = 1;
  set.member_ids = {1, 2, 3};
  set.buckling_restraints = {BucklingRestraint{3, false, false, true}};
  model.member_sets = {set};
  const ModelIndex index(model);
  const auto parabola = [](double x) { return 100.0 * 4.0 * x / 6.0 * (1.0 - x / 6.0); };
  Results combination;
  combination.member_results[1] = bending_result(parabola(0.0), {parabola(0.75), parabola(1.5), parabola(2.25)},
                                                 parabola(3.0));
  combination.member_results[2] = bending_result(parabola(3.0), {parabola(3.75), parabola(4.5), parabola(5.25)},
                                                 parabola(6.0));
  combination.member_results[3] = bending_result(500.0, {500.0}, 500.0);
  const RestraintChain chain = restraint_info(model.members[0], &model.member_sets[0], index);
  ASSERT_TRUE(chain.info);
  const LtbInfo ltb = ltb_length(&model.member_sets[0], &*chain.info, 3.0);
  ASSERT_TRUE(ltb.from_segment);
  EXPECT_EQ(ltb.lo, 0.0);
  EXPECT_EQ(ltb.hi, 6.0);
  const std::optional<double> c1 = segment_c1(*chain.info, ltb.lo, ltb.hi, combination, index, true);
  ASSERT_TRUE(c1);
  EXPECT_NEAR(*c1, 12.5 / 11.0, 1e-12);
  // A neighbour whose section is turned 90° carries its major moment as mz.
  model.sections.push_back(Section{});
  model.sections[1].id = 2;
  model.sections[1].principal_axis_angle = 90.0;
  model.members[1].section = 2;
  const ModelIndex turned_index(model);
  std::swap(combination.member_results[2].local_start_forces_block()->my,
            combination.member_results[2].local_start_forces_block()->mz);
  for (SectionForce& f : combination.member_results[2].edit_section_forces()) std::swap(f.forces.my, f.forces.mz);
  std::swap(combination.member_results[2].local_end_forces_block()->my,
            combination.member_results[2].local_end_forces_block()->mz);
  const std::optional<double> turned = segment_c1(*chain.info, 0.0, 6.0, combination, turned_index, true);
  ASSERT_TRUE(turned);
  EXPECT_NEAR(*turned, 12.5 / 11.0, 1e-9);
}

TEST(MemberBucklingLengths, RestraintSegmentsOfAMemberSet) {
  // Nodes at 0, 2, 5 and 6 m; member 3 runs backwards. Node 2 holds local z,
  // node 3 local y and twist.
  Model model = beam_line({0.0, 2.0, 5.0, 6.0});
  std::swap(model.members[2].start_node_id, model.members[2].end_node_id);
  MemberSet set;
  set.id = 1;
  set.member_ids = {1, 2, 3};
  set.buckling_restraints = {BucklingRestraint{2, false, true, false}, BucklingRestraint{3, true, false, true}};
  model.member_sets = {set};
  const ModelIndex index(model);
  const MemberSet* s = index.set_of(2);
  ASSERT_EQ(s, &model.member_sets[0]);
  const RestraintChain chain = restraint_info(model.members[1], s, index);
  ASSERT_TRUE(chain.info);
  EXPECT_FALSE(chain.not_collinear);
  EXPECT_EQ(chain.info->z_positions, (std::vector<double>{0.0, 2.0, 6.0}));
  EXPECT_EQ(chain.info->y_positions, (std::vector<double>{0.0, 5.0, 6.0}));
  EXPECT_EQ(chain.info->member_start, 2.0);
  EXPECT_EQ(chain.info->member_end, 5.0);
  ASSERT_EQ(chain.info->spans.size(), 3u);
  EXPECT_EQ(chain.info->spans[2], (RestraintInfo::Span{6.0, 3, 5.0}));

  // A z restraint braces buckling about y, a y restraint buckling about z.
  const BucklingLengths l = buckling_lengths(s, &*chain.info, 3.0);
  EXPECT_EQ(l.y, 4.0);
  EXPECT_EQ(l.z, 5.0);
  EXPECT_TRUE(l.from_restraints);
  const LtbInfo ltb = ltb_length(s, &*chain.info, 3.0);
  EXPECT_EQ(ltb.length, 5.0);

  // An explicit length comes first; a factor scales the restraint segment
  // (5 m about z), not the member's 3 m, and 1 changes nothing.
  MemberSet explicit_set = set;
  explicit_set.buckling_length_y = 7.0;
  explicit_set.effective_length_factor_z = 0.7;
  const BucklingLengths e = buckling_lengths(&explicit_set, &*chain.info, 3.0);
  EXPECT_EQ(e.y, 7.0);
  EXPECT_FALSE(e.y_stretch);
  EXPECT_NEAR(e.z, 3.5, 1e-15);
  EXPECT_EQ(e.z_stretch, (Stretch{0.0, 5.0}));
  EXPECT_TRUE(e.from_restraints);
  explicit_set.effective_length_factor_z = 1.0;
  EXPECT_EQ(buckling_lengths(&explicit_set, &*chain.info, 3.0).z, 5.0);
  explicit_set.effective_length_factor_z.reset();
  EXPECT_TRUE(buckling_lengths(&explicit_set, &*chain.info, 3.0).from_restraints);
  explicit_set.ltb_length = 1.5;
  explicit_set.buckling_length_t = 2.5;
  EXPECT_EQ(ltb_length(&explicit_set, &*chain.info, 3.0).length, 1.5);
  EXPECT_EQ(torsion_length(&explicit_set, ltb), 2.5);
  EXPECT_EQ(torsion_length(s, ltb), 5.0);

  // Without a set: the member's own length.
  const BucklingLengths own = buckling_lengths(nullptr, nullptr, 3.0);
  EXPECT_EQ(own.y, 3.0);
  EXPECT_EQ(own.z, 3.0);
  EXPECT_FALSE(own.from_restraints);
}

TEST(MemberBucklingLengths, ChainWithoutRestraintsKinkedChainAndTheirNotes) {
  // Two collinear members without restraints: the chain length about both.
  Column c;
  c.model = beam_line({0.0, 4.0, 7.0});
  c.model.sections[0].ec3 = c.section.ec3;
  MemberSet set;
  set.id = 1;
  set.member_ids = {1, 2};
  c.model.member_sets = {set};
  {
    const ModelIndex index(c.model);
    const auto [r, subs, notes] = run(c.inputs(index));
    EXPECT_EQ(r.l_cr_y, 7.0);
    EXPECT_EQ(r.l_cr_z, 7.0);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "L_cr from the member-set chain length (no buckling_restraints declared) (where not "
                         "overridden): L_cr,y = 7 m, L_cr,z = 7 m."}));
  }
  // A kinked set with a restraint: restraints ignored, member lengths used.
  c.model.nodes[2].y = 1.0;
  c.model.member_sets[0].buckling_restraints = {BucklingRestraint{2, true, true, true}};
  {
    const ModelIndex index(c.model);
    const auto [r, subs, notes] = run(c.inputs(index));
    EXPECT_EQ(r.l_cr_y, 4.0);
    EXPECT_EQ(r.l_cr_z, 4.0);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "buckling_restraints ignored: the member set is not collinear, so restraint spacing "
                         "along a chord is ill-defined — set explicit buckling lengths instead."}));
  }
  // A single member set without restraints offers no chain.
  c.model.member_sets[0].member_ids = {1};
  c.model.member_sets[0].buckling_restraints.clear();
  const ModelIndex index(c.model);
  EXPECT_FALSE(restraint_info(c.model.members[0], &c.model.member_sets[0], index).info);
}

// A pitched pair of rafters meeting at the ridge, 5 m each (x 0 to 4 and 4
// to 8, the ridge 3 m up), in one member set: the chain is not straight, so
// it offers no chain length and no restraint spacing. Restraints declared
// on it are ignored, and the note says so; without any, the note says
// which length each member is checked with instead of the chain's 8 m.
TEST(MemberBucklingLengths, APitchedSetTakesTheMemberLengthAndSaysSo) {
  const std::string ignored =
      "buckling_restraints ignored: the member set is not collinear, so restraint spacing along a chord is "
      "ill-defined — set explicit buckling lengths instead.";
  const auto not_straight = [](std::string_view length) {
    return fmt::format("member set 1 is not straight: L_cr,y, L_cr,z and L_LT not given by the set are taken as the "
                       "member length, {}, not the set's chain length — set explicit buckling lengths where the "
                       "member can buckle over more than its own length.",
                       length);
  };
  UnitSettings millimetres;
  millimetres.length_unit = LengthUnit::mm;
  millimetres.force_unit = ForceUnit::kN;
  struct Case {
    std::string what;
    std::vector<BucklingRestraint> restraints;
    std::optional<double> length_y, factor_z, length_z, ltb_length;
    bool in_mm;
    double l_cr_y, l_cr_z;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"no restraints", {}, {}, {}, {}, {}, false, 5.0, 5.0, {not_straight("5 m")}},
      {"no restraints, in mm", {}, {}, {}, {}, {}, true, 5.0, 5.0, {not_straight("5000 mm")}},
      {"a restraint at the ridge", {BucklingRestraint{2, true, true, true}}, {}, {}, {}, {}, false, 5.0, 5.0,
       {ignored}},
      {"flexural lengths given, L_LT not", {}, 6.0, {}, 3.0, {}, false, 6.0, 3.0, {not_straight("5 m")}},
      {"every length given", {}, 6.0, 0.7, {}, 2.0, false, 6.0, 3.5, {}},
  };
  for (const Case& k : cases) {
    Column c;
    if (k.in_mm) c.units = units::UnitSystem::from_settings(millimetres);
    c.model = beam_line({0.0, 4.0, 8.0});
    c.model.nodes[1].y = 3.0;
    c.model.sections[0].ec3 = c.section.ec3;
    MemberSet set;
    set.id = 1;
    set.member_ids = {1, 2};
    set.buckling_restraints = k.restraints;
    set.buckling_length_y = k.length_y;
    set.effective_length_factor_z = k.factor_z;
    set.buckling_length_z = k.length_z;
    set.ltb_length = k.ltb_length;
    c.model.member_sets = {set};
    const ModelIndex index(c.model);
    EXPECT_TRUE(restraint_info(c.model.members[0], &c.model.member_sets[0], index).not_collinear) << k.what;
    const auto [r, subs, notes] = run(c.inputs(index));
    EXPECT_NEAR(r.l_cr_y, k.l_cr_y, 1e-12) << k.what;
    EXPECT_NEAR(r.l_cr_z, k.l_cr_z, 1e-12) << k.what;
    EXPECT_EQ(notes, k.notes) << k.what;
  }
}

TEST(MemberBucklingLengths, PrincipalAxesTakeTheLengthOfTheNearerMemberAxis) {
  struct Case {
    double angle;
    double y;
    double z;
    LengthMapping mapping;
  };
  const Case cases[] = {
      {0.0, 3.0, 5.0, LengthMapping::Unchanged},  {44.0, 3.0, 5.0, LengthMapping::Unchanged},
      {-30.0, 3.0, 5.0, LengthMapping::Unchanged}, {90.0, 5.0, 3.0, LengthMapping::Exchanged},
      {-90.0, 5.0, 3.0, LengthMapping::Exchanged}, {60.0, 5.0, 3.0, LengthMapping::Exchanged},
      {45.0, 5.0, 5.0, LengthMapping::Longer},     {135.0, 5.0, 5.0, LengthMapping::Longer},
      {180.0, 3.0, 5.0, LengthMapping::Unchanged},
  };
  for (const Case& c : cases) {
    const PrincipalLengths p = principal_buckling_lengths(3.0, 5.0, c.angle);
    EXPECT_EQ(p.y, c.y) << c.angle;
    EXPECT_EQ(p.z, c.z) << c.angle;
    EXPECT_EQ(p.mapping, c.mapping) << c.angle;
  }
  EXPECT_EQ(principal_buckling_lengths(4.0, 4.0, 45.0).mapping, LengthMapping::Unchanged) << "equal lengths";
}

}  // namespace buckling_test
}  // namespace keld::ec3
