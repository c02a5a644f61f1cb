#include "analysis/assembly/rigid_stand_in.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <span>
#include <utility>
#include <vector>
#include <string_view>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "base/lookup.h"
#include "functions/elements/beam_element.h"
#include "functions/geometry/element_transform.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "models/keld/model_features.h"

namespace keld::assembly {

namespace {

// The modulus a stand-in is measured against when its borrowed section or
// material cannot be found in the model's lists (a structural steel).
constexpr double kUnresolvedReferenceModulus = 2.1e11;
// A link that joins no member to measure against is made stiffer by a fixed
// factor, the cap: this many times the largest modulus of the model,
// relative to the borrowed material's ...
constexpr double kCapPerLargestModulus = 1e4;
// ... or this modulus over the borrowed one when no modulus is positive.
constexpr double kCapWithoutPositiveModulus = 2.1e15;
// No stiffness of the stand-in is more than this many times the largest of
// its kind (translational, rotational) in the borrowed beam: beyond it the
// factorisation loses the rest of the structure in round-off.
constexpr double kLargestScaleFactor = 1e8;

// v limited to [low, high]; a NaN gives `low`.
[[nodiscard]] double bounded(double v, double low, double high) { return std::fmin(std::fmax(v, low), high); }

[[nodiscard]] const Node* find_node(const dof_layout::AssemblyContext& context, std::uint32_t id) {
  return base::find_record(context.nodes_by_id, id);
}

// Squared distance between the member's two nodes (offsets not included),
// or none when a node is not in the context.
[[nodiscard]] std::optional<double> node_to_node_length_squared(const dof_layout::AssemblyContext& context, const Member& m) {
  const Node* start = find_node(context, m.start_node_id);
  const Node* end = find_node(context, m.end_node_id);
  if (start == nullptr || end == nullptr) return std::nullopt;
  const double dx = end->x - start->x;
  const double dy = end->y - start->y;
  const double dz = end->z - start->z;
  return dx * dx + dy * dy + dz * dz;
}

// A member's section and material from the context and its node-to-node
// length; none when a node, the section id, the section or its material is
// missing, or when the length is not greater than 0.
struct MemberRecords {
  const Section* section;
  const Material* material;
  double length;
};
[[nodiscard]] std::optional<MemberRecords> member_records(const dof_layout::AssemblyContext& context, const Member& m) {
  const std::optional<double> length_squared = node_to_node_length_squared(context, m);
  if (!length_squared || !m.section) return std::nullopt;
  const auto section = context.sections_by_id.find(*m.section);
  if (section == context.sections_by_id.end()) return std::nullopt;
  const auto material = context.materials_by_id.find(section->second->material);
  if (material == context.materials_by_id.end()) return std::nullopt;
  if (!(*length_squared > 0.0)) return std::nullopt;
  return MemberRecords{section->second, material->second, std::sqrt(*length_squared)};
}

// The indices of the members other than rigid links that start or end at
// one of the rigid member's nodes, in model order, each once. The links are
// never looked at, so that a star of thousands of links from one node costs
// each of them only its few real neighbours.
[[nodiscard]] std::vector<std::uint32_t> members_touching(const dof_layout::AssemblyContext& context, const Member& rigid) {
  const std::span<const std::uint32_t> at_start = context.non_rigid_members_at(rigid.start_node_id);
  const std::span<const std::uint32_t> at_end = context.non_rigid_members_at(rigid.end_node_id);
  std::vector<std::uint32_t> touching;
  touching.reserve(at_start.size() + at_end.size());
  std::ranges::set_union(at_start, at_end, std::back_inserter(touching));
  return touching;
}

// The section the stand-in borrows: the rigid member's own, else that of the
// first non-rigid member in model order that meets one of its nodes and has
// one, else the model's first section. None when the model has no section.
[[nodiscard]] std::optional<std::uint32_t> borrowed_section_id(const Model& model, const Member& rigid,
                                                              const dof_layout::AssemblyContext& context) {
  if (rigid.section) return rigid.section;
  for (const std::uint32_t i : members_touching(context, rigid)) {
    const Member& m = model.members[i];
    if (m.member_type != MemberType::Rigid && m.section) return m.section;
  }
  if (!model.sections.empty()) return model.sections.front().id;
  return std::nullopt;
}

// E_ref: the modulus of the borrowed section's material, not less than 1 (a
// NaN gives 1), or kUnresolvedReferenceModulus when the section or its
// material is not in the model's lists.
[[nodiscard]] double reference_modulus(const Model& model, std::uint32_t section_id) {
  const auto section = std::ranges::find(model.sections, section_id, &Section::id);
  if (section == model.sections.end()) return kUnresolvedReferenceModulus;
  const auto material = std::ranges::find(model.materials, section->material, &Material::id);
  if (material == model.materials.end()) return kUnresolvedReferenceModulus;
  return material->e_mod > 1.0 ? material->e_mod : 1.0;
}

// c = (E_max > 0 ? 1e4 E_max : 2.1e15) / E_ref, bounded to [1, 1e8].
[[nodiscard]] double scale_factor_cap(double e_max, double e_ref) {
  const double numerator = e_max > 0.0 ? kCapPerLargestModulus * e_max : kCapWithoutPositiveModulus;
  return bounded(numerator / e_ref, 1.0, kLargestScaleFactor);
}

// The stiffest ends of the non-rigid members that meet the rigid member at
// a node, each measured at its own length but never at less than the
// link's: the largest translational and the largest rotational stiffness
// among them (0 where there is none). A member cut into short pieces is no
// stiffer a neighbour than the same member whole: measured at a piece's own
// length, a link beside a finely divided column would be lifted so far above
// the column that the round-off of its forces alone stands above a
// second-order tolerance.
[[nodiscard]] JoinedStiffness stiffest_neighbour(const Model& model, const Member& rigid,
                                                 const dof_layout::AssemblyContext& context) {
  JoinedStiffness largest;
  const double link_length = std::sqrt(node_to_node_length_squared(context, rigid).value_or(0.0));
  for (const std::uint32_t i : members_touching(context, rigid)) {
    const Member& m = model.members[i];
    if (m.member_type == MemberType::Rigid) continue;
    if (const std::optional<JoinedStiffness> s = joined_stiffness(context, m, link_length)) {
      largest.translational = std::fmax(largest.translational, s->translational);
      largest.rotational = std::fmax(largest.rotational, s->rotational);
    }
  }
  return largest;
}

// One bending plane of the stand-in: the factor on the borrowed inertia and
// the plane's shear area, none without shear deformation.
struct PlaneFactors {
  double inertia = 1.0;
  std::optional<double> shear_area;
};

// The factors on the borrowed beam's stiffnesses, each one separately, in
// the section's principal axes.
struct StandInFactors {
  double axial = 1.0;
  PlaneFactors bending_y;  // I_y' with its shear area a_sy (x–z plane)
  PlaneFactors bending_z;  // I_z' with its shear area a_sz (x–y plane)
  double torsion = 1.0;    // J and I_w
};

// The borrowed beam's own stiffnesses at the stand-in's length, as its
// matrix holds them: per principal plane the shear stiffness 12EI/((1+φ)L³)
// and the bending stiffness (4+φ)EI/((1+φ)L) with φ = 12EI/(G A_s L²) (0
// without a shear area), and the torsion GJ/L + 12EI_w/L³.
struct BeamStiffness {
  double axial, shear_y, turn_y, shear_z, turn_z, torsion;

