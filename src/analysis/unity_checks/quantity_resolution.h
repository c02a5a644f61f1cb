#pragma once
// The value of a check variable's quantity source for one entity and one
// solved load combination: a member force, a displacement, a node position,
// a deflection, a section, material or geometric property, a plate stress or
// a constant, in SI with its dimension and, where it is taken at a point, its
// position along the member or chord.
//
// Everything is read from the SI working copy, so model values and results
// are used as they are; a dimensioned constant is SI in every document and is
// used as written. A record that is missing (member, reference
// member or node, section, material, optional section property, node
// displacement, member result) leaves the quantity unresolved, which is an
// answer, not an error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/unity_checks/eval_ctx.h"
#include "models/unitychecks/unity_check_definition.h"

namespace keld::unity_checks {

struct ResolvedQuantity {
  double value = 0.0;  // SI
  Dimension dimension = Dimension::Dimensionless;
  // Fraction along the member (0 at its start node) or along the chord; none
  // for quantities not taken at a point.
  std::optional<double> location;

  bool operator==(const ResolvedQuantity&) const = default;
};

// For one member in one combination; `result` is the member's own result in
// `combination`.
[[nodiscard]] std::optional<ResolvedQuantity> resolve_quantity(const QuantitySource& source, const Member& member,
                                                               const MemberResult& result,
                                                               const Results& combination, const EvalCtx& ctx);

// For a chain of members checked as one entity: a member deflection over the
// whole chain; every other source on the chain's first member, which must
// exist and have a result in `combination` (an empty chain: unresolved).
[[nodiscard]] std::optional<ResolvedQuantity> resolve_quantity_set(const QuantitySource& source,
                                                                   std::span<const std::uint32_t> member_ids,
                                                                   const Results& combination, const EvalCtx& ctx);

// For a plate element: its material's properties, its stresses and
// constants; every member quantity is unresolved.
[[nodiscard]] std::optional<ResolvedQuantity> resolve_plate_quantity(const QuantitySource& source,
                                                                     const PlateElement& plate,
                                                                     const PlateResult& result, const EvalCtx& ctx);

// The node a node reference names for `member`, when it and what it goes
// through (the reference member) are present in the model, except that the
// node itself need not exist.
[[nodiscard]] std::optional<std::uint32_t> resolve_node_ref(EntityNodeRef at, const Member& member,
                                                            const EvalCtx& ctx);

// A section property; none for an optional one the section lacks.
[[nodiscard]] std::optional<double> section_property(const Section& section, SectionProperty property);
[[nodiscard]] double material_property(const Material& material, MaterialProperty property);

// What a variable stands for, as the trace's formula shows it:
// "max |N| along member", "section Wpl,y of reference member", "fy",
// "constant 355", … An expression variable shows its expression. A
// dimensioned constant shows its value in `units` (235e6 Stress reads
// "constant 235" in a document in MPa).
[[nodiscard]] std::string var_source_label(const VarBinding& binding, const units::UnitSystem& units);

}  // namespace keld::unity_checks
