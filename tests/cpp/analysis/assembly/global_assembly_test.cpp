// The global stiffness assembly, checked through solves of the assembled
// matrix against closed-form mechanics (cantilevers in each plane, shear,
// torsion, warping, offsets, hinge and scissor springs), the element rule by
// member type, the error texts, the agreement of the parallel assembly with
// the sum of its element matrices, and the symmetry and rigid-body modes of
// random element matrices.
#include "analysis/assembly/global_stiffness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "functions/elements/beam_element.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/load_assembler/span_load.h"
#include "functions/plate_element/plate_element.h"
#include "functions/sparse/sparse_matrix.h"
#include "analysis/assembly/document_layout.h"
#include "support/assembled.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::assembly {
namespace global_assembly_test {

using hinge_and_release_operations::EndModes;
using dof_layout::AssemblyContext;

using namespace test;
using Node7 = Seven;

// Node 1 held completely (warping too), the load on node 2; node 2's seven
// displacements.
Node7 cantilever_tip(const KELD& doc, const Node7& load) {
  const Eigen::MatrixXd k = assembled(doc);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(k.rows());
  f.segment<7>(7) = load;
  return solve_held(k, node_dofs(1), f).segment<7>(7);
}

// ---- cantilevers -----------------------------------------------------------

// One member from node 1 (clamped) to node 2, a load at node 2. In local axes
//   x–y plane: v = P L³/3EI_z (+ P L/G a_sz), RZ = +P L²/2EI_z;
//   x–z plane: w = P L³/3EI_y (+ P L/G a_sy), RY = −P L²/2EI_y;
//   axial P L/EA, torsion T L/GJ.
// A member along global Y has local y = Z and local z = X; a member along X
// rolled by +90° has y' = Z and z' = −Y. The expectations are written in
// global components, so a wrong axis rule, roll sense or plane pairing shows
// as a wrong component or sign.
TEST(GlobalAssembly, CantileverTipLoadsMatchClosedForms) {
  constexpr double P = 1.0e4;  // N
  constexpr double M = 5.0e3;  // N·m
  constexpr double L = 4.0;    // m
  const double vz = P * L * L * L / (3 * kE * kIz);  // deflection, x–y plane
  const double vy = P * L * L * L / (3 * kE * kIy);  // deflection, x–z plane
  const double sz = P * L / (kG * kAsz);             // shear, x–y plane
  const double sy = P * L / (kG * kAsy);             // shear, x–z plane
  const double tz = P * L * L / (2 * kE * kIz);
  const double ty = P * L * L / (2 * kE * kIy);
  struct Case {
    const char* name;
    Vec3 end;
    double roll;
    bool shear;
    Node7 load;
    Node7 expected;
  };
  const Case cases[] = {
      {"X axial", {L, 0, 0}, 0.0, false, seven(P, 0, 0, 0, 0, 0), seven(P * L / (kE * kA), 0, 0, 0, 0, 0)},
      {"X Fy", {L, 0, 0}, 0.0, false, seven(0, P, 0, 0, 0, 0), seven(0, vz, 0, 0, 0, tz)},
      {"X Fz", {L, 0, 0}, 0.0, false, seven(0, 0, P, 0, 0, 0), seven(0, 0, vy, 0, -ty, 0)},
      {"X Fy shear", {L, 0, 0}, 0.0, true, seven(0, P, 0, 0, 0, 0), seven(0, vz + sz, 0, 0, 0, tz)},
      {"X Fz shear", {L, 0, 0}, 0.0, true, seven(0, 0, P, 0, 0, 0), seven(0, 0, vy + sy, 0, -ty, 0)},
      {"X torsion", {L, 0, 0}, 0.0, false, seven(0, 0, 0, M, 0, 0), seven(0, 0, 0, M * L / (kG * kJ), 0, 0)},
      {"Y axial", {0, L, 0}, 0.0, true, seven(0, P, 0, 0, 0, 0), seven(0, P * L / (kE * kA), 0, 0, 0, 0)},
      {"Y load along Z (local y)", {0, L, 0}, 0.0, true, seven(0, 0, P, 0, 0, 0),
       seven(0, 0, vz + sz, tz, 0, 0)},
      {"Y load along X (local z)", {0, L, 0}, 0.0, true, seven(P, 0, 0, 0, 0, 0),
       seven(vy + sy, 0, 0, 0, 0, -ty)},
      {"Y torsion", {0, L, 0}, 0.0, false, seven(0, 0, 0, 0, M, 0), seven(0, 0, 0, 0, M * L / (kG * kJ), 0)},
      {"X rolled 90°, load along Z (local y')", {L, 0, 0}, std::numbers::pi / 2, true, seven(0, 0, P, 0, 0, 0),
       seven(0, 0, vz + sz, 0, -tz, 0)},
      {"X rolled 90°, load along Y (local −z')", {L, 0, 0}, std::numbers::pi / 2, true,
       seven(0, P, 0, 0, 0, 0), seven(0, vy + sy, 0, 0, 0, ty)},
  };
  for (const Case& c : cases) {
    KELD doc = document({node(1, 0, 0, 0), node(2, c.end[0], c.end[1], c.end[2])}, {member(1, 1, 2)});
    doc.model.members[0].rotation_angle = c.roll;
    if (c.shear) doc.model.sections = {shear_section()};
    expect_closed_form(cantilever_tip(doc, c.load), c.expected, c.name);
  }
}

// Non-uniform torsion of a cantilever of n members along the skew direction
// e = (1, 2, 2)/3, loaded by a tip torque T about e:
//   warping restrained at the root: φ(L) = T/GJ·(L − tanh(kL)/k),
//   φ'(L) = T/GJ·(1 − 1/cosh(kL)), k = √(GJ/EI_w);
//   warping free at the root too: uniform torsion φ = TL/GJ, φ' = T/GJ,
//   represented exactly by one member.
// The warping DOF (the rate of twist) is not rotated to global axes and is
// shared by consecutive members at their common node. With the St Venant
// part taken as GJ/L between the twists, the chain converges as 1/n²: 64
// members are within 1e-4, and the Richardson value (4·u_64 − u_32)/3 within
// 1e-7 (as for the bare element).
TEST(GlobalAssembly, WarpingTorsionOfAMemberChainMatchesClosedForm) {
  constexpr double L = 4.0;
  constexpr double T = 1.0e3;
  const Eigen::Vector3d e(1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
  const double gj = kG * kJ;
  const double k = std::sqrt(gj / (kE * kIw));
  const double twist = T / gj * (L - std::tanh(k * L) / k);
  const double rate = T / gj * (1.0 - 1.0 / std::cosh(k * L));

  auto solve = [&](int n, bool root_warping_held) {
    std::vector<Node> nodes;
    std::vector<Member> members;
    for (int i = 0; i <= n; ++i) {
      const Eigen::Vector3d p = e * (L * i / n);
      nodes.push_back(node(static_cast<std::uint32_t>(i + 1), p.x(), p.y(), p.z()));
      if (i > 0) members.push_back(member(static_cast<std::uint32_t>(i), i, i + 1));
    }
    KELD doc = document(std::move(nodes), std::move(members));
    doc.model.sections[0].i_w = kIw;
    const Eigen::MatrixXd kg = assembled(doc);
    Eigen::VectorXd f = Eigen::VectorXd::Zero(kg.rows());
    f.segment<3>(7 * n + 3) = T * e;
    std::vector<int> held = {0, 1, 2, 3, 4, 5};
    if (root_warping_held) held.push_back(6);
    const Eigen::VectorXd u = solve_held(kg, held, f);
    const Eigen::Vector3d rotation = u.segment<3>(7 * n + 3);
    // No bending: the tip rotation lies along e.
    EXPECT_LT((rotation - rotation.dot(e) * e).norm(), 1e-9 * rotation.norm()) << n << " members";
    return std::tuple{rotation.dot(e), u[7 * n + 6], u[6]};
  };
  const auto [twist_32, rate_32, root_32] = solve(32, true);
  const auto [twist_64, rate_64, root_64] = solve(64, true);
  EXPECT_LT(rel(twist_64, twist), 1e-4) << twist_64 << " vs " << twist;
  EXPECT_LT(rel(rate_64, rate), 1e-4) << rate_64 << " vs " << rate;
  EXPECT_LT(rel((4.0 * twist_64 - twist_32) / 3.0, twist), 1e-7);
  EXPECT_LT(rel((4.0 * rate_64 - rate_32) / 3.0, rate), 1e-7);
  EXPECT_EQ(root_64, 0.0);

  const auto [twist_1, rate_1, root_1] = solve(1, false);
  EXPECT_LT(rel(twist_1, T * L / gj), 1e-9);
  EXPECT_LT(rel(rate_1, T / gj), 1e-9);
  EXPECT_LT(rel(root_1, T / gj), 1e-9);
}

// Rigid end offsets (global vectors from the node to the work point), the
// element between the work points, loads at the nodes:
//   end offset (0, −d, 0), node 2 at (L, d, 0), axial load P at node 2: the
//   arm adds Mz = −dP at the work point, so u_x = PL/EA + d²PL/EI_z,
//   u_y = −dPL²/2EI_z, RZ = −dPL/EI_z;
//   end offset (−a, 0, 0), node 2 at (L, 0, 0), element length l = L − a,
//   transverse load P: a cantilever with a rigid tip zone,
//   v = P(l³/3 + a l² + a² l)/EI_z, RZ = P(l²/2 + a l)/EI_z;
//   start offset (0, 0, c) from the clamped node: the element hangs off a
//   rigid arm and behaves as a cantilever of length L between its work
//   points, v = PL³/3EI_z, RZ = PL²/2EI_z.
TEST(GlobalAssembly, OffsetCantileversMatchRigidArmMechanics) {
  constexpr double P = 1.0e4;
  constexpr double L = 4.0;
  constexpr double d = 0.3;
  constexpr double a = 0.5;
  constexpr double l = L - a;
  constexpr double c = 0.25;
  const double ei = kE * kIz;
  struct Case {
    const char* name;
    Vec3 end;
    std::optional<MemberEndOffset> start_offset;
    std::optional<MemberEndOffset> end_offset;
    Node7 load;
    Node7 expected;
  };
  const Case cases[] = {
      {"perpendicular end arm, axial load", {L, d, 0}, std::nullopt, MemberEndOffset{0, -d, 0},
       seven(P, 0, 0, 0, 0, 0), seven(P * L / (kE * kA) + d * d * P * L / ei, -d * P * L * L / (2 * ei), 0, 0, 0,
                                      -d * P * L / ei)},
      {"rigid tip zone, transverse load", {L, 0, 0}, std::nullopt, MemberEndOffset{-a, 0, 0},
       seven(0, P, 0, 0, 0, 0),
       seven(0, P * (l * l * l / 3 + a * l * l + a * a * l) / ei, 0, 0, 0, P * (l * l / 2 + a * l) / ei)},
      {"arm at the clamped end", {L, 0, c}, MemberEndOffset{0, 0, c}, std::nullopt, seven(0, P, 0, 0, 0, 0),
       seven(0, P * L * L * L / (3 * ei), 0, 0, 0, P * L * L / (2 * ei))},
  };
  for (const Case& cs : cases) {
    KELD doc = document({node(1, 0, 0, 0), node(2, cs.end[0], cs.end[1], cs.end[2])}, {member(1, 1, 2)});
    doc.model.members[0].start_offset = cs.start_offset;
    doc.model.members[0].end_offset = cs.end_offset;
    expect_closed_form(cantilever_tip(doc, cs.load), cs.expected, cs.name);
  }
}

// Hinge springs of a cantilever, in series with the beam:
//   translational spring k_t (vy) at the root: v += P/k_t;
//   rotational spring k (mz) at the root carries the root moment PL:
//   v += PL²/k, RZ += PL/k; about my the same with RY = −(PL²/2EI_y + PL/k);
//   torsion spring at the root: RX = ML/GJ + M/k;
//   rotational spring at the loaded end under a tip moment: RZ += M/k.
// On a member along global Y (local y = Z, local z = X) a root spring about
// global Z, given through `Global` or `User` release axes, acts in the local
// x–z plane: u_x = PL³/3EI_y + PL²/k, RZ = −(PL²/2EI_y + PL/k).
TEST(GlobalAssembly, HingeSpringsAddTheirFlexibility) {
  constexpr double P = 1.0e4;
  constexpr double M = 5.0e3;
  constexpr double L = 4.0;
  constexpr double kt = 2.0e6;  // N/m
  constexpr double k = 3.0e6;   // N·m/rad
  const double eiz = kE * kIz;
  const double eiy = kE * kIy;
  enum class Where { Start, End };
  struct Case {
    const char* name;
    Vec3 end;
    Where where;
    MemberHinge hinge;
    Node7 load;
    Node7 expected;
  };
  auto hinge = [](auto setter) {
    MemberHinge h;
    h.id = 1;
    setter(h);
    return h;
  };
  const Case cases[] = {
      {"vy spring at the root", {L, 0, 0}, Where::Start,
       hinge([&](MemberHinge& h) { h.translational_release_vy = kt; }), seven(0, P, 0, 0, 0, 0),
       seven(0, P * L * L * L / (3 * eiz) + P / kt, 0, 0, 0, P * L * L / (2 * eiz))},
      {"mz spring at the root", {L, 0, 0}, Where::Start,
       hinge([&](MemberHinge& h) { h.rotational_release_mz = k; }), seven(0, P, 0, 0, 0, 0),
       seven(0, P * L * L * L / (3 * eiz) + P * L * L / k, 0, 0, 0, P * L * L / (2 * eiz) + P * L / k)},
      {"my spring at the root", {L, 0, 0}, Where::Start,
       hinge([&](MemberHinge& h) { h.rotational_release_my = k; }), seven(0, 0, P, 0, 0, 0),
       seven(0, 0, P * L * L * L / (3 * eiy) + P * L * L / k, 0, -(P * L * L / (2 * eiy) + P * L / k), 0)},
      {"mx spring at the root", {L, 0, 0}, Where::Start,
       hinge([&](MemberHinge& h) { h.rotational_release_mx = k; }), seven(0, 0, 0, M, 0, 0),
       seven(0, 0, 0, M * L / (kG * kJ) + M / k, 0, 0)},
      {"mz spring at the loaded end", {L, 0, 0}, Where::End,
       hinge([&](MemberHinge& h) { h.rotational_release_mz = k; }), seven(0, 0, 0, 0, 0, M),
       seven(0, M * L * L / (2 * eiz), 0, 0, 0, M * L / eiz + M / k)},
      {"global-Z spring on a member along Y", {0, L, 0}, Where::Start,
       hinge([&](MemberHinge& h) {
         h.rotation_axes = ReleaseAxes::global();
         h.rotational_release_mz = k;
       }),
       seven(P, 0, 0, 0, 0, 0),
       seven(P * L * L * L / (3 * eiy) + P * L * L / k, 0, 0, 0, 0, -(P * L * L / (2 * eiy) + P * L / k))},
      {"user axes (e_x = Z) spring on a member along Y", {0, L, 0}, Where::Start,
       hinge([&](MemberHinge& h) {
         h.rotation_axes = ReleaseAxes::user({0, 0, 2}, {1, 0, 0});
         h.rotational_release_mx = k;
       }),
       seven(P, 0, 0, 0, 0, 0),
       seven(P * L * L * L / (3 * eiy) + P * L * L / k, 0, 0, 0, 0, -(P * L * L / (2 * eiy) + P * L / k))},
  };
  for (const Case& c : cases) {
    KELD doc = document({node(1, 0, 0, 0), node(2, c.end[0], c.end[1], c.end[2])}, {member(1, 1, 2)});
    doc.model.member_hinges = {c.hinge};
    (c.where == Where::Start ? doc.model.members[0].start_hinge : doc.model.members[0].end_hinge) = 1;
    expect_closed_form(cantilever_tip(doc, c.load), c.expected, c.name);
  }
}

// ---- span loads ---------------------------------------------------------------

namespace hro = hinge_and_release_operations;

DistributedLoad line_load(std::uint32_t member_id, double from, double to, const Eigen::Vector3d& d) {
  DistributedLoad load;
  load.member = member_id;
  load.magnitude = from;
  load.end_magnitude = to;
  load.direction = {d.x(), d.y(), d.z()};
  load.start_frac = 0.0;
  load.end_frac = 1.0;
  return load;
}

// The global load vector of line loads: each member's equivalent end forces
// (condensed for its releases like its stiffness) through its DOF map.
Eigen::VectorXd span_load_vector(const KELD& doc, const std::vector<DistributedLoad>& loads) {
  const AssemblyContext context = assembly_context(doc);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(context.layout->number_of_dofs()));
  for (const DistributedLoad& load : loads) {
    const Member& m = *std::find_if(doc.model.members.begin(), doc.model.members.end(),
                                    [&](const Member& x) { return x.id == load.member; });
    const Vec3 a = m.work_point_start(context.nodes_by_id);
    const Vec3 b = m.work_point_end(context.nodes_by_id);
    const Eigen::Vector3d chord(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(m, context.nodes_by_id);
    const dofs::Matrix14 k =
        *elements::calculate_stiffness_matrix_3d(m, context.nodes_by_id, context.materials_by_id, context.sections_by_id);
    const MemberHinge* start = hro::find_hinge(context.hinges_by_id, m.start_hinge);
    const MemberHinge* end = hro::find_hinge(context.hinges_by_id, m.end_hinge);
    const EndModes modes = hro::modes_from_single_ends(start, end);
    const hro::ReleaseFrames frames = hro::release_frames(start, end);
    const load_assembler::SpanRelease release{t, k, modes, frames};
    const bool released = start != nullptr || end != nullptr;
    const auto forces = load_assembler::span_load_end_forces(m, load, chord.normalized(), released ? &release : nullptr,
                                                             chord.norm());
    if (!forces) throw std::runtime_error("no end forces");
    context.layout->member_dofs(m).scatter_add(*forces, f);
  }
  return f;
}

// A span 0 → S (S = 6 m) of two members, clamped at both ends, the middle
// node free, under a line load q·d across it. The reactions K u − f at the
// clamps are those of the fixed-ended beam, exactly (consistent loads give
// the exact nodal solution):
//   uniform: qS/2 at each end, moments qS²/12 about ∓(e × d);
//   rising from 0 to q: 3qS/20 and 7qS/20, moments qS²/30 and qS²/20.
// Each member carries its part: uniform q, or 0 → q/2 and q/2 → q. Along X
// under −Y and along the skew e = (1, 2, 2)/3 under d = (2, 1, −2)/3.
TEST(GlobalAssembly, ClampedSpanReactionsMatchFixedEndForces) {
  constexpr double S = 6.0;
  constexpr double q = 2.0e4;  // N/m
  struct Case {
    const char* name;
    Eigen::Vector3d e;
    Eigen::Vector3d d;
    bool triangular;
  };
  const Eigen::Vector3d skew_e(1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
  const Eigen::Vector3d skew_d(2.0 / 3.0, 1.0 / 3.0, -2.0 / 3.0);
  const Case cases[] = {
      {"uniform along X", Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(), false},
      {"triangular along X", Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitY(), true},
      {"uniform, skew", skew_e, skew_d, false},
      {"triangular, skew", skew_e, skew_d, true},
  };
  for (const Case& c : cases) {
    const Eigen::Vector3d mid = c.e * (S / 2);
    const Eigen::Vector3d far = c.e * S;
    const KELD doc = document({node(1, 0, 0, 0), node(2, mid.x(), mid.y(), mid.z()), node(3, far.x(), far.y(), far.z())},
                              {member(1, 1, 2), member(2, 2, 3)});
    const std::vector<DistributedLoad> loads =
        c.triangular ? std::vector{line_load(1, 0.0, q / 2, c.d), line_load(2, q / 2, q, c.d)}
                     : std::vector{line_load(1, q, q, c.d), line_load(2, q, q, c.d)};
    const Eigen::MatrixXd k = assembled(doc);
    const Eigen::VectorXd f = span_load_vector(doc, loads);
    const Eigen::VectorXd u = solve_held(k, nodes_dofs({1, 3}), f);
    const Eigen::VectorXd r = k * u - f;

    const Eigen::Vector3d axis = c.e.cross(c.d);
    const double r_start = c.triangular ? 3.0 / 20.0 : 0.5;
    const double r_end = c.triangular ? 7.0 / 20.0 : 0.5;
    const double m_start = c.triangular ? 1.0 / 30.0 : 1.0 / 12.0;
    const double m_end = c.triangular ? 1.0 / 20.0 : 1.0 / 12.0;
    const Eigen::Vector3d want[4] = {-r_start * q * S * c.d, -m_start * q * S * S * axis, -r_end * q * S * c.d,
                                     m_end * q * S * S * axis};
    const Eigen::Vector3d got[4] = {r.segment<3>(0), r.segment<3>(3), r.segment<3>(14), r.segment<3>(17)};
    for (int i = 0; i < 4; ++i) {
      EXPECT_LT((got[i] - want[i]).norm(), 1e-9 * want[i].norm())
          << c.name << " " << i << ": " << got[i].transpose() << " vs " << want[i].transpose();
    }
    // Nothing else acts: the free middle node is in equilibrium.
    EXPECT_LT(r.segment<7>(7).cwiseAbs().maxCoeff(), 1e-9 * q * S) << c.name;
  }
}

// A cantilever clamped at node 1, under a uniform load w along −Y, propped
// at node 2:
//   rigidly (UY held, the node free to turn): 5wL/8 and wL²/8 at the clamp,
//   3wL/8 at the prop;
//   by a steel truss 2 → 3 of stiffness k_s = EA/h, the beam's end moment
//   released by its hinge (the load condensed with it): the prop carries
//   R = (3wL/8) / (1 + 3EI/(k_s L³)), the clamp wL − R and wL²/2 − RL.
// Reactions are K u − f at the held DOFs.
TEST(GlobalAssembly, ProppedCantileverReactions) {
  constexpr double L = 6.0;
  constexpr double h = 2.0;
  constexpr double w = 1.5e4;  // N/m
  const Eigen::Vector3d down = -Eigen::Vector3d::UnitY();
  const double ei = kE * kIz;

  {
    const KELD doc = document({node(1, 0, 0, 0), node(2, L, 0, 0)}, {member(1, 1, 2)});
    const Eigen::MatrixXd k = assembled(doc);
    const Eigen::VectorXd f = span_load_vector(doc, {line_load(1, w, w, down)});
    std::vector<int> held = node_dofs(1);
    held.insert(held.end(), {7, 8, 9});
    const Eigen::VectorXd u = solve_held(k, held, f);
    const Eigen::VectorXd r = k * u - f;
    EXPECT_LT(rel(r[1], 5.0 * w * L / 8.0), 1e-9) << r[1];
    EXPECT_LT(rel(r[5], w * L * L / 8.0), 1e-9) << r[5];
    EXPECT_LT(rel(r[8], 3.0 * w * L / 8.0), 1e-9) << r[8];
    // The deflected beam rises again to the prop: slope +wL³/48EI there.
    EXPECT_LT(rel(u[12], w * L * L * L / (48.0 * ei)), 1e-9) << u[12];
  }
  {
    KELD doc = document({node(1, 0, 0, 0), node(2, L, 0, 0), node(3, L, -h, 0)},
                        {member(1, 1, 2), member(2, 2, 3, MemberType::Truss)});
    MemberHinge hinge;
    hinge.id = 1;
    hinge.rotational_release_mz = 0.0;
    doc.model.member_hinges = {hinge};
    doc.model.members[0].end_hinge = 1;
    const Eigen::MatrixXd k = assembled(doc);
    const Eigen::VectorXd f = span_load_vector(doc, {line_load(1, w, w, down)});
    EXPECT_EQ(f[12], 0.0);  // the released end takes no moment
    const Eigen::VectorXd u = solve_held(k, nodes_dofs({1, 3}), f);
    const Eigen::VectorXd r = k * u - f;
    const double prop = 3.0 * w * L / 8.0 / (1.0 + 3.0 * ei * h / (kE * kA * L * L * L));
    EXPECT_LT(rel(r[15], prop), 1e-9) << r[15] << " vs " << prop;
    EXPECT_LT(rel(r[1], w * L - prop), 1e-9) << r[1];
    EXPECT_LT(rel(r[5], w * L * L / 2.0 - prop * L), 1e-9) << r[5];
    EXPECT_LT(rel(u[8], -prop * h / (kE * kA)), 1e-9) << u[8];
  }
}

// ---- scissor hinges ----------------------------------------------------------

// Two beams in line, 1 → 2 (the member set) and 2 → 3, clamped at nodes 1
// and 3, the set released from beam 2 at node 2 by a scissor hinge; load P
// along Y at node 2. Node 2's RZ belongs to beam 2, the extra DOF 21 to the
// set member's end.
//   rotation about Z free: two cantilevers side by side, v = PL³/6EI, beam
//   1's end rotation +PL²/4EI, beam 2's −PL²/4EI (mirror image);
//   a spring k across the release: with θ = 6EI/L² v / (4EI/L + 2k),
//   v = P / (2 (12EI/L³ − (6EI/L²)²/(4EI/L + 2k))), beam 2's rotation −θ;
//   no release would give the clamped-clamped PL³/24EI.
// `User` axes whose released axis is global Z give the same (mapped DOFs).
// Translation along Y and rotation about Z both free: beam 1 is cut off in
// that plane, beam 2 alone is a cantilever, v = PL³/3EI, RZ = −PL²/2EI.
TEST(GlobalAssembly, ScissorReleaseDecouplesTheSetAndItsSpringCouplesIt) {
  constexpr double P = 1.0e4;
  constexpr double L = 3.0;
  constexpr double k = 4.0e6;
  const double ei = kE * kIz;
  const double theta_free = P * L * L / (4 * ei);
  const double v_spring = P / (2 * (12 * ei / (L * L * L) - std::pow(6 * ei / (L * L), 2) / (4 * ei / L + 2 * k)));
  const double theta_spring = 6 * ei / (L * L) * v_spring / (4 * ei / L + 2 * k);
  struct Case {
    const char* name;
    ScissorHinge hinge;
    double v;
    double node_rz;
    std::vector<double> extra;  // the extra DOFs in order
  };
  auto global = [](std::optional<double> ty, std::optional<double> rz) {
    ScissorHinge h;
    h.id = 1;
    h.axes = ReleaseAxes::global();
    h.translational_release_y = ty;
    h.rotational_release_z = rz;
    return h;
  };
  auto user_z_first = [](double rx) {
    ScissorHinge h;
    h.id = 1;
    h.axes = ReleaseAxes::user({0, 0, 1}, {1, 0, 0});  // e_x = Z, e_y = X, e_z = Y
    h.rotational_release_x = rx;
    return h;
  };
  const Case cases[] = {
      {"global, rz free", global(std::nullopt, 0.0), P * L * L * L / (6 * ei), -theta_free, {theta_free}},
      {"global, rz spring", global(std::nullopt, k), v_spring, -theta_spring, {theta_spring}},
      {"user, rotation about Z free", user_z_first(0.0), P * L * L * L / (6 * ei), -theta_free, {theta_free}},
      {"user, rotation about Z spring", user_z_first(k), v_spring, -theta_spring, {theta_spring}},
      {"global, ty and rz free", global(0.0, 0.0), P * L * L * L / (3 * ei), -P * L * L / (2 * ei), {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    KELD doc = document({node(1, 0, 0, 0), node(2, L, 0, 0), node(3, 2 * L, 0, 0)},
                        {member(1, 1, 2), member(2, 2, 3)});
    doc.model.scissor_hinges = {c.hinge};
    MemberSet set;
    set.id = 1;
    set.member_ids = {1};
    set.scissor_hinge = 1;
    doc.model.member_sets = {set};

    const Eigen::MatrixXd kg = assembled(doc);
    ASSERT_EQ(kg.rows(), static_cast<Eigen::Index>(21 + c.extra.size())) << c.name;
    Eigen::VectorXd f = Eigen::VectorXd::Zero(kg.rows());
    f[8] = P;
    const Eigen::VectorXd u = solve_held(kg, nodes_dofs({1, 3}), f);
    EXPECT_LT(rel(u[8], c.v), 1e-9) << c.name << ": " << u[8] << " vs " << c.v;
    EXPECT_LT(rel(u[12], c.node_rz), 1e-9) << c.name << ": " << u[12] << " vs " << c.node_rz;
    for (std::size_t i = 0; i < c.extra.size(); ++i) {
      const double got = u[static_cast<Eigen::Index>(21 + i)];
      if (c.extra[i] == 0.0) {
        EXPECT_LE(std::fabs(got), 1e-12 * std::fabs(c.v)) << c.name << " extra " << i;
      } else {
        EXPECT_LT(rel(got, c.extra[i]), 1e-9) << c.name << " extra " << i << ": " << got << " vs " << c.extra[i];
      }
    }
  }
}

// ---- the element rule by member type ----------------------------------------

// A rigid link between two beams under `RigidMember` is the borrowed beam
// (the neighbour's section 1, with the link's roll, offset and free end
// release), each of its stiffnesses scaled by a factor of its own. A target
// ratio far below what the borrowed beam already has makes every factor 1,
// so the stand-in is that beam exactly. Under `LinearMpc` the link with its
// hinge is the same stand-in; without a hinge it adds nothing: the matrix
// is that of the model without it.
TEST(GlobalAssembly, RigidLinkIsTheScaledBorrowedBeamOrNothing) {
  const char* saved = std::getenv("KELD_RIGID_SCALE_TARGET");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("KELD_RIGID_SCALE_TARGET", "1e-300", 1);

  KELD doc = document({node(1, 0, 0, 0), node(2, 0.4, 0.3, -0.2), node(3, 2.0, 1.0, 0.5)},
                      {member(1, 1, 2, MemberType::Rigid, std::nullopt), member(2, 2, 3)});
  Member& link = doc.model.members[0];
  link.rotation_angle = 0.3;
  link.start_offset = MemberEndOffset{0.05, 0.0, 0.02};
  MemberHinge h;
  h.id = 1;
  h.rotational_release_my = 0.0;  // free: condensing f·K gives f times the condensed K
  doc.model.member_hinges = {h};
  link.end_hinge = 1;

  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  const Eigen::MatrixXd k_rigid = assembled(doc);
  doc.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
  EXPECT_EQ(assembled(doc), k_rigid);
  KELD whole = doc;
  whole.model.members[0].end_hinge.reset();
  const Eigen::MatrixXd k_mpc = assembled(whole);

  KELD without = doc;
  without.model.members.erase(without.model.members.begin());
  EXPECT_EQ(k_mpc, assembled(without));

  KELD as_beam = doc;
  as_beam.model.members[0].member_type = MemberType::Normal;
  as_beam.model.members[0].section = 1;
  const auto beam = member_element_stiffness(as_beam, as_beam.model.members[0], assembly_context(as_beam), {});
  ASSERT_TRUE(beam.has_value() && beam->has_value());
  Eigen::MatrixXd expected = k_mpc;
  const std::vector<int> dofs = nodes_dofs({1, 2});
  for (int i = 0; i < 14; ++i) {
    for (int j = 0; j < 14; ++j) expected(dofs[i], dofs[j]) += (**beam)(i, j);
  }
  const double scale = expected.cwiseAbs().maxCoeff();
  EXPECT_LE((k_rigid - expected).cwiseAbs().maxCoeff(), 1e-12 * scale);
  if (previous) {
    ::setenv("KELD_RIGID_SCALE_TARGET", previous->c_str(), 1);
  } else {
    ::unsetenv("KELD_RIGID_SCALE_TARGET");
  }
}

// A tension-only member switched off keeps exactly 1e-10 of its truss
// stiffness plus its grounded hinge spring; one missing from the active map
// is engaged. Member 1 (Tension, along X, a hinge spring k along local y =
// global Y at its start, grounded at node 1) is the only member at node 1;
// member 2 (Compression, along Y) the only one at node 3, with its axial
// stiffness EA/L on node 3's UY.
TEST(GlobalAssembly, InactiveTieKeepsATenBillionthAndMissingMembersAreEngaged) {
  constexpr double L = 2.5;
  constexpr double k = 7.0e6;
  KELD doc = document({node(1, 0, 0, 0), node(2, L, 0, 0), node(3, L, L, 0)},
                      {member(1, 1, 2, MemberType::Tension), member(2, 2, 3, MemberType::Compression)});
  MemberHinge h;
  h.id = 1;
  h.translational_release_vy = k;
  doc.model.member_hinges = {h};
  doc.model.members[0].start_hinge = 1;

  const double ea_l = kE * kA / L;
  const Eigen::MatrixXd engaged = assembled(doc, ActiveMap{{1, true}, {2, true}});
  EXPECT_EQ(assembled(doc), engaged);
  EXPECT_DOUBLE_EQ(engaged(0, 0), ea_l);
  EXPECT_DOUBLE_EQ(engaged(0, 7), -ea_l);
  EXPECT_DOUBLE_EQ(engaged(1, 1), k + 1e-10 * ea_l);  // grounded spring and regularisation
  EXPECT_DOUBLE_EQ(engaged(2, 2), 1e-10 * ea_l);
  EXPECT_DOUBLE_EQ(engaged(15, 15), ea_l);  // node 3 UY: member 2 alone

  // Member 2 is not in the map: engaged. Node 1's rows (with the spring)
  // come from member 1 alone and are scaled as a whole.
  const Eigen::MatrixXd tie_off = assembled(doc, ActiveMap{{1, false}});
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 14; ++j) EXPECT_DOUBLE_EQ(tie_off(i, j), 1e-10 * engaged(i, j)) << i << "," << j;
  }
  EXPECT_EQ(tie_off(15, 15), engaged(15, 15));

  const Eigen::MatrixXd strut_off = assembled(doc, ActiveMap{{2, false}});
  EXPECT_DOUBLE_EQ(strut_off(15, 15), 1e-10 * ea_l);
  EXPECT_EQ((strut_off.topLeftCorner<7, 7>()), (engaged.topLeftCorner<7, 7>()));
}

// ---- errors ------------------------------------------------------------------

// The first problem ends the assembly with its text, on both paths, even
// when every other member is sound.
TEST(GlobalAssembly, ErrorsEndTheAssemblyWithTheirText) {
  auto three = [] {
    return document({node(1, 0, 0, 0), node(2, 3, 0, 0), node(3, 3, 3, 0), node(4, 0, 3, 0)},
                    {member(1, 1, 2), member(2, 2, 3), member(3, 3, 4)});
  };
  struct Case {
    const char* name;
    KELD doc;
    std::string expected;
  };
  std::vector<Case> cases;
  {
    KELD d = three();
    d.model.members[1].section.reset();
    cases.push_back({"Normal without section", d, "Member 2 (Normal) is missing a section id."});
  }
  {
    KELD d = three();
    d.model.members[2].section = 9;
    cases.push_back({"Normal with an unknown section", d, "Member 3 failed to build local stiffness."});
  }
  {
    KELD d = three();
    d.model.nodes.push_back(node(5, 3, 3, 0));  // on node 3
    d.model.members.push_back(member(4, 3, 5, MemberType::Truss));
    cases.push_back({"zero-length truss", d, "Member 4 (Truss) failed to build truss stiffness."});
  }
  {
    KELD d = three();
    d.model.members.push_back(member(6, 1, 3, MemberType::Truss));
    d.model.members.back().end_offset = MemberEndOffset{-3, -3, 0};  // work points coincide
    cases.push_back({"truss whose offsets close its length", d, "Member 6 (Truss) failed to build truss stiffness."});
  }
  {
    KELD d = three();
    d.model.members[0].member_type = MemberType::Truss;
    d.model.members[0].section = 9;
    cases.push_back({"truss with an unknown section", d, "Member 1 (Truss) failed to build truss stiffness."});
  }
  {
    KELD d = three();
    d.model.nodes.push_back(node(0, 1, 1, 1));
    cases.push_back({"node id 0", d, "Node ID 0 is invalid. Node IDs must be consecutive starting from 1."});
  }
  {
    KELD d = three();
    d.model.members.push_back(member(7, 3, 9));
    cases.push_back({"member at a missing node", d, "Member 7 references missing node ID 9."});
  }
  {
    KELD d = document({node(1, 0, 0, 0), node(2, 1, 0, 0)}, {member(5, 1, 2, MemberType::Rigid, std::nullopt)});
    d.model.sections.clear();
    d.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
    cases.push_back({"rigid link without any section", d,
                     "RigidMember needs at least one section in the model or a section on rigid member 5."});
  }
  for (const Case& c : cases) {
    const auto sparse = assemble_global_stiffness_matrix_sparse(c.doc, {});
    ASSERT_FALSE(sparse.has_value()) << c.name;
    EXPECT_EQ(sparse.error(), c.expected) << c.name;
    // The operator passes the same text on unchanged.
    const auto op = build_operator_with_supports_sparse_internal(c.doc, {}, std::nullopt, {});
    ASSERT_FALSE(op.has_value()) << c.name;
    EXPECT_EQ(op.error(), c.expected) << c.name;
  }
}

// A plate's Poisson's ratio comes from E and G; a shear modulus of 1e-9 or
// less in magnitude has none and ends the assembly.
TEST(GlobalAssembly, PlateMaterialWithoutShearModulusFails) {
  Material m = steel(3);
  m.g_mod = kE / 2.6;  // ν = 0.3
  const auto nu = plate_element::poisson_ratio(m);
  ASSERT_TRUE(nu.has_value());
  EXPECT_NEAR(*nu, 0.3, 1e-15);

  for (double g : {0.0, 1e-9, -1e-9}) {
    m.g_mod = g;
    const auto none = plate_element::poisson_ratio(m);
    ASSERT_FALSE(none.has_value()) << g;
    EXPECT_EQ(none.error(), "Material 3 has zero shear modulus.") << g;

    KELD doc = document({node(1, 0, 0, 0), node(2, 1, 0, 0), node(3, 1, 1, 0), node(4, 0, 1, 0)}, {});
    doc.model.materials.push_back(m);
    PlateElement plate;
    plate.id = 8;
    plate.node_ids = {1, 2, 3, 4};
    plate.material = 3;
    plate.thickness = 0.2;
    doc.model.plate_elements = {plate};
    const auto sparse = assemble_global_stiffness_matrix_sparse(doc, {});
    ASSERT_FALSE(sparse.has_value()) << g;
    EXPECT_EQ(sparse.error(), "Material 3 has zero shear modulus.") << g;
    const auto op = build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
    ASSERT_FALSE(op.has_value()) << g;
    EXPECT_EQ(op.error(), "Material 3 has zero shear modulus.") << g;

    doc.model.plate_elements[0].material = 4;
    const auto unknown = assemble_global_stiffness_matrix_sparse(doc, {});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "Plate 8 references unknown material 4");
  }
}

// ---- the two paths -----------------------------------------------------------

// A model with one of everything: beams with hinges (local, global, user
// axes), offsets and a roll, a truss with a grounded hinge spring, a tie
// switched off, a strut, a cable, a rigid link under `RigidMember`, and a
// scissor hinge with user axes and a spring (mapped DOF maps, release
// springs).
KELD mixed_model() {
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 8, 0.5, 0), node(4, 4, 3, 1), node(5, 4, -3, -1),
                       node(6, 0, 3, 0), node(7, 8, 3, 2), node(8, 4.3, 0.2, 0.1)},
                      {member(1, 1, 2), member(2, 2, 3), member(3, 4, 2), member(4, 2, 5), member(5, 1, 4, MemberType::Truss),
                       member(6, 6, 4, MemberType::Tension), member(7, 3, 7, MemberType::Compression),
                       member(8, 6, 7, MemberType::Cable), member(9, 2, 8, MemberType::Rigid, std::nullopt),
                       member(10, 8, 7)});
  doc.model.sections[0].a_sy = kAsy;
  doc.model.sections[0].a_sz = kAsz;
  doc.model.sections[0].i_w = kIw;
  doc.model.members[1].rotation_angle = 0.4;
  doc.model.members[1].end_offset = MemberEndOffset{0.1, -0.2, 0.05};
  MemberHinge local;
  local.id = 1;
  local.rotational_release_mz = 0.0;
  MemberHinge global;
  global.id = 2;
  global.rotation_axes = ReleaseAxes::global();
  global.rotational_release_my = 5.0e6;
  MemberHinge user;
  user.id = 3;
  user.rotation_axes = ReleaseAxes::user({1, 1, 0}, {0, 0, 1});
  user.rotational_release_mx = 0.0;
  user.translational_release_vz = 3.0e7;
  doc.model.member_hinges = {local, global, user};
  doc.model.members[0].end_hinge = 1;
  doc.model.members[1].start_hinge = 2;
  doc.model.members[9].start_hinge = 3;
  doc.model.members[4].end_hinge = 3;  // the truss takes only the translational spring
  ScissorHinge scissor;
  scissor.id = 1;
  scissor.axes = ReleaseAxes::user({0, 1, 1}, {1, 0, 0});
  scissor.rotational_release_x = 2.0e6;
  scissor.translational_release_z = 0.0;
  doc.model.scissor_hinges = {scissor};
  MemberSet set;
  set.id = 1;
  set.member_ids = {3, 4};
  set.scissor_hinge = 1;
  doc.model.member_sets = {set};
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  return doc;
}

