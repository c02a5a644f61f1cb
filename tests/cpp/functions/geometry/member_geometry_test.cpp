// Member geometry: local axes and T, rigid end offsets, element length, the
// principal-axis rotation and displaced work points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "models/members/section.h"

namespace keld::geometry {
namespace member_geometry_test {


constexpr double kTol = 1e-14;

std::string message_of(const auto& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "(no exception)";
}

struct AxesCase {
  const char* what;
  Vec3 a;
  Vec3 b;
  double roll;  // radians
  Eigen::Vector3d x, y, z;
};

class LocalAxes : public ::testing::TestWithParam<AxesCase> {};

TEST_P(LocalAxes, MatchHandValues) {
  const AxesCase& c = GetParam();
  const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions(c.a, c.b, c.roll);
  EXPECT_LT((lambda.row(0).transpose() - c.x).norm(), kTol) << c.what << "\n" << lambda;
  EXPECT_LT((lambda.row(1).transpose() - c.y).norm(), kTol) << c.what << "\n" << lambda;
  EXPECT_LT((lambda.row(2).transpose() - c.z).norm(), kTol) << c.what << "\n" << lambda;
}

const double kHalfPi = std::numbers::pi / 2.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Members, LocalAxes,
    ::testing::Values(
        AxesCase{"along X: identity", {0, 0, 0}, {5, 0, 0}, 0.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        AxesCase{"along Y: global Z is the reference", {1, 1, 1}, {1, 4, 1}, 0.0, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        AxesCase{"along -Y", {0, 3, 0}, {0, 0, 0}, 0.0, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
        AxesCase{"along Z is horizontal: global Y reference", {0, 0, 0}, {0, 0, 2}, 0.0, {0, 0, 1}, {0, 1, 0},
                 {-1, 0, 0}},
        AxesCase{"along X rolled by 90°", {0, 0, 0}, {5, 0, 0}, kHalfPi, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        AxesCase{"along Y rolled by 90°", {0, 0, 0}, {0, 2, 0}, kHalfPi, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        AxesCase{"inclined in the XY plane", {0, 0, 0}, {3, 4, 0}, 0.0, {0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}},
        AxesCase{"a NaN roll counts as none", {0, 0, 0}, {3, 4, 0}, kNaN, {0.6, 0.8, 0}, {-0.8, 0.6, 0},
                 {0, 0, 1}}));

TEST(LocalAxesFarFromTheOrigin, RoundOffOfTheCoordinatesGivesNoSlope) {
  // A 50 mm member along Y at X = 600 km whose end lies one ulp (1.16e-10 m)
  // off line in X has the axes of the member on line, exactly; a real
  // 1e-6 m off line tilts x by 2e-5 towards X.
  const double far = 6e5;
  const Vec3 a{far, 0.0, 0.0};
  const Eigen::Matrix3d on_line = local_rotation_from_positions(a, Vec3{far, 0.05, 0.0}, 0.0);
  EXPECT_EQ(local_rotation_from_positions(a, Vec3{std::nextafter(far, 1e6), 0.05, 0.0}, 0.0), on_line);
  const Eigen::Matrix3d tilted = local_rotation_from_positions(a, Vec3{far + 1e-6, 0.05, 0.0}, 0.0);
  EXPECT_NEAR(tilted(0, 0), 2e-5, 2e-5 * 1e-4);  // the 1e-6 m itself is known to an ulp of 600 km
}

TEST(LocalAxesVertical, SwitchesToGlobalZOnlyAboveTheThreshold) {
  // x · Y = 0.9999 exactly keeps global Y as reference: z = x × Y ∥ +Z.
  const double s = std::sqrt(1.0 - 0.9999 * 0.9999);
  const Eigen::Vector3d chord{s, 0.9999, 0.0};
  ASSERT_EQ((chord / chord.norm()).dot(Eigen::Vector3d::UnitY()), 0.9999);  // the case is on the boundary
  const Eigen::Matrix3d at = geometry::local_rotation_from_positions({0, 0, 0}, {s, 0.9999, 0}, 0.0);
  EXPECT_LT((at.row(2).transpose() - Eigen::Vector3d::UnitZ()).norm(), kTol) << at;

  // Just above: global Z is the reference, z = x × Z, nearly +X.
  const double s2 = std::sqrt(1.0 - 0.99991 * 0.99991);
  const Eigen::Matrix3d above = geometry::local_rotation_from_positions({0, 0, 0}, {s2, 0.99991, 0}, 0.0);
  const Eigen::Vector3d x = above.row(0).transpose();
  EXPECT_LT((above.row(2).transpose() - x.cross(Eigen::Vector3d::UnitZ()).normalized()).norm(), kTol) << above;
  EXPECT_GT(above(2, 0), 0.9999);
}

TEST(LocalAxesRandom, OrthonormalRightHandedAndRolledAboutX) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  std::uniform_real_distribution<double> angle(-2.0 * std::numbers::pi, 2.0 * std::numbers::pi);
  std::uniform_real_distribution<double> tiny(-1e-3, 1e-3);
  for (int i = 0; i < 500; ++i) {
    const Vec3 a{coord(rng), coord(rng), coord(rng)};
    Vec3 b{coord(rng), coord(rng), coord(rng)};
    if (i % 5 == 0) b = {a[0] + tiny(rng), a[1] + coord(rng), a[2] + tiny(rng)};  // near vertical
    const double psi = angle(rng);

    const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions(a, b, psi);
    const Eigen::Matrix3d plain = geometry::local_rotation_from_positions(a, b, 0.0);
    SCOPED_TRACE(i);
    EXPECT_LT((lambda * lambda.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-13);
    EXPECT_NEAR(lambda.determinant(), 1.0, 1e-13);
    const Eigen::Vector3d chord = Eigen::Vector3d{b[0], b[1], b[2]} - Eigen::Vector3d{a[0], a[1], a[2]};
    EXPECT_LT((lambda.row(0).transpose() - chord.normalized()).norm(), 1e-13);
    // The roll turns y towards z by ψ.
    EXPECT_NEAR(lambda.row(1).dot(plain.row(1)), std::cos(psi), 1e-13);
    EXPECT_NEAR(lambda.row(1).dot(plain.row(2)), std::sin(psi), 1e-13);
    // Without roll, local z is horizontal (normal to global Y) unless the
    // member is near vertical, when it is normal to global Z.
    const double towards_y = std::fabs(plain(0, 1));
    EXPECT_NEAR(plain(2, towards_y > 0.9999 ? 2 : 1), 0.0, 1e-13);

    const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(a, b, psi);
    EXPECT_LT((t * t.transpose() - dofs::Matrix14::Identity()).norm(), 1e-13);
    EXPECT_EQ(hinge_and_release_operations::member_rotation(t), lambda);
  }
}

TEST(Transformation, BlockDiagonalWithUnitWarping) {
  const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions({0, 0, 0}, {1, 2, 3}, 0.3);
  const dofs::Matrix14 t = geometry::transformation_from_rotation(lambda);
  dofs::Matrix14 expected = dofs::Matrix14::Zero();
  for (const int k : {0, 3, 7, 10}) expected.block<3, 3>(k, k) = lambda;
  expected(6, 6) = 1.0;
  expected(13, 13) = 1.0;
  EXPECT_EQ(t, expected);
}

TEST(Transformation, DegenerateChordStops) {
  const std::string same = "Start and end nodes are the same or too close to define a direction.";
  EXPECT_EQ(message_of([] { (void)geometry::local_rotation_from_positions({1, 2, 3}, {1, 2, 3}, 0.0); }), same);
  EXPECT_EQ(message_of([] { (void)geometry::local_rotation_from_positions({0, 0, 0}, {5e-13, 0, 0}, 0.0); }), same);

  // Distinct nodes whose offsets bring the work points together.
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 0, 0, 0}}, {2, Node{2, 2, 0, 0}}};
  Member m{.id = 4, .start_node_id = 1, .end_node_id = 2};
  m.start_offset = MemberEndOffset{1, 0, 0};
  m.end_offset = MemberEndOffset{-1, 0, 0};
  EXPECT_EQ(message_of([&] { (void)geometry::calculate_transformation_matrix_3d(m, nodes); }), same);
  EXPECT_EQ(geometry::calculate_length(m, nodes), 0.0);
}

// Input that gives a member no local axes is reported as an error naming
// the member, before any transformation is asked for: end offsets that
// bring its ends together, or coordinates whose squares overflow.
TEST(Transformation, MembersWithoutLocalAxesAreNamed) {
  std::unordered_map<std::uint32_t, Node> nodes{
      {1, Node{1, 0, 0, 0}}, {2, Node{2, 2, 0, 0}}, {3, Node{3, 1e300, 0, 0}}, {4, Node{4, -1e300, 0, 0}}};
  Member joined{.id = 4, .start_node_id = 1, .end_node_id = 2};
  joined.start_offset = MemberEndOffset{1, 0, 0};
  joined.end_offset = MemberEndOffset{-1, 0, 0};
  Member far{.id = 5, .start_node_id = 1, .end_node_id = 3, .member_type = MemberType::Truss};
  Member apart{.id = 6, .start_node_id = 4, .end_node_id = 3};
  Member sound{.id = 7, .start_node_id = 1, .end_node_id = 2};
  sound.end_offset = MemberEndOffset{-1.5, 0, 0};
  const auto error = [&](const Member& m) {
    return geometry::local_axes_error(m, m.work_point_start(nodes), m.work_point_end(nodes));
  };
  EXPECT_EQ(error(joined),
            "Member 4 (Normal) from node 1 to node 2: Start and end nodes are the same or too close to define a "
            "direction. Its work points, its nodes moved by its end offsets, lie within 1e-12 m of each other: a "
            "member needs two distinct ends.");
  const std::string too_large =
      ": the distance between its work points is not a finite number, so the member has no direction. Its node "
      "coordinates or end offsets are too large to compute with; keep them below 1e150 in size.";
  EXPECT_EQ(error(far), "Member 5 (Truss) from node 1 to node 3" + too_large);
  EXPECT_EQ(error(apart), "Member 6 (Normal) from node 4 to node 3" + too_large);
  EXPECT_EQ(error(sound), std::nullopt);
  // Today such a member would stop the transformation as a broken invariant.
  EXPECT_EQ(message_of([&] { (void)geometry::calculate_transformation_matrix_3d(far, nodes); }),
            "Cannot define a valid local_z axis.");
}

TEST(WorkPoints, LengthAndTransformationUseTheOffsets) {
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 0, 0, 0}}, {2, Node{2, 4, 0, 0}}};
  Member m{.id = 1, .start_node_id = 1, .end_node_id = 2};
  EXPECT_EQ(geometry::calculate_length(m, nodes), 4.0);

