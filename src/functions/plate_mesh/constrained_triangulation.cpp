#include "functions/plate_mesh/constrained_triangulation.h"

// The only file that sees the triangulation library: its headers are heavy,
// and its exact predicates need -frounding-math, which the library target of
// this file alone is compiled with.
//
// The library reports failures by throwing (its default failure behaviour,
// which nothing in this program changes; its assertions are compiled out in
// release builds and throw in the others). Every operation below catches
// them, so none escapes as an exception; only the caller's poll may throw
// through (a stop is not a std::exception).

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_no_edge_refinement_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <list>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

namespace keld::plate_mesh {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// A mesh vertex that carries its creation number. The library's containers
// stamp such vertices in order of creation, which gives the handle order;
// it also makes the library compare vertices by creation instead of by
// address, so the same input always meshes the same way.
template <class Gt, class Base = CGAL::Delaunay_mesh_vertex_base_2<Gt>>
class StampedVertex : public Base {
 public:
  using Has_timestamp = CGAL::Tag_true;

  template <class Tds2>
  struct Rebind_TDS {
    using Other = StampedVertex<Gt, typename Base::template Rebind_TDS<Tds2>::Other>;
  };

  using Base::Base;

  [[nodiscard]] std::size_t time_stamp() const { return time_stamp_; }
  void set_time_stamp(const std::size_t& stamp) { time_stamp_ = stamp; }

 private:
  std::size_t time_stamp_ = static_cast<std::size_t>(-1);
};

using Tds = CGAL::Triangulation_data_structure_2<StampedVertex<Kernel>, CGAL::Delaunay_mesh_face_base_2<Kernel>>;
// Crossing constraints are refused rather than intersected: a loop that
// crosses another is an input error.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds,
                                                       CGAL::No_constraint_intersection_requiring_constructions_tag>;
using VertexHandleCgal = Cdt::Vertex_handle;
using FaceHandle = Cdt::Face_handle;

// Refinement criteria: a triangle is refined when its area exceeds the bound
// (first, whatever its shape) or its smallest angle is below the limit. The
// library's own area criterion is not used: it does not terminate on our
// regions.
class AreaAndAngleCriteria {
 public:
  using Face_handle = FaceHandle;

  // Priority of a bad triangle: oversized ones first, the largest first;
  // then the one with the smallest angle.
  struct Quality {
    double area_ratio = 0.0;    // area / max_area
    double squared_sine = 1.0;  // sin² of the smallest angle

    bool operator<(const Quality& other) const {
      const bool big = area_ratio > 1.0;
      const bool other_big = other.area_ratio > 1.0;
      if (big != other_big) return big;
      if (big) return area_ratio > other.area_ratio;
      return squared_sine < other.squared_sine;
    }
  };

  class Is_bad {
   public:
    Is_bad(double max_area, double min_squared_sine) : max_area_(max_area), min_squared_sine_(min_squared_sine) {}

    CGAL::Mesh_2::Face_badness operator()(const Quality& q) const {
      if (q.area_ratio > 1.0) return CGAL::Mesh_2::IMPERATIVELY_BAD;
      if (q.squared_sine < min_squared_sine_) return CGAL::Mesh_2::BAD;
      return CGAL::Mesh_2::NOT_BAD;
    }

    CGAL::Mesh_2::Face_badness operator()(const Face_handle& face, Quality& q) const {
      const Kernel::Point_2& a = face->vertex(0)->point();
      const Kernel::Point_2& b = face->vertex(1)->point();
      const Kernel::Point_2& c = face->vertex(2)->point();
      const double area = std::abs(CGAL::area(a, b, c));
      const double ab = CGAL::squared_distance(a, b);
      const double bc = CGAL::squared_distance(b, c);
      const double ca = CGAL::squared_distance(c, a);
      // The smallest angle lies opposite the shortest edge:
      // sin = 2·area / (product of the two longer edges).
      const double shortest = std::min({ab, bc, ca});
      const double longer_product = ab * bc * ca / shortest;
      q.area_ratio = area / max_area_;
      q.squared_sine = 4.0 * area * area / longer_product;
      return (*this)(q);
    }

   private:
    double max_area_;
    double min_squared_sine_;
  };

  AreaAndAngleCriteria(double max_area, double min_angle_degrees)
      : max_area_(max_area),
        min_squared_sine_(std::pow(std::sin(min_angle_degrees * std::numbers::pi / 180.0), 2)) {}

