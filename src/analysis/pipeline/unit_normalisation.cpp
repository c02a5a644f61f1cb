/*
 * Converts a calculation document to SI in place, prepares a separate SI copy of the sections for
 * the design checks, and appends a self-weight load case when one is wanted. A single set of
 * factors, computed from the document's unit settings, is handed down to one helper per kind of
 * object, and each helper picks the factor that matches the dimension of a field. The settings are
 * not updated afterwards, so a second conversion of the same document would multiply the values
 * again. The design sections go through the same section helper as the solver's, which keeps both
 * in the same units.
 */
#include "analysis/pipeline/unit_normalisation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace keld::pipeline {

namespace {

// A factor of 1 up to round-off leaves its fields alone, so a document in
// SI comes through bit for bit.
[[nodiscard]] bool changed(double factor) { return std::abs(factor - 1.0) > 1e-12; }

void scale(std::optional<double>& value, double factor) {
  if (value.has_value()) *value *= factor;
}

// The loops go through pointers to the optionals, so the conversion reaches the support's own
// conditions and not copies of them. Translations, rotations and warping differ in dimension,
// hence a separate conversion for each.
void normalize_support(NodalSupport& s, const UnitFactors& u) {
  for (std::optional<SupportCondition>* c : {&s.x, &s.y, &s.z}) {
    if (c->has_value()) (*c)->normalize_translation_units(u);
  }
  for (std::optional<SupportCondition>* c : {&s.rx, &s.ry, &s.rz}) {
    if (c->has_value()) (*c)->normalize_rotation_units(u);
  }
  if (s.warping_condition.has_value()) s.warping_condition->normalize_warping_units(u);
}

// A curve's driver values are forces (N, Vy, Vz) or moments; its
// stiffnesses take the factor of the release it belongs to.
void normalize_curve(std::optional<MemberStiffnessCurve>& curve, const UnitFactors& u, double stiffness_factor) {
  if (!curve.has_value()) return;
  // The driver and the stiffness can differ in dimension. A curve for the release about y that
  // depends on N has its driver values multiplied by the force factor and its stiffnesses by the
  // moment factor.
  const double value_factor = is_force(curve->depends_on) ? u.force : u.moment;
  curve->normalize(value_factor, stiffness_factor);
}

void normalize_hinge(MemberHinge& h, const UnitFactors& u) {
  const double f = u.force;
  const double per_length = u.force_per_length;
  const double moment = u.moment;
  const double bimoment = u.bimoment;
  for (std::optional<double>* v :
       {&h.translational_release_vx, &h.translational_release_vy, &h.translational_release_vz}) {
    scale(*v, per_length);
  }
  // Rotational stiffnesses are moments per radian, and the radian carries no unit factor, so they
  // take the same factor as the moment limits below.
  for (std::optional<double>* v : {&h.rotational_release_mx, &h.rotational_release_my, &h.rotational_release_mz}) {
    scale(*v, moment);
  }
  scale(h.rotational_release_warp, bimoment);
  for (std::optional<double>* v : {&h.max_tension_vx, &h.max_tension_vy, &h.max_tension_vz}) scale(*v, f);
  for (std::optional<double>* v : {&h.max_moment_mx, &h.max_moment_my, &h.max_moment_mz}) scale(*v, moment);
  scale(h.max_bimoment_warp, bimoment);
  for (std::optional<MemberStiffnessCurve>* c : {&h.stiffness_curve_vx, &h.stiffness_curve_vy, &h.stiffness_curve_vz}) {
    normalize_curve(*c, u, per_length);
  }
  for (std::optional<MemberStiffnessCurve>* c : {&h.stiffness_curve_mx, &h.stiffness_curve_my, &h.stiffness_curve_mz}) {
    normalize_curve(*c, u, moment);
  }
  // Only the moment factor is passed: nothing here converts the rotations of these curves.
  for (std::optional<MomentRotationCurve>* c : {&h.moment_rotation_mx, &h.moment_rotation_my, &h.moment_rotation_mz}) {
    if (c->has_value()) (*c)->normalize(moment);
  }
}

void normalize_scissor_hinge(ScissorHinge& h, const UnitFactors& u) {
  for (std::optional<double>* v :
       {&h.translational_release_x, &h.translational_release_y, &h.translational_release_z}) {
    scale(*v, u.force_per_length);
  }
  for (std::optional<double>* v : {&h.rotational_release_x, &h.rotational_release_y, &h.rotational_release_z}) {
    scale(*v, u.moment);
  }
}

// Multiplies without testing the factor, so callers check first that the length unit differs from
// the metre. Each field takes the factor for its power of length: with factors of 1e-3, 1e-6 and
// 1e-12, a depth of 200 becomes 0.2, an area of 5000 becomes 0.005 and a second moment of 2e7
// becomes 2e-5.
void normalize_section_lengths(Section& s, const UnitFactors& u) {
  const double l = u.length;
  const double l2 = u.area;
  const double l4 = u.second_moment;
  s.i_y *= l4;
  s.i_z *= l4;
  s.j *= l4;
  scale(s.i_yz, l4);
  s.area *= l2;
  scale(s.a_sy, l2);
  scale(s.a_sz, l2);
  scale(s.wagner_coeff, l2);
  scale(s.i_w, u.warping_constant);
  scale(s.y_s, l);
  scale(s.z_s, l);
  // The values only the design checks read.
  for (std::optional<double>* v : {&s.h, &s.b, &s.centroid_y, &s.centroid_z}) scale(*v, l);
  for (std::optional<double>* v : {&s.wel_y, &s.wel_z, &s.wpl_y, &s.wpl_z}) scale(*v, u.section_modulus);
  // The effective values take the same factors as the gross ones, so ratios between the two are
  // unchanged by the conversion.
  if (s.ec3.has_value()) {
    scale(s.ec3->a_eff, l2);
    scale(s.ec3->wel_y_eff, u.section_modulus);
    scale(s.ec3->wel_z_eff, u.section_modulus);
    scale(s.ec3->z_j, l);
  }
}

void normalize_member_set_lengths(MemberSet& set, double l) {
  for (std::optional<double>* v : {&set.buckling_length_y, &set.buckling_length_z, &set.ltb_length,
                                   &set.buckling_length_t})
    scale(*v, l);
}

// Every stiffness and strength of a material is a pressure, the orthotropic
// plate moduli included: left in the document's unit they would stand
// beside an E in pascals.
void normalize_material_pressures(Material& m, double p) {
  m.e_mod *= p;
  m.g_mod *= p;
  m.yield_stress *= p;
  if (m.orthotropic_plate.has_value()) {
    OrthotropicPlateMaterial& o = *m.orthotropic_plate;
    o.e_x *= p;
    o.e_y *= p;
    o.g_xy *= p;
    scale(o.g_xz, p);
    scale(o.g_yz, p);
  }
}

void normalize_load_case(LoadCase& lc, const UnitFactors& u) {
  for (NodalLoad& p : lc.nodal_loads) p.magnitude *= u.force;
  for (NodalMoment& m : lc.nodal_moments) m.magnitude *= u.moment;
  // Both ends take the same factor, so a load that varies along the member keeps its shape.
  for (DistributedLoad& q : lc.distributed_loads) {
    q.magnitude *= u.force_per_length;
    q.end_magnitude *= u.force_per_length;
  }
  for (MemberPointLoad& p : lc.member_point_loads) p.magnitude *= u.force;
  for (MemberPointMoment& m : lc.member_point_moments) m.magnitude *= u.moment;
  // A surface load mixes two dimensions: its magnitude is a force per area, while the vertices of
  // its polygon are positions and must follow the nodes into metres.
  for (SurfaceLoad& s : lc.surface_loads) {
    s.magnitude *= u.force_per_area;
    for (SurfaceLoadVertex& v : s.polygon) v.scale_length(u.length);
  }
}

// Overload for end offsets, chosen by argument type. All three components are lengths, and a
// member without an offset is left without one.
void scale(std::optional<MemberEndOffset>& offset, double l) {
  if (!offset.has_value()) return;
  offset->x *= l;
  offset->y *= l;
  offset->z *= l;
}

}  // namespace