  // The work points (0, 0, 0.5) and (4, 3, 0.5): length 5, x = (0.8, 0.6, 0).
  m.start_offset = MemberEndOffset{0, 0, 0.5};
  m.end_offset = MemberEndOffset{0, 3, 0.5};
  m.rotation_angle = 0.25;
  EXPECT_DOUBLE_EQ(geometry::calculate_length(m, nodes), 5.0);
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(m, nodes);
  EXPECT_EQ(t, geometry::calculate_transformation_matrix_3d_from_positions({0, 0, 0.5}, {4, 3, 0.5}, 0.25));
  EXPECT_LT((t.row(0).head<3>().transpose() - Eigen::Vector3d{0.8, 0.6, 0}).norm(), kTol);

  // A node missing from the map is a broken invariant.
  Member orphan{.id = 9, .start_node_id = 1, .end_node_id = 7};
  EXPECT_THROW((void)geometry::calculate_length(orphan, nodes), std::logic_error);
}

TEST(OffsetTransformation, RigidArmTerms) {
  Member m{.id = 1, .start_node_id = 1, .end_node_id = 2};
  EXPECT_EQ(geometry::build_offset_transformation(m), dofs::Matrix14::Identity());

  const double e = 0.35;
  m.start_offset = MemberEndOffset{0, 0, e};
  dofs::Matrix14 o = geometry::build_offset_transformation(m);
  EXPECT_EQ(o(0, 4), e);
  EXPECT_EQ(o(1, 3), -e);
  dofs::Matrix14 expected = dofs::Matrix14::Identity();
  expected(0, 4) = e;
  expected(1, 3) = -e;
  EXPECT_EQ(o, expected);  // a zero component still writes its (zero) terms, nothing else changes

  // The end block: rows 7..9 against columns 10..12.
  m.start_offset.reset();
  m.end_offset = MemberEndOffset{1, 2, 3};
  o = geometry::build_offset_transformation(m);
  expected = dofs::Matrix14::Identity();
  expected(7, 11) = 3;
  expected(7, 12) = -2;
  expected(8, 10) = -3;
  expected(8, 12) = 1;
  expected(9, 10) = 2;
  expected(9, 11) = -1;
  EXPECT_EQ(o, expected);
}

