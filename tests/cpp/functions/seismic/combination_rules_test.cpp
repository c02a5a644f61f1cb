/*
 * Checks the SRSS, CQC and 100/30 rules that merge the results of several modes or directions into
 * one set of magnitudes. The scalar and seven-component rules are tested against worked numbers;
 * the member, whole-result and column versions are then compared largely with those lower-level
 * functions, so a fault low down can show in the later tests too. Small builders supply inputs
 * whose values reveal which block they came from, and which also carry data the combination must
 * drop. Signed zeros, NaN, empty input and inputs that do not match in shape are pinned as well,
 * since callers can observe each of them.
 */
#include "functions/seismic/combination_rules.h"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace keld::seismic {
namespace combination_rules_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Eigen::MatrixXd rho_2x2(double rho12) {
  Eigen::MatrixXd rho(2, 2);
  rho << 1.0, rho12, rho12, 1.0;
  return rho;
}

// Picks the scalar function for the rule held in the variant; anything that is neither Cqc nor
// Percent30 falls through to srss. The column test uses this as its reference value, row by row.
double rule_of(const CombinationRule& rule, std::span<const double> x) {
  if (const auto* cqc = std::get_if<Cqc>(&rule)) return cqc_combine(x, cqc->rho);
  if (std::holds_alternative<Percent30>(rule)) return percent_30(x);
  return srss(x);
}

TEST(CombinationRules, ScalarRules) {
  // Worked values: CQC with rho 1 on (3, -4) is sqrt(9 + 16 - 24) = 1, so signs matter there,
  // while rho 0 gives back the SRSS value 5. With rho -1.5 on (2, 2) the sum is 4 + 4 - 12 = -4,
  // whose root would be NaN without the floor. For three records 100/30 takes the largest
  // magnitude 4 plus 0.3 times the sum of the others, 1 + 2.
  const struct {
    const char* label;
    std::vector<double> x;
    CombinationRule rule;
    double expected;
  } cases[] = {
      {"SRSS (3, -4)", {3.0, -4.0}, Srss{}, 5.0},
      {"100/30 (3, -4)", {3.0, -4.0}, Percent30{}, 4.0 + 0.3 * 3.0},
      {"CQC (3, -4), rho 0", {3.0, -4.0}, Cqc{rho_2x2(0.0)}, 5.0},
      {"CQC (3, -4), rho 1", {3.0, -4.0}, Cqc{rho_2x2(1.0)}, 1.0},
      {"SRSS one record", {-2.5}, Srss{}, 2.5},
      {"CQC one record", {-2.5}, Cqc{Eigen::MatrixXd::Ones(1, 1)}, 2.5},
      {"100/30 one record", {-2.5}, Percent30{}, 2.5},
      {"100/30 three records", {1.0, -2.0, 4.0}, Percent30{}, 4.0 + 0.3 * 3.0},
      // A negative quadratic sum (rho -1 on equal values) is floored at 0.
      {"CQC negative sum", {2.0, 2.0}, Cqc{rho_2x2(-1.5)}, 0.0},
      {"CQC not a number", {kNaN, 1.0}, Cqc{rho_2x2(0.0)}, 0.0},
      {"100/30 not a number", {kNaN, 1.0}, Percent30{}, 0.0},
      {"100/30 nothing", {}, Percent30{}, 0.0},
      {"CQC nothing", {}, Cqc{}, 0.0},
  };
  for (const auto& c : cases) {
    const double v = rule_of(c.rule, c.x);
    EXPECT_NEAR(v, c.expected, 1e-14) << c.label;
    // EXPECT_NEAR accepts -0.0 where 0.0 is expected, so the sign bit is checked on its own.
    EXPECT_FALSE(std::signbit(v)) << c.label;
  }
  // SRSS of nothing is the exception to the rule above: it yields -0.0, which is why the table has
  // no empty SRSS case.
  EXPECT_TRUE(std::signbit(srss({})));
  // Two values against a 1x1 matrix: a size mismatch must throw instead of reading outside rho.
  EXPECT_THROW((void)cqc_combine(std::vector{1.0, 2.0}, Eigen::MatrixXd::Ones(1, 1)), std::logic_error);
}

