// A floor slab on columns, meshed from plate surfaces: meshing, assembly and
// the whole calculation against CHOLMOD's own factorisation and solve of the
// same stiffness matrix.
//
// The slab covers a plan of NX × NZ bays of 7.5 m × 7.5 m at 3.5 m above
// the ground, 0.25 m of C30/37 concrete (E = 33 GPa, ν = 0.2); a 0.4 m
// square concrete column stands under every grid point, fixed at its base.
// Every bay is one plate surface whose boundary is its four column heads,
// meshed either unstructured into triangles with a target size (the default)
// or structured into quadrilaterals with divisions. One load case: a surface
// load of 2 kN/m² over the whole slab and a plate pressure of 3 kPa on every
// other bay (a chessboard pattern); displacements and reactions kept.
//
// For every size (a count of plate nodes: the target size, or the
// divisions, are chosen to come closest) and in one process:
//   mesh     `refresh_plate_meshes` on the working document in SI (all
//            surfaces, the node keys, the generated nodes and elements);
//            elements per second; `cdt` the mesher alone on the same bays
//            (`mesh_planar_region` of each bay's square in its plane, its
//            edges divided as the refresh divides them; the same element
//            count to 1 %);
//   asm      the sparse assembly of K on the meshed document (the cold call,
//            which also builds the DOF layout, and the median of repeats);
//   calc     `calculate_from_json_internal` on the document's text (parse,
//            validation, the SI working copy, meshing, loads, the solve, the
//            results, the written answer);
//   bare     CHOLMOD alone on the block the engine factorises: analyse,
//            factorise and solve of the one load column, under the engine's
//            thread settings, the matrix already assembled.
// Peak MB is the rise of the resident high-water mark over the resident
// size just before the step (peak_memory.h).
//
// Before a row is printed: every element has the chosen shape; the
// calculation converged without errors; its reactions balance the applied
// load (1e-6); its vertical displacement of every node of the meshed
// document equals CHOLMOD's solution (1e-6 of the largest).
//
//   bench_plates [--sizes LIST] [--mesh tri|quad] [--bays NXxNZ] [--repeat R]
//
// LIST: comma-separated plate node counts (10k, 50k, 100k, 2500); default
// 10k,50k,100k. R: runs of each figure, the median printed (default 3 below
// 20k nodes, 1 from there on; meshing and assembly always median of 3).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/pipeline/pipeline.h"
#include "analysis/plates/plate_mesh_refresh.h"
#include "functions/plate_mesh/planar_region.h"
#include "frame_loads.h"
#include "frames.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr double kBay = 7.5;           // m, both plan directions
constexpr double kHeight = 3.5;        // m, ground to slab
constexpr double kFinishes = 2e3;      // N/m², surface load over the whole slab
constexpr double kImposed = 3e3;       // Pa, plate pressure on every other bay

enum class MeshKind { Triangles, Quads };

struct Slab {
  int bays_x = 6;
  int bays_z = 6;
  MeshKind mesh = MeshKind::Triangles;
  double target_size = 0.0;  // m, triangles
  std::uint32_t divisions = 0;  // per bay and direction, quads

  [[nodiscard]] std::uint32_t head(int i, int k) const {
    return static_cast<std::uint32_t>(k * (bays_x + 1) + i + 1);
  }
  [[nodiscard]] std::size_t columns() const {
    return static_cast<std::size_t>(bays_x + 1) * static_cast<std::size_t>(bays_z + 1);
  }
  [[nodiscard]] double area() const { return kBay * kBay * bays_x * bays_z; }
  [[nodiscard]] bool loaded_bay(int i, int k) const { return (i + k) % 2 == 0; }
};