  [[nodiscard]] Is_bad is_bad_object() const { return {max_area_, min_squared_sine_}; }

 private:
  double max_area_;
  double min_squared_sine_;
};

// Constraint edges are never split: a refinement point that would encroach
// on one is dropped, so the split of a loop edge stays what the caller made
// it (and matches that of a neighbouring surface sharing the edge).
using Mesher = CGAL::Delaunay_mesher_no_edge_refinement_2<Cdt, AreaAndAngleCriteria>;

using RegionDepths = std::unordered_map<FaceHandle, int, CGAL::Handle_hash_function>;

// The number of constraint edges crossed to reach each face from the
// infinite face: odd inside the boundary and outside every opening. Exact,
// as it reads only which edges are constraints, where a test of positions
// can misplace a sliver beside a loop.
RegionDepths region_depths(const Cdt& cdt) {
  RegionDepths depth;
  std::list<Cdt::Edge> border;  // constraint edges out of the faces marked so far
  const auto flood = [&](FaceHandle start, int level) {
    std::list<FaceHandle> queue{start};
    while (!queue.empty()) {
      const FaceHandle face = queue.front();
      queue.pop_front();
      if (!depth.try_emplace(face, level).second) continue;
      for (int i = 0; i < 3; ++i) {
        const FaceHandle neighbour = face->neighbor(i);
        if (depth.contains(neighbour)) continue;
        if (cdt.is_constrained({face, i})) {
          border.emplace_back(face, i);
        } else {
          queue.push_back(neighbour);
        }
      }
    }
  };
  flood(cdt.infinite_face(), 0);
  while (!border.empty()) {
    const Cdt::Edge edge = border.front();
    border.pop_front();
    const FaceHandle across = edge.first->neighbor(edge.second);
    if (!depth.contains(across)) flood(across, depth.at(edge.first) + 1);
  }
  return depth;
}

// Marks the region to refine.
void mark_region(Cdt& cdt) {
  for (const auto& [face, level] : region_depths(cdt)) face->set_in_domain(level % 2 == 1);
}

}  // namespace

struct ConstrainedTriangulation::Impl {
  Cdt cdt;
  // Creation stamp of the first finite vertex: handle = stamp − first_stamp.
  std::size_t first_stamp = 0;
  std::vector<VertexHandleCgal> by_handle;  // the vertices inserted through insert()

  [[nodiscard]] VertexHandle handle_of(const VertexHandleCgal& v) const { return v->time_stamp() - first_stamp; }
};

ConstrainedTriangulation::ConstrainedTriangulation() : impl_(std::make_unique<Impl>()) {}

ConstrainedTriangulation::~ConstrainedTriangulation() = default;

std::expected<ConstrainedTriangulation::VertexHandle, std::string> ConstrainedTriangulation::insert(PlanePoint p) {
  if (std::isnan(p.u) || std::isnan(p.v)) return std::unexpected(std::string(kReasonNotANumber));
  if (std::isinf(p.u) || std::isinf(p.v)) return std::unexpected(std::string(kReasonInfinite));
  try {
    const std::size_t before = impl_->cdt.number_of_vertices();
    const VertexHandleCgal v = impl_->cdt.insert(Kernel::Point_2(p.u, p.v));
    if (before == 0) impl_->first_stamp = v->time_stamp();
    if (impl_->cdt.number_of_vertices() > before) impl_->by_handle.push_back(v);
    return impl_->handle_of(v);
  } catch (const std::exception&) {
    return std::unexpected(std::string(kReasonLibraryFailure));
  }
}

std::expected<void, std::string> ConstrainedTriangulation::add_constraint(VertexHandle a, VertexHandle b) {
  if (a >= impl_->by_handle.size() || b >= impl_->by_handle.size() || a == b) {
    throw std::logic_error("ConstrainedTriangulation::add_constraint: not two distinct inserted vertices");
  }
  try {
    impl_->cdt.insert_constraint(impl_->by_handle[a], impl_->by_handle[b]);
  } catch (const Cdt::Intersection_of_constraints_exception&) {
    return std::unexpected(std::string(kReasonCrossingEdges));
  } catch (const std::exception&) {
    return std::unexpected(std::string(kReasonLibraryFailure));
  }
  return {};
}

