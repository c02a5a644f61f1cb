// Words and numbers for buckling modes: the label rules and their order, the
// half-wave count over storey levels, the share of the top nodes, the level
// clustering, sign changes of a profile, and the count of compressed members
// modelled by a single element.
#include "functions/buckling_meta/buckling_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace keld::buckling_meta {
namespace buckling_meta_test {

constexpr Vec3 kUp{0.0, 1.0, 0.0};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The four corners (±1, y, ±1) of a square storey at height y.
std::vector<Vec3> storey(double y) { return {{1, y, 1}, {-1, y, 1}, {-1, y, -1}, {1, y, -1}}; }

// Storeys at heights 3, 6, 9, …, every node moved by `move(level, position)`.
template <class Move>
std::vector<NodeSample> building(int levels, Move move) {
  std::vector<NodeSample> samples;
  for (int k = 0; k < levels; ++k) {
    for (const Vec3& p : storey(3.0 * (k + 1))) samples.push_back({p, move(k, p)});
  }
  return samples;
}

// A rigid turn of a storey by θ about the up axis through its centre.
Vec3 twisted(double theta, const Vec3& p) { return {theta * p[2], 0.0, -theta * p[0]}; }

TEST(BucklingModeClassification, UniformSwayAlongX) {
  const std::vector<NodeSample> samples = building(3, [](int, const Vec3&) { return Vec3{1, 0, 0}; });
  const BucklingModeClassification c = classify_mode(samples, kUp);
  EXPECT_EQ(c.label, BucklingModeLabel::SwayX);
  EXPECT_EQ(c.translation_fractions, (std::array<double, 3>{1, 0, 0}));
  EXPECT_DOUBLE_EQ(c.participating_node_fraction, 1.0);
  EXPECT_NEAR(c.twist_fraction, 0.0, 1e-15);
  ASSERT_TRUE(c.harmonic.has_value());
  EXPECT_EQ(*c.harmonic, 1u);
  // 12 nodes: ⌈0.12⌉ = 1 node of equal share.
  EXPECT_DOUBLE_EQ(c.top_node_energy_fraction, 1.0 / 12.0);
}

TEST(BucklingModeClassification, SwayHarmonicCountsHalfWavesOverLevels) {
  // Levels moving +, +, −, −, +: two reversals, three half-waves.
  const std::vector<double> level_x{1.0, 0.8, -0.5, -1.0, 0.3};
  const std::vector<NodeSample> samples =
      building(5, [&](int k, const Vec3&) { return Vec3{level_x[static_cast<std::size_t>(k)], 0, 0}; });
  const BucklingModeClassification c = classify_mode(samples, kUp);
  EXPECT_EQ(c.label, BucklingModeLabel::SwayX);
  ASSERT_TRUE(c.harmonic.has_value());
  EXPECT_EQ(*c.harmonic, 3u);
}

TEST(BucklingModeClassification, OneMovingNodeOfHundredIsLocal) {
  std::vector<NodeSample> samples;
  for (int i = 0; i < 100; ++i) samples.push_back({{static_cast<double>(i % 10), 3.0 * (i / 10), 0}, {}});
  samples[37].translation = {0.0, 0.0, 1.0};
  const BucklingModeClassification c = classify_mode(samples, kUp);
  EXPECT_EQ(c.label, BucklingModeLabel::Local);
  EXPECT_FALSE(c.harmonic.has_value());
  EXPECT_NEAR(c.participating_node_fraction, 0.01, 1e-15);
  EXPECT_DOUBLE_EQ(c.top_node_energy_fraction, 1.0);
}

// k = ⌈0.01 n⌉, at least one: two strong nodes among many weak ones show
// how many are counted.
TEST(BucklingModeClassification, TopNodeCountRoundsUp) {
  struct Case {
    std::size_t nodes;
    double want;
  };
  // Two nodes of energy 1, the rest 0.25: total 2 + 0.25 (n − 2).
  for (const Case c : {Case{150, 2.0 / 39.0}, Case{100, 1.0 / 26.5}, Case{201, 2.25 / 51.75}, Case{1, 1.0}}) {
    std::vector<NodeSample> samples;
    for (std::size_t i = 0; i < c.nodes; ++i) {
      samples.push_back({{0, static_cast<double>(i), 0}, {i < 2 ? 1.0 : 0.5, 0, 0}});
    }
    std::swap(samples.front(), samples.back());  // the order of the nodes does not matter
    EXPECT_NEAR(classify_mode(samples, kUp).top_node_energy_fraction, c.want, 1e-15) << c.nodes << " nodes";
  }
}

// Nodes at one point, each moving by one unit along one axis: the counts per
// axis give exact fractions, full participation and no twist.
TEST(BucklingModeClassification, DominantAxisAndMixedModes) {
  struct Case {
    int x, y, z;
    BucklingModeLabel label;
  };
  for (const Case c : {Case{2, 2, 1, BucklingModeLabel::Mixed},  // (0.4, 0.4, 0.2): Y by the tie rule, below 0.6
                       Case{3, 3, 4, BucklingModeLabel::Mixed},  // (0.3, 0.3, 0.4)
                       Case{7, 3, 0, BucklingModeLabel::SwayX},  // (0.7, 0.3, 0)
                       Case{3, 7, 0, BucklingModeLabel::SwayY},  // (0.3, 0.7, 0)
                       Case{2, 0, 3, BucklingModeLabel::SwayZ},  // (0.4, 0, 0.6): exactly at the bound
                       Case{3, 2, 0, BucklingModeLabel::SwayX},  // (0.6, 0.4, 0)
                       Case{1, 1, 3, BucklingModeLabel::SwayZ}}) {
    std::vector<NodeSample> samples;
    for (int i = 0; i < c.x; ++i) samples.push_back({{}, {1, 0, 0}});
    for (int i = 0; i < c.y; ++i) samples.push_back({{}, {0, 1, 0}});
    for (int i = 0; i < c.z; ++i) samples.push_back({{}, {0, 0, 1}});
    const BucklingModeClassification got = classify_mode(samples, kUp);
    const std::string what = std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z);
    EXPECT_EQ(got.label, c.label) << what;
    EXPECT_DOUBLE_EQ(got.participating_node_fraction, 1.0) << what;
    EXPECT_EQ(got.harmonic.has_value(), c.label != BucklingModeLabel::Mixed) << what;
  }
}