// ρ of the equal-damping CQC, written out.
double rho_of(double r, double xi) {
  // At r = 1 this is 16ξ² and the numerator is 16ξ² too, so equal frequencies give exactly full
  // correlation. With ξ = 0 as well it would be 0/0, so this helper is only usable with damping.
  const double d = std::pow(1 - r * r, 2) + 4 * xi * xi * r * std::pow(1 + r, 2);
  return 8 * xi * xi * (1 + r) * std::pow(r, 1.5) / d;
}

TEST(CombinationRules, CqcCorrelation) {
  const struct {
    double r;
    double approx;  // to the digits given, ± half a unit of the last
    double digit;
  } cases[] = {{0.1, 0.000709, 1e-6}, {0.5, 0.0185, 1e-4}, {0.9, 0.473, 1e-3}, {1.0, 1.0, 1e-12}};
  for (const auto& c : cases) {
    // The ratio of the two frequencies is c.r. Which one is taken as numerator does not matter,
    // because the formula has the same value for r and 1/r when both dampings are equal.
    const std::vector<double> omegas{10.0 * c.r, 10.0};
    const Eigen::MatrixXd rho = cqc_rho_matrix(omegas, 0.05);
    EXPECT_EQ(rho(0, 0), 1.0);
    EXPECT_EQ(rho(1, 1), 1.0);
    EXPECT_NEAR(rho(0, 1), rho_of(c.r, 0.05), 1e-14) << c.r;
    // An independent check against rounded values: for r = 0.5 the result must lie within 0.00005
    // of 0.0185. This guards against the same mistake in both the function and rho_of.
    EXPECT_NEAR(rho(0, 1), c.approx, 0.5 * c.digit) << c.r;
    EXPECT_NEAR(rho(1, 0), rho(0, 1), 1e-14) << c.r;  // symmetric for nonzero frequencies
  }
  // A mode without frequency correlates with nothing in its own row.
  EXPECT_EQ(cqc_rho_matrix(std::vector{0.0, 5.0}, 0.05)(0, 1), 0.0);

  // No damping: no correlation, equal frequencies included, so CQC is SRSS.
  const std::vector<double> omegas{3.0, 3.0, 7.0};
  const Eigen::MatrixXd rho = cqc_rho_matrix(omegas, 0.0);
  // Compared exactly: the two modes at 3.0 would be 0/0 in the closed form, yet their entry must
  // be 0 while the diagonal stays 1.
  EXPECT_EQ(rho, Eigen::MatrixXd::Identity(3, 3));
  const std::vector<double> x{1.5, -2.0, 0.25};
  EXPECT_NEAR(cqc_combine(x, rho), srss(x), 1e-14);
}

