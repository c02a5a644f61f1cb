#include "functions/surface_loads/surface_load_expansion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::surface_loads {
namespace surface_load_expansion_test {

constexpr double kQ = 2500.0;  // N/m²
constexpr double kTol = 1e-9;

// Members between given points; each member gets its own two nodes.
class Panel {
 public:
  void beam(std::array<double, 3> a, std::array<double, 3> b) {
    const auto next = static_cast<std::uint32_t>(nodes_.size() + 1);
    nodes_.push_back(test::node(next, a[0], a[1], a[2]));
    nodes_.push_back(test::node(next + 1, b[0], b[1], b[2]));
    members_.push_back(test::member(static_cast<std::uint32_t>(members_.size() + 1), next, next + 1));
  }
  // A beam along X at height Y = 3 and depth z, from x0 to x1.
  void along_x(double z, double x0 = 0.0, double x1 = 6.0) { beam({x0, 3.0, z}, {x1, 3.0, z}); }
  void along_z(double x, double z0 = 0.0, double z1 = 4.0) { beam({x, 3.0, z0}, {x, 3.0, z1}); }
  std::vector<Member>& members() { return members_; }
  std::vector<Node>& nodes() { return nodes_; }

  [[nodiscard]] std::expected<std::vector<DistributedLoad>, std::string> expand(
      const std::vector<SurfaceLoad>& loads) const {
    NodeMap map;
    for (const Node& n : nodes_) map[n.id] = &n;
    return expand_surface_loads(loads, members_, map);
  }

