#include "functions/surface_loads/surface_load_expansion.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <cstddef>
#include <optional>
#include <utility>

#include <Eigen/Dense>
#include <fmt/format.h>

#include "functions/geometry/member_geometry.h"

namespace keld::surface_loads {

namespace {

// Distances from the polygon's plane, and lengths of the vectors that span
// it, below this are taken as zero (metres).
constexpr double kPlaneTolerance = 1e-7;
// Cross products, edge tests and 2-D lengths below this are zero.
constexpr double kGeometryEpsilon = 1e-12;
// A clipped piece or a strip no longer (wider) than this carries nothing.
constexpr double kMinimumSpan = 1e-9;
// Members within about 5.7° of the distribution axis count as parallel.
constexpr double kParallelCosine = 0.995;
// Parallel pieces closer than this across the axis lie on one beam line and
// share its strip (metres, the planarity tolerance).
constexpr double kSameLineTolerance = 1e-7;

[[nodiscard]] double cross_2d(const Eigen::Vector2d& p, const Eigen::Vector2d& q) { return p.x() * q.y() - p.y() * q.x(); }


struct PlaneFrame {
  Eigen::Vector3d origin;  // the first vertex
  Eigen::Vector3d u;       // in-plane axis
  Eigen::Vector3d w;       // second in-plane axis, n × u
  Eigen::Vector3d normal;

  [[nodiscard]] Eigen::Vector2d project(const Eigen::Vector3d& p) const {
    const Eigen::Vector3d d = p - origin;
    return {d.dot(u), d.dot(w)};
  }
  [[nodiscard]] double distance_to_plane(const Eigen::Vector3d& p) const { return std::fabs((p - origin).dot(normal)); }
};

[[nodiscard]] std::vector<Eigen::Vector3d> polygon_as_vectors(const SurfaceLoad& load) {
  std::vector<Eigen::Vector3d> points;
  points.reserve(load.polygon.size());
  for (const SurfaceLoadVertex& v : load.polygon) points.emplace_back(v.x, v.y, v.z);
  return points;
}

// The plane through the vertices: the first edge of usable length gives the
// in-plane axis, the first pair of spanning vectors the normal.
[[nodiscard]] std::expected<PlaneFrame, std::string> polygon_plane(const std::vector<Eigen::Vector3d>& v) {
  const Eigen::Vector3d& p0 = v.front();
  std::optional<Eigen::Vector3d> u;
  std::optional<Eigen::Vector3d> normal;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    const Eigen::Vector3d d = v[i] - p0;
    if (!u && d.norm() > kPlaneTolerance) u = d / d.norm();
    const Eigen::Vector3d m = d.cross(v[i + 1] - p0);
    if (m.norm() > kPlaneTolerance) {
      normal = m / m.norm();
      break;
    }
  }
  if (!normal) return std::unexpected(std::string("Surface load polygon is degenerate."));
  if (!u) return std::unexpected(std::string("Surface load polygon has no valid edge."));
  PlaneFrame frame{p0, *u, normal->cross(*u).normalized(), *normal};
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (frame.distance_to_plane(v[i]) > kPlaneTolerance) {
      return std::unexpected(std::string("Surface load polygon must be planar."));
    }
  }
  return frame;
}

// Every corner turns the same way; corners on a straight edge are passed
// over, and a polygon with no turning corner at all is not convex.
[[nodiscard]] bool is_convex_polygon(const std::vector<Eigen::Vector2d>& p) {
  const std::size_t n = p.size();
  double sign = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Eigen::Vector2d& a = p[i];
    const Eigen::Vector2d& b = p[(i + 1) % n];
    const Eigen::Vector2d& c = p[(i + 2) % n];
    const double k = cross_2d(b - a, c - b);
    if (std::fabs(k) <= kGeometryEpsilon) continue;
    if (sign == 0.0) {
      sign = k > 0.0 ? 1.0 : -1.0;
    } else if (sign * k < 0.0) {
      return false;
    }
  }
  return sign != 0.0;
}

// +1 for a counter-clockwise polygon (or one of zero signed area), else −1.
[[nodiscard]] double polygon_orientation(const std::vector<Eigen::Vector2d>& p) {
  double sum = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) sum += cross_2d(p[i], p[(i + 1) % p.size()]);
  return sum >= 0.0 ? 1.0 : -1.0;
}

