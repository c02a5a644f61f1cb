// The stiff-beam stand-in of rigid members (borrowed section, scale factor,
// target from the environment, global matrix) and the grounded hinge springs
// of axial-only members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "functions/elements/beam_element.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "support/builders.h"

namespace keld::assembly {
namespace rigid_stand_in_test {

using hinge_and_release_operations::AxisMode;
using hinge_and_release_operations::EndModes;
using dof_layout::AssemblyContext;

namespace hro = hinge_and_release_operations;
using test::member;
using test::node;

constexpr double kSteel = 2.1e11;  // Pa
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Material material(std::uint32_t id, double e_mod) {
  Material m;
  m.id = id;
  m.name = "m";
  m.e_mod = e_mod;
  m.g_mod = 8.1e10;
  return m;
}

// A section with i_y = i_z = `inertia` unless `i_z` is given.
Section section(std::uint32_t id, std::uint32_t material_id, double inertia,
                std::optional<double> i_z = std::nullopt) {
  Section s;
  s.id = id;
  s.name = "s";
  s.material = material_id;
  s.i_y = inertia;
  s.i_z = i_z.value_or(inertia);
  s.j = 2e-6;
  s.area = 1e-2;
  return s;
}

double relative_difference(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b) {
  return (a - b).norm() / b.norm();
}

// Sets (or, with none, removes) an environment variable for the lifetime of
// the object and puts the previous state back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    set(value);
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Every stand-in test runs with the target variable unset (default 1e5),
// whatever the environment of the test run holds.
class RigidStandInTest : public ::testing::Test {
 protected:
  ScopedEnv target_{kRigidScaleTargetVariable, std::nullopt};
};

// The factors the stand-in applied to the borrowed beam, one per stiffness:
// its matrix entry by entry over the beam's. The entries of the axial and
// the torsion stiffness share one factor. A bending plane (v_a, r_a, v_b,
// r_b) is a beam's of some E I and φ: every entry at a translation scales
// with the shear k(v_a, v_a), the turns k(r_a, r_a) and k(r_b, r_b) with the
// bending, and the far turn k(r_a, r_b) is what leaves a rigid-body motion
// free, k_vv L² / 2 − k_rr. The stiffnesses stay uncoupled (the sections
// here have their principal axes along y and z and no shear-centre offset).
struct Factors {
  double axial = kNan;
  double bending_y = kNan;  // the turn (4+φ)EI/((1+φ)L)
  double bending_z = kNan;
  double torsion = kNan;
  double shear_y = kNan;  // 12EI/((1+φ)L³), in the plane of the bending
  double shear_z = kNan;
};
Factors applied_factors(const AssemblyContext& context, const RigidStandIn& s) {
  const std::optional<dofs::Matrix14> beam =
      elements::calculate_stiffness_matrix_3d(s.member, context.nodes_by_id, context.materials_by_id,
                                            context.sections_by_id);
  EXPECT_TRUE(beam.has_value());
  if (!beam) return {};
  const Eigen::Matrix<double, 14, 14>& b = *beam;
  const Eigen::Matrix<double, 14, 14>& k = s.local_k;
  const std::vector<std::vector<int>> families = {{0, 7}, {2, 4, 9, 11}, {1, 5, 8, 12}, {3, 10}};
  const auto is_turn = [](const std::vector<int>& family, int i) {
    return family.size() == 4 && (i == family[1] || i == family[3]);
  };
  std::vector<double> factors;
  for (const std::vector<int>& family : families) {
    const double f = k(family[0], family[0]) / b(family[0], family[0]);
    const double turn = family.size() == 4 ? k(family[1], family[1]) / b(family[1], family[1]) : f;
    const double scale = std::fmax(std::fabs(k(family[0], family[0])), std::fabs(k(family.back(), family.back())));
    for (const int i : family) {
      for (const int j : family) {
        double expected = f * b(i, j);
        if (is_turn(family, i) && is_turn(family, j)) {
          expected = i == j ? turn * b(i, j) : f * (b(i, i) + b(i, j)) - turn * b(i, i);
        }
        EXPECT_NEAR(k(i, j), expected, 1e-12 * scale) << i << ", " << j;
      }
      for (const std::vector<int>& other : families) {
        if (&other == &family) continue;
        for (const int j : other) EXPECT_EQ(k(i, j), 0.0) << i << ", " << j;
      }
    }
    factors.push_back(turn);
    if (family.size() == 4) factors.push_back(f);
  }
  return {factors[0], factors[1], factors[3], factors[5], factors[2], factors[4]};
}

// The stand-in keeps the borrowed beam's shape in each plane: one factor on
// its shear and its bending.
void expect_plain_planes(const Factors& f, const std::string& what) {
  EXPECT_NEAR(f.shear_y, f.bending_y, 1e-12 * f.bending_y) << what;
  EXPECT_NEAR(f.shear_z, f.bending_z, 1e-12 * f.bending_z) << what;
}

// ---- bending stiffness of one member ---------------------------------------

TEST_F(RigidStandInTest, BendingStiffnessOfAMember) {
  KELD doc;
  doc.model.nodes = {node(1, 0, 0, 0), node(2, 3, 4, 0), node(3, 0, 0, 0)};
  doc.model.materials = {material(1, kSteel)};
  doc.model.sections = {section(1, 1, 2e-5, 6e-5), section(2, 9, 1e-5)};
  Member with_offsets = member(1, 1, 2, MemberType::Normal, 1);
  with_offsets.start_offset = MemberEndOffset{0.0, 0.0, 7.0};  // does not enter L
  doc.model.members = {member(1, 1, 2, MemberType::Normal, 1), with_offsets,
                       member(3, 1, 2, MemberType::Normal, std::nullopt), member(4, 1, 2, MemberType::Normal, 5),
                       member(5, 1, 2, MemberType::Normal, 2), member(6, 1, 3, MemberType::Normal, 1),
                       member(7, 1, 8, MemberType::Normal, 1)};
  const AssemblyContext context = assembly_context(doc);

  // 4 E max(i_y, i_z) / L with L = 5 between the nodes.
  const double expected = 4.0 * kSteel * 6e-5 / 5.0;
  struct Case {
    const char* what;
    std::size_t index;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"larger inertia about z", 0, expected},  {"offsets ignored", 1, expected},
      {"no section id", 2, std::nullopt},       {"unknown section", 3, std::nullopt},
      {"unknown material", 4, std::nullopt},    {"coincident nodes", 5, std::nullopt},
      {"unknown end node", 6, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> s = rigid_stand_in_factor(context, doc.model.members[c.index]);
    ASSERT_EQ(s.has_value(), c.want.has_value()) << c.what;
    if (c.want) {
      EXPECT_NEAR(*s, *c.want, 1e-12 * *c.want) << c.what;
    }
  }
}

TEST_F(RigidStandInTest, LargestFiniteModulus) {
  struct Case {
    std::vector<double> moduli;
    double want;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{7e10, kSteel, 1e9}, kSteel},
      {{kInf, kNan, 3.0}, 3.0},
      {{-2.0, -1e9}, 0.0},
      {{-2.0, 0.0, kNan}, 0.0},
  };
  for (const Case& c : cases) {
    KELD doc;
    std::uint32_t id = 1;
    for (double e : c.moduli) doc.model.materials.push_back(material(id++, e));
    EXPECT_EQ(max_e_mod_in_model(doc), c.want) << c.moduli.size();
  }
}

// ---- borrowed section ------------------------------------------------------

TEST_F(RigidStandInTest, BorrowedSectionOrder) {
  // Rigid member 10 joins nodes 1 and 2; node 3 and 4 lie elsewhere.
  struct Case {
    const char* what;
    std::optional<std::uint32_t> own;
    std::vector<Member> others;
    std::uint32_t want;
  };
  const std::vector<Case> cases = {
      {"own section", 2, {member(1, 2, 3, MemberType::Normal, 3)}, 2},
      {"first qualifying neighbour",
       std::nullopt,
       {member(1, 3, 4, MemberType::Normal, 4),             // does not meet it
        member(2, 2, 3, MemberType::Normal, std::nullopt),  // no section
        member(3, 3, 1, MemberType::Rigid, 4),              // rigid
        member(4, 3, 2, MemberType::Truss, 3),              // end node meets it: the one
        member(5, 1, 3, MemberType::Normal, 4)},
       3},
      {"neighbour at the start node", std::nullopt, {member(1, 1, 3, MemberType::Normal, 4)}, 4},
      {"no neighbour with a section: the first section",
       std::nullopt,
       {member(1, 3, 4, MemberType::Normal, 4), member(2, 3, 2, MemberType::Rigid, 3)},
       2},
  };
  for (const Case& c : cases) {
    KELD doc;
    doc.model.nodes = {node(1, 0, 0, 0), node(2, 1, 0, 0), node(3, 1, 3, 0), node(4, 5, 3, 0)};
    doc.model.materials = {material(1, kSteel)};
    // Different shapes, so that a wrong borrowed section shows in the matrix.
    doc.model.sections = {section(2, 1, 1e-5), section(3, 1, 4e-5, 2e-5), section(4, 1, 9e-6)};
    Member rigid = member(10, 1, 2, MemberType::Rigid, c.own);
    rigid.rotation_angle = 0.3;
    rigid.start_hinge = 77;
    doc.model.members = c.others;
    doc.model.members.push_back(rigid);
    const AssemblyContext context = assembly_context(doc);

    const auto s = rigid_member_stand_in(doc, rigid, context);
    ASSERT_TRUE(s.has_value()) << c.what << ": " << s.error();
    EXPECT_EQ(s->member.section, std::optional<std::uint32_t>(c.want)) << c.what;
    Member copy = s->member;
    copy.section = rigid.section;
    EXPECT_EQ(copy, rigid) << c.what << ": every other field is the rigid member's";
    const Factors f = applied_factors(context, *s);
    for (const double factor : {f.axial, f.bending_y, f.bending_z, f.torsion}) EXPECT_GE(factor, 1.0) << c.what;
  }
}

TEST_F(RigidStandInTest, NothingToBorrowFails) {
  struct Case {
    const char* what;
    std::vector<Section> sections;
    std::optional<std::uint32_t> own;
    std::optional<std::uint32_t> neighbour;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no section anywhere", {}, std::nullopt, std::nullopt,
       "RigidMember needs at least one section in the model or a section on rigid member 10."},
      {"own section unknown", {section(1, 1, 1e-5)}, 5, std::nullopt, "Rigid member 10 failed to build local K."},
      {"no sections, own id unknown", {}, 5, std::nullopt, "Rigid member 10 failed to build local K."},
      {"neighbour's section unknown", {section(1, 1, 1e-5)}, std::nullopt, 6,
       "Rigid member 10 failed to build local K."},
      {"borrowed section's material unknown", {section(1, 8, 1e-5)}, std::nullopt, std::nullopt,
       "Rigid member 10 failed to build local K."},
  };
  for (const Case& c : cases) {
    KELD doc;
    doc.model.nodes = {node(1, 0, 0, 0), node(2, 1, 0, 0), node(3, 20, 0, 0)};
    doc.model.materials = {material(1, kSteel)};
    doc.model.sections = c.sections;
    const Member rigid = member(10, 1, 2, MemberType::Rigid, c.own);
    doc.model.members = {member(1, 2, 3, MemberType::Normal, c.neighbour), rigid};
    const AssemblyContext context = assembly_context(doc);

    const auto s = rigid_member_stand_in(doc, rigid, context);
    ASSERT_FALSE(s.has_value()) << c.what;
    EXPECT_EQ(s.error(), c.want) << c.what;
    const auto k = rigid_member_penalty_k_global(doc, rigid, context);
    ASSERT_FALSE(k.has_value()) << c.what;
    EXPECT_EQ(k.error(), c.want) << c.what;
  }
}

