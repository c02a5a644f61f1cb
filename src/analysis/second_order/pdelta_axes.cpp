/*
 * Picks the translation axes on which the members' end nodes lie on few levels, and later reports
 * which of those axes moved noticeably in a solved displacement. apply_pdelta_mode has to run
 * first: it stores the axis names in the options and sets the runtime flag, without which
 * dropped_axes_in_use returns an empty list. A list that is already filled is left alone, so a
 * repeated call keeps an earlier choice.
 */
#include "analysis/second_order/pdelta_axes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <unordered_map>

namespace keld::second_order {

std::size_t count_layers(std::vector<double> values, double tol) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  std::size_t count = 1;
  double last = values.front();
  for (std::size_t i = 1; i < values.size(); ++i) {
    // The distance is taken from the level's first value, not from the neighbour, so a chain of
    // small steps cannot merge into one level: with tol 0.1, the values 0, 0.06 and 0.12 give two
    // levels.
    if (values[i] - last >= tol) {
      ++count;
      last = values[i];
    }
  }
  return count;
}

void apply_pdelta_mode(KELD& model) {
  AnalysisOptions& options = model.analysis.options;
  if (options.pdelta_mode != PdeltaMode::InPlaneOnly || !options.pdelta_suppress_axes.empty()) return;

  std::unordered_map<std::uint32_t, const Node*> nodes;
  nodes.reserve(model.model.nodes.size());
  for (const Node& n : model.model.nodes) nodes.try_emplace(n.id, &n);  // the first node with an id counts

  std::array<std::vector<double>, 3> coords;
  const auto add = [&](std::uint32_t id) {
    const auto it = nodes.find(id);
    // Ends that name a missing node are skipped, and nodes no member uses never enter. A node
    // shared by several members is added repeatedly, which does not change the level count.
    if (it == nodes.end()) return;
    coords[0].push_back(it->second->x);
    coords[1].push_back(it->second->y);
    coords[2].push_back(it->second->z);
  };
  for (const Member& m : model.model.members) {
    add(m.start_node_id);
    add(m.end_node_id);
  }
  if (coords[0].empty()) return;

  double extent = 0.0;
  for (const std::vector<double>& list : coords) {
    const auto [lo, hi] = std::ranges::minmax_element(list);
    extent = std::max(extent, *hi - *lo);
  }
  // With no extent the tolerance would be 0, and every repeated coordinate would count as a level
  // of its own.
  if (!(extent >= 1e-12)) return;
  const double tol = 0.01 * extent;

  std::array<std::size_t, 3> counts{};
  for (std::size_t a = 0; a < 3; ++a) counts[a] = count_layers(coords[a], tol);
  const std::size_t n_max = *std::ranges::max_element(counts);
  if (n_max < 3) return;
  // For counts 4, 1 and 5 this is ceil(1.5) = 2, so Y is dropped. From n_max = 3 upwards it stays
  // below n_max, so the axis with the most levels is always kept.
  const auto threshold = static_cast<std::size_t>(std::ceil(0.3 * static_cast<double>(n_max)));

  static constexpr std::array<const char*, 3> kNames{"X", "Y", "Z"};
  std::vector<std::string> suppressed;
  for (std::size_t a = 0; a < 3; ++a) {
    if (counts[a] <= threshold) suppressed.emplace_back(kNames[a]);
  }
  if (suppressed.empty()) {
    const std::size_t n_min = *std::ranges::min_element(counts);
    // Counts 9, 5 and 8 have threshold 3 and drop nothing above; here 5 < 5.4 drops Y. A tie for
    // the fewest drops none.
    if (std::ranges::count(counts, n_min) == 1 && static_cast<double>(n_min) < 0.6 * static_cast<double>(n_max)) {
      const auto axis = static_cast<std::size_t>(std::ranges::find(counts, n_min) - counts.begin());
      suppressed.emplace_back(kNames[axis]);
    }
  }
  if (!suppressed.empty()) {
    options.pdelta_suppress_axes = std::move(suppressed);
    model.runtime.pdelta_axes_chosen = true;
  }
}

std::vector<std::pair<std::string, double>> dropped_axes_in_use(const KELD& model, const Eigen::VectorXd& u,
                                                               std::size_t node_dofs) {
  std::vector<std::pair<std::string, double>> out;
  if (!model.runtime.pdelta_axes_chosen) return out;
  std::array<double, 3> largest{};
  const auto n = std::min(static_cast<Eigen::Index>(node_dofs), u.size());
  for (Eigen::Index i = 0; i < n; ++i) {
    // Entries 0 to 2 of each node's seven are translations; the others are passed over.
    const auto axis = static_cast<std::size_t>(i % 7);
    if (axis < 3) largest[axis] = std::max(largest[axis], std::abs(u(i)));
  }
  const double overall = *std::ranges::max_element(largest);
  // Compared with the model's own largest translation: round-off along an
  // axis that carries nothing stays far below 1 % of it.
  if (!(overall > 0.0) || !std::isfinite(overall)) return out;
  for (const std::string& name : model.analysis.options.pdelta_suppress_axes) {
    const std::size_t axis = name == "X" ? 0 : name == "Y" ? 1 : name == "Z" ? 2 : 3;
    if (axis < 3 && largest[axis] > 0.01 * overall) out.emplace_back(name, largest[axis] / overall);
  }
  return out;
}

}  // namespace keld::second_order
