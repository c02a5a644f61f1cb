/*
 * Runs a steel member check on one IPE 300 member and compares each result with hand formulas
 * worked out in the test itself. Fixture holds a small SI model; a test changes its section,
 * material or member, builds forces with uniform, and passes them with a spec to Fixture::check.
 * That call evaluates the member twice, with and without the trace, and requires the same
 * utilization from both. Tests then look up trace steps by label and compare demand, capacity,
 * ratio, status and message. Other tests call the helpers for shear reduction, axis rotation and
 * governing selection directly, without a model. Labels and messages are compared as exact text,
 * so rewording one in the checker breaks tests here.
 */
#include "functions/ec3/ec3_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keld::ec3 {
namespace ec3_check_test {

// NaN stands for a value that could not be computed. It compares unequal to itself, so the tests
// below look for it with std::isnan or by its bits, not with EXPECT_EQ on the double.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Shear yield stress is fy/√3: for 355 N/mm² that is about 205 N/mm². The plastic shear
// resistances expected below are built with it.
const double kSqrt3 = std::sqrt(3.0);

// IPE 300 in S355 (catalogue values, mm and N/mm²).
struct Ipe300 {
  // These constants stay in mm and N/mm², while Fixture and the expected values need SI. The
  // factors are 1e-6 for areas, 1e-9 for section moduli, 1e-12 for second moments of area and 1e6
  // for stress; a wrong power shows up as a resistance off by thousands.
  static constexpr double h = 300.0, b = 150.0, tw = 7.1, tf = 10.7, r = 15.0;
  static constexpr double area = 5381.0;
  static constexpr double iy = 8356e4, iz = 603.8e4;
  static constexpr double wel_y = 557.1e3, wpl_y = 628.4e3, wel_z = 80.5e3, wpl_z = 125.2e3;
  static constexpr double avz = 2567.0;  // shear area for Vz
  // The two flanges carry the shear along y: 2 · 150 · 10.7 = 3210 mm².
  static constexpr double avy = 2.0 * b * tf;  // shear area for Vy
  static constexpr double fy = 355.0;
};

// The class of a rolled I-section by the width-to-thickness limits of the
// code (Table 5.2): outstand flanges in compression, the web in bending or
// in compression.
enum class Stress { Bending, Compression };
// Rates flange and web separately and returns the worse of the two, because the least compact part
// decides for the whole section. All lengths are in mm and fy in N/mm². The web is taken either in
// pure bending or in pure compression; a web under both at once is not covered.
int i_section_class(double h, double b, double tw, double tf, double r, double fy, Stress web) {
  // The limits shrink as the steel gets stronger: for fy = 355, ε = √(235/355) = 0.81, so the
  // flange limit for class 1 falls from 9 to 7.3.
  const double eps = std::sqrt(235.0 / fy);
  // The outstand runs from the end of the root fillet to the flange tip: (150 − 7.1 − 30) / 2 =
  // 56.45 mm, and divided by tf = 10.7 this gives 5.3.
  const double flange = (b - tw - 2.0 * r) / 2.0 / tf;
  const int flange_class = flange <= 9.0 * eps ? 1 : flange <= 10.0 * eps ? 2 : flange <= 14.0 * eps ? 3 : 4;
  // The flat part of the web lies between the fillets: 300 − 21.4 − 30 = 248.6 mm, over 7.1 mm
  // gives 35.0.
  const double c_web = (h - 2.0 * tf - 2.0 * r) / tw;
  const double limits_bending[] = {72.0 * eps, 83.0 * eps, 124.0 * eps};
  const double limits_compression[] = {33.0 * eps, 38.0 * eps, 42.0 * eps};
  const double* limits = web == Stress::Bending ? limits_bending : limits_compression;
  const int web_class = c_web <= limits[0] ? 1 : c_web <= limits[1] ? 2 : c_web <= limits[2] ? 3 : 4;
  return std::max(flange_class, web_class);
}

// A model with one member on an IPE 300 as the working copy holds it: every
// value in SI, whatever the document's units (which only the trace shows).
struct Fixture {
  // The model holds materials, sections and nodes but no entry for the member, which is kept
  // beside it and handed to the checker directly. Everything is held by value, so copying a
  // Fixture gives an independent one whose section can be changed alone.
  Model model;
  Member member;
  units::UnitSystem units;

  explicit Fixture(const UnitSettings& settings = UnitSettings{}) : units(units::UnitSystem::from_settings(settings)) {
    Material steel;
    // The ids 7 for the material, 3 for the section and 11 for the member come back in expected
    // messages and entity references, and they link the records: s.material must equal steel.id
    // and member.section must equal s.id. Change them together.
    steel.id = 7;
    steel.e_mod = 210e9;
    steel.g_mod = 81e9;
    steel.yield_stress = Ipe300::fy * 1e6;
    Section s;
    s.id = 3;
    s.material = 7;
    s.area = Ipe300::area * 1e-6;
    s.i_y = Ipe300::iy * 1e-12;
    s.i_z = Ipe300::iz * 1e-12;
    // The names cross over: a_sy takes the shear area for Vz (the web) and a_sz the one for Vy
    // (the flanges). Swapping them would exchange the two shear resistances, about 526 kN and 658
    // kN at γM0 = 1.
    s.a_sy = Ipe300::avz * 1e-6;
    s.a_sz = Ipe300::avy * 1e-6;
    s.wel_y = Ipe300::wel_y * 1e-9;
    s.wpl_y = Ipe300::wpl_y * 1e-9;
    s.wel_z = Ipe300::wel_z * 1e-9;
    s.wpl_z = Ipe300::wpl_z * 1e-9;
    // The parameter block is present but no section class is set, and the check then uses the
    // plastic moduli. Having the block in place is also what lets tests write through
    // section().ec3-> without creating it first.
    s.ec3 = Ec3SectionParams{};
    model.materials.push_back(steel);
    model.sections.push_back(s);
    model.nodes.push_back(Node{1, 0.0, 0.0, 0.0, std::nullopt});
    model.nodes.push_back(Node{2, 4.0, 0.0, 0.0, std::nullopt});  // 4 m, SI in the working copy
    member.id = 11;
    member.start_node_id = 1;
    member.end_node_id = 2;
    member.section = 3;
  }

  // Gives write access to the one section in this fixture's own model. Changes take effect at the
  // next check, which looks the section up afresh.
  Section& section() { return model.sections.front(); }

