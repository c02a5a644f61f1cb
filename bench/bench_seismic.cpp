// The modal response-spectrum analysis on the benchmark frames beside the
// modal analysis alone with the same modes and CHOLMOD's bare work on the
// same stiffness, in the same run.
//
// For every frame size (frames.h) one document with load case G of
// frame_loads.h (read by the bare solve only); the seismic mass is the
// structure's own, consistent, so the seismic and the modal analysis solve
// the same eigenproblem. Every step on its own copy:
//   bare     CHOLMOD by itself on the engine's system of load case G
//            (bare_case_one: analyse, factorise, one solve);
//   modal    the modal analysis, first 30 modes (`modal::solve_modal`);
//   seismic  the seismic analysis as the calculation runs it
//            (`seismic_analysis::solve_seismic`): operator, seismic mass,
//            the 30 modes, then the modal response spectrum along the two
//            axes across gravity (X and Z), modes combined by CQC (5 %
//            damping) over every node displacement, reaction and member
//            block, directions by SRSS;
//   eig      the eigen solver alone on the seismic analysis' operator and
//            mass (30 pairs), its iteration count `it`;
//   mrsa     the response-spectrum step alone on those modes
//            (`seismic_analysis::seismic_mrsa`): the per-mode results, the
//            scaling per direction, CQC and the directional combination.
// Peak MB is the rise of the process's resident high-water mark over the
// resident size just before the step (reset through /proc/self/clear_refs).
//
// Before a row is printed: 30 modes without an "eigen_not_converged"
// warning in both analyses, the seismic periods those of the modal
// analysis; two directions, each with 30 mode rows, a positive base shear
// and a participating mass ratio in (0, 1]; the combined result with a
// displacement for every node, a reaction for every supported node and a
// member result with its end forces for every member; the step alone gives
// the driver's base shears.
//
// Target: seismic within 1.3x modal from 10k nodes up.
//
//   bench_seismic [--sizes LIST] [--repeat R]
//
// LIST as for bench_assembly (default 1k,10k,25k); R the runs of each
// figure, the median printed (default 3 below 5k nodes, 1 from there on).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/eigen_analysis/eigen_common.h"
#include "analysis/modal/modal_analysis.h"
#include "analysis/seismic_analysis/modal_response_spectrum.h"
#include "analysis/seismic_analysis/seismic_analysis.h"
#include "analysis/seismic_analysis/seismic_modes.h"
#include "frame_loads.h"
#include "frames.h"
#include "functions/eigen/eigen_solver.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr std::uint32_t kModes = 30;
constexpr std::size_t kDirections = 2;

bool has_warning(const std::vector<keld::SolverMessage>& warnings, std::string_view code) {
  return std::ranges::any_of(warnings, [&](const keld::SolverMessage& m) { return m.code == code; });
}

keld::SeismicAnalysisSettings seismic_settings() {
  keld::SeismicAnalysisSettings s;
  s.method = keld::SeismicMethod::ModalResponseSpectrum;
  s.num_modes = kModes;
  s.mass_formulation = keld::MassFormulation::Consistent;
  s.include_structural_mass = true;
  // Ground C, type 1, a_g 2 m/s², q 4: a steel moment frame.
  s.spectrum_x = keld::EurocodeParametric{2.0, keld::GroundType::C, keld::SpectrumType::Type1, 4.0, 0.2};
  s.modal_combination = keld::ModalCombination::CQC;
  s.damping = 0.05;
  s.directional_combination = keld::DirectionalCombination::SRSS;
  return s;  // directions none: the two axes across gravity
}

struct Row {
  Step bare, modal, seismic, eig, mrsa;
  std::size_t unknowns = 0;
  std::size_t quantities = 0;  // combined values per mode: 7 per node, reaction and member block, and sample
  std::uint32_t iterations = 0;
  double t1 = 0.0;                        // first period, s
  double shear_x = 0.0, shear_z = 0.0;    // base shears, kN
  double mass_ratio_x = 0.0;              // participating mass ratio along X
};

std::size_t supported_nodes(const KELD& doc) {
  return static_cast<std::size_t>(
      std::ranges::count_if(doc.model.nodes, [](const keld::Node& n) { return n.nodal_support.has_value(); }));
}

