#include "analysis/second_order/newton_iteration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/reactions/reaction_nodes.h"
#include "analysis/active_set/active_set.h"
#include "analysis/second_order/residual_diagnostics.h"
#include "analysis/second_order/solve_log.h"
#include "base/number_format.h"
#include "functions/sparse/combo_symbolic.h"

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

// What a Newton run keeps from one iteration to the next.
struct RunState {
  sparse::SparseMatrix k;    // elastic stiffness in use
  sparse::SparseMatrix k_s;  // with the support springs
  sparse::SparseMatrix k_r;  // rigid-link path: Cᵀ K_s C
  Eigen::VectorXd f_r;       // rigid-link path: Cᵀ f_step
  std::optional<sparse::SparseMatrix> kept_tangent;
  bool factor_valid = false;
  std::uint32_t factor_age = 0;
  double previous_ratio = std::numeric_limits<double>::max();
  double diagonal_scale = 1.0;
  bool diagonal_valid = false;
  bool refresh_springs = false;
  bool support_forces_updated = false;
  bool stiffness_current = false;
};

std::expected<std::vector<support_utils::SpringEntry>, std::string> current_springs(const SolveState& s) {
  if (s.fixed_springs) return *s.fixed_springs;
  return support_utils::collect_support_spring_entries_with_forces(s.model, s.model.model.nodal_supports,
                                                                   &s.support_forces);
}

std::expected<void, std::string> form_with_springs(SolveState& s, RunState& run) {
  auto springs = current_springs(s);
  if (!springs) return std::unexpected(std::move(springs.error()));
  s.springs_in_use = std::move(*springs);
  run.k_s = with_springs(run.k, s.springs_in_use);
  if (s.rigid_path()) {
    run.k_r = s.elimination->C.congruence(run.k_s);
    s.reduced_cache = run.k_r;
  }
  return {};
}

std::expected<void, std::string> pass_header(SolveState& s, RunState& run) {
  ScopedTimer timer(s.perf.ke_ns);
  Signature signature = signature_of(s.active);
  bool from_cache = false;
  if (!s.has_hinge_curves && s.elastic_cache && s.elastic_cache->second == signature) {
    run.k = s.elastic_cache->first;
    from_cache = true;
    ++s.perf.hits;
  } else if (s.has_hinge_curves && !s.hinge_forces.empty()) {
    auto k = assembly::assemble_global_stiffness_matrix_sparse_with_hinge_forces(s.model, s.active, s.hinge_forces,
                                                                                 s.hinge_state);
    if (!k) return std::unexpected(std::move(k.error()));
    run.k = std::move(*k);
    ++s.perf.misses;
  } else {
    auto k = assembly::assemble_global_stiffness_matrix_sparse(s.model, s.active);
    if (!k) return std::unexpected(std::move(k.error()));
    run.k = std::move(*k);
    if (!s.has_hinge_curves) s.elastic_cache.emplace(run.k, std::move(signature));
    ++s.perf.misses;
  }
  auto springs = current_springs(s);
  if (!springs) return std::unexpected(std::move(springs.error()));
  s.springs_in_use = std::move(*springs);
  run.k_s = with_springs(run.k, s.springs_in_use);
  if (s.rigid_path()) {
    if (from_cache && !s.state_dependent_stiffness() && s.reduced_cache) {
      run.k_r = *s.reduced_cache;
    } else {
      run.k_r = s.elimination->C.congruence(run.k_s);
      s.reduced_cache = run.k_r;
    }
  }
  timer.stop();
  if (s.rigid_path()) run.f_r = s.elimination->C.transpose_times(s.f_step);
  return {};
}

