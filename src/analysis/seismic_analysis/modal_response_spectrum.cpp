/*
 * Turns mass-normalised modes into combined seismic results in two stages. mode_columns runs once
 * and recovers the response of the modes at u = φ, flattened into a matrix; analyse_direction then
 * runs per direction, works out one scale per mode and combines the scaled columns, so no recovery
 * is repeated for a second direction. The combination rule, with its ρ matrix under CQC, depends
 * on the frequencies and damping alone and is also built once. Mode order is shared state: column
 * k, scale k, shear k and row k of ρ must all belong to modes[k]. The directional combination
 * comes last, and an error at any stage ends the run.
 */
#include "analysis/seismic_analysis/modal_response_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/loads/load_selection.h"
#include "analysis/reactions/nodal_equilibrium.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/results/build_results.h"
#include "analysis/results/member_results.h"
#include "analysis/results/results_record.h"
#include "analysis/seismic_analysis/directional_combination.h"
#include "analysis/seismic_analysis/directions.h"
#include "analysis/seismic_analysis/influence_vector.h"
#include "analysis/solver_state/solver_state.h"
#include "base/huge_pages.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/parallel/first_error.h"
#include "functions/parallel/thread_pool.h"
#include "functions/seismic/combination_rules.h"
#include "functions/seismic/design_spectrum.h"

