// The buckling analysis through the whole calculation, text in and results
// out: portal frames against their closed-form effective lengths, results in
// the document's units, split members under their own ids, the same answer
// on one thread as on many, and no influence of the state earlier solves
// leave behind.
#include "analysis/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <oneapi/tbb/global_control.h>

#include "support/buckling_models.h"

namespace keld::pipeline {
namespace pipeline_buckling_test {

using test::kColumnLength;
using test::kColumnLoad;

std::string text_of(const KELD& doc) {
  std::string text;
  doc.to_writer(text);
  return text;
}

KELD solved(const KELD& doc) {
  auto out = run_pipeline_to_model(text_of(doc));
  if (!out) ADD_FAILURE() << out.error();
  return out ? std::move(*out) : KELD{};
}

double relative(double value, double expected) { return std::abs(value - expected) / std::abs(expected); }

BucklingAnalysisSettings lengths_of_case_1(std::uint32_t modes = 1) {
  BucklingAnalysisSettings s = test::buckling_of(LoadCaseRef{1}, modes);
  s.member_effective_lengths = true;
  return s;
}

// The in-plane effective length of each column member: in this frame only
// one principal axis bends in the kept mode.
std::vector<double> column_lengths(const BucklingResults& r, std::uint32_t columns_members) {
  std::vector<double> out;
  if (!r.member_effective_lengths) return out;
  for (const MemberEffectiveLengths& m : *r.member_effective_lengths) {
    if (m.member_id > columns_members) continue;
    EXPECT_NE(m.about_y.has_value(), m.about_z.has_value()) << "member " << m.member_id;
    const auto& value = m.about_y ? m.about_y : m.about_z;
    if (value) out.push_back(value->effective_length);
  }
  return out;
}

// Pinned bases, tops clamped by a stiff beam: free to sway, each column
// buckles as a clamped–pinned column that sways, K = 2; held at the top, as a
// clamped–pinned column, K = 0.699. Four elements per column: 1 % on α.
TEST(PipelineBuckling, PortalFrameSwayAndBraced) {
  struct Case {
    bool braced;
    double k;
  };
  for (const Case c : {Case{false, 2.0}, Case{true, 0.69916}}) {
    SCOPED_TRACE(c.braced ? "braced" : "sway");
    KELD doc = test::portal(4, c.braced);
    doc.analysis.buckling = lengths_of_case_1();
    const KELD out = solved(doc);
    ASSERT_TRUE(out.results);
    ASSERT_TRUE(out.results->buckling);
    EXPECT_FALSE(out.results->buckling_runs);
    const BucklingResults& r = *out.results->buckling;
    ASSERT_EQ(r.modes.size(), 1u);
    const double expected = test::portal_euler_load() / (c.k * c.k) / kColumnLoad;
    EXPECT_LT(relative(r.modes[0].critical_load_factor, expected), 1e-2)
        << r.modes[0].critical_load_factor << " vs " << expected;

    ASSERT_TRUE(r.modes[0].classification);
    const BucklingModeClassification& cls = *r.modes[0].classification;
    EXPECT_EQ(cls.label, BucklingModeLabel::SwayX);
    EXPECT_GT(cls.translation_fractions[0], 0.99);
    if (!c.braced) {
      EXPECT_EQ(cls.harmonic, 1u) << "one half-wave over the height";
    }

    // Both columns carry the load alike (the braced frame within the beam's
    // axial give, held at one end only); the beam carries none.
    ASSERT_TRUE(r.modes[0].participation_by_member_set);
    const auto& part = *r.modes[0].participation_by_member_set;
    EXPECT_NEAR(part.at(1), 0.5, 1e-2);
    EXPECT_NEAR(part.at(2), 0.5, 1e-2);

    const std::vector<double> lengths = column_lengths(r, 8);
    ASSERT_EQ(lengths.size(), 8u);
    for (double l : lengths) EXPECT_LT(relative(l, c.k * kColumnLength), 1e-2) << l;
    ASSERT_TRUE(r.member_effective_lengths);
    for (const MemberEffectiveLengths& m : *r.member_effective_lengths) {
      if (m.member_id <= 8) continue;
      EXPECT_FALSE(m.about_y || m.about_z) << "beam member " << m.member_id << " is not compressed";
    }
  }
}

// The same column in mm and kN, with its buckling and modal analyses:
// buckling factors and mode shapes as in SI, effective lengths in mm and
// forces in kN; the modal results stay in SI.
TEST(PipelineBuckling, ResultsInTheDocumentUnits) {
  KELD si = test::column(8, test::kPinnedBase, test::kPinnedTop);
  si.analysis.buckling = lengths_of_case_1();
  ModalAnalysisSettings modal;
  modal.num_modes = 1;
  si.analysis.modal = modal;
  KELD mm = si;
  mm.settings.unit_settings.length_unit = LengthUnit::mm;
  mm.settings.unit_settings.force_unit = ForceUnit::kN;
  for (Node& n : mm.model.nodes) {
    n.x *= 1e3;
    n.y *= 1e3;
    n.z *= 1e3;
  }
  for (Section& s : mm.model.sections) {
    s.area *= 1e6;
    s.i_y *= 1e12;
    s.i_z *= 1e12;
    s.j *= 1e12;
  }
  for (LoadCase& c : mm.analysis.load_cases) {
    for (NodalLoad& p : c.nodal_loads) p.magnitude /= 1e3;
  }

  const KELD a = solved(si);
  const KELD b = solved(mm);
  ASSERT_TRUE(a.results && a.results->buckling);
  ASSERT_TRUE(b.results && b.results->buckling);
  const BucklingResults& in_si = *a.results->buckling;
  const BucklingResults& in_mm = *b.results->buckling;
  ASSERT_EQ(in_mm.modes.size(), 1u);
  EXPECT_LT(relative(in_mm.modes[0].critical_load_factor, in_si.modes[0].critical_load_factor), 1e-6);
  EXPECT_LT(relative(in_si.modes[0].critical_load_factor, test::euler_load() / kColumnLoad), 1e-3);
  for (const auto& [id, d] : in_si.modes[0].displacements) {
    const NodeDisplacement& e = in_mm.modes[0].displacements.at(id);
    EXPECT_NEAR(e.dx, d.dx, 1e-6);
    EXPECT_NEAR(e.dz, d.dz, 1e-6);
  }
  ASSERT_TRUE(in_si.member_effective_lengths && in_mm.member_effective_lengths);
  ASSERT_EQ(in_mm.member_effective_lengths->size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& m = (*in_mm.member_effective_lengths)[i];
    const auto& s = (*in_si.member_effective_lengths)[i];
    ASSERT_TRUE(m.about_z && s.about_z);
    EXPECT_LT(relative(m.about_z->effective_length, kColumnLength * 1e3), 1e-3);
    EXPECT_LT(relative(m.about_z->effective_length, s.about_z->effective_length * 1e3), 1e-6);
    EXPECT_LT(relative(m.about_z->axial_force, kColumnLoad / 1e3), 1e-6);
    EXPECT_LT(relative(s.about_z->axial_force, kColumnLoad), 1e-6);
  }

  ASSERT_TRUE(a.results->modal && b.results->modal);
  const ModalResults& modal_si = *a.results->modal;
  const ModalResults& modal_mm = *b.results->modal;
  ASSERT_EQ(modal_si.modes.size(), 1u);
  ASSERT_EQ(modal_mm.modes.size(), 1u);
  // First bending frequency of the pinned column about its weak axis,
  // (π / 2L²) √(E I / ρ A); eight elements with consistent masses: 0.1 %.
  const double f1 = std::numbers::pi / (2.0 * kColumnLength * kColumnLength) *
                    std::sqrt(test::kE * test::kIz / (7850.0 * test::kA));
  EXPECT_LT(relative(modal_si.modes[0].natural_frequency, f1), 1e-3) << modal_si.modes[0].natural_frequency;
  EXPECT_LT(relative(modal_mm.modes[0].natural_frequency, modal_si.modes[0].natural_frequency), 1e-6);
  EXPECT_LT(relative(modal_mm.modes[0].modal_mass, modal_si.modes[0].modal_mass), 1e-6) << "kg in both";
  EXPECT_GT(modal_si.modes[0].modal_mass, 0.0);
}

// A point load on a member splits it for the analysis; the effective
// lengths come back under the document's member ids.
TEST(PipelineBuckling, SplitMembersKeepTheirIds) {
  KELD doc = test::column(4, test::kPinnedBase, test::kPinnedTop);
  MemberPointLoad p;
  p.id = 1;
  p.member = 2;
  p.position = 0.5;
  p.direction = {0.0, -1.0, 0.0};
  p.magnitude = 1.0;
  doc.analysis.load_cases[0].member_point_loads = {p};
  doc.analysis.buckling = lengths_of_case_1();
  const KELD out = solved(doc);
  ASSERT_TRUE(out.results && out.results->buckling);
  const BucklingResults& r = *out.results->buckling;
  ASSERT_TRUE(r.member_effective_lengths);
  std::vector<std::uint32_t> ids;
  for (const MemberEffectiveLengths& m : *r.member_effective_lengths) {
    ids.push_back(m.member_id);
    ASSERT_TRUE(m.about_z);
    EXPECT_LT(relative(m.about_z->effective_length, kColumnLength), 1e-2);
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_LT(relative(r.modes.at(0).critical_load_factor, test::euler_load() / kColumnLoad), 1e-2);
}

// Six references run as chunks of four and two on the pool; one thread
// gives the same text.
TEST(PipelineBuckling, SameAnswerOnOneThreadAndOnMany) {
  KELD doc = test::column(4, test::kPinnedBase, test::kPinnedTop);
  std::vector<LoadCase> cases;
  for (std::uint32_t i = 1; i <= 6; ++i) {
    cases.push_back(
        test::load_case(i, "P" + std::to_string(i), {test::force(1, 5, i * kColumnLoad, {0.0, -1.0, 0.0})}));
  }
  doc.analysis.load_cases = std::move(cases);
  BucklingAnalysisSettings s;
  s.num_modes = 2;
  s.member_effective_lengths = true;
  s.references = std::vector<EigenLoadRef>{};
  for (std::uint32_t i = 1; i <= 6; ++i) s.references->push_back(LoadCaseRef{i});
  doc.analysis.buckling = s;
  const std::string text = text_of(doc);

  auto many = calculate_from_json_internal(text);
  ASSERT_TRUE(many) << many.error();
  std::expected<std::string, std::string> one;
  {
    const tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    one = calculate_from_json_internal(text);
  }
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, *many);

  const auto back = KELD::deserialize(*many);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->results && back->results->buckling_runs);
  ASSERT_EQ(back->results->buckling_runs->size(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ((*back->results->buckling_runs)[i].reference, EigenLoadRef(LoadCaseRef{i + 1}));
  }
}

// Earlier solves may leave their state on the working copy: here a load
// case that lifts the column off a one-way prop. The buckling and modal
// analyses start from the structure as modelled all the same, with the
// props in contact.
TEST(PipelineBuckling, EarlierSolvesLeaveNoState) {
  // The pinned column with one-way props in X and Z at mid-height (node 3).
  // Load case 1 presses the column down (the reference); load case 2 pulls
  // the mid node off the X prop and presses it onto the Z prop.
  KELD doc = test::column(4, test::kPinnedBase, test::kPinnedTop);
  doc.model.nodal_supports.push_back(test::prop_support(3, SupportConditionType::Free));
  doc.model.nodal_supports.back().x = test::condition(SupportConditionType::PositiveOnly);
  doc.model.nodal_supports.back().z = test::condition(SupportConditionType::PositiveOnly);
  doc.model.nodes[2].nodal_support = 3;
  doc.analysis.load_cases.push_back(test::load_case(2, "lift", {test::force(2, 3, 1e4, {1.0, 0.0, -1.0})}));
  doc.analysis.buckling = test::buckling_of(LoadCaseRef{1}, 1);
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  ModalAnalysisSettings modal;
  modal.num_modes = 1;
  doc.analysis.modal = modal;

  KELD buckling_only = doc;
  buckling_only.analysis.options.solve_loadcases = false;
  const KELD a = solved(buckling_only);
  const KELD b = solved(doc);
  ASSERT_TRUE(a.results && a.results->buckling);
  ASSERT_TRUE(b.results && b.results->buckling);
  ASSERT_TRUE(b.results->loadcases.contains("lift"));
  // The lift did take the X prop away in its own solve: the mid node moves
  // freely along X under the pull, and stays on the Z prop.
  const NodeDisplacement& lifted = b.results->loadcases.at("lift").displacement_nodes.at(3);
  EXPECT_GT(std::abs(lifted.dx), 1e-4) << lifted.dx;
  EXPECT_EQ(lifted.dz, 0.0) << "pushed against the Z prop";

  // Braced at mid-height, the column buckles in two half-waves: 4 P_E.
  const BucklingResults& ra = *a.results->buckling;
  const BucklingResults& rb = *b.results->buckling;
  ASSERT_EQ(ra.modes.size(), 1u);
  ASSERT_EQ(rb.modes.size(), 1u);
  EXPECT_LT(relative(ra.modes[0].critical_load_factor, 4.0 * test::euler_load() / kColumnLoad), 1e-2);
  EXPECT_LT(relative(rb.modes[0].critical_load_factor, ra.modes[0].critical_load_factor), 1e-9);
  EXPECT_EQ(ra.warnings, rb.warnings);
  ASSERT_TRUE(a.results->modal && b.results->modal);
  ASSERT_EQ(a.results->modal->modes.size(), 1u);
  ASSERT_EQ(b.results->modal->modes.size(), 1u);
  EXPECT_LT(relative(b.results->modal->modes[0].natural_frequency, a.results->modal->modes[0].natural_frequency),
            1e-9);
}

}  // namespace pipeline_buckling_test
}  // namespace keld::pipeline