TEST(CombinationRules, SevenComponentRecords) {
  const std::vector<NodeForces> none;
  // The comparison with 0.0 alone would also pass for +0.0; the sign bit pins the same -0.0 that
  // srss gives for an empty list, in all seven components.
  for (const double v : nf_to_arr(combine_nf(none, Srss{}))) EXPECT_TRUE(std::signbit(v) && v == 0.0);
  for (const CombinationRule& rule : {CombinationRule{Cqc{}}, CombinationRule{Percent30{}}}) {
    for (const double v : nf_to_arr(combine_nf(none, rule))) EXPECT_TRUE(!std::signbit(v) && v == 0.0);
  }

  const std::vector<NodeDisplacement> d{{3, -1, 0, 0.1, 0, 0, -2}, {-4, 1, 0, 0, -0.2, 0, 0}};
  // Each component is combined on its own: 3 and -4 give 5, -1 and 1 give √2, and a lone -2 gives
  // 2.
  EXPECT_EQ(combine_nd(d, Srss{}), (NodeDisplacement{5, std::sqrt(2.0), 0, 0.1, 0.2, 0, 2}));
  // One record: the absolute values.
  EXPECT_EQ(combine_nd(std::span(d).first(1), Percent30{}), (NodeDisplacement{3, 1, 0, 0.1, 0, 0, 2}));

  const std::vector<NodeForces> f{{1, -7, kNaN, 0, 2, 0, 0}, {-3, 2, 1, 0, -5, 0, 0}};
  // The third component is NaN in the first record and 1 in the second, and the envelope must be
  // 1. A running maximum that starts from the first record's value could get stuck on the NaN.
  EXPECT_EQ(envelope_abs(f), (NodeForces{3, 7, 1, 0, 5, 0, 0}));
  EXPECT_EQ(envelope_abs(none), NodeForces{});
  EXPECT_EQ(negate(NodeForces{3, 7, 1, 0, 5, 0, 0}), (NodeForces{-3, -7, -1, -0.0, -5, -0.0, -0.0}));
  EXPECT_EQ(nd_from_arr(nd_to_arr(d[0])), d[0]);
  // Uses f[1] because f[0] holds a NaN, which does not compare equal to itself even after a
  // perfect round trip.
  EXPECT_EQ(nf_from_arr(nf_to_arr(f[1])), f[1]);
}

NodeForces forces(double base, double sign) {
  // Neighbouring components differ in sign and magnitude, so swapped components or a lost sign
  // show up. For example, forces(5, 1) is {5, -6, 7, -8, 9, -10, 11}.
  return {sign * base, -sign * (base + 1), sign * (base + 2), -sign * (base + 3), sign * (base + 4),
          -sign * (base + 5), sign * (base + 6)};
}

// A member result with every block the combination reads, its values told
// apart by `base` and their signs flipped by `sign`; `samples` section
// samples at fractions 0.25, 0.5, ….
MemberResult member(double base, double sign, int samples) {
  MemberResult m;
  m.set_start_node_forces_block(forces(base, sign));
  m.set_end_node_forces_block(forces(base + 10, -sign));
  // The ±999 extremes are decoys: a combination must derive its extremes from the combined forces,
  // and copying or combining these blocks would give values far from the expected ones.
  m.set_maximums_block(forces(999, 1));
  m.set_minimums_block(forces(-999, 1));
  m.set_local_start_forces_block(forces(base + 20, sign));
  m.set_local_end_forces_block(forces(base + 30, sign));
  m.set_local_maximums_block(forces(999, 1));
  m.set_local_minimums_block(forces(-999, 1));
  m.set_local_displacement_start_node_block(NodeDisplacement{sign * base, 0, 1, 0, 0, 0, 0});
  m.set_local_displacement_end_node_block(NodeDisplacement{0, -sign * base, 0, 0, 0, 2, 0});
  // Sample k starts at magnitude base + 50 + 20k, clear of the seven values of the end blocks and
  // of the other samples. With base 1, the samples at 0.25 and 0.5 start at magnitudes 51 and 71.
  for (int k = 0; k < samples; ++k) m.edit_section_forces().push_back({0.25 * (k + 1), forces(base + 50 + 20 * k, -sign)});
  // Displacement samples and their peak are filled in so that a test can see them dropped from the
  // combined member.
  m.edit_member_displacements().push_back({0.5, {1, 2, 3}});
  m.set_member_displacement_peak(MemberDisplacementSample{0.5, {1, 2, 3}});
  return m;
}

