// Quantities of check variables on the SI working copy: values, dimensions,
// locations, the records whose absence leaves a quantity unresolved, and the
// labels the trace shows.
#include "analysis/unity_checks/quantity_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "json/document.h"
#include "models/unitychecks/quantity_source_json.h"
#include "support/builders.h"

namespace keld::unity_checks {
namespace quantity_resolution_test {

// The number the tests pass to combination_results. fixture() stores it in result_type, while the
// loadcombinations map is keyed by the name "ULS", so the lookup depends on this number and not on
// the map key.
constexpr std::uint32_t kCombo = 7;

// Builds a member result whose resolved N is -n along the whole member. The start block is read as
// it stands, but the end block holds the force acting on the member end and changes sign to give
// the internal force, so fx is -n at the start and +n at the end. With n = 1000 the start, the
// middle and the end each give N = -1000. my_end likewise resolves to -my_end.
MemberResult axial_and_bending(double n, double my_start, double my_mid, double my_end) {
  MemberResult r;
  r.set_local_start_forces_block(NodeForces{});
  r.local_start_forces_block()->fx = -n;
  r.local_start_forces_block()->my = my_start;
  SectionForce mid;
  mid.x_frac = 0.5;
  mid.forces.fx = -n;
  mid.forces.my = my_mid;
  r.edit_section_forces().push_back(mid);
  r.set_local_end_forces_block(NodeForces{});
  r.local_end_forces_block()->fx = n;
  r.local_end_forces_block()->my = my_end;  // -my_end just inside the end
  return r;
}

// Nodes 1 (0,0,0), 2 (4,0,0), 3 (8,0,0). Member 1 (1→2) refers to member 2
// and node 3; member 2 (2→3); member 3 (1→3) has no section. In a kN/mm
// document (values in SI, as the working copy holds them).
KELD fixture() {
  // Each test takes its own copy, so it can remove or change records without touching the others.
  // Edits to the document are made before the EvalCtx that is to see them is built.
  KELD doc = test::document({test::node(1), test::node(2, 4.0), test::node(3, 8.0)},
                            {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 1, 3)});
  // These units differ from SI on purpose: a resolver that scaled by them would return 4000 for
  // the 4 m length or 355 for the yield stress, and the SI expectations would fail.
  doc.settings.unit_settings.length_unit = LengthUnit::mm;
  doc.settings.unit_settings.force_unit = ForceUnit::kN;
  doc.settings.unit_settings.pressure_unit = PressureUnit::MPa;
  // Only member 1 gets references. Members 2 and 3 stay without them, which the test of missing
  // records relies on.
  doc.model.members[0].reference_member = 2;
  doc.model.members[0].reference_node = 3;
  doc.model.members[2].section.reset();
  doc.model.materials[0].yield_stress = 355e6;
  // Wpl,y is the optional property that the tests expect to be present. Iw is not set here, and
  // the table expects it to stay unresolved.
  doc.model.sections[0].wpl_y = 6.28e-4;
  Results c;
  c.name = "ULS";
  c.result_type = ResultType::load_combination(kCombo);
  // Node 1 is left out of the displacements, so the start of member 1 has none, while its end,
  // node 2, moves by -0.01 in z and turns by 0.003 about y.
  c.displacement_nodes[2] = NodeDisplacement{0.0, 0.0, -0.01, 0.0, 0.003, 0.0, 0.0};
  c.displacement_nodes[3] = NodeDisplacement{0.0, 0.002, 0.0, 0.0, 0.0, 0.0, 0.0};
  // The My values 10, 4 and 10 resolve to 10 at the start, 4 at mid-length and -10 at the end,
  // which makes a tie in magnitude between the two ends. Member 3 gets no result at all.
  c.member_results[1] = axial_and_bending(1000.0, 10.0, 4.0, 10.0);
  // A negative n gives the reference member a positive N of 2500 throughout, so it cannot be
  // confused with the -1000 of member 1.
  c.member_results[2] = axial_and_bending(-2500.0, 0.0, 30.0, 0.0);
  ResultsBundle bundle;
  bundle.loadcombinations.emplace(c.name, std::move(c));
  doc.results = std::move(bundle);
  return doc;
}

// Resolves each source for member 1 and compares value, dimension and location. Forces carry the
// place they were read from as a fraction of the length, 0.0 at the start and 1.0 at the end;
// displacements, positions, properties and constants carry none.
TEST(QuantityResolution, MemberQuantitiesInSiWithDimensionAndLocation) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  const Results& combo = *ctx.combination_results(kCombo);
  const Member& m1 = *ctx.member(1);
  const MemberResult& r1 = combo.member_results.at(1);
  struct Case {
    const char* what;
    QuantitySource source;
    // Empty means that the source must not resolve, as opposed to resolving to zero.
    std::optional<ResolvedQuantity> expected;
  };
  namespace q = quantity;
  // Where several stations share the extreme value, the last one is reported: the constant N of
  // member 2 and the zero bimoment of member 1 both give location 1.0. A displaced position is the
  // node coordinate plus its displacement, so node 3 gives Y = 0 + 0.002 and X = 8 + 0.
  const Case cases[] = {
      {"max-abs My: the end wins the tie of 10 and -10", q::MemberForce{MemberForceComponent::My},
       ResolvedQuantity{-10.0, Dimension::Moment, 1.0}},
      {"N at the start", q::MemberForce{MemberForceComponent::N, aggregation::Start{}},
       ResolvedQuantity{-1000.0, Dimension::Force, 0.0}},
      {"a bimoment is F·L²", q::MemberForce{MemberForceComponent::Bimoment},
       ResolvedQuantity{0.0, Dimension::Bimoment, 1.0}},
      {"N of the reference member", q::MemberForce{MemberForceComponent::N, aggregation::Max{}, EntityTarget::ReferenceMember},
       ResolvedQuantity{2500.0, Dimension::Force, 1.0}},
      {"displacement of the end node", q::NodeDisplacement{EntityNodeRef::End, DispComponent::Dz},
       ResolvedQuantity{-0.01, Dimension::Length, std::nullopt}},
      {"a rotation is an angle", q::NodeDisplacement{EntityNodeRef::End, DispComponent::Ry},
       ResolvedQuantity{0.003, Dimension::Angle, std::nullopt}},
      {"reference node: |d|", q::NodeDisplacement{EntityNodeRef::ReferenceNode, DispComponent::Magnitude},
       ResolvedQuantity{0.002, Dimension::Length, std::nullopt}},
      {"the start node has no displacement", q::NodeDisplacement{EntityNodeRef::Start, DispComponent::Dx}, std::nullopt},
      {"member displacement: only the end has one", q::Displacement{DispComponent::Dz},
       ResolvedQuantity{-0.01, Dimension::Length, std::nullopt}},
      {"displaced position", q::NodePosition{EntityNodeRef::ReferenceMemberEnd, Axis::Y},
       ResolvedQuantity{0.002, Dimension::Length, std::nullopt}},
      {"position without displacement", q::NodePosition{EntityNodeRef::ReferenceMemberEnd, Axis::X},
       ResolvedQuantity{8.0, Dimension::Length, std::nullopt}},
      {"area", q::Section{SectionProperty::Area}, ResolvedQuantity{test::kA, Dimension::Area, std::nullopt}},
      {"an optional modulus present", q::Section{SectionProperty::WplY},
       ResolvedQuantity{6.28e-4, Dimension::SectionModulus, std::nullopt}},
      {"an optional property absent", q::Section{SectionProperty::Iw}, std::nullopt},
      {"yield stress", q::Material{MaterialProperty::Fy}, ResolvedQuantity{355e6, Dimension::Stress, std::nullopt}},
      {"density", q::Material{MaterialProperty::Density}, ResolvedQuantity{7850.0, Dimension::Density, std::nullopt}},
      {"length", q::Geometry{}, ResolvedQuantity{4.0, Dimension::Length, std::nullopt}},
      {"length of the reference member", q::Geometry{GeometryProperty::Length, EntityTarget::ReferenceMember},
       ResolvedQuantity{4.0, Dimension::Length, std::nullopt}},
      {"a plate stress on a member", q::PlateStress{}, std::nullopt},
      {"a pure number", 2.5, ResolvedQuantity{2.5, Dimension::Dimensionless, std::nullopt}},
      // SI in every document, this one in kN/mm/MPa too.
      {"20 mm", q::DimensionedConstant{0.02, ConstantDimension::Length},
       ResolvedQuantity{0.02, Dimension::Length, std::nullopt}},
      {"235 MPa", q::DimensionedConstant{235e6, ConstantDimension::Stress},
       ResolvedQuantity{235e6, Dimension::Stress, std::nullopt}},
      {"120 kN", q::DimensionedConstant{120e3, ConstantDimension::Force},
       ResolvedQuantity{120e3, Dimension::Force, std::nullopt}},
      {"an angle is never scaled", q::DimensionedConstant{0.1, ConstantDimension::Angle},
       ResolvedQuantity{0.1, Dimension::Angle, std::nullopt}},
  };
  for (const Case& c : cases) {
    const auto got = resolve_quantity(c.source, m1, r1, combo, ctx);
    // A mismatch here ends the test, because the comparisons below read both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    // The tolerance is relative to the expected value. For the bimoment, expected as 0, it becomes
    // zero, so that value must match exactly.
    EXPECT_NEAR(got->value, c.expected->value, 1e-12 * std::abs(c.expected->value)) << c.what;
    EXPECT_EQ(got->dimension, c.expected->dimension) << c.what;
    EXPECT_EQ(got->location, c.expected->location) << c.what;
  }
}