  // Evaluates the member for one set of forces and returns the full result, after comparing it
  // with the run that computes the numbers alone. Every test that goes through here therefore also
  // guards the agreement of those two paths, including for members that cannot be checked.
  [[nodiscard]] EntityUnityResult check(const MemberResult& result, const Ec3SteelSpec& spec) const {
    UnityCheckDefinition def;
    def.spec = spec;
    // The index is built anew on each call, so a test may check, alter the model and check again,
    // as the class 4 column does when it adds a_eff between two calls.
    const ModelIndex index(model);
    const std::optional<EntityUnityResult> out =
        evaluate_member(def, spec, member, result, Results{}, 42, index, units);
    EXPECT_TRUE(out.has_value());
    // Governing combinations are found with the numbers alone: they must be
    // the very numbers of the result with its trace.
    std::vector<Sub> scratch;
    const MemberUtilization numbers = member_utilization(spec, member, result, Results{}, index, units, scratch);
    EXPECT_EQ(numbers.indeterminate, out->status == UnityStatus::Indeterminate);
    // Comparing bits instead of values lets two NaN utilizations count as equal, which EXPECT_EQ
    // on doubles would reject, and it still catches a difference in the last digit or in the sign
    // of zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(numbers.utilization), std::bit_cast<std::uint64_t>(out->utilization))
        << numbers.utilization << " against " << out->utilization;
    return *out;
  }
};

// The cross-section stage alone: no member buckling.
Ec3SteelSpec cross_section_spec(double gamma_m0 = 1.0) {
  // With both buckling stages off, the interaction step under compression has no reduction factors
  // and comes down to the plain sum of the axial and bending ratios. Utilizations can then be
  // worked out by hand from the section alone.
  Ec3SteelSpec spec;
  spec.gamma_m0 = gamma_m0;
  spec.include_buckling = false;
  spec.include_ltb = false;
  return spec;
}

// The same internal forces all along the member (SI).
MemberResult uniform(const NodeForces& f) {
  MemberResult r;
  r.set_local_start_forces_block(f);
  // The forces on the end node have the opposite sign to the internal forces there, so the block
  // is negated. Without this the moment would seem to change sign along the member, and it would
  // no longer count as the uniform moment on which the buckling factors below rely.
  r.set_local_end_forces_block(f.negated());
  for (const double x : {0.25, 0.5, 0.75}) r.edit_section_forces().push_back({x, f});
  return r;
}

// Returns the first trace step with this label, or null when the checker made no such step, which
// several tests use to prove that a sub-check was left out. The pointer leads into r.trace, so the
// result must outlive it.
const CalcStep* step(const EntityUnityResult& r, std::string_view label) {
  for (const CalcStep& s : r.trace)
    if (s.label == label) return &s;
  return nullptr;
}

TEST(Ec3CrossSection, ResistancesFollowTheClauseFormulasAndShearAreasPairWithTheirShearForce) {
  const Fixture fx;
  const double g = 1.05;
  // The order is N, Vy, Vz, Mx, My, Mz, bimoment. The shears are kept below half their resistances
  // (200 kN of 501 kN and 50 kN of 627 kN), so the bending resistances are not reduced for shear
  // and the plain formulas hold.
  const NodeForces f{300e3, 50e3, 200e3, 0.0, 100e3, 5e3, 0.0};
  const EntityUnityResult r = fx.check(uniform(f), cross_section_spec(g));

  const double fy = Ipe300::fy * 1e6;
  const double n_pl = Ipe300::area * 1e-6 * fy / g;
  const double mc_y = Ipe300::wpl_y * 1e-9 * fy / g;  // class 1: plastic moduli
  const double mc_z = Ipe300::wpl_z * 1e-9 * fy / g;
  const double v_pl_z = Ipe300::avz * 1e-6 * (fy / kSqrt3) / g;  // a_sy resists Vz
  const double v_pl_y = Ipe300::avy * 1e-6 * (fy / kSqrt3) / g;  // a_sz resists Vy
  struct Expected {
    std::string_view label;
    double demand, capacity;
    std::string_view unit;
  };
  const Expected expected[] = {
      {"Axial (6.2.3/4)", 300e3, n_pl, "N"},     {"Bending y (6.2.5)", 100e3, mc_y, "N·m"},
      {"Bending z (6.2.5)", 5e3, mc_z, "N·m"},  {"Shear z (6.2.6)", 200e3, v_pl_z, "N"},
      {"Shear y (6.2.6)", 50e3, v_pl_y, "N"},
  };
  // An ASSERT, since the fixed indexes into the trace below would run past the end of a shorter
  // one. The order of the steps is part of what is tested.
  ASSERT_EQ(r.trace.size(), 8u);  // five resistances, combined, simplified interaction, governing
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const CalcStep& s = r.trace[i];
    const Expected& e = expected[i];
    EXPECT_EQ(s.label, e.label);
    EXPECT_EQ(s.unit, e.unit) << e.label;
    ASSERT_TRUE(s.demand && s.capacity) << e.label;
    EXPECT_NEAR(*s.demand, e.demand, 1e-9 * e.demand) << e.label;
    EXPECT_NEAR(*s.capacity, e.capacity, 1e-9 * e.capacity) << e.label;
    EXPECT_NEAR(s.value, e.demand / e.capacity, 1e-12) << e.label;
  }
  // Worked through: 300/1819.3 + 100/212.5 + 5/42.3 = 0.165 + 0.471 + 0.118 = 0.754.
  const double combined = 300e3 / n_pl + 100e3 / mc_y + 5e3 / mc_z;
  EXPECT_EQ(r.trace[5].label, "Combined N+M (6.2.1)");
  EXPECT_NEAR(r.trace[5].value, combined, 1e-12);
  // This step is a sum of ratios with no single force or resistance behind it, so it carries no
  // demand and no capacity.
  EXPECT_FALSE(r.trace[5].demand.has_value());
  EXPECT_EQ(r.trace[6].label, "Buckling interaction (6.3.3)");
  EXPECT_NEAR(r.trace[6].value, combined, 1e-12);  // y is the major axis
  // The text rounds the area 0.005381 to 0.0054 for display, while the capacity tested above comes
  // from the full value. Recomputing the ratio from the text gives a slightly different number.
  EXPECT_EQ(r.trace[0].substituted, "300000 / (0.0054 · 3.550e8 / 1.05)");

  EXPECT_EQ(r.status, UnityStatus::Green);
  // The combined ratio 0.754 beats the shear ratio 0.399, so it governs. At the level of the whole
  // member the capacity is 1, which makes the demand there the utilization itself.
  EXPECT_NEAR(r.utilization, std::max(combined, 200e3 / v_pl_z), 1e-12);
  EXPECT_EQ(r.capacity, 1.0);
  EXPECT_EQ(r.governing_combination_id, 42u);
  EXPECT_FALSE(r.message.has_value());
}

TEST(Ec3CrossSection, TensionAndCompressionGiveTheSameAxialStepAndTensionNoInteraction) {
  const Fixture fx;
  const EntityUnityResult c = fx.check(uniform({300e3, 0, 0, 0, 20e3, 0, 0}), cross_section_spec());
  const EntityUnityResult t = fx.check(uniform({-300e3, 0, 0, 0, 20e3, 0, 0}), cross_section_spec());
  ASSERT_NE(step(c, "Axial (6.2.3/4)"), nullptr);
  // Compares the whole step, text included, so the sign of the axial force must not show in it:
  // demand and substitution use the magnitude. Only the interaction step tells compression from
  // tension.
  EXPECT_EQ(*step(c, "Axial (6.2.3/4)"), *step(t, "Axial (6.2.3/4)"));
  EXPECT_NE(step(c, "Buckling interaction (6.3.3)"), nullptr);
  EXPECT_EQ(step(t, "Buckling interaction (6.3.3)"), nullptr);
}

// A kN/mm/MPa document: the working copy holds everything in SI; the trace
// shows kN, mm², MPa and kN·mm.
TEST(Ec3CrossSection, TraceIsInTheDocumentsUnitsWhateverUnitsTheRecordsCarry) {
  const Fixture fx(UnitSettings{unitenums::UnitSystem::metric, LengthUnit::mm, ForceUnit::kN,
                                DensityUnit::kg_per_m3, PressureUnit::MPa});
  const EntityUnityResult r = fx.check(uniform({400e3, 0, 0, 0, 120e3, 0, 0}), cross_section_spec());
  const CalcStep* axial = step(r, "Axial (6.2.3/4)");
  ASSERT_NE(axial, nullptr);
  EXPECT_EQ(axial->unit, "kN");
  EXPECT_EQ(axial->substituted, "400 / (5381 · 355 / 1)");
  // 5381 mm² · 355 N/mm² = 1,910,255 N, which is 1910.255 kN.
  EXPECT_NEAR(*axial->capacity, Ipe300::area * Ipe300::fy / 1e3, 1e-9);
  const CalcStep* bending = step(r, "Bending y (6.2.5)");
  ASSERT_NE(bending, nullptr);
  EXPECT_EQ(bending->unit, "kN·mm");
  // One N·m equals one kN·mm, so the demand keeps the number 120e3 although its unit has changed.
  // The resistance, 628.4e3 · 355 / 1e3 = 223,082 kN·mm, is what proves that the moduli were
  // converted as well.
  EXPECT_NEAR(*bending->demand, 120e3, 1e-6);
  EXPECT_NEAR(*bending->capacity, Ipe300::wpl_y * Ipe300::fy / 1e3, 1e-6);
  EXPECT_NEAR(bending->value, 120e3 / (Ipe300::wpl_y * 1e-9 * Ipe300::fy * 1e6), 1e-12);
}