TEST(CombinationRules, MemberWithoutSectionSamples) {
  const std::vector<MemberResult> records{member(1, 1, 0), member(2, -1, 0)};
  const MemberResult c = combine_member(records, Srss{});
  // The expected end forces are built from the same blocks with combine_nf. The first component of
  // the local start forces has magnitudes 21 and 22, hence sqrt(441 + 484) ≈ 30.41.
  const NodeForces local_start = combine_nf(std::vector{*records[0].local_start_forces_block(),
                                                        *records[1].local_start_forces_block()},
                                            Srss{});
  const NodeForces local_end =
      combine_nf(std::vector{*records[0].local_end_forces_block(), *records[1].local_end_forces_block()}, Srss{});
  const NodeForces start =
      combine_nf(std::vector{*records[0].start_node_forces_block(), *records[1].start_node_forces_block()}, Srss{});
  const NodeForces end =
      combine_nf(std::vector{*records[0].end_node_forces_block(), *records[1].end_node_forces_block()}, Srss{});

  // Without section samples the series still has its two ends, at fractions 0 and 1, taken from
  // the local forces.
  ASSERT_EQ(c.internal_force_series().size(), 2U);
  EXPECT_EQ(c.internal_force_series()[0], (SectionForce{0.0, local_start}));
  // Magnitudes: the end entry is the combined local end forces, not negated.
  EXPECT_EQ(c.internal_force_series()[1], (SectionForce{1.0, local_end}));
  for (const double v : nf_to_arr(c.internal_force_series()[1].forces)) EXPECT_GE(v, 0.0);
  // The extremes come from the already combined ends, so the minimums are simply the negated
  // maximums. The local pair uses the local ends and must not mix with the other one.
  EXPECT_EQ(c.maximums(), envelope_abs(std::vector{start, end}));
  EXPECT_EQ(c.minimums(), c.maximums().negated());
  EXPECT_EQ(c.local_maximums(), envelope_abs(std::vector{local_start, local_end}));
  EXPECT_EQ(c.local_minimums(), c.local_maximums().negated());
  EXPECT_TRUE(c.section_forces().empty());
  EXPECT_TRUE(c.member_displacements().empty());
  EXPECT_FALSE(c.member_displacement_peak().has_value());
}

TEST(CombinationRules, MemberSectionsFollowTheFirstRecord) {
  // The second record has one sample more than the first. The first record sets the number of
  // stations, so the extra sample at 0.75 is ignored.
  const std::vector<MemberResult> records{member(1, 1, 2), member(2, -1, 3)};
  const MemberResult c = combine_member(records, Percent30{});
  ASSERT_EQ(c.section_forces().size(), 2U);
  EXPECT_EQ(c.section_forces()[1].x_frac, 0.5);
  EXPECT_EQ(c.section_forces()[1].forces,
            combine_nf(std::vector{records[0].section_forces()[1].forces, records[1].section_forces()[1].forces},
                       Percent30{}));
  // Start entry, two samples, end entry: index 2 is therefore the second sample, at 0.5.
  ASSERT_EQ(c.internal_force_series().size(), 4U);
  EXPECT_EQ(c.internal_force_series()[2], c.section_forces()[1]);
  std::vector<NodeForces> global{c.start_node_forces(), c.end_node_forces()};
  for (const auto& s : c.section_forces()) global.push_back(s.forces);
  EXPECT_EQ(c.maximums(), envelope_abs(global));

  // The reverse of the case above: the first record asks for a third sample that the second does
  // not have, which must throw.
  const std::vector<MemberResult> fewer{member(1, 1, 3), member(2, -1, 2)};
  EXPECT_THROW((void)combine_member(fewer, Srss{}), std::logic_error);
  std::vector<MemberResult> stripped{member(1, 1, 1)};
  // A block the combination reads must be present, even with a single record where there is
  // nothing to match it against.
  stripped[0].set_local_end_forces_block(std::nullopt);
  EXPECT_THROW((void)combine_member(stripped, Srss{}), std::logic_error);
}