  BeamStiffness(const elements::SectionProperties& p, double l) {
    axial = p.e_mod * p.area / l;
    std::tie(shear_y, turn_y) = plane(p, p.i_y_prime, p.a_sy, l);
    std::tie(shear_z, turn_z) = plane(p, p.i_z_prime, p.a_sz, l);
    torsion = p.g_mod * p.j / l + 12.0 * p.e_mod * p.i_w / (l * l * l);
  }
  [[nodiscard]] double translational() const { return std::fmax(axial, std::fmax(shear_y, shear_z)); }
  [[nodiscard]] double rotational() const { return std::fmax(torsion, std::fmax(turn_y, turn_z)); }

 private:
  static std::pair<double, double> plane(const elements::SectionProperties& p, double inertia,
                                         const std::optional<double>& shear_area, double l) {
    const double ei = p.e_mod * inertia;
    const double phi = shear_area ? 12.0 * ei / (p.g_mod * *shear_area * l * l) : 0.0;
    return {12.0 * ei / (l * l * l * (1.0 + phi)), (4.0 + phi) * ei / (l * (1.0 + phi))};
  }
};

// A stiffness `own` of the borrowed beam and what it should reach.
struct Lift {
  double own;
  double needed;
  double ceiling;  // the most it may reach
};

// The factor that lifts each own stiffness to its needed one, the largest
// of them, at least 1 and at most what keeps each below its ceiling. An own
// stiffness that is not positive (a section or material without one) cannot
// be measured: the cap `cap` then, as for a link with nothing to measure
// against.
[[nodiscard]] double lift_factor(std::initializer_list<Lift> lifts, double cap) {
  double factor = 1.0;
  double most = std::numeric_limits<double>::infinity();
  for (const Lift& lift : lifts) {
    if (!(lift.own > 0.0) || !std::isfinite(lift.own)) return cap;
    factor = std::fmax(factor, lift.needed / lift.own);  // a NaN keeps the other
    most = std::fmin(most, lift.ceiling / lift.own);
  }
  return bounded(factor, 1.0, std::fmax(most, 1.0));
}

// The most a stand-in's shear stiffness in a plane rises above its
// translational target: what a long stand-in's Euler-Bernoulli matrix
// carries when its turn is at its target k_t L², 12EI/L³ = 3 · 4EI/L / L².
constexpr double kShearOverTranslationalTarget = 3.0;

// One bending plane: the inertia factor that lifts its shear and its turn to
// their targets (the stiffer demand met, the other exceeded), the shear area
// scaled with it. A beam's shear 12EI/((1+φ)L³) and turn (4+φ)EI/((1+φ)L)
// stand in the ratio 12/((4+φ)L²): a short Euler-Bernoulli stand-in whose
// turn reaches its target has a shear 3/L² times as large (for a 1 mm link
// between 10 m beams 1e10 times their EA/L and 1e14 times their 12EI/L³),
// and the factorisation loses the beams in its round-off. Where the shear
// would exceed 3 times its target, the plane is made shear-deformable
// instead: its turn is kept and φ set so that the shear is 3 times the
// target (with a large φ the shear is G A_s / L and the turn E I / L, each
// free of the other), which leaves a rigid-body motion of the link as free
// as before. The shear may then fall below the borrowed beam's own.
[[nodiscard]] PlaneFactors plane_factors(const elements::SectionProperties& p, double inertia,
                                         const std::optional<double>& shear_area, double length, const Lift& shear,
                                         const Lift& turn, double cap) {
  PlaneFactors f;
  f.inertia = lift_factor({shear, turn}, cap);
  if (shear_area) f.shear_area = *shear_area * f.inertia;
  const double most_shear = kShearOverTranslationalTarget * shear.needed;
  if (!(f.inertia * shear.own > most_shear) || !(p.g_mod > 0.0) || !(p.e_mod > 0.0) || !(inertia > 0.0)) return f;
  // turn / shear = (4 + φ) L² / 12 with the shear at most_shear.
  const double l2 = length * length;
  const double turn_kept = f.inertia * turn.own;
  const double phi = 12.0 * turn_kept / (most_shear * l2) - 4.0;
  const double ei = turn_kept * length * (1.0 + phi) / (4.0 + phi);
  const double area = 12.0 * ei / (p.g_mod * phi * l2);
  if (!(phi > 0.0) || !std::isfinite(ei) || !std::isfinite(area) || !(area > 0.0)) return f;
  f.inertia = ei / (p.e_mod * inertia);
  f.shear_area = area;
  return f;
}

// Every stiffness of the stand-in reaches `target` times the matching one of
// the stiffest member it joins, and the link is thus rigid however it is
// loaded. A neighbour's stiffness along any axis counts against each of the
// stand-in's (a link may join it at any angle): its axial EA/L and its shear
// in each plane reach target · k_t, its bending in each plane and its torsion
// target · max(k_r, k_t L²), since across the link's length L a
// translational stiffness k_t resists a turn like k_t L² (the far end of a
// link moves L times its turn; a floor of links twists a link by the
// columns' axial stiffness). A turn's stiffness k_r needs no counterpart
// across the link: the structure resists the link's shear through both
// paths in series, the ends' translation (k_t) and the turn that would
// carry it across (k_r/L²), so never more than k_t. Without a neighbour to
// measure against, the largest stiffness of each kind (translational,
// rotational) is made c times the borrowed beam's, and the others are lifted
// to it. No stiffness exceeds 1e8 times the largest of its kind in the
// borrowed beam, the round-off bound of the beam's matrix as a whole: an
// open section's torsion, a thousandth of its bending, may rise above 1e8
// times itself.
[[nodiscard]] StandInFactors stand_in_scale_factors(const Model& model, const Member& stand_in,
                                                   const dof_layout::AssemblyContext& context,
                                                   const elements::SectionProperties& p, double length, double cap) {
  const BeamStiffness own(p, length);
  const double most_translational = kLargestScaleFactor * own.translational();
  const double most_rotational = kLargestScaleFactor * own.rotational();

  double translational = cap * own.translational();
  double rotational = cap * own.rotational();
  const JoinedStiffness neighbour = stiffest_neighbour(model, stand_in, context);
  if (neighbour.translational > 0.0 || neighbour.rotational > 0.0) {
    const double target = rigid_scale_target();
    translational = target * neighbour.translational;
    rotational = target * std::fmax(neighbour.rotational, neighbour.translational * length * length);
  }

  StandInFactors f;
  f.axial = lift_factor({{own.axial, translational, most_translational}}, cap);
  f.bending_y = plane_factors(p, p.i_y_prime, p.a_sy, length, {own.shear_y, translational, most_translational},
                              {own.turn_y, rotational, most_rotational}, cap);
  f.bending_z = plane_factors(p, p.i_z_prime, p.a_sz, length, {own.shear_z, translational, most_translational},
                              {own.turn_z, rotational, most_rotational}, cap);
  f.torsion = lift_factor({{own.torsion, rotational, most_rotational}}, cap);
  return f;
}

// The borrowed section stiffened by the factors: each inertia with its
// plane's shear area, the warping constant with the torsion.
[[nodiscard]] elements::SectionProperties stiffened(elements::SectionProperties p, const StandInFactors& f) {
  p.area *= f.axial;
  p.i_y_prime *= f.bending_y.inertia;
  p.a_sy = f.bending_y.shear_area;
  p.i_z_prime *= f.bending_z.inertia;
  p.a_sz = f.bending_z.shear_area;
  p.j *= f.torsion;
  p.i_w *= f.torsion;
  return p;
}

[[nodiscard]] std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// A finite number greater than 0 that makes up all of `text`, or none.
// from_chars reads independently of the locale but takes no '+' sign, so one
// is dropped here ("+-5" then fails as negative, "++5" as unreadable).
[[nodiscard]] std::optional<double> positive_finite_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (!std::isfinite(value) || !(value > 0.0)) return std::nullopt;
  return value;
}

}  // namespace

