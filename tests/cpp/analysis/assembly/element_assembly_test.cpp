// The member element through the document's element set: end forces that
// agree with the matrices the tangent assembles, the hinge memory read by
// the elastic and the geometric stiffness, a beam's end-force recovery
// through a release, and the element-order loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/plates/plate_mesh_refresh.h"
#include "base/cancellation.h"
#include "functions/elements/shell_element.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "support/builders.h"

namespace keld::assembly {
namespace element_assembly_test {

namespace hro = hinge_and_release_operations;
using dofs::Matrix14;
using dofs::Vector14;
using hro::AxisMode;

// A beam along X from node 1 to node 2, 4 m, with a moment–rotation hinge
// about z at its end.
KELD hinged_beam() {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 4, 0, 0)}, {test::member(1, 1, 2)});
  MemberHinge h;
  h.id = 3;
  h.moment_rotation_mz = MomentRotationCurve{{{0, 0}, {0.01, 1e5}, {0.02, 1.2e5}}};
  doc.model.member_hinges = {h};
  doc.model.members[0].end_hinge = 3;
  return doc;
}

Vector14 random_displacement(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1e-3, 1e-3);
  Vector14 u;
  for (Eigen::Index i = 0; i < 14; ++i) u(i) = d(rng);
  u(7) = -2e-3;  // a compressive axial force well above the cut-off
  return u;
}

// The end forces are the assembled matrices times the element
// displacements: K u, and (K + Kg) u with the geometric part, so that the
// residual and the tangent of a second-order solve never disagree.
TEST(MemberElementTest, InternalForceMatchesTheAssembledMatrices) {
  const KELD doc = hinged_beam();
  const dof_layout::AssemblyContext context = assembly_context(doc);
  const MemberElements elements(doc, context, member_element_options(doc, 1.0));
  const Member& m = doc.model.members[0];
  const elements::MemberState state;
  const Vector14 u = random_displacement(7);

  const auto k = elements.elastic_stiffness(m, state);
  ASSERT_TRUE(k.has_value() && k->has_value());
  const auto kg = elements.element(m).geometric_stiffness(u, state, elements::GeometricForm::SecondOrder);
  ASSERT_TRUE(kg.has_value() && kg->has_value());
  ASSERT_LT((*kg)->axial_force.value(), 0.0);

  const auto elastic = elements.internal_force(m, u, state, false);
  const auto full = elements.internal_force(m, u, state, true);
  ASSERT_TRUE(elastic.has_value() && full.has_value());
  const Vector14 want_elastic = **k * u;
  const Vector14 want_full = (**k + (*kg)->matrix) * u;
  EXPECT_LT((elastic->forces - want_elastic).norm(), 1e-12 * want_elastic.norm());
  EXPECT_LT((full->forces - want_full).norm(), 1e-12 * want_full.norm());
  EXPECT_GT((full->forces - elastic->forces).norm(), 0.0);
}

// A remembered secant belongs to the forces it was reached with: the
// elastic stiffness reads it only from a state that comes with forces,
// while the geometric stiffness always reads it.
TEST(MemberElementTest, HingeMemoryReadWithForcesOnly) {
  const KELD doc = hinged_beam();
  const dof_layout::AssemblyContext context = assembly_context(doc);
  const MemberElements elements(doc, context, member_element_options(doc, 1.0));
  const Member& m = doc.model.members[0];
  const elements::MemberElement element = elements.element(m);

  HingeSecantState memory;
  hro::set_k_used(memory, {1, true, 5}, 2.5e6);
  const hro::HingeForceMap no_forces;
  const elements::MemberState without = member_state(m, {.hinge_state = &memory});
  const elements::MemberState with = member_state(m, {.hinge_forces = &no_forces, .hinge_state = &memory});
  const AxisMode initial = AxisMode::spring(1e7);  // the diagram's first secant, 1e5 / 0.01
  const AxisMode remembered = AxisMode::spring(2.5e6);

  struct Case {
    std::string what;
    const elements::MemberState* state;
    bool elastic;
    AxisMode want;
  };
  for (const Case& c : {Case{"elastic, no forces", &without, true, initial},
                        Case{"elastic, forces", &with, true, remembered},
                        Case{"geometric, no forces", &without, false, remembered},
                        Case{"geometric, forces", &with, false, remembered}}) {
    EXPECT_EQ(element.end_modes(*c.state, c.elastic).end_rotations[2], c.want) << c.what;
  }

  // The stiffness follows its modes: the softer remembered spring only
  // where the memory is read.
  const auto k_without = elements.elastic_stiffness(m, without);
  const auto k_with = elements.elastic_stiffness(m, with);
  const auto k_initial = elements.elastic_stiffness(m, {});
  ASSERT_TRUE(k_without && k_with && k_initial);
  EXPECT_EQ(**k_without, **k_initial);
  EXPECT_NE(**k_with, **k_initial);
}

