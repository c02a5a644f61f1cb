/*
 * Builds the seismic mass matrix and turns the eigenpairs solved with it into mass-normalised
 * modes. The mass is the optional structural part plus a diagonal that converts the
 * gravity-direction loads of chosen load cases into nodal masses. missing_mass_error is meant to
 * run on that matrix before the eigen solve, and seismic_modes after it with the same matrix,
 * since both the norm and M·φ are taken from it.
 */
#include "analysis/seismic_analysis/seismic_modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/modal/mass_matrix.h"
#include "functions/dof_layout/node_dof_index.h"

namespace keld::seismic_analysis {

namespace {

// Standard gravity, used when the model's gravity factor is (near) zero.
constexpr double kStandardGravity = 9.81;

// Looks for a released DOF in block 0. source_mass_diagonal writes to the three DOFs at a node's
// start alone, so a separately released translation would receive no source mass.
[[nodiscard]] bool releases_a_translation(const dof_layout::DofLayout& layout) {
  return std::ranges::any_of(layout.released(), [](const dof_layout::ReleasedDof& d) { return d.block == 0; });
}

// Gives 0 for a model without nodes, and the loop over ids from 1 then does nothing. Ids may have
// gaps, so this is a bound and not a node count.
[[nodiscard]] std::uint32_t largest_node_id(const KELD& model) {
  std::uint32_t largest = 0;
  for (const Node& node : model.model.nodes) largest = std::max(largest, node.id);
  return largest;
}

}  // namespace

// Adds, per source and node, the load along gravity times psi over g to the three translations. A
// load of 981 with psi = 0.3 and g = 9.81 gives a mass of 30. Sources add up, also when two name
// the same case.
std::expected<Eigen::VectorXd, std::string> source_mass_diagonal(
    const KELD& model, std::span<const SeismicMassSource> sources, std::size_t n) {
  const std::array<double, 3>& direction = model.analysis.options.gravity_direction;
  const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  // Normalises the direction, so (0, 0, −2) becomes (0, 0, −1). The lower limit avoids a division
  // by zero: a zero direction stays zero and yields no mass.
  const double scale = 1.0 / std::max(length, 1e-12);
  const std::array<double, 3> down{direction[0] * scale, direction[1] * scale, direction[2] * scale};
  // The sign is dropped because g is only a divisor here and a negative one would give negative
  // mass.
  const double factor = std::abs(model.analysis.options.gravity_factor);
  const double g = factor > 1e-12 ? factor : kStandardGravity;
  const std::uint32_t largest = largest_node_id(model);

  Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
  for (const SeismicMassSource& source : sources) {
    const bool known = std::ranges::any_of(model.analysis.load_cases,
                                           [&](const LoadCase& c) { return c.id == source.load_case_id; });
    if (!known) return std::unexpected(fmt::format(fmt::runtime(kMassSourceUnknownCase), source.load_case_id));
    Eigen::VectorXd load;
    // Load assembly reports by exception, while callers here expect an error value. Other
    // exception types pass through.
    try {
      load = loads::assemble_load_vector_for_case_core_with_hinges(model, source.load_case_id, loads::HingeLoadState{});
    } catch (const std::runtime_error& e) {
      return std::unexpected(std::string(e.what()));
    }
    // Added before the loads are read, so the part of the pretension forces along gravity counts
    // as mass too.
    loads::add_pretension_equiv_load(model, load);
    for (std::uint32_t id = 1; id <= largest; ++id) {
      const auto b = static_cast<Eigen::Index>(dof_layout::node_dof_start(id));
      // Leaving the loop instead of skipping the node relies on the DOF start growing with the id.
      if (b + 2 >= load.size() || b + 2 >= diagonal.size()) break;
      const double along = load[b] * down[0] + load[b + 1] * down[1] + load[b + 2] * down[2];
      if (along == 0.0) continue;
      // The magnitude is taken after the loads of one case have been netted at the node. Net loads
      // of 50 and −20 in two sources with equal psi therefore count as 70.
      const double mass = std::abs(along) * source.psi / g;
      // Gravity only measures the mass; its inertia acts equally along all three axes.
      for (Eigen::Index c = 0; c < 3; ++c) diagonal[b + c] += mass;
    }
  }
  return diagonal;
}

std::expected<sparse::SparseMatrix, std::string> assemble_mass_with_sources_sparse(
    const KELD& model, MassFormulation formulation, bool include_structural_mass,
    std::span<const SeismicMassSource> sources) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(model);
  const std::size_t n = layout->number_of_dofs();

  // An empty matrix of full size, so that the result has the right dimensions even without
  // structural mass or sources.
  sparse::SparseMatrix mass = sparse::SparseAssembler(n).to_csc();
  if (include_structural_mass) {
    std::expected<sparse::SparseMatrix, std::string> structural =
        modal::assemble_global_mass_matrix_sparse(model, formulation);
    if (!structural) return std::unexpected(std::move(structural.error()));
    mass = std::move(*structural);
  }
  if (sources.empty()) return mass;

