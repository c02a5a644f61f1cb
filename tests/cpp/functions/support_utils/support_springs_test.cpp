// Support springs: which support components give a diagonal stiffness entry,
// on which global DOF, with which stiffness, and the messages of ill-defined
// springs; a spring support carrying a load through a small dense system.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/number_format.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::support_utils {
namespace support_springs_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SupportCondition cond(SupportConditionType type, std::optional<double> k = std::nullopt) {
  return SupportCondition{type, k, std::nullopt};
}

SupportCondition curve_cond(SupportConditionType type, std::vector<CurvePoint> points,
                            SupportForceComponent depends_on = SupportForceComponent::Fz, bool is_signed = false,
                            std::optional<double> k = std::nullopt) {
  return SupportCondition{type, k, SupportStiffnessCurve{depends_on, std::move(points), is_signed}};
}

// "none", "k=<value>" or the error text.
std::string describe(const std::expected<std::optional<double>, std::string>& r) {
  if (!r) return r.error();
  if (!*r) return "none";
  return "k=" + base::shortest(**r);
}

std::string describe(const std::expected<std::vector<SpringEntry>, std::string>& r) {
  if (!r) return r.error();
  std::string out;
  for (const SpringEntry& e : *r) out += fmt::format("({},{})", e.dof, base::Shortest{e.stiffness});
  return out;
}

Node node(std::uint32_t id, std::optional<std::uint32_t> support) {
  return Node{id, 0.0, 0.0, 0.0, support};
}

using T = SupportConditionType;

// ---- one component -------------------------------------------------------

struct ComponentCase {
  std::string name;
  SupportCondition condition;
  bool engaged;
  std::optional<SupportReactions> reactions;
  std::string expected;
};

void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }

class ResolveSpringStiffness : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(ResolveSpringStiffness, GivesStiffnessNothingOrMessage) {
  const ComponentCase& c = GetParam();
  const SupportReactions* reactions = c.reactions ? &*c.reactions : nullptr;
  EXPECT_EQ(describe(resolve_spring_stiffness(c.condition, 5, "displacement", "Y", reactions, c.engaged)),
            c.expected);
}

const std::vector<CurvePoint> kCurve{{0.0, 1000.0}, {10.0, 3000.0}};
constexpr SupportReactions kFzMinus5{1.0, 2.0, -5.0, 4.0, 5.0, 6.0};
constexpr SupportReactions kFz20{0.0, 0.0, 20.0, 0.0, 0.0, 0.0};

