/*
 * Copies the values each request asks for into flat selections, then empties the maps they came
 * from. For each request the results of a group are gathered as pointers, the ids they share are
 * narrowed by the requested members or nodes, and the numbers are appended result by result. Those
 * pointers lead into the document's own bundle, so every selection has to be finished before the
 * maps are cleared. Disagreements between a selection's layout and its data throw std::logic_error
 * instead of producing shifted values.
 */
#include "analysis/results/result_requests.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "models/settings/analysis_options_json.h"

namespace keld::results {

namespace {

// Tells which part of a result a block is read from: Member means member_results, Node means one
// of the two node maps, and None marks blocks that apply_result_requests passes over.
enum class BlockKind : std::uint8_t { Member, Node, None };

BlockKind kind_of(ResultBlock block) {
  switch (block) {
    case ResultBlock::LocalEnvelopes:
    case ResultBlock::GlobalEnvelopes:
    case ResultBlock::LocalEndForces:
    case ResultBlock::GlobalEndForces:
    case ResultBlock::LocalDisplacements: return BlockKind::Member;
    case ResultBlock::NodeDisplacements:
    case ResultBlock::Reactions: return BlockKind::Node;
    case ResultBlock::SectionForces:
    case ResultBlock::InternalForceSeries: return BlockKind::None;
  }
  return BlockKind::None;
}

// These blocks hold a start and end pair, so a request may narrow them to one end. The envelopes
// are also pairs, but of maximum and minimum, which an end cannot choose between.
bool two_ended(ResultBlock block) {
  return block == ResultBlock::LocalEndForces || block == ResultBlock::GlobalEndForces ||
         block == ResultBlock::LocalDisplacements;
}

// The positions in the block's pair of fields that a selection reads: both,
// or the one end the request names.
std::vector<int> field_slots(ResultBlock block, std::optional<MemberEnd> end) {
  if (kind_of(block) == BlockKind::Node) return {0};
  // For example, LocalEndForces with the end set to End reads slot 1 alone, while LocalEnvelopes
  // with the same end still reads slots 0 and 1.
  if (two_ended(block) && end.has_value()) return {*end == MemberEnd::Start ? 0 : 1};
  return {0, 1};
}

// Being noreturn, it lets the component switches end in a default case without a made-up value to
// return.
[[noreturn]] void missing_component(ResultComponent c, std::string_view record) {
  throw std::logic_error(fmt::format("result request reads component {} of a {}", debug_name(c), record));
}

double component(const NodeForces& f, ResultComponent c) {
  switch (c) {
    case ResultComponent::Fx: return f.fx;
    case ResultComponent::Fy: return f.fy;
    case ResultComponent::Fz: return f.fz;
    case ResultComponent::Mx: return f.mx;
    case ResultComponent::My: return f.my;
    case ResultComponent::Mz: return f.mz;
    case ResultComponent::Bw: return f.bw;
    default: missing_component(c, "NodeForces");
  }
}

double component(const NodeDisplacement& d, ResultComponent c) {
  switch (c) {
    case ResultComponent::Dx: return d.dx;
    case ResultComponent::Dy: return d.dy;
    case ResultComponent::Dz: return d.dz;
    case ResultComponent::Rx: return d.rx;
    case ResultComponent::Ry: return d.ry;
    case ResultComponent::Rz: return d.rz;
    case ResultComponent::Warp: return d.warp;
    default: missing_component(c, "NodeDisplacement");
  }
}

// Appends the components of field `slot` of a member block.
void push_member(std::vector<double>& out, const MemberResult& r, ResultBlock block, int slot,
                 std::span<const ResultComponent> components) {
  // Slot 0 is the start or the maximum and slot 1 the end or the minimum; field_slots uses the
  // same numbering, so the two must change together.
  const bool first = slot == 0;
  const auto forces = [&](const NodeForces& f) {
    for (const ResultComponent c : components) out.push_back(component(f, c));
  };
  const auto displacement = [&](const NodeDisplacement& d) {
    for (const ResultComponent c : components) out.push_back(component(d, c));
  };
  switch (block) {
    case ResultBlock::LocalEnvelopes: return forces(first ? r.local_maximums() : r.local_minimums());
    case ResultBlock::GlobalEnvelopes: return forces(first ? r.maximums() : r.minimums());
    case ResultBlock::LocalEndForces: return forces(first ? r.local_start_forces() : r.local_end_forces());
    case ResultBlock::GlobalEndForces: return forces(first ? r.start_node_forces() : r.end_node_forces());
    case ResultBlock::LocalDisplacements:
      return displacement(first ? r.local_displacement_start_node() : r.local_displacement_end_node());
    default: throw std::logic_error("result request reads a member field of a block without one");
  }
}

// The map entry of `id`; the ids of a selection are keys of every result of
// its group, so a miss is an internal error.
template <class Map>
const typename Map::mapped_type& entry(const Map& map, std::uint32_t id) {
  const auto it = map.find(id);
  // Skipping the id instead would shift every later number, because the values are found by
  // position alone.
  if (it == map.end()) throw std::logic_error(fmt::format("result request: id {} missing from a result", id));
  return it->second;
}

// The ids of the block's source map.
std::vector<std::uint32_t> source_ids(const Results& r, ResultBlock block) {
  std::vector<std::uint32_t> ids;
  const auto collect = [&ids](const auto& map) {
    ids.reserve(map.size());
    for (const auto& kv : map) ids.push_back(kv.first);
  };
  if (kind_of(block) == BlockKind::Member) {
    collect(r.member_results);
  } else if (block == ResultBlock::Reactions) {
    collect(r.reaction_nodes);
  } else {
    collect(r.displacement_nodes);
  }
  return ids;
}

bool has_id(const Results& r, ResultBlock block, std::uint32_t id) {
  if (kind_of(block) == BlockKind::Member) return r.member_results.contains(id);
  if (block == ResultBlock::Reactions) return r.reaction_nodes.contains(id);
  return r.displacement_nodes.contains(id);
}

using MemberLookup = std::unordered_map<std::uint32_t, const Member*>;

// The ids present in every result of the group, narrowed by the request's
// members (member blocks) or nodes (node blocks); ascending, each once.
std::vector<std::uint32_t> selected_ids(const KELD& doc, const MemberLookup& members, const ResultRequest& request,
                                        std::span<const Results* const> group) {
  // A request that matches no combination arrives with an empty group, and front() below needs at
  // least one result.
  if (group.empty()) return {};
  std::vector<std::uint32_t> ids = source_ids(*group.front(), request.block);
  // Leaves the intersection: results holding nodes {1, 2, 3} and {2, 3, 4} give {2, 3}. An id
  // found only in a later result never enters the list. The lookups in select depend on this,
  // since they read each id from every result of the group.
  std::erase_if(ids, [&](std::uint32_t id) {
    return std::ranges::any_of(group.subspan(1), [&](const Results* r) { return !has_id(*r, request.block, id); });
  });

  // Disengaged means no restriction, while engaged but empty means nothing was picked and removes
  // every id. The two cases must not be merged.
  std::optional<std::set<std::uint32_t>> keep;
  if (kind_of(request.block) == BlockKind::Member) {
    keep = picked_members(doc, request.members);
  } else if (request.nodes.has_value()) {
    keep.emplace();
    if (const auto* listed = std::get_if<node_selector::Nodes>(&*request.nodes)) {
      keep->insert(listed->ids.begin(), listed->ids.end());
    } else {
      const auto& of = std::get<node_selector::NodesOfMembers>(*request.nodes);
      const auto add_ends = [&](const Member& m) {
        keep->insert(m.start_node_id);
        keep->insert(m.end_node_id);
      };
      if (const auto picked = picked_members(doc, of.members)) {
        for (const std::uint32_t id : *picked) {
          // Listed member ids are not checked against the model by picked_members, so an unknown
          // one adds no nodes here.
          if (const auto it = members.find(id); it != members.end()) add_ends(*it->second);
        }
      } else {
        // Without a member restriction the selection is still limited to the end nodes of members,
        // so a node used only by plates is dropped.
        for (const Member& m : doc.model.members) add_ends(m);
      }
    }
  }
  // This step only narrows: a requested id that the results lack is left out without an error.
  if (keep.has_value()) std::erase_if(ids, [&](std::uint32_t id) { return !keep->contains(id); });
  return ids;
}

ResultSelection select(const KELD& doc, const MemberLookup& members, std::uint32_t position,
                       const ResultRequest& request, ResultGroup group_kind, std::span<const Results* const> group) {
  ResultSelection s;
  s.request = position;
  s.block = request.block;
  s.group = group_kind;
  s.fields = selection_fields(request.block, request.end);
  const std::vector<int> slots = field_slots(request.block, request.end);
  // Field names and slots come from separate functions given the same block and end. Differing
  // counts would attach numbers to the wrong fields, so the work stops before any value is read.
  if (slots.size() != s.fields.size()) throw std::logic_error("result request: fields and slots disagree");
  if (!request.components.empty()) {
    s.components = request.components;
  } else {
    // A request without components takes the block's defaults, and the chosen list is stored in
    // the selection so that its values can be interpreted.
    const auto defaults = default_selection_components(request.block);
    s.components.assign(defaults.begin(), defaults.end());
  }
  s.result_sets.reserve(group.size());
  for (const Results* r : group) s.result_sets.push_back(r->name);
  s.ids = selected_ids(doc, members, request, group);

  // Two results, three ids, two fields and six components give 2 * 3 * 2 * 6 = 72 values. An empty
  // group or id list gives 0.
  const std::size_t count = group.size() * s.ids.size() * s.fields.size() * s.components.size();
  s.values.reserve(count);
  const bool member_block = kind_of(request.block) == BlockKind::Member;
  // The nesting of these loops fixes the layout, with the component varying fastest, then field,
  // id and result. With the sizes above, result 1, id 0, field 1, component 2 (all counted from
  // zero) sits at ((1 * 3 + 0) * 2 + 1) * 6 + 2 = 44.
  for (const Results* r : group) {
    for (const std::uint32_t id : s.ids) {
      if (member_block) {
        const MemberResult& m = entry(r->member_results, id);
        for (const int slot : slots) push_member(s.values, m, request.block, slot, s.components);
      } else if (request.block == ResultBlock::Reactions) {
        const NodeForces& f = entry(r->reaction_nodes, id).nodal_forces;
        for (const ResultComponent c : s.components) s.values.push_back(component(f, c));
      } else {
        const NodeDisplacement& d = entry(r->displacement_nodes, id);
        for (const ResultComponent c : s.components) s.values.push_back(component(d, c));
      }
    }
  }
  if (s.values.size() != count) throw std::logic_error("result request: value count does not match its layout");
  return s;
}

}  // namespace

std::string token(ResultBlock block) {
  const auto index = static_cast<std::size_t>(block);
  const auto& names = json::Enum<ResultBlock>::names;
  // The enumerator's value is the index into the names, so the names have to stay in enumerator
  // order.
  if (index >= names.size()) throw std::logic_error(fmt::format("result block {} out of range", index));
  return std::string(names[index]);
}

std::optional<std::set<std::uint32_t>> picked_members(const KELD& doc, std::span<const EntitySelector> selectors) {
  if (selectors.empty()) return std::nullopt;
  std::set<std::uint32_t> ids;
  for (const EntitySelector& selector : selectors) {
    // Lifts the restriction at once and discards ids gathered so far, so the position of
    // AllMembers in the list does not matter.
    if (std::holds_alternative<entity_selector::AllMembers>(selector)) return std::nullopt;
    if (const auto* listed = std::get_if<entity_selector::Members>(&selector)) {
      ids.insert(listed->ids.begin(), listed->ids.end());
    } else if (const auto* sets = std::get_if<entity_selector::MemberSets>(&selector)) {
      for (const MemberSet& set : doc.model.member_sets) {
        // Goes through the model's sets rather than the listed ids, so a listed id that no set has
        // adds nothing, and sets sharing an id all contribute.
        if (std::ranges::find(sets->ids, set.id) != sets->ids.end()) {
          ids.insert(set.member_ids.begin(), set.member_ids.end());
        }
      }
    } else if (const auto* by_class = std::get_if<entity_selector::MemberClassification>(&selector)) {
      for (const Member& m : doc.model.members) {
        if (m.classification.has_value() && *m.classification == by_class->value) ids.insert(m.id);
      }
    }
    // Plate selectors pick no members.
  }
  // May be empty, for instance when only plate selectors were given. Callers have to keep that
  // apart from nullopt, which stands for all members.
  return ids;
}

void apply_result_requests(KELD& doc) {
  const auto& requests = doc.analysis.options.result_requests;
  if (!requests.has_value() || !doc.results.has_value()) return;
  ResultsBundle& bundle = *doc.results;

  MemberLookup members;
  members.reserve(doc.model.members.size());
  for (const Member& m : doc.model.members) members[m.id] = &m;  // a later member replaces an earlier one

  // The first combination of each id.
  std::unordered_map<std::uint32_t, const LoadCombination*> combinations;
  for (const LoadCombination& c : doc.analysis.load_combinations) combinations.try_emplace(c.id, &c);

  std::vector<const Results*> all_cases;
  all_cases.reserve(bundle.loadcases.size());
  // The map is ordered by name as text, so result_sets follows that order: "LC10" comes before
  // "LC2". The combinations gathered below are ordered the same way.
  for (const auto& [name, r] : bundle.loadcases) all_cases.push_back(&r);

  std::vector<ResultSelection> selections;
  for (std::size_t position = 0; position < requests->size(); ++position) {
    const ResultRequest& request = (*requests)[position];
    if (kind_of(request.block) == BlockKind::None) continue;
    // The position in the request list, not in the selections. If request 0 is skipped, the first
    // selection still carries 1, and one request can yield two selections with the same number.
    const auto index = static_cast<std::uint32_t>(position);

    // A limit state or a list of combination ids can only be matched by combinations, so a request
    // naming either gets no load-case selection.
    if (!request.limit_state.has_value() && request.load_combination_ids.empty() && !all_cases.empty()) {
      selections.push_back(select(doc, members, index, request, ResultGroup::LoadCases, all_cases));
    }

    std::vector<const Results*> combos;
    for (const auto& [name, r] : bundle.loadcombinations) {
      if (!r.result_type.is_load_combination()) continue;
      const std::uint32_t id = r.result_type.id;
      const auto it = combinations.find(id);
      // Results whose combination is not defined in the document are left out even when the
      // request sets no conditions.
      if (it == combinations.end()) continue;
      if (request.limit_state.has_value() && it->second->limit_state != request.limit_state) continue;
      // Applies on top of the limit state, so a combination has to satisfy both conditions when
      // both are given.
      if (!request.load_combination_ids.empty() &&
          std::ranges::find(request.load_combination_ids, id) == request.load_combination_ids.end()) {
        continue;
      }
      combos.push_back(&r);
    }
    // With no matching combination this still adds a selection, one without result sets, ids or
    // values.
    selections.push_back(select(doc, members, index, request, ResultGroup::LoadCombinations, combos));
  }

  // Only the three maps are emptied; the results stay in the bundle under their names with their
  // other fields.
  for (auto* map : {&bundle.loadcases, &bundle.loadcombinations}) {
    for (auto& [name, r] : *map) {
      r.member_results.clear();
      r.displacement_nodes.clear();
      r.reaction_nodes.clear();
    }
  }
  bundle.selections = std::move(selections);
}

}  // namespace keld::results