// ---- scale factors ---------------------------------------------------------

// Rigid link 10 from node 1 (0, 0, 0) to node 2 (0.5, 0, 0) with its own
// section 1 (A = 1e-2, I_y = 1e-4, I_z = 4e-5, J = 2e-6, steel), no shear
// areas: stiffnesses EA/L, 12EI/L³ and 4EI/L per plane, GJ/L. Sections 2 to
// 4 (A = 1e-2, J = 2e-6, I = 1e-5, 1e-4, 1e-3 about both axes) lend the
// neighbours their stiffness; section 2 is made of material 2 (modulus
// `section2_modulus`, shear modulus in steel's proportion), the others of
// steel.
constexpr double kLink = 0.5;
constexpr double kArea = 1e-2;
constexpr double kIy = 1e-4;
constexpr double kIz = 4e-5;
constexpr double kJ = 2e-6;
constexpr double kShearModulus = 8.1e10;

struct NeighbourModel {
  KELD doc;

  NeighbourModel(double node3_x, std::vector<Member> neighbours, double section2_modulus = kSteel) {
    doc.model.nodes = {node(1, 0, 0, 0), node(2, kLink, 0, 0), node(3, node3_x, 0, 0), node(4, 0, -10, 0),
                       node(5, 20, 20, 0)};
    doc.model.materials = {material(1, kSteel), material(2, section2_modulus)};
    doc.model.materials[1].g_mod = section2_modulus * kShearModulus / kSteel;
    doc.model.sections = {section(1, 1, kIy, kIz), section(2, 2, 1e-5), section(3, 1, 1e-4), section(4, 1, 1e-3)};
    doc.model.members = {member(10, 1, 2, MemberType::Rigid, 1)};
    for (Member& m : neighbours) doc.model.members.push_back(std::move(m));
  }
  [[nodiscard]] const Member& rigid() const { return doc.model.members.front(); }
};

