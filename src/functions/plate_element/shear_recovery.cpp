#include "functions/plate_element/shear_recovery.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include <Eigen/Dense>

#include "functions/parallel/thread_pool.h"

namespace keld::plate_element {

namespace {

// A least-squares fit whose column-pivoted QR has a pivot below this share
// of the largest (coordinates scaled to the patch's radius) is taken as
// undetermined: samples in one line, or in two lines for a quadratic.
constexpr double kRankThreshold = 1e-6;

struct Point {
  double x = 0.0;
  double y = 0.0;
  Eigen::Vector3d m;  // mx, my, mxy in the frame of the element fitted
};

const double kCoplanarCosine = std::cos(kCoplanarDegrees * std::numbers::pi / 180.0);

// The sample as a point of `self`'s plane, its moments in `self`'s frame;
// none out of plane.
std::optional<Point> point_of(const MomentSample& self, const MomentSample& s) {
  const double facing = self.ez.dot(s.ez);
  if (std::abs(facing) < kCoplanarCosine) return std::nullopt;
  // rot(i, j): self's axis i against the sample's axis j. A sample whose z
  // points the other way curves the other way for the same moments.
  Eigen::Matrix2d rot;
  rot << self.ex.dot(s.ex), self.ex.dot(s.ey), self.ey.dot(s.ex), self.ey.dot(s.ey);
  const Eigen::Matrix2d m = (facing > 0.0 ? 1.0 : -1.0) * rot * s.m * rot.transpose();
  const Eigen::Vector3d d = s.centroid - self.centroid;
  return Point{.x = d.dot(self.ex), .y = d.dot(self.ey), .m = Eigen::Vector3d(m(0, 0), m(1, 1), m(0, 1))};
}

// The gradient at the origin of the least-squares polynomial (quadratic or
// linear) through `points`: rows ∂/∂x, ∂/∂y; columns mx, my, mxy. None when
// the points do not fix it. Normal equations of fixed size (a linear fit's
// are the leading block of a quadratic's), so nothing is allocated per
// element; coordinates are scaled to the patch's radius.
std::optional<Eigen::Matrix<double, 2, 3>> fitted_gradient(const std::vector<Point>& points, bool quadratic) {
  const int unknowns = quadratic ? 6 : 3;
  if (static_cast<int>(points.size()) < unknowns) return std::nullopt;
  double radius = 0.0;
  for (const Point& p : points) radius = std::max(radius, std::hypot(p.x, p.y));
  if (!(radius > 0.0)) return std::nullopt;
  Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
  Eigen::Matrix<double, 6, 3> right = Eigen::Matrix<double, 6, 3>::Zero();
  for (const Point& p : points) {
    const double x = p.x / radius;
    const double y = p.y / radius;
    const Eigen::Matrix<double, 6, 1> a(1.0, x, y, x * x, x * y, y * y);
    normal.selfadjointView<Eigen::Lower>().rankUpdate(a);
    right += a * p.m.transpose();
  }
  normal.triangularView<Eigen::StrictlyUpper>() = normal.transpose();
  Eigen::Matrix<double, 2, 3> g;
  const auto solve = [&](auto n, auto r) -> bool {
    using N = std::decay_t<decltype(n)>;
    Eigen::ColPivHouseholderQR<N> qr(n.rows(), n.cols());
    qr.setThreshold(kRankThreshold * kRankThreshold);  // pivots of AᵀA: squares of A's
    qr.compute(n);
    if (qr.rank() < n.cols()) return false;
    const auto c = qr.solve(r).eval();
    g = c.middleRows(1, 2) / radius;
    return true;
  };
  const bool solved = quadratic ? solve(normal, right)
                                : solve(Eigen::Matrix3d(normal.topLeftCorner<3, 3>()),
                                        Eigen::Matrix3d(right.topRows<3>()));
  if (!solved) return std::nullopt;
  return g;
}

void add_points(const MomentSample& self, std::span<const MomentSample* const> samples, std::vector<Point>& points) {
  for (const MomentSample* s : samples) {
    if (s == &self) continue;
    if (std::optional<Point> p = point_of(self, *s)) points.push_back(*p);
  }
}

}  // namespace

std::optional<Eigen::Vector2d> equilibrium_shear(const MomentSample& self,
                                                 std::span<const MomentSample* const> patch) {
  // Kept per thread: no allocation per element once it has grown.
  thread_local std::vector<Point> points;
  points.clear();
  points.push_back(*point_of(self, self));
  add_points(self, patch, points);
  std::optional<Eigen::Matrix<double, 2, 3>> g = fitted_gradient(points, true);
  if (!g) g = fitted_gradient(points, false);
  if (!g) return std::nullopt;
  // Columns mx, my, mxy.
  return Eigen::Vector2d(-((*g)(0, 0) + (*g)(1, 2)), -((*g)(0, 2) + (*g)(1, 1)));
}

namespace detail {

std::span<const std::uint32_t> Incidence::of(std::uint32_t node) const {
  std::size_t k = 0;
  if (!position.empty()) {
    if (node >= position.size() || position[node] == kAbsent) return {};
    k = position[node];
  } else {
    const auto it = std::ranges::lower_bound(ids, node);
    if (it == ids.end() || *it != node) return {};
    k = static_cast<std::size_t>(it - ids.begin());
  }
  return std::span<const std::uint32_t>(elements).subspan(start[k], start[k + 1] - start[k]);
}

std::vector<std::uint32_t> sorted_node_ids(const ShearMesh& mesh) {
  std::vector<std::uint32_t> ids;
  for (std::size_t e = 0; e < mesh.samples.size(); ++e) {
    if (mesh.bending[e]) ids.insert(ids.end(), mesh.nodes[e]->begin(), mesh.nodes[e]->end());
  }
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Incidence incidence(const ShearMesh& mesh, const std::vector<bool>& node_is_break_sorted,
                    const std::vector<std::uint32_t>& sorted_ids) {
  Incidence out;
  out.ids = sorted_ids;
  if (!sorted_ids.empty() && sorted_ids.back() <= 4 * sorted_ids.size() + 1024) {
    out.position.assign(sorted_ids.back() + std::size_t{1}, Incidence::kAbsent);
    for (std::size_t k = 0; k < sorted_ids.size(); ++k) out.position[sorted_ids[k]] = static_cast<std::uint32_t>(k);
  }
  std::vector<std::size_t> count(sorted_ids.size() + 1, 0);
  const auto index = [&](std::uint32_t node) {
    return static_cast<std::size_t>(std::ranges::lower_bound(out.ids, node) - out.ids.begin());
  };
  for (std::size_t e = 0; e < mesh.samples.size(); ++e) {
    if (!mesh.bending[e]) continue;
    for (const std::uint32_t n : *mesh.nodes[e]) {
      const std::size_t k = index(n);
      if (!node_is_break_sorted[k]) ++count[k + 1];
    }
  }
  for (std::size_t k = 0; k < sorted_ids.size(); ++k) count[k + 1] += count[k];
  out.start = count;
  out.elements.resize(count.back());
  std::vector<std::size_t> next(count.begin(), count.end() - 1);
  for (std::size_t e = 0; e < mesh.samples.size(); ++e) {
    if (!mesh.bending[e]) continue;
    for (const std::uint32_t n : *mesh.nodes[e]) {
      const std::size_t k = index(n);
      if (!node_is_break_sorted[k]) out.elements[next[k]++] = static_cast<std::uint32_t>(e);
    }
  }
  return out;
}

std::vector<std::optional<Eigen::Vector2d>> recover_with(const ShearMesh& mesh, const Incidence& incidence) {
  const std::size_t count = mesh.samples.size();
  std::vector<std::optional<Eigen::Vector2d>> out(count);
  parallel::parallel_for_ranges(count, [&](std::size_t begin, std::size_t end) {
    // The elements at the element's nodes (its first ring, itself among
    // them) and those at their nodes (the second), each taken once: marked
    // when taken, and every mark cleared again before the next element, so
    // the marks of each thread serve every call.
    thread_local std::vector<char> taken;
    if (taken.size() < count) taken.resize(count, 0);
    std::vector<std::uint32_t> rings;
    std::vector<const MomentSample*> patch;
    const auto gather = [&](std::size_t e) {
      for (const std::uint32_t n : *mesh.nodes[e]) {
        for (const std::uint32_t f : incidence.of(n)) {
          if (taken[f] != 0) continue;
          taken[f] = 1;
          rings.push_back(f);
        }
      }
    };
    for (std::size_t e = begin; e < end; ++e) {
      if (!mesh.bending[e]) continue;
      rings.clear();
      gather(e);
      const std::size_t first_ring = rings.size();
      for (std::size_t k = 0; k < first_ring; ++k) {
        if (rings[k] != e) gather(rings[k]);
      }
      patch.clear();
      for (const std::uint32_t f : rings) {
        patch.push_back(&mesh.samples[f]);
        taken[f] = 0;
      }
      out[e] = equilibrium_shear(mesh.samples[e], patch);
    }
  });
  return out;
}

}  // namespace detail

}  // namespace keld::plate_element