 private:
  std::vector<Node> nodes_;
  std::vector<Member> members_;
};

SurfaceLoad polygon_load(std::vector<SurfaceLoadVertex> vertices, std::uint32_t id = 7) {
  SurfaceLoad s;
  s.id = id;
  s.polygon = std::move(vertices);
  s.magnitude = kQ;
  s.direction = {0.0, -1.0, 0.0};
  return s;
}

// The 6 × 4 panel at Y = 3: X from 0 to 6, Z from 0 to 4.
SurfaceLoad rectangle(std::uint32_t id = 7) {
  return polygon_load({{0, 3, 0}, {6, 3, 0}, {6, 3, 4}, {0, 3, 4}}, id);
}

// Member id -> line load per metre; fails the test on a member loaded twice.
std::map<std::uint32_t, const DistributedLoad*> by_member(const std::vector<DistributedLoad>& loads) {
  std::map<std::uint32_t, const DistributedLoad*> m;
  for (const DistributedLoad& l : loads) {
    EXPECT_TRUE(m.emplace(l.member, &l).second) << "member " << l.member << " loaded twice";
  }
  return m;
}

// Σ magnitude × loaded length, for loads on members of length `length`.
double total(const std::vector<DistributedLoad>& loads, const std::vector<Member>& members,
             const std::vector<Node>& nodes) {
  double sum = 0.0;
  for (const DistributedLoad& l : loads) {
    const Member& m = members[l.member - 1];
    const Node& a = nodes[m.start_node_id - 1];
    const Node& b = nodes[m.end_node_id - 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    sum += l.magnitude * (l.end_frac - l.start_frac) * length;
  }
  return sum;
}

TEST(SurfaceLoadExpansion, ThreeBeamsTakeTributaryStripsOfTheWholePanel) {
  Panel p;
  p.along_x(0.0);
  p.along_x(2.0);
  p.along_x(4.0);
  const auto loads = p.expand({rectangle()});
  ASSERT_TRUE(loads.has_value()) << loads.error();
  ASSERT_EQ(loads->size(), 3U);
  const std::array<double, 3> widths{1.0, 2.0, 1.0};
  for (const DistributedLoad& l : *loads) {
    EXPECT_EQ(l.id, 7U);
    EXPECT_NEAR(l.magnitude, widths[l.member - 1] * kQ, kTol * kQ) << "member " << l.member;
    EXPECT_EQ(l.end_magnitude, l.magnitude);
    EXPECT_EQ(l.direction, (std::array<double, 3>{0.0, -1.0, 0.0}));
    EXPECT_NEAR(l.start_frac, 0.0, kTol);
    EXPECT_NEAR(l.end_frac, 1.0, kTol);
  }
  EXPECT_NEAR(total(*loads, p.members(), p.nodes()), 24.0 * kQ, 1e-9 * 24.0 * kQ);

  // Reversed vertex order: the same loads (their order may differ).
  SurfaceLoad reversed = rectangle();
  std::reverse(reversed.polygon.begin(), reversed.polygon.end());
  const auto again = p.expand({reversed});
  ASSERT_TRUE(again.has_value()) << again.error();
  const auto first = by_member(*loads);
  const auto second = by_member(*again);
  ASSERT_EQ(second.size(), 3U);
  for (const auto& [member, load] : first) {
    EXPECT_NEAR(second.at(member)->magnitude, load->magnitude, kTol * kQ);
    EXPECT_NEAR(second.at(member)->start_frac, load->start_frac, kTol);
    EXPECT_NEAR(second.at(member)->end_frac, load->end_frac, kTol);
  }
}

// The pieces of one beam line share the line's strip: splitting a beam line
// into collinear members never loses load.
TEST(SurfaceLoadExpansion, CollinearPiecesOfABeamLineShareItsStrip) {
  struct Split {
    const char* name;
    std::vector<double> edge0;   // split points of the beam at Z = 0
    std::vector<double> middle;  // of the beam at Z = 2
    std::vector<double> edge4;   // of the beam at Z = 4
  };
  const std::vector<Split> splits{
      {"middle halved", {}, {3.0}, {}},
      {"every line split", {2.0}, {3.0}, {1.0, 5.0}},
      {"middle in three unequal parts", {}, {0.5, 4.0}, {}},
  };
  for (const Split& s : splits) {
    Panel p;
    std::map<std::uint32_t, double> width;  // member -> expected strip width
    const auto line = [&](double z, const std::vector<double>& cuts, double w) {
      double x0 = 0.0;
      std::vector<double> ends = cuts;
      ends.push_back(6.0);
      for (double x1 : ends) {
        p.along_x(z, x0, x1);
        width[static_cast<std::uint32_t>(p.members().size())] = w;
        x0 = x1;
      }
    };
    line(0.0, s.edge0, 1.0);
    line(2.0, s.middle, 2.0);
    line(4.0, s.edge4, 1.0);
    const auto loads = p.expand({rectangle()});
    ASSERT_TRUE(loads.has_value()) << s.name << ": " << loads.error();
    const auto got = by_member(*loads);
    ASSERT_EQ(got.size(), width.size()) << s.name;
    for (const auto& [member, w] : width) {
      EXPECT_NEAR(got.at(member)->magnitude, w * kQ, kTol * kQ) << s.name << ", member " << member;
      EXPECT_NEAR(got.at(member)->start_frac, 0.0, kTol) << s.name;
      EXPECT_NEAR(got.at(member)->end_frac, 1.0, kTol) << s.name;
    }
    EXPECT_NEAR(total(*loads, p.members(), p.nodes()), 24.0 * kQ, 1e-9 * 24.0 * kQ) << s.name;
  }
}

// Coincident members on one line share its load where they overlap, so the
// line still carries its strip once.
TEST(SurfaceLoadExpansion, OverlappingPiecesOfALineShareItsLoad) {
  Panel p;
  p.along_x(0.0);
  p.along_x(2.0);            // member 2: X 0 … 6
  p.along_x(2.0);            // member 3: the same line again
  p.along_x(4.0, 0.0, 4.0);  // members 4 and 5 overlap over X 2 … 4
  p.along_x(4.0, 6.0, 2.0);  // (member 5 runs backwards)
  const auto loads = p.expand({rectangle()});
  ASSERT_TRUE(loads.has_value()) << loads.error();
  EXPECT_NEAR(total(*loads, p.members(), p.nodes()), 24.0 * kQ, 1e-9 * 24.0 * kQ);

  struct Piece {
    std::uint32_t member;
    double start_frac;
    double end_frac;
    double magnitude;  // in q
  };
  // Edge strips at Z = 0 and Z = 4 are 1 m wide, the middle one 2 m.
  const std::vector<Piece> want{
      {1, 0.0, 1.0, 1.0},  {2, 0.0, 1.0, 1.0},  {3, 0.0, 1.0, 1.0},  {4, 0.0, 0.5, 1.0},
      {4, 0.5, 1.0, 0.5},  {5, 0.0, 0.5, 1.0},  {5, 0.5, 1.0, 0.5},
  };
  std::vector<Piece> got;
  for (const DistributedLoad& l : *loads) got.push_back({l.member, l.start_frac, l.end_frac, l.magnitude / kQ});
  std::sort(got.begin(), got.end(), [](const Piece& a, const Piece& b) {
    return a.member != b.member ? a.member < b.member : a.start_frac < b.start_frac;
  });
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].member, want[i].member) << i;
    EXPECT_NEAR(got[i].start_frac, want[i].start_frac, kTol) << i;
    EXPECT_NEAR(got[i].end_frac, want[i].end_frac, kTol) << i;
    EXPECT_NEAR(got[i].magnitude, want[i].magnitude, kTol) << i;
  }
}

