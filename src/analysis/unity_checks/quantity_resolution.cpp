/*
 * Turns the source of a check variable into a number with a dimension, or into the label that the
 * trace shows for it. The source is a variant, and three visitors dispatch on it: MemberQuantity
 * and PlateQuantity compute values, SourceLabel writes text. Chains of members either go to the
 * chord deflection as a whole or fall back to the first member and the single-member path. Missing
 * data leaves a visitor as an empty optional and is passed on unchanged. Values stay in SI
 * throughout; only the label of a dimensioned constant is converted to display units.
 */
#include "analysis/unity_checks/quantity_resolution.h"

#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "analysis/unity_checks/chord_deflection.h"
#include "functions/expr/rendering.h"
#include "functions/unity_checks/member_force.h"
#include "functions/unity_checks/plate_stress.h"

namespace keld::unity_checks {
namespace {

using Resolved = std::optional<ResolvedQuantity>;

// Used to index the name tables below, so each table must list its names in the order of the
// enumerators' values and have an entry for each of them.
template <class T>
constexpr std::size_t index_of(T value) {
  return static_cast<std::size_t>(value);
}

// The member a source with `of` reads: the member itself, or its reference
// member, which must exist in the model.
const Member* target_member(EntityTarget of, const Member& member, const EvalCtx& ctx) {
  // Returns the address of the very object passed in. The member force visitor relies on this when
  // it compares pointers to tell the member from its reference member.
  if (of == EntityTarget::SelfEntity) return &member;
  return member.reference_member ? ctx.member(*member.reference_member) : nullptr;
}

// The magnitude covers the translations only: (0.003, 0.004, 0) gives 0.005 whatever the rotations
// are. It is never negative, whereas the single components keep their sign.
double displacement_component(const NodeDisplacement& d, DispComponent c) {
  switch (c) {
    case DispComponent::Dx: return d.dx;
    case DispComponent::Dy: return d.dy;
    case DispComponent::Dz: return d.dz;
    case DispComponent::Rx: return d.rx;
    case DispComponent::Ry: return d.ry;
    case DispComponent::Rz: return d.rz;
    case DispComponent::Magnitude: return std::sqrt(d.dx * d.dx + d.dy * d.dy + d.dz * d.dz);
  }
  // Reached only for a value that matches none of the cases. The switch has no default, so a
  // compiler can warn when a new enumerator is not handled.
  return 0.0;
}

double coordinate(const Node& n, Axis axis) {
  switch (axis) {
    case Axis::X: return n.x;
    case Axis::Y: return n.y;
    case Axis::Z: return n.z;
  }
  return 0.0;
}

// Picks the translation that belongs to the same axis as coordinate(), so that the two can be
// added to give a displaced position.
double displacement_along(const NodeDisplacement& d, Axis axis) {
  switch (axis) {
    case Axis::X: return d.dx;
    case Axis::Y: return d.dy;
    case Axis::Z: return d.dz;
  }
  return 0.0;
}

// Null means that the combination holds no displacement for the node. The pointer refers into the
// map of the combination, so it must not outlive that.
const NodeDisplacement* displacement_of(const Results& combination, std::uint32_t node_id) {
  const auto it = combination.displacement_nodes.find(node_id);
  return it == combination.displacement_nodes.end() ? nullptr : &it->second;
}

// A pure or dimensioned constant: the same for every kind of entity. A
// dimensioned constant is SI in every document, so that a check definition
// means the same in any unit system; it is taken as it is.
Resolved constant(double value) { return ResolvedQuantity{value, Dimension::Dimensionless, std::nullopt}; }
Resolved constant(const quantity::DimensionedConstant& c) {
  return ResolvedQuantity{c.value, to_dimension(c.dimension), std::nullopt};
}

// The deflection of a chain relative to its chord, at the chord fraction
// the aggregation picks.
Resolved chord_deflection(std::span<const std::uint32_t> member_ids, const quantity::MemberDeflection& q,
                          const Results& combination, const EvalCtx& ctx) {
  // The location returned is the fraction along the chord of the whole chain, not along one of its
  // members.
  const auto d = member_set_deflection(member_ids, combination, ctx, q.component, q.aggregation);
  if (!d) return std::nullopt;
  return ResolvedQuantity{d->value, Dimension::Length, d->s};
}

Resolved of_material(const Material* material, MaterialProperty property) {
  if (material == nullptr) return std::nullopt;
  // The dimension is asked for through a temporary source built from the property, so it follows
  // the same rule as for a material source that is visited directly.
  return ResolvedQuantity{material_property(*material, property), dimension_of(QuantitySource{quantity::Material{property}}),
                          std::nullopt};
}

// Evaluates one source for one member in one combination. It holds references only, so it is meant
// to be built and visited within one expression. There is no catch-all overload as in
// PlateQuantity: a new kind of source needs its own operator here.
struct MemberQuantity {
  const Member& member;
  const MemberResult& result;
  const Results& combination;
  const EvalCtx& ctx;