// The checks on one seismic result before its figures count.
void check_seismic(const KELD& doc, const keld::SeismicResults& seismic, const keld::ModalResults& modal) {
  if (has_warning(seismic.warnings, "eigen_not_converged")) fail("seismic analysis did not converge");
  if (!seismic.modal_response_spectrum) fail("no modal response spectrum results");
  const keld::MrsaResults& mrsa = *seismic.modal_response_spectrum;
  if (mrsa.per_direction.size() != kDirections) fail("seismic analysis gave " + std::to_string(mrsa.per_direction.size()) + " directions");
  for (const keld::SeismicDirectionResult& d : mrsa.per_direction) {
    if (d.modes.size() != kModes) fail("seismic analysis gave " + std::to_string(d.modes.size()) + " modes");
    for (std::size_t j = 0; j < kModes; ++j) {
      const double t = d.modes[j].period.value_or(0.0);
      const double expected = modal.modes[j].period.value_or(0.0);
      if (!(expected > 0.0 && std::fabs(t - expected) <= 1e-6 * expected)) {
        fail("mode " + std::to_string(j + 1) + ": seismic period differs from the modal analysis'");
      }
    }
    if (!(d.base_shear > 0.0) || !std::isfinite(d.base_shear)) fail("base shear not positive");
    if (!(d.participating_mass_ratio > 0.0 && d.participating_mass_ratio <= 1.0 + 1e-9)) {
      fail("participating mass ratio out of (0, 1]");
    }
  }
  const keld::Results& combined = mrsa.combined;
  if (combined.displacement_nodes.size() != doc.model.nodes.size()) fail("combined result misses node displacements");
  if (combined.reaction_nodes.size() != supported_nodes(doc)) fail("combined result misses reactions");
  if (combined.member_results.size() != doc.model.members.size()) fail("combined result misses members");
  for (const auto& [id, member] : combined.member_results) {
    if (!member.start_node_forces_block() || !member.local_end_forces_block()) {
      fail("member " + std::to_string(id) + " without its end forces");
    }
  }
}

std::size_t combined_quantities(const keld::Results& r) {
  std::size_t rows = 7 * (r.displacement_nodes.size() + r.reaction_nodes.size());
  for (const auto& [id, member] : r.member_results) rows += 7 * (6 + member.section_forces().size());
  return rows;
}

