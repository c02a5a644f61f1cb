#include "functions/buckling_meta/buckling_meta.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace keld::buckling_meta {

namespace {

// Below this share of the nodes carrying the motion a mode is local.
constexpr double kLocalParticipation = 0.15;
// A twist explaining at least this share of the horizontal motion makes
// the mode torsional.
constexpr double kTorsionalTwist = 0.5;
// A sway needs at least this share of the translations along its axis.
constexpr double kSwayFraction = 0.6;
// Level means below this multiple of the largest nodal translation carry no
// half-wave count.
constexpr double kNegligibleProfile = 1e-6;
// Profile values below this share of the largest one have no sign.
constexpr double kSignCut = 0.001;
// Two members are one straight run when |d₁ × d₂| of their unit directions
// does not exceed this.
constexpr double kCollinear = 0.001;
constexpr double kTiny = 1e-12;

[[nodiscard]] double norm2(const Vec3& v) { return dot(v, v); }

// Strict weak orderings that put NaN after every number, so that a NaN in
// the data neither breaks the sort nor moves the numbers around it.
[[nodiscard]] bool descending_nan_last(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

[[nodiscard]] bool ascending_nan_last(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// ⌈x⌉ as an unsigned count, saturating at both ends.
[[nodiscard]] std::size_t saturating_ceil(double x) {
  const double c = std::ceil(x);
  if (!(c > 0.0)) return 0;
  if (c >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(c);
}

// Largest |v|, NaN ignored, 0 for an empty list.
[[nodiscard]] double largest_magnitude(std::span<const double> values) {
  double m = 0.0;
  for (const double v : values) {
    if (std::fabs(v) > m) m = std::fabs(v);
  }
  return m;
}

// Levels come from cluster_levels and always index the samples; a level
// from anywhere else is checked rather than read out of bounds.
[[nodiscard]] const NodeSample& sample_at(std::span<const NodeSample> samples, std::size_t i) {
  if (i >= samples.size()) throw std::out_of_range("buckling mode level: sample index out of range");
  return samples[i];
}

[[nodiscard]] BucklingModeClassification degenerate_record() {
  BucklingModeClassification c;
  c.label = BucklingModeLabel::Mixed;
  return c;
}

// Union-find over member indices with path halving.
class RunSets {
 public:
  explicit RunSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }

  [[nodiscard]] std::size_t find(std::size_t k) {
    while (parent_[k] != k) {
      parent_[k] = parent_[parent_[k]];
      k = parent_[k];
    }
    return k;
  }

  void unite(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra != rb) parent_[ra] = rb;
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

Vec3 reject_axis(const Vec3& v, const Vec3& u) {
  const double s = dot(v, u);
  return {v[0] - s * u[0], v[1] - s * u[1], v[2] - s * u[2]};
}

Vec3 normalize_or_default(const Vec3& v, const Vec3& fallback) {
  const double length = std::sqrt(norm2(v));
  if (length > kTiny) return {v[0] / length, v[1] / length, v[2] / length};
  return fallback;
}

std::vector<std::vector<std::size_t>> cluster_levels(std::span<const NodeSample> samples, const Vec3& up) {
  const std::size_t n = samples.size();
  std::vector<std::vector<std::size_t>> levels;
  if (n == 0) return levels;

  std::vector<double> h(n);
  for (std::size_t i = 0; i < n; ++i) h[i] = dot(samples[i].position, up);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ascending_nan_last(h[a], h[b]); });

  const double span = h[order.back()] - h[order.front()];
  // fmax: a NaN span (a NaN height sorted last) falls back to the floor.
  const double tol = std::fmax(0.001 * span, kTiny);

  std::size_t start = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i == n || h[order[i]] - h[order[start]] > tol) {
      levels.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(start),
                          order.begin() + static_cast<std::ptrdiff_t>(i));
      start = i;
    }
  }
  return levels;
}

