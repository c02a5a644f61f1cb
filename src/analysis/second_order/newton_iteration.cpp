#include "analysis/second_order/newton_iteration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <stdexcept>
#include <variant>

#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/reactions/reaction_nodes.h"
#include "analysis/active_set/active_set.h"
#include "analysis/second_order/consistent_direction.h"
#include "analysis/second_order/residual_diagnostics.h"
#include "analysis/second_order/round_off.h"
#include "analysis/second_order/solve_log.h"
#include "base/cancellation.h"
#include "base/number_format.h"
#include "functions/rigid_graph/link_geometric_stiffness.h"
#include "functions/sparse/combo_symbolic.h"
#include "models/keld/model_features.h"

namespace keld::second_order {

namespace {

using Clock = std::chrono::steady_clock;

// Accumulates the time from construction to `stop` (or destruction) into a
// nanosecond counter.
class ScopedTimer {
 public:
  explicit ScopedTimer(std::int64_t& sink) : sink_(&sink), start_(Clock::now()) {}
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() { stop(); }
  void stop() {
    if (sink_ == nullptr) return;
    *sink_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    sink_ = nullptr;
  }
  // Forgets the time: nothing is added.
  void cancel() { sink_ = nullptr; }

 private:
  std::int64_t* sink_;
  Clock::time_point start_;
};

// Step lengths 1, 1/2, ... 1/2048 and 1, 1/4, 1/16, 1/64, 1/256, 1/1024, 1/2048.
constexpr std::array<double, 12> kA12 = {1.0,        0.5,         0.25,        0.125,        0.0625,       0.03125,
                                         0.015625,   0.0078125,   0.00390625,  0.001953125,  0.0009765625, 0.00048828125};
constexpr std::array<double, 7> kA7 = {1.0, 0.25, 0.0625, 0.015625, 0.00390625, 0.0009765625, 0.00048828125};
constexpr double kAlphaMin = 1.0 / 2048.0;

bool armijo(double r_x, double alpha, double r0) { return r_x <= (1.0 - 0.01 * alpha) * r0; }

std::vector<std::pair<std::size_t, double>> as_diagonal(const std::vector<support_utils::SpringEntry>& entries) {
  std::vector<std::pair<std::size_t, double>> out;
  out.reserve(entries.size());
  for (const support_utils::SpringEntry& e : entries) out.emplace_back(e.dof, e.stiffness);
  return out;
}

// K plus the spring entries on its diagonal, in place when K stores them all.
sparse::SparseMatrix with_springs(sparse::SparseMatrix k, const std::vector<support_utils::SpringEntry>& entries) {
  if (entries.empty()) return k;
  const std::vector<std::pair<std::size_t, double>> diagonal = as_diagonal(entries);
  if (sparse::sparse_add_diagonal_inplace(k, diagonal)) return k;
  return sparse::sparse_add_diagonal(k, diagonal);
}

// Adds every stored entry of `b` into `a` at its position, all or nothing:
// false (a unchanged) when some entry of b lies outside a's pattern.
bool add_on_pattern(sparse::SparseMatrix& a, const sparse::SparseMatrix& b) {
  if (b.ncols() > a.ncols()) return false;
  std::vector<std::size_t> positions;
  positions.reserve(b.nnz());
  const auto a_ptr = a.col_ptr();
  const auto a_rows = a.row_indices();
  for (std::size_t j = 0; j < b.ncols(); ++j) {
    const auto first = a_rows.begin() + static_cast<std::ptrdiff_t>(a_ptr[j]);
    const auto last = a_rows.begin() + static_cast<std::ptrdiff_t>(a_ptr[j + 1]);
    for (const std::size_t row : b.col_rows(j)) {
      const auto it = std::lower_bound(first, last, row);
      if (it == last || *it != row) return false;
      positions.push_back(static_cast<std::size_t>(it - a_rows.begin()));
    }
  }
  const auto values = a.values_mut();
  const auto b_values = b.values();
  for (std::size_t t = 0; t < positions.size(); ++t) values[positions[t]] += b_values[t];
  return true;
}

// y = A x for a square sparse A.
Eigen::VectorXd multiply(const sparse::SparseMatrix& a, const Eigen::VectorXd& x) {
  Eigen::VectorXd y = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(a.nrows()));
  for (std::size_t j = 0; j < a.ncols(); ++j) {
    const double xj = x(static_cast<Eigen::Index>(j));
    if (xj == 0.0) continue;
    const auto rows = a.col_rows(j);
    const auto vals = a.col_values(j);
    for (std::size_t t = 0; t < rows.size(); ++t) y(static_cast<Eigen::Index>(rows[t])) += vals[t] * xj;
  }
  return y;
}

void zero_rows(Eigen::VectorXd& v, const std::vector<std::uint64_t>& rows) {
  for (const std::uint64_t i : rows) {
    if (i < static_cast<std::uint64_t>(v.size())) v(static_cast<Eigen::Index>(i)) = 0.0;
  }
}

std::optional<Eigen::VectorXd> first_column(std::optional<Eigen::MatrixXd> x) {
  if (!x || x->cols() < 1 || !x->allFinite()) return std::nullopt;
  return Eigen::VectorXd(x->col(0));
}

std::optional<Eigen::VectorXd> solve_with(sparse::SparseMatrix const& k, const Eigen::VectorXd& rhs,
                                          std::optional<sparse::ReusableCholesky>& factor,
                                          const SolveState& s) {
  // The reusable factor serves only the pattern its analysis was made for.
  if (factor && std::ranges::equal(k.col_ptr(), s.factor_col_ptr) &&
      std::ranges::equal(k.row_indices(), s.factor_row_indices)) {
    return first_column(factor->factorize_and_solve(k, rhs));
  }
  return first_column(sparse::solve_sparse_cholesky(k, rhs));
}

// Doubles the multiplier after a failure the step iteration cannot get past
// at this load increment, or ends the solve at the finest subdivision.
std::expected<RunOutcome, std::string> refine_or_fail(SolveState& s, std::string_view error, bool singular) {
  if (s.multiplier >= kMaxSubstepMultiplier) return std::unexpected(std::string(error));
  s.multiplier *= 2;
  if (singular) {
    solve_debug("  tangent singular \u21d2 substep multiplier -> {}", s.multiplier);
  } else {
    solve_debug("  line-search failed at \u03b1min \u2192 substep multiplier -> {}", s.multiplier);
  }
  return RunOutcome::Refined;
}

// Converged, with the residual-floor record cleared.
RunOutcome converged(SolveState& s) {
  s.floor.set = false;
  return RunOutcome::Converged;
}

// Converged at the residual floor, recorded with the whole ratio of the
// state (the one reported) and whether that residual is round-off.
RunOutcome converged_at_floor(SolveState& s, bool round_off) {
  s.floor = FloorRecord{true, s.step, s.lambda, s.last_ratio, round_off};
  return RunOutcome::Converged;
}

// How one iteration ends: nothing (the next iteration follows) or the
// outcome of the run.
using IterationEnd = std::optional<RunOutcome>;

// A phase of an iteration gives a value to go on with or ends the
// iteration; an error ends the solve.
template <class T>
using Phase = std::expected<std::variant<T, IterationEnd>, std::string>;

template <class T>
Phase<T> end_with(std::expected<RunOutcome, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return IterationEnd{*outcome};
}

// The Newton direction in the path's unknowns (u, or u_r on the rigid-link
// path).
struct Direction {
  Eigen::VectorXd delta;
  bool fresh = true;  // from a fresh factorisation, not a reuse solve
  bool consistent = false;  // of the residual's true derivative (consistent_direction.h)
};

// The point a line search accepted, in the path's unknowns.
struct Trial {
  Eigen::VectorXd x;
  double ratio = 0.0;        // the ratio the search judged x by
  double state_ratio = 0.0;  // the ratio the state reached is judged by
  // The whole ratio of the state reached, its round-off included: the one
  // reported.
  double whole_ratio = 0.0;
  std::optional<Eigen::VectorXd> f_int;  // f_int at x, when the search kept it
};

// How the supports enter the Newton iteration; chosen once per solve, one
// object per Newton run.
//   - Held DOFs: the unknowns are u; the held rows are masked out of the
//     residual and penalised on the tangent. The residual is the true one,
//     weighted, and one fresh factorisation serves up to four further
//     iterations.
//   - Rigid links: the unknowns are u_r (u = C u_r); the supports are
//     imposed on the reduced tangent Cᵀ (K_s + Kg) C, exactly or by penalty.
//     The residual is that linear system's, and every direction is
//     factorised afresh. A reduced load row fixed exactly carries a support
//     reaction, so it is left out of the true residual.
class ConstraintPath {
 public:
  ConstraintPath() = default;
  ConstraintPath(const ConstraintPath&) = delete;
  ConstraintPath& operator=(const ConstraintPath&) = delete;
  virtual ~ConstraintPath() = default;

