// Equivalent end forces of member line loads: closed forms of fixed-end
// beams, statics of the vector, the span and length limits, axial-only
// members, rigid end offsets, and end releases condensed with the real beam
// element (propped cantilevers, release frames, a failing condensation).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "functions/elements/beam_element.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_condensation.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/load_assembler/span_load.h"
#include "models/members/material.h"
#include "models/members/member_hinge.h"
#include "models/members/section.h"
#include "support/builders.h"

namespace keld {
namespace span_load_test {

namespace la = load_assembler;
namespace hro = hinge_and_release_operations;
using dofs::Matrix14;
using dofs::Vector14;
using Eigen::Vector3d;
using test::member;
using test::steel;

constexpr double kQ = 7.5e3;  // N/m
constexpr double kL = 4.0;    // m

DistributedLoad line_load(double q0, double q1, double a, double b, const Vector3d& d) {
  DistributedLoad load;
  load.id = 1;
  load.member = 1;
  load.magnitude = q0;
  load.end_magnitude = q1;
  load.start_frac = a;
  load.end_frac = b;
  load.direction = {d.x(), d.y(), d.z()};
  return load;
}

// Every entry within tol × the largest entry of `want`.
void expect_vector_near(const dofs::Vector14& got, const dofs::Vector14& want, double tol, const std::string& what) {
  const double scale = want.cwiseAbs().maxCoeff();
  for (int i = 0; i < 14; ++i) {
    EXPECT_NEAR(got[i], want[i], tol * scale) << what << ", entry " << i;
  }
}

// The vector with the given start and end forces and moments, warping 0.
dofs::Vector14 vector_of(const Vector3d& fs, const Vector3d& ms, const Vector3d& fe, const Vector3d& me) {
  dofs::Vector14 v = dofs::Vector14::Zero();
  v.segment<3>(0) = fs;
  v.segment<3>(3) = ms;
  v.segment<3>(7) = fe;
  v.segment<3>(10) = me;
  return v;
}

// An inclined member axis, none of its components 0.
Vector3d inclined_axis() { return Vector3d{1.0, 2.0, 2.0} / 3.0; }

TEST(SpanLoadEndForces, UniformLoadAcrossAMemberAlongX) {
  const auto f = la::span_load_end_forces(member(1, 1, 2), line_load(kQ, kQ, 0.0, 1.0, -Vector3d::UnitY()),
                                          Vector3d::UnitX(), nullptr, kL);
  ASSERT_TRUE(f.has_value());
  const double v = kQ * kL / 2.0;
  const double m = kQ * kL * kL / 12.0;
  const dofs::Vector14 want = vector_of({0.0, -v, 0.0}, {0.0, 0.0, -m}, {0.0, -v, 0.0}, {0.0, 0.0, m});
  expect_vector_near(*f, want, 1e-14, "uniform");
  EXPECT_EQ((*f)[6], 0.0);
  EXPECT_EQ((*f)[13], 0.0);
}

// Fixed-end values of a member along +X as multiples of qL (A, V) and qL²
// (M): A0, A1 axial, V0, V1 transverse, M0, M1 the end moments about e × d.
struct FixedEndCase {
  const char* name;
  double q0, q1;  // × q
  double a, b;
  double a0, a1, v0, v1, m0, m1;
};

// Beyond the end (b = 1.2): J0..J3 = 1.2, 0.72, 0.576, 0.5184 (× q), so
// A0 = J0 − J1, V0 = J0 − 3J2 + 2J3, M0 = J1 − 2J2 + J3, M1 = J3 − J2.
const std::vector<FixedEndCase> kFixedEndCases{
    {"uniform", 1.0, 1.0, 0.0, 1.0, 1.0 / 2, 1.0 / 2, 1.0 / 2, 1.0 / 2, 1.0 / 12, -1.0 / 12},
    {"rising", 0.0, 1.0, 0.0, 1.0, 1.0 / 6, 1.0 / 3, 3.0 / 20, 7.0 / 20, 1.0 / 30, -1.0 / 20},
    {"falling", 1.0, 0.0, 0.0, 1.0, 1.0 / 3, 1.0 / 6, 7.0 / 20, 3.0 / 20, 1.0 / 20, -1.0 / 30},
    {"middle half", 1.0, 1.0, 0.25, 0.75, 1.0 / 4, 1.0 / 4, 1.0 / 4, 1.0 / 4, 11.0 / 192, -11.0 / 192},
    {"beyond the end", 1.0, 1.0, 0.0, 1.2, 0.48, 0.72, 0.5088, 0.6912, 0.0864, -0.0576},
};

TEST(SpanLoadEndForces, ClosedFormsOfFixedEndBeams) {
  // Across the member, and with axial and transverse parts and length 5.
  const std::array<Vector3d, 2> directions{-Vector3d::UnitY(), Vector3d{3.0, -4.0, 0.0}};
  const Vector3d e = Vector3d::UnitX();
  for (const FixedEndCase& c : kFixedEndCases) {
    for (const Vector3d& d : directions) {
      const auto f = la::span_load_end_forces(member(1, 1, 2),
                                              line_load(c.q0 * kQ, c.q1 * kQ, c.a, c.b, d), e, nullptr, kL);
      ASSERT_TRUE(f.has_value()) << c.name;
      const double ql = kQ * kL;
      const double ql2 = ql * kL;
      const Vector3d across{0.0, d.y(), d.z()};
      const Vector3d bend = e.cross(d);
      const dofs::Vector14 want = vector_of(ql * (c.v0 * across + c.a0 * d.x() * e), ql2 * c.m0 * bend,
                                      ql * (c.v1 * across + c.a1 * d.x() * e), ql2 * c.m1 * bend);
      expect_vector_near(*f, want, 1e-13, std::string(c.name) + ", d = " + std::to_string(d.x()));
    }
  }
}

TEST(SpanLoadEndForces, LoadAlongTheAxisGivesAxialForcesOnly) {
  const Vector3d e = inclined_axis();
  const auto f =
      la::span_load_end_forces(member(1, 1, 2), line_load(kQ, kQ, 0.0, 1.0, e), e, nullptr, kL);
  ASSERT_TRUE(f.has_value());
  const Vector3d half = kQ * kL / 2.0 * e;
  expect_vector_near(*f, vector_of(half, Vector3d::Zero(), half, Vector3d::Zero()), 1e-14, "axial");
}

// The total force and the moment about the start work point of the end
// values equal those of the load itself, whatever the span and orientation.
TEST(SpanLoadEndForces, StaticallyEquivalentToTheLoad) {
  struct Span {
    double q0, q1, a, b;
  };
  const std::vector<Span> spans{{2e3, 9e3, 0.15, 0.8}, {-4e3, 6e3, 0.0, 1.0}, {5e3, 1e3, -0.1, 1.2}};
  const Vector3d e = inclined_axis();
  const Vector3d d{0.3, -1.1, 0.7};
  for (const Span& s : spans) {
    const auto f =
        la::span_load_end_forces(member(1, 1, 2), line_load(s.q0, s.q1, s.a, s.b, d), e, nullptr, kL);
    ASSERT_TRUE(f.has_value());
    // ∫ q dξ and ∫ q ξ dξ of the linear intensity over [a, b].
    const double slope = (s.q1 - s.q0) / (s.b - s.a);
    const double c = s.q0 - slope * s.a;
    const double j0 = c * (s.b - s.a) + slope * (s.b * s.b - s.a * s.a) / 2.0;
    const double j1 = c * (s.b * s.b - s.a * s.a) / 2.0 + slope * (std::pow(s.b, 3) - std::pow(s.a, 3)) / 3.0;

    const Vector3d fs = f->segment<3>(0);
    const Vector3d fe = f->segment<3>(7);
    const Vector3d force = fs + fe;
    const Vector3d moment = f->segment<3>(3) + f->segment<3>(10) + (kL * e).cross(fe);
    const Vector3d want_force = kL * j0 * d;
    const Vector3d want_moment = kL * kL * j1 * e.cross(d);
    EXPECT_LT((force - want_force).norm(), 1e-12 * want_force.norm()) << "span " << s.a << ".." << s.b;
    EXPECT_LT((moment - want_moment).norm(), 1e-12 * want_moment.norm()) << "span " << s.a << ".." << s.b;
  }
}

TEST(SpanLoadEndForces, DirectionLengthScalesEveryEntry) {
  Member m = member(1, 1, 2);
  m.start_offset = MemberEndOffset{0.1, -0.2, 0.3};
  const Vector3d e = inclined_axis();
  const Vector3d d{0.6, -0.8, 0.2};
  const auto once = la::span_load_end_forces(m, line_load(3e3, 8e3, 0.1, 0.9, d), e, nullptr, kL);
  const auto twice = la::span_load_end_forces(m, line_load(3e3, 8e3, 0.1, 0.9, 2.0 * d), e, nullptr, kL);
  ASSERT_TRUE(once.has_value());
  ASSERT_TRUE(twice.has_value());
  expect_vector_near(*twice, 2.0 * *once, 1e-15, "doubled direction");
}

TEST(SpanLoadEndForces, DegenerateSpansAndLengthsGiveNone) {
  struct Case {
    double a, b, length;
    bool none;
  };
  const std::vector<Case> cases{
      {0.5, 0.5, kL, true},      // empty span
      {0.7, 0.3, kL, true},      // reversed span
      {0.0, 1e-12, kL, true},    // span at the limit
      {0.0, 1.0, 5e-13, true},   // length below the limit
      {0.0, 3e-12, kL, false},   // span just above the limit
      {0.0, 1.0, 1e-12, false},  // length at the limit
  };
  for (const Case& c : cases) {
    const auto f = la::span_load_end_forces(member(1, 1, 2),
                                            line_load(kQ, kQ, c.a, c.b, -Vector3d::UnitY()), Vector3d::UnitX(),
                                            nullptr, c.length);
    EXPECT_EQ(f.has_value(), !c.none) << "span " << c.a << ".." << c.b << ", L = " << c.length;
  }
}

// A steel I-beam without shear areas or warping constant: the element is an
// Euler-Bernoulli beam, so released beams meet their textbook closed forms.
Section beam_section() {
  Section s;
  s.id = 7;
  s.material = 1;
  s.area = 5.38e-3;
  s.i_y = 8.36e-5;
  s.i_z = 6.04e-6;
  s.j = 2.0e-7;
  return s;
}

MemberHinge hinge(std::uint32_t id) {
  MemberHinge h;
  h.id = id;
  h.hinge_type = "pin";
  return h;
}

// A moment hinge about the release z axis (local z, or the frame's z).
MemberHinge mz_hinge(const ReleaseAxes& axes) {
  MemberHinge h = hinge(3);
  h.rotational_release_mz = 0.0;
  h.rotation_axes = axes;
  return h;
}

// What the element code builds for a Normal member between two points with a
// roll, and hinges at its ends (null: none).
struct ReleasedBeam {
  dofs::Matrix14 t;
  dofs::Matrix14 k;
  hinge_and_release_operations::EndModes modes;
  hro::ReleaseFrames frames;