// The part [t0, t1] of the segment a + t (b − a), 0 ≤ t ≤ 1, inside the
// convex polygon, or none.
[[nodiscard]] std::optional<std::pair<double, double>> clip_segment_to_convex_polygon(const Eigen::Vector2d& a, const Eigen::Vector2d& b,
                                                                                      const std::vector<Eigen::Vector2d>& p) {
  const double sigma = polygon_orientation(p);
  double t0 = 0.0;
  double t1 = 1.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Eigen::Vector2d edge = p[(i + 1) % p.size()] - p[i];
    const double ga = sigma * cross_2d(edge, a - p[i]);
    const double gb = sigma * cross_2d(edge, b - p[i]);
    const bool a_out = ga < -kGeometryEpsilon;
    const bool b_out = gb < -kGeometryEpsilon;
    if (a_out && b_out) return std::nullopt;
    if (!a_out && !b_out) continue;
    const double denominator = ga - gb;
    if (std::fabs(denominator) <= kGeometryEpsilon) return std::nullopt;
    if (a_out) {
      t0 = std::max(t0, ga / denominator);
    } else {
      t1 = std::min(t1, ga / denominator);
    }
    if (t0 - t1 > kGeometryEpsilon) return std::nullopt;
  }
  return std::make_pair(std::clamp(t0, 0.0, 1.0), std::clamp(t1, 0.0, 1.0));
}

struct MemberSegment {
  const Member* member;
  double t0;
  double t1;
  Eigen::Vector2d direction;  // unit, start to end work point
  Eigen::Vector2d midpoint;   // of the clipped part
  double length;   // |B − A|
};

struct CandidateLoad {
  const Member* member;
  double start_frac;
  double end_frac;
  double across;       // position across the distribution axis
  double along_start;  // position along the axis at start_frac
  double along_end;    // and at end_frac
};

[[nodiscard]] std::optional<Eigen::Vector2d> normalize_2d(const Eigen::Vector2d& v) {
  const double length = v.norm();
  if (length <= kGeometryEpsilon) return std::nullopt;
  return v / length;
}

// The given distribution direction in the plane, else the direction of the
// segment with the most parallel member length (in fractions of each
// member's own length); the first in member order wins a tie.
[[nodiscard]] std::expected<Eigen::Vector2d, std::string> resolve_distribution_axis(const SurfaceLoad& load,
                                                                         const PlaneFrame& frame,
                                                                         const std::vector<MemberSegment>& segments) {
  if (load.distribution_direction) {
    const auto& d = *load.distribution_direction;
    const Eigen::Vector3d direction{d[0], d[1], d[2]};
    const std::optional<Eigen::Vector2d> axis = normalize_2d(Eigen::Vector2d{direction.dot(frame.u), direction.dot(frame.w)});
    if (!axis) return std::unexpected(fmt::format("SurfaceLoad {} has an invalid distribution_direction.", load.id));
    return *axis;
  }
  // Segments of one direction (either sense) have one score: score the
  // distinct directions against each other rather than every pair of
  // segments, which a large floor of parallel members makes quadratic.
  std::map<std::pair<double, double>, std::size_t> direction_index;
  std::vector<Eigen::Vector2d> directions;
  std::vector<double> spans;
  std::vector<std::size_t> group(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Eigen::Vector2d d = segments[i].direction;
    if (d.x() < 0.0 || (d.x() == 0.0 && d.y() < 0.0)) d = -d;
    const std::pair<double, double> key{d.x() + 0.0, d.y() + 0.0};  // −0 and +0 alike
    const auto [it, added] = direction_index.emplace(key, directions.size());
    if (added) {
      directions.push_back(d);
      spans.push_back(0.0);
    }
    group[i] = it->second;
    spans[it->second] += segments[i].t1 - segments[i].t0;
  }
  std::vector<double> scores(directions.size(), 0.0);
  for (std::size_t g = 0; g < directions.size(); ++g) {
    for (std::size_t k = 0; k < directions.size(); ++k) {
      if (std::fabs(directions[k].dot(directions[g])) >= kParallelCosine) scores[g] += spans[k];
    }
  }
  double best = 0.0;
  std::optional<Eigen::Vector2d> axis;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (scores[group[i]] > best + kGeometryEpsilon) {
      best = scores[group[i]];
      axis = segments[i].direction;
    }
  }
  if (!axis) return std::unexpected(fmt::format("SurfaceLoad {} could not resolve a distribution axis.", load.id));
  return *axis;
}