void normalize_units(KELD& doc) {
  const UnitFactors u = UnitFactors::from_settings(doc.settings.unit_settings);
  const double l = u.length;
  const double f = u.force;
  const double p = u.pressure;
  const double d = u.density;
  const bool l_changed = changed(l);
  const bool f_changed = changed(f);
  Model& model = doc.model;
  Analysis& analysis = doc.analysis;
  const AnalysisOptions& options = analysis.options;

  if (l_changed) {
    for (ShapePath& path : model.shape_paths) path.normalize_units(l);
  }
  // Support stiffnesses combine force and length, so a change in either unit is enough to require
  // conversion. With kilonewtons and metres, this block runs although the node coordinates below
  // stay untouched.
  if (f_changed || l_changed) {
    for (NodalSupport& s : model.nodal_supports) normalize_support(s, u);
  }
  if (l_changed) {
    for (PlateSurface& s : model.plate_surfaces) {
      s.thickness *= l;
      s.offset *= l;
      if (s.mesh.has_value()) scale(s.mesh->target_size, l);
    }
    // Elements already in the model hold their own thickness and offset, so converting the
    // surfaces does not cover them. Their corners are node ids and follow from the nodes converted
    // next.
    for (PlateElement& e : model.plate_elements) {
      e.thickness *= l;
      e.offset *= l;
    }
    for (Node& n : model.nodes) {
      n.x *= l;
      n.y *= l;
      n.z *= l;
    }
    for (MemberSet& set : model.member_sets) normalize_member_set_lengths(set, l);
    for (Member& m : model.members) {
      scale(m.start_offset, l);
      scale(m.end_offset, l);
      scale(m.unstretched_length, l);
    }
  }
  if (f_changed) {
    for (Member& m : model.members) scale(m.pretension, f);
  }
  if (f_changed || l_changed) {
    for (Member& m : model.members) {
      if (m.weight != 0.0) m.weight *= u.force_per_length;
    }
  }
  // Imperfection cases are SI in every document (metres and radians) and
  // are carried unconverted, like the seismic settings and plate pressures.
  for (Member& m : model.members) m.rotation_angle *= std::numbers::pi / 180.0;
  // Runs whatever the units are, because the analysis switches act on SI documents too. Resetting
  // leaves the value absent, which is different from a stored zero.
  for (Section& s : model.sections) {
    if (l_changed) normalize_section_lengths(s, u);
    if (!options.include_shear_deformation) {
      s.a_sy.reset();
      s.a_sz.reset();
    }
    if (!options.include_warping) s.i_w.reset();
    if (!options.include_shear_center_coupling) {
      s.y_s.reset();
      s.z_s.reset();
    }
  }
  if (changed(p)) {
    // Plate pressures are N/m² in every document and stay as written.
    for (Material& m : model.materials) normalize_material_pressures(m, p);
  }
  // Density is tested on its own factor, so it can need conversion when the pressures do not, and
  // the reverse.
  if (changed(d)) {
    for (Material& m : model.materials) m.density *= d;
  }
  if (f_changed || l_changed) {
    for (LoadCase& lc : analysis.load_cases) normalize_load_case(lc, u);
  }
  for (ScissorHinge& h : model.scissor_hinges) normalize_scissor_hinge(h, u);
  for (MemberHinge& h : model.member_hinges) normalize_hinge(h, u);
}