TEST(BucklingModeClassification, RigidStoreyTwistsAreTorsional) {
  struct Case {
    std::vector<double> theta;  // per storey
    std::uint32_t harmonic;
  };
  for (const Case& c : {Case{{1.0, 1.0, 1.0}, 1}, Case{{1.0, -1.0, 1.0}, 3}, Case{{0.5, 1.0, -1.0, -0.5}, 2}}) {
    const std::vector<NodeSample> samples = building(static_cast<int>(c.theta.size()), [&](int k, const Vec3& p) {
      return twisted(c.theta[static_cast<std::size_t>(k)], {p[0], 0, p[2]});
    });
    const BucklingModeClassification got = classify_mode(samples, kUp);
    EXPECT_EQ(got.label, BucklingModeLabel::Torsional);
    EXPECT_NEAR(got.twist_fraction, 1.0, 1e-12);
    ASSERT_TRUE(got.harmonic.has_value());
    EXPECT_EQ(*got.harmonic, c.harmonic);
  }
}

// Low participation is tested before twist: one twisting storey among 25
// still ones (pnf = 4 / 100) is local.
TEST(BucklingModeClassification, LocalBeforeTorsional) {
  std::vector<NodeSample> samples =
      building(25, [](int k, const Vec3& p) { return k == 10 ? twisted(1.0, {p[0], 0, p[2]}) : Vec3{}; });
  const BucklingModeClassification c = classify_mode(samples, kUp);
  EXPECT_NEAR(c.twist_fraction, 1.0, 1e-12);
  EXPECT_NEAR(c.participating_node_fraction, 0.04, 1e-15);
  EXPECT_EQ(c.label, BucklingModeLabel::Local);
}

// The up axis decides what is vertical: with Z up, a twist about Z is torsional.
TEST(BucklingModeClassification, TwistAboutAGivenUpAxis) {
  std::vector<NodeSample> samples;
  for (int k = 1; k <= 2; ++k) {
    for (const auto& [x, y] : {std::pair{1.0, 1.0}, {-1.0, 1.0}, {-1.0, -1.0}, {1.0, -1.0}}) {
      samples.push_back({{x, y, 3.0 * k}, {-y, x, 0.0}});  // ẑ × r
    }
  }
  EXPECT_EQ(classify_mode(samples, {0, 0, 2}).label, BucklingModeLabel::Torsional);
  // About the default (Y) up axis the same motion is no rigid storey twist.
  EXPECT_NE(classify_mode(samples, {0, 0, 0}).label, BucklingModeLabel::Torsional);
}

