// Effective lengths of compressed members from buckling modes: which members
// get an entry and values, the mode taken for each principal axis, and the
// Euler length of a pin-ended column. The geometric stiffness records come
// from the eigen-analysis assembly of columns under a known axial shortening;
// the modes are the columns' sine half-waves with α = P_cr / |N|.
#include "analysis/buckling/effective_lengths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/node_dof_index.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::buckling {
namespace effective_lengths_test {

using test::document;
using test::kA;
using test::kE;
using test::kIy;
using test::kIz;
using test::member;
using test::node;
using test::rel;

constexpr double kL = 4.0;           // m, column length
constexpr int kElements = 4;         // elements per column
constexpr double kN = 2.0e5;         // N, compression of the loaded columns
constexpr std::uint32_t kSet = 10;   // the member set of the columns
constexpr double kPi = std::numbers::pi;

// Euler load of a pin-ended column of length kL.
double euler_load(double inertia) { return kPi * kPi * kE * inertia / (kL * kL); }

// Columns along X, each from x = 0 to kL at its own (y, z), split into
// kElements elements; node ids run column by column, member ids likewise.
struct Columns {
  KELD doc;
  std::vector<std::vector<std::uint32_t>> nodes;  // per column, its node ids from x = 0

  explicit Columns(int count, MemberType type = MemberType::Normal) {
    std::vector<Node> all_nodes;
    std::vector<Member> members;
    std::uint32_t id = 1;
    std::uint32_t member_id = 1;
    for (int c = 0; c < count; ++c) {
      std::vector<std::uint32_t> ids;
      for (int k = 0; k <= kElements; ++k) {
        all_nodes.push_back(node(id, kL * k / kElements, 0.0, 2.0 * c));
        ids.push_back(id++);
      }
      for (int k = 0; k < kElements; ++k) members.push_back(member(member_id++, ids[k], ids[k + 1], type));
      nodes.push_back(ids);
    }
    doc = document(std::move(all_nodes), std::move(members));
  }

  // Every column shortened so that it carries N = −forces[c] (negative:
  // stretched).
  [[nodiscard]] Eigen::VectorXd axial_state(const std::vector<double>& forces) const {
    Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
    for (std::size_t c = 0; c < nodes.size(); ++c) {
      const double strain = forces[c] / (kE * kA);
      for (int k = 0; k <= kElements; ++k) u[dof_layout::node_dof_start(nodes[c][k])] = -strain * kL * k / kElements;
    }
    return u;
  }

  // The sine half-wave of column c in the x–y plane (UY, RZ = dv/dx) or the
  // x–z plane (UZ, RY = −dw/dx).
  [[nodiscard]] Eigen::VectorXd half_wave(std::size_t c, bool in_xy, double scale = 1.0) const {
    Eigen::VectorXd phi = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
    for (int k = 0; k <= kElements; ++k) {
      const double x = kL * k / kElements;
      const std::size_t base = dof_layout::node_dof_start(nodes[c][k]);
      const double w = scale * std::sin(kPi * x / kL);
      const double slope = scale * kPi / kL * std::cos(kPi * x / kL);
      if (in_xy) {
        phi[base + 1] = w;
        phi[base + 5] = slope;
      } else {
        phi[base + 2] = w;
        phi[base + 4] = -slope;
      }
    }
    return phi;
  }