  Resolved operator()(const quantity::MemberForce& q) const {
    const Member* target = target_member(q.of, member, ctx);
    if (target == nullptr) return std::nullopt;
    const MemberResult* r = &result;
    // `result` belongs to the checked member only. A reference member's forces come from its own
    // entry in the same combination, and without that entry the quantity is unresolved, even when
    // the member exists.
    if (target != &member) {
      const auto it = combination.member_results.find(target->id);
      if (it == combination.member_results.end()) return std::nullopt;
      r = &it->second;
    }
    // The fraction counts along the member the force was read from, which may be the reference
    // member.
    const ForceAtFraction f = member_force(*r, q.component, q.aggregation);
    return ResolvedQuantity{f.value, dimension_of(QuantitySource{q}), f.fraction};
  }
  // The larger in magnitude of the component at the two ends; the end only
  // when strictly larger.
  Resolved operator()(const quantity::Displacement& q) const {
    // Repacks the seven values of one end into a NodeDisplacement, in field order, so that
    // displacement_component can serve here too. Empty when that end has no displacement.
    const auto value_at = [&](bool at_end) -> std::optional<double> {
      const auto d = member_end_displacement(member, at_end, combination, ctx);
      if (!d) return std::nullopt;
      const auto& v = *d;
      return displacement_component(NodeDisplacement{v[0], v[1], v[2], v[3], v[4], v[5], v[6]}, q.component);
    };
    const std::optional<double> start = value_at(false);
    const std::optional<double> end = value_at(true);
    if (!start && !end) return std::nullopt;
    // One known end is enough. With both known the sign is kept and only the magnitudes are
    // compared: -0.008 at the start and 0.005 at the end give -0.008, and 0.005 against -0.005
    // keeps the start value.
    double value = start ? *start : *end;
    if (start && end && std::abs(*end) > std::abs(*start)) value = *end;
    return ResolvedQuantity{value, dimension_of(QuantitySource{q}), std::nullopt};
  }
  Resolved operator()(const quantity::NodeDisplacement& q) const {
    const auto node_id = resolve_node_ref(q.at, member, ctx);
    if (!node_id) return std::nullopt;
    // The id may name a node that the model lacks; what decides here is whether the combination
    // has a displacement for it.
    const NodeDisplacement* d = displacement_of(combination, *node_id);
    if (d == nullptr) return std::nullopt;
    return ResolvedQuantity{displacement_component(*d, q.component), dimension_of(QuantitySource{q}), std::nullopt};
  }
  Resolved operator()(const quantity::NodePosition& q) const {
    const auto node_id = resolve_node_ref(q.at, member, ctx);
    const Node* node = node_id ? ctx.node(*node_id) : nullptr;
    if (node == nullptr) return std::nullopt;
    double value = coordinate(*node, q.axis);
    // The position is that of the displaced node: z = 3.0 with dz = -0.012 gives 2.988. Without a
    // displacement record the undisplaced coordinate is used, so the position still resolves where
    // the node displacement source would not.
    if (const NodeDisplacement* d = displacement_of(combination, node->id)) value += displacement_along(*d, q.axis);
    return ResolvedQuantity{value, Dimension::Length, std::nullopt};
  }
  // The member as a chain of one.
  Resolved operator()(const quantity::MemberDeflection& q) const {
    // A named copy gives the span one element to point at for the duration of the call.
    const std::uint32_t id = member.id;
    return chord_deflection(std::span<const std::uint32_t>(&id, 1), q, combination, ctx);
  }
  Resolved operator()(const quantity::Section& q) const {
    const Member* target = target_member(q.of, member, ctx);
    const Section* section = target ? ctx.section_of(*target) : nullptr;
    if (section == nullptr) return std::nullopt;
    // Two ways to end unresolved: no section found above, or a section that lacks this optional
    // property. A property that is present but zero still resolves, to 0.
    const auto value = section_property(*section, q.property);
    if (!value) return std::nullopt;
    return ResolvedQuantity{*value, dimension_of(QuantitySource{q}), std::nullopt};
  }
  Resolved operator()(const quantity::Material& q) const {
    const Member* target = target_member(q.of, member, ctx);
    const Section* section = target ? ctx.section_of(*target) : nullptr;
    // A missing target, section or material each arrive in of_material as null and give the same
    // unresolved answer.
    return of_material(section ? ctx.material_of(*section) : nullptr, q.property);
  }
  Resolved operator()(const quantity::Geometry& q) const {
    const Member* target = target_member(q.of, member, ctx);
    const auto length = target ? ctx.member_length(*target) : std::nullopt;
    if (!length) return std::nullopt;
    return ResolvedQuantity{*length, Dimension::Length, std::nullopt};
  }
  // A member has no plate resultants to take a stress from.
  Resolved operator()(const quantity::PlateStress&) const { return std::nullopt; }
  Resolved operator()(double value) const { return constant(value); }
  Resolved operator()(const quantity::DimensionedConstant& c) const { return constant(c); }
};

// Evaluates one source for one plate element. The named overloads win over the template at the end
// because a non-template function is preferred when both match equally well.
struct PlateQuantity {
  const PlateElement& plate;
  const PlateResult& result;
  const EvalCtx& ctx;