  // The elastic operator with its springs, K_s, of the pass header or of an
  // iteration top that re-evaluated it; any factor of an older one is
  // stale. `elastic_from_cache`: K came from the elastic cache.
  virtual void take_operator(SolveState& s, sparse::SparseMatrix k_s, bool elastic_from_cache) = 0;
  // f_step has a new value.
  virtual void take_load(const SolveState& s) = 0;
  // Forms this iteration's system at the current state, records its whole
  // residual ratio as the state's reported one (s.last_ratio) and returns
  // the ratio the state is judged by.
  [[nodiscard]] virtual std::expected<double, std::string> residual_ratio(SolveState& s) = 0;
  [[nodiscard]] virtual Phase<Direction> direction(SolveState& s, std::uint32_t k, double r0) = 0;
  // The line search along the direction: the accepted point, or nothing
  // when no trial lowered the residual.
  [[nodiscard]] virtual std::optional<Trial> search(SolveState& s, const Direction& d, double r0) = 0;
  // What a line search without descent ends in: a point accepted anyway,
  // or the end of the iteration.
  [[nodiscard]] virtual Phase<Trial> without_descent(SolveState& s, std::uint32_t k, const Direction& d,
                                                     double r0) = 0;
  // The Newton direction as `direction` gives it, but nothing (and no
  // refinement) where the tangent cannot be solved.
  [[nodiscard]] virtual std::expected<std::optional<Direction>, std::string> correction(SolveState& s,
                                                                                        std::uint32_t k,
                                                                                        double r0) = 0;
  // A direction in the full DOFs.
  [[nodiscard]] virtual Eigen::VectorXd in_full(const Eigen::VectorXd& delta) const = 0;
  // Moves the state to x; returns the step ratio ‖x − x₀‖ / max(‖x₀‖, 1) in
  // the path's unknowns.
  virtual double move_to(SolveState& s, Eigen::VectorXd x) = 0;
  // The next direction is to come from a fresh factorisation.
  virtual void refactorise() = 0;
  // Whether the residual of the current state, which no step lowered, is
  // the round-off of its internal forces (round_off.h).
  [[nodiscard]] virtual std::expected<bool, std::string> at_round_off(SolveState& s) = 0;
  // The directions of the rest of the run are to be those of the
  // residual's true derivative; false when they already are, or the path
  // has none.
  virtual bool take_consistent() = 0;
  [[nodiscard]] virtual bool can_take_consistent() const = 0;
};

// A state that no step along a fresh tangent moved on: the rounding floor
// where its residual is round-off. Where it is a force out of balance (near
// a limit point, where the tangent leaves out what matters) the run goes on
// along the residual's true derivative; where that too has stopped, the
// state stands at a floor that is no equilibrium, and says so.
std::expected<IterationEnd, std::string> floor_or_go_on(SolveState& s, ConstraintPath& path, const Direction& d) {
  auto round_off = path.at_round_off(s);
  if (!round_off) return std::unexpected(std::move(round_off.error()));
  if (*round_off) return IterationEnd{converged_at_floor(s, true)};
  if (!d.consistent && path.take_consistent()) {
    solve_debug("  residual above its round-off at step {}/{} → directions of the true derivative", s.step,
                s.total_steps);
    return IterationEnd{};
  }
  return IterationEnd{converged_at_floor(s, false)};
}

// What a Newton run keeps from one iteration to the next.
struct RunState {
  sparse::SparseMatrix k;  // elastic stiffness in use
  bool refresh_springs = false;
  bool support_forces_updated = false;
  bool stiffness_current = false;
};

std::expected<std::vector<support_utils::SpringEntry>, std::string> current_springs(const SolveState& s) {
  if (s.fixed_springs) return *s.fixed_springs;
  return support_utils::collect_support_spring_entries_with_forces(s.model.model, s.model.model.nodal_supports,
                                                                   &s.support_forces, s.carried.released_contact_dofs);
}

// K_s = K plus the current spring entries, handed to the path.
// On the held-DOF path the curve springs that follow their own force enter
// at their tangents, Newton's derivative of their forces; the rigid-link
// path's A(u) u = b carries the secants.
std::expected<void, std::string> form_with_springs(SolveState& s, const RunState& run, ConstraintPath& path,
                                                   bool elastic_from_cache) {
  auto springs = current_springs(s);
  if (!springs) return std::unexpected(std::move(springs.error()));
  s.springs_in_use = std::move(*springs);
  if (s.has_support_curves && !s.rigid_path()) {
    auto tangents = spring_tangents_at_state(s);
    if (!tangents) return std::unexpected(std::move(tangents.error()));
    path.take_operator(s, with_springs(run.k, *tangents), elastic_from_cache);
    return {};
  }
  path.take_operator(s, with_springs(run.k, s.springs_in_use), elastic_from_cache);
  return {};
}

// The hinges of the operator K_s: on the held-DOF path the tangent's
// slopes, Newton's own derivative of the residual with the hinges following
// their curves; the rigid-link path solves A(u) u = b, whose A must carry
// the secants (it turns to the residual's true derivative where that
// crawls).
HingeSecantState operator_hinge_state(const SolveState& s) {
  if (s.rigid_path()) return s.hinge_state;
  return hinge_tangent_state(s.model, s.hinge_forces, s.hinge_state, &s.hinge_rotations_before);
}

std::expected<void, std::string> pass_header(SolveState& s, RunState& run, ConstraintPath& path) {
  ScopedTimer timer(s.perf.ke_ns);
  Signature signature = signature_of(s.active);
  bool from_cache = false;
  if (!s.has_hinge_curves && s.elastic_cache && s.elastic_cache->second == signature) {
    run.k = s.elastic_cache->first;
    from_cache = true;
    ++s.perf.hits;
  } else if (s.has_hinge_curves && !s.hinge_forces.empty()) {
    const HingeSecantState operator_state = operator_hinge_state(s);
    auto k = assembly::assemble_stiffness(s.model, {.active = &s.active,
                                                    .hinge_forces = &s.hinge_forces,
                                                    .hinge_state = &operator_state,
                                                    .stand_ins = &s.stand_ins,
                                                    .geometric_pattern = true});
    if (!k) return std::unexpected(std::move(k.error()));
    run.k = std::move(*k);
    ++s.perf.misses;
  } else {
    auto k = assembly::assemble_stiffness(s.model, {.active = &s.active, .stand_ins = &s.stand_ins,
                                                    .geometric_pattern = true});
    if (!k) return std::unexpected(std::move(k.error()));
    run.k = std::move(*k);
    if (!s.has_hinge_curves) s.elastic_cache.emplace(run.k, std::move(signature));
    ++s.perf.misses;
  }
  if (auto formed = form_with_springs(s, run, path, from_cache); !formed) return formed;
  timer.stop();
  path.take_load(s);
  return {};
}

// Re-evaluates the stiffness or the springs at the top of an iteration when
// the hinge forces or the support reactions have moved.
std::expected<void, std::string> iteration_top(SolveState& s, RunState& run, ConstraintPath& path) {
  bool changed = false;
  if (s.has_hinge_curves && !s.hinge_forces.empty()) {
    const HingeSecantState operator_state = operator_hinge_state(s);
    auto k = assembly::assemble_stiffness(s.model, {.active = &s.active,
                                                    .hinge_forces = &s.hinge_forces,
                                                    .hinge_state = &operator_state,
                                                    .stand_ins = &s.stand_ins,
                                                    .geometric_pattern = true});
    if (!k) return std::unexpected(std::move(k.error()));
    run.k = std::move(*k);
    if (auto formed = form_with_springs(s, run, path, false); !formed) return formed;
    changed = true;
  } else if (!s.support_forces.empty() && run.refresh_springs) {
    if (auto formed = form_with_springs(s, run, path, false); !formed) return formed;
    changed = true;
  }
  if (changed) {
    run.stiffness_current = true;
    s.cached_f_int.reset();
  }
  ++s.iterations;
  return {};
}

// The members' internal force at u with every curve hinge as its curve
// has it at u: the secants settled there from the state's (a trial of a
// line search, a difference of the true derivative), so that the residual
// is one function of u and the tangent's slopes are its derivative.
std::expected<Eigen::VectorXd, std::string> member_internal_force_at(const SolveState& s, const Eigen::VectorXd& u) {
  // Curve springs that follow their own force carry at u what their curves
  // give at their displacements there.
  std::optional<support_utils::SupportReactionMap> followed;
  if (s.has_support_curves) followed = support_reactions_at(s, u, s.support_forces);
  const support_utils::SupportReactionMap& support_forces = followed ? *followed : s.support_forces;
  // Curve hinges settled at u on a copy, failures not latched.
  std::optional<HingeSecantState> settled_state;
  hinge_and_release_operations::HingeForceMap settled_forces;
  if (s.has_hinge_curves && !s.hinge_forces.empty() && !(u.size() == s.u.size() && u == s.u)) {
    settled_state = s.hinge_state;
    SecantGap gap;
    settled_forces = settle_hinges_at(s.model, u, s.hinge_forces, *settled_state, s.selector, gap, false);
  }
  auto f = compute_internal_force_vector_with_forces_and_hinges_ctx(
      s.model, s.context, u, s.active, true, support_forces, settled_state ? settled_forces : s.hinge_forces,
      settled_state ? *settled_state : s.hinge_state, s.carried.released_contact_dofs, s.carried.self_weight_factor,
      step_span_forces(s), &s.stand_ins);
  if (!f || !s.has_driven_support_curves) return f;
  // Curve springs driven by another component carry at u what their curves
  // give at the reactions u itself sets up: the residual is then one
  // function of u, whose true derivative holds how the driver moves with
  // the state (a base spring of Fy softening as the frame overturns).
  // Their own components take no part in those reactions.
  auto used = support_utils::collect_support_spring_entries_with_forces(
      s.model.model, s.model.model.nodal_supports, &support_forces, s.carried.released_contact_dofs);
  if (!used) return std::unexpected(std::move(used.error()));
  const support_utils::SupportReactionMap at_u = support_reactions_at(
      s, u, reactions::extract_support_node_forces_at_state(s.model, *f, u, *used));
  auto read = support_utils::collect_support_spring_entries_with_forces(
      s.model.model, s.model.model.nodal_supports, &at_u, s.carried.released_contact_dofs);
  if (!read) return std::unexpected(std::move(read.error()));
  for (std::size_t i = 0; i < read->size() && i < used->size(); ++i) {
    const auto dof = static_cast<Eigen::Index>((*read)[i].dof);
    if (dof < f->size()) (*f)(dof) += ((*read)[i].stiffness - (*used)[i].stiffness) * u(dof);
  }
  return f;
}

// The eliminated links' terms at `u`, from the balance of the current load
// against `f_members`, the internal force of everything else at `u`.
std::vector<rigid_graph::LinkGeometricStiffness> link_terms(const SolveState& s, const Eigen::VectorXd& f_members) {
  const elements::MemberElementOptions options = assembly::member_stiffness_options(s.model);
  return rigid_graph::link_geometric_stiffness(*s.links, s.f_step - f_members, s.links_held,
                                               options.axial_force_cut_off,
                                               options.suppressed_axes);
}

}  // namespace

