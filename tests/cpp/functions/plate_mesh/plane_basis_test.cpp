// The plane of a surface: 3-vector helpers, the basis and its failures, the
// projection and the lift, and the coordinate key.
#include "functions/plate_mesh/plane_basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace keld::plate_mesh {
namespace plane_basis_test {

void expect_vec_near(const Vec3& a, const Vec3& b, double tol = 1e-12) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(PlaneBasis, VectorHelpers) {
  const Vec3 a{1, 2, 3};
  const Vec3 b{-2, 0.5, 4};
  EXPECT_EQ(sub3(a, b), (Vec3{3, 1.5, -1}));
  EXPECT_DOUBLE_EQ(dot3(a, b), -2 + 1 + 12);
  EXPECT_EQ(cross3(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(cross3(a, b), (Vec3{2 * 4 - 3 * 0.5, 3 * -2 - 1 * 4, 1 * 0.5 - 2 * -2}));
  EXPECT_DOUBLE_EQ(norm3(Vec3{3, 4, 12}), 13.0);
  expect_vec_near(*normalize3(Vec3{0, 3, 4}), Vec3{0, 0.6, 0.8});
  EXPECT_EQ(normalize3(Vec3{1e-9, 0, 0}).error(), "Cannot normalize zero-length vector.");
  EXPECT_TRUE(normalize3(Vec3{2e-9, 0, 0}).has_value());
}

// A tilted rectangle: e1 along the first edge, n by the right-hand rule over
// the first corners, e2 = n × e1; points go to plane coordinates and back.
TEST(PlaneBasis, TiltedRectangleBasisProjectionAndLift) {
  const std::vector<Vec3> corners{{1, 1, 1}, {3, 1, 1}, {3, 1, 4}, {1, 1, 4}};  // in the plane y = 1
  const auto basis = build_plane_basis(corners);
  ASSERT_TRUE(basis.has_value()) << basis.error();
  expect_vec_near(basis->p0, corners[0]);
  expect_vec_near(basis->e1, {1, 0, 0});
  expect_vec_near(basis->n, {0, -1, 0});
  expect_vec_near(basis->e2, {0, 0, 1});
  const PlanePoint c = to_plane(*basis, corners[2]);
  EXPECT_NEAR(c.u, 2.0, 1e-12);
  EXPECT_NEAR(c.v, 3.0, 1e-12);
  expect_vec_near(lift(*basis, c), corners[2]);
  // Off the plane: projected.
  const PlanePoint off = to_plane(*basis, Vec3{2, 5, 2});
  expect_vec_near(lift(*basis, off), Vec3{2, 1, 2});
}

// A first corner repeated: e1 comes from the first edge long enough, n from
// the first pair that spans an area.
TEST(PlaneBasis, SkipsShortFirstEdges) {
  const std::vector<Vec3> corners{{0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {-1, 2, 0}, {-1, 0, 0}};
  const auto basis = build_plane_basis(corners);
  ASSERT_TRUE(basis.has_value()) << basis.error();
  // i = 1: a = 0 (no axis), a × b = 0; i = 2: e1 along y, then n = y × (-1, 2, 0) = +z.
  expect_vec_near(basis->e1, {0, 1, 0});
  expect_vec_near(basis->n, {0, 0, 1});
  expect_vec_near(basis->e2, {-1, 0, 0});
}

TEST(PlaneBasis, Failures) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;
    const char* message;  // nullptr: accepted
  };
  const std::vector<Case> cases{
      {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, "PlateSurface polygon is degenerate."},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, "PlateSurface polygon is degenerate."},
      // The first edge is too short for an axis, yet with a far second
      // point it spans an area: a normal before any axis.
      {"normal before axis", {{0, 0, 0}, {5e-10, 0, 0}, {0, 1e9, 0}, {1, 0, 0}}, "PlateSurface polygon is degenerate."},
      {"2e-6 off the plane", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2e-6}}, "PlateSurface polygon must be planar."},
      {"5e-7 off the plane", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 5e-7}}, nullptr},
  };
  for (const Case& c : cases) {
    const auto basis = build_plane_basis(c.corners);
    if (c.message == nullptr) {
      EXPECT_TRUE(basis.has_value()) << c.name;
    } else {
      ASSERT_FALSE(basis.has_value()) << c.name;
      EXPECT_EQ(basis.error(), c.message) << c.name;
    }
  }
}

TEST(PlaneBasis, CoordinateKey) {
  EXPECT_EQ(coord_key({1.0, -2.5, 0.0}), "1.000000000:-2.500000000:0.000000000");
  // A value that prints as zero has no sign; one that does not keeps it.
  EXPECT_EQ(coord_key({-0.0, 0.0, -1e-12}), "0.000000000:0.000000000:0.000000000");
  EXPECT_EQ(coord_key({-0.0, 0, 0}), coord_key({0.0, 0, 0}));
  EXPECT_EQ(coord_key({-1e-12, 0, 0}), coord_key({1e-12, 0, 0}));
  EXPECT_EQ(coord_key({-4e-10, -6e-10, -1e-9}), "0.000000000:-0.000000001:-0.000000001");
  // Nine digits, correctly rounded from the float's exact value, not from
  // its shortest decimal form: 1.0000000025 is stored just below the tie
  // and rounds down, 1.0000000035 just above and rounds up, 1.5e-9 just
  // below and rounds down.
  EXPECT_EQ(coord_key({1.0000000025, 1.0000000035, 1.5e-9}), "1.000000002:1.000000004:0.000000001");
  EXPECT_EQ(coord_key({0.1 + 0.2, 0, 0}), "0.300000000:0.000000000:0.000000000");
  // Points closer than the last digit merge; no exponent for large values.
  EXPECT_EQ(coord_key({1.0 + 1e-12, 0, 0}), coord_key({1.0, 0, 0}));
  EXPECT_EQ(coord_key({1e12, 0, 0}), "1000000000000.000000000:0.000000000:0.000000000");
}

}  // namespace plane_basis_test
}  // namespace keld::plate_mesh