// The parallel assembly is the sum of the element matrices through their DOF
// maps plus the release springs, added here one by one in model order: the
// matrices agree (to 1e-14 of the largest entry; in practice exactly) and
// are symmetric.
TEST(GlobalAssembly, ParallelAssemblyIsTheSumOfTheElementMatrices) {
  const KELD doc = mixed_model();
  const ActiveMap active{{6, false}};
  const auto sparse = assemble_stiffness(doc, {.active = &active});
  ASSERT_TRUE(sparse.has_value()) << sparse.error();

  const AssemblyContext context = assembly_context(doc);
  const dof_layout::DofLayout& layout = *context.layout;
  const auto n = static_cast<Eigen::Index>(layout.number_of_dofs());
  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(n, n);
  for (const Member& m : doc.model.members) {
    const auto ke = member_element_stiffness(doc, m, context, {.active = &active});
    ASSERT_TRUE(ke.has_value()) << ke.error();
    if (*ke) layout.member_dofs(m).assemble_dense(**ke, expected);
  }
  for (const dof_layout::StiffnessTriplet& t : layout.spring_entries()) {
    expected(static_cast<Eigen::Index>(t.row), static_cast<Eigen::Index>(t.col)) += t.value;
  }

  const Eigen::MatrixXd from_sparse = test::to_dense(*sparse);
  ASSERT_EQ(from_sparse.rows(), expected.rows());
  EXPECT_GT(from_sparse.rows(), 56);  // extra DOFs of the scissor hinge
  const double scale = expected.cwiseAbs().maxCoeff();
  EXPECT_LE((from_sparse - expected).cwiseAbs().maxCoeff(), 1e-14 * scale);
  EXPECT_LE((from_sparse - from_sparse.transpose()).cwiseAbs().maxCoeff(), 1e-10 * scale);
  // The entry without hinge forces is the same call.
  EXPECT_EQ(*sparse, *assemble_global_stiffness_matrix_sparse(doc, active));
}