// The loads of the pieces of one beam line, each carrying `intensity` (N/m)
// over its own part of the line. Pieces that follow each other along the
// line each take the whole intensity; where pieces overlap (coincident
// members), they share it equally, so the line carries its strip once.
void add_line_loads(std::span<const CandidateLoad> pieces, double intensity, const SurfaceLoad& load,
                    std::vector<DistributedLoad>& out) {
  const auto emit = [&](const CandidateLoad& c, double t0, double t1, double magnitude) {
    DistributedLoad line;
    line.id = load.id;
    line.member = c.member->id;
    line.magnitude = magnitude;
    line.end_magnitude = magnitude;
    line.direction = load.direction;
    line.start_frac = t0;
    line.end_frac = t1;
    out.push_back(line);
  };
  const auto lo = [](const CandidateLoad& c) { return std::min(c.along_start, c.along_end); };
  const auto hi = [](const CandidateLoad& c) { return std::max(c.along_start, c.along_end); };
  // The common line: pieces that only meet end to end, each taking the
  // whole intensity.
  std::vector<std::pair<double, double>> extents;
  extents.reserve(pieces.size());
  for (const CandidateLoad& c : pieces) extents.emplace_back(lo(c), hi(c));
  std::sort(extents.begin(), extents.end());
  bool overlapping = false;
  for (std::size_t i = 1; i < extents.size() && !overlapping; ++i) {
    overlapping = extents[i].first < extents[i - 1].second - kSameLineTolerance;
  }
  if (!overlapping) {
    for (const CandidateLoad& c : pieces) emit(c, c.start_frac, c.end_frac, intensity);
    return;
  }
  // The ends of all pieces, merged where closer than the tolerance, cut the
  // line into intervals that each lie fully on or off every piece.
  std::vector<double> cuts;
  cuts.reserve(2 * pieces.size());
  for (const CandidateLoad& c : pieces) {
    cuts.push_back(lo(c));
    cuts.push_back(hi(c));
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<double> unique_cuts;
  for (const double x : cuts) {
    if (unique_cuts.empty() || x - unique_cuts.back() > kSameLineTolerance) unique_cuts.push_back(x);
  }
  const auto covering = [&](double x0, double x1) {
    std::size_t k = 0;
    for (const CandidateLoad& p : pieces) {
      if (lo(p) <= x0 + kSameLineTolerance && hi(p) >= x1 - kSameLineTolerance) ++k;
    }
    return k;
  };
  for (const CandidateLoad& c : pieces) {
    // Runs of equal cover over the piece: (from, to, number of pieces).
    struct Run {
      double from;
      double to;
      std::size_t count;
    };
    std::vector<Run> runs;
    for (std::size_t j = 0; j + 1 < unique_cuts.size(); ++j) {
      const double x0 = unique_cuts[j];
      const double x1 = unique_cuts[j + 1];
      if (x0 < lo(c) - kSameLineTolerance || x1 > hi(c) + kSameLineTolerance) continue;
      const std::size_t k = covering(x0, x1);
      if (!runs.empty() && runs.back().count == k && runs.back().to == x0) {
        runs.back().to = x1;
      } else {
        runs.push_back({x0, x1, k});
      }
    }
    if (runs.size() <= 1 && (runs.empty() || runs.front().count <= 1)) {
      emit(c, c.start_frac, c.end_frac, intensity);
      continue;
    }
    // Position along the axis back to the member's own fraction, exact at
    // the piece's ends.
    const auto fraction = [&c](double x) {
      if (std::fabs(x - c.along_start) <= kSameLineTolerance) return c.start_frac;
      if (std::fabs(x - c.along_end) <= kSameLineTolerance) return c.end_frac;
      return c.start_frac + (x - c.along_start) / (c.along_end - c.along_start) * (c.end_frac - c.start_frac);
    };
    for (const Run& r : runs) {
      const double t0 = fraction(r.from);
      const double t1 = fraction(r.to);
      emit(c, std::min(t0, t1), std::max(t0, t1), intensity / static_cast<double>(std::max<std::size_t>(r.count, 1)));
    }
  }
}

}  // namespace

