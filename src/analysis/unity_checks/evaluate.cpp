#include "analysis/unity_checks/evaluate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "analysis/unity_checks/quantity_resolution.h"
#include "analysis/unity_checks/render_reports.h"
#include "functions/ec3/ec3_check.h"
#include "functions/ec3/model_index.h"
#include "functions/expr/expression.h"
#include "functions/expr/rendering.h"
#include "functions/parallel/thread_pool.h"
#include "functions/unity_checks/status.h"

namespace keld::unity_checks {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A capacity at or below the machine epsilon cannot be divided by: the
// utilization is infinite.
constexpr double kSmallestCapacity = 2.220446049250313e-16;

constexpr std::string_view kPlateSkipMessage =
    "EC3 steel checks do not apply to plate elements; use a generic plate-stress check.";

// How a new result ranks against the best so far: an Indeterminate result
// always wins over a determinate one (the check must not pass on the other
// combinations or members), the first Indeterminate one stays, and among
// determinate ones only a strictly greater utilization replaces.
struct Rank {
  double utilization = 0.0;
  bool indeterminate = false;
};

bool replaces(Rank next, const std::optional<Rank>& best) {
  if (!best) return true;
  if (best->indeterminate) return false;
  if (next.indeterminate) return true;
  return next.utilization > best->utilization;
}

// One expression of a check, compiled once, with each of its variables
// mapped to the index of the binding name that supplies it (none when no
// binding has that name).
struct Compiled {
  std::string text;
  std::expected<expr::Expression, std::string> expression;
  std::vector<std::optional<std::size_t>> slots;
};

Compiled compile(std::string_view text, const std::vector<std::string>& names) {
  Compiled c{std::string(text), expr::Expression::compile(text), {}};
  if (c.expression) {
    for (const std::string& v : c.expression->variables()) {
      const auto it = std::ranges::find(names, v);
      c.slots.push_back(it == names.end() ? std::nullopt
                                          : std::optional<std::size_t>(static_cast<std::size_t>(it - names.begin())));
    }
  }
  return c;
}

// Per-evaluation state of a generic check: the value of each binding and,
// by name, the values bound so far (a repeated name holds the later one).
struct Scratch {
  std::vector<double> si_by_name;
  std::vector<double> display_by_name;
  std::vector<char> bound;
  std::vector<double> binding_si;
  std::vector<Dimension> binding_dimension;
  std::vector<double> args;
};

std::expected<double, std::string> run(const Compiled& c, const std::vector<double>& values, Scratch& s) {
  if (!c.expression) return std::unexpected(c.expression.error());
  s.args.clear();
  const auto& variables = c.expression->variables();
  for (std::size_t i = 0; i < c.slots.size(); ++i) {
    const auto slot = c.slots[i];
    if (!slot || !s.bound[*slot]) return std::unexpected(fmt::format("unknown variable `{}`", variables[i]));
    s.args.push_back(values[*slot]);
  }
  return c.expression->evaluate(std::span<const double>(s.args));
}

// The numbers of one evaluation, before any text is built.
struct Numbers {
  double utilization = 0.0;
  double demand = 0.0;    // display units, signed
  double capacity = 0.0;  // display units, signed
  std::optional<double> location;
  std::optional<std::string> message;
  [[nodiscard]] bool indeterminate() const { return message.has_value(); }
  [[nodiscard]] Rank rank() const { return {utilization, indeterminate()}; }
};

// A generic check compiled once: its expressions parsed, its variables
// mapped to slots, the labels of its trace written. Evaluating it for one
// entity and combination fills the numbers; the entity result with its
// trace is built only for the evaluations that become the best.
class GenericEvaluator {
 public:
  GenericEvaluator(const GenericSpec& spec, const UnityCheckDefinition& definition, const EvalCtx& ctx)
      : spec_(spec), definition_(definition), ctx_(ctx) {
    for (const VarBinding& b : spec.variables) {
      if (std::ranges::find(names_, b.name) == names_.end()) names_.push_back(b.name);
    }
    for (const VarBinding& b : spec.variables) {
      Binding plan;
      plan.name = static_cast<std::size_t>(std::ranges::find(names_, b.name) - names_.begin());
      plan.label = var_source_label(b, ctx.units);
      if (const auto* q = std::get_if<QuantitySource>(&b.source)) {
        plan.quantity = q;
        set_level_ = set_level_ || std::holds_alternative<quantity::MemberDeflection>(*q);
      } else {
        plan.expression = compile(std::get<std::string>(b.source), names_);
      }
      bindings_.push_back(std::move(plan));
    }
    demand_ = compile(spec.demand, names_);
    capacity_ = compile(spec.capacity, names_);
    for (std::size_t d = 0; d < factors_.size(); ++d)
      factors_[d] = ctx.units.si_per_display(static_cast<Dimension>(d));
    s_.si_by_name.assign(names_.size(), 0.0);
    s_.display_by_name.assign(names_.size(), 0.0);
    s_.bound.assign(names_.size(), 0);
    s_.binding_si.assign(bindings_.size(), 0.0);
    s_.binding_dimension.assign(bindings_.size(), Dimension::Dimensionless);
  }