// What a neighbour of length `length` offers at its ends: translational
// k_t = max(EA/L, 12EI/L³) (EA/L only for an axial-only member), rotational
// k_r = max(4EI/L, GJ/L) (none for an axial-only member).
JoinedStiffness offered(double e_mod, double inertia, double length, bool beam) {
  const double l = length;
  JoinedStiffness k;
  k.translational = e_mod * kArea / l;
  if (beam) {
    k.translational = std::fmax(k.translational, 12.0 * e_mod * inertia / (l * l * l));
    k.rotational = std::fmax(4.0 * e_mod * inertia / l, kShearModulus * kJ / l);
  }
  return k;
}

// Each stiffness of the link's stand-in (read off its matrix) reaches the
// target times what the neighbours offer: axial and shear target · k_t,
// bending and torsion target · max(k_r, k_t L²), a translational stiffness
// carried across the link's length L; in each bending plane the stiffer
// demand of the two is met exactly and the other exceeded, the shear by no
// more than 3 times.
void expect_reaches(const dofs::Matrix14& k, const JoinedStiffness& neighbour, double target, const std::string& what) {
  const double l2 = kLink * kLink;
  const double translational = target * neighbour.translational;
  const double rotational = target * std::fmax(neighbour.rotational, neighbour.translational * l2);
  const double tol = 1e-12;
  EXPECT_NEAR(k(0, 0) / translational, 1.0, tol) << what << ": axial";
  EXPECT_NEAR(std::fmin(k(2, 2) / translational, k(4, 4) / rotational), 1.0, tol) << what << ": bending about y";
  EXPECT_NEAR(std::fmin(k(1, 1) / translational, k(5, 5) / rotational), 1.0, tol) << what << ": bending about z";
  EXPECT_LE(k(2, 2), 3.0 * translational * (1.0 + tol)) << what << ": shear along z";
  EXPECT_LE(k(1, 1), 3.0 * translational * (1.0 + tol)) << what << ": shear along y";
  EXPECT_NEAR(k(3, 3) / rotational, 1.0, tol) << what << ": torsion";
}

