/*
 * Reads nodal supports as diagonal springs, rigid restraints and curve derivatives, one component
 * at a time. The functions that walk the model share visit_unique_supported_nodes, and the
 * component table links each condition to its DOF offset. For springs that follow their own force,
 * reactions_at_deformation first brings the reactions to the state u;
 * collect_support_spring_tangents then takes those reactions with the same u and replaces secants
 * by tangents. Springs driven by another component stay at their secant there, and driven_springs
 * gives their slope separately. Results are returned, and the model is left unchanged.
 */
#include "functions/dof_layout/node_dof_index.h"
#include "functions/support_utils/support_springs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

namespace keld::support_utils {

namespace {

// One row of the component table. The pointer to member lets a single loop read any of the seven
// conditions from a NodalSupport.
struct Component {
  std::optional<SupportCondition> NodalSupport::*condition;
  std::string_view kind;
  std::string_view axis;
  std::uint64_t offset;  // from the node's first DOF
};

// The order matters: rigidly_held_components indexes the first six rows directly, so warping has
// to stay last. Offsets 0 to 5 also serve as indices into SupportReactions.
constexpr std::array<Component, 7> kComponents{{
    {&NodalSupport::x, "displacement", "X", 0},
    {&NodalSupport::y, "displacement", "Y", 1},
    {&NodalSupport::z, "displacement", "Z", 2},
    {&NodalSupport::rx, "rotation", "X", 3},
    {&NodalSupport::ry, "rotation", "Y", 4},
    {&NodalSupport::rz, "rotation", "Z", 5},
    {&NodalSupport::warping_condition, "warping", "Warp", 6},
}};

}  // namespace

bool contact_engaged(const ReleasedDofs& released, std::uint64_t dof) { return !released.contains(dof); }

bool holds_rigidly(const std::optional<SupportCondition>& condition, std::uint64_t dof,
                   const ReleasedDofs& released) {
  if (!condition) return true;
  // Tested ahead of the type, so a component with a curve is not reported as rigid even when its
  // type is Fixed.
  if (condition->has_curve()) return false;
  switch (condition->condition_type) {
    case SupportConditionType::Fixed:
      return true;
    case SupportConditionType::PositiveOnly:
    case SupportConditionType::NegativeOnly:
      return contact_engaged(released, dof);
    case SupportConditionType::Free:
    case SupportConditionType::Spring:
      return false;
  }
  return false;
}

// A node with no rigidly held component gets no entry, so a lookup that finds nothing means either
// that or a node that was not visited. Warping is not reported.
std::unordered_map<std::uint32_t, std::array<bool, 6>, base::SeededHash<std::uint32_t>> rigidly_held_components(
    const Model& model, std::span<const std::uint32_t> nodes, const ReleasedDofs& released) {
  std::unordered_map<std::uint32_t, std::array<bool, 6>, base::SeededHash<std::uint32_t>> out;
  if (nodes.empty()) return out;
  const std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> wanted(nodes.begin(), nodes.end());
  visit_unique_supported_nodes(model, model.nodal_supports, [&](const Node& node, const NodalSupport& support) {
    // Returning true moves on to the next node; false would end the whole walk.
    if (node.id == 0 || !wanted.contains(node.id)) return true;
    const std::uint64_t base = dof_layout::node_dof_start(node.id);
    std::array<bool, 6> held{};
    bool any = false;
    for (std::size_t c = 0; c < held.size(); ++c) {
      held[c] = holds_rigidly(support.*kComponents[c].condition, base + kComponents[c].offset, released);
      any = any || held[c];
    }
    if (any) out.emplace(node.id, held);
    return true;
  });
  return out;
}

std::expected<double, std::string> spring_stiffness_or_error(double k, std::uint32_t support_id,
                                                             std::string_view kind, std::string_view axis) {
  // Written so that NaN fails as well.
  if (0.0 < k) return k;
  return std::unexpected(fmt::format("Support {} {} {} Spring stiffness must be positive.", support_id, kind, axis));
}

std::expected<std::optional<double>, std::string> resolve_spring_stiffness(const SupportCondition& condition,
                                                                           std::uint32_t support_id,
                                                                           std::string_view kind,
                                                                           std::string_view axis,
                                                                           const SupportReactions* reactions,
                                                                           bool engaged) {
  // The curve is looked at before the type, so it decides the stiffness for every condition type
  // and `engaged` has no influence on it.
  if (condition.stiffness_curve) {
    const SupportStiffnessCurve& curve = *condition.stiffness_curve;
    if (auto failure = curve.validate(fmt::format("Support {}", support_id), axis)) {
      return std::unexpected(std::move(*failure));
    }
    // The driver's enum value is used directly as the index into the six reactions.
    const double reaction =
        reactions != nullptr ? (*reactions)[static_cast<std::size_t>(curve.depends_on)] : 0.0;
    // `interpolate` reads |reaction| unless the curve is signed.
    return std::optional<double>(curve.interpolate(reaction));
  }

  switch (condition.condition_type) {
    case SupportConditionType::PositiveOnly:
    case SupportConditionType::NegativeOnly:
      // A released component is not looked at: its stiffness is checked
      // only once it is in contact again.
      if (!engaged || !condition.stiffness) return std::optional<double>();
      break;
    case SupportConditionType::Spring:
      if (!condition.stiffness) {
        return std::unexpected(
            fmt::format("Support {} {} {} is Spring but stiffness is missing.", support_id, kind, axis));
      }
      break;
    case SupportConditionType::Fixed:
    case SupportConditionType::Free:
      return std::optional<double>();
  }
  // Only a Spring or an engaged one-way component gets here, and both were found to have a
  // stiffness above, so the dereference is valid.
  auto k = spring_stiffness_or_error(*condition.stiffness, support_id, kind, axis);
  if (!k) return std::unexpected(std::move(k.error()));
  return std::optional<double>(*k);
}

std::expected<std::vector<SpringEntry>, std::string> collect_support_spring_entries_with_forces(
    const Model& model, std::span<const NodalSupport> supports, const SupportReactionMap* reactions,
    const ReleasedDofs& released) {
  std::vector<SpringEntry> entries;
  std::optional<std::string> error;

  visit_unique_supported_nodes(model, supports, [&](const Node& node, const NodalSupport& support) {
    // Node id 0 owns no DOFs (the numbering starts at id 1): nothing to add.
    if (node.id == 0) return true;
    const std::uint64_t base = dof_layout::node_dof_start(node.id);

    const SupportReactions* node_reactions = nullptr;
    if (reactions != nullptr) {
      if (const auto it = reactions->find(node.id); it != reactions->end()) node_reactions = &it->second;
    }

    for (const Component& c : kComponents) {
      const std::optional<SupportCondition>& condition = support.*c.condition;
      if (!condition) continue;
      const std::uint64_t dof = base + c.offset;
      // The result has two layers: an error means a failed check, an empty optional means that the
      // component is no spring.
      auto k = resolve_spring_stiffness(*condition, support.id, c.kind, c.axis, node_reactions,
                                        contact_engaged(released, dof));
      if (!k) {
        // The visitor can only return a bool, so the message is kept outside the lambda and handed
        // on after the walk. Entries gathered up to then are discarded.
        error = std::move(k.error());
        return false;
      }
      // Tests whether a stiffness is present, not whether it differs from zero.
      if (*k) entries.push_back({dof, **k});
    }
    return true;
  });

  if (error) return std::unexpected(std::move(*error));
  return entries;
}

namespace {

// The curve of a component that follows its own force, or null.
const SupportStiffnessCurve* self_driven_curve(const std::optional<SupportCondition>& condition,
                                               std::uint64_t offset) {
  // Offset 6 is warping, which has no counterpart among the six reactions and so can never follow
  // its own force.
  if (!condition || !condition->stiffness_curve || offset > 5) return nullptr;
  const SupportStiffnessCurve& curve = *condition->stiffness_curve;
  // Relies on the driver's enum values having the same order as the DOF offsets: a curve on RZ
  // (offset 5) is self-driven when depends_on has the value 5.
  return static_cast<std::uint64_t>(curve.depends_on) == offset ? &curve : nullptr;
}

// The reading of such a spring at displacement `u_dof`: the force the
// spring carries against it is −k·u, the curve's driver.
std::optional<StiffnessCurveReading> read_at(const SupportStiffnessCurve& curve, double u_dof) {
  return read_stiffness_curve_at_deformation(curve.points, curve.is_signed, -u_dof);
}

double dof_value(std::span<const double> u, std::uint64_t dof) { return dof < u.size() ? u[dof] : 0.0; }

}  // namespace

SupportReactionMap reactions_at_deformation(const Model& model, std::span<const NodalSupport> supports,
                                            const SupportReactionMap& current, const ReleasedDofs& released,
                                            std::span<const double> u) {
  // Starting from a copy keeps the entries of released components, of springs driven by another
  // component and of nodes without a curve.
  SupportReactionMap out = current;
  visit_unique_supported_nodes(model, supports, [&](const Node& node, const NodalSupport& support) {
    if (node.id == 0) return true;
    const std::uint64_t base = dof_layout::node_dof_start(node.id);
    for (const Component& c : kComponents) {
      const SupportStiffnessCurve* curve = self_driven_curve(support.*c.condition, c.offset);
      if (curve == nullptr || !contact_engaged(released, base + c.offset)) continue;
      const double u_dof = dof_value(u, base + c.offset);
      const std::optional<StiffnessCurveReading> reading = read_at(*curve, u_dof);
      if (!reading) continue;
      // Reached only with a valid reading, so a node that `current` lacks is added, with zeros in
      // its other components, only when there is a force to store.
      SupportReactions& reactions = out.try_emplace(node.id, SupportReactions{}).first->second;
      // The secant times the displacement gives the spring force, and the reaction opposes it: a
      // secant of 2000 at u = 0.001 gives -2.
      reactions[c.offset] = -reading->secant * u_dof;
    }
    return true;
  });
  return out;
}

std::expected<std::vector<SpringEntry>, std::string> collect_support_spring_tangents(
    const Model& model, std::span<const NodalSupport> supports, const SupportReactionMap& reactions,
    const ReleasedDofs& released, std::span<const double> u) {
  // Collecting the secants first runs the stiffness checks and fixes the set and order of the
  // entries; the steps below change only values.
  auto entries = collect_support_spring_entries_with_forces(model, supports, &reactions, released);
  if (!entries) return entries;
  std::unordered_map<std::uint64_t, double, base::SeededHash<std::uint64_t>> tangents;
  visit_unique_supported_nodes(model, supports, [&](const Node& node, const NodalSupport& support) {
    if (node.id == 0) return true;
    const std::uint64_t base = dof_layout::node_dof_start(node.id);
    for (const Component& c : kComponents) {
      const SupportStiffnessCurve* curve = self_driven_curve(support.*c.condition, c.offset);
      if (curve == nullptr) continue;
      // Without a reading no tangent is stored, which leaves the secant collected above in place.
      if (const std::optional<StiffnessCurveReading> reading = read_at(*curve, dof_value(u, base + c.offset))) {
        tangents.insert_or_assign(base + c.offset, reading->tangent);
      }
    }
    return true;
  });
  for (SpringEntry& entry : *entries) {
    // Matching by DOF changes existing entries only; a tangent whose DOF has no entry is dropped.
    if (const auto found = tangents.find(entry.dof); found != tangents.end()) entry.stiffness = found->second;
  }
  return entries;
}

CurveDrivers curve_drivers(const Model& model, std::span<const NodalSupport> supports) {
  CurveDrivers out;
  visit_unique_supported_nodes(model, supports, [&](const Node& node, const NodalSupport& support) {
    if (node.id == 0) return true;
    for (const Component& c : kComponents) {
      const std::optional<SupportCondition>& condition = support.*c.condition;
      if (!condition || !condition->stiffness_curve) continue;
      if (self_driven_curve(condition, c.offset) != nullptr) {
        out.own = true;
      } else {
        // A curve on warping always lands here, because self_driven_curve returns null for it.
        out.other = true;
      }
    }
    return true;
  });
  return out;
}

std::vector<DrivenSpring> driven_springs(const Model& model, std::span<const NodalSupport> supports,
                                         const SupportReactionMap& reactions, const ReleasedDofs& released) {
  std::vector<DrivenSpring> out;
  visit_unique_supported_nodes(model, supports, [&](const Node& node, const NodalSupport& support) {
    if (node.id == 0) return true;
    const std::uint64_t base = dof_layout::node_dof_start(node.id);
    for (const Component& c : kComponents) {
      const std::optional<SupportCondition>& condition = support.*c.condition;
      if (!condition || !condition->stiffness_curve || self_driven_curve(condition, c.offset) != nullptr) continue;
      if (!contact_engaged(released, base + c.offset)) continue;
      const SupportStiffnessCurve& curve = *condition->stiffness_curve;
      const auto driver = static_cast<std::size_t>(curve.depends_on);
      const auto found = reactions.find(node.id);
      // A node without reactions is evaluated at 0.0, as in the collection of the secants.
      const double r = found != reactions.end() ? found->second[driver] : 0.0;
      double reach = std::abs(r);
      // The first number of each curve point is on the reaction axis, so the step is scaled to the
      // range of the table and does not vanish when r is 0.
      for (const CurvePoint& p : curve.points) reach = std::max(reach, std::abs(p[0]));
      const double h = 1e-7 * reach;
      // With r = 500 and points up to 20000, reach is 20000 and h is 0.002. If r and all the
      // points are 0, h is 0 and the slope is set to 0 instead of dividing by zero. An unsigned
      // curve reads |r|, so at r = 0 both samples agree and the slope is 0.
      const double slope = h > 0.0 ? (curve.interpolate(r + h) - curve.interpolate(r - h)) / (2.0 * h) : 0.0;
      // `base + driver` is the driver's DOF because the six reactions are in the same order as the
      // node's first six DOFs.
      out.push_back({base + c.offset, base + driver, slope});
    }
    return true;
  });
  return out;
}

std::expected<std::vector<SpringEntry>, std::string> collect_support_spring_entries(
    const Model& model, std::span<const NodalSupport> supports, const ReleasedDofs& released) {
  // An empty map makes each lookup fail, so the curves read 0.0 just as they would with a null
  // pointer.
  const SupportReactionMap none;
  return collect_support_spring_entries_with_forces(model, supports, &none, released);
}


}  // namespace keld::support_utils