// Covers three kinds of gap: a member without references, a member without a section, and a
// reference member that exists but has no result in the combination. Each must give an empty
// quantity instead of a zero or a value from another member.
TEST(QuantityResolution, MissingRecordsLeaveTheQuantityUnresolved) {
  KELD doc = fixture();
  const EvalCtx ctx(doc);
  const Results& combo = *ctx.combination_results(kCombo);
  namespace q = quantity;
  // Member 2 has neither a reference member nor a reference node.
  const Member& m2 = *ctx.member(2);
  const MemberResult& r2 = combo.member_results.at(2);
  // The braced list needs one element type, hence the explicit QuantitySource around each
  // alternative.
  for (const QuantitySource& source :
       {QuantitySource{q::MemberForce{MemberForceComponent::N, aggregation::MaxAbs{}, EntityTarget::ReferenceMember}},
        QuantitySource{q::Section{SectionProperty::Area, EntityTarget::ReferenceMember}},
        QuantitySource{q::NodeDisplacement{EntityNodeRef::ReferenceNode, DispComponent::Dx}},
        QuantitySource{q::NodePosition{EntityNodeRef::ReferenceMemberStart, Axis::X}}}) {
    EXPECT_FALSE(resolve_quantity(source, m2, r2, combo, ctx).has_value()) << json::to_text(source);
  }
  // Member 3 has no section, so no material either; its length stands.
  const Member& m3 = *ctx.member(3);
  // Member 3 has no result of its own, so that of member 2 is passed to fill the parameter. The
  // expected length 8.0 is the distance between nodes 1 and 3, so it comes from the geometry of
  // member 3 and not from the result.
  EXPECT_FALSE(resolve_quantity(q::Section{SectionProperty::Area}, m3, r2, combo, ctx));
  EXPECT_FALSE(resolve_quantity(q::Material{MaterialProperty::E}, m3, r2, combo, ctx));
  EXPECT_EQ(resolve_quantity(q::Geometry{}, m3, r2, combo, ctx)->value, 8.0);
  // The reference member's result is needed in the combination.
  KELD without = fixture();
  // The fixture holds a single combination, so begin() is "ULS". Member 2 stays in the model and
  // only its forces go, which separates this case from a missing reference.
  without.results->loadcombinations.begin()->second.member_results.erase(2);
  const EvalCtx ctx2(without);
  const Results& combo2 = *ctx2.combination_results(kCombo);
  // Member 1's own result is present and passed in, yet the quantity stays empty: there is no
  // fallback to the forces of the checked member.
  EXPECT_FALSE(resolve_quantity(q::MemberForce{MemberForceComponent::N, aggregation::MaxAbs{}, EntityTarget::ReferenceMember},
                                *ctx2.member(1), combo2.member_results.at(1), combo2, ctx2));
}