TEST_F(RigidStandInTest, EveryStiffnessReachesTheTargetAgainstWhatTheLinkJoins) {
  // Neighbours of any length count, each measured at its own: the 0.6 m
  // beam, once shorter than ten link lengths and ignored, now sets the link.
  const double long_x = kLink + 5.0;
  const double short_x = kLink + 0.6;
  struct Case {
    const char* what;
    double node3_x;
    std::vector<Member> neighbours;
    JoinedStiffness offered;
  };
  const JoinedStiffness long_beam = offered(kSteel, 1e-3, 5.0, true);
  const JoinedStiffness truss = offered(kSteel, 1e-4, 10.0, false);
  const std::vector<Case> cases = {
      {"a long beam", long_x, {member(1, 2, 3, MemberType::Normal, 4)}, long_beam},
      {"a short beam", short_x, {member(1, 3, 2, MemberType::Normal, 3)}, offered(kSteel, 1e-4, 0.6, true)},
      {"a truss: its axial stiffness across the link's length resists the turns", long_x,
       {member(1, 1, 4, MemberType::Truss, 3)}, truss},
      {"the stiffest of several, each kind on its own", long_x,
       {member(1, 2, 3, MemberType::Normal, 4), member(2, 1, 4, MemberType::Truss, 3),
        member(3, 3, 5, MemberType::Normal, 4)},
       {std::fmax(long_beam.translational, truss.translational), long_beam.rotational}},
  };
  for (const auto& [text, target] : {std::pair<const char*, double>{nullptr, 1e5}, {" 1000 ", 1000.0}}) {
    ScopedEnv env(kRigidScaleTargetVariable, text ? std::optional<std::string>(text) : std::nullopt);
    for (const Case& c : cases) {
      NeighbourModel model(c.node3_x, c.neighbours);
      const AssemblyContext context = assembly_context(model.doc);
      const auto s = rigid_member_stand_in(model.doc, model.rigid(), context);
      ASSERT_TRUE(s.has_value()) << c.what;
      const Factors f = applied_factors(context, *s);
      const std::string what = std::string(c.what) + ", target " + std::to_string(target);
      expect_reaches(s->local_k, c.offered, target, what);
      // Each factor of its own: an I-section's torsion needs far more than
      // its bending.
      EXPECT_GT(f.torsion, 10.0 * f.bending_y) << what;
      EXPECT_NE(f.bending_y, f.bending_z) << what;
    }
  }

  // The long beam by hand (target 1e5): k_t = EA/5 = 4.2e8 N/m, k_r = 4EI/5
  // = 1.68e8 N·m; the link needs 1e5 · 4.2e8 = 4.2e13 N/m across and along,
  // 1e5 · max(1.68e8, 4.2e8 · 0.25) = 1.68e13 N·m turning: EA/L = 4.2e9
  // takes 1e4, bending about y 4EI/L = 1.68e8 takes 1e5, about z 2.5e5,
  // torsion GJ/L = 3.24e5 takes 5.185e7. The shear 12EI/L³ would then be
  // 3/L² · 1.68e13 = 2.016e14 N/m in each plane, above 3 · 4.2e13: it is
  // 1.26e14 instead, 6.25e4 times 12EI_y/L³ = 2.016e9 and 1.5625e5 times
  // 12EI_z/L³ = 8.064e8.
  NeighbourModel model(long_x, {member(1, 2, 3, MemberType::Normal, 4)});
  const AssemblyContext context = assembly_context(model.doc);
  const Factors f = applied_factors(context, *rigid_member_stand_in(model.doc, model.rigid(), context));
  EXPECT_NEAR(f.axial, 1e4, 1e-9 * 1e4);
  EXPECT_NEAR(f.bending_y, 1e5, 1e-9 * 1e5);
  EXPECT_NEAR(f.bending_z, 2.5e5, 1e-9 * 2.5e5);
  EXPECT_NEAR(f.shear_y, 6.25e4, 1e-9 * 6.25e4);
  EXPECT_NEAR(f.shear_z, 1.5625e5, 1e-9 * 1.5625e5);
  EXPECT_NEAR(f.torsion, 1.68e13 / (kShearModulus * kJ / kLink), 1e-9 * f.torsion);
}