// Members are evaluated in parallel; the triplets are added in member order,
// so repeated runs give the identical matrix, bit for bit.
TEST(GlobalAssembly, SparseResultDoesNotDependOnScheduling) {
  // A space frame of 10 × 10 columns and beams, with some trusses.
  std::vector<Node> nodes;
  std::vector<Member> members;
  auto id = [](int i, int j, int level) { return static_cast<std::uint32_t>(1 + i + 10 * j + 100 * level); };
  for (int level = 0; level < 2; ++level) {
    for (int j = 0; j < 10; ++j) {
      for (int i = 0; i < 10; ++i) nodes.push_back(node(id(i, j, level), 3.0 * i, 3.5 * level, 2.5 * j));
    }
  }
  std::uint32_t next = 1;
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      members.push_back(member(next++, id(i, j, 0), id(i, j, 1)));
      if (i + 1 < 10) members.push_back(member(next++, id(i, j, 1), id(i + 1, j, 1)));
      if (j + 1 < 10) members.push_back(member(next++, id(i, j, 1), id(i, j + 1, 1), MemberType::Truss));
    }
  }
  const KELD doc = document(std::move(nodes), std::move(members));
  const auto first = assemble_global_stiffness_matrix_sparse(doc, {});
  ASSERT_TRUE(first.has_value()) << first.error();
  for (int run = 0; run < 8; ++run) {
    const auto again = assemble_global_stiffness_matrix_sparse(doc.clone(), {});
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *first) << "run " << run;
  }
  const KELD mixed = mixed_model();
  const auto mixed_first = assemble_global_stiffness_matrix_sparse(mixed, {});
  ASSERT_TRUE(mixed_first.has_value()) << mixed_first.error();
  for (int run = 0; run < 8; ++run) EXPECT_TRUE(*assemble_global_stiffness_matrix_sparse(mixed, {}) == *mixed_first);
}