namespace keld::seismic_analysis {

namespace {

// A limit on ω itself, not on ω². A mode at or below it keeps the scale 0, since dividing by ω²
// would blow up. seismic_modes gives an infinite period below the same value.
constexpr double kNoFrequency = 1e-12;

// The reaction of mode φ: K·φ − ω²·M·φ at every held DOF, a spring's own
// force −k·φ where a spring holds the component, 0 elsewhere.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> mode_reactions(const KELD& model, const SeismicMode& mode,
                                                                        const Eigen::VectorXd& stiffness_times_mode,
                                                                        std::span<const std::uint64_t> held,
                                                                        const modal::DynamicOperator& op) {
  // The spring forces come first because this call sizes and fills the vector; the loop then adds
  // to it, so a component that also has a spring force keeps it.
  auto reactions = reactions::compute_support_spring_reaction_vector_verbose(model, mode.mode_vector, op.support_forces,
                                                                             support_utils::ReleasedDofs{});
  if (!reactions) return std::unexpected(std::move(reactions.error()));
  const double lambda = mode.omega * mode.omega;
  for (const std::uint64_t dof : held) {
    const auto i = static_cast<Eigen::Index>(dof);
    // With ω = 10, (K·φ)ᵢ = 50 and (M·φ)ᵢ = 0.2 this adds 50 − 100·0.2 = 30. The bound check
    // covers the reaction vector alone: both products are read at the same index and must be at
    // least as long.
    if (i < reactions->size()) (*reactions)[i] += stiffness_times_mode[i] - lambda * mode.mass_times_mode[i];
  }
  return reactions;
}

// The response of mode φ itself (u = φ), members recovered to first order
// with the operator's support data. A mode is a response to inertia alone:
// no span load of any case or combination and no pretension of a tie or
// strut enters its recovery, which is therefore linear in u, so the
// response to u = c·φ is c times this one (whatever the sign the eigen
// solver gave φ).
[[nodiscard]] std::expected<Results, std::string> unit_mode_result(const KELD& model, const SeismicMode& mode,
                                                                   std::size_t index,
                                                                   const Eigen::VectorXd& stiffness_times_mode,
                                                                   std::span<const std::uint64_t> held,
                                                                   const modal::DynamicOperator& op) {
  // No solve stands behind a mode, so a default state fills the parameters a static solve would
  // take from its own. The active map and the support and hinge data come from the operator
  // instead.
  const solver_state::SolverState state{};
  if (rigid_links::needs_dense_rigid_path(model)) {
    // Eliminated links carry forces that K φ does not hold: the mode is the
    // static response to its inertia forces ω² M φ, and the reactions follow
    // from the balance of each node and rigid group, as in a static solve.
    const Eigen::VectorXd inertia = mode.omega * mode.omega * mode.mass_times_mode;
    // Reactions and member results come out of this one call, so this branch needs neither K·φ nor
    // the held DOFs.
    std::expected<reactions::ReactionsAndMemberResults, std::string> composed =
        reactions::compose_support_reactions_under_load_vector(model, state, inertia, mode.mode_vector,
                                                               op.active_map, op.support_forces, op.hinge_forces);
    if (!composed) return std::unexpected(std::move(composed.error()));
    return results::build_results_only(model, state, fmt::format("mode {}", index + 1), std::nullopt,
                                       mode.mode_vector, composed->reactions, op.active_map,
                                       std::move(composed->member_results));
  }
  std::expected<Eigen::VectorXd, std::string> reactions =
      mode_reactions(model, mode, stiffness_times_mode, held, op);
  if (!reactions) return std::unexpected(std::move(reactions.error()));
  // Any constant term would break the later scaling: a member force a·u + c, taken at u = φ and
  // multiplied by 3, would carry 3·c instead of c. Hence no loads and no pretension here.
  results::MemberResultMap members = results::compute_member_results_from_displacement(
      model, loads::kNoLoads, mode.mode_vector, op.active_map,
      results::SolvedAs{.pretension = elements::Pretension::Excluded}, op.hinge_forces,
      state.hinge_secant_state, state.self_weight_factor);
  return results::build_results_only(model, state, fmt::format("mode {}", index + 1), std::nullopt, mode.mode_vector,
                                     *reactions, op.active_map, std::move(members));
}

// Every mode's unit response flattened, one column per mode: the first
// mode's record fixes the layout, the others are built in parallel on the
// shared pool, each written into its column and dropped at once.
struct ModeColumns {
  // Empty until the first record exists. It is filled in every value mode_columns returns, so
  // analyse_direction dereferences it without a check.
  std::optional<seismic::ResultsLayout> layout;
  // One row per entry of the layout, one column per mode in the order of the modes.
  Eigen::MatrixXd values;
};

// Needs at least one mode: modes[0] is read unchecked, and modes.size() - 1 would wrap around at
// zero. seismic_mrsa keeps this by calling it only when there are modes.
[[nodiscard]] std::expected<ModeColumns, std::string> mode_columns(const KELD& model,
                                                                   std::span<const SeismicMode> modes,
                                                                   const modal::DynamicOperator& op) {
  // Collected once and then only read, so the parallel tasks can share it.
  std::expected<std::vector<std::uint64_t>, std::string> held =
      constraints::collect_constrained_dofs_full(model, support_utils::ReleasedDofs{});
  if (!held) return std::unexpected(std::move(held.error()));
  const auto n = static_cast<Eigen::Index>(op.op.nrows());
  const auto count = static_cast<Eigen::Index>(modes.size());
  // The shapes are gathered side by side so that K·φ of all modes is one sparse product. They are
  // released right after it, before the result matrix is allocated.
  Eigen::MatrixXd shapes(n, count);
  for (Eigen::Index k = 0; k < count; ++k) shapes.col(k) = modes[static_cast<std::size_t>(k)].mode_vector;
  const Eigen::MatrixXd stiffness_shapes = sparse::spmm_sparse_dense(op.op, shapes);
  shapes.resize(0, 0);

  ModeColumns out;
  {
    // The first mode is built alone because its record decides the number of rows. The enclosing
    // block drops that record before the parallel part starts.
    std::expected<Results, std::string> first =
        unit_mode_result(model, modes[0], 0, stiffness_shapes.col(0), *held, op);
    if (!first) return std::unexpected(std::move(first.error()));
    out.layout.emplace(*first);
    // resize leaves the values uninitialised. That is sound only because every column is written
    // in full before the matrix is returned; on an error the matrix is dropped.
    out.values.resize(static_cast<Eigen::Index>(out.layout->rows()), count);
    // Written first by the parallel tasks below: huge pages spare them most
    // of the page faults, which they would otherwise take in turn.
    base::advise_huge_pages(out.values.data(), static_cast<std::size_t>(out.values.size()) * sizeof(double));
    seismic::flatten_into(*out.layout, *first, out.values.col(0));
  }
  parallel::FirstError error;
  // The first column is already done, so the range is one shorter and shifted: with 4 modes i runs
  // over 0..2 and k over 1..3.
  parallel::parallel_for_ranges(modes.size() - 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !error.stopped(); ++i) {
      const std::size_t k = i + 1;
      const auto col = static_cast<Eigen::Index>(k);
      std::expected<Results, std::string> result =
          unit_mode_result(model, modes[k], k, stiffness_shapes.col(col), *held, op);
      // The return leaves this task, not mode_columns. The error waits in the shared object, and
      // the other tasks look at it before starting their next mode.
      if (!result) {
        error.offer(std::move(result.error()));
        return;
      }
      // Each task writes to its own columns and only reads the layout, so no lock is needed.
      seismic::flatten_into(*out.layout, *result, out.values.col(col));
    }
  });
  // Must come before the return of the columns: after a failure some of them were never written.
  if (std::optional<std::string> failed = error.take()) return std::unexpected(std::move(*failed));
  return out;
}

