#include "analysis/assembly/geometric_stiffness.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/lookup.h"
#include "functions/elements/beam_element.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/element_transform.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/parallel/first_error.h"
#include "functions/parallel/thread_pool.h"

namespace keld::assembly {

namespace {

namespace hro = hinge_and_release_operations;
using dof_layout::AssemblyContext;

// Below this axial force no member gets geometric stiffness, whatever the
// slack: a force of rounding size would otherwise add noise to the tangent.
constexpr double kMinimumForceCutOff = 1e-6;

[[nodiscard]] double force_cut_off(const KELD& model) {
  return std::max(0.5 * model.analysis.options.axial_slack, kMinimumForceCutOff);
}

// The end modes of a member, curve hinges at the member's entry of
// `hinge_forces` (none known without one) with the remembered secants and
// failure latches of `hinge_state` taking precedence.
[[nodiscard]] hro::EndModes end_modes(const Member& member, const AssemblyContext& context,
                                      const hro::HingeForceMap* hinge_forces, const HingeSecantState& hinge_state) {
  const MemberHinge* start = hro::find_hinge(context.hinges_by_id, member.start_hinge);
  const MemberHinge* end = hro::find_hinge(context.hinges_by_id, member.end_hinge);
  const hro::HingeForces* start_forces = nullptr;
  const hro::HingeForces* end_forces = nullptr;
  if (hinge_forces != nullptr) {
    if (const auto it = hinge_forces->find(member.id); it != hinge_forces->end()) {
      start_forces = &it->second[0];
      end_forces = &it->second[1];
    }
  }
  return hro::modes_from_single_ends_with_forces(start, end, start_forces, end_forces,
                                                 hro::HingeStateRef(hinge_state), member.id);
}

// The linear axial force of the element displacement on the undeformed
// member, in series with its axial end springs (Normal members only).
[[nodiscard]] double axial_force(const Member& member, const AssemblyContext& context,
                                 const dofs::Vector14& u_e, const hro::EndModes& modes) {
  return elements::calculate_axial_force_3d_release_aware(member, context.nodes_by_id, u_e, context.materials_by_id,
                                                          context.sections_by_id, false,
                                                          elements::series_axial_modes(member.member_type, modes));
}

// The section's Wagner coefficient; 0 when the member has no section, the
// section is unknown or carries none.
[[nodiscard]] double wagner_coefficient(const Member& member, const AssemblyContext& context) {
  if (!member.section) return 0.0;
  const Section* section = base::find_record(context.sections_by_id, *member.section);
  if (section == nullptr || !section->wagner_coeff) return 0.0;
  return *section->wagner_coeff;
}

[[nodiscard]] bool is_axial_member(MemberType type) {
  return type == MemberType::Truss || type == MemberType::Tension || type == MemberType::Compression;
}

// The local matrix of N: the truss matrix for bars, the beam matrix
// otherwise, consistent for the eigen analyses and unless the simplified
// formulation is asked for.
[[nodiscard]] dofs::Matrix14 local_kg(const KELD& model, const Member& member, const AssemblyContext& context,
                                      double n, bool always_consistent) {
  if (is_axial_member(member.member_type)) {
    return elements::calculate_geometric_stiffness_matrix_truss_3d(member, context.nodes_by_id, n);
  }
  if (!always_consistent && model.analysis.options.pdelta_formulation == PdeltaFormulation::Simplified) {
    return elements::calculate_geometric_stiffness_matrix_3d_simplified(member, context.nodes_by_id, n);
  }
  return elements::calculate_geometric_stiffness_matrix_3d(member, context.nodes_by_id, n,
                                                           wagner_coefficient(member, context));
}

[[nodiscard]] bool is_engaged(const ActiveMap& active, std::uint32_t member_id) {
  const auto it = active.find(member_id);
  return it == active.end() || it->second;
}

using MemberKg = std::expected<std::optional<ElementKg>, std::string>;

MemberKg beam_record(const KELD& model, const Member& member, const AssemblyContext& context,
                     const Eigen::Ref<const Eigen::VectorXd>& u, bool eigen_analysis,
                     const hro::HingeForceMap* hinge_forces, const HingeSecantState& hinge_state) {
  const hro::EndModes modes = end_modes(member, context, hinge_forces, hinge_state);
  dof_layout::MemberDofs member_dofs = context.layout->member_dofs(member);
  const dofs::Vector14 u_e = member_dofs.gather(u);
  const double n = axial_force(member, context, u_e, modes);
  if (std::abs(n) < force_cut_off(model)) return std::optional<ElementKg>();
  std::expected<dofs::Matrix14, std::string> kg = kg_global_hinge_consistent_with_forces(
      member, context, local_kg(model, member, context, n, eigen_analysis), hinge_forces, hinge_state);
  if (!kg) return std::unexpected(std::move(kg.error()));
  if (!eigen_analysis) suppress_kg_axes(model, *kg);
  return std::optional<ElementKg>(ElementKg{std::move(member_dofs), n, *kg});
}

// A cable's stress stiffening: its catenary tangent at u less the elastic
// reference tangent the elastic stiffness already holds, on the global
// translations of its ends.
MemberKg cable_record(const KELD& model, const Member& member, const AssemblyContext& context,
                      const Eigen::Ref<const Eigen::VectorXd>& u) {
  const GravityParams gravity = gravity_params(model);
  dof_layout::MemberDofs member_dofs = context.layout->member_dofs(member);
  const dofs::Vector14 u_e = member_dofs.gather(u);
  const Eigen::Vector3d direction(gravity.direction[0], gravity.direction[1], gravity.direction[2]);
  const std::optional<elements::CableState> state =
      elements::solve_cable_state(member, context.nodes_by_id, context.materials_by_id, context.sections_by_id, u_e,
                                  gravity.magnitude, direction, gravity.self_weight);
  if (!state) return std::optional<ElementKg>();
  const Eigen::Matrix3d reference =
      elements::cable_reference_axial_tangent(member, context.nodes_by_id, context.materials_by_id,
                                              context.sections_by_id)
          .value_or(Eigen::Matrix3d::Zero());
  return std::optional<ElementKg>(ElementKg{
      std::move(member_dofs), std::nullopt, elements::expand_translational_k3(state->tangent - reference, 0.0)});
}

MemberKg member_record(const KELD& model, const Member& member, const AssemblyContext& context,
                       const Eigen::Ref<const Eigen::VectorXd>& u, const ActiveMap& active, bool eigen_analysis,
                       const hro::HingeForceMap* hinge_forces, const HingeSecantState& hinge_state) {
  switch (member.member_type) {
    case MemberType::Normal:
    case MemberType::Truss:
      return beam_record(model, member, context, u, eigen_analysis, hinge_forces, hinge_state);
    case MemberType::Tension:
    case MemberType::Compression:
      if (!is_engaged(active, member.id)) return std::optional<ElementKg>();
      return beam_record(model, member, context, u, eigen_analysis, hinge_forces, hinge_state);
    case MemberType::Rigid:
      return std::optional<ElementKg>();
    case MemberType::Cable:
      return cable_record(model, member, context, u);
  }
  return std::optional<ElementKg>();
}

}  // namespace

std::optional<dofs::Matrix14> tl_kg_local(const KELD& model, const Member& member, const AssemblyContext& context,
                                          const Eigen::Ref<const Eigen::VectorXd>& u,
                                          const hro::HingeForceMap& hinge_forces,
                                          const HingeSecantState& hinge_state) {
  if (member.member_type == MemberType::Rigid) return std::nullopt;
  const hro::EndModes modes = end_modes(member, context, hinge_forces.empty() ? nullptr : &hinge_forces, hinge_state);
  const dofs::Vector14 u_e = context.layout->member_dofs(member).gather(u);
  const double n = axial_force(member, context, u_e, modes);
  // A NaN force fails this test and goes on, so that it shows in the
  // residual rather than vanishing.
  if (std::abs(n) < force_cut_off(model)) return std::nullopt;
  return local_kg(model, member, context, n, false);
}

std::expected<dofs::Matrix14, std::string> kg_global_hinge_consistent_with_forces(
    const Member& member, const AssemblyContext& context, const dofs::Matrix14& kg_local,
    const hro::HingeForceMap* hinge_forces, const HingeSecantState& hinge_state) {
  const MemberHinge* start = hro::find_hinge(context.hinges_by_id, member.start_hinge);
  const MemberHinge* end = hro::find_hinge(context.hinges_by_id, member.end_hinge);
  const hro::ReleaseFrames frames = hro::release_frames(start, end);

  // A bar carries its geometric stiffness on the end translations, which
  // its releases never free.
  if (member.member_type != MemberType::Normal) {
    return geometry::local_to_global_with_modes(member, context.nodes_by_id, kg_local, hro::EndModes{}, frames,
                                                std::nullopt);
  }
  hro::EndModes modes = end_modes(member, context, hinge_forces, hinge_state);
  const elements::SectionProperties* section =
      (start != nullptr || end != nullptr) && member.section ? context.section_properties(*member.section, member.mirror)
                                                             : nullptr;
  if (section == nullptr) {
    return geometry::local_to_global_with_modes(member, context.nodes_by_id, kg_local, modes, frames, std::nullopt);
  }

  // Condensing Kg alone would treat it as a stiffness of its own; the
  // released DOFs are condensed out of K + Kg and the condensed K is taken
  // off again, so that Kg is the change of the condensed member stiffness.
  // An axial spring is held here: the axial force already carries it.
  const dofs::Matrix14 k =
      elements::beam_stiffness_matrix_local(*section, geometry::calculate_length(member, context.nodes_by_id));
  for (hro::AxisMode* axial : {&modes.start_translations[0], &modes.end_translations[0]}) {
    if (axial->kind == hro::AxisMode::Kind::Spring) *axial = hro::AxisMode::held();
  }
  const dofs::Matrix14 sum = k + kg_local;
  std::expected<dofs::Matrix14, std::string> a =
      geometry::local_to_global_with_modes(member, context.nodes_by_id, sum, modes, frames, std::nullopt);
  if (!a) return a;
  std::expected<dofs::Matrix14, std::string> b =
      geometry::local_to_global_with_modes(member, context.nodes_by_id, k, modes, frames, std::nullopt);
  if (!b) return b;
  return dofs::Matrix14{*a - *b};
}

void suppress_kg_axes(const KELD& model, dofs::Matrix14& kg) {
  // Axis names are single letters; upper-casing ASCII covers every text
  // that can name an axis.
  for (const std::string& name : model.analysis.options.pdelta_suppress_axes) {
    if (name.size() != 1) continue;
    const char c = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
    if (c < 'X' || c > 'Z') continue;
    const int axis = c - 'X';
    for (const int i : {axis, axis + dofs::kDofsPerEnd}) {
      kg.row(i).setZero();
      kg.col(i).setZero();
    }
  }
}

GravityParams gravity_params(const KELD& model) {
  const AnalysisOptions& options = model.analysis.options;
  GravityParams g;
  const Eigen::Vector3d d(options.gravity_direction[0], options.gravity_direction[1], options.gravity_direction[2]);
  const double length = d.norm();
  if (length > 1e-12) g.direction = {d[0] / length, d[1] / length, d[2] / length};
  g.magnitude = std::abs(options.gravity_factor) * model.runtime.self_weight_factor;
  g.self_weight = options.enable_self_weight;
  return g;
}

std::expected<std::vector<std::optional<ElementKg>>, std::string> element_kg_matrices_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, bool eigen_analysis, const hro::HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state) {
  const std::vector<Member>& members = model.model.members;
  // One slot per member, so that the list is in member order whatever the
  // scheduling was.
  std::vector<std::optional<ElementKg>> records(members.size());
  parallel::FirstError first_error;
  parallel::parallel_for_ranges(members.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (first_error.stopped()) return;
      MemberKg record =
          member_record(model, members[i], context, u, active, eigen_analysis, hinge_forces, hinge_state);
      if (!record) {
        first_error.offer(std::move(record.error()));
        return;
      }
      records[i] = std::move(*record);
    }
  });
  if (std::optional<std::string> error = first_error.take()) return std::unexpected(std::move(*error));
  return records;
}

std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, bool eigen_analysis, const hro::HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state) {
  std::expected<std::vector<std::optional<ElementKg>>, std::string> records =
      element_kg_matrices_ctx(model, context, u, active, eigen_analysis, hinge_forces, hinge_state);
  if (!records) return std::unexpected(std::move(records.error()));
  sparse::SparseAssembler assembler =
      sparse::SparseAssembler::with_capacity(context.layout->number_of_dofs(), 196 * model.model.members.size());
  for (const std::optional<ElementKg>& record : *records) {
    if (record) record->dofs.assemble(record->kg, assembler);
  }
  return assembler.to_csc();
}

}  // namespace keld::assembly