// Slots come back in element order whatever the scheduling; one failing
// element fails the whole loop with its text.
// A propped cantilever: both nodes held (u_e = 0), a uniform load q down
// the 4 m beam and its end free to rotate about z. The recovery solves the
// member side of the released rotation, θ = qL³/(48EI), so that the end
// moment vanishes and the start carries qL²/8 and the shear 5qL/8
// (closed form, relative 1e-12). The beam lies along X with no roll, so
// the global forces equal the local ones.
TEST(MemberElementTest, BeamEndForcesThroughAPinnedEnd) {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 4, 0, 0)}, {test::member(1, 1, 2)});
  MemberHinge pin;
  pin.id = 3;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[0].end_hinge = 3;
  const dof_layout::AssemblyContext context = assembly_context(doc);
  const elements::MemberElementOptions options = member_element_options(doc, 1.0);
  const elements::MemberElement element(doc.model.members[0], context, options);

  constexpr double kQ = 1.0e4;  // N/m, along −y
  constexpr double kL = 4.0;
  double length_seen = 0.0;
  const elements::FixedEndForces fixed_end = [&](const Matrix14&, double length) {
    length_seen = length;
    Vector14 f0 = Vector14::Zero();
    f0(1) = -kQ * kL / 2.0;
    f0(5) = -kQ * kL * kL / 12.0;
    f0(8) = -kQ * kL / 2.0;
    f0(12) = kQ * kL * kL / 12.0;
    return f0;
  };
  const auto f = element.beam_end_forces(Vector14::Zero(), elements::MemberState{}, elements::SolvedAs{}, fixed_end);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(length_seen, kL);
  EXPECT_EQ(f->length, kL);
  EXPECT_FALSE(f->frame_to_local.has_value());
  const double moment = kQ * kL * kL / 8.0;
  EXPECT_NEAR(f->local(5), moment, 1e-12 * moment);
  EXPECT_NEAR(f->local(12), 0.0, 1e-12 * moment);
  EXPECT_NEAR(f->local(1), 5.0 * kQ * kL / 8.0, 1e-12 * kQ * kL);
  EXPECT_NEAR(f->local(8), 3.0 * kQ * kL / 8.0, 1e-12 * kQ * kL);
  EXPECT_LT((f->global - f->local).norm(), 1e-12 * moment);
  EXPECT_EQ(f->displacements, Vector14::Zero());
  EXPECT_EQ(f->frame_forces, f->local);
}

TEST(MemberElementTest, EvaluateElementsInOrder) {
  constexpr std::size_t kCount = 5000;
  const auto squares = evaluate_elements<std::size_t>(
      kCount, [](std::size_t i) -> std::expected<std::size_t, std::string> { return i * i; });
  ASSERT_TRUE(squares.has_value());
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ((*squares)[i], i * i);

  const auto failed = evaluate_elements<int>(kCount, [](std::size_t i) -> std::expected<int, std::string> {
    if (i == 1234) return std::unexpected(std::string("element 1234 failed"));
    return 0;
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "element 1234 failed");
}

// A stop while the element matrices are added to the global one (here at
// the first element added) ends the adding within a poll interval, not
// after every element of the mesh.
TEST(MemberElementTest, AddingElementMatricesStopsWithinAPollInterval) {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 1, 0, 0), test::node(3, 1, 1, 0),
                             test::node(4, 0, 1, 0)},
                            {});
  PlateSurface s;
  s.id = 1;
  s.boundary_node_ids = {1, 2, 3, 4};
  s.material = 1;
  s.thickness = 0.01;
  s.mesh = PlateMeshSettings{.method = PlateMeshMethod::Structured, .divisions = PlateMeshDivisions{60, 60}};
  doc.model.plate_surfaces = {s};
  ASSERT_TRUE(plates::refresh_plate_meshes(doc));
  const dof_layout::AssemblyContext context = assembly_context(doc);
  const std::vector<PlateElement>& plates = doc.model.plate_elements;
  ASSERT_GT(plates.size(), 2 * kElementPollInterval);

  base::CancellationToken token;
  const base::CancellationScope scope(&token);
  std::atomic<std::size_t> made{0};  // once per element evaluated, then once per element added
  sparse::SparseAssembler assembler(7 * doc.model.nodes.size());
  EXPECT_THROW((void)assemble_element_matrices(
                   plates,
                   [&](const PlateElement& p) {
                     if (made.fetch_add(1) == plates.size()) token.cancel();
                     return elements::ShellElement(p, context);
                   },
                   [](const elements::ShellElement& e) { return e.elastic_stiffness(); }, assembler),
               base::Interrupted);
  EXPECT_LE(made.load() - plates.size(), kElementPollInterval);
}

}  // namespace element_assembly_test
}  // namespace keld::assembly