TEST_F(RigidStandInTest, FactorsStayBetweenOneAndTheRoundOffBound) {
  // A neighbour so soft that the borrowed beam outdoes the target: every
  // factor 1, the borrowed beam itself, but for the shear, which is 3 times
  // its target 1e5 k_t, however far below the borrowed beam's that is.
  {
    NeighbourModel model(kLink + 5.0, {member(1, 2, 3, MemberType::Normal, 2)}, 1e3);
    const AssemblyContext context = assembly_context(model.doc);
    const Factors f = applied_factors(context, *rigid_member_stand_in(model.doc, model.rigid(), context));
    for (const double factor : {f.axial, f.bending_y, f.bending_z, f.torsion}) EXPECT_NEAR(factor, 1.0, 1e-12);
    const double shear = 3.0 * 1e5 * offered(1e3, 1e-5, 5.0, true).translational;
    const double l3 = kLink * kLink * kLink;
    EXPECT_NEAR(f.shear_y, shear / (12.0 * kSteel * kIy / l3), 1e-12 * f.shear_y);
    EXPECT_NEAR(f.shear_z, shear / (12.0 * kSteel * kIz / l3), 1e-12 * f.shear_z);
    EXPECT_LT(f.shear_y, 1e-3);
  }
  // One so stiff that no factor reaches it: no stiffness beyond 1e8 times the
  // borrowed beam's largest of its kind. Axial EA/L and bending about y are
  // the largest, so 1e8; bending about z rises to 1e8 times that about y;
  // torsion too, 1e8 · 4EI_y/(GJ) times itself.
  NeighbourModel model(kLink + 5.0, {member(1, 2, 3, MemberType::Normal, 2)}, 1e25);
  const AssemblyContext context = assembly_context(model.doc);
  const auto s = rigid_member_stand_in(model.doc, model.rigid(), context);
  ASSERT_TRUE(s.has_value());
  const Factors f = applied_factors(context, *s);
  EXPECT_NEAR(f.axial, 1e8, 1e-6);
  EXPECT_NEAR(f.bending_y, 1e8, 1e-6);
  EXPECT_NEAR(f.bending_z, 1e8 * kIy / kIz, 1e-6);
  EXPECT_NEAR(f.torsion, 1e8 * 4.0 * kSteel * kIy / (kShearModulus * kJ), 1e-3);
  EXPECT_NEAR(s->local_k(3, 3), s->local_k(4, 4), 1e-12 * s->local_k(4, 4));
  expect_plain_planes(f, "a neighbour beyond the bound");
}

TEST_F(RigidStandInTest, LinkWithNothingToMeasureAgainstGetsTheCap) {
  // No non-rigid member with stiffness data meets the link: the largest
  // stiffness of each kind, EA/L and 4EI_y/L, is made the cap
  // c = (E_max > 0 ? 1e4 E_max : 2.1e15) / E_ref within [1, 1e8] times the
  // borrowed beam's, the others are lifted to it: shear 12EI/L³ to c·EA/L,
  // bending about z and torsion to c·4EI_y/L.
  const double shear_to_axial = kArea * kLink * kLink / (12.0 * kIz);  // EA/L over 12EI_z/L³
  struct Case {
    const char* what;
    std::vector<double> moduli;  // material 1 is the borrowed one
    std::vector<Member> neighbours;
    double cap;
  };
  const std::vector<Case> cases = {
      {"isolated, steel only", {kSteel}, {}, 1e4},
      {"isolated, softer borrowed material", {7e10, kSteel}, {}, 1e4 * kSteel / 7e10},
      {"only rigid neighbours", {kSteel}, {member(1, 2, 3, MemberType::Rigid, 4)}, 1e4},
      {"a member that does not meet the link", {kSteel}, {member(1, 3, 5, MemberType::Normal, 4)}, 1e4},
      {"a neighbour without stiffness data", {kSteel}, {member(1, 3, 2, MemberType::Normal, 9)}, 1e4},
  };
  for (const Case& c : cases) {
    NeighbourModel model(kLink + 5.0, c.neighbours);
    model.doc.model.materials.clear();
    std::uint32_t id = 1;
    for (double e : c.moduli) model.doc.model.materials.push_back(material(id++, e));
    const AssemblyContext context = assembly_context(model.doc);
    const auto s = rigid_member_stand_in(model.doc, model.rigid(), context);
    ASSERT_TRUE(s.has_value()) << c.what;
    const Factors f = applied_factors(context, *s);
    const double e = c.moduli.front();
    EXPECT_NEAR(f.axial, c.cap, 1e-12 * c.cap) << c.what;
    EXPECT_NEAR(f.bending_y, c.cap * kArea * kLink * kLink / (12.0 * kIy), 1e-9 * f.bending_y) << c.what;
    EXPECT_NEAR(f.bending_z, c.cap * shear_to_axial, 1e-9 * f.bending_z) << c.what;
    EXPECT_NEAR(f.torsion, c.cap * 4.0 * e * kIy / (kShearModulus * kJ), 1e-9 * f.torsion) << c.what;
    expect_plain_planes(f, c.what);
  }

  // A material without a positive modulus leaves the stiffnesses nothing to
  // measure; E_ref counts as 1, so every factor is c = 2.1e15 / 1, bounded
  // to 1e8 (a negative modulus keeps the matrix non-zero, so it shows).
  NeighbourModel model(kLink + 5.0, {});
  model.doc.model.materials = {material(1, -2.0), material(2, 0.0), material(3, kNan), material(4, kInf)};
  model.doc.model.materials[0].g_mod = -1.0;
  const AssemblyContext context = assembly_context(model.doc);
  const Factors f = applied_factors(context, *rigid_member_stand_in(model.doc, model.rigid(), context));
  for (const double factor : {f.axial, f.bending_y, f.bending_z, f.torsion}) EXPECT_NEAR(factor, 1e8, 1e-4);
}