// Both ends move by 0.01 in magnitude, the start upwards and the end downwards, and the start's
// +0.01 is kept. Member forces treat a tie the other way round, where the end wins, so the two
// comparisons must not be merged.
TEST(QuantityResolution, MemberDisplacementTakesTheEndOnlyWhenStrictlyLarger) {
  KELD doc = fixture();
  auto& combo = doc.results->loadcombinations.begin()->second;
  combo.displacement_nodes[1] = NodeDisplacement{0.0, 0.0, 0.01, 0.0, 0.0, 0.0, 0.0};  // node 2 has -0.01
  const EvalCtx ctx(doc);
  const Results& c = *ctx.combination_results(kCombo);
  const auto dz = resolve_quantity(quantity::Displacement{DispComponent::Dz}, *ctx.member(1), c.member_results.at(1), c, ctx);
  ASSERT_TRUE(dz);
  EXPECT_EQ(dz->value, 0.01);
}

// The order of the chain decides: {2, 1} reads the start of member 2 and gives 2500, where member
// 1 would give -1000. An empty chain has no first member and resolves to nothing.
TEST(QuantityResolution, SetLevelReadsTheFirstMemberOfTheChain) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  const Results& combo = *ctx.combination_results(kCombo);
  const QuantitySource n = quantity::MemberForce{MemberForceComponent::N, aggregation::Start{}};
  const std::vector<std::uint32_t> chain{2, 1};
  EXPECT_EQ(resolve_quantity_set(n, chain, combo, ctx)->value, 2500.0);
  EXPECT_FALSE(resolve_quantity_set(n, {}, combo, ctx));
  // Member 1 could be resolved, but an unknown first id is not skipped in favour of the next one.
  const std::vector<std::uint32_t> missing{99, 1};
  EXPECT_FALSE(resolve_quantity_set(n, missing, combo, ctx));
}