std::pair<double, double> level_rotation_fit(std::span<const NodeSample> samples, std::span<const std::size_t> level,
                                             const Vec3& up) {
  if (level.empty()) return {0.0, 0.0};
  Vec3 c{};
  for (const std::size_t i : level) {
    for (int k = 0; k < 3; ++k) c[k] += sample_at(samples, i).position[k];
  }
  const auto count = static_cast<double>(level.size());
  for (double& v : c) v /= count;

  double a = 0.0;
  double b = 0.0;
  for (const std::size_t i : level) {
    const Vec3 t_perp = reject_axis(samples[i].translation, up);
    const Vec3 r = reject_axis(sub(samples[i].position, c), up);
    const Vec3 w = cross(up, r);
    a += dot(t_perp, w);
    b += dot(w, w);
  }
  return {a, b};
}

std::vector<double> level_profile(std::span<const NodeSample> samples, std::span<const std::vector<std::size_t>> levels,
                                  const Vec3& up, LevelQuantity quantity) {
  std::vector<double> profile;
  profile.reserve(levels.size());
  for (const std::vector<std::size_t>& level : levels) {
    if (quantity == LevelQuantity::Twist) {
      const auto [a, b] = level_rotation_fit(samples, level, up);
      profile.push_back(b > 0.0 ? a / b : 0.0);
      continue;
    }
    const auto k = static_cast<std::size_t>(quantity);
    double sum = 0.0;
    for (const std::size_t i : level) sum += sample_at(samples, i).translation[k];
    profile.push_back(level.empty() ? 0.0 : sum / static_cast<double>(level.size()));
  }
  return profile;
}

std::uint32_t count_sign_changes(std::span<const double> values) {
  if (values.empty()) return 0;
  const double m = largest_magnitude(values);
  if (m <= 0.0) return 0;
  const double cut = kSignCut * m;
  std::uint32_t changes = 0;
  bool have_previous = false;
  double previous = 0.0;
  for (const double v : values) {
    // A NaN has no sign: kept, it would hide the change across it.
    if (std::isnan(v) || std::fabs(v) < cut) continue;
    if (have_previous && previous * v < 0.0) ++changes;
    previous = v;
    have_previous = true;
  }
  return changes;
}

BucklingModeClassification classify_mode(std::span<const NodeSample> samples, const Vec3& up_in) {
  const Vec3 up = normalize_or_default(up_in, {0.0, 1.0, 0.0});
  const std::size_t n = samples.size();

  double sx = 0.0;
  double sy = 0.0;
  double sz = 0.0;
  for (const NodeSample& s : samples) {
    sx += s.translation[0] * s.translation[0];
    sy += s.translation[1] * s.translation[1];
    sz += s.translation[2] * s.translation[2];
  }
  const double total = sx + sy + sz;
  if (!std::isfinite(total) || n == 0 || total <= 0.0) return degenerate_record();

  BucklingModeClassification c;
  c.translation_fractions = {sx / total, sy / total, sz / total};

  std::vector<double> energies(n);
  double s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    energies[i] = norm2(samples[i].translation);
    s2 += energies[i] * energies[i];
  }
  c.participating_node_fraction = s2 > 0.0 ? total * total / s2 / static_cast<double>(n) : 0.0;

  std::stable_sort(energies.begin(), energies.end(), descending_nan_last);
  std::size_t k = saturating_ceil(0.01 * static_cast<double>(n));
  k = std::min(std::max(k, std::size_t{1}), n);
  double top = 0.0;
  for (std::size_t i = 0; i < k; ++i) top += energies[i];
  c.top_node_energy_fraction = top / total;

  const std::vector<std::vector<std::size_t>> levels = cluster_levels(samples, up);

  double horizontal = 0.0;
  for (const NodeSample& s : samples) horizontal += norm2(reject_axis(s.translation, up));
  double twist = 0.0;
  for (const std::vector<std::size_t>& level : levels) {
    const auto [a, b] = level_rotation_fit(samples, level, up);
    if (b > 0.0) twist += a * a / b;
  }
  c.twist_fraction = horizontal > 0.0 ? std::min(std::max(twist / horizontal, 0.0), 1.0) : 0.0;

  const std::array<double, 3>& f = c.translation_fractions;
  std::size_t axis = f[0] <= f[1] ? 1 : 0;
  if (std::max(f[0], f[1]) <= f[2]) axis = 2;

  if (c.participating_node_fraction <= kLocalParticipation) {
    c.label = BucklingModeLabel::Local;
    return c;
  }
  if (c.twist_fraction >= kTorsionalTwist) {
    c.label = BucklingModeLabel::Torsional;
    c.harmonic = count_sign_changes(level_profile(samples, levels, up, LevelQuantity::Twist)) + 1;
    return c;
  }
  if (f[axis] < kSwayFraction) {
    c.label = BucklingModeLabel::Mixed;
    return c;
  }
  constexpr std::array<BucklingModeLabel, 3> sways{BucklingModeLabel::SwayX, BucklingModeLabel::SwayY,
                                                   BucklingModeLabel::SwayZ};
  c.label = sways[axis];
  const std::vector<double> profile = level_profile(samples, levels, up, static_cast<LevelQuantity>(axis));
  const double m = largest_magnitude(profile);
  // energies[0] is the largest nodal energy (the total is finite, so no NaN).
  if (!(kNegligibleProfile * std::sqrt(energies.front()) > m)) c.harmonic = count_sign_changes(profile) + 1;
  return c;
}