  // Whether the check is evaluated per entity as a whole (a member set as one
  // chain) rather than member by member: it reads a chord deflection.
  [[nodiscard]] bool set_level() const { return set_level_; }

  // `resolve(source)` gives the quantity of the entity and combination.
  // `unresolved_note` follows the variable's name in the message.
  template <class Resolve>
  const Numbers& evaluate(Resolve&& resolve, std::string_view unresolved_note) {
    std::ranges::fill(s_.bound, 0);
    last_ = Numbers{};
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
      const Binding& b = bindings_[i];
      double si = 0.0;
      Dimension dimension = Dimension::Dimensionless;
      bool resolved = false;
      if (b.quantity != nullptr) {
        if (const std::optional<ResolvedQuantity> q = resolve(*b.quantity)) {
          si = q->value;
          dimension = q->dimension;
          resolved = true;
          if (q->location) last_.location = q->location;
        }
      } else if (const auto v = run(*b.expression, s_.si_by_name, s_)) {
        si = *v;
        resolved = true;
      }
      if (!resolved) {
        // The variable stands as 0 so that the rest of the trace can be
        // shown; the entity is Indeterminate whatever the numbers say.
        last_.message = fmt::format("could not resolve variable '{}'{}", spec_.variables[i].name, unresolved_note);
      }
      s_.binding_si[i] = si;
      s_.binding_dimension[i] = dimension;
      s_.si_by_name[b.name] = si;
      s_.display_by_name[b.name] = si / factors_[static_cast<std::size_t>(dimension)];
      s_.bound[b.name] = 1;
    }
    const auto demand_si = run(demand_, s_.si_by_name, s_);
    const auto capacity_si = run(capacity_, s_.si_by_name, s_);
    const auto demand = run(demand_, s_.display_by_name, s_);
    const auto capacity = run(capacity_, s_.display_by_name, s_);
    const double d_si = demand_si ? std::abs(*demand_si) : kNaN;
    const double c_si = capacity_si ? std::abs(*capacity_si) : kNaN;
    last_.demand = demand.value_or(kNaN);
    last_.capacity = capacity.value_or(kNaN);
    last_.utilization = c_si > kSmallestCapacity ? d_si / c_si : std::numeric_limits<double>::infinity();
    if (!last_.message) {
      if (!demand_si) {
        last_.message = fmt::format("could not evaluate the demand '{}': {}", spec_.demand, demand_si.error());
      } else if (!capacity_si) {
        last_.message = fmt::format("could not evaluate the capacity '{}': {}", spec_.capacity, capacity_si.error());
      } else if (std::isnan(last_.utilization)) {
        last_.message = fmt::format("the utilization is not a number (demand {}, capacity {})",
                                    expr::fmt_num(last_.demand), expr::fmt_num(last_.capacity));
      }
    }
    if (last_.message) last_.utilization = kNaN;
    return last_;
  }