Row run(const FrameSize& size) {
  KELD base = build_frame(size);
  add_load_cases(base, size, 1);
  const keld::SeismicAnalysisSettings settings = seismic_settings();
  Row row;

  {
    const BareCase bare = bare_case_one(base);
    row.bare = {bare.solve.seconds, bare.peak_mb};
    row.unknowns = bare.solve.unknowns;
  }

  keld::ModalResults modal;
  {
    keld::ModalAnalysisSettings modal_settings;
    modal_settings.num_modes = kModes;
    modal_settings.mass_formulation = keld::MassFormulation::Consistent;
    row.modal = timed([&] {
      auto solved = keld::modal::solve_modal(base, modal_settings);
      if (!solved) fail("modal analysis: " + solved.error());
      modal = std::move(*solved);
    });
    if (has_warning(modal.warnings, "eigen_not_converged")) fail("modal analysis did not converge");
    if (modal.modes.size() != kModes) fail("modal analysis gave " + std::to_string(modal.modes.size()) + " modes");
  }

  {
    keld::SeismicResults seismic;
    row.seismic = timed([&] {
      auto solved = keld::seismic_analysis::solve_seismic(base, settings);
      if (!solved) fail("seismic analysis: " + solved.error());
      seismic = std::move(*solved);
    });
    check_seismic(base, seismic, modal);
    const keld::MrsaResults& mrsa = *seismic.modal_response_spectrum;
    row.t1 = *mrsa.per_direction[0].modes[0].period;
    row.shear_x = mrsa.per_direction[0].base_shear / 1e3;
    row.shear_z = mrsa.per_direction[1].base_shear / 1e3;
    row.mass_ratio_x = mrsa.per_direction[0].participating_mass_ratio;
    row.quantities = combined_quantities(mrsa.combined);
  }

  // The driver's pieces: the eigen solve, then the response spectrum alone.
  {
    auto op = keld::modal::eigen_operator_for_dynamic_analysis(base, std::nullopt, false,
                                                               keld::seismic_analysis::kSeismicAnalysisName);
    if (!op) fail("seismic operator: " + op.error());
    auto mass = keld::seismic_analysis::assemble_seismic_mass_matrix_sparse(base, settings);
    if (!mass) fail("seismic mass: " + mass.error());
    auto held = keld::constraints::collect_constrained_dofs_full(base, {});
    if (!held) fail("constrained DOFs: " + held.error());
    keld::eigen::EigenSolution solution;
    row.eig = timed([&] {
      auto solved = keld::eigen::smallest_eigenpairs(
          op->op, *mass, *held, kModes, settings.tolerance.value_or(keld::eigen_analysis::kDefaultTolerance),
          settings.max_iterations.value_or(keld::eigen_analysis::kDefaultMaxIterations));
      if (!solved) fail("eigen solver: " + solved.error());
      solution = std::move(*solved);
    });
    if (!solution.converged) fail("eigen solver did not converge in " + std::to_string(solution.iterations));
    row.iterations = solution.iterations;
    const std::vector<keld::seismic_analysis::SeismicMode> modes =
        keld::seismic_analysis::seismic_modes(*mass, solution.pairs);
    keld::MrsaResults mrsa;
    row.mrsa = timed([&] {
      auto solved = keld::seismic_analysis::seismic_mrsa(base, settings, *mass, modes, *op);
      if (!solved) fail("response spectrum: " + solved.error());
      mrsa = std::move(*solved);
    });
    if (mrsa.per_direction.size() != kDirections) fail("response spectrum step gave other directions");
    const double shear_x = mrsa.per_direction[0].base_shear / 1e3;
    if (!(std::fabs(shear_x - row.shear_x) <= 1e-6 * row.shear_x)) fail("response spectrum step: other base shear");
  }
  return row;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,10k,25k";
  int repeat = 0;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }}});
  print_thread_settings();
  std::printf(
      "seismic analysis (%u modes, consistent structural mass, response spectrum along X and Z, CQC 5 %%, "
      "directions by SRSS)\n"
      "beside the modal analysis alone (%u modes) and CHOLMOD alone (analyse + factorise + one solve);\n"
      "eig and mrsa: the seismic analysis' eigen solve and response-spectrum step each alone\n"
      "seconds and peak MB (rise over the resident size before the step), medians\n\n",
      kModes, kModes);
  std::printf("%-9s %6s %8s %9s %7s %7s %7s %7s %4s %7s %7s %7s %7s %7s %7s %6s %8s %8s %5s %8s %s\n", "frame",
              "nodes", "unknowns", "quantity", "bare s", "modal s", "seis s", "eig s", "it", "mrsa s", "bare MB",
              "modalMB", "seis MB", "eig MB", "mrsa MB", "T1 s", "Vx kN", "Vz kN", "mx", "seis/mod", "");
  bool all_met = true;
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    std::vector<Row> rows;
    for (int r = 0; r < runs; ++r) rows.push_back(run(size));
    const double modal = median_of(rows, [](const Row& r) { return r.modal.seconds; });
    const double seismic = median_of(rows, [](const Row& r) { return r.seismic.seconds; });
    const double ratio = seismic / modal;
    const bool counted = size.nodes() >= 10000;
    const bool met = ratio <= 1.3;
    if (counted) all_met = all_met && met;
    std::printf(
        "%-9s %6zu %8zu %9zu %7.3f %7.3f %7.3f %7.3f %4.0f %7.3f %7.0f %7.0f %7.0f %7.0f %7.0f %6.3f %8.0f %8.0f "
        "%5.2f %8.2f %s\n",
        size.name().c_str(), size.nodes(), rows.front().unknowns, rows.front().quantities,
        median_of(rows, [](const Row& r) { return r.bare.seconds; }), modal, seismic,
        median_of(rows, [](const Row& r) { return r.eig.seconds; }),
        median_of(rows, [](const Row& r) { return static_cast<double>(r.iterations); }),
        median_of(rows, [](const Row& r) { return r.mrsa.seconds; }),
        median_of(rows, [](const Row& r) { return r.bare.peak_mb; }),
        median_of(rows, [](const Row& r) { return r.modal.peak_mb; }),
        median_of(rows, [](const Row& r) { return r.seismic.peak_mb; }),
        median_of(rows, [](const Row& r) { return r.eig.peak_mb; }),
        median_of(rows, [](const Row& r) { return r.mrsa.peak_mb; }), rows.front().t1, rows.front().shear_x,
        rows.front().shear_z, rows.front().mass_ratio_x, ratio, counted ? (met ? "met" : "MISSED") : "");
    std::fflush(stdout);
  }
  std::printf("\ntarget: seismic <= 1.3x modal from 10k nodes up: %s\n", all_met ? "met" : "NOT met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_seismic: %s\n", error.what());
  return 1;
}