  // Every member of the model in the one set.
  [[nodiscard]] MemberSetMap all_in_set() const {
    MemberSetMap sets;
    for (const Member& m : doc.model.members) sets.emplace(m.id, kSet);
    return sets;
  }
};

struct Mode {
  double alpha;
  Eigen::VectorXd phi;
};

struct ModeList {
  std::vector<ModeShapeVector> shapes;
  std::vector<BucklingMode> modes;
};

// Modes numbered 1, 2, … with the set taking `share` of each.
ModeList modes_of(const std::vector<Mode>& list, double share = 1.0) {
  ModeList run;
  std::uint32_t number = 1;
  for (const Mode& m : list) {
    run.shapes.push_back(ModeShapeVector{m.alpha, m.phi});
    BucklingMode mode;
    mode.mode = number++;
    mode.critical_load_factor = m.alpha;
    mode.participation_by_member_set = std::map<std::uint32_t, double>{{kSet, share}};
    run.modes.push_back(std::move(mode));
  }
  return run;
}

using Records = std::vector<std::optional<assembly::ElementKg>>;

Records records_of(const KELD& doc, const dof_layout::AssemblyContext& context, const Eigen::VectorXd& u) {
  auto records = assembly::element_kg_matrices_ctx(doc, context, u, {}, true, nullptr, {}, 1.0);
  if (!records) throw std::logic_error(records.error());
  return *records;
}

std::vector<MemberEffectiveLengths> lengths(const KELD& doc, const Records& records, const ModeList& run,
                                            const MemberSetMap& sets, double threshold = 0.05) {
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  auto result = compute_member_effective_lengths(doc, context, records, run.shapes, run.modes, sets, {}, {}, threshold);
  if (!result) throw std::logic_error(result.error());
  return *result;
}

// Every element of a pin-ended column on its Euler half-wave: each gets its
// own value with L_cr = L. The Euler α makes the closed form exact up to
// rounding (1e-12).
TEST(EffectiveLengths, PinEndedColumnInItsEulerMode) {
  const Columns f(1);
  const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
  const Records records = records_of(f.doc, context, f.axial_state({kN}));
  for (const auto& r : records) {
    ASSERT_TRUE(r && r->axial_force);
    ASSERT_LT(rel(*r->axial_force, -kN), 1e-9);
  }
  const double alpha = euler_load(kIz) / kN;
  const auto entries = lengths(f.doc, records, modes_of({{alpha, f.half_wave(0, true)}}), f.all_in_set());
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kElements));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].member_id, i + 1);
    ASSERT_TRUE(entries[i].about_z.has_value()) << "member " << i + 1;
    const EffectiveLengthValue& z = *entries[i].about_z;
    EXPECT_EQ(z.mode, 1u);
    EXPECT_LT(rel(z.effective_length, kL), 1e-12);
    EXPECT_EQ(z.critical_load_factor, alpha);
    EXPECT_LT(rel(z.axial_force, kN), 1e-9);
    // The only mode bends about z: nothing about y.
    EXPECT_FALSE(entries[i].about_y.has_value());
  }
}

// Sum of φₑᵀ kg φₑ over the elements of a compressed column on a sine
// half-wave: −|N| ∫ (v′)² dx = −|N| π² / (2L); cubic elements through the
// exact nodal values and slopes fall 0.103 % short at four elements (checked
// within 0.2 %). A rigid translation does no bending work.
TEST(EffectiveLengths, ElementQuadraticIsTheSignedBendingWork) {
  const Columns f(1);
  const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
  const Records records = records_of(f.doc, context, f.axial_state({kN}));
  for (const bool in_xy : {true, false}) {
    const Eigen::VectorXd phi = f.half_wave(0, in_xy);
    double sum = 0.0;
    for (const auto& r : records) sum += element_quadratic(*r, phi);
    EXPECT_LT(rel(sum, -kN * kPi * kPi / (2.0 * kL)), 2e-3) << (in_xy ? "x-y" : "x-z");
  }
  Eigen::VectorXd translation = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(f.doc)));
  for (const std::uint32_t id : f.nodes[0]) {
    for (const unsigned c : {1U, 2U}) {
      translation[dof_layout::node_dof_index(id, c, translation.size())] = 1.0;
    }
  }
  for (const auto& r : records) EXPECT_NEAR(element_quadratic(*r, translation), 0.0, 1e-9 * kN);
}

// Mode 1 bends about z (the weak axis), mode 2 about y: each axis takes its
// own mode, with its own α.
TEST(EffectiveLengths, EachAxisTakesTheLowestModeBendingAboutIt) {
  const Columns f(1);
  const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
  const Records records = records_of(f.doc, context, f.axial_state({kN}));
  const double alpha_z = euler_load(kIz) / kN;
  const double alpha_y = euler_load(kIy) / kN;
  const auto entries = lengths(
      f.doc, records, modes_of({{alpha_z, f.half_wave(0, true)}, {alpha_y, f.half_wave(0, false)}}), f.all_in_set());
  for (const MemberEffectiveLengths& e : entries) {
    ASSERT_TRUE(e.about_z && e.about_y) << "member " << e.member_id;
    EXPECT_EQ(e.about_z->mode, 1u);
    EXPECT_EQ(e.about_y->mode, 2u);
    EXPECT_EQ(e.about_y->critical_load_factor, alpha_y);
    EXPECT_LT(rel(e.about_z->effective_length, kL), 1e-12);
    EXPECT_LT(rel(e.about_y->effective_length, kL), 1e-12);
  }
}