std::vector<std::size_t> single_element_compression_runs(std::span<const MeshMember> members, double threshold) {
  const std::size_t n = members.size();
  if (n == 0) return {};

  // Bodies: the nodes, those tied by a rigid member taken as one.
  std::map<std::uint32_t, std::size_t> node_index;
  for (const MeshMember& m : members) {
    node_index.try_emplace(m.start_node, node_index.size());
    node_index.try_emplace(m.end_node, node_index.size());
  }
  RunSets bodies(node_index.size());
  for (const MeshMember& m : members) {
    if (m.rigid) bodies.unite(node_index.at(m.start_node), node_index.at(m.end_node));
  }

  // The flexible members meeting at each body, by their ends.
  std::map<std::size_t, std::vector<std::size_t>> body_members;
  for (std::size_t k = 0; k < n; ++k) {
    if (members[k].rigid) continue;
    body_members[bodies.find(node_index.at(members[k].start_node))].push_back(k);
    body_members[bodies.find(node_index.at(members[k].end_node))].push_back(k);
  }

  const auto direction = [&](std::size_t k) -> std::optional<Vec3> {
    if (!members[k].chord) return std::nullopt;
    const Vec3 d = sub(members[k].chord->second, members[k].chord->first);
    const double length = std::sqrt(norm2(d));
    if (!(length > kTiny)) return std::nullopt;
    return Vec3{d[0] / length, d[1] / length, d[2] / length};
  };

  RunSets runs(n);
  for (const auto& [body, at] : body_members) {
    if (at.size() != 2) continue;
    const std::optional<Vec3> da = direction(at[0]);
    const std::optional<Vec3> db = direction(at[1]);
    if (da && db && std::sqrt(norm2(cross(*da, *db))) <= kCollinear) runs.unite(at[0], at[1]);
  }

  std::vector<std::size_t> run_size(n, 0);
  for (std::size_t k = 0; k < n; ++k) ++run_size[runs.find(k)];

  std::vector<std::size_t> alone;
  for (std::size_t k = 0; k < n; ++k) {
    const MeshMember& m = members[k];
    if (m.rigid || !m.axial) continue;
    const double force = *m.axial;
    if (force < 0.0 && std::fabs(force) >= threshold && run_size[runs.find(k)] == 1) alone.push_back(k);
  }
  return alone;
}

}  // namespace keld::buckling_meta