// Expects sections still in the document's units, taken before `normalize_units` has run on them.
// Sections already converted would be scaled twice and would lack the dropped values. The input is
// copied and not modified.
std::vector<Section> design_sections_in_si(std::span<const Section> sections, const UnitSettings& settings) {
  const UnitFactors u = UnitFactors::from_settings(settings);
  std::vector<Section> out(sections.begin(), sections.end());
  if (changed(u.length))
    for (Section& s : out) normalize_section_lengths(s, u);
  return out;
}

void ensure_self_weight_load_case(KELD& doc) {
  AnalysisOptions& options = doc.analysis.options;
  // A second call stops here, because the first one has set the id; no duplicate case is added.
  if (!options.enable_self_weight || options.self_weight_load_case_id.has_value()) return;
  std::vector<LoadCase>& cases = doc.analysis.load_cases;
  std::uint32_t id = 1;
  if (!cases.empty()) {
    // The list need not be sorted: ids 3, 7 and 5 give 8.
    const auto largest = std::ranges::max_element(cases, {}, &LoadCase::id);
    id = largest->id + 1;
  }
  LoadCase self_weight;
  self_weight.id = id;
  self_weight.name = "Self-weight";
  // Appending may reallocate the list, so pointers and references to load cases taken before this
  // call must not be used after it.
  cases.push_back(std::move(self_weight));
  options.self_weight_load_case_id = id;
}

}  // namespace keld::pipeline