// The principal angle of the section decides which plane is which: at 0°
// (and without one) the planes are the member's own; at 90° principal y′ is
// the member's z axis, so the member's x–y bending (mode 1) is about y′,
// with the section's i_y (without i_yz the given values are the principal
// ones about the axes at the angle).
TEST(EffectiveLengths, PlanesFollowThePrincipalAxes) {
  struct Case {
    std::optional<double> angle;
    std::uint32_t z_mode, y_mode;
    double i_z_prime, i_y_prime;
  };
  const double alpha_1 = euler_load(kIz) / kN;  // x–y half-wave
  const double alpha_2 = euler_load(kIy) / kN;  // x–z half-wave
  for (const Case c : {Case{std::nullopt, 1, 2, kIz, kIy}, Case{0.0, 1, 2, kIz, kIy}, Case{90.0, 2, 1, kIz, kIy}}) {
    Columns f(1);
    f.doc.model.sections[0].principal_axis_angle = c.angle;
    const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
    const Records records = records_of(f.doc, context, f.axial_state({kN}));
    const auto entries = lengths(
        f.doc, records, modes_of({{alpha_1, f.half_wave(0, true)}, {alpha_2, f.half_wave(0, false)}}), f.all_in_set());
    const std::string what = c.angle ? std::to_string(*c.angle) : "none";
    const MemberEffectiveLengths& e = entries.front();
    ASSERT_TRUE(e.about_z && e.about_y) << what;
    EXPECT_EQ(e.about_z->mode, c.z_mode) << what;
    EXPECT_EQ(e.about_y->mode, c.y_mode) << what;
    const double alpha_z = c.z_mode == 1 ? alpha_1 : alpha_2;
    const double alpha_y = c.y_mode == 1 ? alpha_1 : alpha_2;
    EXPECT_LT(rel(e.about_z->effective_length, kPi * std::sqrt(kE * c.i_z_prime / (kN * alpha_z))), 1e-12) << what;
    EXPECT_LT(rel(e.about_y->effective_length, kPi * std::sqrt(kE * c.i_y_prime / (kN * alpha_y))), 1e-12) << what;
  }
}

// Set participation: without member sets every mode fails at the default
// threshold 0.05 (entries without values); threshold 0 assesses them all; a
// set share below the threshold fails the mode.
TEST(EffectiveLengths, SetParticipationGatesTheModes) {
  const Columns f(1);
  const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
  const Records records = records_of(f.doc, context, f.axial_state({kN}));
  const double alpha = euler_load(kIz) / kN;
  const ModeList run = modes_of({{alpha, f.half_wave(0, true)}});

  const auto no_sets = lengths(f.doc, records, run, {});
  ASSERT_EQ(no_sets.size(), static_cast<std::size_t>(kElements));
  for (const MemberEffectiveLengths& e : no_sets) {
    EXPECT_FALSE(e.about_z.has_value());
    EXPECT_FALSE(e.about_y.has_value());
  }
  for (const MemberEffectiveLengths& e : lengths(f.doc, records, run, {}, 0.0)) {
    ASSERT_TRUE(e.about_z.has_value()) << "member " << e.member_id;
    EXPECT_EQ(e.about_z->mode, 1u);
  }
  // Share 0.04 < 0.05 fails; share exactly at the threshold passes.
  for (const auto& [share, assessed] : {std::pair{0.04, false}, std::pair{0.05, true}}) {
    const auto entries = lengths(f.doc, records, modes_of({{alpha, f.half_wave(0, true)}}, share), f.all_in_set());
    EXPECT_EQ(entries.front().about_z.has_value(), assessed) << "share " << share;
  }
}

