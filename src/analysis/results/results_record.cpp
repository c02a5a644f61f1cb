/*
 * Turns solved displacement and reaction vectors into stored result records, and rebuilds full
 * displacement vectors from them. Node values are copied seven rows at a time, while the extra
 * rows behind the node part are saved and restored separately. Assembling a record does not check
 * the solution for finite values; that is a separate call on the same vector. Finished records are
 * filed by result type under a name made unique within its map.
 */
#include "analysis/results/results_record.h"

#include "analysis/results/result_filter.h"

#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/reactions/reaction_nodes.h"
#include "analysis/results/plate_results.h"
#include "functions/plate_element/plate_loads.h"
#include "functions/dof_layout/dof_layout.h"
#include "base/hashing.h"
#include "functions/dof_layout/node_dof_index.h"

namespace keld::results {

namespace {

constexpr const char* kLogTarget = "keld_calculations::models::keld::keld";

}  // namespace

std::map<std::uint32_t, NodeDisplacement> extract_displacements(const KELD& doc, const Eigen::VectorXd& u) {
  std::map<std::uint32_t, NodeDisplacement> out;
  const auto length = static_cast<std::uint64_t>(u.size());
  for (const std::uint32_t id : plate_element::unique_node_ids_with_plates(doc.model.members, doc.model.plate_elements)) {
    // Components 0 to 2 are the translations, 3 to 5 the rotations and 6 the warping. Node 3
    // starts at 7 * (3 - 1) = 14 and so reads rows 14 to 20.
    const auto at = [&](unsigned c) { return u(static_cast<Eigen::Index>(dof_layout::node_dof_index(id, c, length))); };
    out.emplace(id, NodeDisplacement{at(0), at(1), at(2), at(3), at(4), at(5), at(6)});
  }
  return out;
}

namespace {

// The full vector of the layout with the node blocks of `nodes` filled in;
// a node id that owns no block of the node part is skipped.
Eigen::VectorXd node_blocks(const dof_layout::DofLayout& layout, const std::map<std::uint32_t, NodeDisplacement>& nodes,
                            bool with_warping) {
  Eigen::VectorXd v = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout.number_of_dofs()));
  const std::uint64_t node_dofs = layout.node_dofs();
  for (const auto& [id, d] : nodes) {
    const std::optional<std::uint64_t> first = dof_layout::node_dofs_within(id, node_dofs);
    if (!first) continue;
    const auto base = static_cast<Eigen::Index>(*first);
    v[base + 0] = d.dx;
    v[base + 1] = d.dy;
    v[base + 2] = d.dz;
    v[base + 3] = d.rx;
    v[base + 4] = d.ry;
    v[base + 5] = d.rz;
    // Otherwise the seventh row keeps the zero it was created with.
    if (with_warping) v[base + 6] = d.warp;
  }
  return v;
}

}  // namespace

Eigen::VectorXd pack_displacement_vector(const KELD& doc, const Results& saved, bool with_warping) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  Eigen::VectorXd v = node_blocks(*layout, saved.displacement_nodes, with_warping);
  // Extra DOFs belong to no node, so node_blocks leaves their rows at zero and they are filled in
  // here.
  assembly::restore_released_dofs(doc, saved, v);
  return v;
}

Eigen::VectorXd reported_displacement_vector(const KELD& doc, const Eigen::VectorXd& u, bool with_warping) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  // Going through the extraction, rather than copying the node part of `u`, leaves zeros for nodes
  // that no member or plate references, as a stored record would.
  Eigen::VectorXd v = node_blocks(*layout, extract_displacements(doc, u), with_warping);
  const auto extra = static_cast<Eigen::Index>(layout->node_dofs());
  // Copies the rows after the node part: with 21 node rows out of 23, the last two. When `u` does
  // not have the layout's length its tail cannot be matched, and these rows stay zero.
  if (u.size() == v.size()) v.tail(v.size() - extra) = u.tail(u.size() - extra);
  return v;
}

std::expected<void, std::string> check_finite_solution(std::string_view name, const Eigen::VectorXd& u) {
  for (Eigen::Index i = 0; i < u.size(); ++i) {
    // Stops at the first NaN or infinity of either sign. An empty vector passes.
    if (!std::isfinite(u(i))) {
      return std::unexpected(fmt::format(
          "non_finite_solution: displacement vector for '{}' contains NaN/Inf \u2014 the system is singular or "
          "numerically degenerate",
          name));
    }
  }
  return {};
}