TEST(RigidStandInTarget, EnvironmentValues) {
  struct Case {
    std::optional<std::string> value;
    double want;
  };
  const Case cases[] = {
      {" 1000 ", 1000.0},     {"\t2.5e3\n", 2500.0}, {"+7", 7.0},       {"1e-3", 1e-3},
      {"0", 1e5},             {"-0", 1e5},           {"-5", 1e5},       {"inf", 1e5},
      {"infinity", 1e5},      {"nan", 1e5},          {"abc", 1e5},      {"", 1e5},
      {"   ", 1e5},           {"1000abc", 1e5},      {"10 00", 1e5},    {"1e400", 1e5},
      {"0x10", 1e5},          {"+-5", 1e5},          {"++5", 1e5},      {"+", 1e5},
      {std::nullopt, 1e5},
  };
  for (const Case& c : cases) {
    ScopedEnv env(kRigidScaleTargetVariable, c.value);
    EXPECT_EQ(rigid_scale_target(), c.want) << (c.value ? "'" + *c.value + "'" : std::string("unset"));
  }
}

// ---- global matrix -----------------------------------------------------------

// The six rigid-body motions of two nodes at a and b in global components:
// translations along X, Y, Z, then rotations about X, Y, Z through the
// origin (u = θ × p at each node, warping 0).
Eigen::Matrix<double, 14, 6> rigid_body_motions(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  Eigen::Matrix<double, 14, 6> r = Eigen::Matrix<double, 14, 6>::Zero();
  for (int i = 0; i < 3; ++i) {
    r(i, i) = 1.0;
    r(7 + i, i) = 1.0;
    const Eigen::Vector3d theta = Eigen::Vector3d::Unit(i);
    r.block<3, 1>(0, 3 + i) = theta.cross(a);
    r.block<3, 1>(3, 3 + i) = theta;
    r.block<3, 1>(7, 3 + i) = theta.cross(b);
    r.block<3, 1>(10, 3 + i) = theta;
  }
  return r;
}

TEST_F(RigidStandInTest, GlobalMatrixAlongXIsTheLocalOne) {
  // Along global X with no roll, T is the identity: the global matrix is the
  // scaled local one, and a released end moment about z leaves its row and
  // column empty.
  KELD doc;
  doc.model.nodes = {node(1, 0, 0, 0), node(2, 0.8, 0, 0)};
  doc.model.materials = {material(1, kSteel)};
  doc.model.sections = {section(1, 1, 3e-5, 7e-5)};
  MemberHinge hinge;
  hinge.id = 4;
  hinge.rotational_release_mz = 0.0;
  doc.model.member_hinges = {hinge};
  const Member plain = member(10, 1, 2, MemberType::Rigid, 1);
  Member hinged = plain;
  hinged.id = 11;
  hinged.end_hinge = 4;
  doc.model.members = {plain, hinged};
  const AssemblyContext context = assembly_context(doc);

  const auto s = rigid_member_stand_in(doc, plain, context);
  const auto k = rigid_member_penalty_k_global(doc, plain, context);
  ASSERT_TRUE(s.has_value() && k.has_value());
  EXPECT_LE(relative_difference(*k, s->local_k), 1e-15);

  const auto released = rigid_member_penalty_k_global(doc, hinged, context);
  ASSERT_TRUE(released.has_value()) << released.error();
  EXPECT_EQ(released->row(12).cwiseAbs().maxCoeff(), 0.0);
  EXPECT_EQ(released->col(12).cwiseAbs().maxCoeff(), 0.0);
  // The start rotation about z now sees the propped cantilever, 3 f E I_z / L
  // against 4 f E I_z / L held.
  EXPECT_NEAR((*released)(5, 5), 0.75 * s->local_k(5, 5), 1e-9 * (*released)(5, 5));
}