TEST(SurfaceLoadExpansion, AxisFollowsTheMostParallelMemberLengthOrTheGivenDirection) {
  Panel p;
  p.along_x(0.0);
  p.along_x(2.0);
  p.along_x(4.0);
  p.along_z(0.0);
  p.along_z(6.0);

  // Three X beams against two Z beams: the axis is X, the Z beams get nothing.
  const auto chosen = p.expand({rectangle()});
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  const auto x_axis = by_member(*chosen);
  EXPECT_EQ(x_axis.size(), 3U);
  EXPECT_FALSE(x_axis.contains(4));
  EXPECT_FALSE(x_axis.contains(5));

  // Along Z: the two Z beams take 3 m each, the X beams nothing.
  SurfaceLoad along_z = rectangle();
  along_z.distribution_direction = std::array<double, 3>{0.0, 0.0, 1.0};
  const auto given = p.expand({along_z});
  ASSERT_TRUE(given.has_value()) << given.error();
  const auto z_axis = by_member(*given);
  ASSERT_EQ(z_axis.size(), 2U);
  EXPECT_NEAR(z_axis.at(4)->magnitude, 3.0 * kQ, kTol * kQ);
  EXPECT_NEAR(z_axis.at(5)->magnitude, 3.0 * kQ, kTol * kQ);
}

TEST(SurfaceLoadExpansion, MembersAreClippedToThePolygonAndTestedAgainstItsPlane) {
  Panel p;
  p.along_x(2.0, -2.0, 8.0);                // clipped to 0.2 … 0.8
  p.beam({0.0, 3.0, 1.0}, {6.0, 3.0 + 2e-7, 1.0});   // off the plane: passed over
  p.beam({0.0, 3.0, 3.0}, {6.0, 3.0 + 0.5e-7, 3.0}); // within the tolerance
  const auto loads = p.expand({rectangle()});
  ASSERT_TRUE(loads.has_value()) << loads.error();
  const auto got = by_member(*loads);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_FALSE(got.contains(2));
  EXPECT_NEAR(got.at(1)->start_frac, 0.2, kTol);
  EXPECT_NEAR(got.at(1)->end_frac, 0.8, kTol);
  // Lines at Z = 2 and 3: strips 0 … 2.5 and 2.5 … 4.
  EXPECT_NEAR(got.at(1)->magnitude, 2.5 * kQ, 1e-6 * kQ);
  EXPECT_NEAR(got.at(3)->magnitude, 1.5 * kQ, 1e-6 * kQ);

  // A triangle: the beam at Z = 2 is clipped to X = 0 … 3, and the strips
  // reach the triangle's full extent across the axis.
  Panel t;
  t.along_x(0.0);
  t.along_x(2.0);
  const auto tri = t.expand({polygon_load({{0, 3, 0}, {6, 3, 0}, {0, 3, 4}})});
  ASSERT_TRUE(tri.has_value()) << tri.error();
  const auto tg = by_member(*tri);
  ASSERT_EQ(tg.size(), 2U);
  EXPECT_NEAR(tg.at(1)->magnitude, 1.0 * kQ, kTol * kQ);
  EXPECT_NEAR(tg.at(2)->magnitude, 3.0 * kQ, kTol * kQ);
  EXPECT_NEAR(tg.at(2)->start_frac, 0.0, kTol);
  EXPECT_NEAR(tg.at(2)->end_frac, 0.5, kTol);
}