// A small result of one model: two nodes, one reaction, two members; `sign`
// and `scale` vary its values from record to record.
Results record(std::string name, double sign, double scale) {
  Results r;
  r.name = std::move(name);
  r.result_type = ResultType::load_case(4);
  r.displacement_nodes[1] = {3 * scale * sign, -1 * scale, 0, 0.01 * sign, 0, 0, 0};
  r.displacement_nodes[2] = {-0.5 * scale, 2 * sign, 0.25, 0, -0.02 * scale, 0, 0.001};
  r.reaction_nodes[1] = ReactionNodeResult{forces(5 * scale, sign), NodeLocation{0, 0, -1}, 11};
  // Member 3 has three section samples and member 8 none, so both layouts of the force series pass
  // through combine_results.
  r.member_results[3] = member(1 * scale, sign, 3);
  r.member_results[8] = member(7 * scale, -sign, 0);
  r.plate_results[1] = PlateResult{};
  // The last count goes with the single plate entry above. The combination leaves plates out, so
  // it is expected to become 0 while the other counts stay.
  r.summary = {2, 1, 2, 1};
  r.errors_and_warnings.warnings.push_back({"w", "a warning"});
  r.solver_diagnostics.converged = true;
  r.solver_diagnostics.iterations = 3;
  r.released_dof_values = {1.0};
  return r;
}

void expect_near(const Arr7& actual, const Arr7& expected, const char* what) {
  for (std::size_t c = 0; c < 7; ++c) {
    // The tolerance is relative for magnitudes above 1 and absolute below: 1e-13 near zero, but
    // 5e-11 for a value of 500.
    EXPECT_NEAR(actual[c], expected[c], 1e-13 * std::max(1.0, std::abs(expected[c]))) << what << " component " << c;
  }
}

TEST(CombinationRules, WholeResultsAgreeWithTheRecordRules) {
  const std::vector<Results> inputs{record("mode 1", 1, 1.0), record("mode 2", -1, 0.7), record("mode 3", 1, 0.2)};
  // Frequency i belongs to inputs[i]. The first two lie close together, with a correlation of
  // about 0.61 at 5 % damping, so CQC differs clearly from SRSS here.
  const std::vector<double> omegas{6.0, 6.5, 20.0};
  const CombinationRule rules[] = {Srss{}, Cqc{cqc_rho_matrix(omegas, 0.05)}, Percent30{}};
  for (const CombinationRule& rule : rules) {
    const Results c = combine_results("combined", inputs, rule);
    EXPECT_EQ(c.name, "combined");
    // The inputs are load cases numbered 4; the result gets its own type instead of inheriting
    // theirs. The checks below likewise expect warnings, diagnostics and released values to be
    // reset, although every input fills them.
    EXPECT_EQ(c.result_type, ResultType::load_combination(0));
    EXPECT_TRUE(c.plate_results.empty());
    EXPECT_EQ(c.summary, (ResultsSummary{2, 1, 2, 0}));
    EXPECT_EQ(c.errors_and_warnings, ErrorsAndWarnings{});
    EXPECT_EQ(c.solver_diagnostics, SolverDiagnostics{});
    EXPECT_TRUE(c.released_dof_values.empty());

    for (const std::uint32_t id : {1U, 2U}) {
      std::vector<NodeDisplacement> d;
      for (const Results& r : inputs) d.push_back(r.displacement_nodes.at(id));
      expect_near(nd_to_arr(c.displacement_nodes.at(id)), nd_to_arr(combine_nd(d, rule)), "node");
    }
    const ReactionNodeResult& reaction = c.reaction_nodes.at(1);
    // Support id and location describe the model, not a response, so they are carried over
    // unchanged while only the forces are combined.
    EXPECT_EQ(reaction.support_id, 11U);
    EXPECT_EQ(reaction.location, (NodeLocation{0, 0, -1}));
    std::vector<NodeForces> f;
    for (const Results& r : inputs) f.push_back(r.reaction_nodes.at(1).nodal_forces);
    expect_near(nf_to_arr(reaction.nodal_forces), nf_to_arr(combine_nf(f, rule)), "reaction");

    ASSERT_EQ(c.member_results.size(), 2U);
    for (const std::uint32_t id : {3U, 8U}) {
      std::vector<MemberResult> members;
      for (const Results& r : inputs) members.push_back(r.member_results.at(id));
      const MemberResult expected = combine_member(members, rule);
      const MemberResult& actual = c.member_results.at(id);
      expect_near(nf_to_arr(actual.start_node_forces()), nf_to_arr(expected.start_node_forces()), "start");
      expect_near(nf_to_arr(actual.end_node_forces()), nf_to_arr(expected.end_node_forces()), "end");
      expect_near(nf_to_arr(actual.maximums()), nf_to_arr(expected.maximums()), "maximums");
      expect_near(nf_to_arr(actual.minimums()), nf_to_arr(expected.minimums()), "minimums");
      expect_near(nf_to_arr(actual.local_maximums()), nf_to_arr(expected.local_maximums()), "local maximums");
      expect_near(nf_to_arr(actual.local_minimums()), nf_to_arr(expected.local_minimums()), "local minimums");
      expect_near(nd_to_arr(actual.local_displacement_start_node()),
                  nd_to_arr(expected.local_displacement_start_node()), "local displacement start");
      expect_near(nd_to_arr(actual.local_displacement_end_node()), nd_to_arr(expected.local_displacement_end_node()),
                  "local displacement end");
      // The sizes must agree before the loop indexes both series: five entries for member 3, two
      // for member 8.
      ASSERT_EQ(actual.internal_force_series().size(), expected.internal_force_series().size());
      for (std::size_t k = 0; k < actual.internal_force_series().size(); ++k) {
        EXPECT_EQ(actual.internal_force_series()[k].x_frac, expected.internal_force_series()[k].x_frac);
        expect_near(nf_to_arr(actual.internal_force_series()[k].forces),
                    nf_to_arr(expected.internal_force_series()[k].forces), "series");
      }
      EXPECT_EQ(actual.section_forces().size(), expected.section_forces().size());
      EXPECT_TRUE(actual.member_displacements().empty());
    }
  }
}