TEST_F(RigidStandInTest, GlobalMatrixIsSymmetricWithRigidBodyModesInItsNullSpace) {
  struct Case {
    const char* what;
    Eigen::Vector3d a, b;
    double roll;
    std::optional<MemberEndOffset> start_offset, end_offset;
    std::optional<std::uint32_t> end_hinge;
    bool between_beams = false;  // 10 m beams on, at each end: a shear-deformable stand-in if short
  };
  const Eigen::Vector3d skew = Eigen::Vector3d(0.6, 0.3, -0.2).normalized();
  const Case cases[] = {
      {"skew with roll", {0.2, -0.1, 0.4}, {0.9, 0.5, 1.1}, 0.7, std::nullopt, std::nullopt, std::nullopt},
      {"vertical", {1, 2, 3}, {1, 2, 3.6}, 0.0, std::nullopt, std::nullopt, std::nullopt},
      {"offsets", {0, 0, 0}, {0.6, 0.3, 0}, 0.2, MemberEndOffset{0.0, 0.1, 0.05},
       MemberEndOffset{-0.05, 0.0, 0.1}, std::nullopt},
      {"released moments", {0, 0, 0}, {0.6, 0.3, -0.2}, -0.4, std::nullopt, std::nullopt, 4},
      {"1 mm between beams", {0.2, -0.1, 0.4}, Eigen::Vector3d(0.2, -0.1, 0.4) + 1e-3 * skew, 0.7, std::nullopt,
       std::nullopt, std::nullopt, true},
      {"1 mm between beams, released", {0, 0, 0}, 1e-3 * skew, -0.4, std::nullopt, std::nullopt, 4, true},
  };
  for (const Case& c : cases) {
    KELD doc;
    doc.model.nodes = {node(1, c.a.x(), c.a.y(), c.a.z()), node(2, c.b.x(), c.b.y(), c.b.z())};
    doc.model.materials = {material(1, kSteel)};
    doc.model.sections = {section(1, 1, 3e-5, 7e-5)};
    MemberHinge hinge;
    hinge.id = 4;
    hinge.rotational_release_my = 0.0;
    hinge.rotational_release_mz = 0.0;
    doc.model.member_hinges = {hinge};
    Member rigid = member(10, 1, 2, MemberType::Rigid, 1);
    rigid.rotation_angle = c.roll;
    rigid.start_offset = c.start_offset;
    rigid.end_offset = c.end_offset;
    rigid.end_hinge = c.end_hinge;
    doc.model.members = {rigid};
    if (c.between_beams) {
      const Eigen::Vector3d before = c.a - 10.0 * skew;
      const Eigen::Vector3d after = c.b + 10.0 * skew;
      doc.model.nodes.push_back(node(3, before.x(), before.y(), before.z()));
      doc.model.nodes.push_back(node(4, after.x(), after.y(), after.z()));
      doc.model.members.push_back(member(11, 3, 1, MemberType::Normal, 1));
      doc.model.members.push_back(member(12, 2, 4, MemberType::Normal, 1));
    }
    const AssemblyContext context = assembly_context(doc);
    if (c.between_beams) {
      const auto s = rigid_member_stand_in(doc, rigid, context);
      ASSERT_TRUE(s.has_value()) << c.what;
      const Factors f = applied_factors(context, *s);
      EXPECT_LT(f.shear_y, 1e-2 * f.bending_y) << c.what << ": the shear is eased";
    }

    const auto k = rigid_member_penalty_k_global(doc, rigid, context);
    ASSERT_TRUE(k.has_value()) << c.what << ": " << k.error();
    EXPECT_LE((*k - k->transpose()).norm(), 1e-14 * k->norm()) << c.what;
    const Eigen::Matrix<double, 14, 6> r = rigid_body_motions(c.a, c.b);
    EXPECT_LE((*k * r).norm(), 1e-12 * k->norm() * r.norm()) << c.what;
    // Not trivially empty: a relative motion of the ends is resisted.
    Eigen::Matrix<double, 14, 1> stretch = Eigen::Matrix<double, 14, 1>::Zero();
    stretch.segment<3>(7) = c.b - c.a;
    EXPECT_GT(stretch.dot(*k * stretch), 0.0) << c.what;
  }
}

// ---- grounded hinge springs ------------------------------------------------

struct SpringModel {
  KELD doc;

  // One member from node 1 to node 2 with the given hinges (ids 1 and 2).
  SpringModel(MemberType type, const Eigen::Vector3d& b, std::optional<MemberHinge> start,
              std::optional<MemberHinge> end, double roll = 0.0) {
    doc.model.nodes = {node(1, 0, 0, 0), node(2, b.x(), b.y(), b.z())};
    doc.model.materials = {material(1, kSteel)};
    doc.model.sections = {section(1, 1, 1e-5)};
    Member m = member(1, 1, 2, type, 1);
    m.rotation_angle = roll;
    if (start) {
      start->id = 1;
      doc.model.member_hinges.push_back(*start);
      m.start_hinge = 1;
    }
    if (end) {
      end->id = 2;
      doc.model.member_hinges.push_back(*end);
      m.end_hinge = 2;
    }
    doc.model.members = {m};
  }
  [[nodiscard]] const Member& subject() const { return doc.model.members.front(); }
};

// A matrix with the single entry k at (dof, dof).
dofs::Matrix14 single_entry(int dof, double k) {
  dofs::Matrix14 m = dofs::Matrix14::Zero();
  m(dof, dof) = k;
  return m;
}

TEST(GroundedHingeSprings, OnlyAxialOnlyMembersGetThem) {
  MemberHinge h;
  h.translational_release_vx = 3e6;
  struct Case {
    MemberType type;
    bool has_springs;
  };
  const Case cases[] = {{MemberType::Truss, true},   {MemberType::Tension, true}, {MemberType::Compression, true},
                        {MemberType::Normal, false}, {MemberType::Rigid, false},  {MemberType::Cable, false}};
  for (const Case& c : cases) {
    SpringModel model(c.type, {2, 0, 0}, h, std::nullopt);
    const AssemblyContext context = assembly_context(model.doc);
    const std::optional<dofs::Matrix14> k = truss_grounded_hinge_springs(model.subject(), context);
    ASSERT_EQ(k.has_value(), c.has_springs) << to_string(c.type);
    if (k) {
      EXPECT_LE(relative_difference(*k, single_entry(0, 3e6)), 1e-15) << to_string(c.type);
    }
  }
}