  Resolved operator()(const quantity::Material& q) const {
    // Goes straight from the plate to its material, with no section in between; the source's
    // target entity is not looked at.
    return of_material(ctx.material(plate.material), q.property);
  }
  Resolved operator()(const quantity::PlateStress& q) const {
    return ResolvedQuantity{plate_stress_si(plate, result.resultants, q.measure), Dimension::Stress, std::nullopt};
  }
  Resolved operator()(double value) const { return constant(value); }
  Resolved operator()(const quantity::DimensionedConstant& c) const { return constant(c); }
  // Member quantities have no meaning on a plate.
  template <class Q>
  Resolved operator()(const Q&) const {
    // Also catches kinds of source added later, which stay unresolved on plates until they get an
    // overload of their own.
    return std::nullopt;
  }
};

// Names in the trace.
constexpr std::array<std::string_view, 7> kForceNames{"N", "Vy", "Vz", "Mx (torsion)", "My", "Mz", "B (bimoment)"};
// Six components followed by the magnitude, matching the cases of displacement_component.
constexpr std::array<std::string_view, 7> kDispNames{"dx", "dy", "dz", "rx", "ry", "rz", "|d|"};
constexpr std::array<std::string_view, 5> kNodeRefNames{"start node", "end node", "reference member start",
                                                        "reference member end", "reference node"};
constexpr std::array<std::string_view, 3> kAxisNames{"X", "Y", "Z"};
constexpr std::array<std::string_view, 3> kDeflectionNames{"\u03B4y", "\u03B4z", "|\u03B4|"};
// One name for each property that section_property handles. The two lists have to grow together.
constexpr std::array<std::string_view, 13> kSectionNames{"A",     "Iy",    "Iz", "J", "Iw",   "Wel,y", "Wel,z",
                                                         "Wpl,y", "Wpl,z", "h",  "b", "Av,y", "Av,z"};
constexpr std::array<std::string_view, 4> kMaterialNames{"E", "G", "fy", "\u03C1"};

// The text starts with a space so that it can be appended directly to a name; for the member
// itself it is empty and leaves no trailing blank.
std::string_view suffix(EntityTarget of) { return of == EntityTarget::ReferenceMember ? " of reference member" : ""; }

// Writes the label for each kind of source without looking at any model or result, so a label
// exists even for a quantity that stays unresolved.
struct SourceLabel {
  const units::UnitSystem& units;