std::expected<std::optional<sparse::SparseMatrix>, std::string> link_geometric_stiffness_at_state(
    const SolveState& s, std::size_t size) {
  if (!s.links) return std::nullopt;
  auto f = member_internal_force_at(s, s.u);
  if (!f) return std::unexpected(std::move(f.error()));
  const std::vector<rigid_graph::LinkGeometricStiffness> links = link_terms(s, *f);
  if (links.empty()) return std::nullopt;
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(size, 9 * links.size());
  rigid_graph::assemble_links(links, assembler);
  return assembler.to_csc();
}

namespace {

std::expected<sparse::SparseMatrix, std::string> member_geometric_stiffness(const SolveState& s) {
  return assembly::assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(
      s.model, s.context, s.u, s.active, false, s.hinge_forces.empty() ? nullptr : &s.hinge_forces, s.hinge_state,
      s.carried.self_weight_factor, step_span_forces(s), &s.stand_ins);
}

std::expected<sparse::SparseMatrix, std::string> geometric_stiffness(SolveState& s) {
  ScopedTimer timer(s.perf.kg_ns);
  auto kg = member_geometric_stiffness(s);
  if (!kg || !s.links) return kg;
  auto links = link_geometric_stiffness_at_state(s, kg->ncols());
  if (!links) return std::unexpected(std::move(links.error()));
  if (!*links) return kg;
  return sparse::sparse_add(*kg, **links);
}

// The agreement, against the magnitudes of its terms, within which the
// members' internal force counts as K_s u + K_g u: sums of the same
// products in another order differ by far less, a term left out (a plate,
// a spring the operator does not hold) by far more.
constexpr double kProductsAgreement = 1e-10;

// The members' internal force at s.u on the rigid-link path, whose
// eliminated links take their forces from it at every iteration. Each
// member's end forces are its elastic matrix times its displacements plus
// its geometric matrix times them, and the springs f_int adds are those
// K_s holds, so the whole is K_s u + K_g u with K_g the members' geometric
// stiffness at u: two products instead of every element evaluated again.
// Where the stiffness or the springs follow the state (curve hinges or
// supports, cables) it is never taken so; elsewhere the first displaced
// state of the solve is evaluated both ways, and the products serve the
// rest of the solve only when the two agree to round-off.
std::expected<Eigen::VectorXd, std::string> member_force_on_path(SolveState& s, const sparse::SparseMatrix& k_s,
                                                                 const sparse::SparseMatrix& kg) {
  if (s.member_force_is_products.value_or(false)) return Eigen::VectorXd(multiply(k_s, s.u) + multiply(kg, s.u));
  auto f = member_internal_force_at(s, s.u);
  if (!f || s.member_force_is_products) return f;
  if (s.has_hinge_curves || s.has_support_curves || has_cable_members(s.model.model)) {
    s.member_force_is_products = false;
    return f;
  }
  const Eigen::VectorXd scale = multiply_magnitudes(k_s, s.u) + multiply_magnitudes(kg, s.u);
  const double largest = scale.lpNorm<Eigen::Infinity>();
  if (!(largest > 0.0) || !std::isfinite(largest)) return f;  // undisplaced: judged later
  const Eigen::VectorXd products = multiply(k_s, s.u) + multiply(kg, s.u);
  s.member_force_is_products = (*f - products).lpNorm<Eigen::Infinity>() <= kProductsAgreement * largest;
  return f;
}

// The support reactions at the accepted state, from the search's own
// internal force when it kept one; a failed evaluation leaves them as they
// were.
void update_support_forces(SolveState& s, RunState& run) {
  if (s.cached_f_int) {
    s.support_forces = support_forces_at_state(s, *s.cached_f_int, s.u);
  } else if (auto f = internal_force_at(s, s.u)) {
    s.support_forces = support_forces_at_state(s, *f, s.u);
  } else {
    return;
  }
  s.support_forces = support_reactions_at(s, s.u, s.support_forces);
  run.support_forces_updated = true;
}

// The updates after an accepted displacement: hinge forces, failures and
// secants; the load at the state; the switching pass. True when the active
// set switched.
bool after_acceptance(SolveState& s) {
  if (s.has_hinge_curves) {
    s.hinge_rotations_before = hinge_rotations(s.model, s.hinge_forces, s.hinge_state);
    s.hinge_forces = settle_hinges_at(s.model, s.u, std::move(s.hinge_forces), s.hinge_state, s.selector, s.gap, true);
  }
  if (s.load_depends_on_state) {
    if (std::optional<Eigen::VectorXd> f = load_vector_at_state(s.model, s.selector, s.u, s.hinge_forces, s.hinge_state)) {
      s.f = std::move(*f);
    }
    s.f_step = s.lambda * s.f;
  }
  return active_set::update_active_set(s.model, s.u, s.active, s.context.materials_by_id, s.context.sections_by_id,
                                       s.switching_tolerance, false);
}

// ---- held-DOF path ---------------------------------------------------------

struct Candidate {
  Eigen::VectorXd x;
  Eigen::VectorXd f_int;
  double whole_ratio = 0.0;  // round-off included
};

class SparseLineSearch {
 public:
  SparseLineSearch(SolveState& s, const RoundOff& round_off, double r0)
      : s_(s), round_off_(round_off), r0_(r0), best_(r0) {
    nf_ = std::max(weighted_norm(s.f_step, s.weights), 1.0);
  }

