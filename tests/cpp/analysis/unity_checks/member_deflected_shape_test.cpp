// The deflected shape of a member in global axes, against beam theory, with
// end displacements from the engine's own stiffness where they matter.
#include "analysis/unity_checks/member_deflected_shape.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/document_layout.h"
#include "support/assembled.h"
#include "support/builders.h"

namespace keld::unity_checks {
namespace member_deflected_shape_test {

using test::kE;
using test::kIz;

constexpr double kL = 5.0;

KELD beam_document() { return test::document({test::node(1), test::node(2, kL)}, {test::member(1, 1, 2)}); }

MemberResult result_with(const NodeDisplacement& start, const NodeDisplacement& end,
                         std::optional<NodeForces> start_forces = std::nullopt) {
  MemberResult r;
  r.set_local_displacement_start_node_block(start);
  r.set_local_displacement_end_node_block(end);
  r.set_local_start_forces_block(start_forces);
  return r;
}

// A member of span L between its work points: along global X from the
// origin, or between nodes 0.5 further out on each side, brought back by end
// offsets.
KELD offset_beam_document() {
  KELD doc = test::document({test::node(1, -0.5), test::node(2, kL + 0.5)}, {test::member(1, 1, 2)});
  doc.model.members[0].start_offset = MemberEndOffset{0.5, 0.0, 0.0};
  doc.model.members[0].end_offset = MemberEndOffset{-0.5, 0.0, 0.0};
  return doc;
}

// One member along global X (local y = global Y), simply supported over its
// work points, under q downwards: 11 samples at x_frac i/10 following
// v(x) = −q x (L³ − 2 L x² + x³) / (24 EI), 5qL⁴/384EI at mid-span, where the
// peak lies. Tolerance 1e-9 relative (the integration rule is exact for the
// cubic slope of this load). With end offsets the span is that of the work
// points, as for the forces and loads.
TEST(MemberDeflectedShape, SimplySupportedBeamUnderUniformLoad) {
  for (const KELD& doc : {beam_document(), offset_beam_document()}) {
    constexpr double kQ = 10e3;  // N/m
    NodeForces start;
    start.fy = kQ * kL / 2.0;  // the support pushes up
    const std::vector<results::LoadSegment> load{{kQ, kQ, 0.0, 1.0, 0.0, -1.0, 0.0}};
    const MemberDeflectedShape shape =
        member_deflected_shape(doc, doc.model.members[0], result_with({}, {}, start), load);

    const double mid = 5.0 * kQ * kL * kL * kL * kL / (384.0 * kE * kIz);
    ASSERT_EQ(shape.member_displacements.size(), 11U);
    for (std::size_t i = 0; i <= 10; ++i) {
      const MemberDisplacementSample& s = shape.member_displacements[i];
      EXPECT_EQ(s.x_frac, static_cast<double>(i) / 10.0);
      const double x = kL * s.x_frac;
      const double v = -kQ * x * (kL * kL * kL - 2.0 * kL * x * x + x * x * x) / (24.0 * kE * kIz);
      EXPECT_NEAR(s.displacement.y, v, 1e-9 * mid) << i;
      EXPECT_EQ(s.displacement.x, 0.0);
      EXPECT_EQ(s.displacement.z, 0.0);
    }
    EXPECT_NEAR(shape.member_displacements[5].displacement.y / -mid, 1.0, 1e-9);
    ASSERT_TRUE(shape.member_displacement_peak.has_value());
    EXPECT_NEAR(shape.member_displacement_peak->x_frac, 0.5, 1e-12);
    EXPECT_EQ(shape.member_displacement_peak->displacement, shape.member_displacements[5].displacement);
  }
}

// A cantilever with a tip load P down, its tip displacement solved with the
// engine's stiffness: PL³/3EI at the tip and w(x) = P x² (3L − x) / (6 EI)
// along the span (the Hermite shape is exact without span loads); the peak is
// the tip. Tolerance 1e-9 relative.
TEST(MemberDeflectedShape, CantileverWithTipLoad) {
  constexpr double kP = 20e3;  // N
  const KELD doc = beam_document();
  const Eigen::MatrixXd k = test::assembled(doc);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(k.rows());
  f[8] = -kP;  // node 2, global Y
  std::vector<int> held = test::node_dofs(1);
  held.push_back(13);  // no warping stiffness without i_w
  const Eigen::VectorXd u = test::solve_held(k, held, f);
  NodeDisplacement tip{u[7], u[8], u[9], u[10], u[11], u[12], u[13]};  // member axes are the global ones

  const MemberDeflectedShape shape = member_deflected_shape(doc, doc.model.members[0], result_with({}, tip), {});
  const double tip_closed = kP * kL * kL * kL / (3.0 * kE * kIz);
  ASSERT_EQ(shape.member_displacements.size(), 11U);
  EXPECT_NEAR(shape.member_displacements.back().displacement.y / -tip_closed, 1.0, 1e-9);
  for (const MemberDisplacementSample& s : shape.member_displacements) {
    const double x = kL * s.x_frac;
    EXPECT_NEAR(s.displacement.y, -kP * x * x * (3.0 * kL - x) / (6.0 * kE * kIz), 1e-9 * tip_closed) << s.x_frac;
  }
  ASSERT_TRUE(shape.member_displacement_peak.has_value());
  EXPECT_EQ(shape.member_displacement_peak->x_frac, 1.0);
  EXPECT_EQ(shape.member_displacement_peak->displacement, shape.member_displacements.back().displacement);
}

// A roll of 90° turns local y onto global Z and local z onto −Y: the local
// shape goes to global axes through the member's own axes.
TEST(MemberDeflectedShape, RolledMemberMapsLocalAxesToGlobal) {
  KELD doc = beam_document();
  doc.model.members[0].rotation_angle = std::numbers::pi / 2.0;
  NodeDisplacement end;
  end.dx = 0.001;
  end.dy = 0.01;
  end.dz = 0.02;
  const MemberDeflectedShape shape = member_deflected_shape(doc, doc.model.members[0], result_with({}, end), {});
  const Vector3& last = shape.member_displacements.back().displacement;
  EXPECT_NEAR(last.x, 0.001, 1e-15);
  EXPECT_NEAR(last.y, -0.02, 1e-15);
  EXPECT_NEAR(last.z, 0.01, 1e-15);
}

// Missing records degrade: no section (or material) gives the Hermite shape
// even with span loads; a missing end node gives no shape at all. Missing
// end displacements are an internal error.
TEST(MemberDeflectedShape, MissingRecords) {
  const std::vector<results::LoadSegment> load{{1e4, 1e4, 0.0, 1.0, 0.0, -1.0, 0.0}};
  NodeForces start;
  start.fy = 1e4 * kL / 2.0;
  NodeDisplacement end;
  end.dy = -0.003;
  const MemberResult r = result_with({}, end, start);

  const KELD doc = beam_document();
  const MemberDeflectedShape exact = member_deflected_shape(doc, doc.model.members[0], r, load);
  const MemberDeflectedShape hermite = member_deflected_shape(doc, doc.model.members[0], r, {});
  ASSERT_NE(exact, hermite);

  KELD no_material = beam_document();
  no_material.model.materials.clear();
  EXPECT_EQ(member_deflected_shape(no_material, no_material.model.members[0], r, load), hermite);
  KELD no_section = beam_document();
  no_section.model.members[0].section.reset();
  EXPECT_EQ(member_deflected_shape(no_section, no_section.model.members[0], r, load), hermite);

  KELD no_node = beam_document();
  no_node.model.members[0].end_node_id = 9;
  const MemberDeflectedShape none = member_deflected_shape(no_node, no_node.model.members[0], r, load);
  EXPECT_TRUE(none.member_displacements.empty());
  EXPECT_FALSE(none.member_displacement_peak.has_value());

  MemberResult stripped = r;
  stripped.set_local_displacement_end_node_block(std::nullopt);
  EXPECT_THROW((void)member_deflected_shape(doc, doc.model.members[0], stripped, load), std::logic_error);
}

// The context form looks the same records up and gives the same shape; the
// shape is stored in place of what the result held.
TEST(MemberDeflectedShape, ContextFormAndStoring) {
  const KELD doc = beam_document();
  const std::vector<results::LoadSegment> load{{1e4, 2e4, 0.2, 0.9, 0.0, -0.6, 0.8}};
  NodeForces start;
  start.fy = 3e3;
  start.fz = -4e3;
  start.my = 100.0;
  NodeDisplacement end;
  end.dz = 0.001;
  MemberResult r = result_with({}, end, start);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const MemberDeflectedShape by_document = member_deflected_shape(doc, doc.model.members[0], r, load);
  EXPECT_EQ(member_deflected_shape(context, doc.model.members[0], r, load), by_document);

  r.set_member_displacements(std::vector<MemberDisplacementSample>(3));
  store_member_deflected_shape(r, by_document);
  EXPECT_EQ(r.member_displacements(), by_document.member_displacements);
  EXPECT_EQ(r.member_displacement_peak(), by_document.member_displacement_peak);
}

// The recovery step: only with the option, only members that have a result,
// each with its own span loads.
TEST(MemberDeflectedShape, FilledForEveryMemberWithAResultWhenAsked) {
  KELD doc = test::document({test::node(1), test::node(2, kL), test::node(3, 2 * kL)},
                            {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 1, 3)});
  const std::vector<results::LoadSegment> load{{1e4, 1e4, 0.0, 1.0, 0.0, -1.0, 0.0}};
  NodeForces start;
  start.fy = 1e4 * kL / 2.0;
  std::map<std::uint32_t, MemberResult> results{{1, result_with({}, {}, start)}, {2, result_with({}, {}, start)}};
  const auto segments_of = [&load](const Member& m) {
    return m.id == 1 ? std::span<const results::LoadSegment>(load) : std::span<const results::LoadSegment>();
  };
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);

  auto untouched = results;
  fill_member_deflected_shapes(doc, context, untouched, segments_of);
  EXPECT_EQ(untouched, results);

  doc.analysis.options.include_member_deflected_shape = true;
  fill_member_deflected_shapes(doc, context, results, segments_of);
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results.at(1).member_displacements(),
            member_deflected_shape(doc, doc.model.members[0], results.at(1), load).member_displacements);
  EXPECT_LT(results.at(1).member_displacements()[5].displacement.y, 0.0);
  // No span loads and zero end displacements: a straight, unmoved member.
  ASSERT_EQ(results.at(2).member_displacements().size(), 11U);
  EXPECT_EQ(results.at(2).member_displacements()[5].displacement, Vector3{});
}

}  // namespace member_deflected_shape_test
}  // namespace keld::unity_checks