// The classifier above is used only to find which class this section has in each stress state; the
// checker is given that class through section_class. The same section ends up in class 1 as a beam
// and in class 4 as a column, and so uses different properties.
TEST(Ec3CrossSection, ClassOfAnIpeInBendingAndInCompressionSelectsItsProperties) {
  const double fy = Ipe300::fy;
  const int bending = i_section_class(Ipe300::h, Ipe300::b, Ipe300::tw, Ipe300::tf, Ipe300::r, fy, Stress::Bending);
  const int compression =
      i_section_class(Ipe300::h, Ipe300::b, Ipe300::tw, Ipe300::tf, Ipe300::r, fy, Stress::Compression);
  ASSERT_EQ(bending, 1);      // web c/t = 35.0 ≤ 72ε = 58.6, flange 5.3 ≤ 9ε
  ASSERT_EQ(compression, 4);  // web c/t = 35.0 > 42ε = 34.2

  // In bending: the plastic modulus.
  Fixture beam;
  beam.section().ec3->section_class = static_cast<std::uint8_t>(bending);
  const EntityUnityResult b = beam.check(uniform({0, 0, 0, 0, 150e3, 0, 0}), cross_section_spec());
  ASSERT_NE(step(b, "Bending y (6.2.5)"), nullptr);
  EXPECT_NEAR(*step(b, "Bending y (6.2.5)")->capacity, Ipe300::wpl_y * 1e-9 * fy * 1e6, 1e-6);

  // In compression: class 4 needs the effective area, and uses it.
  Fixture column;
  column.section().ec3->section_class = static_cast<std::uint8_t>(compression);
  // The load is the same in both runs, so supplying a_eff is the only thing that turns the
  // indeterminate result into a number: 5100 mm² · 355 N/mm² = 1810.5 kN. No effective modulus is
  // needed, as the column carries no moment.
  const EntityUnityResult without = column.check(uniform({800e3, 0, 0, 0, 0, 0, 0}), cross_section_spec());
  EXPECT_EQ(without.status, UnityStatus::Indeterminate);
  EXPECT_EQ(without.message, std::string(kClass4NeedsArea));
  const double a_eff = 5100e-6;
  column.section().ec3->a_eff = a_eff;
  const EntityUnityResult with = column.check(uniform({800e3, 0, 0, 0, 0, 0, 0}), cross_section_spec());
  ASSERT_NE(step(with, "Axial (6.2.3/4)"), nullptr);
  EXPECT_NEAR(*step(with, "Axial (6.2.3/4)")->capacity, a_eff * fy * 1e6, 1e-6);
  EXPECT_EQ(with.message,
            "Class 4: using user-supplied effective section properties (A_eff, W_eff per EN 1993-1-5).");
}

TEST(Ec3CrossSection, ClassSelectsPlasticOrElasticModuli) {
  struct Case {
    std::optional<std::uint8_t> section_class;
    bool has_wpl_y;
    double expected_w_y;  // mm³
  };
  // Without a class, or in class 1 or 2, the plastic modulus is used when the section has one and
  // the elastic modulus otherwise. Class 3 takes the elastic modulus even though the plastic one
  // is there: 557.1e3 against 628.4e3 mm³, a resistance about 11 % lower.
  const Case cases[] = {
      {std::nullopt, true, Ipe300::wpl_y}, {std::nullopt, false, Ipe300::wel_y}, {2, true, Ipe300::wpl_y},
      {3, true, Ipe300::wel_y},            {1, false, Ipe300::wel_y},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.section().ec3->section_class = c.section_class;
    if (!c.has_wpl_y) fx.section().wpl_y.reset();
    const EntityUnityResult r = fx.check(uniform({0, 0, 0, 0, 50e3, 0, 0}), cross_section_spec());
    const CalcStep* s = step(r, "Bending y (6.2.5)");
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(*s->capacity, c.expected_w_y * 1e-9 * Ipe300::fy * 1e6, 1e-6)
        << (c.section_class ? int(*c.section_class) : 0) << " " << c.has_wpl_y;
  }
}

TEST(Ec3CrossSection, HighShearReducesTheBendingResistance) {
  // ρ = (2·V/Vpl − 1)² applies only above half the shear resistance. For 300 of 500 it is (1.2 −
  // 1)² = 0.04, whatever the sign of the shear. With the last argument false, or with a resistance
  // of zero, it is 0, and the zero case must not divide.
  EXPECT_EQ(shear_reduction_rho(250.0, 500.0, true), 0.0);  // exactly half
  EXPECT_NEAR(shear_reduction_rho(-300.0, 500.0, true), 0.04, 1e-15);
  EXPECT_EQ(shear_reduction_rho(300.0, 500.0, false), 0.0);
  EXPECT_EQ(shear_reduction_rho(300.0, 0.0, true), 0.0);

  const Fixture fx;
  const double fy = Ipe300::fy * 1e6;
  const double v_pl = Ipe300::avz * 1e-6 * (fy / kSqrt3);
  // At 0.8 of the shear resistance ρ = (1.6 − 1)² = 0.36, so 64 % of the moment resistance is
  // left: 223.1 kN·m becomes 142.8 kN·m. The message has to report the same ρ.
  const double v = 0.8 * v_pl;
  const double rho = (2.0 * 0.8 - 1.0) * (2.0 * 0.8 - 1.0);
  const EntityUnityResult r = fx.check(uniform({0, 0, v, 0, 100e3, 0, 0}), cross_section_spec());
  const CalcStep* bending = step(r, "Bending y (6.2.5)");
  ASSERT_NE(bending, nullptr);
  EXPECT_NEAR(*bending->capacity, Ipe300::wpl_y * 1e-9 * (1.0 - rho) * fy, 1e-3);
  EXPECT_EQ(r.message, "§6.2.8: Vz_Ed > 0.5·Vpl,Rd,z — bending resistance about y reduced by ρ = 0.36");
}

TEST(Ec3CrossSection, PrincipalAxesTurnTheForces) {
  Fixture fx;
  fx.section().principal_axis_angle = 30.0;
  fx.member.mirror = true;  // the angle becomes −30°
  // A moment about the member's z axis alone splits over both turned axes: sin 30° gives 20 kN·m
  // about y′ and cos 30° gives 34.6 kN·m about z′. Demands are magnitudes, hence the fabs.
  const double mz = 40e3;
  const EntityUnityResult r = fx.check(uniform({0, 0, 0, 0, 0, mz, 0}), cross_section_spec());
  const double t = -30.0 * std::acos(-1.0) / 180.0;
  ASSERT_NE(step(r, "Bending y (6.2.5)"), nullptr);
  ASSERT_NE(step(r, "Bending z (6.2.5)"), nullptr);
  EXPECT_NEAR(*step(r, "Bending y (6.2.5)")->demand, std::fabs(std::sin(t) * mz), 1e-6);
  EXPECT_NEAR(*step(r, "Bending z (6.2.5)")->demand, std::fabs(std::cos(t) * mz), 1e-6);
  EXPECT_EQ(r.message,
            "Principal axes y′/z′ turned -30° from the member axes: forces, inertias, section moduli, shear "
            "areas and buckling curves are taken about them.");

  // Seven different numbers make a mixed-up component visible. A turn of 90° sends z into y and y
  // into −z: fy takes fz = 3, fz takes −fy = −2 and my takes mz = 6. The end block starts out
  // negated, so its my is −5 and its mz becomes +5. The bimoment does not turn.
  const MemberResult turned = in_principal_frame(uniform({1, 2, 3, 4, 5, 6, 7}), 90.0);
  EXPECT_NEAR(turned.local_start_forces().fy, 3.0, 1e-12);
  EXPECT_NEAR(turned.local_start_forces().fz, -2.0, 1e-12);
  EXPECT_NEAR(turned.section_forces()[1].forces.my, 6.0, 1e-12);
  EXPECT_NEAR(turned.local_end_forces().mz, 5.0, 1e-12);
  EXPECT_EQ(turned.local_start_forces().bw, 7.0);
}

