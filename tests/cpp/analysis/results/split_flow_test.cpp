// The road of a member point load through a calculation: the working copy is
// cut at the load, the pieces are solved (here: their results written by
// hand as a solver gives them for a simply supported beam), merged back onto
// the member the user defined and converted to the document's units, and the
// document the user gets back keeps its own model.

#include <gtest/gtest.h>

#include "analysis/results/member_splitting.h"
#include "functions/results/document_units.h"
#include "functions/results/split_merge.h"
#include "support/builders.h"

namespace keld::results {
namespace split_flow_test {

constexpr double kSpan = 4.0;     // m
constexpr double kLoad = 1.0e4;   // N
constexpr double kTol = 1e-9;

NodeForces fy_mz(double fy, double mz) {
  NodeForces f;
  f.fy = fy;
  f.mz = mz;
  return f;
}

// A simply supported beam of span L under P at mid-span, one half of it:
// shear P/2 then −P/2, moment −P/2·x in the sign of the start forces (the
// engine's internal forces follow the start forces).
MemberResult half_beam(bool first_half) {
  const double r = kLoad / 2.0;
  const double half = kSpan / 2.0;
  MemberResult m;
  m.set_local_start_forces_block(first_half ? fy_mz(r, 0.0) : fy_mz(-r, -r * half));
  m.set_local_end_forces_block(first_half ? fy_mz(-r, r * half) : fy_mz(r, 0.0));
  m.set_start_node_forces_block(block_value(m.local_start_forces_block()));
  m.set_end_node_forces_block(block_value(m.local_end_forces_block()));
  for (const double x : {0.25, 0.5, 0.75}) {
    const double at = x * half;
    m.edit_section_forces().push_back({x, first_half ? fy_mz(r, -r * at) : fy_mz(-r, -r * half + r * at)});
  }
  m.set_maximums_block(fy_mz(first_half ? r : -r, 0.0));
  m.set_minimums_block(fy_mz(first_half ? r : -r, -r * half));
  m.set_local_maximums_block(block_value(m.maximums_block()));
  m.set_local_minimums_block(block_value(m.minimums_block()));
  m.set_local_displacement_start_node_block(NodeDisplacement{});
  m.set_local_displacement_end_node_block(NodeDisplacement{});
  m.set_internal_force_series(MemberResult::make_internal_force_series(*m.local_start_forces_block(),
                                                                     m.section_forces(), *m.local_end_forces_block()));
  return m;
}

TEST(SplitFlow, PointLoadAtMidSpanInKilonewtonsAndMillimetres) {
  // The document as the user wrote it: 4000 mm, 10 kN at mid-span.
  KELD parsed = test::document({test::node(1, 0, 0, 0), test::node(2, 4000, 0, 0)}, {test::member(1, 1, 2)});
  parsed.settings.unit_settings.length_unit = LengthUnit::mm;
  parsed.settings.unit_settings.force_unit = ForceUnit::kN;
  LoadCase lc;
  lc.id = 1;
  lc.name = "LC1";
  MemberPointLoad p;
  p.id = 1;
  p.member = 1;
  p.position = 0.5;
  p.direction = {0.0, -1.0, 0.0};
  p.magnitude = 10.0;
  lc.member_point_loads = {p};
  parsed.analysis.load_cases = {lc};
  const KELD as_written = parsed;

  const UnitFactors factors = UnitFactors::from_settings(parsed.settings.unit_settings);
  EXPECT_EQ(factors.length, 0.001);
  EXPECT_EQ(factors.force, 1000.0);

  // The working copy, in SI (converted by hand here).
  KELD work = parsed.clone();
  for (Node& n : work.model.nodes) n.x *= factors.length;
  work.analysis.load_cases[0].member_point_loads[0].magnitude *= factors.force;

  const auto split = split_members_for_point_loads(work);
  ASSERT_TRUE(split.has_value()) << split.error();
  ASSERT_EQ(work.model.members.size(), 2U);
  ASSERT_EQ(work.model.nodes.size(), 3U);
  const Node& mid = work.model.nodes[2];
  EXPECT_EQ(mid.id, 3U);
  EXPECT_NEAR(mid.x, kSpan / 2.0, kTol);
  const LoadCase& work_case = work.analysis.load_cases[0];
  ASSERT_EQ(work_case.nodal_loads.size(), 1U);
  EXPECT_EQ(work_case.nodal_loads[0].node, mid.id);
  EXPECT_EQ(work_case.nodal_loads[0].magnitude, kLoad);

  // What the solve of the cut model stores.
  const double deflection = kLoad * kSpan * kSpan * kSpan / (48.0 * test::kE * test::kIz);
  Results solved;
  solved.name = "LC1";
  solved.result_type = ResultType::load_case(1);
  solved.displacement_nodes[1] = NodeDisplacement{0, 0, 0, 0, 0, -kLoad * kSpan * kSpan / (16 * test::kE * test::kIz), 0};
  solved.displacement_nodes[2] = NodeDisplacement{0, 0, 0, 0, 0, kLoad * kSpan * kSpan / (16 * test::kE * test::kIz), 0};
  solved.displacement_nodes[mid.id] = NodeDisplacement{0, -deflection, 0, 0, 0, 0, 0};
  const std::uint32_t first = split->at(1)[0].member_id;
  const std::uint32_t second = split->at(1)[1].member_id;
  solved.member_results[first] = half_beam(true);
  solved.member_results[second] = half_beam(false);
  work.results.emplace();
  work.results->loadcases["LC1"] = solved;

  merge_split_member_results(*work.results, *split, work.analysis.options.emits(ResultBlock::InternalForceSeries));
  parsed.results = denormalize_results(std::move(*work.results), factors);

  // The user's model is as written: one member, two nodes, the point load.
  EXPECT_EQ(parsed.model, as_written.model);
  EXPECT_EQ(parsed.analysis, as_written.analysis);

  const Results& out = parsed.results->loadcases.at("LC1");
  ASSERT_EQ(out.member_results.size(), 1U);
  const MemberResult& m = out.member_results.at(1);
  const std::vector<double> x{0.125, 0.25, 0.375, 0.5, 0.5, 0.625, 0.75, 0.875};
  ASSERT_EQ(m.section_forces().size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(m.section_forces()[i].x_frac, x[i], 1e-15) << i;
  ASSERT_EQ(m.internal_force_series().size(), 10U);

  // kN and kN·mm: shear ±5 kN jumps by the load at the cut; the moment PL/4 =
  // 10 kN·m = 1e4 kN·mm is continuous there.
  EXPECT_NEAR(m.section_forces()[3].forces.fy, 5.0, kTol);
  EXPECT_NEAR(m.section_forces()[4].forces.fy, -5.0, kTol);
  EXPECT_NEAR(m.section_forces()[3].forces.mz, -1.0e4, kTol);
  EXPECT_NEAR(m.section_forces()[4].forces.mz, -1.0e4, kTol);
  EXPECT_NEAR(m.section_forces()[1].forces.mz, -5.0e3, kTol);  // −P/2 · L/4
  EXPECT_NEAR(m.internal_force_series().back().forces.fy, -5.0, kTol);
  EXPECT_NEAR(m.minimums().mz, -1.0e4, kTol);

  // Node results keep the node made at the cut, in mm.
  ASSERT_TRUE(out.displacement_nodes.contains(3));
  EXPECT_NEAR(out.displacement_nodes.at(3).dy, -deflection * 1000.0, kTol);
  EXPECT_EQ(out.displacement_nodes.at(1).rz, solved.displacement_nodes[1].rz);
}

}  // namespace split_flow_test
}  // namespace keld::results
