// The seismic analysis through the whole calculation, text in and results
// out: a single oscillator against m·Sd(T) in the document's units, the
// error texts on one thread and on eight, and members split at point loads
// reported under their own ids as magnitudes.
#include "analysis/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <oneapi/tbb/global_control.h>

#include "analysis/validation/scissor_fixtures.h"
#include "support/seismic_models.h"

namespace keld::pipeline {
namespace pipeline_seismic_test {

using test::held;
using test::spectrum_settings;
using test::support;
using test::test_sd;

std::string text_of(const KELD& doc) {
  std::string text;
  doc.to_writer(text);
  return text;
}

double relative(double value, double expected) { return std::abs(value - expected) / std::abs(expected); }

// 2 t on a spring along X at the top of a 3 m truss standing along Y: one
// mode, T = 2π√(m/k), base shear m·Sd(T), the spring's reaction the same and
// the displacement m·Sd/k; forces in the document's unit, masses not. To
// 1e-6 relative: the truss adds its regularisation 1e-10·EA/L across its
// axis, about 5e-7 of the spring.
TEST(PipelineSeismic, SingleOscillator) {
  const double mass = 2000.0;
  const double k = 8e4;  // N/m
  for (const ForceUnit unit : {ForceUnit::N, ForceUnit::kN}) {
    const double per_unit = unit == ForceUnit::kN ? 1000.0 : 1.0;  // N per force unit
    SCOPED_TRACE(per_unit);
    KELD doc = test::document({test::node(1), test::node(2, 0.0, 3.0)},
                              {test::member(1, 1, 2, MemberType::Truss)});
    doc.settings.unit_settings.force_unit = unit;
    doc.model.materials = {test::massless(1, 2.1e11)};
    doc.model.nodal_masses = {NodalMass{2, mass, std::nullopt, std::nullopt, std::nullopt}};
    doc.model.nodal_supports = {support(1, {held(), held(), held(), held(), held(), held()}),
                                support(2, {test::spring(k / per_unit), held(), held(), held(), held(), held()})};
    doc.model.nodes[0].nodal_support = 1;
    doc.model.nodes[1].nodal_support = 2;
    doc.analysis.seismic = spectrum_settings(1, {SeismicDirection::X});

    auto text = calculate_from_json_internal(text_of(doc));
    ASSERT_TRUE(text) << text.error();
    auto out = KELD::deserialize(*text);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->results && out->results->seismic && out->results->seismic->modal_response_spectrum);
    const MrsaResults& mrsa = *out->results->seismic->modal_response_spectrum;
    ASSERT_EQ(mrsa.per_direction.size(), 1U);
    const SeismicDirectionResult& x = mrsa.per_direction[0];
    const double period = 2.0 * std::numbers::pi * std::sqrt(mass / k);
    const double sd = test_sd(period);
    ASSERT_EQ(x.modes.size(), 1U);
    EXPECT_LT(relative(*x.modes[0].period, period), 1e-6);
    EXPECT_LT(relative(x.modes[0].effective_mass, mass), 1e-6);
    EXPECT_LT(relative(x.total_seismic_mass, mass), 1e-12);
    EXPECT_LT(relative(x.base_shear, mass * sd / per_unit), 1e-6);
    EXPECT_LT(relative(x.modes[0].base_shear, mass * sd / per_unit), 1e-6);
    EXPECT_LT(relative(mrsa.combined.reaction_nodes.at(2).nodal_forces.fx, mass * sd / per_unit), 1e-6);
    EXPECT_LT(relative(mrsa.combined.displacement_nodes.at(2).dx, mass * sd / k), 1e-6);
  }
}

// Refusals of the seismic analysis stop the calculation with its prefix,
// the same text whatever the parallelism.
TEST(PipelineSeismic, ErrorTextsOnOneAndEightThreads) {
  struct Case {
    const char* label;
    KELD doc;
    std::string expected;
  };
  KELD unknown = test::shear_chain({4e6}, {1e5});
  unknown.analysis.seismic = spectrum_settings(1, {SeismicDirection::X});
  unknown.analysis.seismic->mass_sources = {{7, 0.3}};

  test::Releases sliding;
  sliding.tx = 0.0;
  KELD scissor = test::crossing(test::scissor_hinge(1, sliding));
  scissor.model.nodal_supports = {support(1, {held(), held(), held(), held(), held(), held()})};
  for (Node& n : scissor.model.nodes) n.nodal_support = 1;
  scissor.model.nodes[1].nodal_support.reset();
  scissor.analysis.load_cases = {test::load_case(1, "G")};
  scissor.analysis.seismic = spectrum_settings(1, {SeismicDirection::X});
  scissor.analysis.seismic->mass_sources = {{1, 0.3}};

  KELD massless = test::shear_chain({4e6}, {1e5});
  massless.analysis.seismic = spectrum_settings(1, {SeismicDirection::X});
  massless.analysis.seismic->include_structural_mass = false;

  const std::vector<Case> cases = {
      {"unknown case", unknown, "Seismic analysis error: Seismic mass source references unknown load case 7."},
      {"scissor", scissor,
       "Seismic analysis error: seismic mass_sources are read off each node's assembled load, which cannot tell a "
       "member set a scissor hinge releases along a translation from the members it crosses; give that set's mass as "
       "structural mass (its section's density, or Member.weight) or as nodal masses instead"},
      // Without structural mass the nodal masses go too; the text says so.
      {"no mass", massless,
       "Seismic analysis error: no mass is left on the free degrees of freedom: include_structural_mass is false, "
       "which leaves out all structural mass (the members' and plates' own mass and the nodal masses alike), and no "
       "mass_sources are given. Set include_structural_mass to true, or give mass_sources whose load cases load the "
       "free nodes along gravity."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const int threads : {1, 8}) {
      const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      auto out = calculate_from_json_internal(text_of(c.doc));
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), c.expected) << threads << " thread(s)";
    }
  }
}