TEST(QuantityResolution, PlateQuantities) {
  KELD doc = fixture();
  PlateElement plate;
  plate.id = 40;
  plate.node_ids = {1, 2, 3};
  plate.material = 1;
  plate.thickness = 0.1;
  doc.model.plate_elements.push_back(plate);
  const EvalCtx ctx(doc);
  // With nx alone set there is no bending part, so the stress is nx / thickness = 1.0e5 / 0.1 =
  // 1.0e6 Pa.
  PlateResult result;
  result.resultants.nx = 1.0e5;  // N/m over 0.1 m: 1 MPa on both faces
  const auto vm = resolve_plate_quantity(quantity::PlateStress{}, *ctx.plate(40), result, ctx);
  ASSERT_TRUE(vm);
  EXPECT_NEAR(vm->value, 1.0e6, 1e-6);
  EXPECT_EQ(vm->dimension, Dimension::Stress);
  EXPECT_EQ(resolve_plate_quantity(quantity::Material{MaterialProperty::E}, *ctx.plate(40), result, ctx)->value,
            test::kE);
  // A plate has neither a member length nor member forces, so these sources stay empty instead of
  // raising an error.
  EXPECT_FALSE(resolve_plate_quantity(quantity::Geometry{}, *ctx.plate(40), result, ctx));
  EXPECT_FALSE(resolve_plate_quantity(quantity::MemberForce{}, *ctx.plate(40), result, ctx));
  // The plate now names a material id that the document does not hold. A new context is built
  // after the edit, so the lookup is made on the changed document.
  doc.model.plate_elements[0].material = 9;
  const EvalCtx missing(doc);
  EXPECT_FALSE(resolve_plate_quantity(quantity::Material{MaterialProperty::E}, *missing.plate(40), result, missing));
}