TEST(Ec3Governing, GreatestUtilizationGovernsAndWhatCannotBeComputedGovernsNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> utilizations;
    std::optional<std::size_t> expected;
  };
  // The order of precedence is infinity, then NaN, then the greatest value above zero, and the
  // first one wins among equals. So 0.3, 0.7, 0.7, 0.2 gives index 1, and NaN wins over a finite
  // 2.0. Where nothing is above zero there is no governing sub-check.
  const Case cases[] = {
      {{0.3, 0.7, 0.7, 0.2}, 1}, {{0.0, 0.0}, std::nullopt}, {{-1.0}, std::nullopt},
      {{0.5, kNaN, 2.0}, 1},     {{inf, 1.0}, 0},            {{}, std::nullopt},
      // An infinite utilization fails the member whatever else could not be
      // computed: the first one governs over a NaN.
      {{kNaN, inf}, 1},          {{1.0, kNaN, inf, inf}, 2},
  };
  for (const Case& c : cases) {
    std::vector<Sub> subs;
    for (const double u : c.utilizations) subs.push_back(Sub{std::nullopt, "s", "", "", "", u});
    EXPECT_EQ(governing_sub_check(subs), c.expected) << ::testing::PrintToString(c.utilizations);
  }
}

TEST(Ec3Governing, TraceHasOneStepPerSubCheckAndTheGoverningOne) {
  // A Sub lists its optional demand and capacity pair first, then label, formula, substituted
  // numbers, unit and ratio. The trace step orders the same data differently, with the pair at the
  // end.
  const std::vector<Sub> subs = {
      {std::pair{10.0, 20.0}, "A", "a / b", "10 N / 20 N", "N", 0.5},
      {std::pair{9.0, 10.0}, "B", "c / d", "9 N / 10 N", "N", 0.9},
      {std::nullopt, "C", "x + y", "0.1 + 0.2", "", 0.3},
  };
  const EntityUnityResult r = member_result_from(subs, {"first", "second"}, 11, 5, {0.8, 0.95, 1.0});
  ASSERT_EQ(r.trace.size(), 4u);
  EXPECT_EQ(r.trace[2], (CalcStep{"C", "x + y", "0.1 + 0.2", 0.3, "", std::nullopt, std::nullopt}));
  // The last step repeats the governing sub-check: its label goes into the formula field, and its
  // unit, demand and capacity are carried over. Later tests read trace.back().formula to learn
  // what governed.
  EXPECT_EQ(r.trace[3], (CalcStep{"Governing", "B", "UC = 0.9", 0.9, "N", 9.0, 10.0}));
  EXPECT_EQ(r.utilization, 0.9);
  EXPECT_EQ(r.demand, 0.9);
  // 0.9 lies between the first two limits given, 0.8 and 0.95, which makes it Yellow.
  EXPECT_EQ(r.status, UnityStatus::Yellow);
  EXPECT_EQ(r.message, "first; second");
  EXPECT_EQ(std::get<entity_ref::Member>(r.entity).member_id, 11u);

  const std::vector<Sub> nan_sub = {{std::nullopt, "A", "", "", "", 0.5}, {std::nullopt, "B", "", "", "", kNaN}};
  const EntityUnityResult n = member_result_from(nan_sub, {}, 11, 5, {0.8, 0.95, 1.0});
  EXPECT_TRUE(std::isnan(n.utilization));
  // A utilization that is not a number must come out Red although its comparisons with the limits
  // are all false, and the sub-check at fault is named in the message.
  EXPECT_EQ(n.status, UnityStatus::Red);
  EXPECT_EQ(n.trace.back().formula, "B");
  EXPECT_EQ(n.message, "B: not computable");
}

TEST(Ec3Governing, NoForcesGiveOnlyTheCombinedStepAtZero) {
  const Fixture fx;
  // With every force zero the sub-checks for single forces are skipped, and the combined step
  // remains so that the trace still shows a value. A utilization of 0 governs nothing, so no
  // governing step follows.
  const EntityUnityResult r = fx.check(uniform({}), cross_section_spec());
  ASSERT_EQ(r.trace.size(), 1u);
  EXPECT_EQ(r.trace[0].label, "Combined N+M (6.2.1)");
  EXPECT_EQ(r.utilization, 0.0);
  EXPECT_EQ(r.status, UnityStatus::Green);
}

