// Result request rules: blocks that cannot be tabulated, components, `end`,
// member and node selections, combinations and limit states, with the
// request's label in every text.
#include "analysis/validation/request_rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::validation {
namespace request_rules_test {

using B = ResultBlock;
using C = ResultComponent;

// Members 1 and 2 on nodes 1 to 3, member set 1, combinations 1 (ULS) and 2
// (no limit state).
KELD model() {
  // The ids here are the baseline for the tests below. Nodes 4, 8 and 9, members 3, 5, 6 and 7,
  // member set 4 and combinations 0, 3, 5 and 9 must stay absent, because the cases use them as
  // ids that do not exist.
  KELD doc = test::document({test::node(1), test::node(2, 1), test::node(3, 2)},
                            {test::member(1, 1, 2), test::member(2, 2, 3)});
  MemberSet set;
  set.id = 1;
  set.member_ids = {1, 2};
  doc.model.member_sets = {set};
  LoadCombination uls;
  uls.id = 1;
  uls.limit_state = LimitState::ULS;
  // `limit_state` is left unset on purpose: the SLS case needs a combination without one to show
  // that it never counts as a match.
  LoadCombination plain;
  plain.id = 2;
  doc.analysis.load_combinations = {uls, plain};
  return doc;
}

// Selectors, `end`, combinations and limit state keep their defaults, so a caller sets just the
// fields its case is about. An empty component list is itself valid, as the passing requests
// without components show.
ResultRequest request(B block, std::vector<C> components = {}) {
  ResultRequest r;
  r.block = block;
  r.components = std::move(components);
  return r;
}

// The validator appends to the list it is given, so each call starts from an empty one. Message
// order is kept, and the vector comparisons in the tests depend on it.
std::vector<std::string> messages_for(const KELD& doc) {
  std::vector<std::string> messages;
  validate_result_requests(doc, messages);
  return messages;
}

// Builds a fresh model on every call, so no case can affect another. `result_filter` is not set
// here, which keeps the message about combining the two options out of the results.
std::vector<std::string> request_messages(std::vector<ResultRequest> requests) {
  KELD doc = model();
  doc.analysis.options.result_requests = std::move(requests);
  return messages_for(doc);
}

// Index 0 fits because each case in the table is validated as the sole request of its document.
const std::string kLabel = "analysis.options.result_requests[0]";

TEST(RequestRules, FilterAndRequests) {
  KELD doc = model();
  doc.analysis.options.result_filter = std::vector<B>{B::Reactions};
  EXPECT_TRUE(messages_for(doc).empty()) << "a filter alone is not checked here";

  // The document still carries the filter set above. The list is present but empty, and the
  // conflict is expected all the same: being set counts, not having entries.
  doc.analysis.options.result_requests = std::vector<ResultRequest>{};
  EXPECT_EQ(messages_for(doc), (std::vector<std::string>{
                                   "analysis.options: result_filter and result_requests cannot be combined; use one"}));
}

TEST(RequestRules, ValidRequestsOfEveryTabulatedBlockPass) {
  ResultRequest envelopes = request(B::LocalEnvelopes, {C::Fx, C::Bw});
  envelopes.members = {entity_selector::AllMembers{}, entity_selector::MemberClassification{"column"}};
  envelopes.limit_state = LimitState::ULS;
  ResultRequest ends = request(B::GlobalEndForces, {C::Mz});
  ends.end = MemberEnd::End;
  // Member 2 is selected twice, once by id and once through set 1, which holds members 1 and 2.
  // Overlapping selectors are not reported.
  ends.members = {entity_selector::Members{{2}}, entity_selector::MemberSets{{1}}};
  // Combination 2 has no limit state, yet it can still be chosen by id.
  ends.load_combination_ids = {1, 2};
  ResultRequest local = request(B::LocalDisplacements, {C::Dx, C::Warp});
  local.end = MemberEnd::Start;
  ResultRequest nodes = request(B::NodeDisplacements, {C::Rz});
  // Listed nodes need not be in ascending order.
  nodes.nodes = node_selector::Nodes{{3, 1}};
  ResultRequest reactions = request(B::Reactions, {C::Fy, C::Mx});
  reactions.nodes = node_selector::NodesOfMembers{{entity_selector::Members{{1}}}};
  // All seven requests go into one document, so a single empty result covers each of them. A
  // failure prints the messages, whose index points to the position in this list.
  EXPECT_TRUE(request_messages({envelopes, request(B::GlobalEnvelopes), ends, request(B::LocalEndForces), local, nodes,
                            reactions})
                  .empty());
}

TEST(RequestRules, RequestProblems) {
  struct Case {
    const char* what;
    ResultRequest request;
    std::vector<std::string> expected;
  };
  // Works on a copy and returns it, so a request can be adjusted inside the table's initializer
  // without a named variable for each case.
  const auto with = [](ResultRequest r, auto change) {
    change(r);
    return r;
  };
  // Each case lists its complete output in order, so an extra, missing or reordered message fails
  // it. The repeated Mx has Fy in between, which shows that repeats are found even when they are
  // not adjacent.
  const std::vector<Case> cases{
      {"a force block has no displacement component", request(B::Reactions, {C::Fx, C::Dx}),
       {kLabel + ": `reactions` has no component Dx"}},
      {"a displacement block has no force component", request(B::LocalDisplacements, {C::Bw, C::Rx}),
       {kLabel + ": `local_displacements` has no component Bw"}},
      {"a component listed twice", request(B::GlobalEndForces, {C::Mx, C::Fy, C::Mx}),
       {kLabel + ": component Mx is listed twice"}},
      {"a foreign component twice is foreign twice, not a repeat",
       request(B::NodeDisplacements, {C::Fz, C::Fz}),
       {kLabel + ": `node_displacements` has no component Fz", kLabel + ": `node_displacements` has no component Fz"}},
      {"varying stations end the request's checks",
       with(request(B::SectionForces, {C::Dx}),
            [](ResultRequest& r) {
              // Component Dx, member 7, `end` and combination 9 would each be a problem elsewhere.
              // Just one message is expected, which proves that the check of this request stops at
              // the block.
              r.members = {entity_selector::Members{{7}}};
              r.end = MemberEnd::Start;
              r.load_combination_ids = {9};
            }),
       {kLabel + ": `section_forces` has a varying number of stations per member and cannot be requested; use "
                 "result_filter"}},
      {"internal force series likewise", request(B::InternalForceSeries),
       {kLabel + ": `internal_force_series` has a varying number of stations per member and cannot be "
                 "requested; use result_filter"}},
      {"`end` on a block without ends",
       with(request(B::GlobalEnvelopes), [](ResultRequest& r) { r.end = MemberEnd::End; }),
       {kLabel + ": `end` applies to local_end_forces, global_end_forces and local_displacements, not "
                 "`global_envelopes`"}},
      {"members on a node block are refused, not checked",
       with(request(B::NodeDisplacements), [](ResultRequest& r) { r.members = {entity_selector::Members{{7}}}; }),
       {kLabel + ": `members` applies to member blocks; select nodes with `nodes`"}},
      {"nodes on a member block, and the members still checked",
       with(request(B::LocalEndForces),
            [](ResultRequest& r) {
              // Node 1 exists, so the refusal comes from the kind of block alone. It does not stop
              // the member check, which still reports set 4.
              r.nodes = node_selector::Nodes{{1}};
              r.members = {entity_selector::MemberSets{{4}}};
            }),
       {kLabel + ": `nodes` applies to node_displacements and reactions; select members with `members`",
        kLabel + ": member set 4 does not exist"}},
      {"plate selectors and missing members, in selector order",
       with(request(B::LocalEnvelopes),
            [](ResultRequest& r) {
              // Messages follow selector order, then id order within a selector: plate, 5, 6,
              // plate. Member 1 exists and adds nothing, and each plate selector gets its own
              // message.
              r.members = {entity_selector::AllPlates{}, entity_selector::Members{{5, 1, 6}},
                           entity_selector::PlateElements{{1}}};
            }),
       {kLabel + ": plate selectors cannot select member results", kLabel + ": member 5 does not exist",
        kLabel + ": member 6 does not exist", kLabel + ": plate selectors cannot select member results"}},
      {"listed nodes: empty",
       with(request(B::Reactions), [](ResultRequest& r) { r.nodes = node_selector::Nodes{}; }),
       {kLabel + ": `nodes.ids` is empty"}},
      {"listed nodes: missing ones",
       with(request(B::Reactions), [](ResultRequest& r) { r.nodes = node_selector::Nodes{{4, 2, 8}}; }),
       {kLabel + ": node 4 does not exist", kLabel + ": node 8 does not exist"}},
      {"nodes of members: empty",
       with(request(B::NodeDisplacements), [](ResultRequest& r) { r.nodes = node_selector::NodesOfMembers{}; }),
       {kLabel + ": `nodes.members` is empty"}},
      {"nodes of members: their selectors checked as for member blocks",
       with(request(B::NodeDisplacements),
            [](ResultRequest& r) {
              r.nodes = node_selector::NodesOfMembers{
                  {entity_selector::PlateSurfaces{{1}}, entity_selector::Members{{3}}}};
            }),
       {kLabel + ": plate selectors cannot select member results", kLabel + ": member 3 does not exist"}},
      {"missing combinations",
       with(request(B::Reactions), [](ResultRequest& r) { r.load_combination_ids = {3, 1, 0}; }),
       {kLabel + ": load combination 3 does not exist", kLabel + ": load combination 0 does not exist"}},
      {"a limit state no combination has; a combination without one never matches",
       with(request(B::LocalEndForces), [](ResultRequest& r) { r.limit_state = LimitState::SLS; }),
       {kLabel + ": no load combination has limit_state SLS; set `limit_state` on the combinations to select by "
                 "it"}},
      {"everything of one request, in rule order",
       with(request(B::Reactions, {C::Warp}),
            [](ResultRequest& r) {
              r.end = MemberEnd::Start;
              r.members = {entity_selector::AllMembers{}};
              r.nodes = node_selector::Nodes{{9}};
              r.load_combination_ids = {5};
              // The limit state is compared with the model's combinations, independently of the
              // ids listed above, so the missing combination 5 and the unmatched ALS are both
              // reported.
              r.limit_state = LimitState::ALS;
            }),
       {kLabel + ": `reactions` has no component Warp",
        kLabel + ": `end` applies to local_end_forces, global_end_forces and local_displacements, not `reactions`",
        kLabel + ": `members` applies to member blocks; select nodes with `nodes`", kLabel + ": node 9 does not exist",
        kLabel + ": load combination 5 does not exist",
        kLabel + ": no load combination has limit_state ALS; set `limit_state` on the combinations to select by "
                 "it"}},
  };
  // The trace adds the case's description to a failure, and EXPECT_EQ lets the remaining cases
  // run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(request_messages({c.request}), c.expected);
  }
}

// The valid request at index 1 yields no message, yet the third is still labelled 2: the label is
// the position in the list, not a count of failures. The early stop on `section_forces` ends that
// request's checks, not the whole pass.
TEST(RequestRules, EveryRequestIsCheckedUnderItsOwnIndex) {
  ResultRequest bad_limit = request(B::GlobalEnvelopes);
  bad_limit.limit_state = LimitState::FLS;
  EXPECT_EQ(request_messages({request(B::SectionForces), request(B::Reactions), bad_limit}),
            (std::vector<std::string>{
                "analysis.options.result_requests[0]: `section_forces` has a varying number of stations per "
                "member and cannot be requested; use result_filter",
                "analysis.options.result_requests[2]: no load combination has limit_state FLS; set `limit_state` "
                "on the combinations to select by it"}));
}

}  // namespace request_rules_test
}  // namespace keld::validation