// Labels join the aggregation, the component and the target. The default unit system is SI, so
// constants appear unscaled here, and large ones are shortened to four significant digits: 1234567
// becomes 1.235e6.
TEST(QuantityResolution, LabelsOfVariableSources) {
  namespace q = quantity;
  const units::UnitSystem si;
  // The binding's name "x" appears in none of the expected texts; the label comes from the source
  // alone. A source that is an expression string is shown as written.
  const auto label = [&](VarSource s) { return var_source_label(VarBinding{"x", std::move(s)}, si); };
  struct Case {
    VarSource source;
    std::string text;
  };
  const Case cases[] = {
      {QuantitySource{q::MemberForce{MemberForceComponent::N}}, "max |N| along member"},
      {QuantitySource{q::MemberForce{MemberForceComponent::Vz, aggregation::AtFraction{0.5}, EntityTarget::ReferenceMember}},
       "Vz at x/L=0.5 of reference member"},
      {QuantitySource{q::MemberForce{MemberForceComponent::Mx, aggregation::Min{}}}, "min Mx (torsion)"},
      {QuantitySource{q::MemberForce{MemberForceComponent::Bimoment, aggregation::End{}}}, "B (bimoment) at end"},
      {QuantitySource{q::Displacement{DispComponent::Magnitude}}, "displacement |d|"},
      {QuantitySource{q::NodeDisplacement{EntityNodeRef::ReferenceMemberEnd, DispComponent::Rz}},
       "displacement rz at reference member end"},
      {QuantitySource{q::NodePosition{EntityNodeRef::Start, Axis::Z}}, "position Z at start node"},
      {QuantitySource{q::MemberDeflection{DeflectionComponent::LocalZ, aggregation::Max{}}}, "max \u03B4z relative to chord"},
      {QuantitySource{q::MemberDeflection{DeflectionComponent::Magnitude, aggregation::AtFraction{0.25}}},
       "|\u03B4| relative to chord at x/L=0.25"},
      {QuantitySource{q::Section{SectionProperty::WplY, EntityTarget::ReferenceMember}}, "section Wpl,y of reference member"},
      {QuantitySource{q::Material{MaterialProperty::Density}}, "\u03C1"},
      {QuantitySource{q::Geometry{}}, "member length"},
      {QuantitySource{q::PlateStress{PlateStressMeasure::PrincipalMin}}, "plate stress PrincipalMin"},
      {QuantitySource{1234567.0}, "constant 1.235e6"},
      {QuantitySource{q::DimensionedConstant{235e6, ConstantDimension::Stress}}, "constant 2.350e8"},
      {VarSource{std::string("N / A")}, "N / A"},
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.source), c.text);
}

// A dimensioned constant is SI; its label shows it in the document's units,
// as the value beside it in the trace. A pure number and an angle are never
// scaled.
TEST(QuantityResolution, DimensionedConstantLabelsAreInTheDocumentsUnits) {
  namespace q = quantity;
  UnitSettings settings;
  settings.length_unit = LengthUnit::mm;
  settings.force_unit = ForceUnit::kN;
  settings.pressure_unit = PressureUnit::MPa;
  const units::UnitSystem kn_mm = units::UnitSystem::from_settings(settings);
  struct Case {
    QuantitySource source;
    std::string text;
  };
  // The moment unit follows from force times length: 5e3 N·m is 5 kN·m, which is 5000 kN·mm.
  // Stress uses the pressure unit instead, so 235e6 Pa becomes 235 and not a value in kN/mm².
  const Case cases[] = {
      {q::DimensionedConstant{235e6, ConstantDimension::Stress}, "constant 235"},
      {q::DimensionedConstant{6.0, ConstantDimension::Length}, "constant 6000"},
      {q::DimensionedConstant{120e3, ConstantDimension::Force}, "constant 120"},
      {q::DimensionedConstant{5e3, ConstantDimension::Moment}, "constant 5000"},
      {q::DimensionedConstant{0.1, ConstantDimension::Angle}, "constant 0.1"},
      {QuantitySource{2.5}, "constant 2.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(var_source_label(VarBinding{"x", c.source}, kn_mm), c.text) << json::to_text(c.source);
  }
}

}  // namespace quantity_resolution_test
}  // namespace keld::unity_checks