std::expected<Results, std::string> assemble_results_record(const KELD& doc, std::string name, ResultType kind,
                                                            const loads::LoadSelection& loads,
                                                            const Eigen::VectorXd& u, const Eigen::VectorXd& r,
                                                            MemberResultMap member_results) {
  // Done first because it can fail, before the other parts of the record are extracted.
  auto plates = plate_results_from_displacement(doc, loads, u);
  if (!plates) return std::unexpected(std::move(plates.error()));

  Results record;
  record.name = std::move(name);
  record.result_type = kind;
  record.displacement_nodes = extract_displacements(doc, u);
  record.reaction_nodes = reactions::extract_reaction_nodes(doc, r);
  record.member_results = std::move(member_results);
  // Blocks nobody reads again go now rather than at the end of the
  // calculation: a hundred combinations of a large frame otherwise hold
  // every member's section forces until the very end.
  // Blocks kept for the design checks stay until they have run; recovery
  // already left out everything else.
  if (!doc.runtime.keep_unemitted_member_blocks && !doc.runtime.member_blocks_for_checks)
    filter_member_results(record.member_results, doc.analysis.options);
  // Has to read the plate results before they are moved into the record below.
  if (std::optional<SolverMessage> w = unrecovered_shear_warning(*plates)) {
    record.errors_and_warnings.warnings.push_back(std::move(*w));
  }
  record.plate_results = std::move(*plates);
  assembly::ReleasedDofValues released = assembly::released_dofs_of(doc, u);
  record.released_dof_values = std::move(released.values);
  record.released_dof_fingerprint = released.fingerprint;
  // The counts describe the model, not the maps: every support definition
  // and every member (rigid ones included, which have no member result).
  record.summary.total_displacements = record.displacement_nodes.size();
  record.summary.total_reaction_forces = doc.model.nodal_supports.size();
  record.summary.total_member_forces = doc.model.members.size();
  record.summary.total_plate_forces = record.plate_results.size();
  return record;
}

std::string unique_result_name(const std::map<std::string, Results>& taken, const std::string& name) {
  if (!taken.contains(name)) return name;
  // Counts up from 2 until a name is free: with "A" and "A (2)" taken, "A" becomes "A (3)". The
  // search ends because the map is finite.
  for (std::uint64_t counter = 2;; ++counter) {
    std::string candidate = fmt::format("{} ({})", name, counter);
    if (!taken.contains(candidate)) return candidate;
  }
}

Results& store_results(ResultsBundle& bundle, Results record) {
  // Names are unique per map only, so a load case and a combination may both be called "A" without
  // a rename.
  const bool combination = record.result_type.is_load_combination();
  std::map<std::string, Results>& target = combination ? bundle.loadcombinations : bundle.loadcases;
  std::string final_name = unique_result_name(target, record.name);
  if (final_name != record.name) {
    // spdlog::get returns null when no logger is registered under this name; the record is then
    // renamed without a message.
    if (const std::shared_ptr<spdlog::logger> logger = spdlog::get(kLogTarget)) {
      if (combination) {
        logger->warn("Duplicate load combination name '{}', renamed to '{}'", record.name, final_name);
      } else {
        logger->warn("Duplicate load case name '{}', renamed to '{}'", record.name, final_name);
      }
    }
  }
  // Copied here before the next line moves final_name into the map key, so that the record's name
  // and its key agree.
  record.name = final_name;
  // The key is known to be free, so this inserts and replaces nothing. The returned reference
  // stays valid while the entry remains in the map, even as others are added.
  return target.insert_or_assign(std::move(final_name), std::move(record)).first->second;
}

Results& store_results(KELD& doc, Results record) {
  if (!doc.results) {
    // The empty bundle: the engine version is set when the pipeline hands
    // the bundle back to the document.
    doc.results.emplace();
    doc.results->engine_version.clear();
  }
  return store_results(*doc.results, std::move(record));
}

void remove_stored_result(KELD& doc, std::string_view name, bool is_combination) {
  if (!doc.results) return;
  std::map<std::string, Results>& stored = is_combination ? doc.results->loadcombinations : doc.results->loadcases;
  // Matches the stored key exactly, so a record renamed on storing has to be removed by its final
  // name, such as "A (2)".
  if (const auto it = stored.find(std::string(name)); it != stored.end()) stored.erase(it);
}

}  // namespace keld::results