// A point load splits the bar of a sprung mass at mid-span for the static
// solves; the seismic results name the bar by its own id only and hold
// magnitudes: no negative section force (the cut's left side and the bar's
// end included) and minima the negated maxima. One thread or eight, the
// same document comes back.
TEST(PipelineSeismic, SplitMembersComeBackUnderTheirIdsAsMagnitudes) {
  KELD doc = test::document({test::node(1), test::node(2, 2.0)}, {test::member(1, 1, 2)});
  doc.model.nodal_masses = {NodalMass{2, 800.0, std::nullopt, std::nullopt, std::nullopt}};
  doc.model.nodal_supports = {support(1, {held(), held(), held(), held(), held(), held()}),
                              support(2, {test::spring(5e6), test::spring(5e6), held(), held(), held(), held()})};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  LoadCase c = test::load_case(1, "P");
  c.member_point_loads = {MemberPointLoad{1, 1, 0.5, {0.0, -1.0, 0.0}, 1000.0, LoadAxes::Global}};
  doc.analysis.load_cases = {c};
  doc.analysis.seismic = spectrum_settings(4, {SeismicDirection::X, SeismicDirection::Y});

  const std::string text = text_of(doc);
  auto many = calculate_from_json_internal(text);
  ASSERT_TRUE(many) << many.error();
  {
    const tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    auto one = calculate_from_json_internal(text);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(*one, *many);
  }
  auto out = KELD::deserialize(*many);
  ASSERT_TRUE(out && out->results && out->results->seismic);
  // The static case was split and merged back.
  ASSERT_EQ(out->results->loadcases.at("P").member_results.size(), 1U);
  const MrsaResults& mrsa = *out->results->seismic->modal_response_spectrum;
  std::vector<const Results*> all{&mrsa.combined};
  for (const SeismicDirectionResult& row : mrsa.per_direction) all.push_back(&row.combined);
  for (const Results* r : all) {
    SCOPED_TRACE(r->name);
    ASSERT_EQ(r->member_results.size(), 1U);
    const MemberResult& bar = r->member_results.at(1);
    // The cut adds two samples at mid-span.
    EXPECT_GE(bar.section_forces().size(), 2U);
    for (const SectionForce& s : bar.section_forces()) {
      EXPECT_GE(s.forces.fx, 0.0);
      EXPECT_GE(s.forces.fy, 0.0);
      EXPECT_GE(s.forces.mz, 0.0);
    }
    ASSERT_FALSE(bar.internal_force_series().empty());
    EXPECT_EQ(bar.internal_force_series().back().x_frac, 1.0);
    EXPECT_EQ(bar.internal_force_series().back().forces, bar.local_end_forces());
    EXPECT_EQ(bar.minimums(), bar.maximums().negated());
    EXPECT_GT(bar.maximums().fx, 0.0);
  }
}

}  // namespace pipeline_seismic_test
}  // namespace keld::pipeline
