/*
 * Checks the Eurocode 3 combined compression and bending routines against hand values or formulas
 * recomputed in the test body. A moment diagram is built as a MemberResult, moment_shape sorts it
 * into a kind, and cm_annex_b or cm0_annex_a turns that shape into an equivalent moment factor.
 * Such factors go into the interaction factors: the Annex A test derives its starting values with
 * cm0_annex_a, while the Annex B test sets them directly. Finally interaction_sub_check weights
 * the moment terms with four interaction factors. The tests share no state, only the my_diagram
 * helper.
 */
#include "functions/ec3/interaction.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace keld::ec3 {
namespace interaction_test {

// A member whose my runs through the given internal moments at x = 0, the
// quarter points and x = 1.
MemberResult my_diagram(double m0, double m25, double m50, double m75, double m1) {
  MemberResult r;
  r.set_local_start_forces_block(NodeForces{0, 0, 0, 0, m0, 0, 0});
  r.set_local_end_forces_block(NodeForces{0, 0, 0, 0, -m1, 0, 0});  // an end force is the opposite
  const double m[] = {m25, m50, m75};
  // The stations are 0.25, 0.5 and 0.75, pushed in ascending order; the end moments are not
  // repeated here because the two end force blocks carry them.
  for (int i = 0; i < 3; ++i) r.edit_section_forces().push_back({0.25 * (i + 1), NodeForces{0, 0, 0, 0, m[i], 0, 0}});
  return r;
}

TEST(Ec3MomentShape, KindsAndEquivalentMomentFactors) {
  struct Case {
    std::string_view name;
    MemberResult result;
    MomentShape shape;
    double cm_b;
  };
  const double m = 80e3;
  // For straight diagrams the expected factor is 0.6 + 0.4ψ, but at least 0.4: M to M/2 gives 0.6
  // + 0.4·0.5 = 0.8, while M to −M would give 0.2 and is raised to 0.4. ψ divides the smaller end
  // moment by the larger in magnitude, so it stays 0.5 when both are negative, and 0 to M gives 0
  // whichever end is the zero one.
  const Case cases[] = {
      {"uniform", my_diagram(m, m, m, m, m), {MomentKind::Linear, 1.0}, 1.0},
      {"M to -M", my_diagram(m, m / 2, 0, -m / 2, -m), {MomentKind::Linear, -1.0}, 0.4},
      {"M to M/2", my_diagram(-m, -0.875 * m, -0.75 * m, -0.625 * m, -m / 2), {MomentKind::Linear, 0.5}, 0.8},
      {"0 to M", my_diagram(0, m / 4, m / 2, 0.75 * m, m), {MomentKind::Linear, 0.0}, 0.6},
      {"none", my_diagram(0, 0, 0, 0, 0), {MomentKind::Zero, 1.0}, 1.0},
      {"parabola", my_diagram(0, 0.75 * m, m, 0.75 * m, 0), {MomentKind::Curved, 1.0}, 0.95},
      {"triangle", my_diagram(0, m / 2, m, m / 2, 0), {MomentKind::Peaked, 1.0}, 0.9},
  };
  for (const Case& c : cases) {
    const MomentShape shape = moment_shape(c.result, 1);
    EXPECT_EQ(shape.kind, c.shape.kind) << c.name;
    // ψ is compared for straight diagrams only; the 1.0 in the other rows is a filler that no
    // check reads.
    if (c.shape.kind == MomentKind::Linear) {
      EXPECT_DOUBLE_EQ(shape.psi, c.shape.psi) << c.name;
    }
    EXPECT_DOUBLE_EQ(cm_annex_b(shape), c.cm_b) << c.name;
    EXPECT_EQ(moment_shape(c.result, 0).kind, MomentKind::Zero) << c.name;  // mz is zero throughout
  }
}

TEST(Ec3MomentShape, AnnexAFactorOfEachKind) {
  const double r = 0.3;
  // With ψ = 1 the linear row 0.79 + 0.21ψ + 0.36(ψ − 0.33)r collapses to 1 + 0.36·0.67·r, here
  // about 1.072.
  EXPECT_DOUBLE_EQ(cm0_annex_a({MomentKind::Linear, 1.0}, r), 1.0 + 0.36 * 0.67 * r);
  EXPECT_DOUBLE_EQ(cm0_annex_a({MomentKind::Linear, -0.5}, r), 0.79 + 0.21 * -0.5 + 0.36 * (-0.5 - 0.33) * r);
  EXPECT_DOUBLE_EQ(cm0_annex_a({MomentKind::Curved, 1.0}, r), 1.0 + 0.03 * r);
  EXPECT_DOUBLE_EQ(cm0_annex_a({MomentKind::Peaked, 1.0}, r), 1.0 - 0.18 * r);
  EXPECT_DOUBLE_EQ(cm0_annex_a({MomentKind::Zero, 1.0}, r), 1.0);
  EXPECT_DOUBLE_EQ(cm0_annex_a({MomentKind::Peaked, 1.0}, 3.0), 1.0 - 0.18);  // N/N_cr above 1 counts as 1
}

// A span load beside end moments (M_h = 100, ψ·M_h at the other end, M_s
// at mid-span): Table B.3 by α_h = M_h/M_s where the span moment is the
// larger, by α_s = M_s/M_h where the end moment is.
TEST(Ec3MomentShape, TableB3WithEndMomentsAndASpanLoad) {
  // m_s is the total moment at mid-span, not the part the span load adds, and uniform chooses
  // between a parabolic and a triangular diagram.
  struct Case {
    std::string_view name;
    double psi;
    double m_s;
    bool uniform;
    double cm;
  };
  // With M_h = 100, an m_s of 125 gives α_h = 100/125 = 0.8, and an m_s of −60 gives α_s = −0.6.
  // For a negative α_h together with a negative ψ, the α_h term is scaled by 1 + 2ψ, which
  // vanishes at ψ = −0.5 and is 0.5 at ψ = −0.25. The row with α_s = −0.25 and ψ = −1 gives 0.2 +
  // 0.2 = 0.4, exactly the lower limit.
  const Case cases[] = {
      {"α_h 0.8, point", 1.0, 125.0, false, 0.90 + 0.10 * 0.8},
      {"α_h 0.8, uniform", 1.0, 125.0, true, 0.95 + 0.05 * 0.8},
      {"α_h −0.5, ψ −0.5, point", -0.5, -200.0, false, 0.90 + 0.10 * -0.5 * (1.0 - 1.0)},
      {"α_h −0.5, ψ −0.25, uniform", -0.25, -200.0, true, 0.95 + 0.05 * -0.5 * (1.0 - 0.5)},
      {"α_s 0.9, uniform", 1.0, 90.0, true, 0.2 + 0.8 * 0.9},
      {"α_s −0.6, ψ 0.5, point", 0.5, -60.0, false, 0.48},
      {"α_s −0.6, ψ 0.5, uniform", 0.5, -60.0, true, 0.1 + 0.48},
      {"α_s −0.25, ψ −1, point", -1.0, -25.0, false, 0.4},
      {"α_s −0.6, ψ −1, uniform", -1.0, -60.0, true, 0.2 + 0.48},
  };
  for (const Case& c : cases) {
    const double m_h = 100.0;
    const double m_b = c.psi * m_h;
    const double chord = 0.5 * (m_h + m_b);
    // A parabola or a triangle from the chord up to M_s at mid-span.
    const double bulge = c.m_s - chord;
    // At the quarter points a parabola has reached 0.75 of its mid-span rise and a triangle 0.5.
    // In the first row the chord is 100 and the bulge 25, so the quarter points get 100 + 0.5·25 =
    // 112.5. These two stations are what tells the kinds apart, since the ends and mid-span agree.
    const double q = c.uniform ? 0.75 : 0.5;
    const MemberResult r = my_diagram(m_h, 0.75 * m_h + 0.25 * m_b + q * bulge, c.m_s,
                                      0.25 * m_h + 0.75 * m_b + q * bulge, m_b);
    const MomentShape shape = moment_shape(r, 1);
    EXPECT_EQ(shape.kind, c.uniform ? MomentKind::Curved : MomentKind::Peaked) << c.name;
    EXPECT_NEAR(cm_annex_b(shape), c.cm, 1e-12) << c.name;
  }
}

// Table A.2's general factor: a uniform moment M with a uniform load adding
// M_s − M at mid-span bends a simply supported span by
// (M·L²/8 + 5·(M_s − M)·L²/48)/(E·I).
TEST(Ec3MomentShape, AnnexAGeneralFactorFromTheDeflectionOfTheDiagram) {
  // The quarter points lie at 100 + 0.75·10 = 107.5, on the parabola that rises from 100 to 110.
  const double m = 100.0;
  const double m_s = 110.0;
  const MemberResult r = my_diagram(m, m + 0.75 * (m_s - m), m_s, m + 0.75 * (m_s - m), m);
  const MomentShape shape = moment_shape(r, 1);
  // Must be an ASSERT: the optional is dereferenced below, which is undefined when it is empty.
  ASSERT_TRUE(shape.deflection_ratio);
  const double pi2 = 9.869604401089358;
  const double ratio = pi2 * (m / 8.0 + 5.0 * (m_s - m) / 48.0) / m_s;
  EXPECT_NEAR(*shape.deflection_ratio, ratio, 1e-6);
  EXPECT_NEAR(cm0_annex_a(shape, 0.25), 1.0 + (ratio - 1.0) * 0.25, 1e-6);
  // Without end moments the rows of the simply supported member stand.
  EXPECT_DOUBLE_EQ(cm0_annex_a(moment_shape(my_diagram(0, 0.75 * m, m, 0.75 * m, 0), 1), 0.25), 1.0 + 0.03 * 0.25);
}

// Tables B.1 and B.2, written as the code prints them.
TEST(Ec3AnnexB, InteractionFactorsOfEachTable) {
  struct Case {
    std::string_view name;
    AnnexBInput in;
  };
  // The slendernesses are picked to land on both sides of the limits. In the first row λ_y = 0.6
  // keeps kyy on its sloping part, 0.9·(1 + 0.4·0.3) = 1.008, while λ_z = 1.2 takes kzz to its
  // cap, 0.95·(1 + 1.4·0.5) = 1.615.
  const Case cases[] = {
      {"plastic I, not susceptible", {0.9, 0.95, 0.9, 0.6, 1.2, 0.3, 0.5, false, true, true}},
      {"plastic I, susceptible", {0.9, 0.95, 0.8, 0.6, 1.2, 0.3, 0.5, true, true, true}},
      {"plastic I, susceptible, stocky", {0.9, 0.95, 0.8, 0.2, 0.3, 0.1, 0.2, true, true, true}},
      {"plastic hollow", {0.9, 0.95, 0.9, 0.6, 1.2, 0.3, 0.5, false, false, true}},
      {"elastic, not susceptible", {0.9, 0.95, 0.9, 0.6, 1.2, 0.3, 0.5, false, true, false}},
      {"elastic, susceptible", {0.9, 0.95, 0.8, 1.3, 0.7, 0.3, 0.5, true, true, false}},
  };
  for (const Case& c : cases) {
    const AnnexBInput& in = c.in;
    const double ly = in.lambda_y, lz = in.lambda_z, ny = in.n_y, nz = in.n_z;
    double kyy, kzz, kyz, kzy;
    if (in.plastic) {
      kyy = std::min(in.cmy * (1 + (ly - 0.2) * ny), in.cmy * (1 + 0.8 * ny));
      kzz = in.i_section ? std::min(in.cmz * (1 + (2 * lz - 0.6) * nz), in.cmz * (1 + 1.4 * nz))
                         : std::min(in.cmz * (1 + (lz - 0.2) * nz), in.cmz * (1 + 0.8 * nz));
      kyz = 0.6 * kzz;
      if (!in.torsion_susceptible) {
        kzy = 0.6 * kyy;
      } else {
        // The term falls as λ_z grows, so the max stops the fall at λ_z = 1: for λ_z = 1.2 it
        // would be about 0.891 and the bound of about 0.909 governs.
        kzy = std::max(1 - 0.1 * lz * nz / (in.cm_lt - 0.25), 1 - 0.1 * nz / (in.cm_lt - 0.25));
        // Below λ_z = 0.4 another expression replaces the one above. The stocky row, λ_z = 0.3,
        // gives min(0.9, 0.989) = 0.9.
        if (lz < 0.4) kzy = std::min(0.6 + lz, 1 - 0.1 * lz * nz / (in.cm_lt - 0.25));
      }
    } else {
      kyy = std::min(in.cmy * (1 + 0.6 * ly * ny), in.cmy * (1 + 0.6 * ny));
      kzz = std::min(in.cmz * (1 + 0.6 * lz * nz), in.cmz * (1 + 0.6 * nz));
      kyz = kzz;
      kzy = in.torsion_susceptible ? std::max(1 - 0.05 * lz * nz / (in.cm_lt - 0.25), 1 - 0.05 * nz / (in.cm_lt - 0.25))
                                   : 0.8 * kyy;
    }
    const InteractionFactors k = annex_b_kij(in);
    EXPECT_NEAR(k.kyy, kyy, 1e-12) << c.name;
    EXPECT_NEAR(k.kzz, kzz, 1e-12) << c.name;
    EXPECT_NEAR(k.kyz, kyz, 1e-12) << c.name;
    EXPECT_NEAR(k.kzy, kzy, 1e-12) << c.name;
  }
  // The factors are passed in rather than computed from the input, so only the wording, the order
  // kyy, kyz, kzy, kzz and the number format are checked; 1.0 has to print as "1".
  const AnnexBInput in{0.9, 1.0, 0.9, 0.5, 1.0, 0.25, 0.5, true, true, true};
  EXPECT_EQ(annex_b_note(in, {1.5, 0.25, 0.875, 1.0}),
            "§6.3.3 Method 2 (Annex B, Table B.2): Cmy = 0.9, Cmz = 1, CmLT = 0.9, kyy = 1.5, kyz = 0.25, "
            "kzy = 0.875, kzz = 1.");
}

// Table A.1 for an IPE 300 column in S355 under compression and biaxial
// bending, susceptible to torsional deformation, written as the code prints
// it (the bounds as "≥").
TEST(Ec3AnnexA, InteractionFactorsOfACombinedCase) {
  // All quantities are in N, m and Pa, so the section values carry e-6 and the forces e3.
  AnnexAInput in;
  in.plastic = true;
  in.area = 5381e-6;
  in.fy = 355e6;
  in.gamma_m0 = 1.0;
  in.gamma_m1 = 1.1;
  in.w_pl_y = 628.4e-6;
  in.w_el_y = 557.1e-6;
  in.w_pl_z = 125.2e-6;
  in.w_el_z = 80.5e-6;
  in.n_ed = 400e3;
  in.m_y_ed = 80e3;
  in.m_z_ed = 5e3;
  in.chi_y = 0.95;
  in.lambda_y = 0.3;
  in.n_cr_y = 20000e3;
  in.chi_z = 0.6;
  in.lambda_z = 1.0;
  in.n_cr_z = 1900e3;
  in.torsional_stage_ran = true;
  in.n_cr_t = 3000e3;
  in.n_cr_tf = 1900e3;
  in.ltb_computed = true;
  in.lambda_0 = 0.9;
  in.chi_lt = 0.7;
  in.c1 = 1.13;
  in.a_lt = 1.0 - 20.12e-8 / 8356e-8;
  // The amplification ratios are 400/20000 = 0.02 about y and 400/1900 ≈ 0.21 about z, giving
  // about 0.896 and 1.006.
  in.cmy0 = cm0_annex_a({MomentKind::Linear, 0.5}, in.n_ed / in.n_cr_y);
  in.cmz0 = cm0_annex_a({MomentKind::Curved, 1.0}, in.n_ed / in.n_cr_z);
  const AnnexAFactors f = annex_a_factors(in);

  const double n = in.n_ed, a_lt = in.a_lt, l0 = in.lambda_0, lz = in.lambda_z;
  const double wel_y = *in.w_el_y, wpl_y = *in.w_pl_y, wel_z = *in.w_el_z, wpl_z = *in.w_pl_z;
  // Confirms that the input really lies in the susceptible range, 0.9 against a limit of about
  // 0.19. The expected values below use only that branch's formulas and would be meaningless
  // otherwise.
  ASSERT_TRUE(l0 > 0.2 * std::sqrt(in.c1) * std::pow((1 - n / in.n_cr_z) * (1 - n / in.n_cr_tf), 0.25));
  EXPECT_TRUE(f.ltb_branch);
  const double eps_y = in.m_y_ed / n * in.area / wel_y;
  const double cmy = in.cmy0 + (1 - in.cmy0) * std::sqrt(eps_y) * a_lt / (1 + std::sqrt(eps_y) * a_lt);
  const double cmz = in.cmz0;
  // The product is about 1.10 here, so the lower bound of 1 does not govern.
  const double cm_lt = std::max(1.0, cmy * cmy * a_lt / std::sqrt((1 - n / in.n_cr_z) * (1 - n / in.n_cr_t)));
  const double mu_y = (1 - n / in.n_cr_y) / (1 - in.chi_y * n / in.n_cr_y);
  const double mu_z = (1 - n / in.n_cr_z) / (1 - in.chi_z * n / in.n_cr_z);
  // The cap of 1.5 acts about z, where 125.2/80.5 ≈ 1.56; about y the ratio stays at about 1.13.
  const double wy = std::min(wpl_y / wel_y, 1.5), wz = std::min(wpl_z / wel_z, 1.5);
  // The axial resistance is divided by gamma_m1 but the plastic moments by gamma_m0. As the two
  // differ in this input, mixing them up would show.
  const double npl = n / (in.area * in.fy / in.gamma_m1);
  const double mpl_y = wpl_y * in.fy / in.gamma_m0, mpl_z = wpl_z * in.fy / in.gamma_m0;
  const double my_term = in.m_y_ed / (cmy * in.chi_lt * mpl_y);
  const double b_lt = 0.5 * a_lt * l0 * l0 * in.m_y_ed / (in.chi_lt * mpl_y) * in.m_z_ed / mpl_z;
  const double c_lt = 10 * a_lt * l0 * l0 / (5 + std::pow(lz, 4)) * my_term;
  const double d_lt = 2 * a_lt * l0 / (0.1 + std::pow(lz, 4)) * my_term * in.m_z_ed / (cmz * mpl_z);
  const double e_lt = 1.7 * a_lt * l0 / (0.1 + std::pow(lz, 4)) * my_term;
  const double lm = std::max(in.lambda_y, in.lambda_z);
  const double cyy = std::max(
      1 + (wy - 1) * ((2 - 1.6 / wy * cmy * cmy * lm - 1.6 / wy * cmy * cmy * lm * lm) * npl - b_lt), wel_y / wpl_y);
  const double cyz = std::max(1 + (wz - 1) * ((2 - 14 * cmz * cmz * lm * lm / std::pow(wz, 5)) * npl - c_lt),
                              0.6 * std::sqrt(wz / wy) * wel_z / wpl_z);
  const double czy = std::max(1 + (wy - 1) * ((2 - 14 * cmy * cmy * lm * lm / std::pow(wy, 5)) * npl - d_lt),
                              0.6 * std::sqrt(wy / wz) * wel_y / wpl_y);
  // The lower bound governs here: the expression gives about 0.61, below wel_z/wpl_z ≈ 0.643. In
  // the other three C factors the expression itself governs.
  const double czz = std::max(
      1 + (wz - 1) * ((2 - 1.6 / wz * cmz * cmz * lm - 1.6 / wz * cmz * cmz * lm * lm) * npl - e_lt), wel_z / wpl_z);
  const double kyy = cmy * cm_lt * mu_y / (1 - n / in.n_cr_y) / cyy;
  const double kyz = cmz * mu_y / (1 - n / in.n_cr_z) / cyz * 0.6 * std::sqrt(wz / wy);
  const double kzy = cmy * cm_lt * mu_z / (1 - n / in.n_cr_y) / czy * 0.6 * std::sqrt(wy / wz);
  const double kzz = cmz * mu_z / (1 - n / in.n_cr_z) / czz;

  const std::pair<double, double> checks[] = {
      {f.cmy, cmy}, {f.cmz, cmz}, {f.cm_lt, cm_lt}, {f.mu_y, mu_y}, {f.mu_z, mu_z}, {f.w_y, wy},
      {f.w_z, wz},  {f.npl, npl}, {f.cyy, cyy},     {f.cyz, cyz},   {f.czy, czy},   {f.czz, czz},
      {f.k.kyy, kyy}, {f.k.kyz, kyz}, {f.k.kzy, kzy}, {f.k.kzz, kzz},
  };
  // The tolerance is relative to the expected value, and the index identifies the failing entry in
  // checks.
  for (std::size_t i = 0; i < std::size(checks); ++i)
    EXPECT_NEAR(checks[i].first, checks[i].second, 1e-12 * std::fabs(checks[i].second)) << "value " << i;

  // The user's factors replace the derived ones; without the torsional
  // stage the member is not susceptible and CmLT is 1.
  in.cmz = 0.7;
  in.torsional_stage_ran = false;
  // Uses a second result because f, computed before the input changed, is still needed for the
  // note of the susceptible branch.
  const AnnexAFactors g = annex_a_factors(in);
  EXPECT_FALSE(g.ltb_branch);
  EXPECT_EQ(g.cmy, in.cmy0);
  EXPECT_EQ(g.cmz, 0.7);
  EXPECT_EQ(g.cm_lt, 1.0);
  const std::string note = annex_a_note(f);
  EXPECT_EQ(note.rfind("§6.3.3 Method 1 (Annex A): Cmy = ", 0), 0u);
  EXPECT_TRUE(note.ends_with(" (LTB-susceptible branch).")) << note;
  EXPECT_EQ(annex_a_note(g).find("LTB"), std::string::npos);
}

TEST(Ec3Interaction, GreaterOfTheTwoEquationsAndNaNIsNotHidden) {
  const InteractionFactors k{1.1, 0.6, 0.7, 1.2};
  const Sub s = interaction_sub_check(0.3, 0.5, 0.4, 0.2, k);
  // The first equation gives 0.3 + 0.44 + 0.12 = 0.86 and the second 0.5 + 0.28 + 0.24 = 1.02, so
  // the second governs.
  EXPECT_DOUBLE_EQ(s.utilization, std::max(0.3 + 1.1 * 0.4 + 0.6 * 0.2, 0.5 + 0.7 * 0.4 + 1.2 * 0.2));
  EXPECT_EQ(s.label, "Buckling interaction (6.3.3)");
  EXPECT_EQ(s.substituted, "max(0.3 + 1.1·0.4 + 0.6·0.2, 0.5 + 0.7·0.4 + 1.2·0.2)");
  EXPECT_FALSE(s.demand_capacity.has_value());
  // The NaN enters the second equation on purpose: a plain std::max(first, second) would compare
  // false and return the first, 0.86, making a failed calculation look like a pass.
  EXPECT_TRUE(std::isnan(interaction_sub_check(0.3, std::nan(""), 0.4, 0.2, k).utilization));
}

}  // namespace interaction_test
}  // namespace keld::ec3