  // The entity result of the last evaluation, with its trace.
  [[nodiscard]] EntityUnityResult result(const EntityRef& entity, std::uint32_t combination_id) const {
    EntityUnityResult r;
    r.entity = entity;
    r.utilization = last_.utilization;
    r.status = last_.indeterminate() ? UnityStatus::Indeterminate
                                     : status_from_utilization(last_.utilization, definition_.thresholds);
    r.demand = last_.demand;
    r.capacity = last_.capacity;
    r.governing_combination_id = combination_id;
    r.location_x_frac = last_.location;
    r.message = last_.message;
    r.trace.reserve(bindings_.size() + 3);
    expr::Texts texts;
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
      const Dimension dimension = s_.binding_dimension[i];
      const double display = s_.binding_si[i] / factors_[static_cast<std::size_t>(dimension)];
      std::string unit = ctx_.units.label(dimension);
      std::string text = expr::fmt_num(display);
      if (!unit.empty()) {
        text += ' ';
        text += unit;
      }
      texts.insert_or_assign(spec_.variables[i].name, text);
      r.trace.push_back(CalcStep{spec_.variables[i].name, bindings_[i].label, std::move(text), display, std::move(unit),
                                 std::nullopt, std::nullopt});
    }
    r.trace.push_back(CalcStep{"Demand", spec_.demand, expr::substitute(spec_.demand, texts), last_.demand, "",
                               std::nullopt, std::nullopt});
    r.trace.push_back(CalcStep{"Capacity", spec_.capacity, expr::substitute(spec_.capacity, texts), last_.capacity, "",
                               std::nullopt, std::nullopt});
    r.trace.push_back(CalcStep{"Utilization", "Demand / Capacity",
                               fmt::format("{} / {}", expr::fmt_num(last_.demand), expr::fmt_num(last_.capacity)),
                               last_.utilization, "", last_.demand, last_.capacity});
    return r;
  }

 private:
  struct Binding {
    std::size_t name = 0;                       // index into names_
    const QuantitySource* quantity = nullptr;   // none: an expression
    std::optional<Compiled> expression;
    std::string label;                          // the trace's formula
  };

  const GenericSpec& spec_;
  const UnityCheckDefinition& definition_;
  const EvalCtx& ctx_;
  std::vector<std::string> names_;  // distinct variable names, in order of first binding
  std::vector<Binding> bindings_;
  Compiled demand_;
  Compiled capacity_;
  bool set_level_ = false;
  std::array<double, 12> factors_{};  // SI per display unit, by Dimension
  Scratch s_;
  Numbers last_;
};

// Where an entity's governing evaluation was found: its rank, the
// combination's position in the selection and, for an entity evaluated
// member by member, the member's position in the entity.
struct Governing {
  Rank rank;
  std::size_t combo = 0;
  std::size_t member = 0;
};

// Ranks every evaluation `evaluate(combo, member)` gives (nothing: skipped)
// over the combinations and, per combination, the entity's `members`
// evaluations, in that order, with the tie rules of `replaces`.
template <class Evaluate>
std::optional<Governing> find_governing(std::size_t combos, std::size_t members, Evaluate&& evaluate) {
  std::optional<Governing> best;
  std::optional<Rank> best_rank;
  for (std::size_t c = 0; c < combos; ++c) {
    for (std::size_t m = 0; m < members; ++m) {
      const std::optional<Rank> rank = evaluate(c, m);
      if (!rank || !replaces(*rank, best_rank)) continue;
      best_rank = rank;
      best = Governing{*rank, c, m};
    }
  }
  return best;
}

// Runs `entity_result(evaluator, i)` for every entity index on the pool,
// each range of entities with its own `make_evaluator()` (evaluators hold
// scratch state), and gives the results in entity order, those without one
// left out.
template <class MakeEvaluator, class EntityResult>
std::vector<EntityUnityResult> per_entity_results(std::size_t entities, MakeEvaluator&& make_evaluator,
                                                  EntityResult&& entity_result) {
  std::vector<std::optional<EntityUnityResult>> slots(entities);
  parallel::parallel_for_ranges(entities, [&](std::size_t begin, std::size_t end) {
    auto evaluator = make_evaluator();
    for (std::size_t i = begin; i < end; ++i) slots[i] = entity_result(evaluator, i);
  });
  std::vector<EntityUnityResult> out;
  out.reserve(entities);
  for (std::optional<EntityUnityResult>& slot : slots)
    if (slot) out.push_back(std::move(*slot));
  return out;
}