TEST(GroundedHingeSprings, NoSpringNoMatrix) {
  const auto hinge_with = [](std::optional<double> vx, std::optional<double> vy, std::optional<double> mz) {
    MemberHinge h;
    h.translational_release_vx = vx;
    h.translational_release_vy = vy;
    h.rotational_release_mz = mz;
    h.rotational_release_warp = 5.0;
    return h;
  };
  struct Case {
    const char* what;
    std::optional<MemberHinge> start, end;
  };
  const Case cases[] = {
      {"no hinges", std::nullopt, std::nullopt},
      {"held", hinge_with(std::nullopt, std::nullopt, std::nullopt), std::nullopt},
      {"released translations", hinge_with(0.0, 0.0, std::nullopt), hinge_with(0.0, std::nullopt, std::nullopt)},
      {"negative spring", std::nullopt, hinge_with(-5.0, -1e6, std::nullopt)},
      {"NaN spring", hinge_with(kNan, std::nullopt, std::nullopt), std::nullopt},
      {"rotational and warping springs only", hinge_with(std::nullopt, std::nullopt, 1e6),
       hinge_with(std::nullopt, std::nullopt, 2e6)},
  };
  for (const Case& c : cases) {
    SpringModel model(MemberType::Truss, {1, 1, 0}, c.start, c.end);
    const AssemblyContext context = assembly_context(model.doc);
    EXPECT_FALSE(truss_grounded_hinge_springs(model.subject(), context).has_value()) << c.what;
  }

  // A hinge id the model does not have counts as no hinge.
  SpringModel model(MemberType::Truss, {1, 1, 0}, std::nullopt, std::nullopt);
  model.doc.model.members.front().start_hinge = 42;
  const AssemblyContext context = assembly_context(model.doc);
  EXPECT_FALSE(truss_grounded_hinge_springs(model.subject(), context).has_value());
}

TEST(GroundedHingeSprings, LocalMatrixTakesTranslationalSpringsOnly) {
  EndModes modes;
  modes.start_translations = {AxisMode::spring(1e3), AxisMode::spring(-5.0), AxisMode::released()};
  modes.start_rotations = {AxisMode::spring(9e9), AxisMode::spring(9e9), AxisMode::spring(9e9)};
  modes.start_warping = AxisMode::spring(9e9);
  modes.end_translations = {AxisMode::held(), AxisMode::spring(kNan), AxisMode::spring(2e3)};
  modes.end_rotations = {AxisMode::spring(9e9), AxisMode::released(), AxisMode::held()};
  modes.end_warping = AxisMode::spring(9e9);

  dofs::Matrix14 want = dofs::Matrix14::Zero();
  want(0, 0) = 1e3;
  want(9, 9) = 2e3;
  const dofs::Matrix14 got = hro::build_local_truss_translational_spring_k(modes);
  EXPECT_TRUE(got == want) << got;
  EXPECT_TRUE(hro::build_local_truss_translational_spring_k(EndModes{}) == dofs::Matrix14::Zero());
}

TEST(GroundedHingeSprings, RotatedIntoGlobalAxes) {
  // A member along global Y has local x = Y, local y = Z and local z = X;
  // a roll of 90° turns local y onto X.
  const auto translational = [](int axis, double k) {
    MemberHinge h;
    if (axis == 0) h.translational_release_vx = k;
    if (axis == 1) h.translational_release_vy = k;
    if (axis == 2) h.translational_release_vz = k;
    return h;
  };
  struct Case {
    const char* what;
    std::optional<MemberHinge> start, end;
    double roll;
    dofs::Matrix14 want;
  };
  const double k = 4.5e5;
  const Case cases[] = {
      {"start local y is global Z", translational(1, k), std::nullopt, 0.0, single_entry(2, k)},
      {"rolled 90°: start local y is global X", translational(1, k), std::nullopt, std::numbers::pi / 2,
       single_entry(0, k)},
      {"start local z is global X", translational(2, k), std::nullopt, 0.0, single_entry(0, k)},
      {"end local x is global Y", std::nullopt, translational(0, k), 0.0, single_entry(8, k)},
      {"both ends", translational(1, k), translational(2, 2 * k), 0.0, single_entry(2, k) + single_entry(7, 2 * k)},
  };
  for (const Case& c : cases) {
    SpringModel model(MemberType::Compression, {0, 3, 0}, c.start, c.end, c.roll);
    const AssemblyContext context = assembly_context(model.doc);
    const std::optional<dofs::Matrix14> got = truss_grounded_hinge_springs(model.subject(), context);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_LE((*got - c.want).cwiseAbs().maxCoeff(), 1e-12 * k) << c.what << "\n" << *got;
  }
}

TEST(GroundedHingeSprings, SkewMemberKeepsTheSpringAlongItsAxis) {
  // An axial spring at the start of a skew member resists node motion along
  // the member axis with k and nothing across it: K = k d dᵀ on the start
  // translations, d the unit member direction.
  const Eigen::Vector3d b{1.0, 2.0, -2.0};
  MemberHinge h;
  h.translational_release_vx = 6e4;
  SpringModel model(MemberType::Tension, b, h, std::nullopt, 0.4);
  const AssemblyContext context = assembly_context(model.doc);
  const std::optional<dofs::Matrix14> got = truss_grounded_hinge_springs(model.subject(), context);
  ASSERT_TRUE(got.has_value());
  const Eigen::Vector3d d = b / 3.0;
  dofs::Matrix14 want = dofs::Matrix14::Zero();
  want.block<3, 3>(0, 0) = 6e4 * d * d.transpose();
  EXPECT_LE((*got - want).cwiseAbs().maxCoeff(), 1e-12 * 6e4);
}

}  // namespace rigid_stand_in_test
}  // namespace keld::assembly