INSTANTIATE_TEST_SUITE_P(
    Conditions, ResolveSpringStiffness,
    ::testing::Values(
        ComponentCase{"fixed", cond(T::Fixed), true, {}, "none"},
        ComponentCase{"fixed_with_stiffness", cond(T::Fixed, 5.0), true, {}, "none"},
        ComponentCase{"free", cond(T::Free), true, {}, "none"},
        ComponentCase{"free_with_stiffness", cond(T::Free, 5.0), true, {}, "none"},
        ComponentCase{"spring", cond(T::Spring, 2.5e4), true, {}, "k=25000"},
        // Engagement means nothing to a two-way spring.
        ComponentCase{"spring_not_engaged", cond(T::Spring, 2.5e4), false, {}, "k=25000"},
        ComponentCase{"spring_missing", cond(T::Spring), true, {},
                      "Support 5 displacement Y is Spring but stiffness is missing."},
        ComponentCase{"spring_zero", cond(T::Spring, 0.0), true, {},
                      "Support 5 displacement Y Spring stiffness must be positive."},
        ComponentCase{"spring_negative", cond(T::Spring, -3.0), true, {},
                      "Support 5 displacement Y Spring stiffness must be positive."},
        ComponentCase{"spring_nan", cond(T::Spring, kNaN), true, {},
                      "Support 5 displacement Y Spring stiffness must be positive."},
        ComponentCase{"spring_tiny", cond(T::Spring, 1e-300), true, {}, "k=" + base::shortest(1e-300)},
        // One-way: a spring only while engaged and only with a stiffness.
        ComponentCase{"positive_engaged", cond(T::PositiveOnly, 1e6), true, {}, "k=1000000"},
        ComponentCase{"positive_released", cond(T::PositiveOnly, 1e6), false, {}, "none"},
        ComponentCase{"positive_rigid", cond(T::PositiveOnly), true, {}, "none"},
        ComponentCase{"negative_rigid", cond(T::NegativeOnly), true, {}, "none"},
        ComponentCase{"negative_bad_engaged", cond(T::NegativeOnly, -1.0), true, {},
                      "Support 5 displacement Y Spring stiffness must be positive."},
        ComponentCase{"negative_bad_released", cond(T::NegativeOnly, -1.0), false, {}, "none"},
        ComponentCase{"positive_zero_engaged", cond(T::PositiveOnly, 0.0), true, {},
                      "Support 5 displacement Y Spring stiffness must be positive."},
        // A curve decides for every type, engaged or not, and ignores
        // `stiffness`.
        ComponentCase{"curve_fixed", curve_cond(T::Fixed, kCurve), true, {}, "k=1000"},
        ComponentCase{"curve_free", curve_cond(T::Free, kCurve), true, kFzMinus5, "k=2000"},
        ComponentCase{"curve_spring_without_stiffness", curve_cond(T::Spring, kCurve), true, kFzMinus5, "k=2000"},
        ComponentCase{"curve_over_bad_stiffness",
                      curve_cond(T::Spring, kCurve, SupportForceComponent::Fz, false, -7.0), true, kFz20,
                      "k=3000"},
        ComponentCase{"curve_one_way_released", curve_cond(T::PositiveOnly, kCurve), false, kFzMinus5, "k=2000"},
        // The driving reaction: |Fz| unless signed; 0.0 without reactions.
        ComponentCase{"curve_unsigned_minus5", curve_cond(T::Spring, kCurve), true, kFzMinus5, "k=2000"},
        ComponentCase{"curve_no_reactions", curve_cond(T::Spring, kCurve), true, {}, "k=1000"},
        ComponentCase{"curve_beyond_last", curve_cond(T::Spring, kCurve), true, kFz20, "k=3000"},
        ComponentCase{"curve_signed_minus5",
                      curve_cond(T::Spring, kCurve, SupportForceComponent::Fz, true), true, kFzMinus5, "k=1000"},
        ComponentCase{"curve_reads_named_component",
                      curve_cond(T::Spring, kCurve, SupportForceComponent::My), true, kFzMinus5, "k=2000"},
        ComponentCase{"curve_reads_fx", curve_cond(T::Spring, kCurve, SupportForceComponent::Fx), true,
                      kFzMinus5, "k=1200"},
        // Curve checks, in order: count, stiffness, sorting.
        ComponentCase{"curve_one_point", curve_cond(T::Spring, {{0.0, 1000.0}}), true, {},
                      "Support 5 Y StiffnessCurve must have at least 2 points (got 1)."},
        ComponentCase{"curve_no_points", curve_cond(T::Fixed, {}), true, {},
                      "Support 5 Y StiffnessCurve must have at least 2 points (got 0)."},
        ComponentCase{"curve_zero_stiffness", curve_cond(T::Spring, {{0.0, 1.0}, {2.0, 0.0}, {1.0, -1.0}}), true,
                      {}, "Support 5 Y StiffnessCurve point 1 has non-positive stiffness (0)."},
        ComponentCase{"curve_unsorted", curve_cond(T::Spring, {{0.0, 1.0}, {2.5, 2.0}, {2.5, 2.0}, {1.5, 3.0}}),
                      true, {},
                      "Support 5 Y StiffnessCurve points must be sorted ascending (point 3 value=1.5 < point 2 "
                      "value=2.5)."},
        // A released one-way component with a curve is still validated.
        ComponentCase{"curve_bad_released", curve_cond(T::NegativeOnly, {{0.0, 1.0}}), false, {},
                      "Support 5 Y StiffnessCurve must have at least 2 points (got 1)."}),
    [](const auto& info) { return info.param.name; });

// ---- spring entries of a model --------------------------------------------

NodalSupport support(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  return s;
}