  // Comes after the early return, so a model with released translations is refused only when it
  // has mass sources.
  if (releases_a_translation(*layout)) return std::unexpected(std::string(kMassSourceScissorTranslation));
  std::expected<Eigen::VectorXd, std::string> diagonal = source_mass_diagonal(model, sources, n);
  if (!diagonal) return std::unexpected(std::move(diagonal.error()));
  std::vector<std::pair<std::size_t, double>> entries;
  for (Eigen::Index i = 0; i < diagonal->size(); ++i) {
    // Zeros are left out to keep the matrix free of needless stored entries.
    if ((*diagonal)[i] != 0.0) entries.emplace_back(static_cast<std::size_t>(i), (*diagonal)[i]);
  }
  return sparse::sparse_add_diagonal(mass, entries);
}

std::expected<sparse::SparseMatrix, std::string> assemble_seismic_mass_matrix_sparse(
    const KELD& model, const SeismicAnalysisSettings& settings) {
  return assemble_mass_with_sources_sparse(model, settings.mass_formulation, settings.include_structural_mass,
                                           settings.mass_sources);
}

// Succeeds, with nullopt, at the first non-zero entry whose row and column are both free. An entry
// coupling a free DOF to a held one does not count, as the held one cannot move.
std::optional<std::string> missing_mass_error(const sparse::SparseMatrix& mass,
                                              std::span<const std::uint64_t> constrained,
                                              const SeismicAnalysisSettings& settings) {
  const std::size_t n = mass.ncols();
  std::vector<bool> held(n, false);
  for (const std::uint64_t d : constrained) {
    if (d < n) held[static_cast<std::size_t>(d)] = true;
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (held[c]) continue;
    const auto rows = mass.col_rows(c);
    const auto values = mass.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      if (values[p] != 0.0 && rows[p] < n && !held[rows[p]]) return std::nullopt;
    }
  }
  // The wording tells apart sources that were never given and sources that produced no usable
  // mass.
  const std::string_view sources = settings.mass_sources.empty() ? kNoMassSourcesGiven : kNoMassFromSources;
  return settings.include_structural_mass ? fmt::format(kNoMassStructuralOn, sources)
                                          : fmt::format(kNoMassStructuralOff, sources);
}

// Keeps one mode per pair, in the same order, so mode numbers match the eigen solution. A vector
// of the wrong length throws instead of returning an error, as it is a programming mistake and not
// bad input.
std::vector<SeismicMode> seismic_modes(const sparse::SparseMatrix& mass, std::span<const eigen::EigenPair> pairs) {
  const auto n = static_cast<Eigen::Index>(mass.nrows());
  Eigen::MatrixXd vectors(n, static_cast<Eigen::Index>(pairs.size()));
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (pairs[k].vector.size() != n) {
      throw std::logic_error("Seismic analysis: a mode vector does not match the mass matrix.");
    }
    vectors.col(static_cast<Eigen::Index>(k)) = pairs[k].vector;
  }
  // One product for every mode: M v gives both the mass norm and, scaled,
  // M φ.
  Eigen::MatrixXd mass_vectors = sparse::spmm_sparse_dense(mass, vectors);

  std::vector<SeismicMode> modes;
  modes.reserve(pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto col = static_cast<Eigen::Index>(k);
    SeismicMode mode;
    const double value = pairs[k].value;
    mode.omega = value > 0.0 ? std::sqrt(value) : 0.0;  // negative and NaN alike
    // The limit equals the one below which the response spectrum gives a mode no displacement. For
    // an eigenvalue of 100, ω is 10 and the period about 0.628.
    mode.period = mode.omega > 1e-12 ? 2.0 * std::numbers::pi / mode.omega : std::numeric_limits<double>::infinity();
    const double norm_squared = vectors.col(col).dot(mass_vectors.col(col));
    // A norm squared of 4 gives the scale 0.5, after which φᵀMφ = 1. A norm that is zero,
    // negative, NaN or infinite gives 0, and the mode is kept with zero vectors: its Γ is then 0
    // in every direction.
    const double scale = norm_squared > 0.0 && std::isfinite(norm_squared) ? 1.0 / std::sqrt(norm_squared) : 0.0;
    if (scale > 0.0) {
      mode.mode_vector = scale * vectors.col(col);
      mode.mass_times_mode = scale * mass_vectors.col(col);
    } else {
      mode.mode_vector = Eigen::VectorXd::Zero(n);
      mode.mass_times_mode = Eigen::VectorXd::Zero(n);
    }
    modes.push_back(std::move(mode));
  }
  return modes;
}

}  // namespace keld::seismic_analysis