TEST(OffsetTransformation, WorkPointTranslationIsUPlusThetaCrossD) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 1, 2, 3}}, {2, Node{2, 6, 2, 1}}};
  Member m{.id = 1, .start_node_id = 1, .end_node_id = 2};
  m.start_offset = MemberEndOffset{v(rng), v(rng), v(rng)};
  m.end_offset = MemberEndOffset{v(rng), v(rng), v(rng)};
  const dofs::Matrix14 o = geometry::build_offset_transformation(m);
  for (int i = 0; i < 20; ++i) {
    dofs::Vector14 u;
    for (int k = 0; k < 14; ++k) u(k) = v(rng);
    const dofs::Vector14 w = o * u;
    const Eigen::Vector3d ds{m.start_offset->x, m.start_offset->y, m.start_offset->z};
    const Eigen::Vector3d de{m.end_offset->x, m.end_offset->y, m.end_offset->z};
    EXPECT_LT((w.segment<3>(0) - (u.segment<3>(0) + u.segment<3>(3).cross(ds))).norm(), 1e-15);
    EXPECT_LT((w.segment<3>(7) - (u.segment<3>(7) + u.segment<3>(10).cross(de))).norm(), 1e-15);
    EXPECT_EQ(w.segment<4>(3), u.segment<4>(3));  // rotations and warping pass through
    EXPECT_EQ(w.segment<4>(10), u.segment<4>(10));

    // The displaced work points are the work points moved by O u.
    const auto [start, end] = geometry::deformed_positions(m, nodes, u);
    const Vec3 a = m.work_point_start(nodes);
    const Vec3 b = m.work_point_end(nodes);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(start[k], a[k] + w(k), 1e-15);
      EXPECT_NEAR(end[k], b[k] + w(7 + k), 1e-15);
    }
  }
}