bool solved_as_stand_in(const KELD& model, const Member& member, const dof_layout::RecordMap<MemberHinge>& hinges) {
  if (member.member_type != MemberType::Rigid) return false;
  if (model.analysis.options.rigid_strategy == RigidStrategy::RigidMember) return true;
  return is_hinged_link(member, [&](std::uint32_t id) -> const MemberHinge* {
    const auto it = hinges.find(id);
    return it == hinges.end() ? nullptr : it->second;
  });
}

bool has_stand_ins(const KELD& model) {
  return model.analysis.options.rigid_strategy == RigidStrategy::RigidMember ? has_rigid_members(model.model)
                                                                             : has_hinged_links(model.model);
}

std::optional<double> rigid_stand_in_factor(const dof_layout::AssemblyContext& context, const Member& member) {
  const std::optional<MemberRecords> r = member_records(context, member);
  if (!r) return std::nullopt;
  return 4.0 * r->material->e_mod * std::fmax(r->section->i_y, r->section->i_z) / r->length;
}

std::optional<JoinedStiffness> joined_stiffness(const dof_layout::AssemblyContext& context, const Member& member,
                                                double shortest) {
  const std::optional<MemberRecords> r = member_records(context, member);
  if (!r) return std::nullopt;
  const double l = std::fmax(r->length, shortest);
  const double e = r->material->e_mod;
  JoinedStiffness k;
  k.translational = e * r->section->area / l;
  if (member.member_type == MemberType::Normal) {
    const double ei = e * std::fmax(r->section->i_y, r->section->i_z);
    k.translational = std::fmax(k.translational, 12.0 * ei / (l * l * l));
    k.rotational = std::fmax(4.0 * ei / l, r->material->g_mod * r->section->j / l);
  }
  return k;
}

