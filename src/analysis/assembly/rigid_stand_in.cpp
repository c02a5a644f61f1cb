#include "analysis/assembly/rigid_stand_in.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/lookup.h"
#include "functions/elements/beam_element.h"
#include "functions/geometry/element_transform.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"

namespace keld::assembly {

namespace {

// The modulus a stand-in is measured against when its borrowed section or
// material cannot be found in the model's lists (a structural steel).
constexpr double kUnresolvedReferenceModulus = 2.1e11;
// The cap is this many times the largest modulus of the model, relative to
// the borrowed material's ...
constexpr double kCapPerLargestModulus = 1e4;
// ... or this modulus over the borrowed one when no modulus is positive.
constexpr double kCapWithoutPositiveModulus = 2.1e15;
// The stand-in is at most this many times stiffer than the borrowed beam:
// beyond it the factorisation loses the rest of the structure in round-off.
constexpr double kLargestScaleFactor = 1e8;
// Neighbours at least this many times as long as the rigid member set its
// stiffness; shorter ones are parts of the same stiff detail.
constexpr double kNeighbourLengthRatio = 10.0;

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

[[nodiscard]] std::optional<double> node_to_node_length(const dof_layout::AssemblyContext& context, const Member& m) {
  return node_to_node_length_squared(context, m).transform([](double l2) { return std::sqrt(l2); });
}

// The indices of the members that start or end at one of the rigid
// member's nodes, in model order, each once (the rigid member among them).
[[nodiscard]] std::vector<std::uint32_t> members_touching(const dof_layout::AssemblyContext& context, const Member& rigid) {
  const std::vector<std::uint32_t> at_start = context.members_at(rigid.start_node_id);
  const std::vector<std::uint32_t> at_end = context.members_at(rigid.end_node_id);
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

// S_nb: the largest bending stiffness of the non-rigid members that meet the
// rigid member at a node and are at least `min_length` long (node to node).
// 0 when there is none.
[[nodiscard]] double neighbour_bending_stiffness(const Model& model, const Member& rigid,
                                                 const dof_layout::AssemblyContext& context, double min_length) {
  double largest = 0.0;
  for (const std::uint32_t i : members_touching(context, rigid)) {
    const Member& m = model.members[i];
    if (m.member_type == MemberType::Rigid) continue;
    const std::optional<double> length = node_to_node_length(context, m);
    if (!length || !(*length >= min_length)) continue;
    if (const std::optional<double> s = rigid_stand_in_factor(context, m)) largest = std::fmax(largest, *s);
  }
  return largest;
}

// The factor on the borrowed beam: target · S_nb / S_self within [1, cap]
// when the stand-in and a long neighbour both have a bending stiffness,
// otherwise the cap.
[[nodiscard]] double stand_in_scale_factor(const Model& model, const Member& stand_in,
                                           const dof_layout::AssemblyContext& context, double cap) {
  const std::optional<double> self = rigid_stand_in_factor(context, stand_in);
  if (!self || !(*self > 0.0)) return cap;
  // S_self exists, so both nodes are in the context.
  const double min_length = kNeighbourLengthRatio * *node_to_node_length(context, stand_in);
  const double neighbour = neighbour_bending_stiffness(model, stand_in, context, min_length);
  if (!(neighbour > 0.0)) return cap;
  return bounded(rigid_scale_target() * neighbour / *self, 1.0, cap);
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

std::optional<double> rigid_stand_in_factor(const dof_layout::AssemblyContext& context, const Member& member) {
  const std::optional<double> length_squared = node_to_node_length_squared(context, member);
  if (!length_squared || !member.section) return std::nullopt;
  const auto section = context.sections_by_id.find(*member.section);
  if (section == context.sections_by_id.end()) return std::nullopt;
  const auto material = context.materials_by_id.find(section->second->material);
  if (material == context.materials_by_id.end()) return std::nullopt;
  if (!(*length_squared > 0.0)) return std::nullopt;
  const double inertia = std::fmax(section->second->i_y, section->second->i_z);
  return 4.0 * material->second->e_mod * inertia / std::sqrt(*length_squared);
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
  const dofs::Matrix14 beam = elements::beam_stiffness_matrix_local(*section, length);

  const double cap = scale_factor_cap(max_e_mod_in_model(model), reference_modulus(model.model, *section_id));
  const double factor = stand_in_scale_factor(model.model, stand_in, context, cap);
  return RigidStandIn{std::move(stand_in), beam * factor};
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