// Re-evaluates the stiffness or the springs at the top of an iteration when
// the hinge forces or the support reactions have moved.
std::expected<void, std::string> iteration_top(SolveState& s, RunState& run) {
  bool changed = false;
  if (s.has_hinge_curves && !s.hinge_forces.empty()) {
    auto k = assembly::assemble_global_stiffness_matrix_sparse_with_hinge_forces(s.model, s.active, s.hinge_forces,
                                                                                 s.hinge_state);
    if (!k) return std::unexpected(std::move(k.error()));
    run.k = std::move(*k);
    if (auto formed = form_with_springs(s, run); !formed) return formed;
    changed = true;
  } else if (!s.support_forces.empty() && run.refresh_springs) {
    if (auto formed = form_with_springs(s, run); !formed) return formed;
    changed = true;
  }
  if (changed) {
    run.factor_valid = false;
    run.stiffness_current = true;
    s.cached_f_int.reset();
  }
  ++s.iterations;
  return {};
}

std::expected<sparse::SparseMatrix, std::string> geometric_stiffness(SolveState& s) {
  ScopedTimer timer(s.perf.kg_ns);
  return assembly::assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(
      s.model, s.context, s.u, s.active, false, s.hinge_forces.empty() ? nullptr : &s.hinge_forces, s.hinge_state);
}