// Fills one direction from the shared columns. For Γ = 20, Sd = 2, ω = 10 and a total mass of
// 1000, the scale is 20·2/100 = 0.4, the effective mass 400, its ratio 0.4 and the base shear 800.
[[nodiscard]] std::expected<SeismicDirectionResult, std::string> analyse_direction(
    const SeismicAnalysisSettings& settings, SeismicDirection direction, const Eigen::VectorXd& influence,
    const sparse::SparseMatrix& mass, std::span<const SeismicMode> modes, const ModeColumns& columns,
    const seismic::CombinationRule& rule) {
  const ResponseSpectrum& spectrum = settings.spectrum_for(direction);
  const Eigen::MatrixXd influence_column = influence;
  // The whole rᵀMr, with the mass on supported DOFs included. The mass ratios below can therefore
  // stay under 1 even with a full set of modes; mode_coverage_warnings measures against the
  // movable part instead.
  const double total_mass = influence.dot(sparse::spmm_sparse_dense(mass, influence_column).col(0));

  SeismicDirectionResult out;
  out.direction = direction;
  out.total_seismic_mass = total_mass;
  // Starting at zero matters: a mode without frequency is never assigned a scale, and its column
  // then adds nothing to the combination.
  Eigen::VectorXd scales = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(modes.size()));
  std::vector<double> shears;
  double effective_sum = 0.0;
  for (std::size_t k = 0; k < modes.size(); ++k) {
    const SeismicMode& mode = modes[k];
    const double gamma = influence.dot(mode.mass_times_mode);
    const double sd = seismic::sd(spectrum, mode.period);
    if (mode.omega > kNoFrequency) {
      const double scale = gamma * sd / (mode.omega * mode.omega);
      if (!std::isfinite(scale)) {
        // The scaled shape is formed only in this failing case, to let the common check word the
        // error for the mode.
        std::expected<void, std::string> finite =
            results::check_finite_solution(fmt::format("mode {}", k + 1), scale * mode.mode_vector);
        if (!finite) return std::unexpected(std::move(finite.error()));
      }
      scales[static_cast<Eigen::Index>(k)] = scale;
    }
    SeismicModeContribution row;
    row.mode = static_cast<std::uint32_t>(k + 1);
    // An infinite period is not stored; the field keeps its default. The rest of the row is still
    // filled, so row numbers match the mode numbers.
    if (std::isfinite(mode.period)) row.period = mode.period;
    row.spectral_acceleration = sd;
    row.participation_factor = gamma;
    // Γ² is the effective mass only because φᵀMφ = 1; with another normalisation it would have to
    // be divided by φᵀMφ.
    row.effective_mass = gamma * gamma;
    row.effective_mass_ratio = total_mass > 0.0 ? row.effective_mass / total_mass : 0.0;
    row.base_shear = row.effective_mass * sd;
    shears.push_back(row.base_shear);
    effective_sum += row.effective_mass;
    out.modes.push_back(row);
  }
  out.participating_mass_ratio = total_mass > 0.0 ? effective_sum / total_mass : 0.0;
  // Combined from the modal shears with the same rule as the responses, not summed from combined
  // reactions, which have lost their signs. Under SRSS, shears of 300 and 400 give 500.
  out.base_shear = std::holds_alternative<seismic::Cqc>(rule)
                       ? seismic::cqc_combine(shears, std::get<seismic::Cqc>(rule).rho)
                       : seismic::srss(shears);
  out.combined = seismic::build_combined_results(fmt::format("Seismic MRSA {}", direction), *columns.layout,
                                                 seismic::combine_scaled_columns(columns.values, scales, rule));
  return out;
}

}  // namespace

std::expected<MrsaResults, std::string> seismic_mrsa(const KELD& model, const SeismicAnalysisSettings& settings,
                                                     const sparse::SparseMatrix& mass,
                                                     std::span<const SeismicMode> modes,
                                                     const modal::DynamicOperator& op) {
  MrsaResults out;
  const std::vector<SeismicDirection> directions =
      analysed_directions(settings, model.analysis.options.gravity_direction);
  std::vector<Results> per_direction;
  // Without directions or modes the combination below receives an empty list, and mode_columns is
  // never reached.
  if (!directions.empty() && !modes.empty()) {
    std::expected<ModeColumns, std::string> columns = mode_columns(model, modes, op);
    if (!columns) return std::unexpected(std::move(columns.error()));

    // SRSS is the fallback for every setting other than CQC.
    seismic::CombinationRule rule = seismic::Srss{};
    if (settings.modal_combination == ModalCombination::CQC) {
      std::vector<double> omegas;
      // Taken in mode order, so that entry (i, j) of ρ couples columns i and j.
      for (const SeismicMode& mode : modes) omegas.push_back(mode.omega);
      rule = seismic::Cqc{seismic::cqc_rho_matrix(omegas, settings.damping)};
    }
    for (const SeismicDirection direction : directions) {
      const Eigen::VectorXd influence = influence_vector(model, direction);
      std::expected<SeismicDirectionResult, std::string> row =
          analyse_direction(settings, direction, influence, mass, modes, *columns, rule);
      if (!row) return std::unexpected(std::move(row.error()));
      // The copy has to be taken before the next line moves the row away.
      per_direction.push_back(row->combined);
      out.per_direction.push_back(std::move(*row));
    }
  }
  out.combined = combine_seismic_directional(per_direction, settings.directional_combination, "Seismic MRSA combined");
  return out;
}

}  // namespace keld::seismic_analysis
