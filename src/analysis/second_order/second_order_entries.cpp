#include "analysis/second_order/second_order_entries.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/predictors.h"
#include "analysis/contact/contact_iteration.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/second_order_solve.h"
#include "base/lookup.h"
#include "models/keld/model_features.h"

namespace keld::second_order {

namespace {

constexpr const char* kPlatesRefused = "Second-order plate analysis is not implemented yet.";

// What both entries do before any load is assembled. The plates have no
// geometric stiffness nor a large-rotation form here, so a plate model
// (plate elements, or surfaces that would be meshed into them) is refused
// rather than solved as if its plates were linear.
std::expected<void, std::string> prepare(KELD& model) {
  if (auto expanded = loads::refresh_surface_load_expansions(model); !expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  if (!model.model.plate_elements.empty() || !model.model.plate_surfaces.empty()) {
    return std::unexpected(std::string(kPlatesRefused));
  }
  return {};
}

// One driver run of a combination. The load vector is assembled anew for
// each run, from the hinge forces and secant state as they stand then.
std::expected<solver_state::SolvedState, std::string> solve_combination_once(KELD& model,
                                                                             solver_state::SolverState& state,
                                                                             std::uint32_t id,
                                                                             std::uint32_t max_iterations) {
  auto f = loads::assemble_load_vector_for_combination_with_hinges(model, id, loads::hinge_load_state(state));
  if (!f) return std::unexpected(std::move(f.error()));
  const LoadCombination* combination = base::first_with_id(model.analysis.load_combinations, id);
  if (combination == nullptr) return std::unexpected(fmt::format("LoadCombination {} not found.", id));

  // The superposed case displacements are a start state only when no tie or
  // strut could switch on the way: with them the solver finds its own start.
  // Nor with cables: each case's solution holds the sag of the cables' whole
  // weight, so the factored sum counts it once per case and overstretches
  // the cables, from where Newton's method creeps back a third of the way
  // per iteration (the cable stiffens with the cube of its stretch).
  //
  // Nor with hinge or support curves: their stiffness follows the path, so
  // the factored sum of states the cases reached on paths of their own may
  // lie on no branch the combination's load walks, and Newton's method
  // from there finds an equilibrium the load never gets to (a flagpole
  // swayed against its wind, its hinge softer than P·h), or one beyond a
  // limit the walk would stop at. Such a combination walks from the
  // unloaded state, whether or not its cases were solved first.
  std::optional<Eigen::VectorXd> predictor;
  std::optional<assembly::ActiveMap> warm_active_map;
  if (!has_tension_compression_members(model.model) && !has_cable_members(model.model) &&
      !has_hinge_stiffness_curves(model.model) && !has_support_stiffness_curves(model.model)) {
    predictor = active_set::build_combination_displacement_predictor(model, state, id);
    if (predictor) warm_active_map = active_set::active_map_from_trial_displacement(model, *predictor);
  }
  return solve_second_order(model, state, std::move(*f), combination->name, true, id, max_iterations,
                            std::move(predictor), std::move(warm_active_map));
}

// Sets the self-weight scale for the life of one combination solve and puts
// it back to 1.0 on every way out, an exception included.
class SelfWeightScale {
 public:
  SelfWeightScale(solver_state::SolverState& state, double factor) : state_(state) {
    state_.self_weight_factor = factor;
  }
  ~SelfWeightScale() { state_.self_weight_factor = 1.0; }
  SelfWeightScale(const SelfWeightScale&) = delete;
  SelfWeightScale& operator=(const SelfWeightScale&) = delete;

 private:
  solver_state::SolverState& state_;
};

}  // namespace

std::expected<Results, std::string> solve_for_load_case_second_order(KELD& model, solver_state::SolverState& state,
                                                                     std::uint32_t load_case_id,
                                                                     std::uint32_t max_iterations) {
  if (auto prepared = prepare(model); !prepared) return std::unexpected(std::move(prepared.error()));
  // Built once, with the hinge forces and secant state `state` holds on
  // entry, and handed to every run of the contact iteration.
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(model, load_case_id, loads::hinge_load_state(state));
  const LoadCase* load_case = base::first_with_id(model.analysis.load_cases, load_case_id);
  if (load_case == nullptr) return std::unexpected(fmt::format("LoadCase {} not found.", load_case_id));
  const std::string name = load_case->name;

  return contact::solve_with_contact_iteration(
      model, state, false, load_case_id, name, true, [&](KELD& d, solver_state::SolverState& s) {
        return solve_second_order(d, s, f, name, false, load_case_id, max_iterations, std::nullopt, std::nullopt);
      });
}

std::expected<Results, std::string> solve_for_load_combination_second_order(KELD& model,
                                                                            solver_state::SolverState& state,
                                                                            std::uint32_t combination_id,
                                                                            std::uint32_t max_iterations) {
  if (auto prepared = prepare(model); !prepared) return std::unexpected(std::move(prepared.error()));
  const LoadCombination* combination = base::first_with_id(model.analysis.load_combinations, combination_id);
  const std::string name = combination == nullptr ? std::string() : combination->name;

  const SelfWeightScale scale(state, self_weight_factor_for_combination(model, combination_id));
  return contact::solve_with_contact_iteration(
      model, state, true, combination_id, name, true, [&](KELD& d, solver_state::SolverState& s) {
        return solve_combination_once(d, s, combination_id, max_iterations);
      });
}

}  // namespace keld::second_order