// Level means that cancel: a sway without a countable profile.
TEST(BucklingModeClassification, CancellingSwayProfileHasNoHarmonic) {
  std::vector<NodeSample> samples;
  for (const double y : {3.0, 6.0}) {
    samples.push_back({{1, y, 0}, {1, 0, 0}});
    samples.push_back({{-1, y, 0}, {-1, 0, 0}});
  }
  const BucklingModeClassification c = classify_mode(samples, kUp);
  EXPECT_EQ(c.label, BucklingModeLabel::SwayX);
  EXPECT_NEAR(c.twist_fraction, 0.0, 1e-15);
  EXPECT_FALSE(c.harmonic.has_value());
}

// No nodes, no translation, or a non-finite total: the "mixed" record with
// zeros, never an error.
TEST(BucklingModeClassification, DegenerateModesAreMixed) {
  const BucklingModeClassification zero{};
  ASSERT_EQ(zero.label, BucklingModeLabel::Mixed);
  const std::vector<std::vector<NodeSample>> cases{
      {},
      {{{0, 0, 0}, {0, 0, 0}}, {{0, 3, 0}, {0, 0, 0}}},
      {{{0, 0, 0}, {1, 0, 0}}, {{0, 3, 0}, {kNaN, 0, 0}}},
      {{{0, 0, 0}, {1, 0, 0}}, {{0, 3, 0}, {0, std::numeric_limits<double>::infinity(), 0}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(classify_mode(cases[i], kUp), zero) << "case " << i;
}

// A NaN height is sorted last without disturbing the others; every sample
// lands in exactly one level.
TEST(BucklingModeClassification, NanPositionDoesNotBreakTheSort) {
  std::vector<NodeSample> samples = building(3, [](int k, const Vec3&) { return Vec3{k == 1 ? -1.0 : 1.0, 0, 0}; });
  samples[5].position[1] = kNaN;
  const auto levels = cluster_levels(samples, kUp);
  std::vector<int> seen(samples.size(), 0);
  for (const auto& level : levels) {
    for (const std::size_t i : level) ++seen[i];
  }
  EXPECT_EQ(seen, std::vector<int>(samples.size(), 1));
  ASSERT_GE(levels.size(), 3u);
  EXPECT_EQ(levels[0], (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(levels[1], (std::vector<std::size_t>{4, 6, 7}));
  const BucklingModeClassification c = classify_mode(samples, kUp);
  EXPECT_EQ(c.label, BucklingModeLabel::SwayX);
  EXPECT_EQ(c.translation_fractions, (std::array<double, 3>{1, 0, 0}));
}

TEST(BucklingModeLevels, ClusterWithinOnePerMilleOfTheSpan) {
  // Heights 3.001, 0, 3, 0.0005: span 3.001, tolerance ≈ 0.003.
  std::vector<NodeSample> samples;
  for (const double h : {3.001, 0.0, 3.0, 0.0005}) samples.push_back({{0, h, 0}, {}});
  EXPECT_EQ(cluster_levels(samples, kUp), (std::vector<std::vector<std::size_t>>{{1, 3}, {2, 0}}));
  // All at one height: one level; no samples: none.
  for (NodeSample& s : samples) s.position[1] = 2.0;
  EXPECT_EQ(cluster_levels(samples, kUp), (std::vector<std::vector<std::size_t>>{{0, 1, 2, 3}}));
  EXPECT_TRUE(cluster_levels({}, kUp).empty());
}

TEST(BucklingModeLevels, RotationFitAndProfiles) {
  const std::vector<NodeSample> samples = building(2, [](int k, const Vec3& p) {
    const Vec3 t = twisted(k == 0 ? 0.2 : -0.1, {p[0], 0, p[2]});
    return Vec3{t[0] + 0.5, 0.25, t[2]};  // a turn plus a shift along X
  });
  const auto levels = cluster_levels(samples, kUp);
  ASSERT_EQ(levels.size(), 2u);
  const auto [a, b] = level_rotation_fit(samples, levels[0], kUp);
  EXPECT_NEAR(a / b, 0.2, 1e-14);
  EXPECT_NEAR(a * a / b, 4 * 2 * 0.04, 1e-14);  // Σ |θ (u × r)|² over four corners at |r|² = 2
  const std::vector<double> twist = level_profile(samples, levels, kUp, LevelQuantity::Twist);
  ASSERT_EQ(twist.size(), 2u);
  EXPECT_NEAR(twist[0], 0.2, 1e-14);
  EXPECT_NEAR(twist[1], -0.1, 1e-14);
  const std::vector<double> x = level_profile(samples, levels, kUp, LevelQuantity::X);
  EXPECT_NEAR(x[0], 0.5, 1e-14);
  EXPECT_NEAR(x[1], 0.5, 1e-14);
  EXPECT_NEAR(level_profile(samples, levels, kUp, LevelQuantity::Y)[1], 0.25, 1e-15);
  // A single sample, or none, has no rotation.
  const std::vector<std::size_t> one{0};
  EXPECT_EQ(level_rotation_fit(samples, one, kUp).second, 0.0);
  EXPECT_EQ(level_rotation_fit(samples, {}, kUp), (std::pair{0.0, 0.0}));
  // An index beyond the samples is refused, never read.
  const std::vector<std::size_t> beyond{0, samples.size()};
  EXPECT_THROW((void)level_rotation_fit(samples, beyond, kUp), std::out_of_range);
  const std::vector<std::vector<std::size_t>> bad_levels{beyond};
  EXPECT_THROW((void)level_profile(samples, bad_levels, kUp, LevelQuantity::X), std::out_of_range);
}

TEST(BucklingModeLevels, SignChanges) {
  struct Case {
    std::vector<double> values;
    std::uint32_t changes;
  };
  for (const Case& c : {Case{{}, 0}, Case{{0.0, 0.0}, 0}, Case{{1.0, 0.0005, -1.0}, 1},
                        Case{{1.0, -1.0, 1.0, -1.0}, 3}, Case{{1.0, -0.0005, 1.0}, 0},
                        Case{{1.0, -0.001, 1.0}, 2},  // at the cut: kept
                        Case{{-2.0, 0.0, 3.0, 5.0}, 1},
                        Case{{kNaN, kNaN}, 0},
                        Case{{1.0, kNaN, -1.0}, 1}}) {  // no sign: skipped
    std::string what;
    for (const double v : c.values) what += std::to_string(v) + " ";
    EXPECT_EQ(count_sign_changes(c.values), c.changes) << what;
  }
}

TEST(BucklingModeVectors, Helpers) {
  EXPECT_EQ(reject_axis({1, 2, 3}, {0, 1, 0}), (Vec3{1, 0, 3}));
  EXPECT_EQ(cross({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(normalize_or_default({0, 0, 4}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(normalize_or_default({1e-13, 0, 0}, {0, 1, 0}), (Vec3{0, 1, 0}));
  EXPECT_EQ(normalize_or_default({kNaN, 0, 0}, {0, 1, 0}), (Vec3{0, 1, 0}));
}

const std::map<std::uint32_t, Vec3> kNodes{
    {1, {0, 0, 0}}, {2, {0, 1.5, 0}}, {3, {0, 3, 0}}, {4, {2, 1.5, 0}},
    {5, {0, 4.5, 0}}, {6, {0.0005 * 1.5, 6.0, 0}},  // node 6: a kink of 0.0005 rad at node 5
    {7, {0.003 * 1.5, 6.0, 0}},                      // node 7: a kink of 0.003 rad at node 5
    {8, {0.3, 0, 0}}, {9, {0.3, 3, 0}},              // nodes 8, 9: 0.3 m across nodes 1 and 3
};

constexpr double kThreshold = 1.0;

// A member of the small frames below, its work points at its nodes moved by
// the offsets.
MeshMember bar(std::uint32_t start, std::uint32_t end, std::optional<double> axial, Vec3 start_offset = {},
               Vec3 end_offset = {}) {
  const Vec3& a = kNodes.at(start);
  const Vec3& b = kNodes.at(end);
  return {start, end,
          std::pair{Vec3{a[0] + start_offset[0], a[1] + start_offset[1], a[2] + start_offset[2]},
                    Vec3{b[0] + end_offset[0], b[1] + end_offset[1], b[2] + end_offset[2]}},
          false, axial};
}

MeshMember link(std::uint32_t start, std::uint32_t end, std::optional<double> axial = -10.0) {
  MeshMember m = bar(start, end, axial);
  m.rigid = true;
  return m;
}

TEST(SingleElementCompressionRuns, FindsCompressedMembersAloneInTheirRun) {
  struct Case {
    std::string what;
    std::vector<MeshMember> members;
    std::vector<std::size_t> alone;
  };
  const Vec3 back{-0.3, 0, 0};
  const std::vector<Case> cases{
      {"no members", {}, {}},
      {"column split into two collinear elements", {bar(1, 2, -10.0), bar(2, 3, -10.0)}, {}},
      {"the same, one element reversed", {bar(2, 1, -10.0), bar(2, 3, -10.0)}, {}},
      {"unsplit column", {bar(1, 3, -10.0)}, {0}},
      {"column meeting a beam at a right angle", {bar(1, 2, -10.0), bar(2, 4, std::nullopt)}, {0}},
      {"both compressed at a right angle", {bar(1, 2, -10.0), bar(2, 4, -10.0)}, {0, 1}},
      {"three at a node, two collinear: not joined", {bar(1, 2, -10.0), bar(2, 3, -10.0), bar(2, 4, 5.0)}, {0, 1}},
      {"below threshold, at it, tension, no force",
       {bar(1, 3, -0.5), bar(2, 4, -1.0), bar(3, 5, 10.0), bar(1, 4, std::nullopt)},
       {1}},
      {"chain of four in shuffled order", {bar(3, 5, -1.0), bar(1, 2, -1.0), bar(5, 6, -1.0), bar(2, 3, -1.0)}, {}},
      {"kink beyond 0.001 breaks the run", {bar(3, 5, -10.0), bar(5, 7, -10.0)}, {0, 1}},
      {"member with both ends at one node", {bar(2, 2, -10.0), bar(1, 3, -10.0)}, {0, 1}},
      {"no chord: not joined", {bar(1, 2, -10.0), MeshMember{2, 3, std::nullopt, false, -10.0}}, {0, 1}},
      // Runs follow the flexible ends, not the nodes.
      {"first member reaching its node 0.3 m aside through an offset",
       {bar(8, 2, -10.0, back), bar(2, 3, -10.0)},
       {}},
      {"its node aside without the offset: a kink", {bar(8, 2, -10.0), bar(2, 3, -10.0)}, {0, 1}},
      {"offsets across both ends of a one-element strut", {bar(8, 9, -10.0, back, back)}, {0}},
      {"an offset turning a collinear chain aside", {bar(1, 2, -10.0, {}, {0.3, 0, 0}), bar(2, 3, -10.0)}, {0, 1}},
      // Rigid members are links: never judged, never a run's element; they
      // tie their nodes into one body where the members around meet.
      {"a compressed link alone", {link(1, 4)}, {}},
      {"a link in line with one element: still one element", {bar(1, 2, -10.0), link(2, 3)}, {0}},
      {"a link in line between two elements", {bar(1, 2, -10.0), link(2, 5), bar(5, 6, -10.0)}, {}},
      {"a link aside at a node of a chain", {bar(1, 2, -10.0), bar(2, 3, -10.0), link(2, 4)}, {}},
      {"a beam on a link at a node of a chain: three meet", {bar(1, 2, -10.0), bar(2, 3, -10.0), link(2, 4),
                                                             bar(4, 5, std::nullopt)},
       {0, 1}},
      {"a link across the strut's ends", {link(8, 1), bar(1, 2, -10.0), bar(2, 3, -10.0), link(3, 9)}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(single_element_compression_runs(c.members, kThreshold), c.alone) << c.what;
  }
}

// Work points that are collinear but for round-off, at the magnitudes of a
// document in metres and of one in millimetres converted to metres.
TEST(SingleElementCompressionRuns, RoundOffKeepsARunStraight) {
  for (const double scale : {1.0, 1e-3}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const double a = 0.1 * scale + 0.2 * scale;  // 0.30000000000000004 · scale
    const double l = 0.7 * scale;
    const MeshMember first{1, 2, std::pair{Vec3{a, 0, 0}, Vec3{0, l, 0}}, false, -10.0};
    // The first member's start, at the node a aside, brought back by −0.3.
    MeshMember offset = first;
    offset.chord->first = {a - 0.3 * scale, 0, 0};
    const MeshMember second{2, 3, std::pair{Vec3{0, l, 0}, Vec3{0, 3 * l, 0}}, false, -10.0};
    EXPECT_EQ(single_element_compression_runs(std::vector{offset, second}, kThreshold), std::vector<std::size_t>{});
    EXPECT_EQ(single_element_compression_runs(std::vector{first, second}, kThreshold),
              (std::vector<std::size_t>{0, 1}));
  }
}

}  // namespace buckling_meta_test
}  // namespace keld::buckling_meta