  // One trial at x; a failed evaluation or a ratio that is not finite is
  // passed over. Returns the trial's ratio (NaN when passed over).
  double trial(const Eigen::VectorXd& x) {
    auto f = internal_force_at(s_, x);
    if (!f || !f->allFinite()) return std::numeric_limits<double>::quiet_NaN();
    Eigen::VectorXd r = *f - s_.f_step;
    zero_rows(r, s_.constrained);
    const double whole = weighted_norm(r, s_.weights) / nf_;
    const double ratio = round_off_.beyond(r, x, s_.weights, nf_, whole, s_.tolerance_eff);
    if (!std::isfinite(ratio)) return std::numeric_limits<double>::quiet_NaN();
    if (ratio < best_) {
      best_ = ratio;
      candidate_ = Candidate{x, std::move(*f), whole};
    }
    return ratio;
  }

  // Trials u + α d for the step lengths, ending at the first that meets the
  // Armijo condition. True when one did.
  template <std::size_t N>
  bool along(const Eigen::VectorXd& d, const std::array<double, N>& alphas) {
    for (const double alpha : alphas) {
      const double ratio = trial(s_.u + alpha * d);
      if (std::isfinite(ratio) && armijo(ratio, alpha, r0_)) return true;
    }
    return false;
  }

  [[nodiscard]] bool improved() const { return best_ < r0_; }
  [[nodiscard]] double best() const { return best_; }
  [[nodiscard]] std::optional<Candidate>& candidate() { return candidate_; }

 private:
  SolveState& s_;
  const RoundOff& round_off_;
  double r0_;
  double best_;
  double nf_ = 1.0;
  std::optional<Candidate> candidate_;
};

class HeldDofPath final : public ConstraintPath {
 public:
  void take_operator(SolveState& s, sparse::SparseMatrix k_s, bool /*elastic_from_cache*/) override {
    k_s_ = std::move(k_s);
    round_off_.take_operator(k_s_, s.weights);
    factor_valid_ = false;
  }

  void take_load(const SolveState& /*s*/) override {}

  std::expected<double, std::string> residual_ratio(SolveState& s) override {
    if (!s.cached_f_int) {
      ScopedTimer timer(s.perf.fint_ns);
      auto f = internal_force_at(s, s.u);
      if (!f) return std::unexpected(std::move(f.error()));
      ++s.perf.fint_calls;
      s.cached_f_int = std::move(*f);
    }
    residual_ = *s.cached_f_int - s.f_step;
    zero_rows(residual_, s.constrained);
    const double nf = std::max(weighted_norm(s.f_step, s.weights), 1.0);
    s.last_ratio = weighted_norm(residual_, s.weights) / nf;
    Eigen::VectorXd judged = residual_;
    return round_off_.beyond(judged, s.u, s.weights, nf, s.last_ratio, s.tolerance_eff);
  }

  Phase<Direction> direction(SolveState& s, std::uint32_t k, double r0) override {
    if (consistent_) factor_valid_ = false;
    auto d = correction(s, k, r0);
    if (!d) return std::unexpected(std::move(d.error()));
    if (!*d) return end_with<Direction>(refine_or_fail(s, kSingularAfterDamping, true));
    if (consistent_ && factor_valid_ && s.factor) {
      if (std::optional<Eigen::VectorXd> x = consistent_direction(s)) {
        ++s.perf.back_substitutions;
        s.took_true_derivative = true;
        return Direction{std::move(*x), true, true};
      }
    }
    return std::move(**d);
  }

  std::expected<bool, std::string> at_round_off(SolveState& s) override {
    if (!s.cached_f_int) {
      auto f = internal_force_at(s, s.u);
      if (!f) return std::unexpected(std::move(f.error()));
      ++s.perf.fint_calls;
      s.cached_f_int = std::move(*f);
    }
    Eigen::VectorXd r = *s.cached_f_int - s.f_step;
    zero_rows(r, s.constrained);
    return round_off_.is_floor(r, s.u);
  }

  bool take_consistent() override { return !std::exchange(consistent_, true); }
  [[nodiscard]] bool can_take_consistent() const override { return !consistent_; }

  std::expected<std::optional<Direction>, std::string> correction(SolveState& s, std::uint32_t k,
                                                                  double r0) override {
    rhs_ = -residual_;
    if (k > 0 && factor_valid_ && factor_age_ <= 3 && !(r0 > 0.999 * previous_ratio_) && s.factor) {
      if (std::optional<Eigen::VectorXd> reused = first_column(s.factor->solve(rhs_))) {
        ++factor_age_;
        ++s.perf.back_substitutions;
        previous_ratio_ = r0;
        return std::optional<Direction>(Direction{std::move(*reused), false});
      }
    }
    auto kg = geometric_stiffness(s);
    if (!kg) return std::unexpected(std::move(kg.error()));
    sparse::SparseMatrix k_t;
    {
      ScopedTimer timer(s.perf.sp_add_ns);
      k_t = k_s_;
      if (!add_on_pattern(k_t, *kg)) k_t = sparse::sparse_add(k_s_, *kg);
    }
    {
      ScopedTimer timer(s.perf.penalty_ns);
      diagonal_scale_ = std::max(1.0, sparse::sparse_max_abs_diagonal(k_t));
      if (!s.constrained.empty()) {
        const double penalty = 1e10 * diagonal_scale_;
        std::vector<std::pair<std::size_t, double>> diagonal;
        diagonal.reserve(s.constrained.size());
        for (const std::uint64_t i : s.constrained) diagonal.emplace_back(i, penalty);
        if (sparse::sparse_add_diagonal_inplace(k_t, diagonal)) {
          zero_rows(rhs_, s.constrained);
        } else {
          k_t = sparse::apply_penalty_bc_sparse(k_t, rhs_, s.constrained);
        }
      }
    }
    // Symbolic analysis: kept only for exactly the pattern it was made for.
    if (!s.factor || !std::ranges::equal(k_t.col_ptr(), s.factor_col_ptr) ||
        !std::ranges::equal(k_t.row_indices(), s.factor_row_indices)) {
      auto made = sparse::reusable_cholesky_for(s.model.runtime.combo_symbolic, k_t);
      if (made) {
        s.factor.emplace(std::move(*made));
      } else {
        s.factor.reset();
      }
      s.factor_col_ptr.assign(k_t.col_ptr().begin(), k_t.col_ptr().end());
      s.factor_row_indices.assign(k_t.row_indices().begin(), k_t.row_indices().end());
    }
    ScopedTimer timer(s.perf.cholesky_ns);
    std::optional<Eigen::VectorXd> solved;
    if (s.factor && s.factor->factorize(k_t)) solved = first_column(s.factor->solve(rhs_));
    if (solved) {
      factor_valid_ = true;
      factor_age_ = 0;
    } else {
      factor_valid_ = false;
      s.tangent_not_factored = true;
      sparse::LuOutcome lu = sparse::solve_sparse_lu_classified(k_t, rhs_);
      if (lu.info == sparse::SolverInfo::Aborted) return std::unexpected(std::string(kSingularTangentAborted));
      if (lu.info == sparse::SolverInfo::Success) solved = first_column(std::move(lu.solution));
      for (const double share : kTangentShiftShares) {
        if (solved) break;
        const sparse::SparseMatrix shifted = sparse::sparse_add_uniform_diagonal(k_t, share * diagonal_scale_);
        solved = solve_with(shifted, rhs_, s.factor, s);
      }
      if (!solved) {
        timer.stop();
        ++s.perf.factorisations;
        return std::optional<Direction>();
      }
    }
    timer.stop();
    ++s.perf.factorisations;
    kept_tangent_ = std::move(k_t);
    previous_ratio_ = r0;
    return std::optional<Direction>(Direction{std::move(*solved), true});
  }

  Eigen::VectorXd in_full(const Eigen::VectorXd& delta) const override { return delta; }