// Every entity is first evaluated with numbers only over all its members
// and combinations; the governing evaluation is then repeated (it gives the
// same numbers) to build the one result with its trace that is kept.
std::vector<EntityUnityResult> evaluate_generic_members(const GenericSpec& spec, const UnityCheckDefinition& def,
                                                        std::span<const MemberEntity> entities,
                                                        std::span<const ComboRef> combos, const EvalCtx& ctx) {
  return per_entity_results(
      entities.size(), [&] { return GenericEvaluator(spec, def, ctx); },
      [&](GenericEvaluator& evaluator, std::size_t i) -> std::optional<EntityUnityResult> {
        const MemberEntity& entity = entities[i];
        const bool set_level = evaluator.set_level();
        const auto evaluate = [&](std::size_t c, std::size_t m) -> std::optional<Rank> {
          const ComboRef& combo = combos[c];
          const Results& results = *combo.results;
          if (set_level) {
            return evaluator
                .evaluate([&](const QuantitySource& q) { return resolve_quantity_set(q, entity.member_ids, results, ctx); },
                          "")
                .rank();
          }
          const Member* member = ctx.member(entity.member_ids[m]);
          const MemberResult* result = member ? ctx.member_result(combo.results, *member) : nullptr;
          if (result == nullptr) return std::nullopt;
          return evaluator
              .evaluate([&](const QuantitySource& q) { return resolve_quantity(q, *member, *result, results, ctx); }, "")
              .rank();
        };
        const std::optional<Governing> g =
            find_governing(combos.size(), set_level ? 1 : entity.member_ids.size(), evaluate);
        if (!g) return std::nullopt;
        (void)evaluate(g->combo, g->member);
        return evaluator.result(entity.entity, combos[g->combo].id);
      });
}

// The steel member check, member by member: a member that cannot be checked
// arrives Indeterminate and stays as the entity's result. The combinations
// are ranked by the check's numbers alone; the result with its trace is
// built for the governing one.
std::vector<EntityUnityResult> evaluate_steel_members(const Ec3SteelSpec& spec, const UnityCheckDefinition& def,
                                                      std::span<const MemberEntity> entities,
                                                      std::span<const ComboRef> combos, const EvalCtx& ctx) {
  return per_entity_results(
      entities.size(), [] { return std::vector<ec3::Sub>(); },
      [&](std::vector<ec3::Sub>& scratch, std::size_t i) -> std::optional<EntityUnityResult> {
        const MemberEntity& entity = entities[i];
        const auto evaluate = [&](std::size_t c, std::size_t m) -> std::optional<Rank> {
          const Member* member = ctx.member(entity.member_ids[m]);
          const MemberResult* result = member ? ctx.member_result(combos[c].results, *member) : nullptr;
          if (result == nullptr) return std::nullopt;
          const ec3::MemberUtilization u = ec3::member_utilization(spec, *member, *result, *combos[c].results,
                                                                   ctx.steel_index, ctx.units, scratch);
          return Rank{u.utilization, u.indeterminate};
        };
        const std::optional<Governing> g = find_governing(combos.size(), entity.member_ids.size(), evaluate);
        if (!g) return std::nullopt;
        const ComboRef& combo = combos[g->combo];
        const Member& member = *ctx.member(entity.member_ids[g->member]);
        std::optional<EntityUnityResult> r =
            ec3::evaluate_member(def, spec, member, *ctx.member_result(combo.results, member), *combo.results,
                                 combo.id, ctx.steel_index, ctx.units);
        if (!r) return std::nullopt;
        r->entity = entity.entity;
        r->governing_combination_id = combo.id;
        return r;
      });
}

std::vector<EntityUnityResult> evaluate_generic_plates(const GenericSpec& spec, const UnityCheckDefinition& def,
                                                       std::span<const std::uint32_t> plate_ids,
                                                       std::span<const ComboRef> combos, const EvalCtx& ctx) {
  return per_entity_results(
      plate_ids.size(), [&] { return GenericEvaluator(spec, def, ctx); },
      [&](GenericEvaluator& evaluator, std::size_t i) -> std::optional<EntityUnityResult> {
        const std::uint32_t id = plate_ids[i];
        const PlateElement* plate = ctx.plate(id);
        if (plate == nullptr) return std::nullopt;
        const auto evaluate = [&](std::size_t c, std::size_t) -> std::optional<Rank> {
          const auto it = combos[c].results->plate_results.find(id);
          if (it == combos[c].results->plate_results.end()) return std::nullopt;
          const PlateResult& result = it->second;
          return evaluator
              .evaluate([&](const QuantitySource& q) { return resolve_plate_quantity(q, *plate, result, ctx); },
                        " for a plate element")
              .rank();
        };
        const std::optional<Governing> g = find_governing(combos.size(), 1, evaluate);
        if (!g) return std::nullopt;
        (void)evaluate(g->combo, 0);
        return evaluator.result(entity_ref::PlateElement{id}, combos[g->combo].id);
      });
}

