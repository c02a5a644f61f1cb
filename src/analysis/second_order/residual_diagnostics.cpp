#include "analysis/second_order/residual_diagnostics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/hashing.h"
#include "base/number_format.h"

namespace keld::second_order {

namespace {

constexpr std::array<std::string_view, 7> kComponentLabels{"UX", "UY", "UZ", "RX", "RY", "RZ", "WARP"};
constexpr std::size_t kRowsShown = 10;

[[nodiscard]] double node_distance(const Node& a, const Node& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

// Rigid, short and other members meeting at one node.
using FamilyTally = std::array<std::uint32_t, 3>;

}  // namespace

double model_extent(std::span<const Node> nodes) {
  constexpr double kBig = std::numeric_limits<double>::max();
  std::array<double, 3> lo{kBig, kBig, kBig};
  std::array<double, 3> hi{-kBig, -kBig, -kBig};
  for (const Node& n : nodes) {
    const std::array<double, 3> p{n.x, n.y, n.z};
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::isnan(p[k])) continue;
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  double sum = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    // An axis on which no coordinate is a number spans nothing; taking the
    // untouched running bounds would give an infinite extent.
    const double delta = hi[k] >= lo[k] ? hi[k] - lo[k] : 0.0;
    sum += delta * delta;
  }
  return std::sqrt(sum);
}

double median_member_length(const KELD& model) {
  // A repeated node id resolves to its first record, as every look-up by id
  // in the document does.
  std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> nodes;
  nodes.reserve(model.model.nodes.size());
  for (const Node& n : model.model.nodes) nodes.try_emplace(n.id, &n);

  std::vector<double> lengths;
  lengths.reserve(model.model.members.size());
  for (const Member& m : model.model.members) {
    const auto a = nodes.find(m.start_node_id);
    const auto b = nodes.find(m.end_node_id);
    if (a == nodes.end() || b == nodes.end()) continue;
    lengths.push_back(node_distance(*a->second, *b->second));
  }
  if (lengths.empty()) return 0.0;
  // Only the element at count / 2 is needed; nth_element places it as a
  // full sort would. NaN lengths would break the strict weak order, so they
  // sort as the largest values.
  const auto less = [](double x, double y) {
    if (std::isnan(x)) return false;
    if (std::isnan(y)) return true;
    return x < y;
  };
  const auto mid = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
  std::nth_element(lengths.begin(), mid, lengths.end(), less);
  return *mid;
}

double short_member_threshold(const KELD& model) { return median_member_length(model) / 50.0; }

std::uint8_t element_family(const Member& member, const dof_layout::AssemblyContext& context, double threshold) {
  if (member.member_type == MemberType::Rigid) return 0;
  double length = std::numeric_limits<double>::infinity();
  const auto a = context.nodes_by_id.find(member.start_node_id);
  const auto b = context.nodes_by_id.find(member.end_node_id);
  if (a != context.nodes_by_id.end() && b != context.nodes_by_id.end()) length = node_distance(*a->second, *b->second);
  // A NaN length fails the comparison and counts as "other".
  return threshold > length ? 1 : 2;
}

std::string describe_residual_rows(const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& r,
                                   const dof_layout::AssemblyContext& context) {
  const auto n = static_cast<std::size_t>(r.size());
  if (n == 0) return {};

  const double threshold = short_member_threshold(model);
  std::unordered_map<std::uint32_t, FamilyTally, base::SeededHash<std::uint32_t>> tally;
  for (const Member& m : model.model.members) {
    const std::uint8_t family = element_family(m, context, threshold);
    ++tally[m.start_node_id][family];
    ++tally[m.end_node_id][family];
  }

  // Largest magnitudes first; equal ones keep ascending index order. A NaN
  // row is where the solve broke down, so NaN rows lead (among themselves in
  // index order), which also keeps the order strict.
  std::vector<std::size_t> rows(n);
  std::iota(rows.begin(), rows.end(), std::size_t{0});
  const auto larger = [&](std::size_t i, std::size_t j) {
    const double a = std::abs(r[static_cast<Eigen::Index>(i)]);
    const double b = std::abs(r[static_cast<Eigen::Index>(j)]);
    if (std::isnan(b)) return false;
    if (std::isnan(a)) return true;
    return a > b;
  };
  const std::size_t kept = std::min(kRowsShown, n);
  std::stable_sort(rows.begin(), rows.end(), larger);

  const std::uint64_t node_dofs = context.layout ? context.layout->node_dofs() : 0;
  std::string text;
  for (std::size_t k = 0; k < kept; ++k) {
    const std::size_t i = rows[k];
    const double magnitude = std::abs(r[static_cast<Eigen::Index>(i)]);
    if (k > 0) text += "; ";
    if (i < node_dofs) {
      const auto node_id = static_cast<std::uint32_t>(i / 7 + 1);
      FamilyTally counts{0, 0, 0};
      if (const auto it = tally.find(node_id); it != tally.end()) counts = it->second;
      text += fmt::format("node {} {} |r|={} (rigid {}, short {}, other {})", node_id, kComponentLabels[i % 7],
                          base::exponent(magnitude, 3), counts[0], counts[1], counts[2]);
    } else {
      text += fmt::format("released dof {} |r|={}", i, base::exponent(magnitude, 3));
    }
  }
  return text;
}

}  // namespace keld::second_order