// The updates after an accepted displacement that both paths share: hinge
// forces, failures and secants; the load at the state; the switching pass.
// True when the active set switched.
bool after_acceptance(SolveState& s) {
  if (s.has_hinge_curves) {
    s.hinge_forces = extract_member_hinge_forces(s.model, s.u, s.hinge_forces, s.hinge_state, s.selector, true);
    latch_hinge_failures(s.model, s.hinge_forces, s.hinge_state);
    s.gap = relax_hinge_secants(s.model, s.hinge_forces, s.hinge_state);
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
};

class SparseLineSearch {
 public:
  SparseLineSearch(SolveState& s, double r0) : s_(s), r0_(r0), best_(r0) {
    nf_ = std::max(weighted_norm(s.f_step, s.weights), 1.0);
  }

  // One trial at x; a failed evaluation or a ratio that is not finite is
  // passed over. Returns the trial's ratio (NaN when passed over).
  double trial(const Eigen::VectorXd& x) {
    auto f = internal_force_at(s_, x);
    if (!f || !f->allFinite()) return std::numeric_limits<double>::quiet_NaN();
    Eigen::VectorXd r = *f - s_.f_step;
    zero_rows(r, s_.constrained);
    const double ratio = weighted_norm(r, s_.weights) / nf_;
    if (!std::isfinite(ratio)) return std::numeric_limits<double>::quiet_NaN();
    if (ratio < best_) {
      best_ = ratio;
      candidate_ = Candidate{x, std::move(*f)};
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
  double r0_;
  double best_;
  double nf_ = 1.0;
  std::optional<Candidate> candidate_;
};

std::expected<std::optional<RunOutcome>, std::string> sparse_iteration(SolveState& s, RunState& run, std::uint32_t k) {
  if (!s.cached_f_int) {
    ScopedTimer timer(s.perf.fint_ns);
    auto f = internal_force_at(s, s.u);
    if (!f) return std::unexpected(std::move(f.error()));
    ++s.perf.fint_calls;
    s.cached_f_int = std::move(*f);
  }
  Eigen::VectorXd residual = *s.cached_f_int - s.f_step;
  zero_rows(residual, s.constrained);
  const double r = weighted_norm(residual, s.weights) / std::max(weighted_norm(s.f_step, s.weights), 1.0);
  s.last_ratio = r;
  if (r < s.tolerance_eff && run.stiffness_current) {
    s.floor.set = false;
    return RunOutcome::Converged;
  }
  const bool keep_rows = solve_debug_enabled();
  Eigen::VectorXd rhs = -residual;

  bool fresh = false;
  Eigen::VectorXd delta;
  std::optional<Eigen::VectorXd> reused;
  if (k > 0 && run.factor_valid && run.factor_age <= 3 && !(r > 0.999 * run.previous_ratio) && s.factor) {
    reused = first_column(s.factor->solve(rhs));
  }
  if (reused) {
    delta = std::move(*reused);
    ++run.factor_age;
    ++s.perf.back_substitutions;
  } else {
    auto kg = geometric_stiffness(s);
    if (!kg) return std::unexpected(std::move(kg.error()));
    sparse::SparseMatrix k_t;
    {
      ScopedTimer timer(s.perf.sp_add_ns);
      k_t = run.k_s;
      if (!add_on_pattern(k_t, *kg)) k_t = sparse::sparse_add(run.k_s, *kg);
    }
    {
      ScopedTimer timer(s.perf.penalty_ns);
      run.diagonal_scale = std::max(1.0, sparse::sparse_max_abs_diagonal(k_t));
      run.diagonal_valid = true;
      if (!s.constrained.empty()) {
        const double penalty = 1e10 * run.diagonal_scale;
        std::vector<std::pair<std::size_t, double>> diagonal;
        diagonal.reserve(s.constrained.size());
        for (const std::uint64_t i : s.constrained) diagonal.emplace_back(i, penalty);
        if (sparse::sparse_add_diagonal_inplace(k_t, diagonal)) {
          zero_rows(rhs, s.constrained);
        } else {
          k_t = sparse::apply_penalty_bc_sparse(k_t, rhs, s.constrained);
        }
      }
    }
    // Symbolic analysis: kept only for exactly the pattern it was made for.
    if (!s.factor || !std::ranges::equal(k_t.col_ptr(), s.factor_col_ptr) ||
        !std::ranges::equal(k_t.row_indices(), s.factor_row_indices)) {
      auto made = sparse::reusable_cholesky_for(s.model.runtime, k_t);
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
    if (s.factor && s.factor->factorize(k_t)) solved = first_column(s.factor->solve(rhs));
    if (solved) {
      run.factor_valid = true;
      run.factor_age = 0;
    } else {
      run.factor_valid = false;
      sparse::LuOutcome lu = sparse::solve_sparse_lu_classified(k_t, rhs);
      if (lu.status == sparse::LuStatus::Aborted) return std::unexpected(std::string(kSingularTangentAborted));
      if (lu.status == sparse::LuStatus::Solved) solved = first_column(std::move(lu.solution));
      double shift = 1e-6;
      for (int attempt = 0; attempt < 4 && !solved; ++attempt, shift *= 10.0) {
        const sparse::SparseMatrix shifted = sparse::sparse_add_uniform_diagonal(k_t, shift * run.diagonal_scale);
        solved = solve_with(shifted, rhs, s.factor, s);
      }
      if (!solved) {
        timer.stop();
        ++s.perf.factorisations;
        return refine_or_fail(s, kSingularAfterDamping, true);
      }
    }
    timer.stop();
    ++s.perf.factorisations;
    delta = std::move(*solved);
    run.kept_tangent = std::move(k_t);
    fresh = true;
  }
  run.previous_ratio = r;

  // Line search.
  ScopedTimer ls_timer(s.perf.linesearch_ns);
  const double r0 = r;
  SparseLineSearch search(s, r0);
  bool accepted = search.along(delta, kA12);
  if (!accepted && !search.improved()) search.trial(s.u - kAlphaMin * delta);
  if (!accepted && !search.improved() && run.kept_tangent) {
    for (const double mu : {1e-4, 1e-3, 0.01, 0.1, 1.0, 10.0}) {
      const sparse::SparseMatrix damped =
          sparse::sparse_add_uniform_diagonal(*run.kept_tangent, mu * run.diagonal_scale);
      std::optional<Eigen::VectorXd> d = solve_with(damped, rhs, s.factor, s);
      if (!d) continue;
      const double before = search.best();
      search.along(*d, kA7);
      if (search.best() < before) break;
    }
  }
  if (!accepted && !search.improved()) {
    const double r_norm = residual.norm();
    const double scale = r_norm > 1e-30 ? delta.norm() / r_norm : 1.0;
    accepted = search.along(Eigen::VectorXd(-scale * residual), kA12);
  }
  if (!accepted && !search.improved()) {
    accepted = search.along(Eigen::VectorXd(-delta), kA12);
  }

  if (!search.improved()) {
    ls_timer.cancel();
    if (!fresh) {
      solve_debug("  stale tangent found no descent at step {}/{} iter={} res_now={}; refreshing", s.step,
                  s.total_steps, k, base::exponent(r0, 6));
      run.factor_valid = false;
      return std::optional<RunOutcome>{};
    }
    if (r0 < 10.0 * s.tolerance_eff) {
      s.floor.set = false;
      return RunOutcome::Converged;
    }
    if (keep_rows) {
      solve_debug("  LS-FAIL step={}/{} iter={} res_now={} best_norm={} sub_mult={} lambda={} fresh_tangent={}",
                  s.step, s.total_steps, k, base::exponent(r0, 6), base::exponent(search.best(), 6), s.multiplier,
                  base::fixed(s.lambda, 6), fresh);
      solve_debug("  LS-FAIL rows: {}", describe_residual_rows(s.model, residual, s.context));
    }
    if (r0 <= 0.01 && !s.state_dependent_stiffness()) {
      s.floor = FloorRecord{true, s.step, s.lambda, r0};
      return RunOutcome::Converged;
    }
    return refine_or_fail(s, kNonDescent, false);
  }
  ls_timer.stop();

  // Acceptance.
  Candidate accepted_point = std::move(*search.candidate());
  const double best = search.best();
  const double step_ratio = (accepted_point.x - s.u).norm() / std::max(s.u.norm(), 1.0);
  s.u = std::move(accepted_point.x);
  s.cached_f_int = std::move(accepted_point.f_int);
  s.last_ratio = best;
  if (s.has_support_curves) {
    s.support_forces = support_forces_at_state(s, *s.cached_f_int, s.u);
    run.support_forces_updated = true;
  }
  if (after_acceptance(s)) {
    s.cached_f_int.reset();
    return RunOutcome::ActiveSetChanged;
  }
  if (step_ratio < 1e-4) {
    const bool settled = run.stiffness_current && s.gap.plateau_gap <= 1e-10;
    if (best < 100.0 * s.tolerance_eff) {
      if (settled) {
        s.floor.set = false;
        return RunOutcome::Converged;
      }
    } else if (best > 0.1 * r0 && settled) {
      // A short, weak step from a reused factor says only that the factor
      // is old: a structure that stiffens as it moves (a cable drawn taut)
      // creeps like this while a fresh tangent would still converge. Only
      // a fresh tangent's step is evidence of the rounding floor.
      if (!fresh) {
        run.factor_valid = false;
        return std::optional<RunOutcome>{};
      }
      s.floor = FloorRecord{true, s.step, s.lambda, best};
      return RunOutcome::Converged;
    }
  }
  return std::optional<RunOutcome>{};
}

// ---- rigid-link path -------------------------------------------------------

class ReducedSystem {
 public:
  ReducedSystem(SolveState& s, sparse::SparseMatrix a, Eigen::VectorXd b, std::vector<std::uint64_t> fixed)
      : s_(s), a_(std::move(a)), b_(std::move(b)), fixed_(std::move(fixed)) {
    nb_ = std::max(b_.norm(), 1.0);
    nf_ = std::max(s.f_step.norm(), 1.0);
  }

  [[nodiscard]] const sparse::SparseMatrix& a() const { return a_; }
  [[nodiscard]] const Eigen::VectorXd& b() const { return b_; }

  // ‖A x − b‖ / max(‖b‖, 1).
  [[nodiscard]] double linear_ratio(const Eigen::VectorXd& x) const { return (multiply(a_, x) - b_).norm() / nb_; }

  // Cᵀ (f_int(C x) − f_step) with the reduced variables the supports hold
  // exactly left out: their rows carry the support reactions, which are not
  // out of balance.
  [[nodiscard]] std::optional<Eigen::VectorXd> true_residual(const Eigen::VectorXd& x) const {
    const Eigen::VectorXd u = s_.elimination->C.times(x);
    auto f = internal_force_at(s_, u);
    if (!f || !f->allFinite()) return std::nullopt;
    Eigen::VectorXd g = s_.elimination->C.transpose_times(*f - s_.f_step);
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
  double nb_ = 1.0;
  double nf_ = 1.0;
};

std::expected<std::optional<RunOutcome>, std::string> rigid_iteration(SolveState& s, RunState& run) {
  const rigid_graph::RigidElimination& elimination = *s.elimination;
  auto kg = geometric_stiffness(s);
  if (!kg) return std::unexpected(std::move(kg.error()));
  sparse::SparseMatrix a = sparse::sparse_add(run.k_r, elimination.C.congruence(*kg));
  Eigen::VectorXd b = run.f_r;
  auto events = constraints::apply_boundary_conditions_reduced(s.model, elimination.C, elimination.full_to_reduced, a, b);
  if (!events) return std::unexpected(std::move(events.error()));
  const ReducedSystem system(s, std::move(a), std::move(b), constraints::exactly_fixed_variables(*events));

  const double r = system.linear_ratio(s.u_r);
  s.last_ratio = r;
  if (r < s.tolerance_eff && run.stiffness_current) {
    s.floor.set = false;
    return RunOutcome::Converged;
  }

  const Eigen::VectorXd rhs = system.b() - multiply(system.a(), s.u_r);
  std::optional<Eigen::VectorXd> delta = first_column(sparse::solve_sparse_cholesky(system.a(), rhs));
  if (!delta) {
    double d = 1.0;
    for (std::size_t j = 0; j < system.a().ncols(); ++j) {
      const auto rows = system.a().col_rows(j);
      const auto vals = system.a().col_values(j);
      for (std::size_t t = 0; t < rows.size(); ++t) {
        if (rows[t] == j && std::isfinite(vals[t])) d = std::max(d, std::abs(vals[t]));
      }
    }
    double m = 1e-6;
    for (int attempt = 0; attempt < 4 && !delta; ++attempt, m *= 10.0) {
      delta = first_column(sparse::solve_sparse_cholesky(sparse::sparse_add_uniform_diagonal(system.a(), m * d), rhs));
    }
    if (!delta) return refine_or_fail(s, kSingularAfterDamping, true);
  }

  // Line search: the linear model first, then the true residual.
  const double r0 = r;
  std::optional<Eigen::VectorXd> x;
  double x_ratio = 0.0;  // the ratio the accepted point was judged by
  {
    double alpha = 1.0;
    Eigen::VectorXd trial = s.u_r + alpha * *delta;
    double phi = system.linear_ratio(trial);
    while (alpha > kAlphaMin && !(phi <= (1.0 - 0.01 * alpha) * r0)) {
      alpha *= 0.5;
      trial = s.u_r + alpha * *delta;
      phi = system.linear_ratio(trial);
    }
    // A ratio that is not finite never passes for a lower one.
    if (std::isfinite(phi) && !(alpha <= kAlphaMin && phi > r0)) {
      x = std::move(trial);
      x_ratio = phi;
    }
  }
  if (!x) {
    double best = r0;
    std::optional<Eigen::VectorXd> remembered;
    for (const double alpha : kA12) {
      Eigen::VectorXd trial = s.u_r + alpha * *delta;
      const double rho = system.true_ratio(trial);
      if (!std::isfinite(rho)) continue;
      if (rho <= (1.0 - 0.01 * alpha) * r0) {
        x = std::move(trial);
        x_ratio = rho;
        break;
      }
      if (rho < best) {
        best = rho;
        remembered = std::move(trial);
      }
    }
    if (!x && remembered) {
      x = std::move(remembered);
      x_ratio = best;
    }
  }
  if (!x) {
    Eigen::VectorXd trial = s.u_r - kAlphaMin * *delta;
    const double rho = system.true_ratio(trial);
    if (std::isfinite(rho) && rho < r0) {
      x = std::move(trial);
      x_ratio = rho;
    }
  }
  if (!x) {
    if (const std::optional<Eigen::VectorXd> g = system.true_residual(s.u_r)) {
      const double g_norm = g->norm();
      const double scale = g_norm > 1e-30 ? delta->norm() / g_norm : 1.0;
      for (const double alpha : kA12) {
        Eigen::VectorXd trial = s.u_r - alpha * scale * *g;
        const double rho = system.true_ratio(trial);
        if (std::isfinite(rho) && rho < r0) {
          x = std::move(trial);
          x_ratio = rho;
          break;
        }
      }
    }
  }
  if (!x) {
    if (!(r0 < 10.0 * s.tolerance_eff)) return refine_or_fail(s, kNonDescent, false);
    x = s.u_r + kAlphaMin * *delta;
    x_ratio = r0;
  }

  // Acceptance.
  const double step_ratio = (*x - s.u_r).norm() / std::max(s.u_r.norm(), 1.0);
  s.u_r = std::move(*x);
  s.u = elimination.C.times(s.u_r);
  if (s.has_support_curves) {
    if (auto f = internal_force_at(s, s.u)) {
      s.support_forces = support_forces_at_state(s, *f, s.u);
      run.support_forces_updated = true;
    }
  }
  const bool switched = after_acceptance(s);
  if (s.load_depends_on_state) run.f_r = elimination.C.transpose_times(s.f_step);
  if (switched) return RunOutcome::ActiveSetChanged;
  if (step_ratio < 1e-4 && run.stiffness_current && s.gap.plateau_gap <= 1e-10) {
    if (r0 < 100.0 * s.tolerance_eff) {
      s.floor.set = false;
      return RunOutcome::Converged;
    }
    // A small step is a stall only when it no longer lowers the residual:
    // on a stiff model every step is small in absolute terms while the
    // iteration still converges fast.
    if (x_ratio > 0.1 * r0) {
      s.floor = FloorRecord{true, s.step, s.lambda, r0};
      return RunOutcome::Converged;
    }
  }
  return std::optional<RunOutcome>{};
}

}  // namespace

Signature signature_of(const assembly::ActiveMap& active) {
  Signature out(active.begin(), active.end());
  std::ranges::sort(out);
  return out;
}

double weighted_norm(const Eigen::VectorXd& v, const Eigen::VectorXd& w) {
  if (v.size() != w.size()) throw std::logic_error("Matrix index out of bounds.");
  return v.cwiseProduct(w).norm();
}

std::expected<Eigen::VectorXd, std::string> internal_force_at(const SolveState& s, const Eigen::VectorXd& u) {
  return compute_internal_force_vector_with_forces_and_hinges_ctx(s.model, s.context, u, s.active, true,
                                                                   s.support_forces, s.hinge_forces, s.hinge_state);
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
    auto springs = support_utils::collect_support_spring_entries_with_forces(s.model, s.model.model.nodal_supports,
                                                                             &s.support_forces);
    if (!springs) return std::unexpected(std::move(springs.error()));
    s.springs_in_use = std::move(*springs);
    auto f = compute_internal_force_vector_with_forces_and_hinges_ctx(s.model, s.context, s.u, s.active, false,
                                                                      s.support_forces, s.hinge_forces, s.hinge_state);
    if (f) s.support_forces = support_forces_at_state(s, *f, s.u);
    s.fixed_springs.reset();
  } else {
    auto springs = support_utils::collect_support_spring_entries(s.model, s.model.model.nodal_supports);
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
  RunState run;
  if (auto header = pass_header(s, run); !header) return std::unexpected(std::move(header.error()));
  run.stiffness_current = s.has_support_curves ? !s.support_forces.empty() : !s.has_hinge_curves;

  for (std::uint32_t k = 0; k < s.max_iterations; ++k) {
    if (auto top = iteration_top(s, run); !top) return std::unexpected(std::move(top.error()));
    auto step = s.rigid_path() ? rigid_iteration(s, run) : sparse_iteration(s, run, k);
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step) return **step;
    run.refresh_springs = s.has_support_curves && run.support_forces_updated;
  }
  return RunOutcome::NotConverged;
}

}  // namespace keld::second_order