TEST(SupportSpringEntries, NodeOrderComponentOrderAndDofs) {
  KELD keld;
  // Support 1: springs on every component but RY (Free) and RZ (absent).
  NodalSupport s1 = support(1);
  s1.x = cond(T::Spring, 10.0);
  s1.y = cond(T::Spring, 20.0);
  s1.z = cond(T::Fixed);
  s1.rx = cond(T::Spring, 40.0);
  s1.ry = cond(T::Free);
  s1.warping_condition = cond(T::Spring, 70.0);
  // Support 2: only a one-way spring on Z and a rotational spring about Z.
  NodalSupport s2 = support(2);
  s2.z = cond(T::NegativeOnly, 3.0);
  s2.rz = cond(T::Spring, 6.0);
  keld.model.nodal_supports = {s1, s2};
  // Walk order is the node list, not the id order.
  keld.model.nodes = {node(5, 2), node(1, std::nullopt), node(2, 1)};

  const auto r = collect_support_spring_entries(keld.model, keld.model.nodal_supports, {});
  // Node 5: base 28; node 2: base 7.
  EXPECT_EQ(describe(r), "(30,3)(33,6)(7,10)(8,20)(10,40)(13,70)");
  // The same with an explicit but empty map, and with no map.
  const SupportReactionMap empty;
  EXPECT_EQ(describe(collect_support_spring_entries_with_forces(keld.model, keld.model.nodal_supports, &empty, {})),
            describe(r));
  EXPECT_EQ(describe(collect_support_spring_entries_with_forces(keld.model, keld.model.nodal_supports, nullptr, {})),
            describe(r));
}

TEST(SupportSpringEntries, WhichNodesAndWhichSupportsCount) {
  KELD keld;
  NodalSupport early = support(3);
  early.x = cond(T::Spring, 1.0);
  NodalSupport late = support(3);  // same id: replaces `early`
  late.y = cond(T::Spring, 2.0);
  NodalSupport other = support(4);
  other.z = cond(T::Spring, 4.0);
  NodalSupport unused = support(9);  // no node names it
  unused.x = cond(T::Spring, 9.0);
  keld.model.nodal_supports = {early, other, late, unused};
  keld.model.nodes = {
      node(1, 3),             // support 3 (the later record): DOF 1
      node(2, std::nullopt),  // first node with id 2: no support ...
      node(2, 4),             // ... so this one is skipped as well
      node(1, 4),             // id 1 met before: skipped
      node(6, 77),            // names a support that is not in the list
      node(0, 4),             // id 0 has no DOFs
      node(3, 4),             // support 4: DOF 14 + 2
  };
  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, keld.model.nodal_supports, {})), "(1,2)(16,4)");

  // Only the supports passed in count, not the model's list.
  const std::vector<NodalSupport> only_other{other};
  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, only_other, {})), "(16,4)");
  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, {}, {})), "");
}

TEST(SupportSpringEntries, ReleasedOneWayComponentsDropOut) {
  KELD keld;
  NodalSupport s = support(1);
  s.x = cond(T::PositiveOnly, 1e6);
  s.y = cond(T::NegativeOnly, -1.0);  // bad, but only while engaged
  s.z = cond(T::PositiveOnly);        // rigid one-way: never a spring
  s.rx = cond(T::Spring, 5.0);        // two-way: release does not apply
  keld.model.nodal_supports = {s};
  keld.model.nodes = {node(4, 1)};  // base 21

  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, keld.model.nodal_supports, {22})),
            "(21,1000000)(24,5)");
  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, keld.model.nodal_supports, {21, 22, 24})), "(24,5)");
  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, keld.model.nodal_supports, {})),
            "Support 1 displacement Y Spring stiffness must be positive.");
}

