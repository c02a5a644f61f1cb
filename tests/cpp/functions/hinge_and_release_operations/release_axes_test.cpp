// Release frames of a member's two end hinges.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "functions/hinge_and_release_operations/release_axes.h"

namespace keld::hinge_and_release_operations {
namespace release_axes_test {

using hinge_and_release_operations::frame_matrix;
using hinge_and_release_operations::release_frames;
using hinge_and_release_operations::ReleaseFrames;

// Id and released moment are the same in each hinge, so rows built from it differ only in their
// axes.
MemberHinge hinge_with(ReleaseAxes axes) {
  MemberHinge h;
  h.id = 1;
  h.rotational_release_mz = 0.0;
  h.rotation_axes = axes;
  return h;
}

const ReleaseFrame kIdentity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(ReleaseFrames, PerEndFromTheHingesAxes) {
  const MemberHinge global = hinge_with(ReleaseAxes::global());
  const MemberHinge local = hinge_with(ReleaseAxes::local());
  // Neither unit nor orthogonal on purpose: (2,0,0) scales to (1,0,0), (1,1,0) less its x part
  // leaves (0,1,0), and their cross product is (0,0,1), hence kIdentity below.
  const MemberHinge user = hinge_with(ReleaseAxes::user({2, 0, 0}, {1, 1, 0}));
  // The second vector is -2 times the first, so the pair spans no plane to build a frame from.
  const MemberHinge parallel = hinge_with(ReleaseAxes::user({1, 2, 3}, {-2, -4, -6}));
  const MemberHinge zero_y = hinge_with(ReleaseAxes::user({1, 0, 0}, {0, 0, 0}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MemberHinge not_finite = hinge_with(ReleaseAxes::user({1, 0, 0}, {0, nan, 1}));

  struct Row {
    const char* what;
    const MemberHinge* start;
    const MemberHinge* end;
    ReleaseFrames expected;
  };
  // A null pointer is an end without a hinge. Each end is resolved alone: an unusable start still
  // leaves the end its frame.
  const Row rows[] = {
      {"no hinges", nullptr, nullptr, {}},
      {"Global start, no end hinge", &global, nullptr, {kIdentity, std::nullopt}},
      {"Local axes give none", &local, &local, {}},
      {"User axes at the end", &local, &user, {std::nullopt, kIdentity}},
      {"parallel User vectors give none", &parallel, &global, {std::nullopt, kIdentity}},
      {"zero User y gives none", &zero_y, nullptr, {}},
      {"NaN User component gives none", nullptr, &not_finite, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(release_frames(row.start, row.end), row.expected) << row.what;
  }
}

TEST(ReleaseFrames, UserFrameMatchesReleaseAxesFrame) {
  const MemberHinge h = hinge_with(ReleaseAxes::user({0, 0, 2}, {3, 0, 5}));
  const ReleaseFrames f = release_frames(&h, &h);
  // Two empty optionals compare equal, so without this check the comparisons below could pass with
  // no frame at all.
  ASSERT_TRUE(f.start.has_value());
  EXPECT_EQ(f.start, h.rotation_axes.frame());
  EXPECT_EQ(f.end, f.start);
}

TEST(ReleaseFrames, MatrixHasTheAxesAsColumns) {
  // The second vector is already perpendicular to the first, so it only needs scaling, to (0,0,1).
  const auto frame = ReleaseAxes::user({1, 1, 0}, {0, 0, 3}).frame();
  ASSERT_TRUE(frame.has_value());
  const Eigen::Matrix3d m = frame_matrix(*frame);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m(i, 0), frame->e_x[i]);
    EXPECT_EQ(m(i, 1), frame->e_y[i]);
    EXPECT_EQ(m(i, 2), frame->e_z[i]);
  }
  // Release components to global: the release x axis lands on e_x.
  EXPECT_LT((m * Eigen::Vector3d::UnitX() - Eigen::Vector3d(1, 1, 0).normalized()).norm(), 1e-15);
  // Orthonormal columns make the transpose the inverse, which takes global components back to
  // release axes; the tolerance covers rounding from dividing by √2.
  EXPECT_LT((m.transpose() * m - Eigen::Matrix3d::Identity()).norm(), 1e-15);
}

}  // namespace release_axes_test
}  // namespace keld::hinge_and_release_operations