std::expected<std::vector<DistributedLoad>, std::string> expand_surface_load(const SurfaceLoad& load,
                                                                             std::span<const Member> members,
                                                                             const NodeMap& nodes) {
  if (load.polygon.size() < 3) {
    return std::unexpected(fmt::format("SurfaceLoad {} requires at least three polygon vertices.", load.id));
  }
  const std::vector<Eigen::Vector3d> vertices = polygon_as_vectors(load);
  const std::expected<PlaneFrame, std::string> plane = polygon_plane(vertices);
  if (!plane) return std::unexpected(fmt::format(kSurfaceLoadPolygonError, load.id, plane.error()));
  const PlaneFrame& frame = *plane;

  std::vector<Eigen::Vector2d> polygon;
  polygon.reserve(vertices.size());
  for (const Eigen::Vector3d& v : vertices) polygon.push_back(frame.project(v));
  if (!is_convex_polygon(polygon)) {
    return std::unexpected(fmt::format("SurfaceLoad {} currently supports only convex planar polygons.", load.id));
  }

  std::vector<MemberSegment> segments;
  for (const Member& m : members) {
    for (const std::uint32_t node_id : {m.start_node_id, m.end_node_id}) {
      const auto it = nodes.find(node_id);
      if (it == nodes.end() || it->second == nullptr) {
        return std::unexpected(fmt::format("Node {} not found for member {}", node_id, m.id));
      }
    }
    const Eigen::Vector3d start = geometry::to_eigen(m.work_point_start(nodes));
    const Eigen::Vector3d end = geometry::to_eigen(m.work_point_end(nodes));
    if (frame.distance_to_plane(start) > kPlaneTolerance || frame.distance_to_plane(end) > kPlaneTolerance) continue;
    const Eigen::Vector2d a = frame.project(start);
    const Eigen::Vector2d b = frame.project(end);
    const double length = (b - a).norm();
    if (length <= kGeometryEpsilon) return std::unexpected(fmt::format("Member {} has zero projected length.", m.id));
    const std::optional<std::pair<double, double>> clipped = clip_segment_to_convex_polygon(a, b, polygon);
    if (!clipped) continue;
    const auto [t0, t1] = *clipped;
    if (t1 - t0 <= kMinimumSpan) continue;
    segments.push_back({&m, t0, t1, (b - a) / length, a + 0.5 * (t0 + t1) * (b - a), length});
  }
  if (segments.empty()) {
    return std::unexpected(fmt::format("SurfaceLoad {} does not overlap any coplanar members.", load.id));
  }

  const std::expected<Eigen::Vector2d, std::string> resolved = resolve_distribution_axis(load, frame, segments);
  if (!resolved) return std::unexpected(resolved.error());
  const Eigen::Vector2d& axis = *resolved;

  std::vector<CandidateLoad> candidates;
  for (const MemberSegment& s : segments) {
    if (std::fabs(s.direction.dot(axis)) >= kParallelCosine) {
      const Eigen::Vector2d a = s.midpoint - (0.5 * (s.t1 - s.t0)) * s.length * s.direction;
      const Eigen::Vector2d b = s.midpoint + (0.5 * (s.t1 - s.t0)) * s.length * s.direction;
      candidates.push_back({s.member, s.t0, s.t1, cross_2d(axis, s.midpoint), axis.dot(a), axis.dot(b)});
    }
  }
  if (candidates.empty()) {
    return std::unexpected(
        fmt::format("SurfaceLoad {} could not find members parallel to its distribution direction.", load.id));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const CandidateLoad& a, const CandidateLoad& b) {
    return std::strong_order(a.across, b.across) < 0;
  });

  double c_min = cross_2d(axis, polygon.front());
  double c_max = c_min;
  for (const Eigen::Vector2d& p : polygon) {
    c_min = std::min(c_min, cross_2d(axis, p));
    c_max = std::max(c_max, cross_2d(axis, p));
  }

  // Beam lines: runs of sorted pieces within the tolerance of the run's
  // first piece. Each line's strip reaches half-way to the next lines, and
  // the line carries it along its whole length, whatever members make it up.
  struct Line {
    std::size_t begin;
    std::size_t end;
    double position;
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < candidates.size();) {
    std::size_t j = i + 1;
    while (j < candidates.size() && candidates[j].across - candidates[i].across <= kSameLineTolerance) ++j;
    lines.push_back({i, j, candidates[i].across});
    i = j;
  }

  std::vector<DistributedLoad> generated;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const double lower = l == 0 ? c_min : 0.5 * (lines[l - 1].position + lines[l].position);
    const double upper = l + 1 == lines.size() ? c_max : 0.5 * (lines[l].position + lines[l + 1].position);
    const double width = upper - lower;
    if (width <= kMinimumSpan) continue;
    add_line_loads(std::span<const CandidateLoad>(candidates).subspan(lines[l].begin, lines[l].end - lines[l].begin),
                   width * load.magnitude, load, generated);
  }
  if (generated.empty()) {
    return std::unexpected(fmt::format("SurfaceLoad {} did not generate any equivalent member loads.", load.id));
  }
  return generated;
}

std::expected<std::vector<DistributedLoad>, std::string> expand_surface_loads(std::span<const SurfaceLoad> loads,
                                                                              std::span<const Member> members,
                                                                              const NodeMap& nodes) {
  std::vector<DistributedLoad> all;
  for (const SurfaceLoad& load : loads) {
    std::expected<std::vector<DistributedLoad>, std::string> lines = expand_surface_load(load, members, nodes);
    if (!lines) return std::unexpected(std::move(lines.error()));
    all.insert(all.end(), lines->begin(), lines->end());
  }
  return all;
}

}  // namespace keld::surface_loads