TEST(CombinationRules, TwoDirectionsOfOneNode) {
  Results x = record("X", 1, 1.0);
  Results y = record("Y", 1, 1.0);
  // SRSS gives sqrt(0.003² + 0.004²) = 0.005; 100/30 gives 0.004 + 0.3 · 0.003 = 0.0049.
  x.displacement_nodes[1].dx = 0.003;
  y.displacement_nodes[1].dx = -0.004;
  const std::vector<Results> inputs{x, y};
  EXPECT_NEAR(combine_results("c", inputs, Srss{}).displacement_nodes.at(1).dx, 0.005, 1e-15);
  EXPECT_NEAR(combine_results("c", inputs, Percent30{}).displacement_nodes.at(1).dx, 0.0049, 1e-15);
  // One direction: its absolute values under either rule.
  const Results one = combine_results("one", std::span(inputs).first(1), Percent30{});
  EXPECT_EQ(one.displacement_nodes.at(1).dx, 0.003);
  // The input component is -(5 + 1) = -6, so this also shows the sign being removed from
  // reactions.
  EXPECT_EQ(one.reaction_nodes.at(1).nodal_forces.fy, 6.0);
}

TEST(CombinationRules, RecordsOfAnotherModelAreRefused) {
  const Results first = record("a", 1, 1.0);
  Results other = record("b", 1, 1.0);
  // Each case starts from a fresh copy and breaks one thing: a member absent, one section sample
  // too few, then an empty force block. All three must throw, since the records are matched by id
  // and by sample index.
  other.member_results.erase(8);
  EXPECT_THROW((void)combine_results("c", std::vector{first, other}, Srss{}), std::logic_error);
  other = record("b", 1, 1.0);
  other.member_results[3].edit_section_forces().pop_back();
  EXPECT_THROW((void)combine_results("c", std::vector{first, other}, Srss{}), std::logic_error);
  other = record("b", 1, 1.0);
  other.member_results[3].set_start_node_forces_block(std::nullopt);
  EXPECT_THROW((void)combine_results("c", std::vector{first, other}, Srss{}), std::logic_error);
}