double max_e_mod_in_model(const KELD& model) {
  double largest = 0.0;
  for (const Material& m : model.model.materials) {
    if (std::isfinite(m.e_mod)) largest = std::max(largest, m.e_mod);
  }
  return largest;
}

double rigid_scale_target() {
  const char* raw = std::getenv(kRigidScaleTargetVariable);
  if (raw == nullptr) return kDefaultRigidScaleTarget;
  return positive_finite_number(trim_whitespace(raw)).value_or(kDefaultRigidScaleTarget);
}

std::expected<RigidStandIn, std::string> rigid_member_stand_in(const KELD& model, const Member& member,
                                                               const dof_layout::AssemblyContext& context) {
  const std::optional<std::uint32_t> section_id = borrowed_section_id(model.model, member, context);
  if (!section_id) {
    return std::unexpected(fmt::format(
        "RigidMember needs at least one section in the model or a section on rigid member {}.", member.id));
  }
  Member stand_in = member;
  stand_in.section = *section_id;
  const double length = geometry::calculate_length(stand_in, context.nodes_by_id);
  const elements::SectionProperties* section = context.section_properties(*section_id, stand_in.mirror);
  if (section == nullptr) return std::unexpected(fmt::format("Rigid member {} failed to build local K.", member.id));

  const double cap = scale_factor_cap(max_e_mod_in_model(model), reference_modulus(model.model, *section_id));
  const StandInFactors factors = stand_in_scale_factors(model.model, stand_in, context, *section, length, cap);
  dofs::Matrix14 k = elements::beam_stiffness_matrix_local(stiffened(*section, factors), length);
  return RigidStandIn{std::move(stand_in), std::move(k)};
}

std::expected<dofs::Matrix14, std::string> rigid_member_penalty_k_global(const KELD& model, const Member& member,
                                                                   const dof_layout::AssemblyContext& context) {
  const std::expected<RigidStandIn, std::string> stand_in = rigid_member_stand_in(model, member, context);
  if (!stand_in) return std::unexpected(stand_in.error());
  const elements::MemberElementOptions options;
  std::expected<std::optional<dofs::Matrix14>, std::string> k =
      elements::MemberElement(member, context, options, &*stand_in).elastic_stiffness({});
  if (!k) return std::unexpected(std::move(k.error()));
  return **k;
}

std::optional<dofs::Matrix14> truss_grounded_hinge_springs(const Member& member, const dof_layout::AssemblyContext& context) {
  const elements::MemberElementOptions options;
  return elements::MemberElement(member, context, options).grounded_hinge_springs();
}

}  // namespace keld::assembly