  std::string operator()(const quantity::MemberForce& q) const {
    const std::string_view name = kForceNames[index_of(q.component)];
    const std::string_view tail = suffix(q.of);
    // The aggregation is a variant of its own, so its type selects the wording at compile time.
    // Each type needs a branch, as nothing follows the last one. N with MaxAbs on the reference
    // member reads "max |N| along member of reference member".
    return std::visit(
        [&](const auto& a) -> std::string {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, aggregation::MaxAbs>) return fmt::format("max |{}| along member{}", name, tail);
          if constexpr (std::is_same_v<A, aggregation::Max>) return fmt::format("max {}{}", name, tail);
          if constexpr (std::is_same_v<A, aggregation::Min>) return fmt::format("min {}{}", name, tail);
          if constexpr (std::is_same_v<A, aggregation::AtFraction>)
            return fmt::format("{} at x/L={}{}", name, expr::fmt_num(a.fraction), tail);
          if constexpr (std::is_same_v<A, aggregation::Start>) return fmt::format("{} at start{}", name, tail);
          if constexpr (std::is_same_v<A, aggregation::End>) return fmt::format("{} at end{}", name, tail);
        },
        q.aggregation);
  }
  std::string operator()(const quantity::Displacement& q) const {
    return fmt::format("displacement {}", kDispNames[index_of(q.component)]);
  }
  std::string operator()(const quantity::NodeDisplacement& q) const {
    return fmt::format("displacement {} at {}", kDispNames[index_of(q.component)], kNodeRefNames[index_of(q.at)]);
  }
  std::string operator()(const quantity::NodePosition& q) const {
    return fmt::format("position {} at {}", kAxisNames[index_of(q.axis)], kNodeRefNames[index_of(q.at)]);
  }
  std::string operator()(const quantity::MemberDeflection& q) const {
    const std::string_view name = kDeflectionNames[index_of(q.component)];
    // MaxAbs and Max share one wording here, unlike for member forces. The start and end labels
    // leave out the mention of the chord.
    return std::visit(
        [&](const auto& a) -> std::string {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, aggregation::MaxAbs> || std::is_same_v<A, aggregation::Max>)
            return fmt::format("max {} relative to chord", name);
          if constexpr (std::is_same_v<A, aggregation::Min>) return fmt::format("min {} relative to chord", name);
          if constexpr (std::is_same_v<A, aggregation::AtFraction>)
            return fmt::format("{} relative to chord at x/L={}", name, expr::fmt_num(a.fraction));
          if constexpr (std::is_same_v<A, aggregation::Start>) return fmt::format("{} at start", name);
          if constexpr (std::is_same_v<A, aggregation::End>) return fmt::format("{} at end", name);
        },
        q.aggregation);
  }
  std::string operator()(const quantity::Section& q) const {
    return fmt::format("section {}{}", kSectionNames[index_of(q.property)], suffix(q.of));
  }
  std::string operator()(const quantity::Material& q) const {
    return fmt::format("{}{}", kMaterialNames[index_of(q.property)], suffix(q.of));
  }
  std::string operator()(const quantity::Geometry& q) const { return fmt::format("member length{}", suffix(q.of)); }
  std::string operator()(const quantity::PlateStress& q) const {
    return fmt::format("plate stress {}", debug_name(q.measure));
  }
  std::string operator()(double value) const { return fmt::format("constant {}", expr::fmt_num(value)); }
  // Shown in the document's units, like the value beside it in the trace.
  std::string operator()(const quantity::DimensionedConstant& c) const {
    // Only the text is converted. The value that constant() hands to the check remains in SI, so
    // changing the document's units alters the label and not the outcome.
    return fmt::format("constant {}", expr::fmt_num(units.to_display(to_dimension(c.dimension), c.value)));
  }
};

}  // namespace