KELD build_slab(const Slab& slab) {
  KELD doc;
  keld::Model& model = doc.model;
  keld::Material concrete;
  concrete.id = 1;
  concrete.name = "C30/37";
  concrete.e_mod = 33e9;
  concrete.g_mod = 13.75e9;
  concrete.density = 2500.0;
  concrete.yield_stress = 30e6;
  model.materials.push_back(concrete);
  model.sections.push_back(
      rolled_section(1, "Column 400x400", 0.16, 2.1333e-3, 2.1333e-3, 3.605e-3, 0.0, 0.1333, 0.1333));

  keld::NodalSupport base;
  base.id = 1;
  model.nodal_supports.push_back(base);  // every component fixed

  // Column heads first (ids 1 …), then the bases.
  const auto columns = static_cast<std::uint32_t>(slab.columns());
  for (int level = 1; level >= 0; --level) {
    for (int k = 0; k <= slab.bays_z; ++k) {
      for (int i = 0; i <= slab.bays_x; ++i) {
        keld::Node node;
        node.id = slab.head(i, k) + (level == 0 ? columns : 0);
        node.x = kBay * i;
        node.y = kHeight * level;
        node.z = kBay * k;
        if (level == 0) node.nodal_support = base.id;
        model.nodes.push_back(node);
      }
    }
  }
  for (std::uint32_t c = 1; c <= columns; ++c) {
    keld::Member m;
    m.id = c;
    m.start_node_id = c + columns;
    m.end_node_id = c;
    m.section = 1;
    m.member_type = keld::MemberType::Normal;
    model.members.push_back(m);
  }

  keld::LoadCase lc;
  lc.id = 1;
  lc.name = "G+Q";
  keld::SurfaceLoad finishes;
  finishes.id = 1;
  const double x1 = kBay * slab.bays_x, z1 = kBay * slab.bays_z;
  finishes.polygon = {{0.0, kHeight, 0.0}, {x1, kHeight, 0.0}, {x1, kHeight, z1}, {0.0, kHeight, z1}};
  finishes.magnitude = kFinishes;
  finishes.direction = {0.0, -1.0, 0.0};
  lc.surface_loads.push_back(finishes);

  for (int k = 0; k < slab.bays_z; ++k) {
    for (int i = 0; i < slab.bays_x; ++i) {
      keld::PlateSurface s;
      s.id = static_cast<std::uint32_t>(k * slab.bays_x + i + 1);
      s.boundary_node_ids = {slab.head(i, k), slab.head(i + 1, k), slab.head(i + 1, k + 1), slab.head(i, k + 1)};
      s.material = 1;
      s.thickness = 0.25;
      keld::PlateMeshSettings mesh;
      if (slab.mesh == MeshKind::Triangles) {
        mesh.method = keld::PlateMeshMethod::Unstructured;
        mesh.element_shape = keld::PlateElementShape::Triangle;
        mesh.target_size = slab.target_size;
      } else {
        mesh.method = keld::PlateMeshMethod::Structured;
        mesh.divisions = keld::PlateMeshDivisions{slab.divisions, slab.divisions};
      }
      s.mesh = mesh;
      model.plate_surfaces.push_back(s);
      if (!slab.loaded_bay(i, k)) continue;
      keld::PlatePressure p;
      p.id = s.id;
      p.target = keld::PlateSurfaceTarget{s.id};
      p.magnitude = kImposed;
      p.direction = {0.0, -1.0, 0.0};
      lc.plate_pressures.push_back(p);
    }
  }
  doc.analysis.load_cases.push_back(std::move(lc));
  doc.analysis.options.result_filter =
      std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  return doc;
}

// The vertical load the case puts on the slab, N (downwards positive).
double applied_load(const Slab& slab) {
  int loaded = 0;
  for (int k = 0; k < slab.bays_z; ++k) {
    for (int i = 0; i < slab.bays_x; ++i) loaded += slab.loaded_bay(i, k) ? 1 : 0;
  }
  return kFinishes * slab.area() + kImposed * kBay * kBay * loaded;
}

struct Mesh {
  std::size_t plate_nodes = 0;
  std::size_t elements = 0;
};

void refresh(KELD& doc) {
  if (auto meshed = keld::plates::refresh_plate_meshes(doc); !meshed) fail("meshing failed: " + meshed.error());
}

Mesh mesh_of(const KELD& doc) {
  std::unordered_set<std::uint32_t> nodes;
  for (const keld::PlateElement& e : doc.model.plate_elements) nodes.insert(e.node_ids.begin(), e.node_ids.end());
  return {nodes.size(), doc.model.plate_elements.size()};
}

// The target size or divisions whose mesh comes closest to `nodes` plate
// nodes. Triangles: from an estimate, corrected twice by the square root of
// the count reached (the node count goes as 1 / size²).
Slab slab_for_nodes(Slab slab, double nodes) {
  if (slab.mesh == MeshKind::Quads) {
    const double per_bay = std::sqrt(nodes / (slab.bays_x * slab.bays_z));
    slab.divisions = static_cast<std::uint32_t>(std::max(1L, std::lround(per_bay)));
    return slab;
  }
  slab.target_size = std::sqrt(slab.area() / (0.6 * nodes));
  for (int pass = 0; pass < 2; ++pass) {
    KELD doc = build_slab(slab);
    refresh(doc);
    const Mesh mesh = mesh_of(doc);
    slab.target_size *= std::sqrt(static_cast<double>(mesh.plate_nodes) / nodes);
  }
  return slab;
}

struct Row {
  Mesh mesh;
  std::size_t unknowns = 0, text_mb = 0;
  double mesh_s = 0.0, cdt_s = 0.0, asm_cold_s = 0.0, asm_s = 0.0, calc_s = 0.0, bare_s = 0.0;
  double calc_mb = 0.0, bare_mb = 0.0;
};

