#pragma once
// The regular 3-D steel building frames the C++ benchmarks run on, built as
// documents in memory, and the small helpers they share: timing, peak
// memory, the DOFs the supports hold, and K with chosen DOFs removed (the
// matrix CHOLMOD is timed on by itself).
//
// A frame is a plan grid of NX × NY columns over a number of storeys, beams
// along both plan directions on every floor, all members `Normal` with
// rolled-section properties (HEB 300 columns, IPE 400 beams), the
// ground-floor nodes on one fully fixed nodal support; Y is vertical.
// `FrameLinks` adds floors held by rigid links and joint zones as end
// offsets of the beams.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include <Eigen/Core>

#include "functions/parallel/thread_pool.h"
#include "functions/sparse/held_factor.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/thread_settings.h"
#include "models/keld/keld.h"

namespace bench {

using keld::KELD;
using keld::sparse::SparseAssembler;
using keld::sparse::SparseMatrix;
using Clock = std::chrono::steady_clock;

// A check or an argument that fails ends the run: the programs catch this in
// main, print it and exit non-zero, so no figure follows a wrong result.
[[noreturn]] inline void fail(const std::string& what) { throw std::runtime_error(what); }

inline double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The thread settings every run reports first.
inline void print_thread_settings() {
  const auto status = keld::sparse::thread_control_status();
  std::printf("pool threads %d; BLAS threads outside pool tasks up to %d (OpenBLAS control %s)\n",
              keld::parallel::pool_size(), status.engine_blas_threads, status.blas_found ? "found" : "missing");
}

// One "--name value" option of a benchmark and what its value sets.
struct Option {
  std::string_view name;
  std::function<void(const char*)> set;
};

// Every argument must be one of `options` followed by its value; anything
// else ends the run.
inline void read_options(int argc, char** argv, std::initializer_list<Option> options) {
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    const Option* match = nullptr;
    for (const Option& o : options) {
      if (o.name == arg) match = &o;
    }
    if (match == nullptr || a + 1 >= argc) fail("unknown argument " + std::string(arg));
    match->set(argv[++a]);
  }
}

// A repeat count: at least 1.
inline int positive(const char* value) { return std::max(1, std::atoi(value)); }

inline double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The median over repeated rows of one figure, read by `get`.
template <class Row, class Get>
double median_of(const std::vector<Row>& rows, Get get) {
  std::vector<double> values;
  for (const Row& r : rows) values.push_back(get(r));
  return median(values);
}

inline double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

// ---- the frames -------------------------------------------------------------

struct FrameSize {
  int storeys = 9;
  int nx = 10;  // columns along X
  int ny = 10;  // columns along Z
  [[nodiscard]] std::size_t levels() const { return static_cast<std::size_t>(storeys) + 1; }
  [[nodiscard]] std::size_t nodes() const {
    return levels() * static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  }
  // Node ids are positions: level-major, then Z, then X, from 1.
  [[nodiscard]] std::uint32_t node_id(std::size_t level, int k, int i) const {
    return static_cast<std::uint32_t>((level * static_cast<std::size_t>(ny) + static_cast<std::size_t>(k)) *
                                          static_cast<std::size_t>(nx) +
                                      static_cast<std::size_t>(i) + 1);
  }
  [[nodiscard]] std::string name() const {
    return std::to_string(storeys) + ":" + std::to_string(nx) + "x" + std::to_string(ny);
  }
};

// A node count: the plan grid g × g with g the rounded cube root, and the
// number of levels that brings the node count closest (at least two).
inline FrameSize frame_for_nodes(double target) {
  const int g = std::max(2, static_cast<int>(std::lround(std::cbrt(target))));
  const long levels = std::max(2L, std::lround(target / (static_cast<double>(g) * g)));
  return {static_cast<int>(levels - 1), g, g};
}

inline std::optional<FrameSize> parse_size(const std::string& text) {
  FrameSize size;
  if (text.find(':') != std::string::npos) {
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d:%dx%d%c", &size.storeys, &size.nx, &size.ny, &tail) != 3) return std::nullopt;
    if (size.storeys < 1 || size.nx < 1 || size.ny < 1) return std::nullopt;
    return size;
  }
  char* end = nullptr;
  double count = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  const std::string_view unit = end;
  if (unit == "k" || unit == "K") {
    count *= 1e3;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  if (!(count >= 8.0 && count <= 1e8)) return std::nullopt;
  return frame_for_nodes(count);
}

inline std::vector<FrameSize> parse_sizes(const std::string& list) {
  std::vector<FrameSize> sizes;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const auto size = parse_size(list.substr(start, comma - start));
    if (!size) fail("--sizes wants a comma-separated list of node counts (5k) or STOREYS:NXxNY");
    sizes.push_back(*size);
    start = comma + 1;
  }
  return sizes;
}

