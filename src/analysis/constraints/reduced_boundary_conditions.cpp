#include "analysis/constraints/reduced_boundary_conditions.h"

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "base/hashing.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/support_utils/support_springs.h"

namespace keld::constraints {

namespace {

bool held(const std::optional<SupportCondition>& condition, bool warping) {
  if (!condition) return !warping;
  return condition->condition_type == SupportConditionType::Fixed;
}

// The one variable that a row of variables not yet held ties to zero: the
// row must hold just that one. A row that ties a translation and a rotation
// of the master (u_child = u_master + θ × r) is no single variable whatever
// its lever: a lever is a length, so no share of the largest entry tells a
// negligible one, and holding only the larger movement lets the held node
// move with the other (a 4 cm link whose master is free across it moved a
// held node by 0.67 mm, a 25 m one by 0.8 m). Such a row goes to the
// penalty. Round-off of the coordinates is no lever either: the
// elimination has already dropped every component of a lever that is
// round-off beside its link's length (functions/geometry/lever.h), so any
// entry left here is real. (Left in, a 5.5e-17 m arm across a 2 m link was
// alone in its row once the master's translation was held, and held the
// link's turn.)
std::optional<std::size_t> single_variable(const support_utils::ConstraintRow& row) {
  return support_utils::detect_one_hot_constraint(row, 0.0);
}

}  // namespace

std::vector<HeldFullDof> held_support_dofs(const KELD& doc) {
  static constexpr std::array<std::optional<SupportCondition> NodalSupport::*, 7> kConditions{
      &NodalSupport::x,  &NodalSupport::y,  &NodalSupport::z,
      &NodalSupport::rx, &NodalSupport::ry, &NodalSupport::rz, &NodalSupport::warping_condition};
  std::vector<HeldFullDof> result;
  std::unordered_set<std::uint64_t, base::SeededHash<std::uint64_t>> handled;
  support_utils::visit_unique_supported_nodes(
      doc.model, doc.model.nodal_supports, [&](const Node& node, const NodalSupport& support) {
        if (node.id == 0) return true;  // owns no DOFs
        const std::uint64_t base = dof_layout::node_dof_start(node.id);
        for (std::uint64_t k = 0; k < kConditions.size(); ++k) {
          if (!held(support.*kConditions[k], k == 6)) continue;
          if (handled.insert(base + k).second) result.push_back({node.id, k, base + k});
        }
        return true;
      });
  return result;
}

std::vector<HeldJudgement> judge_held_dofs(const std::vector<HeldFullDof>& held,
                                           const std::vector<std::optional<std::uint64_t>>& retained,
                                           const support_utils::ReductionMatrix& c) {
  const auto n = static_cast<std::size_t>(c.ncols());
  if (held.size() != retained.size()) throw std::logic_error("Reduced system does not match its rigid elimination.");
  // The retained DOFs first: they are fixed whatever the order of the walk.
  std::vector<char> fixed(n, 0);
  std::vector<HeldJudgement> out(held.size());
  for (std::size_t t = 0; t < held.size(); ++t) {
    out[t].retained = retained[t];
    if (retained[t]) {
      if (*retained[t] >= n) throw std::logic_error("Reduced index outside the reduced system.");
      fixed[*retained[t]] = 1;
    } else {
      out[t].row = support_utils::constraint_row(c, held[t].dof);
    }
  }
  // A variable held exactly is zero, so it drops out of every other
  // constraint before that constraint is judged: a support at the far end
  // of a rigid link whose master holds the same translation (u_child =
  // u_master + θ × r) then holds θ exactly. Judged on its whole row, it
  // would pick the master's translation, already held, as pivot and hold
  // nothing more (a short lever), or go to the penalty and leave the held
  // node a small movement. What is left is held exactly only when it is one
  // variable (see single_variable); fixing one can reduce another row to
  // one, so the rows are judged until no more become exact. A row whose
  // variables are all held already needs nothing; it is judged as a whole
  // for its event, as before.
  const auto free_part = [&](const support_utils::ConstraintRow& row) {
    support_utils::ConstraintRow free;
    for (const auto& entry : row) {
      if (entry.first >= n) throw std::logic_error("Constraint row outside the reduced system.");
      if (fixed[entry.first] == 0) free.push_back(entry);
    }
    return free;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t t = 0; t < held.size(); ++t) {
      HeldJudgement& j = out[t];
      if (j.retained || j.pivot) continue;
      const support_utils::ConstraintRow free = free_part(j.row);
      j.already_held = free.empty();
      j.pivot = j.already_held ? support_utils::detect_one_hot_constraint(j.row) : single_variable(free);
      if (j.pivot && fixed[*j.pivot] == 0) {
        fixed[*j.pivot] = 1;
        changed = true;
      }
    }
  }
  return out;
}

std::vector<ConstraintEvent> apply_held_dofs_reduced(const std::vector<HeldFullDof>& held,
                                                     const std::vector<std::optional<std::uint64_t>>& retained,
                                                     const support_utils::ReductionMatrix& c,
                                                     sparse::SparseMatrix& k_r, Eigen::VectorXd& f_r,
                                                     std::optional<sparse::SparseMatrix>* penalties) {
  const std::size_t n = k_r.nrows();
  if (held.size() != retained.size() || static_cast<std::size_t>(c.ncols()) != n ||
      static_cast<std::size_t>(f_r.size()) != n) {
    throw std::logic_error("Reduced system does not match its rigid elimination.");
  }
  // Taken once, before any constraint changes the diagonal.
  const double alpha = support_utils::penalty_alpha(k_r);
  std::vector<HeldJudgement> judged = judge_held_dofs(held, retained, c);

  support_utils::ReducedConstraints constraints;
  std::vector<ConstraintEvent> events;
  events.reserve(held.size());
  for (std::size_t t = 0; t < held.size(); ++t) {
    ConstraintEvent event;
    event.node_id = held[t].node_id;
    event.dof = diagnostics::dof_label(held[t].component);
    HeldJudgement& j = judged[t];
    if (j.retained) {
      constraints.fixed.push_back(*j.retained);
      event.retained_in_reduced = true;
      event.method = diagnostics::ConstraintMethod::ExactRetained;
      event.pivot_index = *j.retained;
    } else if (j.pivot) {
      constraints.fixed.push_back(*j.pivot);
      event.method = diagnostics::ConstraintMethod::ExactOneHot;
      event.pivot_index = *j.pivot;
    } else {
      event.method = diagnostics::ConstraintMethod::Penalty;
      event.penalty_alpha = alpha;
      constraints.penalty_rows.push_back(std::move(j.row));
    }
    diagnostics::log_event(event);
    events.push_back(std::move(event));
  }
  if (penalties) *penalties = support_utils::penalty_matrix(n, constraints, alpha);
  support_utils::apply_reduced_constraints(k_r, f_r, constraints, alpha);
  return events;
}

std::vector<std::uint64_t> exactly_fixed_variables(const std::vector<ConstraintEvent>& events) {
  std::vector<std::uint64_t> fixed;
  for (const ConstraintEvent& event : events) {
    if (event.method != diagnostics::ConstraintMethod::Penalty && event.pivot_index) fixed.push_back(*event.pivot_index);
  }
  return fixed;
}

}  // namespace keld::constraints