// Nodes and nothing else: the n × n matrix of the node DOFs, with nothing
// stored (release springs need member ends).
TEST(GlobalAssembly, NodesWithoutMembersGiveAnEmptyMatrixOfTheirSize) {
  const KELD doc = document({node(1, 0, 0, 0), node(2, 1, 0, 0), node(3, 2, 0, 0)}, {});
  const auto sparse = assemble_global_stiffness_matrix_sparse(doc, {});
  ASSERT_TRUE(sparse.has_value()) << sparse.error();
  EXPECT_EQ(sparse->nrows(), 21U);
  EXPECT_EQ(sparse->ncols(), 21U);
  EXPECT_EQ(sparse->nnz(), 0U);
}

// The release springs of a scissor hinge are part of K: in the crossing of
// the scissor test with a spring, K on (node 2 RZ, extra DOF) holds the
// beams' own terms plus k [1 −1; −1 1].
TEST(GlobalAssembly, ReleaseSpringsAreAdded) {
  constexpr double k = 4.0e6;
  KELD doc = document({node(1, 0, 0, 0), node(2, 3, 0, 0), node(3, 6, 0, 0)}, {member(1, 1, 2), member(2, 2, 3)});
  ScissorHinge h;
  h.id = 1;
  h.rotational_release_z = k;
  doc.model.scissor_hinges = {h};
  MemberSet set;
  set.id = 1;
  set.member_ids = {1};
  set.scissor_hinge = 1;
  doc.model.member_sets = {set};
  const Eigen::MatrixXd with = assembled(doc);
  h.rotational_release_z = 0.0;
  doc.model.scissor_hinges = {h};
  const Eigen::MatrixXd without = assembled(doc);
  Eigen::MatrixXd difference = with - without;
  EXPECT_DOUBLE_EQ(difference(12, 12), k);
  EXPECT_DOUBLE_EQ(difference(21, 21), k);
  EXPECT_DOUBLE_EQ(difference(12, 21), -k);
  EXPECT_DOUBLE_EQ(difference(21, 12), -k);
  difference(12, 12) = difference(21, 21) = difference(12, 21) = difference(21, 12) = 0.0;
  EXPECT_EQ(difference.cwiseAbs().maxCoeff(), 0.0);
}