TEST(SupportSpringEntries, FirstFailingComponentInWalkOrderDecides) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::string expected;
  };
  NodalSupport s5 = support(5);
  s5.x = cond(T::Spring, 1.0);
  s5.y = cond(T::Spring, 0.0);
  s5.rz = cond(T::Spring);
  NodalSupport s2 = support(2);
  s2.warping_condition = cond(T::Spring);
  NodalSupport s4 = support(4);
  s4.rx = curve_cond(T::Free, {{1.0, 1.0}});
  s4.x = curve_cond(T::Free, {{1.0, 1.0}});
  NodalSupport s6 = support(6);
  s6.ry = cond(T::Fixed);
  s6.rz = curve_cond(T::Fixed, {{0.0, 1.0}, {-1.0, 2.0}});

  const std::vector<Case> cases{
      {"positive_before_missing", {node(1, 5), node(2, 2)},
       "Support 5 displacement Y Spring stiffness must be positive."},
      {"node_order", {node(2, 2), node(1, 5)}, "Support 2 warping Warp is Spring but stiffness is missing."},
      {"curve_on_x_before_rx", {node(3, 4), node(1, 5)},
       "Support 4 X StiffnessCurve must have at least 2 points (got 1)."},
      {"curve_rotation", {node(7, 6)},
       "Support 6 Z StiffnessCurve points must be sorted ascending (point 1 value=-1 < point 0 value=0)."},
  };
  KELD keld;
  keld.model.nodal_supports = {s5, s2, s4, s6};
  for (const Case& c : cases) {
    keld.model.nodes = c.nodes;
    EXPECT_EQ(describe(collect_support_spring_entries(keld.model, keld.model.nodal_supports, {})), c.expected) << c.name;
  }
}

TEST(SupportSpringEntries, CurveSpringsReadTheirNodesReactions) {
  KELD keld;
  NodalSupport s = support(1);
  s.z = curve_cond(T::Spring, kCurve, SupportForceComponent::Fz);
  s.rx = curve_cond(T::Fixed, kCurve, SupportForceComponent::Mx, true);
  keld.model.nodal_supports = {s};
  keld.model.nodes = {node(1, 1), node(2, 1), node(3, 1)};

  SupportReactionMap reactions;
  reactions[1] = {0.0, 0.0, -5.0, 2.5, 0.0, 0.0};   // |Fz| = 5 -> 2000; Mx = 2.5 signed -> 1500
  reactions[2] = {0.0, 0.0, 20.0, -3.0, 0.0, 0.0};  // 3000; Mx = -3 signed -> 1000
  reactions[9] = {0.0, 0.0, 7.0, 7.0, 0.0, 0.0};    // no such node
  // Node 3 has no entry: both curves read 0.0.
  EXPECT_EQ(describe(collect_support_spring_entries_with_forces(keld.model, keld.model.nodal_supports, &reactions, {})),
            "(2,2000)(3,1500)(9,3000)(10,1000)(16,1000)(17,1000)");
  EXPECT_EQ(describe(collect_support_spring_entries(keld.model, keld.model.nodal_supports, {})),
            "(2,1000)(3,1000)(9,1000)(10,1000)(16,1000)(17,1000)");
}

// ---- a spring support under load --------------------------------------------

// Node 2 sits on a spring of k_s along X; a bar of axial stiffness EA/L joins
// it to node 3, which carries P along X. The two springs act in series:
//   u(node 2) = P/k_s,  u(node 3) = P/k_s + P·L/(EA),  reaction = -P.
// The dense system holds every DOF that nothing stiffens, so a spring on a
// wrong DOF shows as a wrong or missing displacement.
struct SolvedSystem {
  Eigen::VectorXd u;
  std::vector<SpringEntry> springs;
};