  ReleasedBeam(const Vec3& a, const Vec3& b, double roll, const MemberHinge* start, const MemberHinge* end)
      : t(geometry::calculate_transformation_matrix_3d_from_positions(a, b, roll)),
        k(elements::beam_stiffness_matrix_local(beam_section(), steel(), false, geometry::distance(a, b))),
        modes(hro::modes_from_single_ends(start, end)),
        frames(hro::release_frames(start, end)) {}

  [[nodiscard]] la::SpanRelease release() const { return {t, k, modes, frames}; }
  [[nodiscard]] Vector3d axis(int row) const { return t.block<1, 3>(row, 0).transpose(); }
};

// Fixed at one end, moment hinge at the other, uniform load across the
// member in its local x-y plane. Equivalent nodal loads (the negated
// reactions): 5qL/8 at the fixed end, 3qL/8 at the hinge, qL²/8 at the fixed
// end about e × d, nothing at the hinge.
TEST(SpanLoadReleases, ProppedCantileverUnderUniformLoad) {
  const Vec3 origin{0.0, 0.0, 0.0};
  const Vec3 along_x{kL, 0.0, 0.0};
  const Vector3d e_inclined = inclined_axis();
  const Vec3 inclined{kL * e_inclined.x(), kL * e_inclined.y(), kL * e_inclined.z()};
  const double roll = 0.4;  // rad

  const MemberHinge local = mz_hinge(ReleaseAxes::local());
  // A release frame whose axes are the inclined member's local axes, given in
  // global components: the same hinge as `local`, through the frame path.
  const dofs::Matrix14 t_inclined = geometry::calculate_transformation_matrix_3d_from_positions(origin, inclined, roll);
  const auto row = [&](int r) {
    return std::array<double, 3>{t_inclined(r, 0), t_inclined(r, 1), t_inclined(r, 2)};
  };
  const MemberHinge framed = mz_hinge(ReleaseAxes::user(row(0), row(1)));

  struct Case {
    const char* name;
    Vec3 end;
    double roll;
    bool hinge_at_end;
    const MemberHinge* hinge;
  };
  const std::vector<Case> cases{
      {"along X, hinge at end", along_x, 0.0, true, &local},
      {"along X, hinge at start", along_x, 0.0, false, &local},
      {"inclined with roll, local axes", inclined, roll, true, &local},
      {"inclined with roll, release frame", inclined, roll, true, &framed},
  };
  for (const Case& c : cases) {
    const ReleasedBeam beam(origin, c.end, c.roll, c.hinge_at_end ? nullptr : c.hinge,
                            c.hinge_at_end ? c.hinge : nullptr);
    const la::SpanRelease release = beam.release();
    const Vector3d e = beam.axis(0);
    const Vector3d d = -beam.axis(1);  // across the member, bending about local z
    const auto f = la::span_load_end_forces(member(1, 1, 2), line_load(kQ, kQ, 0.0, 1.0, d), e,
                                            &release, kL);
    ASSERT_TRUE(f.has_value()) << c.name;

    const double ql = kQ * kL;
    const Vector3d fixed_moment = ql * kL / 8.0 * e.cross(d);
    const dofs::Vector14 want = c.hinge_at_end
                              ? vector_of(5.0 / 8.0 * ql * d, fixed_moment, 3.0 / 8.0 * ql * d, Vector3d::Zero())
                              : vector_of(3.0 / 8.0 * ql * d, Vector3d::Zero(), 5.0 / 8.0 * ql * d, -fixed_moment);
    expect_vector_near(*f, want, 1e-9, c.name);
  }
}

// Releases change nothing for members that carry axial force only, while the
// same release changes a Normal member's vector.
TEST(SpanLoadReleases, AxialOnlyMembersTakeTheForcesOnly) {
  const MemberHinge end = mz_hinge(ReleaseAxes::local());
  const ReleasedBeam beam({0.0, 0.0, 0.0}, {kL, 0.0, 0.0}, 0.0, nullptr, &end);
  const la::SpanRelease release = beam.release();
  const Vector3d d{0.0, -1.0, 0.5};
  const DistributedLoad load = line_load(kQ, kQ, 0.0, 1.0, d);
  const Vector3d half = kQ * kL / 2.0 * d;
  const dofs::Vector14 want = vector_of(half, Vector3d::Zero(), half, Vector3d::Zero());

  for (const MemberType type : {MemberType::Truss, MemberType::Tension, MemberType::Compression, MemberType::Cable}) {
    for (const la::SpanRelease* r : {static_cast<const la::SpanRelease*>(nullptr), &release}) {
      const auto f = la::span_load_end_forces(member(1, 1, 2, type), load, Vector3d::UnitX(), r, kL);
      ASSERT_TRUE(f.has_value());
      expect_vector_near(*f, want, 1e-14,
                         std::string(to_string(type)) + (r == nullptr ? ", no release" : ", with release"));
    }
  }

  const auto normal = la::span_load_end_forces(member(1, 1, 2), load, Vector3d::UnitX(), &release, kL);
  ASSERT_TRUE(normal.has_value());
  EXPECT_GT((normal->segment<3>(0) - half).norm(), 0.1 * half.norm());
}

TEST(SpanLoadOffsets, OffsetsAddTheMomentOfEachEndForce) {
  const MemberEndOffset start{0.1, -0.2, 0.3};
  const MemberEndOffset end{-0.05, 0.15, 0.2};
  const Vector3d e = inclined_axis();
  const DistributedLoad load = line_load(2e3, 9e3, 0.1, 0.9, Vector3d{0.3, -1.1, 0.7});

  struct Case {
    MemberType type;
    bool start, end;
  };
  const std::vector<Case> cases{{MemberType::Normal, true, true},
                                {MemberType::Normal, true, false},
                                {MemberType::Normal, false, true},
                                {MemberType::Truss, true, true}};
  for (const Case& c : cases) {
    Member plain = member(1, 1, 2, c.type);
    Member offset = plain;
    if (c.start) offset.start_offset = start;
    if (c.end) offset.end_offset = end;
    const auto base = la::span_load_end_forces(plain, load, e, nullptr, kL);
    const auto moved = la::span_load_end_forces(offset, load, e, nullptr, kL);
    ASSERT_TRUE(base.has_value());
    ASSERT_TRUE(moved.has_value());

    dofs::Vector14 want = *base;
    const Vector3d os{start.x, start.y, start.z};
    const Vector3d oe{end.x, end.y, end.z};
    if (c.start) want.segment<3>(3) += os.cross(Vector3d(base->segment<3>(0)));
    if (c.end) want.segment<3>(10) += oe.cross(Vector3d(base->segment<3>(7)));
    expect_vector_near(*moved, want, 1e-14,
                       std::string(to_string(c.type)) + (c.start ? " start" : "") + (c.end ? " end" : ""));
  }
}

// Torsion released at both ends leaves the twist without stiffness: the
// condensation fails, and the load falls back to the unreleased vector (with
// the offsets still applied), although the moment release alone would have
// changed it.
TEST(SpanLoadReleases, FailedCondensationLeavesTheUnreleasedVector) {
  MemberHinge start = hinge(1);
  start.rotational_release_mx = 0.0;
  MemberHinge end = mz_hinge(ReleaseAxes::local());
  end.rotational_release_mx = 0.0;
  const ReleasedBeam failing({0.0, 0.0, 0.0}, {kL, 0.0, 0.0}, 0.0, &start, &end);
  const ReleasedBeam working({0.0, 0.0, 0.0}, {kL, 0.0, 0.0}, 0.0, nullptr, &end);

  const Vector3d d{0.0, -1.0, 0.4};
  const DistributedLoad load = line_load(kQ, 2.0 * kQ, 0.0, 1.0, d);
  const dofs::Vector14 f_local = failing.t * dofs::Vector14::Ones();
  ASSERT_FALSE(hro::condense_local_beam_f(failing.k, f_local, failing.modes, failing.frames,
                                          hro::member_rotation(failing.t))
                   .has_value());

  Member m = member(1, 1, 2);
  m.end_offset = MemberEndOffset{0.0, 0.25, -0.1};
  const la::SpanRelease failing_release = failing.release();
  const la::SpanRelease working_release = working.release();
  const auto unreleased = la::span_load_end_forces(m, load, Vector3d::UnitX(), nullptr, kL);
  const auto failed = la::span_load_end_forces(m, load, Vector3d::UnitX(), &failing_release, kL);
  const auto released = la::span_load_end_forces(m, load, Vector3d::UnitX(), &working_release, kL);
  ASSERT_TRUE(unreleased.has_value());
  ASSERT_TRUE(failed.has_value());
  ASSERT_TRUE(released.has_value());
  EXPECT_TRUE(*failed == *unreleased);
  EXPECT_GT((*released - *unreleased).norm(), 0.01 * unreleased->norm());
}

}  // namespace span_load_test
}  // namespace keld