// A material without strength (yield stress 0, as a concrete member of a
// mixed model may give): every resistance is zero, so each force the member
// carries is an infinite utilization that fails it, named by the first
// sub-check it reaches, with buckling and both interaction methods too; a
// member that carries nothing uses nothing (0, Green, no governing step).
TEST(Ec3CrossSection, AYieldStressOfZeroFailsEveryForceAndNoForceUsesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  // Default settings use Annex B; the copy below differs in the interaction method only, so both
  // sets of formulas meet a resistance of zero.
  Ec3SteelSpec annex_a;  // buckling and lateral-torsional buckling on
  annex_a.interaction_method = InteractionMethod::AnnexA;
  struct Case {
    const char* what;
    NodeForces forces;
    Ec3SteelSpec spec;
    double utilization;
    std::string_view governing;  // empty: no governing step
  };
  const Case cases[] = {
      {"no force", {}, cross_section_spec(), 0.0, ""},
      {"no force, buckling on", {}, Ec3SteelSpec{}, 0.0, ""},
      {"tension", {-100e3, 0, 0, 0, 0, 0, 0}, cross_section_spec(), inf, "Axial (6.2.3/4)"},
      {"bending about y", {0, 0, 0, 0, 20e3, 0, 0}, cross_section_spec(), inf, "Bending y (6.2.5)"},
      {"shear along z", {0, 0, 5e3, 0, 0, 0, 0}, cross_section_spec(), inf, "Shear z (6.2.6)"},
      {"compression and bending, Annex B", {100e3, 0, 0, 0, 20e3, 0, 0}, Ec3SteelSpec{}, inf, "Axial (6.2.3/4)"},
      {"compression and bending, Annex A", {100e3, 0, 0, 0, 20e3, 0, 0}, annex_a, inf, "Axial (6.2.3/4)"},
      {"compression, no buckling", {100e3, 0, 0, 0, 0, 0, 0}, cross_section_spec(), inf, "Axial (6.2.3/4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    // Torsion and warping constants are supplied so that lateral-torsional buckling is not dropped
    // for want of data and also has to cope with a yield stress of zero.
    fx.section().j = 20.12e-8;
    fx.section().i_w = 125.9e-12;
    fx.model.materials.front().yield_stress = 0.0;
    const EntityUnityResult r = fx.check(uniform(c.forces), c.spec);
    EXPECT_EQ(r.utilization, c.utilization);
    EXPECT_EQ(r.status, c.utilization == 0.0 ? UnityStatus::Green : UnityStatus::Red);
    ASSERT_FALSE(r.trace.empty());
    if (c.governing.empty()) {
      EXPECT_NE(r.trace.back().label, "Governing");
      // A force of zero over a resistance of zero must count as 0. If it were divided, it would
      // give NaN, and the unloaded member would fail.
      for (const CalcStep& s : r.trace) EXPECT_EQ(s.value, 0.0) << s.label;
    } else {
      EXPECT_EQ(r.trace.back().label, "Governing");
      EXPECT_EQ(r.trace.back().formula, c.governing);
    }
    // A real force over a resistance of zero is infinite, which is an answer, and must not be
    // reported as something that could not be computed.
    EXPECT_EQ(r.message.value_or("").find("not computable"), std::string::npos) << r.message.value_or("");
  }
}

// What cannot be checked is never a pass.
TEST(Ec3Unresolved, MissingDataIsIndeterminateAndNamesWhatIsMissing) {
  struct Case {
    std::string_view name;
    void (*prepare)(Fixture&);
    NodeForces forces;
    std::string message;
  };
  // Each entry spoils one thing and expects a refusal: Indeterminate status, NaN utilization, an
  // empty trace and a message that says what is wrong. The lambdas capture nothing, so that they
  // convert to the plain function pointer in Case. The last entry carries no force at all, which
  // shows that a yield stress of NaN is refused before any force is considered.
  const Case cases[] = {
      {"no section", [](Fixture& f) { f.member.section.reset(); }, {1e3, 0, 0, 0, 0, 0, 0},
       std::string(kNoSectionOrMaterial)},
      {"unknown section", [](Fixture& f) { f.member.section = 99; }, {1e3, 0, 0, 0, 0, 0, 0},
       std::string(kNoSectionOrMaterial)},
      {"unknown material", [](Fixture& f) { f.section().material = 99; }, {1e3, 0, 0, 0, 0, 0, 0},
       std::string(kNoSectionOrMaterial)},
      {"class 4 without A_eff", [](Fixture& f) { f.section().ec3->section_class = 4; }, {1e3, 0, 0, 0, 0, 0, 0},
       std::string(kClass4NeedsArea)},
      {"class 4 bent without W_eff",
       [](Fixture& f) {
         f.section().ec3->section_class = 4;
         f.section().ec3->a_eff = 5000e-6;
       },
       {1e3, 0, 0, 0, 1e3, 0, 0}, std::string(kClass4NeedsModuli)},
      {"class 4 bent about z without W_z,eff",
       [](Fixture& f) {
         f.section().ec3->section_class = 4;
         f.section().ec3->a_eff = 5000e-6;
         f.section().ec3->wel_y_eff = 500e-6;
       },
       {1e3, 0, 0, 0, 0, 1e3, 0}, std::string(kClass4NeedsModuli)},
      {"class 0", [](Fixture& f) { f.section().ec3->section_class = 0; }, {1e3, 0, 0, 0, 0, 0, 0},
       "EC3: section class 0 is not 1, 2, 3 or 4 — set ec3.section_class of section 3; check skipped"},
      {"bending without modulus",
       [](Fixture& f) {
         f.section().wel_z.reset();
         f.section().wpl_z.reset();
       },
       {0, 0, 0, 0, 0, 1e3, 0},
       "EC3: member carries bending about z but section 3 gives no section modulus (wpl_z or wel_z); check "
       "skipped"},
      {"yield stress below zero", [](Fixture& f) { f.model.materials.front().yield_stress = -235e6; },
       {1e3, 0, 0, 0, 0, 0, 0},
       "EC3: material 7 has yield_stress = -2.350e8 Pa: a steel member check needs a yield stress of zero or "
       "more; check skipped"},
      {"yield stress not a number", [](Fixture& f) { f.model.materials.front().yield_stress = kNaN; },
       {0, 0, 0, 0, 0, 0, 0},
       "EC3: material 7 has yield_stress = NaN Pa: a steel member check needs a yield stress of zero or more; "
       "check skipped"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    c.prepare(fx);
    const EntityUnityResult r = fx.check(uniform(c.forces), cross_section_spec());
    EXPECT_EQ(r.status, UnityStatus::Indeterminate) << c.name;
    EXPECT_TRUE(std::isnan(r.utilization)) << c.name;
    EXPECT_TRUE(r.trace.empty()) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(std::get<entity_ref::Member>(r.entity).member_id, 11u) << c.name;
    // A refused check still names its member and load combination, so that it can be reported
    // where it belongs.
    EXPECT_EQ(r.governing_combination_id, 42u) << c.name;
  }
}

TEST(Ec3Unresolved, Class4WithAreaAndNoMomentUsesTheGrossElasticModulus) {
  Fixture fx;
  fx.section().ec3->section_class = 4;
  fx.section().ec3->a_eff = 5000e-6;
  // The effective moduli are missing here as well, yet without a moment they are not required. The
  // same section under a moment is refused with kClass4NeedsModuli.
  const EntityUnityResult r = fx.check(uniform({1e3, 0, 0, 0, 0, 0, 0}), cross_section_spec());
  EXPECT_EQ(r.status, UnityStatus::Green);
  ASSERT_EQ(r.trace.front().label, "Axial (6.2.3/4)");
  EXPECT_NEAR(*r.trace.front().capacity, 5000e-6 * Ipe300::fy * 1e6, 1e-6);
}

TEST(Ec3Unresolved, MissingMajorModulusWithoutMomentIsANote) {
  Fixture fx;
  fx.section().wel_y.reset();
  fx.section().wpl_y.reset();
  const EntityUnityResult r = fx.check(uniform({1e3, 0, 0, 0, 0, 0, 0}), cross_section_spec());
  EXPECT_EQ(r.status, UnityStatus::Green);
  // The gap is mentioned but does not stop the check, because no moment relies on the missing
  // modulus. With a moment about that axis the same gap makes the result indeterminate.
  EXPECT_EQ(r.message, "missing Wy (section modulus) for bending-y");
}


// A beam bent about its strong axis carries weak-axis forces of round-off
// size. Against the member's own forces (and a moment against its forces
// over the member length) they are zero: no sub-check for them, and no
// refusal where the section gives no weak-axis modulus. A small but real
// weak-axis moment still needs its modulus.
TEST(Ec3RoundOff, ForcesOfRoundOffSizeAreZero) {
  struct Case {
    const char* what;
    NodeForces forces;  // N, Vy, Vz, Mx, My, Mz, B (SI)
    NodeForces clean;   // the same without the round-off
    bool indeterminate;
  };
  // In the strut 1e-10 N·m stands against 500 kN · 4 m = 2e6 N·m, a ratio of 5e-17, which is
  // noise. The last entry has 60.75 N·m against 60.75 kN·m, a ratio of 1e-3, which is far above
  // round-off and must be kept.
  const Case cases[] = {
      {"weak-axis moment and shear of round-off size",
       {0, 2.5e-12, 40.5e3, 0, 60.75e3, 1e-21, 0},
       {0, 0, 40.5e3, 0, 60.75e3, 0, 0},
       false},
      {"round-off moments in a strut", {500e3, 0, 0, 0, 1e-10, 1e-10, 0}, {500e3, 0, 0, 0, 0, 0, 0}, false},
      {"a small real weak-axis moment", {0, 0, 40.5e3, 0, 60.75e3, 60.75, 0}, {}, true},
  };
  for (const Case& c : cases) {
    Fixture fx;
    // Removing the weak-axis moduli makes the test sharp: a leftover Mz that was not treated as
    // zero would turn the whole result indeterminate.
    fx.section().wel_z.reset();
    fx.section().wpl_z.reset();
    const EntityUnityResult r = fx.check(uniform(c.forces), cross_section_spec());
    if (c.indeterminate) {
      EXPECT_EQ(r.status, UnityStatus::Indeterminate) << c.what;
      continue;
    }
    EXPECT_NE(r.status, UnityStatus::Indeterminate) << c.what << ": " << r.message.value_or("");
    EXPECT_EQ(step(r, "Bending z (6.2.5)"), nullptr) << c.what;
    EXPECT_EQ(step(r, "Shear y (6.2.6)"), nullptr) << c.what;
    const EntityUnityResult clean = fx.check(uniform(c.clean), cross_section_spec());
    // Exact equality is intended: the round-off must be dropped before anything is computed, not
    // merely be too small to notice.
    EXPECT_EQ(r.utilization, clean.utilization) << c.what;
    EXPECT_EQ(r.trace.size(), clean.trace.size()) << c.what;
    EXPECT_EQ(r.message, clean.message) << c.what;
  }
}

// An axis without a section modulus that carries no moment counts 0 in the
// combined check of 6.2.1 and in the interaction of 6.3.3: a column bent
// about y alone is checked the same with or without the weak-axis moduli.
TEST(Ec3CrossSection, AnAxisWithoutMomentNeedsNoModulusInTheCombinedChecks) {
  Ec3SteelSpec annex_b;
  annex_b.include_ltb = false;
  struct Case {
    const char* what;
    Ec3SteelSpec spec;
  };
  const Case cases[] = {{"cross-section interaction", cross_section_spec()}, {"Annex B", annex_b}};
  const NodeForces column{300e3, 0, 20e3, 0, 80e3, 0, 0};
  for (const Case& c : cases) {
    Fixture full;
    full.section().j = 20.12e-8;
    Fixture bare = full;
    bare.section().wel_z.reset();
    bare.section().wpl_z.reset();
    const EntityUnityResult with = full.check(uniform(column), c.spec);
    const EntityUnityResult without = bare.check(uniform(column), c.spec);
    for (const char* label : {"Combined N+M (6.2.1)", "Buckling interaction (6.3.3)"}) {
      const CalcStep* a = step(with, label);
      const CalcStep* b = step(without, label);
      ASSERT_NE(a, nullptr) << c.what << " " << label;
      ASSERT_NE(b, nullptr) << c.what << " " << label;
      // The missing axis has to add exactly 0 to the sum, so the values are compared without a
      // tolerance.
      EXPECT_EQ(a->value, b->value) << c.what << " " << label;
    }
    EXPECT_EQ(with.utilization, without.utilization) << c.what;
    EXPECT_EQ(with.status, without.status) << c.what;
  }
  // Annex A reads the weak-axis modulus in its factors; without it the
  // interaction is still there.
  Fixture bare;
  bare.section().j = 20.12e-8;
  bare.section().wel_z.reset();
  bare.section().wpl_z.reset();
  Ec3SteelSpec annex_a = annex_b;
  annex_a.interaction_method = InteractionMethod::AnnexA;
  // Annex A uses the ratio of plastic to elastic modulus about z, which cannot be formed here, so
  // its result may differ from that of the full section. The test asks only that the step exists
  // and is above zero.
  const EntityUnityResult by_annex_a = bare.check(uniform(column), annex_a);
  const CalcStep* a = step(by_annex_a, "Buckling interaction (6.3.3)");
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->value, 0.0);
}

// A force the section has no property for, where the check goes on without
// it, is named in the entry's message; the numbers stay those of the check.
TEST(Ec3CrossSection, WhatTheSectionLacksForAForceItCarriesIsNoted) {
  struct Case {
    const char* what;
    void (*prepare)(Fixture&);
    NodeForces forces;
    std::optional<std::string> message;
  };
  // The shear cases also carry a small moment, so that some utilization is left when the shear
  // step drops out. The entries that expect no message show that a gap is reported only when a
  // force needs the missing property.
  const Case cases[] = {
      {"no a_sy under Vz", [](Fixture& f) { f.section().a_sy.reset(); }, {0, 0, 50e3, 0, 10e3, 0, 0},
       "section 3 gives no a_sy (shear area for Vz): Shear z (6.2.6) and the reduction of 6.2.8 not checked"},
      {"no a_sz under Vy", [](Fixture& f) { f.section().a_sz.reset(); }, {0, 50e3, 0, 0, 0, 10e3, 0},
       "section 3 gives no a_sz (shear area for Vy): Shear y (6.2.6) and the reduction of 6.2.8 not checked"},
      {"no shear area and no shear", [](Fixture& f) { f.section().a_sy.reset(); }, {0, 0, 0, 0, 10e3, 0, 0},
       std::nullopt},
      {"class 3 without wel_y",
       [](Fixture& f) {
         f.section().ec3->section_class = 3;
         f.section().wel_y.reset();
       },
       {0, 0, 0, 0, 100e3, 0, 0},
       "section 3 gives no wel_y: Bending y (6.2.5) of this class 3 section uses wpl_y, which overstates its "
       "elastic resistance"},
      {"class 3 without wel_z",
       [](Fixture& f) {
         f.section().ec3->section_class = 3;
         f.section().wel_z.reset();
       },
       {0, 0, 0, 0, 0, 10e3, 0},
       "section 3 gives no wel_z: Bending z (6.2.5) of this class 3 section uses wpl_z, which overstates its "
       "elastic resistance"},
      {"class 3 without wel_y, bent about z only",
       [](Fixture& f) {
         f.section().ec3->section_class = 3;
         f.section().wel_y.reset();
       },
       {0, 0, 0, 0, 0, 10e3, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture fx;
    c.prepare(fx);
    const EntityUnityResult r = fx.check(uniform(c.forces), cross_section_spec());
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_NE(r.status, UnityStatus::Indeterminate) << c.what;
    EXPECT_GT(r.utilization, 0.0) << c.what;
  }
  // With the plastic modulus the class 3 check reads, as the note says.
  Fixture fx;
  fx.section().ec3->section_class = 3;
  fx.section().wel_y.reset();
  const EntityUnityResult class3 = fx.check(uniform({0, 0, 0, 0, 100e3, 0, 0}), cross_section_spec());
  const CalcStep* bending = step(class3, "Bending y (6.2.5)");
  ASSERT_NE(bending, nullptr);
  // The plastic modulus gives 223.1 kN·m where the elastic one would give 197.8 kN·m, so the ratio
  // for 100 kN·m reads 0.45 instead of 0.51. This is the overstatement that the note warns of.
  EXPECT_NEAR(*bending->capacity, Ipe300::wpl_y * 1e-9 * Ipe300::fy * 1e6, 1e-6);
}

// A pinned IPE 300 column of 4 m under compression and a uniform major-axis
// moment, flexural buckling only: the interaction of 6.3.3 by both methods,
// each factor from the code's tables.
TEST(Ec3MemberInteraction, CompressionAndUniformBendingByBothMethods) {
  Fixture fx;
  fx.section().j = 20.12e-8;
  fx.section().i_w = 125.9e-12;
  fx.section().ec3->buckling_curve_y = BucklingCurve::A;
  fx.section().ec3->buckling_curve_z = BucklingCurve::B;
  const double n = 400e3, m = 60e3, gamma_m1 = 1.1;
  Ec3SteelSpec spec;
  spec.gamma_m1 = gamma_m1;
  spec.include_ltb = false;

  const double pi2 = std::acos(-1.0) * std::acos(-1.0);
  const double e = 210e9, fy = Ipe300::fy * 1e6, area = Ipe300::area * 1e-6, l = 4.0;
  const double n_rk = area * fy;
  // Reduction factor of the buckling curves for imperfection factor α and slenderness λ̄. Below λ̄
  // = 0.2 the formula would exceed 1, hence the cap. The column has λ̄y = 0.42 and λ̄z = 1.56,
  // which with α = 0.21 and 0.34 give χy = 0.95 and χz = 0.32.
  const auto chi_of = [](double alpha, double lambda) {
    const double phi = 0.5 * (1 + alpha * (lambda - 0.2) + lambda * lambda);
    return std::min(1.0, 1 / (phi + std::sqrt(phi * phi - lambda * lambda)));
  };
  const double n_cr_y = pi2 * e * Ipe300::iy * 1e-12 / (l * l), n_cr_z = pi2 * e * Ipe300::iz * 1e-12 / (l * l);
  const double ly = std::sqrt(n_rk / n_cr_y), lz = std::sqrt(n_rk / n_cr_z);
  const double chi_y = chi_of(0.21, ly), chi_z = chi_of(0.34, lz);
  const double n_y = n / (chi_y * n_rk / gamma_m1), n_z = n / (chi_z * n_rk / gamma_m1);
  const double wpl_y = Ipe300::wpl_y * 1e-9, wel_y = Ipe300::wel_y * 1e-9;
  const double wpl_z = Ipe300::wpl_z * 1e-9, wel_z = Ipe300::wel_z * 1e-9;
  const double m_y = m / (wpl_y * fy / gamma_m1);  // no lateral-torsional buckling: χ_LT = 1

  // Annex B, Table B.1, class 1 I-section, uniform moment: Cmy = 1.
  const double kyy_b = std::min(1 + (ly - 0.2) * n_y, 1 + 0.8 * n_y);
  const double kzy_b = 0.6 * kyy_b;
  const EntityUnityResult b = fx.check(uniform({n, 0, 0, 0, m, 0, 0}), spec);
  const CalcStep* flexural = step(b, "Flexural buckling (6.3.1)");
  ASSERT_NE(flexural, nullptr);
  EXPECT_NEAR(*flexural->capacity, std::min(chi_y, chi_z) * n_rk / gamma_m1, 1e-6);
  const CalcStep* ib = step(b, "Buckling interaction (6.3.3)");
  ASSERT_NE(ib, nullptr);
  // Two equations are evaluated, one for each buckling axis, and the larger counts. About y it is
  // 0.243 + 1.053 · 0.296 = 0.55, and about z it is 0.720 + 0.632 · 0.296 = 0.91, so the weak axis
  // decides although the moment acts about the strong one.
  EXPECT_NEAR(ib->value, std::max(n_y + kyy_b * m_y, n_z + kzy_b * m_y), 1e-12);
  ASSERT_TRUE(b.message.has_value());
  EXPECT_NE(b.message->find("§6.3.3 Method 2 (Annex B, Table B.1): Cmy = 1, Cmz = 1, CmLT = 1, kyy = " +
                            fnum(kyy_b)),
            std::string::npos)
      << *b.message;

  // Annex A, not susceptible to torsional deformation (no lateral-torsional
  // buckling computed): Cmy = Cmy,0 of a uniform moment, CmLT = 1.
  spec.interaction_method = InteractionMethod::AnnexA;
  const double cmy = 0.79 + 0.21 * 1.0 + 0.36 * (1.0 - 0.33) * (n / n_cr_y);  // Table A.2, ψ = 1
  const double mu_y = (1 - n / n_cr_y) / (1 - chi_y * n / n_cr_y);
  const double mu_z = (1 - n / n_cr_z) / (1 - chi_z * n / n_cr_z);
  // The ratios of plastic to elastic modulus are capped at 1.5. About y it is 1.13; about z it
  // would be 1.56, so the cap takes effect.
  const double wy = std::min(wpl_y / wel_y, 1.5), wz = std::min(wpl_z / wel_z, 1.5);
  const double npl = n / (n_rk / gamma_m1);
  const double lm = std::max(ly, lz);
  // Both C factors have a lower bound, given as the second argument of max, that keeps a slender
  // column from driving them towards zero, where they would blow up the k factors dividing by
  // them. Here czy is 0.497, just above its bound of 0.461.
  const double cyy = std::max(1 + (wy - 1) * ((2 - 1.6 / wy * cmy * cmy * lm - 1.6 / wy * cmy * cmy * lm * lm) * npl),
                              wel_y / wpl_y);
  const double czy =
      std::max(1 + (wy - 1) * ((2 - 14 * cmy * cmy * lm * lm / std::pow(wy, 5)) * npl), 0.6 * std::sqrt(wy / wz) * wel_y / wpl_y);
  const double kyy_a = cmy * mu_y / (1 - n / n_cr_y) / cyy;
  const double kzy_a = cmy * mu_z / (1 - n / n_cr_y) / czy * 0.6 * std::sqrt(wy / wz);
  const EntityUnityResult a = fx.check(uniform({n, 0, 0, 0, m, 0, 0}), spec);
  const CalcStep* ia = step(a, "Buckling interaction (6.3.3)");
  ASSERT_NE(ia, nullptr);
  EXPECT_NEAR(ia->value, std::max(n_y + kyy_a * m_y, n_z + kzy_a * m_y), 1e-12);
  EXPECT_NE(a.message->find("§6.3.3 Method 1 (Annex A): Cmy = " + fnum(cmy)), std::string::npos) << *a.message;

  // The interaction governs here; in tension there is none.
  EXPECT_EQ(a.trace.back().formula, "Buckling interaction (6.3.3)");
  EXPECT_EQ(step(fx.check(uniform({-n, 0, 0, 0, m, 0, 0}), spec), "Buckling interaction (6.3.3)"), nullptr);
}


// The same column bent so that it buckles laterally-torsionally (uniform
// moment, C1 = 1, load at the shear centre): Annex B's Table B.2 with the
// member's Mb,Rd.
TEST(Ec3MemberInteraction, LateralTorsionalBucklingEntersTheInteraction) {
  Fixture fx;
  fx.section().j = 20.12e-8;
  fx.section().i_w = 125.9e-12;
  fx.section().ec3->buckling_curve_y = BucklingCurve::A;
  fx.section().ec3->buckling_curve_z = BucklingCurve::B;
  fx.section().ec3->buckling_curve_lt = BucklingCurve::C;
  const double n = 200e3, m = 60e3;
  const Ec3SteelSpec spec;  // γM1 = 1, buckling and lateral-torsional buckling, Annex B

  const double pi2 = std::acos(-1.0) * std::acos(-1.0);
  const double e = 210e9, g = 81e9, fy = Ipe300::fy * 1e6, area = Ipe300::area * 1e-6, l = 4.0;
  const double iy = Ipe300::iy * 1e-12, iz = Ipe300::iz * 1e-12, iw = 125.9e-12, it = 20.12e-8;
  const double n_rk = area * fy;
  const auto chi_of = [](double alpha, double lambda) {
    // The imperfection factors used below, 0.21, 0.34 and 0.49, belong to curves a, b and c and
    // have to match the three curves set on the section above.
    const double phi = 0.5 * (1 + alpha * (lambda - 0.2) + lambda * lambda);
    return std::min(1.0, 1 / (phi + std::sqrt(phi * phi - lambda * lambda)));
  };
  const double ly = std::sqrt(n_rk / (pi2 * e * iy / (l * l))), lz = std::sqrt(n_rk / (pi2 * e * iz / (l * l)));
  const double n_y = n / (chi_of(0.21, ly) * n_rk), n_z = n / (chi_of(0.34, lz) * n_rk);
  const double wpl_y = Ipe300::wpl_y * 1e-9;
  // Elastic critical moment for a uniform moment on the 4 m span, from the weak-axis critical
  // force times a lever made of a warping part and a torsion part. It needs both i_w and j.
  const double mcr = pi2 * e * iz / (l * l) * std::sqrt(iw / iz + l * l * g * it / (pi2 * e * iz));
  const double lambda_lt = std::sqrt(wpl_y * fy / mcr);
  const double mb_rd = chi_of(0.49, lambda_lt) * wpl_y * fy;
  ASSERT_GT(lambda_lt, 0.2);  // λ̄0 = λ̄LT for C1 = 1: susceptible

  const double kyy = std::min(1 + (ly - 0.2) * n_y, 1 + 0.8 * n_y);  // Cmy = CmLT = 1
  // For a member that can twist, the factor falls with the axial load, starting from 1. The
  // slenderness in the first term counts only up to 1, which the max provides: with λ̄z = 1.56 the
  // second term, 0.956, is larger than the first, 0.932, and applies.
  const double kzy = std::max(1 - 0.1 * lz * n_z / (1.0 - 0.25), 1 - 0.1 * n_z / (1.0 - 0.25));
  const EntityUnityResult r = fx.check(uniform({n, 0, 0, 0, m, 0, 0}), spec);
  const CalcStep* ltb = step(r, "LTB (6.3.2)");
  ASSERT_NE(ltb, nullptr);
  EXPECT_NEAR(*ltb->capacity, mb_rd, 1e-6 * mb_rd);
  const CalcStep* interaction = step(r, "Buckling interaction (6.3.3)");
  ASSERT_NE(interaction, nullptr);
  EXPECT_NEAR(interaction->value, std::max(n_y + kyy * m / mb_rd, n_z + kzy * m / mb_rd), 1e-9);
  EXPECT_NE(r.message->find("(Annex B, Table B.2)"), std::string::npos) << *r.message;
}

// The same column without the section's warping constant: lateral-torsional
// buckling cannot be computed, so both methods take the member as not
// susceptible to torsional deformation (Table B.1, Annex A without its
// lateral-torsional branch), lower than Table B.2 for an open section; the
// message says so wherever bending about the major axis makes it matter.
TEST(Ec3MemberInteraction, WithoutWarpingConstantTheMemberIsTakenAsNotTorsionSusceptibleAndTheMessageSaysSo) {
  const std::string taken =
      "§6.3.3: the member is taken as not susceptible to torsional deformation because section 3 gives no i_w — "
      "for an open section not restrained against twist give i_w, or the interaction may be unconservative";
  // Splits the message back into the notes it was joined from with "; ". This works only while no
  // note contains that separator itself. A result without a message gives an empty list.
  const auto notes_of = [](const EntityUnityResult& r) {
    std::vector<std::string> notes;
    if (!r.message) return notes;
    std::size_t from = 0;
    for (std::size_t at; (at = r.message->find("; ", from)) != std::string::npos; from = at + 2)
      notes.push_back(r.message->substr(from, at - from));
    notes.push_back(r.message->substr(from));
    return notes;
  };
  struct Case {
    std::string what;
    bool i_w;
    bool include_ltb;
    InteractionMethod method;
    double m;
    bool noted;
    const char* table;  // Annex B's table, or nothing for Annex A
  };
  // The note is expected only if three things meet: lateral-torsional buckling was asked for, i_w
  // is missing, and there is a moment about the major axis. The last three entries each take away
  // one of them.
  const Case cases[] = {
      {"no i_w, Annex B", false, true, InteractionMethod::AnnexB, 60e3, true, "Table B.1"},
      {"no i_w, Annex A", false, true, InteractionMethod::AnnexA, 60e3, true, nullptr},
      {"with i_w", true, true, InteractionMethod::AnnexB, 60e3, false, "Table B.2"},
      {"no lateral-torsional buckling asked for", false, false, InteractionMethod::AnnexB, 60e3, false, "Table B.1"},
      {"no major-axis moment", false, true, InteractionMethod::AnnexB, 0.0, false, "Table B.1"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.section().j = 20.12e-8;
    if (c.i_w) fx.section().i_w = 125.9e-12;
    Ec3SteelSpec spec;
    spec.include_ltb = c.include_ltb;
    spec.interaction_method = c.method;
    const EntityUnityResult r = fx.check(uniform({200e3, 0, 0, 0, c.m, 0, 0}), spec);
    ASSERT_NE(step(r, "Buckling interaction (6.3.3)"), nullptr) << c.what;
    const std::vector<std::string> notes = notes_of(r);
    ASSERT_FALSE(notes.empty()) << c.what;
    if (c.noted) {
      EXPECT_EQ(notes.back(), taken) << c.what;
    } else {
      EXPECT_EQ(std::count(notes.begin(), notes.end(), taken), 0) << c.what;
    }
    // The method's own note stands just before it, and names the table taken.
    const std::string& method_note = c.noted ? notes[notes.size() - 2] : notes.back();
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // note begins with the given text.
    EXPECT_EQ(method_note.rfind(c.table != nullptr ? "§6.3.3 Method 2 (Annex B, " : "§6.3.3 Method 1 (Annex A)", 0), 0u)
        << method_note;
    if (c.table != nullptr) {
      EXPECT_NE(method_note.find(c.table), std::string::npos) << method_note;
    }
  }
}

// The same column pressed up to and beyond its elastic critical force about
// z (N_cr,z = 782 kN; N_cr,T = 980 kN). Annex A's factors amplify by
// 1/(1 − N_Ed/N_cr): at N_cr they are not defined, and the interaction is
// not computable, which fails the member; just below it and by Annex B it
// is a number.
TEST(Ec3MemberInteraction, AxialForceReachingTheCriticalForceMakesAnnexAInteractionNotComputable) {
  Fixture fx;
  fx.section().j = 20.12e-8;
  fx.section().i_w = 125.9e-12;
  const double pi2 = std::acos(-1.0) * std::acos(-1.0);
  // π²EI/L² with L = 4 m, hence the 16. The modulus 210e9 and the length repeat what Fixture sets
  // and must follow it, since one case loads the column with exactly this force.
  const double n_cr_z = pi2 * 210e9 * Ipe300::iz * 1e-12 / 16.0;
  struct Case {
    InteractionMethod method;
    double n;
    bool computable;
  };
  // A force equal to N_cr,z already counts as reaching it, while 1 % below gives a finite ratio.
  // Annex B still yields a number at 900 kN because its factors have upper bounds and do not
  // divide by 1 − N_Ed/N_cr.
  const Case cases[] = {
      {InteractionMethod::AnnexA, 0.99 * n_cr_z, true},
      {InteractionMethod::AnnexA, n_cr_z, false},
      {InteractionMethod::AnnexA, 900e3, false},
      {InteractionMethod::AnnexB, 900e3, true},
  };
  for (const Case& c : cases) {
    Ec3SteelSpec spec;
    spec.include_ltb = false;
    spec.interaction_method = c.method;
    const EntityUnityResult r = fx.check(uniform({c.n, 0, 0, 0, 60e3, 0, 0}), spec);
    const CalcStep* interaction = step(r, "Buckling interaction (6.3.3)");
    ASSERT_NE(interaction, nullptr) << c.n;
    ASSERT_TRUE(r.message.has_value());
    const bool reached = r.message->find("reaches the elastic critical force N_cr,z") != std::string::npos;
    if (c.computable) {
      EXPECT_TRUE(std::isfinite(interaction->value)) << c.n;
      EXPECT_LT(interaction->value, 100.0) << c.n;
      EXPECT_FALSE(reached) << *r.message;
      continue;
    }
    // The NaN has to win over the finite ratios of the other sub-checks, so that the member turns
    // Red with the interaction named as governing, instead of being judged by whatever could still
    // be computed.
    EXPECT_TRUE(std::isnan(interaction->value)) << c.n;
    EXPECT_EQ(interaction->substituted, "N_Ed = " + fnum(c.n) + " N ≥ N_cr,z = " + fnum(n_cr_z) + " N");
    EXPECT_TRUE(std::isnan(r.utilization));
    EXPECT_EQ(r.status, UnityStatus::Red);
    EXPECT_EQ(r.trace.back().formula, "Buckling interaction (6.3.3)");
    EXPECT_TRUE(reached) << *r.message;
    EXPECT_NE(r.message->find("Buckling interaction (6.3.3): not computable"), std::string::npos) << *r.message;
  }
}

}  // namespace ec3_check_test
}  // namespace keld::ec3