  // Phases: the Newton direction, one reversed short step, directions of
  // the damped tangent, the residual direction, the reversed direction.
  // Whichever trial lowered the residual most is accepted.
  std::optional<Trial> search(SolveState& s, const Direction& d, double r0) override {
    ScopedTimer timer(s.perf.linesearch_ns);
    SparseLineSearch search(s, round_off_, r0);
    bool accepted = search.along(d.delta, kA12);
    if (!accepted && !search.improved()) search.trial(s.u - kAlphaMin * d.delta);
    if (!accepted && !search.improved() && kept_tangent_) {
      for (const double mu : {1e-4, 1e-3, 0.01, 0.1, 1.0, 10.0}) {
        const sparse::SparseMatrix damped = sparse::sparse_add_uniform_diagonal(*kept_tangent_, mu * diagonal_scale_);
        std::optional<Eigen::VectorXd> damped_delta = solve_with(damped, rhs_, s.factor, s);
        if (!damped_delta) continue;
        const double before = search.best();
        search.along(*damped_delta, kA7);
        if (search.best() < before) break;
      }
    }
    if (!accepted && !search.improved()) {
      const double r_norm = residual_.norm();
      const double scale = r_norm > 1e-30 ? d.delta.norm() / r_norm : 1.0;
      accepted = search.along(Eigen::VectorXd(-scale * residual_), kA12);
    }
    if (!accepted && !search.improved()) {
      accepted = search.along(Eigen::VectorXd(-d.delta), kA12);
    }
    best_ = search.best();
    if (!search.improved()) {
      // Only line searches that accepted a point are timed.
      timer.cancel();
      return std::nullopt;
    }
    Candidate candidate = std::move(*search.candidate());
    return Trial{std::move(candidate.x), best_, best_, candidate.whole_ratio, std::move(candidate.f_int)};
  }

  Phase<Trial> without_descent(SolveState& s, std::uint32_t k, const Direction& d, double r0) override {
    if (!d.fresh) {
      solve_debug("  stale tangent found no descent at step {}/{} iter={} res_now={}; refreshing", s.step,
                  s.total_steps, k, base::exponent(r0, 6));
      factor_valid_ = false;
      return IterationEnd{};
    }
    // No trial lowered the residual along a fresh tangent: the state is as
    // close as this model can be solved. As with a short step, that is
    // convergence only at the tolerance; close above it, it is the floor,
    // reported with its ratio and `converged` false.
    if (r0 < s.tolerance_eff) return IterationEnd{converged(s)};
    if (r0 < 10.0 * s.tolerance_eff) return floor_phase(s, d);
    if (solve_debug_enabled()) {
      solve_debug("  LS-FAIL step={}/{} iter={} res_now={} best_norm={} sub_mult={} lambda={} fresh_tangent={}",
                  s.step, s.total_steps, k, base::exponent(r0, 6), base::exponent(best_, 6), s.multiplier,
                  base::fixed(s.lambda, 6), d.fresh);
      solve_debug("  LS-FAIL rows: {}", describe_residual_rows(s.model, residual_, s.context));
    }
    if (r0 <= 0.01 && !s.state_dependent_stiffness()) return floor_phase(s, d);
    return end_with<Trial>(refine_or_fail(s, kNonDescent, false));
  }

  double move_to(SolveState& s, Eigen::VectorXd x) override {
    const double step_ratio = (x - s.u).norm() / std::max(s.u.norm(), 1.0);
    s.u = std::move(x);
    return step_ratio;
  }

  void refactorise() override { factor_valid_ = false; }

 private:
  Phase<Trial> floor_phase(SolveState& s, const Direction& d) {
    auto end = floor_or_go_on(s, *this, d);
    if (!end) return std::unexpected(std::move(end.error()));
    return *end;
  }

  // GMRES on the free DOFs for J δ = −R, preconditioned by the fresh
  // factor of the tangent; J v the central difference of the internal
  // force along v over a step of 1e-4 of the state's size.
  std::optional<Eigen::VectorXd> consistent_direction(SolveState& s) {
    const double size = std::max(s.u.norm(), std::numeric_limits<double>::min());
    const DerivativeAlong derivative = [&](const Eigen::VectorXd& v) -> std::optional<Eigen::VectorXd> {
      Eigen::VectorXd free = v;
      zero_rows(free, s.constrained);
      const double norm = free.norm();
      if (!(norm > 0.0)) return Eigen::VectorXd(Eigen::VectorXd::Zero(v.size()));
      const double t = 1e-4 * size / norm;
      auto ahead = internal_force_at(s, s.u + t * free);
      auto behind = internal_force_at(s, s.u - t * free);
      s.perf.fint_calls += 2;
      if (!ahead || !behind) return std::nullopt;
      Eigen::VectorXd y = (*ahead - *behind) / (2.0 * t);
      zero_rows(y, s.constrained);
      return y;
    };
    const Preconditioner preconditioner = [&](const Eigen::VectorXd& b) -> std::optional<Eigen::VectorXd> {
      Eigen::VectorXd rhs = b;
      zero_rows(rhs, s.constrained);
      std::optional<Eigen::VectorXd> x = first_column(s.factor->solve(rhs));
      if (x) zero_rows(*x, s.constrained);
      return x;
    };
    Eigen::VectorXd b = -residual_;
    zero_rows(b, s.constrained);
    return solve_consistent(derivative, preconditioner, b);
  }

  sparse::SparseMatrix k_s_;
  RoundOff round_off_;  // of k_s_
  // The directions are those of the residual's true derivative.
  bool consistent_ = false;
  // The penalised, unshifted tangent of the last fresh factorisation: the
  // base of the damped directions.
  std::optional<sparse::SparseMatrix> kept_tangent_;
  bool factor_valid_ = false;
  std::uint32_t factor_age_ = 0;  // reuse solves since the last fresh factorisation
  double previous_ratio_ = std::numeric_limits<double>::max();
  double diagonal_scale_ = 1.0;  // max(1, max |K_t(i,i)|) of the last fresh tangent
  // Of the current iteration: R with the held rows zeroed, the right-hand
  // side −R (penalised), the lowest ratio of its line search.
  Eigen::VectorXd residual_;
  Eigen::VectorXd rhs_;
  double best_ = 0.0;
};

// ---- rigid-link path -------------------------------------------------------

class ReducedSystem {
 public:
  ReducedSystem(SolveState& s, sparse::SparseMatrix a, Eigen::VectorXd b, std::vector<std::uint64_t> fixed,
                std::optional<sparse::SparseMatrix> penalties)
      : s_(s), a_(std::move(a)), b_(std::move(b)), fixed_(std::move(fixed)), penalties_(std::move(penalties)) {
    nb_ = std::max(b_.norm(), 1.0);
    nf_ = std::max(s.f_step.norm(), 1.0);
  }

  [[nodiscard]] const sparse::SparseMatrix& a() const { return a_; }
  [[nodiscard]] const Eigen::VectorXd& b() const { return b_; }
  [[nodiscard]] const std::vector<std::uint64_t>& fixed() const { return fixed_; }

  // ‖A x − b‖ / max(‖b‖, 1).
  [[nodiscard]] double linear_ratio(const Eigen::VectorXd& x) const { return (multiply(a_, x) - b_).norm() / nb_; }

  // Cᵀ (f_int(C x) − f_step) with the reduced variables the supports hold
  // exactly left out: their rows carry the support reactions, which are not
  // out of balance. A support held by a penalty holds with the force its
  // penalty gives at x, which is part of A: without it a state that solves
  // A x = b is out of balance by that support's reaction (a strut's foot
  // held across the link by a penalty, its master the strut's top, is out
  // by the foot's push, P times the lean), and the true derivative's
  // directions, judged by this residual alone, find no descent.
  [[nodiscard]] std::optional<Eigen::VectorXd> true_residual(const Eigen::VectorXd& x) const {
    const Eigen::VectorXd u = s_.elimination->C.times(x);
    auto f = internal_force_at(s_, u);
    if (!f || !f->allFinite()) return std::nullopt;
    Eigen::VectorXd g = s_.elimination->C.transpose_times(*f - s_.f_step);
    if (penalties_) g += multiply(*penalties_, x);
    zero_rows(g, fixed_);
    return g;
  }
  [[nodiscard]] double true_ratio(const Eigen::VectorXd& x) const {
    const std::optional<Eigen::VectorXd> g = true_residual(x);
    if (!g) return std::numeric_limits<double>::quiet_NaN();
    const double ratio = g->norm() / nf_;
    return std::isfinite(ratio) ? ratio : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  SolveState& s_;
  sparse::SparseMatrix a_;
  Eigen::VectorXd b_;
  std::vector<std::uint64_t> fixed_;
  std::optional<sparse::SparseMatrix> penalties_;  // the supports' penalties alone, where there are any
  double nb_ = 1.0;
  double nf_ = 1.0;
};

class RigidLinkPath final : public ConstraintPath {
 public:
  explicit RigidLinkPath(const rigid_graph::RigidElimination& elimination) : elimination_(elimination) {}

  // K_r = Cᵀ K_s C, kept in the reduced cache; a pass whose elastic
  // stiffness came from the cache takes the K_r that belongs to it.
  void take_operator(SolveState& s, sparse::SparseMatrix k_s, bool elastic_from_cache) override {
    if (elastic_from_cache && !s.state_dependent_stiffness() && s.reduced_cache) {
      k_r_ = *s.reduced_cache;
    } else {
      k_r_ = elimination_.C.congruence(k_s);
      s.reduced_cache = k_r_;
    }
    k_s_ = std::move(k_s);
  }