BareCase run_bare(const KELD& meshed) {
  KELD doc = meshed.clone();
  if (auto expanded = keld::loads::refresh_surface_load_expansions(doc); !expanded) fail(expanded.error());
  return bare_case_one(doc);
}

// The engine's answer against the applied load and CHOLMOD's solution.
void check_answer(const KELD& solved, const Slab& slab, const Eigen::MatrixXd& bare_x) {
  if (!solved.results || solved.results->loadcases.size() != 1) fail("no result for the load case");
  const keld::Results& r = solved.results->loadcases.begin()->second;
  if (!r.solver_diagnostics.converged || !r.errors_and_warnings.errors.empty()) fail("not converged");
  double reaction = 0.0;
  for (const auto& [id, node] : r.reaction_nodes) reaction += node.nodal_forces.fy;
  const double applied = applied_load(slab);
  if (!(std::abs(reaction - applied) <= 1e-6 * applied)) {
    fail("reactions " + std::to_string(reaction) + " N do not balance the load " + std::to_string(applied) + " N");
  }
  const auto n = static_cast<std::size_t>(bare_x.rows());
  double largest = 0.0;
  for (std::size_t d = 1; d < n; d += 7) largest = std::max(largest, std::abs(bare_x(static_cast<Eigen::Index>(d), 0)));
  if (!(largest > 0.0)) fail("the slab does not deflect");
  std::size_t compared = 0;
  for (const auto& [id, u] : r.displacement_nodes) {
    const std::size_t d = 7 * (static_cast<std::size_t>(id) - 1) + 1;
    if (id == 0 || d >= n) continue;
    if (!(std::abs(u.dy - bare_x(static_cast<Eigen::Index>(d), 0)) <= 1e-6 * largest)) {
      fail("node " + std::to_string(id) + ": engine and CHOLMOD disagree");
    }
    ++compared;
  }
  if (compared < n / 7) fail("the answer misses node displacements");
}

Row run(const Slab& slab, int runs) {
  Row row;
  const KELD unmeshed = build_slab(slab);
  KELD meshed;
  std::vector<double> times;
  for (int r = 0; r < 3; ++r) {
    KELD doc = unmeshed.clone();
    const auto start = Clock::now();
    refresh(doc);
    times.push_back(seconds_since(start));
    row.mesh = mesh_of(doc);
    if (r == 0) meshed = std::move(doc);
  }
  row.mesh_s = median(times);
  times.clear();
  if (slab.mesh == MeshKind::Triangles) {
    // The bay's square, its edges divided as the refresh divides loop edges
    // (equal segments no longer than the target size).
    const double segments = std::max(1.0, std::ceil(kBay / slab.target_size));
    const std::array<keld::plate_mesh::PlanePoint, 4> corners = {{{0.0, 0.0}, {kBay, 0.0}, {kBay, kBay}, {0.0, kBay}}};
    std::vector<keld::plate_mesh::PlanePoint> square;
    for (std::size_t c = 0; c < 4; ++c) {
      const auto& a = corners[c];
      const auto& b = corners[(c + 1) % 4];
      for (double j = 0.0; j < segments; ++j) {
        square.push_back({a.u + (b.u - a.u) * j / segments, a.v + (b.v - a.v) * j / segments});
      }
    }
    for (int r = 0; r < 3; ++r) {
      const auto start = Clock::now();
      std::size_t elements = 0;
      for (const keld::PlateSurface& s : unmeshed.model.plate_surfaces) {
        auto mesh = keld::plate_mesh::mesh_planar_region(square, {}, slab.target_size,
                                                         keld::PlateElementShape::Triangle, s.id);
        if (!mesh) fail(mesh.error());
        elements += mesh->elements.size();
      }
      times.push_back(seconds_since(start));
      // The refresh computes the dividing points in 3-D from the lower node
      // id, so round-off may place a refinement point differently.
      const double difference = std::abs(static_cast<double>(elements) - static_cast<double>(row.mesh.elements));
      if (!(difference <= 0.01 * static_cast<double>(row.mesh.elements))) fail("the mesher alone gives another mesh");
    }
    row.cdt_s = median(times);
  }
  const std::size_t corners = slab.mesh == MeshKind::Triangles ? 3 : 4;
  for (const keld::PlateElement& e : meshed.model.plate_elements) {
    if (e.node_ids.size() != corners) fail("an element of another shape");
  }

  const keld::assembly::ActiveMap active;
  times.clear();
  for (int r = 0; r < 4; ++r) {
    const auto start = Clock::now();
    auto k = keld::assembly::assemble_global_stiffness_matrix_sparse(meshed, active);
    const double seconds = seconds_since(start);
    if (!k) fail("assembly failed: " + k.error());
    if (r == 0) {
      row.asm_cold_s = seconds;  // also builds the DOF layout
    } else {
      times.push_back(seconds);
    }
  }
  row.asm_s = median(times);

  std::string text;
  unmeshed.to_writer(text);
  row.text_mb = text.size() >> 20;
  std::vector<double> calc, calc_mb, bare, bare_mb;
  for (int r = 0; r < runs; ++r) {
    const BareCase b = run_bare(meshed);
    bare.push_back(b.solve.seconds);
    bare_mb.push_back(b.peak_mb);
    row.unknowns = b.solve.unknowns;

    const double baseline = start_peak();
    const auto start = Clock::now();
    auto answer = keld::pipeline::calculate_from_json_internal(text);
    calc.push_back(seconds_since(start));
    calc_mb.push_back(peak_since(baseline));
    if (!answer) fail("calculation failed: " + answer.error());
    auto solved = KELD::deserialize(*answer);
    if (!solved) fail("the answer does not read back: " + solved.error().to_string());
    check_answer(*solved, slab, b.solve.x);
  }
  row.calc_s = median(calc);
  row.calc_mb = median(calc_mb);
  row.bare_s = median(bare);
  row.bare_mb = median(bare_mb);
  return row;
}