// ---- properties of element matrices --------------------------------------------

// A random member between two random nodes: random roll, offsets, section
// data (shear areas, warping, shear centre, principal angle) and, for beams
// and rigid links, hinges with local, global or user release axes. Free
// rotational releases sit at one end only (both ends free about one axis
// would leave the member a mechanism); springs may sit anywhere.
struct RandomMember {
  KELD doc;
  ActiveMap active;
};

RandomMember random_member(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  auto chance = [&](double p) { return uniform(rng) < p; };
  auto log_uniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, uniform(rng)); };

  Eigen::Vector3d a, b;
  do {
    a = 5.0 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng));
    b = 5.0 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng));
  } while ((b - a).norm() < 1.5);
  // A vertical member now and then, for the other reference axis.
  if (chance(0.1)) b = a + Eigen::Vector3d(0.0, 3.0 * (chance(0.5) ? 1.0 : -1.0), 0.0);

  const MemberType types[] = {MemberType::Normal,  MemberType::Normal,      MemberType::Normal,
                              MemberType::Rigid,   MemberType::Truss,       MemberType::Tension,
                              MemberType::Compression, MemberType::Cable};
  const MemberType type = types[std::uniform_int_distribution<int>(0, 7)(rng)];
  RandomMember out{document({node(1, a.x(), a.y(), a.z()), node(2, b.x(), b.y(), b.z())}, {member(1, 1, 2, type)}),
                   {}};
  KELD& doc = out.doc;
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  Member& m = doc.model.members[0];
  m.rotation_angle = std::numbers::pi * unit(rng);
  m.mirror = chance(0.3);
  if (type == MemberType::Rigid && chance(0.5)) m.section.reset();  // borrows the model's first
  if (type == MemberType::Tension || type == MemberType::Compression) out.active[1] = chance(0.5);
  if (chance(0.5)) m.start_offset = MemberEndOffset{0.3 * unit(rng), 0.3 * unit(rng), 0.3 * unit(rng)};
  if (chance(0.5)) m.end_offset = MemberEndOffset{0.3 * unit(rng), 0.3 * unit(rng), 0.3 * unit(rng)};

  Section& s = doc.model.sections[0];
  if (chance(0.5)) s.a_sy = kAsy;
  if (chance(0.5)) s.a_sz = kAsz;
  if (chance(0.5)) s.i_w = kIw;
  if (chance(0.5)) s.y_s = 0.05 * unit(rng);
  if (chance(0.5)) s.z_s = 0.05 * unit(rng);
  if (chance(0.5)) s.principal_axis_angle = 60.0 * unit(rng);

  const bool beam_like = type == MemberType::Normal || type == MemberType::Rigid;
  if (!beam_like) return out;  // axial members: translational hinge springs ground the member
  auto axes = [&]() {
    const double pick = uniform(rng);
    if (pick < 1.0 / 3.0) return ReleaseAxes::local();
    if (pick < 2.0 / 3.0) return ReleaseAxes::global();
    return ReleaseAxes::user({unit(rng), unit(rng), unit(rng)}, {unit(rng), unit(rng), unit(rng)});
  };
  const bool free_at_start = chance(0.5);
  for (std::uint32_t end = 0; end < 2; ++end) {
    if (chance(0.3)) continue;  // no hinge at this end
    const bool may_free = (end == 0) == free_at_start;
    MemberHinge h;
    h.id = end + 1;
    h.rotation_axes = axes();
    auto rotation = [&](std::optional<double>& value) {
      const double pick = uniform(rng);
      if (pick < 0.4) return;  // held
      if (pick < 0.7 && may_free) {
        value = 0.0;
      } else {
        value = log_uniform(1e4, 1e8);  // N·m/rad
      }
    };
    rotation(h.rotational_release_mx);
    rotation(h.rotational_release_my);
    rotation(h.rotational_release_mz);
    for (std::optional<double>* t : {&h.translational_release_vx, &h.translational_release_vy,
                                     &h.translational_release_vz}) {
      if (chance(0.3)) *t = log_uniform(1e6, 1e9);  // N/m
    }
    if (chance(0.3)) h.rotational_release_warp = chance(0.5) ? 0.0 : log_uniform(1.0, 1e4);
    doc.model.member_hinges.push_back(h);
    (end == 0 ? m.start_hinge : m.end_hinge) = h.id;
  }
  return out;
}

