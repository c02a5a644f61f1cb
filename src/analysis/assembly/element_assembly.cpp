#include "analysis/assembly/element_assembly.h"

#include <cmath>
#include <utility>

#include "analysis/assembly/rigid_stand_in.h"

namespace keld::assembly {

namespace {

// Below this axial force no member gets geometric stiffness, whatever the
// slack: a force of rounding size would otherwise add noise to the tangent.
constexpr double kMinimumForceCutOff = 1e-6;

}  // namespace

// The returned state points into the maps of `inputs` and copies no forces, so those maps must
// outlive it and keep the member's entries.
elements::MemberState member_state(const Member& member, const ElementStateInputs& inputs) {
  elements::MemberState state;
  if (inputs.active != nullptr) {
    const auto it = inputs.active->find(member.id);
    // Only an explicit false switches a member off; an id absent from the map counts as engaged.
    state.engaged = it == inputs.active->end() || it->second;
  }
  if (inputs.hinge_forces != nullptr) {
    // Set even when the member has no entry, so a table that lacks this member can be told from no
    // table at all.
    state.forces_given = true;
    if (const auto it = inputs.hinge_forces->find(member.id); it != inputs.hinge_forces->end()) {
      state.start_forces = &it->second[0];
      state.end_forces = &it->second[1];
    }
  }
  if (inputs.hinge_state != nullptr) state.hinge_memory = hinge_and_release_operations::HingeStateRef(*inputs.hinge_state);
  // Only the arms read them: a member without offsets looks nothing up.
  if (inputs.span_forces.forces != nullptr && member.has_offset()) {
    if (const auto it = inputs.span_forces.forces->find(member.id); it != inputs.span_forces.forces->end()) {
      state.span_forces = &it->second;
      state.span_factor = inputs.span_forces.factor;
    }
  }
  return state;
}

GravityParams gravity_params(const KELD& model, double self_weight_factor) {
  const AnalysisOptions& options = model.analysis.options;
  GravityParams g;
  const Eigen::Vector3d d(options.gravity_direction[0], options.gravity_direction[1], options.gravity_direction[2]);
  const double length = d.norm();
  // A direction of (0, 0, -2) becomes (0, 0, -1). A vector of practically zero length is not
  // divided by; the default direction of GravityParams stays.
  if (length > 1e-12) g.direction = {d[0] / length, d[1] / length, d[2] / length};
  // The sign of gravity_factor is dropped, so only gravity_direction decides which way gravity
  // acts there; self_weight_factor keeps its sign. Factors -1 and 1.35 give 1.35.
  g.magnitude = std::abs(options.gravity_factor) * self_weight_factor;
  g.self_weight = options.enable_self_weight;
  return g;
}

elements::MemberElementOptions member_stiffness_options(const KELD& model) {
  const AnalysisOptions& options = model.analysis.options;
  elements::MemberElementOptions out;
  out.pdelta_formulation = options.pdelta_formulation;
  // Half the slack, but not less than the floor: a slack of 0.01 gives 0.005, a slack of 0 gives
  // 1e-6.
  out.axial_force_cut_off = std::max(0.5 * options.axial_slack, kMinimumForceCutOff);
  // Axis names are single letters; upper-casing ASCII covers every text
  // that can name an axis.
  for (const std::string& name : options.pdelta_suppress_axes) {
    if (name.size() != 1) continue;
    // "y" becomes 'Y' and sets slot 1 below. Names that are empty, longer than one character or
    // outside X to Z are skipped without an error.
    const char c = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
    if (c < 'X' || c > 'Z') continue;
    out.suppressed_axes[static_cast<std::size_t>(c - 'X')] = true;
  }
  return out;
}

elements::MemberElementOptions member_element_options(const KELD& model, double self_weight_factor) {
  // Built on the stiffness options, so that both sets share the same cut-off and suppressed axes
  // and differ only in gravity.
  elements::MemberElementOptions out = member_stiffness_options(model);
  const GravityParams gravity = gravity_params(model, self_weight_factor);
  out.gravity_direction = Eigen::Vector3d(gravity.direction[0], gravity.direction[1], gravity.direction[2]);
  out.gravity = gravity.magnitude;
  out.self_weight = gravity.self_weight;
  return out;
}

// The options are held by value, but the model, the context and the optional table only by
// address, so these must outlive the object.
MemberElements::MemberElements(const KELD& model, const dof_layout::AssemblyContext& context,
                               elements::MemberElementOptions options, const StandInTable* stand_ins)
    : model_(&model), context_(&context), options_(std::move(options)), stand_ins_(stand_ins) {}

elements::MemberElement MemberElements::element(const Member& member) const& {
  return elements::MemberElement(member, *context_, options_);
}

std::optional<elements::MemberElement::Vector> corotational_span_load_forces(
    const MemberElements& elements, const Member& member, const DistributedLoad& load,
    const elements::MemberElement::Vector& u_e, const ElementStateInputs& inputs) {
  return elements.element(member).corotational_span_load_forces(load, u_e, member_state(member, inputs));
}

bool MemberElements::has_stand_in(const Member& member) const {
  return solved_as_stand_in(*model_, member, context_->hinges_by_id);
}

std::expected<elements::RigidStandIn, std::string> MemberElements::build_stand_in(const Member& member) const {
  return rigid_member_stand_in(*model_, member, *context_);
}

std::expected<std::optional<elements::RigidStandIn>, std::string> MemberElements::stand_in(
    const Member& member) const {
  if (!has_stand_in(member)) return std::optional<elements::RigidStandIn>();
  if (const StandInTable::Entry* stored = stand_ins_ != nullptr ? stand_ins_->find(member) : nullptr) {
    if (!*stored) return std::unexpected(stored->error());
    return std::optional<elements::RigidStandIn>(**stored);
  }
  std::expected<elements::RigidStandIn, std::string> s = build_stand_in(member);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<elements::RigidStandIn>(std::move(*s));
}

std::expected<std::optional<elements::MemberElement::Matrix>, std::string> MemberElements::elastic_stiffness(
    const Member& member, const elements::MemberState& state) const {
  return with_stand_in(member, [&](const elements::MemberElement& e) { return e.elastic_stiffness(state); });
}

std::expected<elements::MemberInternalForce, std::string> MemberElements::internal_force(
    const Member& member, const elements::MemberElement::Vector& u_e, const elements::MemberState& state,
    bool include_geometric) const {
  return with_stand_in(member,
                       [&](const elements::MemberElement& e) { return e.internal_force(u_e, state, include_geometric); });
}

}  // namespace keld::assembly