// A member that does not move in a mode has no own energy in it and takes
// the next mode in which it does.
TEST(EffectiveLengths, MembersAtRestInAModeSkipIt) {
  const Columns f(2);
  const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
  const Records records = records_of(f.doc, context, f.axial_state({kN, kN}));
  const double alpha = euler_load(kIz) / kN;
  // Mode 1: column 0 alone; mode 2: column 1 alone, at a higher α.
  const auto entries = lengths(
      f.doc, records, modes_of({{alpha, f.half_wave(0, true)}, {2.0 * alpha, f.half_wave(1, true)}}), f.all_in_set());
  ASSERT_EQ(entries.size(), 2u * kElements);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_TRUE(entries[i].about_z.has_value()) << "member " << i + 1;
    EXPECT_EQ(entries[i].about_z->mode, i < kElements ? 1u : 2u) << "member " << i + 1;
  }
}

// Which members are listed and which get values: Rigid and Cable members
// none; stretched members, members below 1e-4 of the largest compression
// and members without section data an entry without values.
TEST(EffectiveLengths, EntriesOfMembersThatAreNotAssessed) {
  Columns f(3);
  // Column 1 stretched, column 2 compressed by 1e-5 of column 0.
  const std::vector<double> forces{kN, -kN, 1e-5 * kN};
  // A rigid link and a cable between the columns' first nodes, no records.
  f.doc.model.members.push_back(member(100, f.nodes[0][0], f.nodes[1][0], MemberType::Rigid));
  f.doc.model.members.push_back(member(101, f.nodes[1][0], f.nodes[2][0], MemberType::Cable));
  KELD columns_only = f.doc;
  columns_only.model.members.resize(3 * kElements);
  const dof_layout::AssemblyContext context = assembly::assembly_context(columns_only);
  Records records = records_of(columns_only, context, f.axial_state(forces));
  records.resize(f.doc.model.members.size());

  Eigen::VectorXd phi = f.half_wave(0, true) + f.half_wave(1, true) + f.half_wave(2, true);
  const ModeList run = modes_of({{euler_load(kIz) / kN, phi}});
  const auto entries = lengths(f.doc, records, run, f.all_in_set(), 0.0);
  ASSERT_EQ(entries.size(), 3u * kElements);  // none for members 100 and 101
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].member_id, i + 1);
    EXPECT_EQ(entries[i].about_z.has_value(), i < kElements) << "member " << i + 1;
    EXPECT_FALSE(entries[i].about_y.has_value()) << "member " << i + 1;
  }

  // A member whose section is unknown, or that has none, is listed without values.
  KELD no_section = f.doc;
  no_section.model.members[0].section = 77;
  no_section.model.members[1].section = std::nullopt;
  const auto missing = lengths(no_section, records, run, f.all_in_set(), 0.0);
  EXPECT_FALSE(missing[0].about_z.has_value());
  EXPECT_FALSE(missing[1].about_z.has_value());
  EXPECT_TRUE(missing[2].about_z.has_value());
}

// Truss members have no bending planes: both axes take the lowest mode in
// which the member takes part.
TEST(EffectiveLengths, TrussMembersTakeOneModeForBothAxes) {
  const Columns f(1, MemberType::Truss);
  const dof_layout::AssemblyContext context = assembly::assembly_context(f.doc);
  const Records records = records_of(f.doc, context, f.axial_state({kN}));
  const double alpha_1 = euler_load(kIz) / kN;
  const double alpha_2 = euler_load(kIy) / kN;
  const auto entries = lengths(
      f.doc, records, modes_of({{alpha_1, f.half_wave(0, false)}, {alpha_2, f.half_wave(0, true)}}), f.all_in_set());
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kElements));
  // The end elements move at one end only; all move in mode 1.
  for (const MemberEffectiveLengths& e : entries) {
    ASSERT_TRUE(e.about_z && e.about_y) << "member " << e.member_id;
    EXPECT_EQ(e.about_z->mode, 1u);
    EXPECT_EQ(e.about_y->mode, 1u);
    EXPECT_LT(rel(e.about_y->effective_length, kPi * std::sqrt(kE * kIy / (kN * alpha_1))), 1e-12);
  }
}

}  // namespace effective_lengths_test
}  // namespace keld::buckling