TEST(DeformedPositions, HandValuesAndShortVector) {
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 0, 0, 0}}, {2, Node{2, 3, 0, 0}}};
  Member m{.id = 1, .start_node_id = 1, .end_node_id = 2};
  m.start_offset = MemberEndOffset{0, 0, 0.5};
  dofs::Vector14 u = dofs::Vector14::Zero();
  u(4) = 1.0;   // start rotation θ = (0, 1, 0): the arm (0, 0, 0.5) swings by (0.5, 0, 0)
  u(7) = 0.1;   // end translation
  u(11) = 2.0;  // end rotation without an end offset: no effect on the point
  const auto [start, end] = geometry::deformed_positions(m, nodes, u);
  EXPECT_EQ(start, (Vec3{0.5, 0.0, 0.5}));
  EXPECT_EQ(end, (Vec3{3.1, 0.0, 0.0}));

  const Eigen::VectorXd short_u = Eigen::VectorXd::Zero(13);
  EXPECT_EQ(message_of([&] { (void)geometry::deformed_positions(m, nodes, short_u); }), "Matrix index out of bounds.");
}

Section section_at(double angle_deg) {
  Section s;
  s.id = 3;
  s.i_y = 2e-6;
  s.i_z = 1e-6;
  s.principal_axis_angle = angle_deg;
  return s;
}

TEST(PrincipalAxisRotation, NoneAtZeroAngle) {
  EXPECT_FALSE(geometry::principal_axis_rotation_matrix(section_at(0.0), false).has_value());
  EXPECT_FALSE(geometry::principal_axis_rotation_matrix(section_at(0.0), true).has_value());
  EXPECT_FALSE(geometry::principal_axis_rotation_matrix(section_at(1e-13), false).has_value());
  EXPECT_TRUE(geometry::principal_axis_rotation_matrix(section_at(1e-11), false).has_value());
}

TEST(PrincipalAxisRotation, MirroredMemberUsesTheNegatedAngle) {
  for (const bool mirror : {false, true}) {
    const auto p = geometry::principal_axis_rotation_matrix(section_at(30.0), mirror);
    ASSERT_TRUE(p.has_value());
    const double a = (mirror ? -30.0 : 30.0) * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    dofs::Matrix14 expected = dofs::Matrix14::Zero();
    for (const int i : {0, 3, 6, 7, 10, 13}) expected(i, i) = 1.0;
    for (const int i : {1, 4, 8, 11}) {
      expected(i, i) = c;
      expected(i, i + 1) = s;
      expected(i + 1, i) = -s;
      expected(i + 1, i + 1) = c;
    }
    EXPECT_LT((*p - expected).norm(), 1e-15) << "mirror " << mirror;
    EXPECT_LT((p->transpose() * *p - dofs::Matrix14::Identity()).norm(), 1e-15);
  }
  // y' = c·y + s·z: a unit vector along member y has c on y' and −s on z'.
  const auto p = geometry::principal_axis_rotation_matrix(section_at(30.0), false);
  dofs::Vector14 along_y = dofs::Vector14::Zero();
  along_y(1) = 1.0;
  const dofs::Vector14 principal = *p * along_y;
  EXPECT_NEAR(principal(1), std::sqrt(3.0) / 2.0, 1e-15);
  EXPECT_NEAR(principal(2), -0.5, 1e-15);
}

TEST(PrincipalAxisRotation, SectionWithoutPrincipalAxesStops) {
  Section s = section_at(30.0);
  s.principal_axis_angle = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)geometry::principal_axis_rotation_matrix(s, false), std::logic_error);
}

}  // namespace member_geometry_test
}  // namespace keld::geometry