TEST(SurfaceLoadExpansion, LoadsOfSeveralSurfaceLoadsFollowInTheirOrder) {
  Panel p;
  p.along_x(0.0);
  p.along_x(4.0);
  SurfaceLoad second = rectangle(9);
  second.magnitude = 2.0 * kQ;
  const auto loads = p.expand({rectangle(8), second});
  ASSERT_TRUE(loads.has_value()) << loads.error();
  ASSERT_EQ(loads->size(), 4U);
  EXPECT_EQ((*loads)[0].id, 8U);
  EXPECT_EQ((*loads)[1].id, 8U);
  EXPECT_EQ((*loads)[2].id, 9U);
  EXPECT_EQ((*loads)[3].id, 9U);
  EXPECT_NEAR((*loads)[2].magnitude, 4.0 * kQ, kTol * kQ);

  EXPECT_TRUE(p.expand({})->empty());
}

TEST(SurfaceLoadExpansion, RefusalsNameTheLoadAndComeInTheOrderOfTheChecks) {
  Panel p;
  p.along_x(0.0);
  p.along_x(4.0);
  SurfaceLoad along_normal = rectangle(5);
  along_normal.distribution_direction = std::array<double, 3>{0.0, 2.0, 0.0};
  SurfaceLoad across_every_member = rectangle(6);
  across_every_member.distribution_direction = std::array<double, 3>{0.0, 0.0, 1.0};
  struct Case {
    SurfaceLoad load;
    std::string error;
  };
  const std::vector<Case> cases{
      {polygon_load({{0, 3, 0}, {6, 3, 0}}, 3), "SurfaceLoad 3 requires at least three polygon vertices."},
      {polygon_load({{0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0}}, 8),
       "SurfaceLoad 8: Surface load polygon is degenerate."},
      {polygon_load({{0, 0, 0}, {5e-8, 0, 0}, {0, 0, 1000}}, 9),
       "SurfaceLoad 9: Surface load polygon has no valid edge."},
      {polygon_load({{0, 3, 0}, {6, 3, 0}, {6, 3, 4}, {0, 3 + 1e-6, 4}}, 10),
       "SurfaceLoad 10: Surface load polygon must be planar."},
      {polygon_load({{0, 3, 0}, {6, 3, 0}, {6, 3, 2}, {3, 3, 2}, {3, 3, 4}, {0, 3, 4}}, 4),
       "SurfaceLoad 4 currently supports only convex planar polygons."},
      {polygon_load({{0, 9, 0}, {6, 9, 0}, {6, 9, 4}, {0, 9, 4}}, 2),
       "SurfaceLoad 2 does not overlap any coplanar members."},
      {along_normal, "SurfaceLoad 5 has an invalid distribution_direction."},
      {across_every_member, "SurfaceLoad 6 could not find members parallel to its distribution direction."},
  };
  for (const Case& c : cases) {
    const auto got = p.expand({c.load});
    ASSERT_FALSE(got.has_value()) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }

  // The first error ends the whole call, dropping what came before it.
  const auto dropped = p.expand({rectangle(1), cases[5].load});
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error(), cases[5].error);

  // No members at all.
  Panel empty;
  EXPECT_EQ(empty.expand({rectangle(2)}).error(), "SurfaceLoad 2 does not overlap any coplanar members.");
}

TEST(SurfaceLoadExpansion, BrokenMembersFailWhereverTheyLie) {
  // A node missing from the map fails even for a member far from the plane.
  Panel missing;
  missing.along_x(0.0);
  missing.beam({0.0, 50.0, 0.0}, {1.0, 50.0, 0.0});
  missing.members()[1].end_node_id = 99;
  EXPECT_EQ(missing.expand({rectangle()}).error(), "Node 99 not found for member 2");

  // Coincident work points in the plane.
  Panel point;
  point.along_x(0.0);
  point.beam({1.0, 3.0, 1.0}, {1.0, 3.0, 1.0});
  EXPECT_EQ(point.expand({rectangle()}).error(), "Member 2 has zero projected length.");
}

}  // namespace surface_load_expansion_test
}  // namespace keld::surface_loads