// Every element matrix is symmetric and leaves the rigid motions of its two
// nodes free of force, |K r| ≤ tol · max|K| · max|r|, with tolerances from
// what the arithmetic allows (worst seen over 20000 members in brackets):
//   Normal: rounding only, 1e-12 (1.2e-13);
//   Rigid: the stand-in is 1e4 times the beam, condensed against hinge
//   springs down to 1e4: the elimination cancels digits, 1e-9 (3e-10) and
//   symmetric to 1e-10 (5e-12);
//   axial members: their transverse, rotational and warping DOFs keep 1e-10
//   of EA/L, which does not follow a rotation, 1e-9 (5e-10). Their end
//   offsets are rigid arms like a beam's, so a rotation of the nodes about
//   any point leaves them unstrained too.
// Seed fixed.
TEST(GlobalAssembly, ElementMatricesAreSymmetricAndFreeUnderRigidMotion) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    const RandomMember c = random_member(rng);
    const Member& m = c.doc.model.members[0];
    const AssemblyContext context = assembly_context(c.doc);
    const auto ke = member_element_stiffness(c.doc, m, context, {.active = &c.active});
    ASSERT_TRUE(ke.has_value()) << "trial " << trial << ": " << ke.error();
    ASSERT_TRUE(ke->has_value()) << "trial " << trial;
    const dofs::Matrix14& k = **ke;
    const double scale = k.cwiseAbs().maxCoeff();
    ASSERT_TRUE(std::isfinite(scale) && scale > 0.0) << "trial " << trial;

    const bool rigid = m.member_type == MemberType::Rigid;
    const bool axial = m.is_axial_only();
    EXPECT_LE((k - k.transpose()).cwiseAbs().maxCoeff(), (rigid ? 1e-10 : 1e-12) * scale) << "trial " << trial;
    const double tolerance = rigid || axial ? 1e-9 : 1e-12;
    const auto motions = rigid_motions(c.doc.model.nodes[0], c.doc.model.nodes[1]);
    for (std::size_t i = 0; i < motions.size(); ++i) {
      const double ratio = (k * motions[i]).cwiseAbs().maxCoeff() / (scale * motions[i].cwiseAbs().maxCoeff());
      EXPECT_LE(ratio, tolerance) << "trial " << trial << ", " << to_string(m.member_type) << ", motion " << i;
    }
  }
}

}  // namespace global_assembly_test
}  // namespace keld::assembly