// The entry a check without any entity result reports as governing, so that
// the reason shows where the check's verdict is read.
EntityUnityResult no_result_entry(EntityRef entity, std::string message) {
  EntityUnityResult r;
  r.entity = entity;
  r.utilization = kNaN;
  r.status = UnityStatus::Indeterminate;
  r.demand = kNaN;
  r.message = std::move(message);
  return r;
}

std::string no_result_message(bool plates, bool no_entity, const SelectedCombos& combos) {
  const std::string_view what = plates ? "plate element" : "member";
  if (no_entity) return fmt::format("the check selects no {} of the model", what);
  if (combos.solved.empty() && combos.unsolved.empty())
    return "the check selects no load combination with results (see its limit_state and load_combination_ids)";
  if (combos.solved.empty())
    return "every load combination the check selects failed to solve or carries an error in its results";
  return fmt::format("no selected {} exists in the model with results in the selected load combinations", what);
}

UnityCheckResult finish(const UnityCheckDefinition& def, std::vector<EntityUnityResult> per_entity,
                        std::vector<std::uint32_t> unsolved, EntityRef placeholder, std::string no_result) {
  UnityCheckResult out;
  out.check_id = def.id;
  out.name = def.name;
  out.limit_state = def.limit_state;
  out.per_entity = std::move(per_entity);
  out.unsolved_combination_ids = std::move(unsolved);
  const auto indeterminate = std::ranges::find(out.per_entity, UnityStatus::Indeterminate, &EntityUnityResult::status);
  if (out.per_entity.empty()) {
    out.governing = no_result_entry(placeholder, std::move(no_result));
  } else if (indeterminate != out.per_entity.end()) {
    // What could not be evaluated governs: its message says why.
    out.governing = *indeterminate;
  } else {
    // A candidate stays while it is at least the next one; a NaN on either
    // side hands over to the next.
    std::size_t g = 0;
    for (std::size_t i = 1; i < out.per_entity.size(); ++i) {
      if (!(out.per_entity[g].utilization >= out.per_entity[i].utilization)) g = i;
    }
    out.governing = out.per_entity[g];
  }
  out.max_utilization = out.governing->utilization;
  out.status = out.unsolved_combination_ids.empty() ? out.governing->status : UnityStatus::Indeterminate;
  return out;
}

// The values as the written document reads back: a number that is not
// finite (the infinite utilization of a zero capacity) is written as null,
// which reads back as NaN for a plain number and as absent for an optional
// one. Everything else reads back as it is.
double as_written(double v) { return std::isfinite(v) ? v : kNaN; }

void as_written(std::optional<double>& v) {
  if (v && !std::isfinite(*v)) v.reset();
}

void as_written(EntityUnityResult& r) {
  r.utilization = as_written(r.utilization);
  r.demand = as_written(r.demand);
  as_written(r.capacity);
  as_written(r.location_x_frac);
  for (CalcStep& step : r.trace) {
    step.value = as_written(step.value);
    as_written(step.demand);
    as_written(step.capacity);
  }
}

void as_written(UnityCheckResult& r) {
  for (EntityUnityResult& e : r.per_entity) as_written(e);
  if (r.governing) as_written(*r.governing);
  r.max_utilization = as_written(r.max_utilization);
}

}  // namespace

std::vector<MemberEntity> resolve_entities(const EntitySelector& selector, const EvalCtx& ctx) {
  std::vector<MemberEntity> out;
  const auto one = [](std::uint32_t id) { return MemberEntity{entity_ref::Member{id}, {id}}; };
  if (std::holds_alternative<entity_selector::AllMembers>(selector)) {
    for (const Member& m : ctx.model.members) out.push_back(one(m.id));
  } else if (const auto* s = std::get_if<entity_selector::Members>(&selector)) {
    for (const std::uint32_t id : s->ids) out.push_back(one(id));
  } else if (const auto* s = std::get_if<entity_selector::MemberSets>(&selector)) {
    for (const std::uint32_t id : s->ids) {
      if (const MemberSet* set = ctx.member_set(id)) out.push_back(MemberEntity{entity_ref::MemberSet{id}, set->member_ids});
    }
  } else if (const auto* s = std::get_if<entity_selector::MemberClassification>(&selector)) {
    for (const Member& m : ctx.model.members) {
      if (m.classification && *m.classification == s->value) out.push_back(one(m.id));
    }
  }
  return out;
}