  void take_load(const SolveState& s) override { f_r_ = elimination_.C.transpose_times(s.f_step); }

  // A = K_r + Cᵀ Kg C and b = f_r with the supports imposed; the linear
  // ratio at u_r.
  std::expected<double, std::string> residual_ratio(SolveState& s) override {
    auto kg = tangent_geometric_stiffness(s);
    if (!kg) return std::unexpected(std::move(kg.error()));
    sparse::SparseMatrix a = sparse::sparse_add(k_r_, elimination_.C.congruence(*kg));
    kg_ = std::move(*kg);
    Eigen::VectorXd b = f_r_;
    std::optional<sparse::SparseMatrix> penalties;
    auto events = constraints::apply_boundary_conditions_reduced(s.model, elimination_.C, elimination_.full_to_reduced,
                                                                 a, b, &penalties);
    if (!events) return std::unexpected(std::move(events.error()));
    system_.emplace(s, std::move(a), std::move(b), constraints::exactly_fixed_variables(*events), std::move(penalties));
    s.last_ratio = system_->linear_ratio(s.u_r);
    return s.last_ratio;
  }

  // A fresh factorisation of A, shifted by m·max(1, max |A(i,i)|) for m of
  // kTangentShiftShares, round-off first, when it is singular.
  // Each iteration solves A(u) u = b at the state's own A, which reaches
  // equilibrium as long as A's change with u is small against A; near a
  // limit point it is not, and the ratio creeps. A ratio that no longer
  // halves and is no round-off hands the rest of the run to the residual's
  // true derivative.
  Phase<Direction> direction(SolveState& s, std::uint32_t k, double r0) override {
    if (!consistent_ && previous_ratio_ && r0 > 0.5 * *previous_ratio_ && r0 >= s.tolerance_eff) {
      auto round_off = at_round_off(s);
      if (!round_off) return std::unexpected(std::move(round_off.error()));
      if (!*round_off) {
        consistent_ = true;
        solve_debug("  rigid-link ratio {:.3e} after {:.3e} at step {}/{} \u2192 directions of the true derivative", r0,
                    *previous_ratio_, s.step, s.total_steps);
      }
    }
    previous_ratio_ = r0;
    if (consistent_) {
      if (std::optional<Eigen::VectorXd> x = consistent_direction(s)) {
        s.took_true_derivative = true;
        return Direction{std::move(*x), true, true};
      }
    }
    auto d = correction(s, k, r0);
    if (!d) return std::unexpected(std::move(d.error()));
    if (!*d) return end_with<Direction>(refine_or_fail(s, kSingularAfterDamping, true));
    return std::move(**d);
  }

  std::expected<std::optional<Direction>, std::string> correction(SolveState& s, std::uint32_t /*k*/,
                                                                  double /*r0*/) override {
    const ReducedSystem& system = *system_;
    const Eigen::VectorXd rhs = system.b() - multiply(system.a(), s.u_r);
    std::optional<Eigen::VectorXd> delta = first_column(solve_reduced(s, system.a(), rhs));
    if (!delta) {
      s.tangent_not_factored = true;
      double d = 1.0;
      for (std::size_t j = 0; j < system.a().ncols(); ++j) {
        const auto rows = system.a().col_rows(j);
        const auto vals = system.a().col_values(j);
        for (std::size_t t = 0; t < rows.size(); ++t) {
          if (rows[t] == j && std::isfinite(vals[t])) d = std::max(d, std::abs(vals[t]));
        }
      }
      for (const double share : kTangentShiftShares) {
        if (delta) break;
        delta = first_column(
            sparse::solve_sparse_cholesky(sparse::sparse_add_uniform_diagonal(system.a(), share * d), rhs));
      }
      if (!delta) return std::optional<Direction>();
    }
    return std::optional<Direction>(Direction{std::move(*delta), true});
  }

  Eigen::VectorXd in_full(const Eigen::VectorXd& delta) const override { return elimination_.C.times(delta); }

  // The linear model first, then the true residual: along the direction,
  // one reversed short step, the residual direction. The state's ratio
  // stays the linear ratio before the step.
  std::optional<Trial> search(SolveState& s, const Direction& d, double r0) override {
    const ReducedSystem& system = *system_;
    const Eigen::VectorXd& delta = d.delta;
    const auto accept = [&](Eigen::VectorXd x, double ratio) {
      return Trial{std::move(x), ratio, r0, r0, std::nullopt};
    };
    // The true derivative's direction is judged by the true residual only:
    // the state's A is the very model it corrects.
    if (!d.consistent) {
      double alpha = 1.0;
      Eigen::VectorXd trial = s.u_r + alpha * delta;
      double phi = system.linear_ratio(trial);
      while (alpha > kAlphaMin && !(phi <= (1.0 - 0.01 * alpha) * r0)) {
        alpha *= 0.5;
        trial = s.u_r + alpha * delta;
        phi = system.linear_ratio(trial);
      }
      // A ratio that is not finite never passes for a lower one.
      if (std::isfinite(phi) && !(alpha <= kAlphaMin && phi > r0)) return accept(std::move(trial), phi);
    }
    {
      double best = r0;
      std::optional<Eigen::VectorXd> remembered;
      for (const double alpha : kA12) {
        Eigen::VectorXd trial = s.u_r + alpha * delta;
        const double rho = system.true_ratio(trial);
        if (!std::isfinite(rho)) continue;
        if (rho <= (1.0 - 0.01 * alpha) * r0) return accept(std::move(trial), rho);
        if (rho < best) {
          best = rho;
          remembered = std::move(trial);
        }
      }
      if (remembered) return accept(std::move(*remembered), best);
    }
    {
      Eigen::VectorXd trial = s.u_r - kAlphaMin * delta;
      const double rho = system.true_ratio(trial);
      if (std::isfinite(rho) && rho < r0) return accept(std::move(trial), rho);
    }
    if (const std::optional<Eigen::VectorXd> g = system.true_residual(s.u_r)) {
      const double g_norm = g->norm();
      const double scale = g_norm > 1e-30 ? delta.norm() / g_norm : 1.0;
      for (const double alpha : kA12) {
        Eigen::VectorXd trial = s.u_r - alpha * scale * *g;
        const double rho = system.true_ratio(trial);
        if (std::isfinite(rho) && rho < r0) return accept(std::move(trial), rho);
      }
    }
    return std::nullopt;
  }

  // Close to equilibrium the shortest step along the direction is taken.
  Phase<Trial> without_descent(SolveState& s, std::uint32_t /*k*/, const Direction& d, double r0) override {
    if (!(r0 < 10.0 * s.tolerance_eff)) return end_with<Trial>(refine_or_fail(s, kNonDescent, false));
    return Trial{s.u_r + kAlphaMin * d.delta, r0, r0, r0, std::nullopt};
  }

  double move_to(SolveState& s, Eigen::VectorXd x) override {
    const double step_ratio = (x - s.u_r).norm() / std::max(s.u_r.norm(), 1.0);
    s.u_r = std::move(x);
    s.u = elimination_.C.times(s.u_r);
    return step_ratio;
  }

  // Every direction is factorised afresh.
  void refactorise() override {}

  std::expected<bool, std::string> at_round_off(SolveState& s) override {
    const std::optional<Eigen::VectorXd> g = system_->true_residual(s.u_r);
    if (!g) return false;
    RoundOff round_off;
    round_off.take_operator(k_r_, Eigen::VectorXd::Ones(s.u_r.size()));
    return round_off.is_floor(*g, s.u_r);
  }

  bool take_consistent() override { return !std::exchange(consistent_, true); }
  [[nodiscard]] bool can_take_consistent() const override { return !consistent_; }