SolvedSystem solve_bar_on_spring(const KELD& keld, double bar_stiffness, double load,
                                 const SupportReactionMap* reactions) {
  constexpr int n = 21;  // node ids up to 3
  constexpr int ux2 = 7;
  constexpr int ux3 = 14;
  auto springs = collect_support_spring_entries_with_forces(keld.model, keld.model.nodal_supports, reactions, {});
  EXPECT_TRUE(springs.has_value()) << springs.error();
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n, n);
  for (const SpringEntry& e : *springs) k(static_cast<int>(e.dof), static_cast<int>(e.dof)) += e.stiffness;
  k(ux2, ux2) += bar_stiffness;
  k(ux3, ux3) += bar_stiffness;
  k(ux2, ux3) -= bar_stiffness;
  k(ux3, ux2) -= bar_stiffness;

  std::vector<int> active;
  for (int i = 0; i < n; ++i) {
    if (k(i, i) > 0.0) active.push_back(i);
  }
  const auto m = static_cast<int>(active.size());
  Eigen::MatrixXd kr(m, m);
  Eigen::VectorXd fr = Eigen::VectorXd::Zero(m);
  for (int a = 0; a < m; ++a) {
    for (int b = 0; b < m; ++b) kr(a, b) = k(active[a], active[b]);
    if (active[a] == ux3) fr(a) = load;
  }
  const Eigen::VectorXd ur = kr.fullPivLu().solve(fr);
  EXPECT_LT((kr * ur - fr).norm(), 1e-9 * std::abs(load));
  Eigen::VectorXd u = Eigen::VectorXd::Zero(n);
  for (int a = 0; a < m; ++a) u(active[a]) = ur(a);
  return {u, std::move(*springs)};
}

TEST(SupportSpringSolve, SpringSupportInSeriesWithABar) {
  const double ks = 2.0e6;            // N/m
  const double ea_over_l = 5.0e7;     // N/m
  const double p = 1.2e4;             // N
  KELD keld;
  NodalSupport s = support(8);
  s.x = cond(T::Spring, ks);
  s.y = cond(T::Fixed);
  s.rx = cond(T::Free);
  keld.model.nodal_supports = {s};
  keld.model.nodes = {node(2, 8), node(3, std::nullopt)};

  const SolvedSystem r = solve_bar_on_spring(keld, ea_over_l, p, nullptr);
  ASSERT_EQ(r.springs.size(), 1U);
  EXPECT_NEAR(r.u(7), p / ks, 1e-12 * p / ks);
  EXPECT_NEAR(r.u(14), p / ks + p / ea_over_l, 1e-12 * (p / ks + p / ea_over_l));
  const double reaction = -r.springs[0].stiffness * r.u(7);
  EXPECT_NEAR(reaction, -p, 1e-12 * p);
  // Only the two X DOFs move.
  EXPECT_EQ((r.u.array() != 0.0).count(), 2);
}

TEST(SupportSpringSolve, CurveSpringTakesItsSecantAtTheReaction) {
  // k(|Fx|) = 1e6 + 200·|Fx| N/m up to |Fx| = 1e4 N. Under P = 5e3 N the
  // support carries |Fx| = P, so the settled secant is 2e6 N/m. A first pass
  // without reactions uses k(0) = 1e6; its reaction drives the second pass.
  const double ea_over_l = 5.0e7;
  const double p = 5.0e3;
  KELD keld;
  NodalSupport s = support(1);
  s.x = curve_cond(T::Spring, {{0.0, 1.0e6}, {1.0e4, 3.0e6}}, SupportForceComponent::Fx);
  keld.model.nodal_supports = {s};
  keld.model.nodes = {node(3, std::nullopt), node(2, 1)};

  const SolvedSystem first = solve_bar_on_spring(keld, ea_over_l, p, nullptr);
  ASSERT_EQ(first.springs.size(), 1U);
  EXPECT_EQ(first.springs[0], (SpringEntry{7, 1.0e6}));
  EXPECT_NEAR(first.u(7), p / 1.0e6, 1e-12 * p / 1.0e6);

  SupportReactionMap reactions;
  reactions[2] = {-first.springs[0].stiffness * first.u(7), 0.0, 0.0, 0.0, 0.0, 0.0};
  const SolvedSystem second = solve_bar_on_spring(keld, ea_over_l, p, &reactions);
  ASSERT_EQ(second.springs.size(), 1U);
  EXPECT_NEAR(second.springs[0].stiffness, 2.0e6, 1e-9 * 2.0e6);
  EXPECT_NEAR(second.u(7), p / 2.0e6, 1e-9 * p / 2.0e6);
  EXPECT_NEAR(second.u(14), p / 2.0e6 + p / ea_over_l, 1e-9 * (p / 2.0e6 + p / ea_over_l));
}

}  // namespace support_springs_test
}  // namespace keld::support_utils