// Rolled sections in SI: HEB 300 columns, IPE 400 beams (area, second
// moments, St Venant and warping constants, shear areas of the two bending
// planes).
inline keld::Section rolled_section(std::uint32_t id, const char* name, double area, double i_y, double i_z, double j,
                             double i_w, double a_sy, double a_sz) {
  keld::Section s;
  s.id = id;
  s.name = name;
  s.material = 1;
  s.area = area;
  s.i_y = i_y;
  s.i_z = i_z;
  s.j = j;
  s.i_w = i_w;
  s.a_sy = a_sy;
  s.a_sz = a_sz;
  return s;
}

// Floors held by `Rigid` links: none, a star from a centre node (one more
// node per floor, ids after the grid's) to every node of the floor, or a
// chain through the floor's nodes row by row, turning at each row's end.
// Either makes every floor one rigid body, so that under `LinearMpc` star
// and chain give the same answer. `joint_zone` > 0 shortens every beam at
// both ends by end offsets of that length (m) along its axis: the column's
// half depth.
enum class LinkFloor : std::uint8_t { None, Star, Chain };

struct FrameLinks {
  LinkFloor floor = LinkFloor::None;
  double joint_zone = 0.0;
  [[nodiscard]] std::string name() const {
    const char* f = floor == LinkFloor::Star ? "star" : floor == LinkFloor::Chain ? "chain" : "plain";
    return joint_zone > 0.0 ? std::string(f) + "+offsets" : std::string(f);
  }
};

inline KELD build_frame(const FrameSize& size, const FrameLinks& links = {}) {
  constexpr double bay_x = 6.0, bay_z = 5.0, storey_height = 3.5;
  constexpr std::uint32_t kColumn = 1, kBeam = 2;
  KELD doc;
  keld::Model& model = doc.model;

  keld::Material steel;
  steel.id = 1;
  steel.name = "S355";
  steel.e_mod = 2.1e11;
  steel.g_mod = 8.1e10;
  steel.density = 7850.0;
  steel.yield_stress = 355e6;
  model.materials.push_back(steel);
  model.sections.push_back(rolled_section(kColumn, "HEB 300", 1.491e-2, 2.517e-4, 8.563e-5, 1.850e-6, 1.688e-6,
                                          4.743e-3, 1.140e-2));
  model.sections.push_back(rolled_section(kBeam, "IPE 400", 8.446e-3, 2.313e-4, 1.318e-5, 5.108e-7, 4.900e-7,
                                          4.269e-3, 4.860e-3));

  keld::NodalSupport base;
  base.id = 1;
  for (auto* condition : {&base.x, &base.y, &base.z, &base.rx, &base.ry, &base.rz, &base.warping_condition}) {
    *condition = keld::SupportCondition{};  // Fixed
  }
  model.nodal_supports.push_back(base);

  auto node_id = [&](std::size_t level, int k, int i) { return size.node_id(level, k, i); };
  model.nodes.reserve(size.nodes());
  for (std::size_t level = 0; level < size.levels(); ++level) {
    for (int k = 0; k < size.ny; ++k) {
      for (int i = 0; i < size.nx; ++i) {
        keld::Node node;
        node.id = node_id(level, k, i);
        node.x = bay_x * i;
        node.y = storey_height * static_cast<double>(level);
        node.z = bay_z * k;
        if (level == 0) node.nodal_support = base.id;
        model.nodes.push_back(node);
      }
    }
  }

  auto add_member = [&](std::uint32_t start, std::uint32_t end, std::uint32_t section) -> keld::Member& {
    keld::Member m;
    m.id = static_cast<std::uint32_t>(model.members.size() + 1);
    m.start_node_id = start;
    m.end_node_id = end;
    m.section = section;
    m.member_type = keld::MemberType::Normal;
    model.members.push_back(m);
    return model.members.back();
  };
  // A beam along X (dx = 1) or Z (dz = 1) with its joint zones.
  auto add_beam = [&](std::uint32_t start, std::uint32_t end, double dx, double dz) {
    keld::Member& beam = add_member(start, end, kBeam);
    if (links.joint_zone > 0.0) {
      beam.start_offset = keld::MemberEndOffset{links.joint_zone * dx, 0.0, links.joint_zone * dz};
      beam.end_offset = keld::MemberEndOffset{-links.joint_zone * dx, 0.0, -links.joint_zone * dz};
    }
  };
  for (std::size_t level = 1; level < size.levels(); ++level) {
    for (int k = 0; k < size.ny; ++k) {
      for (int i = 0; i < size.nx; ++i) {
        add_member(node_id(level - 1, k, i), node_id(level, k, i), kColumn);
        if (i + 1 < size.nx) add_beam(node_id(level, k, i), node_id(level, k, i + 1), 1.0, 0.0);
        if (k + 1 < size.ny) add_beam(node_id(level, k, i), node_id(level, k + 1, i), 0.0, 1.0);
      }
    }
  }

  auto add_link = [&](std::uint32_t start, std::uint32_t end) {
    keld::Member& link = add_member(start, end, kBeam);
    link.section.reset();
    link.member_type = keld::MemberType::Rigid;
  };
  for (std::size_t level = 1; level < size.levels() && links.floor != LinkFloor::None; ++level) {
    if (links.floor == LinkFloor::Star) {
      keld::Node centre;
      centre.id = static_cast<std::uint32_t>(size.nodes() + level);
      // Half a bay off a grid line where the plan's middle lies on one.
      centre.x = 0.5 * bay_x * (size.nx - 1 + size.nx % 2);
      centre.y = storey_height * static_cast<double>(level);
      centre.z = 0.5 * bay_z * (size.ny - 1 + size.ny % 2);
      model.nodes.push_back(centre);
      for (int k = 0; k < size.ny; ++k) {
        for (int i = 0; i < size.nx; ++i) add_link(centre.id, node_id(level, k, i));
      }
      continue;
    }
    std::uint32_t previous = 0;
    for (int k = 0; k < size.ny; ++k) {
      for (int step = 0; step < size.nx; ++step) {
        const int i = k % 2 == 0 ? step : size.nx - 1 - step;
        const std::uint32_t node = node_id(level, k, i);
        if (previous != 0) add_link(previous, node);
        previous = node;
      }
    }
  }
  return doc;
}

