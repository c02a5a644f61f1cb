/*
 * Checks the result requests in the analysis options against the document and adds a sentence to
 * the caller's list for each problem. The entry point builds the id sets for members, member sets
 * and nodes once, then passes them by reference through the per-request check to the component,
 * node and member checks. Which selector a request may use depends on whether its block is stored
 * per node or per member. Nothing is returned: an unchanged message list means no problem was
 * found.
 */
#include "analysis/validation/request_rules.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "analysis/results/result_requests.h"

namespace keld::validation {

namespace {

using B = ResultBlock;
using C = ResultComponent;

bool is_node_block(B block) { return block == B::NodeDisplacements || block == B::Reactions; }

// Section forces and force series have a station count that differs per
// member, which a flat table cannot hold.
bool has_varying_stations(B block) { return block == B::SectionForces || block == B::InternalForceSeries; }

bool takes_end(B block) {
  return block == B::LocalEndForces || block == B::GlobalEndForces || block == B::LocalDisplacements;
}

// Force blocks carry Fx … Bw, displacement blocks Dx … Warp.
bool has_component(B block, C component) {
  // Reactions are selected by node but carry force components, so this test differs from the node
  // block one.
  const bool displacement = block == B::LocalDisplacements || block == B::NodeDisplacements;
  // Relies on the enum declaring every force component before Dx and every displacement component
  // from Dx on. Reactions with Dx gives false == true, so the component is rejected.
  const bool is_displacement_component = static_cast<std::size_t>(component) >= static_cast<std::size_t>(C::Dx);
  return displacement == is_displacement_component;
}

void check_components(const std::string& label, const ResultRequest& request, const std::string& token,
                      std::vector<std::string>& messages) {
  // Must exceed the largest enumerator value, because `at` below throws for an index of 14 or
  // more.
  constexpr std::size_t kComponents = 14;
  std::array<bool, kComponents> seen{};
  for (const C component : request.components) {
    const std::string_view name = debug_name(component);
    if (!has_component(request.block, component)) {
      messages.push_back(fmt::format("{}: `{}` has no component {}", label, token, name));
      // A component foreign to the block is not marked as seen, so listing it twice repeats this
      // message and never adds the duplicate one.
      continue;
    }
    bool& already = seen.at(static_cast<std::size_t>(component));
    // Reports each repeat after the first: a component listed three times gives two messages.
    if (already) messages.push_back(fmt::format("{}: component {} is listed twice", label, name));
    already = true;
  }
}

void check_nodes(const std::string& label, const NodeSelector& nodes, const IdSet& node_ids,
                 const IdSet& member_ids, const IdSet& member_set_ids, std::vector<std::string>& messages) {
  if (const auto* listed = std::get_if<node_selector::Nodes>(&nodes)) {
    if (listed->ids.empty()) {
      messages.push_back(fmt::format("{}: `nodes.ids` is empty", label));
      return;
    }
    for (const std::uint32_t id : listed->ids) {
      if (!node_ids.contains(id)) messages.push_back(fmt::format("{}: node {} does not exist", label, id));
    }
    return;
  }
  // With explicit ids handled above, this is the only alternative expected; `std::get` throws if
  // the variant holds another.
  const auto& of_members = std::get<node_selector::NodesOfMembers>(nodes);
  // Needs its own test, since the member check loops over the selectors and says nothing about an
  // empty list.
  if (of_members.members.empty()) {
    messages.push_back(fmt::format("{}: `nodes.members` is empty", label));
    return;
  }
  check_members(label, of_members.members, member_ids, member_set_ids, messages);
}

void check_request(const KELD& doc, std::size_t index, const ResultRequest& request, const IdSet& node_ids,
                   const IdSet& member_ids, const IdSet& member_set_ids, std::vector<std::string>& messages) {
  // The index is zero-based, so the second request is labelled result_requests[1].
  const std::string label = fmt::format("analysis.options.result_requests[{}]", index);
  const std::string token = results::token(request.block);

  if (has_varying_stations(request.block)) {
    messages.push_back(fmt::format(
        "{}: `{}` has a varying number of stations per member and cannot be requested; use result_filter", label,
        token));
    // No further rule runs for such a request, so this is its only message; the later checks all
    // accumulate.
    return;
  }

  check_components(label, request, token, messages);

  if (request.end.has_value() && !takes_end(request.block)) {
    messages.push_back(fmt::format(
        "{}: `end` applies to local_end_forces, global_end_forces and local_displacements, not `{}`", label,
        token));
  }

  if (is_node_block(request.block)) {
    if (!request.members.empty()) {
      messages.push_back(fmt::format("{}: `members` applies to member blocks; select nodes with `nodes`", label));
    }
    // Leaving `nodes` out is accepted; only a selector that is present is checked.
    if (request.nodes.has_value()) {
      check_nodes(label, *request.nodes, node_ids, member_ids, member_set_ids, messages);
    }
  } else {
    if (request.nodes.has_value()) {
      messages.push_back(fmt::format(
          "{}: `nodes` applies to node_displacements and reactions; select members with `members`", label));
    }
    // Runs even after a misplaced `nodes` was reported. An empty member list passes without a
    // message.
    check_members(label, request.members, member_ids, member_set_ids, messages);
  }

  const auto& combinations = doc.analysis.load_combinations;
  for (const std::uint32_t id : request.load_combination_ids) {
    const bool exists = std::ranges::any_of(combinations, [&](const LoadCombination& c) { return c.id == id; });
    if (!exists) messages.push_back(fmt::format("{}: load combination {} does not exist", label, id));
  }

  if (request.limit_state.has_value()) {
    const LimitState wanted = *request.limit_state;
    // Looks at all combinations in the document, whatever ids the request lists. One without a
    // limit state never matches, because an empty optional differs from a filled one.
    const bool matched = std::ranges::any_of(
        combinations, [&](const LoadCombination& c) { return c.limit_state == std::optional<LimitState>(wanted); });
    if (!matched) {
      messages.push_back(fmt::format(
          "{}: no load combination has limit_state {}; set `limit_state` on the combinations to select by it",
          label, debug_name(wanted)));
    }
  }
}

}  // namespace

// Shared by member requests and by node requests that pick nodes through members; the label tells
// the messages apart. Sets are checked by their own id, not by the members they contain.
void check_members(std::string_view label, std::span<const EntitySelector> selectors, const IdSet& member_ids,
                   const IdSet& member_set_ids, std::vector<std::string>& messages) {
  for (const EntitySelector& selector : selectors) {
    if (const auto* listed = std::get_if<entity_selector::Members>(&selector)) {
      for (const std::uint32_t id : listed->ids) {
        if (!member_ids.contains(id)) messages.push_back(fmt::format("{}: member {} does not exist", label, id));
      }
    } else if (const auto* sets = std::get_if<entity_selector::MemberSets>(&selector)) {
      for (const std::uint32_t id : sets->ids) {
        if (!member_set_ids.contains(id)) {
          messages.push_back(fmt::format("{}: member set {} does not exist", label, id));
        }
      }
    } else if (selects_plates(selector)) {
      messages.push_back(fmt::format("{}: plate selectors cannot select member results", label));
    }
    // All members and a classification select whatever matches; nothing to
    // check against the model.
  }
}

void validate_result_requests(const KELD& doc, std::vector<std::string>& messages) {
  const AnalysisOptions& options = doc.analysis.options;
  // Without requests there is nothing to check, and a filter on its own is accepted.
  if (!options.result_requests.has_value()) return;
  // The filter trims the stored blocks that the requests would read.
  if (options.result_filter.has_value()) {
    // Carries on after the conflict so that problems inside the requests are reported in the same
    // run.
    messages.emplace_back("analysis.options: result_filter and result_requests cannot be combined; use one");
  }
  const IdSet member_ids = ids_of(doc.model.members);
  const IdSet member_set_ids = ids_of(doc.model.member_sets);
  const IdSet node_ids = ids_of(doc.model.nodes);
  const auto& requests = *options.result_requests;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    check_request(doc, i, requests[i], node_ids, member_ids, member_set_ids, messages);
  }
}

}  // namespace keld::validation