// Returns an id without checking that such a node exists; callers look the node or its
// displacement up and handle a miss themselves.
std::optional<std::uint32_t> resolve_node_ref(EntityNodeRef at, const Member& member, const EvalCtx& ctx) {
  switch (at) {
    case EntityNodeRef::Start: return member.start_node_id;
    case EntityNodeRef::End: return member.end_node_id;
    case EntityNodeRef::ReferenceMemberStart:
    case EntityNodeRef::ReferenceMemberEnd: {
      // Both reference member cases share this lookup. No reference set and a reference to an
      // unknown member give the same empty answer.
      const Member* ref = member.reference_member ? ctx.member(*member.reference_member) : nullptr;
      if (ref == nullptr) return std::nullopt;
      return at == EntityNodeRef::ReferenceMemberStart ? ref->start_node_id : ref->end_node_id;
    }
    // Already optional, so a member without a reference node yields none without a separate test.
    case EntityNodeRef::ReferenceNode: return member.reference_node;
  }
  return std::nullopt;
}

std::optional<double> section_property(const Section& s, SectionProperty property) {
  switch (property) {
    case SectionProperty::Area: return s.area;
    case SectionProperty::Iy: return s.i_y;
    case SectionProperty::Iz: return s.i_z;
    case SectionProperty::J: return s.j;
    case SectionProperty::Iw: return s.i_w;
    case SectionProperty::WelY: return s.wel_y;
    case SectionProperty::WelZ: return s.wel_z;
    case SectionProperty::WplY: return s.wpl_y;
    case SectionProperty::WplZ: return s.wpl_z;
    case SectionProperty::H: return s.h;
    case SectionProperty::B: return s.b;
    case SectionProperty::Asy: return s.a_sy;
    case SectionProperty::Asz: return s.a_sz;
  }
  return std::nullopt;
}

double material_property(const Material& m, MaterialProperty property) {
  switch (property) {
    case MaterialProperty::E: return m.e_mod;
    case MaterialProperty::G: return m.g_mod;
    case MaterialProperty::Fy: return m.yield_stress;
    case MaterialProperty::Density: return m.density;
  }
  return 0.0;
}

std::optional<ResolvedQuantity> resolve_quantity(const QuantitySource& source, const Member& member,
                                                 const MemberResult& result, const Results& combination,
                                                 const EvalCtx& ctx) {
  // The visitor is a temporary that lives until the visit returns, and the quantity comes back by
  // value, so no reference escapes.
  return std::visit(MemberQuantity{member, result, combination, ctx}, source);
}

std::optional<ResolvedQuantity> resolve_quantity_set(const QuantitySource& source,
                                                     std::span<const std::uint32_t> member_ids,
                                                     const Results& combination, const EvalCtx& ctx) {
  // Must come before the call to front(), which is undefined on an empty span.
  if (member_ids.empty()) return std::nullopt;
  // Handled before the first member is looked up, because a deflection needs the whole chain. For
  // a chain 12, 13, 14 it spans all three, while a force or section source is read from member 12
  // alone.
  if (const auto* q = std::get_if<quantity::MemberDeflection>(&source))
    return chord_deflection(member_ids, *q, combination, ctx);
  const Member* first = ctx.member(member_ids.front());
  if (first == nullptr) return std::nullopt;
  const auto it = combination.member_results.find(first->id);
  if (it == combination.member_results.end()) return std::nullopt;
  return resolve_quantity(source, *first, it->second, combination, ctx);
}

std::optional<ResolvedQuantity> resolve_plate_quantity(const QuantitySource& source, const PlateElement& plate,
                                                       const PlateResult& result, const EvalCtx& ctx) {
  return std::visit(PlateQuantity{plate, result, ctx}, source);
}

std::string var_source_label(const VarBinding& binding, const units::UnitSystem& units) {
  // An expression is returned word for word. Otherwise the binding must hold a quantity source, as
  // std::get throws for any other alternative.
  if (const auto* text = std::get_if<std::string>(&binding.source)) return *text;
  return std::visit(SourceLabel{units}, std::get<QuantitySource>(binding.source));
}

}  // namespace keld::unity_checks