double node_count(const std::string& text) {
  char* end = nullptr;
  double count = std::strtod(text.c_str(), &end);
  const std::string_view unit = end;
  if (unit == "k" || unit == "K") {
    count *= 1e3;
  } else if (!unit.empty() || end == text.c_str()) {
    count = 0.0;
  }
  if (!(count >= 100.0 && count <= 1e7)) fail("--sizes wants plate node counts (10k, 2500) from 100 up");
  return count;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "10k,50k,100k";
  std::string mesh_text = "tri";
  std::string bays_text = "6x6";
  int repeat = 0;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--mesh", [&](const char* v) { mesh_text = v; }},
                {"--bays", [&](const char* v) { bays_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }}});
  Slab base;
  if (mesh_text == "quad") {
    base.mesh = MeshKind::Quads;
  } else if (mesh_text != "tri") {
    fail("--mesh wants tri or quad");
  }
  char tail = 0;
  if (std::sscanf(bays_text.c_str(), "%dx%d%c", &base.bays_x, &base.bays_z, &tail) != 2 || base.bays_x < 1 ||
      base.bays_z < 1) {
    fail("--bays wants NXxNZ");
  }

  print_thread_settings();
  std::printf("slab on %zu columns, %dx%d bays of %.1f m, %s; one load case, displacements and reactions kept\n"
              "seconds; peak MB the rise over the resident size before the step\n\n",
              base.columns(), base.bays_x, base.bays_z, kBay,
              base.mesh == MeshKind::Triangles ? "unstructured triangles" : "structured quadrilaterals");
  std::printf("%-8s %7s %8s %8s %8s %7s %6s %9s %7s %7s %7s %7s %7s %7s %6s %6s %6s\n", "size", "nodes", "elements",
              "unknowns", "mesh s", "k el/s", "cdt s", "asm 1st s", "asm s", "bare s", "calc s", "bare MB", "calc MB",
              "text MB", "c/bare", "MB/b", "asm %");
  bool met = true;
  std::string list = sizes_text;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    start = comma + 1;
    const double nodes = node_count(item);
    const Slab slab = slab_for_nodes(base, nodes);
    const int runs = repeat > 0 ? repeat : (nodes < 20000 ? 3 : 1);
    const Row row = run(slab, runs);
    const double rate = static_cast<double>(row.mesh.elements) / row.mesh_s;
    const double time_ratio = row.calc_s / row.bare_s, memory_ratio = row.calc_mb / row.bare_mb;
    const bool judged = row.mesh.plate_nodes >= 45000;
    const bool row_met = (!judged || time_ratio <= 1.25) && memory_ratio <= 1.5 &&
                         (slab.mesh == MeshKind::Quads || rate >= 5e5);
    met = met && row_met;
    std::printf("%-8s %7zu %8zu %8zu %8.3f %7.0f %6.3f %9.3f %7.3f %7.3f %7.3f %7.0f %7.0f %7zu %6.2f %6.2f %6.1f %s\n",
                item.c_str(), row.mesh.plate_nodes, row.mesh.elements, row.unknowns, row.mesh_s, rate / 1e3, row.cdt_s,
                row.asm_cold_s, row.asm_s, row.bare_s, row.calc_s, row.bare_mb, row.calc_mb, row.text_mb, time_ratio,
                memory_ratio, 100.0 * row.asm_s / row.bare_s, row_met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::printf("\ntargets: calculation <= 1.25x bare from 50k nodes, peak <= 1.5x bare, meshing >= 500k triangles/s: "
              "%s\n",
              met ? "all met" : "NOT all met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_plates: %s\n", error.what());
  return 1;
}