// ---- checks and the reduced matrix ------------------------------------------

// Global DOFs held by the nodal supports: a component whose condition is
// Fixed; an absent condition holds a translation or rotation but not warping.
inline std::vector<bool> held_dofs(const KELD& doc, std::size_t n) {
  std::vector<bool> held(n, false);
  for (const keld::Node& node : doc.model.nodes) {
    if (!node.nodal_support) continue;
    const auto it = std::find_if(doc.model.nodal_supports.begin(), doc.model.nodal_supports.end(),
                                 [&](const keld::NodalSupport& s) { return s.id == *node.nodal_support; });
    if (it == doc.model.nodal_supports.end()) fail("node without its support");
    const std::optional<keld::SupportCondition>* conditions[7] = {&it->x,  &it->y,  &it->z,
                                                                  &it->rx, &it->ry, &it->rz,
                                                                  &it->warping_condition};
    for (std::size_t c = 0; c < 7; ++c) {
      const auto& condition = *conditions[c];
      const bool fixed = condition ? condition->condition_type == keld::SupportConditionType::Fixed : c < 6;
      if (fixed) held[7 * (node.id - 1) + c] = true;
    }
  }
  return held;
}

// The stored value at (row, col), 0.0 when not stored.
inline double entry(const SparseMatrix& k, std::size_t row, std::size_t col) {
  const auto rows = k.col_rows(col);
  const auto it = std::lower_bound(rows.begin(), rows.end(), row);
  return it != rows.end() && *it == row ? k.col_values(col)[static_cast<std::size_t>(it - rows.begin())] : 0.0;
}

struct Reduced {
  SparseMatrix k;
  std::size_t zero_dofs = 0;  // free DOFs dropped for want of any stiffness
};

// K restricted to the DOFs that are neither held nor without stiffness (a
// zero diagonal; for a positive semi-definite K its whole column is zero).
inline Reduced reduce(const SparseMatrix& k, const std::vector<bool>& held) {
  const std::size_t n = k.ncols();
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::size_t> new_index(n, kDropped);
  std::size_t kept = 0, zero = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (held[c]) continue;
    if (entry(k, c, c) == 0.0) {
      ++zero;
      continue;
    }
    new_index[c] = kept++;
  }
  SparseAssembler assembler = SparseAssembler::with_capacity(kept, k.nnz());
  for (std::size_t c = 0; c < n; ++c) {
    if (new_index[c] == kDropped) continue;
    const auto rows = k.col_rows(c);
    const auto values = k.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      if (new_index[rows[p]] != kDropped) assembler.add(new_index[rows[p]], new_index[c], values[p]);
    }
  }
  return {assembler.to_csc(), zero};
}

// The rows of `m` whose flag is false.
inline Eigen::MatrixXd kept_rows(const Eigen::MatrixXd& m, const std::vector<bool>& removed) {
  std::vector<Eigen::Index> rows;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (!removed[i]) rows.push_back(static_cast<Eigen::Index>(i));
  }
  return m(rows, Eigen::all);
}

// The rows of `m` put back at the unflagged places of a full-size matrix
// (flagged rows zero).
inline Eigen::MatrixXd scatter_rows(const Eigen::MatrixXd& m, const std::vector<bool>& removed) {
  Eigen::MatrixXd full = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(removed.size()), m.cols());
  Eigen::Index t = 0;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (!removed[i]) full.row(static_cast<Eigen::Index>(i)) = m.row(t++);
  }
  return full;
}

// The DOFs the engine does not factorise: held, fixed or decoupled.
inline std::vector<bool> outside(const keld::sparse::FreeBlock& block) {
  std::vector<bool> removed(block.full_size(), true);
  for (const std::size_t d : block.free_dofs()) removed[d] = false;
  return removed;
}

}  // namespace bench
