// The result filter on a solved document: which blocks stay, for load cases
// and combinations alike, and what is never touched.
#include "analysis/results/result_filter.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keld::results {
namespace result_filter_test {

// Seven consecutive values starting at base, so forces(1.0) holds 1 to 7 and no two components of
// a block are equal. A different base gives a different block.
NodeForces forces(double base) { return {base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6}; }

// A result with every block, the deflected shape and a plate result.
Results full_result(std::string name, ResultType type) {
  Results r;
  r.name = std::move(name);
  r.result_type = type;
  r.displacement_nodes[1] = NodeDisplacement{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  r.reaction_nodes[1] = ReactionNodeResult{forces(10.0), {}, 3};
  MemberResult m;
  // Four pairs of force blocks and one pair of displacement blocks are set whole here. blocks_left
  // reports a pair as kept when neither half is null, so leaving out one setter would show up as a
  // half pair in the tests.
  m.set_start_node_forces_block(forces(1.0));
  m.set_end_node_forces_block(forces(2.0));
  m.set_maximums_block(forces(3.0));
  m.set_minimums_block(forces(4.0));
  m.set_local_start_forces_block(forces(5.0));
  m.set_local_end_forces_block(forces(6.0));
  m.set_local_maximums_block(forces(7.0));
  m.set_local_minimums_block(forces(8.0));
  m.set_local_displacement_start_node_block(NodeDisplacement{1, 2, 3, 4, 5, 6, 7});
  m.set_local_displacement_end_node_block(NodeDisplacement{7, 6, 5, 4, 3, 2, 1});
  m.set_section_forces({{0.25, forces(9.0)}, {0.5, forces(9.5)}, {0.75, forces(9.7)}});
  m.set_internal_force_series({{0.0, forces(5.0)}, {1.0, forces(6.0)}});
  // Member displacements and their peak have no token in blocks_left. The tests compare them with
  // a copy taken before the filter ran, so they need content that clearing would lose.
  m.set_member_displacements({{0.0, {}}, {1.0, {0.0, -0.01, 0.0}}});
  m.set_member_displacement_peak(MemberDisplacementSample{1.0, {0.0, -0.01, 0.0}});
  r.member_results[4] = m;
  r.plate_results[2] = PlateResult{};
  r.summary.total_displacements = 1;
  r.errors_and_warnings.warnings.push_back({"w", "kept"});
  return r;
}

KELD solved_document() {
  KELD doc;
  doc.results.emplace();
  // One result in each map, because the filter has to treat load cases and combinations alike. The
  // map key equals the result's name.
  doc.results->loadcases["LC1"] = full_result("LC1", ResultType::load_case(1));
  doc.results->loadcombinations["C1"] = full_result("C1", ResultType::load_combination(1));
  doc.results->selections = std::vector<ResultSelection>{ResultSelection{}};
  doc.results->report_html = "<p/>";
  return doc;
}

// The blocks of a result that are there, by token; a pair of which only one
// half is left shows as "half".
std::vector<std::string> blocks_left(const Results& r) {
  std::vector<std::string> out;
  // at() throws when the member entry itself is gone, so a filter that drops entries fails here
  // instead of passing as one that left no blocks.
  const MemberResult& m = r.member_results.at(4);
  const auto pair = [&out](const auto& a, const auto& b, const char* token) {
    // Both halves give the token, exactly one gives the half form, and none gives nothing. The
    // half form is in no expected list, so a pair cleared on one side fails the comparison.
    if (a != nullptr && b != nullptr) out.emplace_back(token);
    if ((a != nullptr) != (b != nullptr)) out.emplace_back(std::string("half ") + token);
  };
  // The tokens are pushed in a fixed order, the same as in kAll, and the tests compare the vectors
  // in order. Expected lists must therefore follow this order and not that of the filter.
  pair(m.local_maximums_block(), m.local_minimums_block(), "local_envelopes");
  pair(m.maximums_block(), m.minimums_block(), "global_envelopes");
  pair(m.local_start_forces_block(), m.local_end_forces_block(), "local_end_forces");
  pair(m.start_node_forces_block(), m.end_node_forces_block(), "global_end_forces");
  if (!m.section_forces().empty()) out.emplace_back("section_forces");
  if (!m.internal_force_series().empty()) out.emplace_back("internal_force_series");
  pair(m.local_displacement_start_node_block(), m.local_displacement_end_node_block(), "local_displacements");
  if (!r.displacement_nodes.empty()) out.emplace_back("node_displacements");
  if (!r.reaction_nodes.empty()) out.emplace_back("reactions");
  return out;
}

const std::vector<std::string> kAll{"local_envelopes",       "global_envelopes",    "local_end_forces",
                                    "global_end_forces",     "section_forces",      "internal_force_series",
                                    "local_displacements",   "node_displacements",  "reactions"};

TEST(ResultFilter, AbsentFilterChangesNothing) {
  KELD doc = solved_document();
  const KELD before = doc;
  apply_result_filter(doc);
  EXPECT_EQ(doc.results, before.results);
  // Also with result requests: those are the requests step's to handle.
  doc.analysis.options.result_requests = std::vector<ResultRequest>{};
  apply_result_filter(doc);
  EXPECT_EQ(doc.results, before.results);
}

TEST(ResultFilter, KeepsExactlyTheListedBlocks) {
  using B = ResultBlock;
  struct Case {
    std::vector<B> filter;
    std::vector<std::string> left;
  };
  // An empty filter is not an absent one: it removes every block. The row with InternalForceSeries
  // once and SectionForces twice expects each token once, section_forces first.
  const std::vector<Case> cases{
      {{}, {}},
      {{B::Reactions}, {"reactions"}},
      {{B::LocalEndForces}, {"local_end_forces"}},
      {{B::InternalForceSeries, B::SectionForces, B::SectionForces}, {"section_forces", "internal_force_series"}},
      {{B::NodeDisplacements, B::GlobalEnvelopes, B::LocalDisplacements},
       {"global_envelopes", "local_displacements", "node_displacements"}},
      {{B::Reactions, B::NodeDisplacements, B::LocalDisplacements, B::InternalForceSeries, B::SectionForces,
        B::GlobalEndForces, B::LocalEndForces, B::GlobalEnvelopes, B::LocalEnvelopes},
       kAll},
  };
  for (const Case& c : cases) {
    // The filter changes the document in place, so each case starts from a fresh one.
    KELD doc = solved_document();
    const KELD before = doc;
    doc.analysis.options.result_filter = c.filter;
    apply_result_filter(doc);
    for (const auto* map : {&doc.results->loadcases, &doc.results->loadcombinations}) {
      for (const auto& [name, r] : *map) {
        ASSERT_EQ(r.member_results.size(), 1U) << name;  // the entry stays
        EXPECT_EQ(blocks_left(r), c.left) << name << " with " << c.filter.size() << " listed";
        // Not blocks: never touched.
        const MemberResult& m = r.member_results.at(4);
        // The names differ between the two maps, so the name alone tells which map of the
        // untouched copy to look in.
        const Results& old = name == "LC1" ? before.results->loadcases.at(name)
                                           : before.results->loadcombinations.at(name);
        EXPECT_EQ(m.member_displacements(), old.member_results.at(4).member_displacements());
        EXPECT_EQ(m.member_displacement_peak(), old.member_results.at(4).member_displacement_peak());
        EXPECT_EQ(r.plate_results, old.plate_results);
        EXPECT_EQ(r.summary, old.summary);
        EXPECT_EQ(r.errors_and_warnings, old.errors_and_warnings);
      }
    }
    EXPECT_EQ(doc.results->selections, before.results->selections);
    EXPECT_EQ(doc.results->report_html, before.results->report_html);
  }
}

// A document that also sets result requests loses every block.
TEST(ResultFilter, WithResultRequestsEveryBlockGoes) {
  KELD doc = solved_document();
  // Reactions are listed to be kept and still go: result requests win over the filter's list.
  doc.analysis.options.result_filter = std::vector<ResultBlock>{ResultBlock::Reactions};
  doc.analysis.options.result_requests = std::vector<ResultRequest>{ResultRequest{}};
  apply_result_filter(doc);
  EXPECT_TRUE(blocks_left(doc.results->loadcases.at("LC1")).empty());
  EXPECT_TRUE(blocks_left(doc.results->loadcombinations.at("C1")).empty());
}

TEST(ResultFilter, DocumentsWithoutResults) {
  KELD doc;
  // The filter is set but there is nothing to filter: the results must stay absent and not be
  // created as an empty bundle. An empty bundle that is present must still equal a default one.
  doc.analysis.options.result_filter = std::vector<ResultBlock>{};
  apply_result_filter(doc);
  EXPECT_FALSE(doc.results.has_value());
  doc.results.emplace();
  apply_result_filter(doc);
  EXPECT_EQ(doc.results, ResultsBundle{});
}

}  // namespace result_filter_test
}  // namespace keld::results