 private:
  // GMRES on the reduced unknowns for J δ = b − A u_r, preconditioned by a
  // fresh factor of A. J v is A v plus what A leaves out: Cᵀ (the central
  // difference of the internal force along C v, over a step of 1e-4 of the
  // state's size, less (K_s + K_g) C v), nothing on the variables the
  // supports hold exactly. Nothing when A has no factor.
  std::optional<Eigen::VectorXd> consistent_direction(SolveState& s) {
    const ReducedSystem& system = *system_;
    const sparse::SparseMatrix& a = system.a();
    if (a.nrows() == 0) return std::nullopt;
    if (!s.reduced_symbolic || !s.reduced_symbolic->matches_pattern(a)) {
      auto analysed = sparse::SymbolicCholesky::analyse(a);
      if (!analysed) return std::nullopt;
      s.reduced_symbolic = std::move(*analysed);
    }
    const sparse::SparseCholesky cholesky = sparse::SparseCholesky::prepare(*s.reduced_symbolic, a);
    if (cholesky.info() != sparse::SolverInfo::Success) return std::nullopt;
    const std::vector<std::uint64_t>& fixed = system.fixed();
    const sparse::SparseMatrix k_t = sparse::sparse_add(k_s_, kg_);
    const double size = std::max(s.u_r.norm(), std::numeric_limits<double>::min());
    const DerivativeAlong derivative = [&](const Eigen::VectorXd& v) -> std::optional<Eigen::VectorXd> {
      Eigen::VectorXd y = multiply(a, v);
      Eigen::VectorXd w = v;
      zero_rows(w, fixed);
      const double norm = w.norm();
      if (!(norm > 0.0)) return y;
      const double t = 1e-4 * size / norm;
      auto ahead = internal_force_at(s, elimination_.C.times(s.u_r + t * w));
      auto behind = internal_force_at(s, elimination_.C.times(s.u_r - t * w));
      s.perf.fint_calls += 2;
      if (!ahead || !behind) return std::nullopt;
      const Eigen::VectorXd cw = elimination_.C.times(w);
      Eigen::VectorXd left_out = elimination_.C.transpose_times((*ahead - *behind) / (2.0 * t) - multiply(k_t, cw));
      zero_rows(left_out, fixed);
      return Eigen::VectorXd(y + left_out);
    };
    const Preconditioner preconditioner = [&](const Eigen::VectorXd& b) -> std::optional<Eigen::VectorXd> {
      return first_column(cholesky.solve(b));
    };
    std::optional<Eigen::VectorXd> x = solve_consistent(derivative, preconditioner, system.b() - multiply(a, s.u_r));
    if (x) ++s.perf.back_substitutions;
    return x;
  }

  // As sparse::solve_sparse_cholesky (the sparse LU where A has no factor),
  // on the solve's analysis of A's pattern: one analysis serves every
  // iteration whose tangent has the same entries, and gives the same factor
  // a fresh one would.
  static std::optional<Eigen::MatrixXd> solve_reduced(SolveState& s, const sparse::SparseMatrix& a,
                                                      const Eigen::MatrixXd& b) {
    if (a.nrows() == 0) return sparse::solve_sparse_cholesky(a, b);
    if (!s.reduced_symbolic || !s.reduced_symbolic->matches_pattern(a)) {
      auto analysed = sparse::SymbolicCholesky::analyse(a);
      if (!analysed) return sparse::solve_sparse_cholesky(a, b);
      s.reduced_symbolic = std::move(*analysed);
    }
    const sparse::SparseCholesky cholesky = sparse::SparseCholesky::prepare(*s.reduced_symbolic, a);
    if (cholesky.info() == sparse::SolverInfo::Success) {
      // A is the tangent at s.u, formed by this iteration's residual.
      if (!s.state_dependent_stiffness()) s.definite_tangent = {s.u, s.f_step, s.lambda, s.active};
      if (std::optional<Eigen::MatrixXd> x = cholesky.solve(b)) return x;
    }
    return sparse::solve_sparse_lu(a, b);
  }

  // K_g of the members and of the eliminated links at s.u, the links' from
  // the members' internal force there.
  std::expected<sparse::SparseMatrix, std::string> tangent_geometric_stiffness(SolveState& s) const {
    ScopedTimer timer(s.perf.kg_ns);
    auto kg = member_geometric_stiffness(s);
    if (!kg || !s.links) return kg;
    auto f = member_force_on_path(s, k_s_, *kg);
    if (!f) return std::unexpected(std::move(f.error()));
    const std::vector<rigid_graph::LinkGeometricStiffness> links = link_terms(s, *f);
    if (links.empty()) return kg;
    sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(kg->ncols(), 9 * links.size());
    rigid_graph::assemble_links(links, assembler);
    return sparse::sparse_add(*kg, assembler.to_csc());
  }