std::vector<std::uint32_t> resolve_plate_entities(const EntitySelector& selector, const Model& model) {
  std::vector<std::uint32_t> out;
  if (std::holds_alternative<entity_selector::AllPlates>(selector)) {
    for (const PlateElement& p : model.plate_elements) out.push_back(p.id);
  } else if (const auto* s = std::get_if<entity_selector::PlateSurfaces>(&selector)) {
    for (const PlateElement& p : model.plate_elements) {
      if (p.source_surface_id && std::ranges::find(s->ids, *p.source_surface_id) != s->ids.end()) out.push_back(p.id);
    }
  } else if (const auto* s = std::get_if<entity_selector::PlateElements>(&selector)) {
    out = s->ids;
  }
  return out;
}

SelectedCombos resolve_combos(const UnityCheckDefinition& def, const EvalCtx& ctx) {
  SelectedCombos out;
  for (const LoadCombination& c : ctx.load_combinations) {
    if (def.limit_state && c.limit_state != def.limit_state) continue;
    if (!def.load_combination_ids.empty() && std::ranges::find(def.load_combination_ids, c.id) == def.load_combination_ids.end())
      continue;
    if (const Results* r = ctx.combination_results(c.id)) {
      if (r->errors_and_warnings.errors.empty()) {
        out.solved.push_back(ComboRef{c.id, r});
      } else {
        out.unsolved.push_back(c.id);
      }
    } else if (std::ranges::any_of(ctx.results.solve_failures,
                                   [&](const SolveFailure& f) { return f.combination_id == c.id; })) {
      out.unsolved.push_back(c.id);
    }
  }
  return out;
}

UnityCheckResult evaluate_def(const UnityCheckDefinition& def, const EvalCtx& ctx) {
  const bool plates = selects_plates(def.applies_to);
  const auto* generic = std::get_if<GenericSpec>(&def.spec);
  // The steel member check is refused on plates without looking at the
  // combinations: nothing is evaluated, so the check has no verdict.
  if (plates && generic == nullptr)
    return finish(def, {}, {}, entity_ref::PlateSurface{0}, std::string(kPlateSkipMessage));

  SelectedCombos combos = resolve_combos(def, ctx);
  std::vector<EntityUnityResult> per_entity;
  bool no_entity = false;
  if (plates) {
    const std::vector<std::uint32_t> ids = resolve_plate_entities(def.applies_to, ctx.model);
    no_entity = ids.empty();
    per_entity = evaluate_generic_plates(*generic, def, ids, combos.solved, ctx);
  } else {
    const std::vector<MemberEntity> entities = resolve_entities(def.applies_to, ctx);
    no_entity = entities.empty();
    per_entity = generic ? evaluate_generic_members(*generic, def, entities, combos.solved, ctx)
                         : evaluate_steel_members(std::get<Ec3SteelSpec>(def.spec), def, entities, combos.solved, ctx);
  }
  const EntityRef placeholder = plates ? EntityRef{entity_ref::PlateElement{0}} : EntityRef{entity_ref::Member{0}};
  std::string message = no_result_message(plates, no_entity, combos);
  return finish(def, std::move(per_entity), std::move(combos.unsolved), placeholder, std::move(message));
}

void evaluate_unity_checks(KELD& working_copy) {
  if (working_copy.analysis.unity_checks.empty() || !working_copy.results) return;
  std::vector<UnityCheckResult> results;
  {
    const EvalCtx ctx(working_copy);
    results.reserve(working_copy.analysis.unity_checks.size());
    for (const UnityCheckDefinition& def : working_copy.analysis.unity_checks) results.push_back(evaluate_def(def, ctx));
  }
  // The reports are rendered from the results as the written document will
  // hold them, so that re-rendering the reports of the answer gives the same
  // text.
  for (UnityCheckResult& r : results) as_written(r);
  working_copy.results->unity_check_results = std::move(results);
  const AnalysisOptions& options = working_copy.analysis.options;
  render_reports(working_copy, options.render_unity_reports, options.include_report_html);
}

}  // namespace keld::unity_checks