std::expected<void, std::string> ConstrainedTriangulation::refine(const RefinementLimits& limits,
                                                                  const std::function<void()>& poll) {
  Cdt& cdt = impl_->cdt;
  if (cdt.dimension() < 2 || limits.max_added_vertices == 0) return {};
  const AreaAndAngleCriteria criteria(limits.max_area, limits.min_angle_degrees);
  std::size_t added = 0;
  const auto poll_now = [&] {
    if (poll && added % kRefinementPollInterval == 0) poll();
  };
  try {
    // Rounds of Delaunay refinement, each followed by the centroids of the
    // triangles still too large (those whose refinement points would have
    // encroached on a constraint edge): a centroid lies inside its
    // triangle, so it always shrinks it without touching a constraint.
    while (added < limits.max_added_vertices) {
      mark_region(cdt);
      Mesher mesher(cdt, criteria);
      mesher.init(true);
      for (; added < limits.max_added_vertices; ++added) {
        poll_now();
        const std::size_t before = cdt.number_of_vertices();
        if (!mesher.step_by_step_refine_mesh()) break;
        // A refinement point that rounds onto an existing vertex adds
        // nothing and would be chosen again for ever.
        if (cdt.number_of_vertices() == before) return std::unexpected(std::string(kReasonRefinementStuck));
      }
      std::vector<Kernel::Point_2> centroids;
      for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        const Kernel::Point_2& a = f->vertex(0)->point();
        const Kernel::Point_2& b = f->vertex(1)->point();
        const Kernel::Point_2& c = f->vertex(2)->point();
        if (std::abs(CGAL::area(a, b, c)) > limits.max_area) centroids.push_back(CGAL::centroid(a, b, c));
      }
      if (centroids.empty()) break;
      const std::size_t added_before_centroids = added;
      for (const Kernel::Point_2& p : centroids) {
        if (added == limits.max_added_vertices) break;
        Cdt::Locate_type type{};
        int index = 0;
        const FaceHandle face = cdt.locate(p, type, index);
        // A centroid that rounds onto an edge or vertex would split a
        // constraint or add nothing; its triangle is left to the next round
        // (and when no centroid of a round can be placed, refinement is
        // stuck).
        if (type != Cdt::FACE) continue;
        poll_now();
        cdt.insert(p, face);
        ++added;
      }
      // Triangles too large whose centroids the floats cannot resolve.
      if (added == added_before_centroids && added < limits.max_added_vertices) {
        return std::unexpected(std::string(kReasonRefinementStuck));
      }
    }
  } catch (const std::exception&) {
    return std::unexpected(std::string(kReasonLibraryFailure));
  }
  return {};
}

std::size_t ConstrainedTriangulation::number_of_vertices() const { return impl_->cdt.number_of_vertices(); }

std::vector<PlanePoint> ConstrainedTriangulation::vertices() const {
  const Cdt& cdt = impl_->cdt;
  std::vector<PlanePoint> points(cdt.number_of_vertices());
  std::vector<bool> seen(points.size(), false);
  for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) {
    const VertexHandle h = impl_->handle_of(v);
    // Vertices are only ever added, one stamp each, so the handles are
    // exactly 0 … n−1.
    if (h >= points.size() || seen[h]) throw std::logic_error("ConstrainedTriangulation: vertex stamps not dense");
    seen[h] = true;
    points[h] = {v->point().x(), v->point().y()};
  }
  return points;
}

std::vector<bool> ConstrainedTriangulation::faces_in_region() const {
  const Cdt& cdt = impl_->cdt;
  if (cdt.dimension() < 2) return {};  // no triangle
  const RegionDepths depth = region_depths(cdt);
  std::vector<bool> in_region;
  in_region.reserve(cdt.number_of_faces());
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) in_region.push_back(depth.at(f) % 2 == 1);
  return in_region;
}

std::vector<std::array<ConstrainedTriangulation::VertexHandle, 3>> ConstrainedTriangulation::inner_faces() const {
  const Cdt& cdt = impl_->cdt;
  std::vector<std::array<VertexHandle, 3>> faces;
  faces.reserve(cdt.number_of_faces());
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    faces.push_back({impl_->handle_of(f->vertex(0)), impl_->handle_of(f->vertex(1)), impl_->handle_of(f->vertex(2))});
  }
  return faces;
}

}  // namespace keld::plate_mesh
