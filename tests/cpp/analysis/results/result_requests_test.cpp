// Result requests: the selections they make (groups, ids, fields,
// components, the flat layout of the values), the written form, and the
// results emptied afterwards.
#include "analysis/results/result_requests.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/document.h"
#include "models/results/result_selection_json.h"
#include "support/builders.h"

namespace keld::results {
namespace result_requests_test {

using B = ResultBlock;
using C = ResultComponent;

// Every stored number tells where it came from: block b, result tag t, id i,
// field slot f (0 start / maximums, 1 end / minimums) and component c.
double code(B b, int t, std::uint32_t i, int f, int c) {
  // The parts sit in separate decimal places as long as tags and ids stay below 100. Reactions has
  // the enum value 8, so its fx for tag 1, id 4, slot 0 is 8000000 + 10000 + 400 = 8010400.
  return static_cast<double>(b) * 1e6 + t * 1e4 + i * 100.0 + f * 10.0 + c;
}
// Components run from 0 (fx) to 6 (bw), matching the numeric values of ResultComponent that
// expect_layout casts back to int.
NodeForces forces(B b, int t, std::uint32_t i, int f) {
  return {code(b, t, i, f, 0), code(b, t, i, f, 1), code(b, t, i, f, 2), code(b, t, i, f, 3),
          code(b, t, i, f, 4), code(b, t, i, f, 5), code(b, t, i, f, 6)};
}
// Components above 9 spill into the slot's decimal place, but the numbers stay distinct within a
// block: slot 0 ends in 7 to 13, slot 1 in 17 to 23.
NodeDisplacement displacement(B b, int t, std::uint32_t i, int f) {
  // Displacement components are counted from dx = 7.
  return {code(b, t, i, f, 7), code(b, t, i, f, 8),  code(b, t, i, f, 9), code(b, t, i, f, 10),
          code(b, t, i, f, 11), code(b, t, i, f, 12), code(b, t, i, f, 13)};
}

Results result(std::string name, ResultType type, int t, std::vector<std::uint32_t> members) {
  Results r;
  r.name = std::move(name);
  r.result_type = type;
  for (std::uint32_t n = 1; n <= 4; ++n) r.displacement_nodes[n] = displacement(B::NodeDisplacements, t, n, 0);
  // Reactions exist at nodes 1 and 4 only, while displacements cover nodes 1 to 4, so the two node
  // blocks yield different ids.
  for (std::uint32_t n : {1U, 4U}) r.reaction_nodes[n] = ReactionNodeResult{forces(B::Reactions, t, n, 0), {}, 1};
  for (std::uint32_t id : members) {
    MemberResult m;
    m.set_local_maximums_block(forces(B::LocalEnvelopes, t, id, 0));
    m.set_local_minimums_block(forces(B::LocalEnvelopes, t, id, 1));
    m.set_maximums_block(forces(B::GlobalEnvelopes, t, id, 0));
    m.set_minimums_block(forces(B::GlobalEnvelopes, t, id, 1));
    m.set_local_start_forces_block(forces(B::LocalEndForces, t, id, 0));
    m.set_local_end_forces_block(forces(B::LocalEndForces, t, id, 1));
    m.set_start_node_forces_block(forces(B::GlobalEndForces, t, id, 0));
    m.set_end_node_forces_block(forces(B::GlobalEndForces, t, id, 1));
    m.set_local_displacement_start_node_block(displacement(B::LocalDisplacements, t, id, 0));
    m.set_local_displacement_end_node_block(displacement(B::LocalDisplacements, t, id, 1));
    r.member_results[id] = m;
  }
  // The plate result and the summary are not part of what the requests step empties; the test of
  // the written form checks that they are still there afterwards.
  r.plate_results[1] = PlateResult{};
  r.summary.total_displacements = 4;
  return r;
}

LoadCombination combination(std::uint32_t id, std::string name, std::optional<LimitState> ls) {
  LoadCombination c;
  c.id = id;
  c.name = std::move(name);
  c.limit_state = ls;
  return c;
}

// Members 1 (1→2, "beam"), 2 (2→3), 3 (3→4, "col"); member set 7 holds 3.
// Load cases LC1, LC2 (LC2 has no result for member 2); combinations C1
// (ULS), C2 (SLS), C3 (no limit state), and a stored "Z9" of an undefined
// combination id. Tags: LC1 1, LC2 2, C1 11, C2 12, C3 13.
KELD solved_document() {
  KELD doc = test::document({test::node(1), test::node(2, 1), test::node(3, 2), test::node(4, 3)},
                            {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 3, 4)});
  // Only members 1 and 3 are given a classification, so a classification selector picks one member
  // and leaves a visible remainder.
  doc.model.members[0].classification = "beam";
  doc.model.members[2].classification = "col";
  MemberSet set;
  set.id = 7;
  set.member_ids = {3};
  doc.model.member_sets = {set};
  // The second definition of id 1 carries SLS while the first carries ULS. If the later one
  // counted, C1 would turn up in the SLS selections.
  doc.analysis.load_combinations = {combination(1, "C1", LimitState::ULS), combination(2, "C2", LimitState::SLS),
                                    combination(3, "C3", std::nullopt),
                                    combination(1, "C1 again", LimitState::SLS)};  // the first id 1 counts
  ResultsBundle& b = doc.results.emplace();
  // Each map key must agree with the tag passed in, since expect_layout gets the tag back from the
  // key through tag_of.
  b.loadcases["LC1"] = result("LC1", ResultType::load_case(1), 1, {1, 2, 3});
  b.loadcases["LC2"] = result("LC2", ResultType::load_case(2), 2, {1, 3});
  b.loadcombinations["C1"] = result("C1", ResultType::load_combination(1), 11, {1, 2, 3});
  b.loadcombinations["C2"] = result("C2", ResultType::load_combination(2), 12, {1, 2, 3});
  b.loadcombinations["C3"] = result("C3", ResultType::load_combination(3), 13, {1, 2, 3});
  // Z9 holds complete blocks, so its absence from a selection can only come from id 9 missing in
  // load_combinations.
  b.loadcombinations["Z9"] = result("Z9", ResultType::load_combination(9), 19, {1, 2, 3});
  return doc;
}

// Turns a result name into the tag its numbers were coded with: C2 gives 10 + 2 = 12. It reads a
// single digit after the first letter, so combination names here must keep that form.
int tag_of(const std::string& name) {
  if (name == "LC1") return 1;
  if (name == "LC2") return 2;
  return 10 + (name[1] - '0');
}

// Applies the requests in place and returns a copy of the selections. The node and member maps of
// the document are empty afterwards, so a second run needs a new document. value() throws if the
// step left no list.
std::vector<ResultSelection> run(KELD& doc, std::vector<ResultRequest> requests) {
  doc.analysis.options.result_requests = std::move(requests);
  apply_result_requests(doc);
  return doc.results->selections.value();
}

// The other fields keep their defaults, which the tests rely on: no components listed means all
// seven of the block's kind, and no selectors means no restriction.
ResultRequest request(B block) {
  ResultRequest r;
  r.block = block;
  return r;
}

// Every value of a selection stands where the layout puts it.
void expect_layout(const ResultSelection& s, const std::vector<int>& slots) {
  // The size is checked before any value is indexed. ASSERT leaves only this helper, not the
  // calling test, so the caller goes on after a mismatch.
  ASSERT_EQ(s.values.size(), s.result_sets.size() * s.ids.size() * s.fields.size() * s.components.size());
  ASSERT_EQ(slots.size(), s.fields.size());
  for (std::size_t rs = 0; rs < s.result_sets.size(); ++rs) {
    for (std::size_t i = 0; i < s.ids.size(); ++i) {
      for (std::size_t f = 0; f < s.fields.size(); ++f) {
        for (std::size_t c = 0; c < s.components.size(); ++c) {
          // slots maps a position in the selection back to the stored half. A request narrowed to
          // the end has one field at f = 0 but slots {1}, so the expected number is coded with
          // slot 1.
          EXPECT_EQ(s.values[s.value_index(rs, i, f, c)],
                    code(s.block, tag_of(s.result_sets[rs]), s.ids[i], slots[f], static_cast<int>(s.components[c])))
              << s.result_sets[rs] << " id " << s.ids[i] << " " << s.fields[f] << " c" << c;
        }
      }
    }
  }
}

// The written form, keys in order; the load-case selection first, then the
// combinations whose combination is defined, in key order. Afterwards every
// result has lost its node and member maps and kept the rest.
TEST(ResultRequests, TwoSelectionsWrittenInTheirLayout) {
  KELD doc = solved_document();
  ResultRequest r = request(B::Reactions);
  r.components = {C::Fx};
  const std::vector<ResultSelection> s = run(doc, {r});
  ASSERT_EQ(s.size(), 2U);
  // Ids vary faster than result sets: LC1 at nodes 1 and 4 comes first, then LC2 at the same
  // nodes. 8020100 is Reactions (8), tag 2, id 1, component fx.
  EXPECT_EQ(json::to_text(s[0]),
            R"({"request":0,"block":"reactions","group":"loadcases","fields":["nodal_forces"],"components":["fx"],)"
            R"("result_sets":["LC1","LC2"],"ids":[1,4],"values":[8010100.0,8010400.0,8020100.0,8020400.0]})");
  EXPECT_EQ(json::to_text(s[1]),
            R"({"request":0,"block":"reactions","group":"loadcombinations","fields":["nodal_forces"],)"
            R"("components":["fx"],"result_sets":["C1","C2","C3"],"ids":[1,4],)"
            R"("values":[8110100.0,8110400.0,8120100.0,8120400.0,8130100.0,8130400.0]})");
  // The loop takes in Z9 as well: a result that no selection used is emptied like the others.
  for (const auto* map : {&doc.results->loadcases, &doc.results->loadcombinations}) {
    for (const auto& [name, res] : *map) {
      EXPECT_TRUE(res.member_results.empty()) << name;
      EXPECT_TRUE(res.displacement_nodes.empty()) << name;
      EXPECT_TRUE(res.reaction_nodes.empty()) << name;
      EXPECT_EQ(res.plate_results.size(), 1U) << name;
      EXPECT_EQ(res.summary.total_displacements, 4U) << name;
    }
  }
}

// Member blocks: the fields in shape order, narrowed by `end` only on the
// two-ended blocks; default components by kind; ids present in every result
// of the group (member 2 is missing from LC2).
TEST(ResultRequests, MemberBlocksFieldsEndsAndIds) {
  struct Case {
    B block;
    std::optional<MemberEnd> end;
    std::vector<std::string> fields;
    std::vector<int> slots;
  };
  const std::vector<Case> cases{
      {B::LocalEnvelopes, std::nullopt, {"local_maximums", "local_minimums"}, {0, 1}},
      {B::GlobalEnvelopes, MemberEnd::End, {"maximums", "minimums"}, {0, 1}},  // end ignored
      {B::LocalEndForces, MemberEnd::Start, {"local_start_forces"}, {0}},
      {B::GlobalEndForces, MemberEnd::End, {"end_node_forces"}, {1}},
      {B::GlobalEndForces, std::nullopt, {"start_node_forces", "end_node_forces"}, {0, 1}},
      {B::LocalDisplacements, MemberEnd::End, {"local_displacement_end_node"}, {1}},
  };
  for (const Case& c : cases) {
    KELD doc = solved_document();
    ResultRequest r = request(c.block);
    r.end = c.end;
    const std::vector<ResultSelection> s = run(doc, {r});
    ASSERT_EQ(s.size(), 2U);
    EXPECT_EQ(s[0].group, ResultGroup::LoadCases);
    EXPECT_EQ(s[1].group, ResultGroup::LoadCombinations);
    // Each selection holds a value for every pairing of result set and id, so an id missing from
    // one result is dropped for its whole group. LC2 lacks member 2, which removes it from LC1's
    // values too but not from the combinations.
    EXPECT_EQ(s[0].ids, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(s[1].ids, (std::vector<std::uint32_t>{1, 2, 3}));
    for (const ResultSelection& sel : s) {
      EXPECT_EQ(sel.fields, c.fields);
      EXPECT_EQ(sel.components, c.block == B::LocalDisplacements
                                    ? (std::vector<C>{C::Dx, C::Dy, C::Dz, C::Rx, C::Ry, C::Rz, C::Warp})
                                    : (std::vector<C>{C::Fx, C::Fy, C::Fz, C::Mx, C::My, C::Mz, C::Bw}));
      expect_layout(sel, c.slots);
    }
  }
}

TEST(ResultRequests, ComponentsInTheGivenOrder) {
  KELD doc = solved_document();
  ResultRequest r = request(B::LocalEndForces);
  r.components = {C::Mz, C::Fx};
  const std::vector<ResultSelection> s = run(doc, {r});
  EXPECT_EQ(s[1].components, (std::vector<C>{C::Mz, C::Fx}));
  // Three combinations, three members, two ends and two components give 36 values.
  EXPECT_EQ(s[1].values.size(), 3U * 3U * 2U * 2U);
  // Component varies fastest and follows the request, so Mz (5) stands before Fx (0): the first
  // two values are 2110105 and 2110100.
  EXPECT_EQ(s[1].values[0], code(B::LocalEndForces, 11, 1, 0, 5));
  EXPECT_EQ(s[1].values[1], code(B::LocalEndForces, 11, 1, 0, 0));
  expect_layout(s[1], {0, 1});
}

// A limit state or combination ids: only the combination selection, with the
// combinations that match (the first definition of an id decides; one
// without a limit state never matches a limit state).
TEST(ResultRequests, CombinationGroupNarrowing) {
  struct Case {
    std::optional<LimitState> limit_state;
    std::vector<std::uint32_t> ids;
    std::vector<std::string> sets;
  };
  // Limit state and ids must both match, so SLS with id 1 gives nothing because C1 is ULS. The ids
  // {3, 2} give C2 before C3: the result sets follow the map's key order, not the request's.
  const std::vector<Case> cases{
      {LimitState::ULS, {}, {"C1"}},
      {LimitState::SLS, {}, {"C2"}},
      {std::nullopt, {3, 2}, {"C2", "C3"}},
      {LimitState::SLS, {1}, {}},
      {std::nullopt, {9}, {}},  // stored, but no such combination
  };
  for (const Case& c : cases) {
    KELD doc = solved_document();
    ResultRequest r = request(B::NodeDisplacements);
    r.limit_state = c.limit_state;
    r.load_combination_ids = c.ids;
    const std::vector<ResultSelection> s = run(doc, {r});
    // Load-case results are stored, yet narrowing by combination drops their selection altogether.
    // The combination selection stays even when nothing matches, with no ids and no values.
    ASSERT_EQ(s.size(), 1U);
    EXPECT_EQ(s[0].group, ResultGroup::LoadCombinations);
    EXPECT_EQ(s[0].result_sets, c.sets);
    if (c.sets.empty()) {
      EXPECT_TRUE(s[0].ids.empty());
      EXPECT_TRUE(s[0].values.empty());
    } else {
      EXPECT_EQ(s[0].ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
      expect_layout(s[0], {0});
    }
  }
}

TEST(ResultRequests, WithoutCombinationsTheCombinationSelectionIsEmpty) {
  KELD doc = solved_document();
  doc.results->loadcombinations.clear();
  const std::vector<ResultSelection> s = run(doc, {request(B::Reactions)});
  // The combination selection is made even with no combination results, and its fields are still
  // filled because they follow from the block. The load-case selection has no such empty form, as
  // the last check shows.
  ASSERT_EQ(s.size(), 2U);
  EXPECT_EQ(s[1].group, ResultGroup::LoadCombinations);
  EXPECT_TRUE(s[1].result_sets.empty());
  EXPECT_TRUE(s[1].ids.empty());
  EXPECT_TRUE(s[1].values.empty());
  EXPECT_EQ(s[1].fields, std::vector<std::string>{"nodal_forces"});
  // Without load-case results there is no load-case selection.
  KELD only_combos = solved_document();
  only_combos.results->loadcases.clear();
  EXPECT_EQ(run(only_combos, {request(B::Reactions)}).size(), 1U);
}

TEST(ResultRequests, NodeSelectors) {
  using node_selector::Nodes;
  using node_selector::NodesOfMembers;
  struct Case {
    const char* what;
    std::optional<NodeSelector> nodes;
    std::vector<std::uint32_t> ids;
  };
  // An absent selector leaves all nodes in, while an empty list picks none. Picked ids come out
  // ascending and once each, so {4, 2, 99, 2} gives {2, 4}. Member 3 runs from node 3 to node 4
  // and contributes both.
  const std::vector<Case> cases{
      {"absent", std::nullopt, {1, 2, 3, 4}},
      {"empty list", Nodes{}, {}},
      {"listed, unknown skipped", Nodes{{4, 2, 99, 2}}, {2, 4}},
      {"nodes of all members", NodesOfMembers{{entity_selector::AllMembers{}}}, {1, 2, 3, 4}},
      {"nodes of member 3", NodesOfMembers{{entity_selector::Members{{3}}}}, {3, 4}},
      {"nodes of an unknown member", NodesOfMembers{{entity_selector::Members{{42}}}}, {}},
      {"nodes of the classification beam", NodesOfMembers{{entity_selector::MemberClassification{"beam"}}}, {1, 2}},
  };
  for (const Case& c : cases) {
    KELD doc = solved_document();
    ResultRequest r = request(B::NodeDisplacements);
    r.nodes = c.nodes;
    r.members = {entity_selector::Members{{1}}};  // ignored on a node block
    const std::vector<ResultSelection> s = run(doc, {r});
    ASSERT_EQ(s.size(), 2U);
    EXPECT_EQ(s[0].ids, c.ids) << c.what;
    EXPECT_EQ(s[1].ids, c.ids) << c.what;
    expect_layout(s[0], {0});
    expect_layout(s[1], {0});
  }
}

TEST(ResultRequests, MemberSelectors) {
  struct Case {
    const char* what;
    std::vector<EntitySelector> members;
    std::optional<std::vector<std::uint32_t>> picked;  // none: no restriction
  };
  // An empty optional means no restriction, and AllMembers brings that about even beside a
  // narrower selector. An empty set is the opposite: plate selectors, or a classification that
  // differs in case, pick no member at all.
  const std::vector<Case> cases{
      {"none", {}, std::nullopt},
      {"all among others", {entity_selector::Members{{2}}, entity_selector::AllMembers{}}, std::nullopt},
      {"ids, unknown kept", {entity_selector::Members{{3, 99, 3}}}, std::vector<std::uint32_t>{3, 99}},
      {"member set", {entity_selector::MemberSets{{7, 8}}}, std::vector<std::uint32_t>{3}},
      {"classification", {entity_selector::MemberClassification{"col"}}, std::vector<std::uint32_t>{3}},
      {"classification, byte for byte", {entity_selector::MemberClassification{"Col"}}, std::vector<std::uint32_t>{}},
      {"plates", {entity_selector::AllPlates{}, entity_selector::PlateElements{{1}}}, std::vector<std::uint32_t>{}},
  };
  for (const Case& c : cases) {
    KELD doc = solved_document();
    // Called directly as well as through a request, because an unknown id such as 99 is kept in
    // the picked set but cannot be seen in the selection's ids.
    const auto picked = picked_members(doc, c.members);
    ASSERT_EQ(picked.has_value(), c.picked.has_value()) << c.what;
    if (picked) {
      EXPECT_EQ(std::vector<std::uint32_t>(picked->begin(), picked->end()), *c.picked) << c.what;
    }

    ResultRequest r = request(B::GlobalEnvelopes);
    r.members = c.members;
    r.nodes = node_selector::Nodes{};  // ignored on a member block
    const std::vector<ResultSelection> s = run(doc, {r});
    std::vector<std::uint32_t> expected{1, 2, 3};
    if (c.picked) {
      // Removes from the stored members those that were not picked. Picking {3, 99} leaves {3},
      // since 99 has no result to begin with.
      std::erase_if(expected, [&](std::uint32_t id) { return std::ranges::find(*c.picked, id) == c.picked->end(); });
    }
    // The combinations are checked because they hold all three members; the load cases would lose
    // member 2 whatever was picked.
    EXPECT_EQ(s[1].ids, expected) << c.what;
    expect_layout(s[1], {0, 1});
  }
}

// Requests on blocks that cannot be selected make nothing, but still count
// in the request positions; an earlier list of selections is replaced.
TEST(ResultRequests, UnselectableBlocksAndPositions) {
  KELD doc = solved_document();
  // Three old entries are put in first; the size of 2 below shows that they were replaced and not
  // added to.
  doc.results->selections = std::vector<ResultSelection>(3);
  const std::vector<ResultSelection> s =
      run(doc, {request(B::SectionForces), request(B::InternalForceSeries), request(B::Reactions)});
  ASSERT_EQ(s.size(), 2U);
  // The position counts from zero in the list as given, so the third request keeps 2 although it
  // is the first to yield a selection.
  EXPECT_EQ(s[0].request, 2U);
  EXPECT_EQ(s[1].request, 2U);
}

TEST(ResultRequests, EmptyListEmptiesTheResultsAndAbsentListChangesNothing) {
  KELD doc = solved_document();
  const KELD before = doc;
  apply_result_requests(doc);
  EXPECT_EQ(doc.results, before.results);

  // An empty list is still a list: the selections are present but empty, and the results are
  // emptied as with any other requests. Without results, the step must not create any.
  EXPECT_TRUE(run(doc, {}).empty());
  EXPECT_TRUE(doc.results->selections.has_value());
  EXPECT_TRUE(doc.results->loadcases.at("LC1").member_results.empty());
  EXPECT_TRUE(doc.results->loadcombinations.at("C2").reaction_nodes.empty());

  KELD no_results;
  no_results.analysis.options.result_requests = std::vector<ResultRequest>{request(B::Reactions)};
  apply_result_requests(no_results);
  EXPECT_FALSE(no_results.results.has_value());
}

// The casts tie each token to its position in the enum. code() builds on the same numeric values,
// so reordering ResultBlock would also change the numbers in the written form above.
TEST(ResultRequests, BlockTokens) {
  const std::vector<std::string> expected{"local_envelopes",     "global_envelopes",   "local_end_forces",
                                          "global_end_forces",   "section_forces",     "internal_force_series",
                                          "local_displacements", "node_displacements", "reactions"};
  for (std::size_t b = 0; b < expected.size(); ++b) EXPECT_EQ(token(static_cast<B>(b)), expected[b]);
}

}  // namespace result_requests_test
}  // namespace keld::results