  const rigid_graph::RigidElimination& elimination_;
  sparse::SparseMatrix k_s_;  // the operator with its springs, K_s
  sparse::SparseMatrix k_r_;  // Cᵀ K_s C
  Eigen::VectorXd f_r_;       // Cᵀ f_step
  std::optional<ReducedSystem> system_;  // of the current iteration
  sparse::SparseMatrix kg_;              // K_g at the current iteration's state, members' and links'
  // The directions are those of the residual's true derivative.
  bool consistent_ = false;
  std::optional<double> previous_ratio_;  // of the iteration before
};

// ---- the iteration ---------------------------------------------------------

// Whether a state whose residual meets the tolerance also stands still: the
// correction the tangent gives for that residual moves it by no more than
// the tolerance times its own size, rotations weighed by the length the
// residual's moments are divided by (so translations and turns count in
// one unit, in any length unit). The residual is measured against the
// whole load, whose largest part is often balanced from the first step on
// (the axial loads of columns); near the critical load the tangent
// amplifies what is left of the small lateral balance: a column at 0.9 of
// its critical load under 1e-6 of its axial load out of balance across it
// sways some 10 % short. The correction is the next Newton direction (a
// back substitution on a reused factor, mostly), taken when the state does
// not stand.
bool settled(const SolveState& s, const ConstraintPath& path, const Direction& d) {
  const Eigen::VectorXd delta = path.in_full(d.delta);
  if (delta.size() != s.u.size() || s.weights.size() != s.u.size()) return true;
  const double moved = delta.cwiseQuotient(s.weights).norm();
  const double size = s.u.cwiseQuotient(s.weights).norm();
  return moved <= s.tolerance_eff * size;
}

// The updates after an accepted point, then the stall rule: a short step
// with the stiffness current and the secants settled converges when the
// state's ratio meets the tolerance and the step no longer lowered the
// residual much (one that still did goes on, to be judged as `settled`
// says), and at the residual floor when it no longer lowered it much.
//
// A step is short against max(‖u‖, 1), so in a stiff model whose whole
// deflection is below that unit every load increment is short: shortness
// alone says nothing about having stopped. A short step that still cut the
// residual tenfold is progress, and the iteration goes on to the tolerance
// (the next one or two iterations reach it, mostly on the reused factor);
// accepting it as converged would report a state out of equilibrium by up
// to a hundred times the tolerance as a converged one. A short step that
// neither met the tolerance nor cut the residual much is the floor, however
// close to the tolerance it stopped: the state stands, reported with its
// ratio and `converged` false.
std::expected<IterationEnd, std::string> accept(SolveState& s, RunState& run, ConstraintPath& path, const Direction& d,
                                                double r0, Trial trial) {
  const double step_ratio = path.move_to(s, std::move(trial.x));
  s.cached_f_int = std::move(trial.f_int);
  s.last_ratio = trial.whole_ratio;
  if (s.has_support_curves) update_support_forces(s, run);
  const bool switched = after_acceptance(s);
  if (s.load_depends_on_state) path.take_load(s);
  if (switched) {
    s.cached_f_int.reset();
    return IterationEnd{RunOutcome::ActiveSetChanged};
  }
  if (step_ratio < 1e-4 && run.stiffness_current && s.gap.plateau_gap <= 1e-10) {
    if (trial.state_ratio < s.tolerance_eff) {
      // At the last step, a step that still made progress goes on, to be
      // judged by its correction as well (settled); one that made none
      // along a fresh tangent is the floor, reached below the tolerance;
      // along a reused factor, only the factor is old (below).
      if (s.step < s.total_steps) return IterationEnd{converged(s)};
      if (trial.ratio <= 0.1 * r0) return IterationEnd{};
      if (d.fresh) return IterationEnd{converged(s)};
      path.refactorise();
      return IterationEnd{};
    }
    if (trial.ratio > 0.1 * r0) {
      // A short, weak step from a reused factor says only that the factor
      // is old: a structure that stiffens as it moves (a cable drawn taut)
      // creeps like this while a fresh tangent would still converge. Only
      // a fresh tangent's step is evidence of the rounding floor.
      if (!d.fresh) {
        path.refactorise();
        return IterationEnd{};
      }
      return floor_or_go_on(s, path, d);
    }
  }
  // A fresh tangent's step that did not halve the residual is no Newton
  // step: near a limit point the tangent's amplification of what it leaves
  // out creeps along like this, a few parts in ten thousand an iteration,
  // until the cap. Unless what is left is round-off, the rest of the run
  // takes the true derivative's directions.
  if (d.fresh && !d.consistent && path.can_take_consistent() && trial.ratio > 0.5 * r0 &&
      trial.ratio >= s.tolerance_eff) {
    auto round_off = path.at_round_off(s);
    if (!round_off) return std::unexpected(std::move(round_off.error()));
    if (!*round_off && path.take_consistent()) {
      solve_debug("  weak step along a fresh tangent at step {}/{} \u2192 directions of the true derivative", s.step,
                  s.total_steps);
    }
  }
  return IterationEnd{};
}

// One Newton iteration after the iteration top: residual, direction, line
// search, acceptance.
std::expected<IterationEnd, std::string> newton_iteration(SolveState& s, RunState& run, ConstraintPath& path,
                                                          std::uint32_t k) {
  auto ratio = path.residual_ratio(s);
  if (!ratio) return std::unexpected(std::move(ratio.error()));
  const double r0 = *ratio;
  std::optional<Direction> balanced;
  if (r0 < s.tolerance_eff && run.stiffness_current) {
    // The steps before the last only lead the way to it: there the residual
    // alone decides, as it does where the tangent cannot be solved. Where a
    // spring follows a driver the tangent leaves out, a step near a limit
    // would otherwise land past it on a residual its true derivative
    // amplifies: every step's state stands, as the last one's does.
    if (s.step < s.total_steps && !s.has_driven_support_curves) return converged(s);
    auto correction = path.correction(s, k, r0);
    if (!correction) return std::unexpected(std::move(correction.error()));
    if (!*correction || settled(s, path, **correction)) return converged(s);
    balanced = std::move(*correction);
  }

  auto direction = balanced ? Phase<Direction>(std::move(*balanced)) : path.direction(s, k, r0);
  if (!direction) return std::unexpected(std::move(direction.error()));
  if (const IterationEnd* end = std::get_if<IterationEnd>(&*direction)) return *end;
  const Direction& d = std::get<Direction>(*direction);
  // The first direction of a load step, from the accepted state it starts
  // at: the increment the tangent there predicts for the step's load.
  if (k == 0 && s.state_dependent_stiffness() && !s.step_prediction) s.step_prediction = path.in_full(d.delta);

  std::optional<Trial> trial = path.search(s, d, r0);
  if (!trial) {
    auto fallback = path.without_descent(s, k, d, r0);
    if (!fallback) return std::unexpected(std::move(fallback.error()));
    if (const IterationEnd* end = std::get_if<IterationEnd>(&*fallback)) return *end;
    trial = std::get<Trial>(std::move(*fallback));
  }
  return accept(s, run, path, d, r0, std::move(*trial));
}

std::expected<RunOutcome, std::string> run_newton(SolveState& s, ConstraintPath& path) {
  RunState run;
  if (auto header = pass_header(s, run, path); !header) return std::unexpected(std::move(header.error()));
  run.stiffness_current = s.has_support_curves ? !s.support_forces.empty() : !s.has_hinge_curves;

  for (std::uint32_t k = 0; k < s.max_iterations; ++k) {
    base::throw_if_interrupted();
    if (auto top = iteration_top(s, run, path); !top) return std::unexpected(std::move(top.error()));
    auto end = newton_iteration(s, run, path, k);
    if (!end) return std::unexpected(std::move(end.error()));
    if (*end) return **end;
    run.refresh_springs = s.has_support_curves && run.support_forces_updated;
  }
  return RunOutcome::NotConverged;
}

}  // namespace

double weighted_norm(const Eigen::VectorXd& v, const Eigen::VectorXd& w) {
  if (v.size() != w.size()) throw std::logic_error("Matrix index out of bounds.");
  return v.cwiseProduct(w).norm();
}

std::expected<Eigen::VectorXd, std::string> internal_force_at(const SolveState& s, const Eigen::VectorXd& u) {
  auto f = member_internal_force_at(s, u);
  if (!f || !s.links) return f;
  rigid_graph::add_link_forces(link_terms(s, *f), u, *f);
  return f;
}

support_utils::SupportReactionMap support_forces_at_state(const SolveState& s, const Eigen::VectorXd& f_int,
                                                          const Eigen::VectorXd& u) {
  return reactions::extract_support_node_forces_at_state(s.model, f_int, u, s.springs_in_use);
}

std::expected<void, std::string> prepare_start_state_loads(SolveState& s) {
  s.load_depends_on_state = s.has_hinge_curves || !hinged_span_loaded_members(s.model, s.selector).empty();
  s.support_forces.clear();
  s.hinge_forces.clear();
  if (s.has_support_curves) {
    auto springs = support_utils::collect_support_spring_entries_with_forces(s.model.model, s.model.model.nodal_supports,
                                                                             &s.support_forces, s.carried.released_contact_dofs);
    if (!springs) return std::unexpected(std::move(springs.error()));
    s.springs_in_use = std::move(*springs);
    auto f = compute_internal_force_vector_with_forces_and_hinges_ctx(
        s.model, s.context, s.u, s.active, false, s.support_forces, s.hinge_forces, s.hinge_state,
        s.carried.released_contact_dofs, s.carried.self_weight_factor, {}, &s.stand_ins);
    if (f) s.support_forces = support_forces_at_state(s, *f, s.u);
    s.fixed_springs.reset();
  } else {
    auto springs = support_utils::collect_support_spring_entries(s.model.model, s.model.model.nodal_supports,
                                                                 s.carried.released_contact_dofs);
    if (!springs) return std::unexpected(std::move(springs.error()));
    s.fixed_springs = std::move(*springs);
    s.springs_in_use = *s.fixed_springs;
  }
  if (s.load_depends_on_state) {
    if (std::optional<Eigen::VectorXd> f = load_vector_at_state(s.model, s.selector, s.u, s.hinge_forces, s.hinge_state)) {
      s.f = std::move(*f);
    }
  }
  return {};
}

void clear_step_caches(SolveState& s) {
  s.elastic_cache.reset();
  s.reduced_cache.reset();
  s.cached_f_int.reset();
  s.factor.reset();
  s.factor_col_ptr.clear();
  s.factor_row_indices.clear();
}

std::expected<RunOutcome, std::string> run_step_iteration(SolveState& s) {
  if (s.rigid_path()) {
    RigidLinkPath path(*s.elimination);
    return run_newton(s, path);
  }
  HeldDofPath path;
  return run_newton(s, path);
}

Snapshot take_snapshot(const SolveState& s) {
  return {s.u_r,    s.u,         s.f,     s.hinge_state, s.hinge_forces, s.active, s.support_forces,
          s.springs_in_use, s.floor, s.last_ratio};
}

void restore(SolveState& s, Snapshot snapshot) {
  s.u_r = std::move(snapshot.u_r);
  s.u = std::move(snapshot.u);
  s.f = std::move(snapshot.f);
  s.hinge_state = std::move(snapshot.hinge_state);
  s.hinge_forces = std::move(snapshot.hinge_forces);
  s.active = std::move(snapshot.active);
  s.support_forces = std::move(snapshot.support_forces);
  s.springs_in_use = std::move(snapshot.springs_in_use);
  s.floor = snapshot.floor;
  s.last_ratio = snapshot.last_ratio;
}

Eigen::VectorXd full_to_reduced(const rigid_graph::RigidElimination& elimination, const Eigen::VectorXd& u) {
  Eigen::VectorXd u_r = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(elimination.C.ncols()));
  for (const auto& [full, reduced] : elimination.full_to_reduced) {
    if (full < static_cast<std::uint64_t>(u.size())) {
      u_r(static_cast<Eigen::Index>(reduced)) = u(static_cast<Eigen::Index>(full));
    }
  }
  return u_r;
}


support_utils::SupportReactionMap support_reactions_at(const SolveState& s, const Eigen::VectorXd& u,
                                                       const support_utils::SupportReactionMap& current) {
  return support_utils::reactions_at_deformation(s.model.model, s.model.model.nodal_supports, current,
                                                 s.carried.released_contact_dofs,
                                                 std::span<const double>(u.data(), static_cast<std::size_t>(u.size())));
}

std::expected<std::vector<support_utils::SpringEntry>, std::string> spring_tangents_at_state(const SolveState& s) {
  return support_utils::collect_support_spring_tangents(
      s.model.model, s.model.model.nodal_supports, s.support_forces, s.carried.released_contact_dofs,
      std::span<const double>(s.u.data(), static_cast<std::size_t>(s.u.size())));
}

}  // namespace keld::second_order