TEST(CombinationRules, ColumnsAgreeWithScalarRules) {
  // More rows than one block of the CQC product.
  const Eigen::Index n = 5000, m = 6;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  Eigen::MatrixXd x(n, m);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index k = 0; k < m; ++k) x(i, k) = value(gen);
  }
  // Row 17 checks that an all-zero row gives 0, and the NaN in row 18 checks that the column
  // version treats not-a-number as the scalar rule does.
  x.row(17).setZero();
  x(18, 2) = kNaN;
  // The last mode has zero frequency, so the correlation matrix also contains a row without
  // correlation to the other modes.
  const std::vector<double> omegas{5.0, 5.2, 9.0, 9.1, 30.0, 0.0};
  const CombinationRule rules[] = {Srss{}, Cqc{cqc_rho_matrix(omegas, 0.05)}, Percent30{}};
  for (const CombinationRule& rule : rules) {
    const Eigen::VectorXd combined = combine_columns(x, rule);
    ASSERT_EQ(combined.size(), n);
    for (Eigen::Index i = 0; i < n; ++i) {
      // A row of a column-major matrix is not contiguous in memory. The copy into a row vector is
      // what makes row.data() valid for a span of m values.
      const Eigen::RowVectorXd row = x.row(i);
      const double expected = rule_of(rule, std::span<const double>(row.data(), static_cast<std::size_t>(m)));
      // EXPECT_NEAR fails whenever a value is NaN, even if both are, so that case needs its own
      // check.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(combined[i])) << i;
      } else {
        EXPECT_NEAR(combined[i], expected, 1e-13 * std::max(1.0, expected)) << i;
      }
    }
  }
  // Nothing combined: SRSS keeps its −0.0.
  const Eigen::VectorXd empty = combine_columns(Eigen::MatrixXd(3, 0), Srss{});
  EXPECT_TRUE(std::signbit(empty[0]));
  // The matrix covers two records while x has six columns, which must be refused.
  EXPECT_THROW((void)combine_columns(x, Cqc{Eigen::MatrixXd::Identity(2, 2)}), std::logic_error);
}

// Scaling a block of rows at a time gives the bits of combining the scaled
// matrix whole, across the blocks of the CQC product too.
TEST(CombinationRules, ScaledColumnsAsTheScaledMatrix) {
  const Eigen::Index n = 9000, m = 5;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  Eigen::MatrixXd x(n, m);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index k = 0; k < m; ++k) x(i, k) = value(gen);
  }
  Eigen::VectorXd scales(m);
  // Includes a negative, a tiny and a zero factor, so sign changes and a vanished column are
  // covered too.
  scales << 0.37, -2.1, 1e-3, 0.0, 13.0;
  const std::vector<double> omegas{5.0, 5.2, 9.0, 9.1, 30.0};
  const CombinationRule rules[] = {Srss{}, Cqc{cqc_rho_matrix(omegas, 0.05)}, Percent30{}};
  const Eigen::MatrixXd scaled = x * scales.asDiagonal();
  for (const CombinationRule& rule : rules) {
    const Eigen::VectorXd whole = combine_columns(scaled, rule);
    const Eigen::VectorXd blocks = combine_scaled_columns(x, scales, rule);
    ASSERT_EQ(blocks.size(), n);
    // Exact equality, not a tolerance: a different order of summation between the two paths could
    // already fail here. It works because x holds no NaN.
    EXPECT_TRUE((blocks.array() == whole.array()).all());
  }
  // One factor per column is required; four factors for five columns must throw.
  EXPECT_THROW((void)combine_scaled_columns(x, Eigen::VectorXd::Ones(m - 1), Srss{}), std::logic_error);
}

}  // namespace combination_rules_test
}  // namespace keld::seismic
