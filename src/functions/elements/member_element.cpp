#include "functions/elements/member_element.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "base/lookup.h"
#include "functions/elements/beam_element.h"
#include "functions/elements/beam_recovery.h"
#include "functions/elements/end_force_recovery.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/elements/mass_matrix.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/corotational.h"
#include "functions/geometry/element_transform.h"
#include "functions/geometry/lever.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/load_assembler/span_load.h"

namespace keld::elements {

namespace {

namespace hro = hinge_and_release_operations;
using Matrix = MemberElement::Matrix;
using StiffnessResult = std::expected<std::optional<Matrix>, std::string>;

// Below this distance of the work points no local axes exist; the element
// treats it as coincident points.
constexpr double kMinimumWorkLength = 1e-12;

// Added to the rotation and warping diagonal of a cable, which has no
// stiffness there, so that a node held only by cables stays regular.
constexpr double kCableRegularisation = 1e-10;

[[nodiscard]] bool is_bar(MemberType type) {
  return type == MemberType::Truss || type == MemberType::Tension || type == MemberType::Compression;
}

[[nodiscard]] bool is_one_way(MemberType type) {
  return type == MemberType::Tension || type == MemberType::Compression;
}

}  // namespace

hro::EndModes member_end_modes(const MemberHinge* start, const MemberHinge* end, std::uint32_t member_id,
                               const MemberState& state, bool elastic) {
  if (elastic && !state.forces_given) return hro::modes_from_single_ends(start, end);
  return hro::modes_from_single_ends_with_forces(start, end, state.start_forces, state.end_forces,
                                                 state.hinge_memory, member_id);
}

void suppress_axes(const std::array<bool, 3>& axes, dofs::Matrix14& k) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!axes[static_cast<std::size_t>(axis)]) continue;
    for (const int i : {axis, axis + dofs::kDofsPerEnd}) {
      k.row(i).setZero();
      k.col(i).setZero();
    }
  }
}

MemberElement::MemberElement(const Member& member, const dof_layout::AssemblyContext& records,
                             const MemberElementOptions& options, const RigidStandIn* stand_in)
    : member_(&member),
      records_(&records),
      options_(&options),
      stand_in_(stand_in),
      start_hinge_(hro::find_hinge(records.hinges_by_id, member.start_hinge)),
      end_hinge_(hro::find_hinge(records.hinges_by_id, member.end_hinge)) {}

hro::EndModes MemberElement::end_modes(const State& state, bool elastic) const {
  return member_end_modes(start_hinge_, end_hinge_, member_->id, state, elastic);
}

hro::ReleaseFrames MemberElement::release_frames() const { return hro::release_frames(start_hinge_, end_hinge_); }

// The bar and the cable lie between the work points; their end forces act
// on the nodes through the rigid offset arms, as the axial force recovery
// takes them. So that a rigid motion of the nodes leaves them unstrained,
// the matrix moves from the work points to the nodes like a beam's.
Matrix MemberElement::at_nodes(const Matrix& k) const {
  if (!member_->has_offset()) return k;
  const Matrix o = geometry::build_offset_transformation(*member_);
  return o.transpose() * k * o;
}

StiffnessResult MemberElement::normal_stiffness(const State& state) const {
  const Member& m = *member_;
  if (!m.section) return std::unexpected(fmt::format("Member {} (Normal) is missing a section id.", m.id));
  const double length = geometry::calculate_length(m, records_->nodes_by_id);
  const SectionProperties* section = records_->section_properties(*m.section, m.mirror);
  if (section == nullptr) return std::unexpected(fmt::format("Member {} failed to build local stiffness.", m.id));
  const Matrix local = beam_stiffness_matrix_local(*section, length);
  std::expected<Matrix, std::string> global = geometry::local_to_global_with_modes(
      m, records_->nodes_by_id, local, end_modes(state, true), release_frames(), std::nullopt);
  if (!global) return std::unexpected(std::move(global.error()));
  return std::optional<Matrix>(*global);
}

// Without hinges K is Oᵀ Tᵀ k T O (normal_stiffness, the release
// condensation then leaves k as it is), so K u_e is four products with a
// vector instead of three with matrices: the offset arms take it at every
// geometric stiffness of a P-delta iteration.
auto MemberElement::normal_end_forces(const Vector& u_e, const State& state) const
    -> std::expected<std::optional<Vector>, std::string> {
  using Result = std::optional<Vector>;
  const Member& m = *member_;
  const SectionProperties* section =
      m.section && start_hinge_ == nullptr && end_hinge_ == nullptr ? records_->section_properties(*m.section, m.mirror)
                                                                    : nullptr;
  if (section == nullptr) {
    StiffnessResult k = normal_stiffness(state);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) return Result();
    return Result(Vector(**k * u_e));
  }
  const auto& nodes = records_->nodes_by_id;
  const Vec3 start = m.work_point_start(nodes);
  const Vec3 end = m.work_point_end(nodes);
  const Matrix local = beam_stiffness_matrix_local(*section, geometry::distance(start, end));
  const Matrix t = geometry::calculate_transformation_matrix_3d_from_positions(start, end, m.rotation_angle);
  if (!m.has_offset()) return Result(Vector(t.transpose() * (local * (t * u_e))));
  const Matrix o = geometry::build_offset_transformation(m);
  return Result(Vector(o.transpose() * (t.transpose() * (local * (t * (o * u_e))))));
}

std::optional<Matrix> MemberElement::grounded_hinge_springs() const {
  if (!is_bar(member_->member_type)) return std::nullopt;
  const Matrix local = hro::build_local_truss_translational_spring_k(end_modes(State{}, true));
  if ((local.array() == 0.0).all()) return std::nullopt;
  const Matrix t = geometry::calculate_transformation_matrix_3d(*member_, records_->nodes_by_id);
  return Matrix(t.transpose() * local * t);
}

// A bar whose stiffness cannot be built fails whatever its type: leaving it
// out would silently take a load path away.
StiffnessResult MemberElement::axial_stiffness(const State& state) const {
  const Member& m = *member_;
  const auto fail = [&m] {
    return std::unexpected(
        fmt::format("Member {} ({}) failed to build truss stiffness.", m.id, to_string(m.member_type)));
  };
  const auto& nodes = records_->nodes_by_id;
  if (!m.section || geometry::distance(m.work_point_start(nodes), m.work_point_end(nodes)) < kMinimumWorkLength) {
    return fail();
  }
  std::optional<Matrix> k =
      calculate_truss_stiffness_matrix_3d(m, nodes, records_->materials_by_id, records_->sections_by_id);
  if (!k) return fail();
  *k = at_nodes(*k);
  if (const std::optional<Matrix> springs = grounded_hinge_springs()) *k += *springs;
  if (is_one_way(m.member_type)) *k = engaged_stiffness(*k, state.engaged);
  return k;
}

StiffnessResult MemberElement::cable_stiffness() const {
  const Member& m = *member_;
  const auto fail = [&m] {
    return std::unexpected(fmt::format("Member {} (Cable) failed to build cable stiffness.", m.id));
  };
  const auto& nodes = records_->nodes_by_id;
  if (geometry::distance(m.work_point_start(nodes), m.work_point_end(nodes)) < kMinimumWorkLength) return fail();
  const std::optional<Eigen::Matrix3d> tangent =
      cable_reference_axial_tangent(m, nodes, records_->materials_by_id, records_->sections_by_id);
  if (!tangent || !tangent->allFinite()) return fail();
  return std::optional<Matrix>(at_nodes(expand_translational_k3(*tangent, kCableRegularisation)));
}

// The stand-in keeps the rigid member's hinges, offsets and roll, so its
// releases and offsets apply exactly as to a beam, and a curve on its hinge
// is read at the state's hinge forces as a beam's is.
StiffnessResult MemberElement::rigid_stiffness(const State& state) const {
  if (stand_in_ == nullptr) return std::optional<Matrix>();
  std::expected<Matrix, std::string> k =
      geometry::local_to_global_with_modes(stand_in_->member, records_->nodes_by_id, stand_in_->local_k,
                                           end_modes(state, true), release_frames(), std::nullopt);
  if (!k) return std::unexpected(std::move(k.error()));
  return std::optional<Matrix>(*k);
}

StiffnessResult MemberElement::elastic_stiffness(const State& state) const {
  switch (member_->member_type) {
    case MemberType::Normal:
      return normal_stiffness(state);
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression:
      return axial_stiffness(state);
    case MemberType::Rigid:
      return rigid_stiffness(state);
    case MemberType::Cable:
      return cable_stiffness();
  }
  return std::optional<Matrix>();
}

// The stand-in's own axial end force at the end work point: its axial
// stiffness times the elongation between the work points.
double MemberElement::stand_in_axial_force(const Vector& u_e) const {
  const Member& m = *member_;
  const auto& nodes = records_->nodes_by_id;
  const Matrix t = geometry::calculate_transformation_matrix_3d(m, nodes);
  const Vector u_w = m.has_offset() ? Vector(geometry::build_offset_transformation(m) * u_e) : u_e;
  return stand_in_->local_k.row(7).dot(t * u_w);
}

// The stand-in's end forces K u_e (global axes at the nodes); none without
// a stand-in. Without hinges K is Oᵀ Tᵀ k T O, taken as products with a
// vector, as for a beam: every geometric stiffness of a P-delta iteration
// needs them.
auto MemberElement::stand_in_end_forces(const Vector& u_e, const State& state) const
    -> std::expected<std::optional<Vector>, std::string> {
  using Result = std::optional<Vector>;
  if (stand_in_ == nullptr) return Result();
  if (start_hinge_ == nullptr && end_hinge_ == nullptr) {
    const Member& m = stand_in_->member;
    const Matrix t = geometry::calculate_transformation_matrix_3d(m, records_->nodes_by_id);
    if (!m.has_offset()) return Result(Vector(t.transpose() * (stand_in_->local_k * (t * u_e))));
    const Matrix o = geometry::build_offset_transformation(m);
    return Result(Vector(o.transpose() * (t.transpose() * (stand_in_->local_k * (t * (o * u_e))))));
  }
  StiffnessResult k = rigid_stiffness(state);
  if (!k) return std::unexpected(std::move(k.error()));
  if (!*k) return Result();
  return Result(Vector(**k * u_e));
}

double MemberElement::axial_force(const Vector& u_e, const State& state) const {
  return calculate_axial_force_3d_release_aware(
      *member_, records_->nodes_by_id, u_e, records_->materials_by_id, records_->sections_by_id, false,
      series_axial_modes(member_->member_type, end_modes(state, false)));
}

std::optional<Matrix> MemberElement::local_geometric_stiffness(const Vector& u_e, const State& state,
                                                               GeometricForm form) const {
  if (member_->member_type == MemberType::Rigid) return std::nullopt;
  const double n = axial_force(u_e, state);
  // A NaN force fails this test and goes on, so that it shows in the
  // residual rather than vanishing.
  if (std::abs(n) < options_->axial_force_cut_off) return std::nullopt;
  return local_geometric_of_force(n, form);
}

// A stand-in takes the string matrix of a bar: its bending is negligible
// by construction, so the matrix acts on its rigid turn alone, which the
// string matrix gives exactly, and there is nothing to condense at a hinged
// end.
Matrix MemberElement::local_geometric_of_force(double n, GeometricForm form) const {
  const Member& m = *member_;
  const auto& nodes = records_->nodes_by_id;
  if (is_bar(m.member_type) || m.member_type == MemberType::Rigid) {
    return calculate_geometric_stiffness_matrix_truss_3d(m, nodes, n);
  }
  if (form == GeometricForm::Eigen) return calculate_geometric_stiffness_matrix_3d(m, nodes, n, wagner_coefficient());
  Matrix k = options_->pdelta_formulation == PdeltaFormulation::Simplified
                 ? calculate_geometric_stiffness_matrix_3d_simplified(m, nodes, n)
                 : calculate_geometric_stiffness_matrix_3d(m, nodes, n, wagner_coefficient());
  drop_axial_terms(k);
  return k;
}

std::expected<Matrix, std::string> MemberElement::geometric_to_global(const Matrix& kg_local,
                                                                     const State& state) const {
  const Member& m = *member_;
  const auto& nodes = records_->nodes_by_id;
  const hro::ReleaseFrames frames = release_frames();

  // A bar carries its geometric stiffness on the end translations, which
  // its releases never free.
  if (m.member_type != MemberType::Normal) {
    return geometry::local_to_global_with_modes(m, nodes, kg_local, hro::EndModes{}, frames, std::nullopt);
  }
  hro::EndModes modes = end_modes(state, false);
  const SectionProperties* section = (start_hinge_ != nullptr || end_hinge_ != nullptr) && m.section
                                         ? records_->section_properties(*m.section, m.mirror)
                                         : nullptr;
  if (section == nullptr) {
    return geometry::local_to_global_with_modes(m, nodes, kg_local, modes, frames, std::nullopt);
  }

  // Condensing Kg alone would treat it as a stiffness of its own; the
  // released DOFs are condensed out of K + Kg and the condensed K is taken
  // off again, so that Kg is the change of the condensed member stiffness.
  // An axial spring is held here: the axial force already carries it.
  const Matrix k = beam_stiffness_matrix_local(*section, geometry::calculate_length(m, nodes));
  for (hro::AxisMode* axial : {&modes.start_translations[0], &modes.end_translations[0]}) {
    if (axial->kind == hro::AxisMode::Kind::Spring) *axial = hro::AxisMode::held();
  }
  const Matrix sum = k + kg_local;
  std::expected<Matrix, std::string> a = geometry::local_to_global_with_modes(m, nodes, sum, modes, frames, std::nullopt);
  if (!a) return a;
  std::expected<Matrix, std::string> b = geometry::local_to_global_with_modes(m, nodes, k, modes, frames, std::nullopt);
  if (!b) return b;
  return Matrix{*a - *b};
}

// A cable's stress stiffening: its catenary tangent at u_e less the elastic
// reference tangent the elastic stiffness already holds, on the global
// translations of its ends.
std::optional<MemberGeometricStiffness> MemberElement::cable_geometric_stiffness(const Vector& u_e) const {
  const std::optional<CableState> state =
      solve_cable_state(*member_, records_->nodes_by_id, records_->materials_by_id, records_->sections_by_id, u_e,
                        options_->gravity, options_->gravity_direction, options_->self_weight);
  if (!state) return std::nullopt;
  const Eigen::Matrix3d reference =
      cable_reference_axial_tangent(*member_, records_->nodes_by_id, records_->materials_by_id,
                                    records_->sections_by_id)
          .value_or(Eigen::Matrix3d::Zero());
  return MemberGeometricStiffness{expand_translational_k3(state->tangent - reference, 0.0), std::nullopt};
}

std::expected<std::optional<MemberGeometricStiffness>, std::string> MemberElement::geometric_stiffness(
    const Vector& u_e, const State& state, GeometricForm form) const {
  using Result = std::optional<MemberGeometricStiffness>;
  const MemberType type = member_->member_type;
  // A rigid link without stand-in is eliminated; its group carries the
  // forces along it (analysis/rigid_links).
  if (type == MemberType::Rigid && stand_in_ == nullptr) return Result();
  if (type == MemberType::Cable) return cable_geometric_stiffness(u_e);
  if (is_one_way(type) && !state.engaged) return Result();

  const double n = type == MemberType::Rigid ? stand_in_axial_force(u_e) : axial_force(u_e, state);
  const std::array<bool, 3> suppressed =
      form == GeometricForm::SecondOrder ? options_->suppressed_axes : std::array<bool, 3>{};
  // The arms carry the member's end forces whether or not it carries an
  // axial force: a beam whose arm stands across it carries its shear there.
  // A NaN force fails this test and goes on, so that it shows in the
  // residual rather than vanishing.
  const bool axial = !(std::abs(n) < options_->axial_force_cut_off);
  Matrix kg = Matrix::Zero();
  if (axial) {
    std::expected<Matrix, std::string> beam = geometric_to_global(local_geometric_of_force(n, form), state);
    if (!beam) return std::unexpected(std::move(beam.error()));
    kg = *beam;
  }
  // In second order the arms carry the end forces of the deflected member,
  // its P-delta included; an eigen analysis's reference state is first
  // order.
  std::expected<std::optional<Matrix>, std::string> arms =
      arm_geometric_stiffness(u_e, state, n, suppressed, form == GeometricForm::SecondOrder && axial ? &kg : nullptr);
  if (!arms) return std::unexpected(std::move(arms.error()));
  if (!axial && !*arms) return Result();
  if (*arms) kg += **arms;
  if (form == GeometricForm::SecondOrder) suppress_axes(options_->suppressed_axes, kg);
  return Result(MemberGeometricStiffness{kg, n});
}

std::array<std::uint8_t, 14> MemberElement::geometric_blocks() const {
  const Member& m = *member_;
  std::array<std::uint8_t, 14> blocks{};
  // Warping (6, 13) is in no block: nothing geometric reaches it here.
  if (m.member_type == MemberType::Rigid) {
    for (std::size_t e = 0; e < 14; ++e) blocks[e] = e % static_cast<std::size_t>(dofs::kDofsPerEnd) == 6 ? 0 : 1;
    return blocks;
  }
  if (m.start_offset) blocks[3] = blocks[4] = blocks[5] = 1;
  if (m.end_offset) blocks[10] = blocks[11] = blocks[12] = 2;
  return blocks;
}

std::expected<std::optional<Matrix>, std::string> MemberElement::arm_geometric_stiffness(
    const Vector& u_e, const State& state, double n, const std::array<bool, 3>& suppressed,
    const Matrix* member_kg) const {
  using Result = std::optional<Matrix>;
  const Member& m = *member_;
  const bool stand_in = m.member_type == MemberType::Rigid;
  if (!m.has_offset() && !stand_in) return Result();
  const auto& nodes = records_->nodes_by_id;
  // The chord of the work points, round-off of the coordinates dropped.
  const auto chord = [&] {
    return geometry::to_eigen(geometry::significant_chord(m.work_point_start(nodes), m.work_point_end(nodes)));
  };
  Vector f = Vector::Zero();
  if (m.member_type == MemberType::Normal || stand_in) {
    // A beam's end forces; a stand-in's too, its shear as well as its axial
    // force: a rigid link carries whatever its far end is given.
    std::expected<std::optional<Vector>, std::string> k_u =
        stand_in ? stand_in_end_forces(u_e, state) : normal_end_forces(u_e, state);
    if (!k_u) return std::unexpected(std::move(k_u.error()));
    if (!*k_u) return Result();
    f = **k_u;
    if (member_kg != nullptr) f += *member_kg * u_e;
  } else {
    // A bar: its axial force along the chord, pretension included, as its
    // own geometric stiffness has it.
    const Eigen::Vector3d axis = chord().normalized();
    f.segment<3>(0) = -n * axis;
    f.segment<3>(7) = n * axis;
  }
  Result out;
  if (stand_in) {
    // The force across the stand-in over its length: the part its own
    // string matrix leaves out. Its span loads are on the body itself, as
    // an eliminated link's reach its nodes.
    const Eigen::Vector3d far = f.segment<3>(7);
    const Eigen::Vector3d arm = chord();
    const Eigen::Vector3d across = far - far.dot(arm.normalized()) * arm.normalized();
    if (!(across.norm() < options_->axial_force_cut_off)) {
      const hro::EndModes modes = end_modes(State{}, true);
      const auto turns = [](const hro::AxisModeTriple& rotations) {
        return std::ranges::all_of(rotations, [](const hro::AxisMode& a) { return a.kind == hro::AxisMode::Kind::Held; });
      };
      out = rigid_body_geometric_stiffness(
          far, arm, {turns(modes.start_rotations), turns(modes.end_rotations)}, suppressed);
    }
  }
  // The member's end forces are K u_e plus the fixed-end forces of its span
  // loads, the opposite of their equivalent nodal loads.
  if (state.span_forces != nullptr) f -= state.span_factor * *state.span_forces;
  if (const std::optional<Matrix> arms = arm_geometric_stiffness_of(f, suppressed)) {
    out = out ? Matrix(*out + *arms) : *arms;
  }
  return out;
}

std::optional<Matrix> MemberElement::arm_geometric_stiffness_of(const Vector& f,
                                                               const std::array<bool, 3>& suppressed) const {
  const Member& m = *member_;
  if (!m.has_offset()) return std::nullopt;
  // Only the ends with an arm count: the force the other end carries turns
  // no lever.
  double carried = 0.0;
  if (m.start_offset) carried = std::max(carried, f.segment<3>(0).norm());
  if (m.end_offset) carried = std::max(carried, f.segment<3>(7).norm());
  if (carried < options_->axial_force_cut_off) return std::nullopt;
  return offset_arm_geometric_stiffness(m, f, suppressed);
}

std::expected<MemberInternalForce, std::string> MemberElement::internal_force(const Vector& u_e, const State& state,
                                                                             bool include_geometric) const {
  const Member& m = *member_;
  MemberInternalForce out;
  // A cable's end forces come from its catenary state between its displaced
  // ends; it has neither a linear elastic term nor a geometric one.
  if (m.member_type == MemberType::Cable) {
    if (const std::optional<CableState> cable =
            solve_cable_state(m, records_->nodes_by_id, records_->materials_by_id, records_->sections_by_id, u_e,
                              options_->gravity, options_->gravity_direction, options_->self_weight)) {
      out.forces.segment<3>(0) = cable->start_force;
      out.forces.segment<3>(7) = cable->end_force;
    }
    return out;
  }

  // The elastic matrix is the one the tangent assembles, so that the end
  // forces and the tangent never disagree; the texts are those the
  // second-order path names where it has its own.
  StiffnessResult k = elastic_stiffness(state);
  if (!k) {
    if (m.member_type == MemberType::Normal && !m.section) {
      return std::unexpected(fmt::format("Member {} failed to build local stiffness.", m.id));
    }
    if (m.member_type == MemberType::Truss) return std::unexpected(fmt::format("Member {} (Truss) failed.", m.id));
    return std::unexpected(std::move(k.error()));
  }

  std::optional<MemberGeometricStiffness> kg;
  if (include_geometric) {
    auto g = geometric_stiffness(u_e, state, GeometricForm::SecondOrder);
    if (!g) return std::unexpected(std::move(g.error()));
    kg = std::move(*g);
  }

  if (*k) {
    const Matrix products = (**k) * u_e.asDiagonal();
    out.forces = products.rowwise().sum();
    out.abs_sum = products.cwiseAbs().sum();
  }
  if (kg) out.forces += kg->matrix * u_e;
  return out;
}

std::optional<MemberElement::Vector> MemberElement::span_load_forces(const DistributedLoad& load,
                                                                     const State& state,
                                                                     const Matrix* extra_local) const {
  const Member& m = *member_;
  const Eigen::Vector3d start = geometry::to_eigen(m.work_point_start(records_->nodes_by_id));
  const Eigen::Vector3d end = geometry::to_eigen(m.work_point_end(records_->nodes_by_id));
  const double length = (end - start).norm();
  // span_load_end_forces refuses a zero length itself; the axis is then
  // never read.
  const Eigen::Vector3d axis = length > 0.0 ? Eigen::Vector3d((end - start) / length) : Eigen::Vector3d::Zero();

  const bool hinged = m.start_hinge.has_value() || m.end_hinge.has_value();
  if (!hinged || m.is_axial_only() || length < kMinimumWorkLength) {
    return load_assembler::span_load_end_forces(m, load, axis, nullptr, length);
  }
  const SectionProperties* section = m.section ? records_->section_properties(*m.section, m.mirror) : nullptr;
  if (section == nullptr) return load_assembler::span_load_end_forces(m, load, axis, nullptr, length);
  Matrix k = beam_stiffness_matrix_local(*section, length);
  if (extra_local != nullptr) k += *extra_local;

  const Matrix t = geometry::calculate_transformation_matrix_3d(m, records_->nodes_by_id);
  const hro::EndModes modes = end_modes(state, false);
  const hro::ReleaseFrames frames = release_frames();
  const load_assembler::SpanRelease release{t, k, modes, frames};
  return load_assembler::span_load_end_forces(m, load, axis, &release, length);
}

std::optional<MemberElement::Vector> MemberElement::corotational_span_load_forces(const DistributedLoad& load,
                                                                                  const Vector& u_e,
                                                                                  const State& state) const {
  const Member& m = *member_;
  const auto& nodes = records_->nodes_by_id;
  const double length = geometry::calculate_length(m, nodes);
  const geometry::CorotationalDeformations kinematics = geometry::extract_corotational_deformations(m, nodes, u_e);
  // The current member axis: the first row of the corotated rotation.
  const Eigen::Vector3d axis = hro::member_rotation(kinematics.t_c).row(0).transpose();

  // Released ends redistribute the load as they do the stiffness.
  std::optional<Matrix> k;
  const bool hinged = m.start_hinge.has_value() || m.end_hinge.has_value();
  if (hinged && !m.is_axial_only() && m.section) {
    k = calculate_stiffness_matrix_3d(m, nodes, records_->materials_by_id, records_->sections_by_id);
  }
  if (!k) return load_assembler::span_load_end_forces(m, load, axis, nullptr, length);
  const hro::EndModes modes = end_modes(state, false);
  const hro::ReleaseFrames frames = release_frames();
  const load_assembler::SpanRelease release{kinematics.t_c, *k, modes, frames};
  return load_assembler::span_load_end_forces(m, load, axis, &release, length);
}

std::optional<BeamEndForces> MemberElement::beam_end_forces(const Vector& u_e, const State& state,
                                                            SolvedAs solved_as,
                                                            const FixedEndForces& fixed_end) const {
  const Member& m = *member_;
  const auto& nodes = records_->nodes_by_id;
  if (!m.section) return std::nullopt;
  const SectionProperties* properties = records_->section_properties(*m.section, m.mirror);
  if (properties == nullptr) return std::nullopt;
  const Vec3 start = m.work_point_start(nodes);
  const Vec3 end = m.work_point_end(nodes);
  const bool offsets = m.has_offset();
  const Matrix o = offsets ? geometry::build_offset_transformation(m) : Matrix::Identity();
  const Vector u_w = offsets ? Vector(o * u_e) : u_e;
  const double length = geometry::distance(start, end);
  const Matrix k = beam_stiffness_matrix_local(*properties, length);
  const Matrix t = geometry::calculate_transformation_matrix_3d_from_positions(start, end, m.rotation_angle);

  BeamEndForces out;
  out.length = length;
  out.displacements = t * u_w;
  const hro::EndModes modes = end_modes(state, false);
  const hro::ReleaseFrames frames = release_frames();
  const Eigen::Matrix3d rotation = hro::member_rotation(t);
  const bool include_span_load = m.start_hinge.has_value() || m.end_hinge.has_value();
  const double wagner = wagner_coefficient();

  Vector global_at_work_points;
  std::optional<Matrix> arm_moments;
  if (solved_as.corotational) {
    // The deformation extraction moves the node displacements to the work
    // points itself, so it takes them at the nodes.
    const geometry::CorotationalDeformations c = geometry::extract_corotational_deformations(m, nodes, u_e);
    Matrix k_eff = k;
    if (wagner != 0.0 && options_->pdelta_formulation == PdeltaFormulation::Consistent) {
      const double k_axial = properties->e_mod * properties->area / length;
      const double n = elements::corotational_axial_force(
          k_axial, {modes.start_translations[0], modes.end_translations[0]}, c.d(7));
      // The cut-off of the geometric stiffness decides whether the force is
      // significant: max(0.5 × axial_slack, 1e-6).
      if (std::abs(n) >= options_->axial_force_cut_off) {
        k_eff += wagner_torsion_geometric_stiffness_local(n, length, wagner);
      }
    }
    const Vector f0 = fixed_end(c.t_c, length);
    out.frame_forces = recover_member_end_forces_local(k_eff, c.d, f0, modes, include_span_load, frames, rotation);
    global_at_work_points = c.t_c.transpose() * out.frame_forces;
    out.local = t * global_at_work_points;
    out.frame_to_local = Eigen::Matrix3d(t.topLeftCorner<3, 3>() * c.t_c.topLeftCorner<3, 3>().transpose());
  } else {
    const Vector f0 = fixed_end(t, length);
    if (solved_as.second_order) {
      const double n = calculate_axial_force_3d_release_aware(m, nodes, u_e, records_->materials_by_id,
                                                              records_->sections_by_id, false,
                                                              {modes.start_translations[0], modes.end_translations[0]});
      Matrix kg = options_->pdelta_formulation == PdeltaFormulation::Simplified
                      ? simplified_geometric_stiffness_local(n, length)
                      : consistent_geometric_stiffness_local(n, length, wagner);
      drop_axial_terms(kg);
      kg = suppress_pdelta_axes(kg, t, options_->suppressed_axes);
      out.local =
          pdelta_end_forces(k, kg, out.displacements, f0, modes, include_span_load, frames, rotation, m.id);
      // The offset arms turn with the nodes: the moment the forces they
      // carry take on there, as the solve's geometric stiffness holds it,
      // from the deflected member's end forces, its P-delta and its span
      // loads at the solve's load included (those the recovery itself
      // takes off).
      if (offsets) arm_moments = arm_geometric_stiffness_of(Vector(t.transpose() * out.local), options_->suppressed_axes);
    } else {
      out.local =
          recover_member_end_forces_local(k, out.displacements, f0, modes, include_span_load, frames, rotation);
    }
    global_at_work_points = t.transpose() * out.local;
    out.frame_forces = out.local;
  }
  if (solved_as.corotational) {
    out.global = offsets ? Vector(geometry::turned_offset_transformation(m, u_e).transpose() * global_at_work_points)
                         : global_at_work_points;
  } else {
    out.global = offsets ? Vector(o.transpose() * global_at_work_points) : global_at_work_points;
  }
  if (arm_moments) out.global += *arm_moments * u_e;
  return out;
}

std::expected<std::optional<AxialMemberEndForces>, std::string> MemberElement::axial_end_forces(
    const Vector& u_e, const State& state, SolvedAs solved_as, const FixedEndForces& fixed_end) const {
  using Result = std::optional<AxialMemberEndForces>;
  const Member& m = *member_;
  const auto& nodes = records_->nodes_by_id;
  if (m.member_type == MemberType::Cable) {
    const std::optional<CableState> cable =
        solve_cable_state(m, nodes, records_->materials_by_id, records_->sections_by_id, u_e, options_->gravity,
                          options_->gravity_direction, options_->self_weight);
    if (!cable) return Result();
    return Result(AxialMemberEndForces{cable_end_forces(*cable), Vector::Zero()});
  }
  if (!is_bar(m.member_type)) {
    throw std::logic_error(fmt::format("Member {} ({}) has no axial end forces.", m.id, to_string(m.member_type)));
  }
  if (is_one_way(m.member_type) && !state.engaged) return Result();

  const auto missing = [&m](std::uint32_t id) {
    return std::unexpected(fmt::format("Member {} references missing node ID {}.", m.id, id));
  };
  const Node* a = base::find_record(nodes, m.start_node_id);
  if (a == nullptr) return missing(m.start_node_id);
  const Node* b = base::find_record(nodes, m.end_node_id);
  if (b == nullptr) return missing(m.end_node_id);
  const Eigen::Vector3d d{b->x - a->x, b->y - a->y, b->z - a->z};
  // Coincident nodes carry nothing; checked before the axial force, whose
  // axes would not exist.
  if (d.dot(d) == 0.0) return Result();
  const double length = d.norm();
  // A second-order recovery needs the section and material itself; checked
  // first so that a missing one is named as such.
  const Material* material = nullptr;
  const Section* section = nullptr;
  if (solved_as.second_order) {
    if (!m.section) return std::unexpected(fmt::format("member {} has no section", m.id));
    section = base::find_record(records_->sections_by_id, *m.section);
    if (section == nullptr) return std::unexpected(fmt::format("section {} not found", *m.section));
    material = base::find_record(records_->materials_by_id, section->material);
    if (material == nullptr) return std::unexpected(fmt::format("material {} not found", section->material));
  }
  const double n = calculate_axial_force_3d_release_aware(m, nodes, u_e, records_->materials_by_id,
                                                          records_->sections_by_id, false,
                                                          {hro::AxisMode::held(), hro::AxisMode::held()},
                                                          solved_as.pretension);
  const Matrix t = geometry::calculate_transformation_matrix_3d(m, nodes);
  AxialMemberEndForces out;
  out.displacements = t * u_e;

  if (!solved_as.second_order) {
    out.forces = first_order_truss_forces(n, d / length, fixed_end(t, length), t);
    return Result(out);
  }
  const double k = material->e_mod * section->area / length;
  const double pretension = solved_as.pretension == Pretension::Included ? m.tc_pretension() : 0.0;
  if (!solved_as.corotational) {
    const Matrix kg = calculate_geometric_stiffness_matrix_truss_3d(m, nodes, n);
    out.forces = second_order_truss_forces(k, kg, out.displacements, fixed_end(t, length), t, pretension);
    return Result(out);
  }
  const geometry::CorotationalDeformations c = geometry::extract_corotational_deformations(m, nodes, u_e);
  out.forces = corotational_truss_forces(k, c.d, fixed_end(c.t_c, length), c.t_c, pretension);
  return Result(out);
}

// The section's torsion coefficient; 0 when the member has no section, the
// section is unknown or carries none.
double MemberElement::wagner_coefficient() const {
  if (!member_->section) return 0.0;
  const Section* section = base::find_record(records_->sections_by_id, *member_->section);
  if (section == nullptr || !section->wagner_coeff) return 0.0;
  return *section->wagner_coeff;
}

// A disengaged tie or strut is out of the corotational system entirely: its
// residual stiffness share only keeps the linear operator regular. A rigid
// link without stand-in is eliminated as a constraint and carries itself.
bool MemberElement::in_corotational_system(const State& state) const {
  const MemberType type = member_->member_type;
  if (is_one_way(type) && !state.engaged) return false;
  return type != MemberType::Rigid || stand_in_ != nullptr;
}

std::optional<std::pair<Matrix, bool>> MemberElement::corotational_local_stiffness() const {
  const Member& m = *member_;
  switch (m.member_type) {
    case MemberType::Rigid:
      if (stand_in_ == nullptr) return std::nullopt;
      return std::pair{stand_in_->local_k, true};
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression: {
      if (!m.section) return std::nullopt;
      std::optional<Matrix> k = calculate_truss_stiffness_matrix_local_3d(m, records_->nodes_by_id,
                                                                          records_->materials_by_id,
                                                                          records_->sections_by_id);
      if (!k) return std::nullopt;
      return std::pair{*k, false};
    }
    case MemberType::Normal:
    case MemberType::Cable: {
      if (!m.section) return std::nullopt;
      std::optional<Matrix> k =
          calculate_stiffness_matrix_3d(m, records_->nodes_by_id, records_->materials_by_id, records_->sections_by_id);
      if (!k) return std::nullopt;
      return std::pair{*k, true};
    }
  }
  return std::nullopt;
}

double MemberElement::corotational_axial_force(const hro::EndModes& modes, double elongation) const {
  const Member& m = *member_;
  if (!m.section) return 0.0;
  const Section* section = base::find_record(records_->sections_by_id, *m.section);
  if (section == nullptr) return 0.0;
  const Material* material = base::find_record(records_->materials_by_id, section->material);
  if (material == nullptr) return 0.0;
  const double l0 = geometry::calculate_length(m, records_->nodes_by_id);
  const double k_a = material->e_mod * section->area / l0;
  return elements::corotational_axial_force(k_a, series_axial_modes(m.member_type, modes), elongation);
}

std::optional<MemberElement::CorotationalFrame> MemberElement::corotational_frame(const Vector& u_e,
                                                                                  const State& state) const {
  if (!in_corotational_system(state)) return std::nullopt;
  geometry::CorotationalDeformations kinematics =
      geometry::extract_corotational_deformations(*member_, records_->nodes_by_id, u_e);
  std::optional<std::pair<Matrix, bool>> stiffness = corotational_local_stiffness();
  if (!stiffness) return std::nullopt;
  return CorotationalFrame{kinematics.d, kinematics.t_c, stiffness->first, stiffness->second, end_modes(state, false)};
}

std::expected<MemberElement::Vector, std::string> MemberElement::corotational_work_point_forces(
    const CorotationalFrame& frame) const {
  std::expected<Vector, std::string> natural = corotational_natural_forces(frame);
  if (!natural) return natural;
  return Vector(frame.t_c.transpose() * *natural);
}

std::expected<std::optional<MemberElement::CorotationalEndForces>, std::string> MemberElement::corotational_end_forces(
    const Vector& u_e, const State& state) const {
  using Result = std::optional<CorotationalEndForces>;
  const std::optional<CorotationalFrame> frame = corotational_frame(u_e, state);
  if (!frame) return Result();
  std::expected<Vector, std::string> natural = corotational_natural_forces(*frame);
  if (!natural) return std::unexpected(std::move(natural.error()));
  return Result(CorotationalEndForces{std::move(*natural), hro::member_rotation(frame->t_c)});
}

std::expected<MemberElement::Vector, std::string> MemberElement::corotational_natural_forces(
    const CorotationalFrame& frame) const {
  const Member& m = *member_;
  Matrix k = frame.k;
  const Vector& d = frame.d;

  // The one geometric effect the rotating frame does not contain: the
  // twist stiffening of an axial force through the section's Wagner term.
  if (m.member_type == MemberType::Normal && options_->pdelta_formulation == PdeltaFormulation::Consistent) {
    const double w = wagner_coefficient();
    if (w != 0.0) {
      const double n = corotational_axial_force(frame.modes, d(7));
      if (std::fabs(n) >= options_->axial_force_cut_off) {
        k += calculate_wagner_torsion_kg_local(m, records_->nodes_by_id, n, w);
      }
    }
  }
  if (frame.is_beam) {
    const Eigen::Matrix3d r = hro::member_rotation(frame.t_c);
    std::expected<Matrix, std::string> condensed = hro::condense_local_beam_k(k, frame.modes, release_frames(), r);
    if (!condensed) return std::unexpected(std::move(condensed.error()));
    k = *condensed;
  }
  return Vector(k * d);
}

std::optional<MemberElement::Vector> MemberElement::span_translations(const State& state) const {
  if (state.span_forces == nullptr) return std::nullopt;
  Vector g = Vector::Zero();
  g.segment<3>(0) = state.span_factor * state.span_forces->segment<3>(0);
  g.segment<3>(7) = state.span_factor * state.span_forces->segment<3>(7);
  return g;
}

std::expected<std::optional<MemberElement::Vector>, std::string> MemberElement::corotational_internal_force(
    const Vector& u_e, const State& state) const {
  using Result = std::optional<Vector>;
  const Member& m = *member_;
  std::optional<CorotationalFrame> frame = corotational_frame(u_e, state);
  if (!frame) return Result();
  std::expected<Vector, std::string> f = corotational_work_point_forces(*frame);
  if (!f) return std::unexpected(std::move(f.error()));
  // The arms as they have turned carry the work-point forces to the nodes,
  // so an axial force along an arm takes its lever with it.
  if (m.has_offset()) {
    const Matrix o = geometry::turned_offset_transformation(m, u_e);
    *f = o.transpose() * *f;
    // The load vector carries the span loads' forces over the arms as they
    // stand; the member's whole end force turns with them.
    if (const std::optional<Vector> g = span_translations(state)) {
      *f -= (o - geometry::build_offset_transformation(m)).transpose() * *g;
    }
  }
  if (const std::optional<Matrix> g = grounded_hinge_springs()) *f += *g * u_e;
  return Result(*f);
}

std::expected<std::optional<MemberElement::Matrix>, std::string> MemberElement::corotational_tangent(
    const Vector& u_e, const State& state) const {
  using Result = std::optional<Matrix>;
  const Member& m = *member_;
  const std::optional<CorotationalFrame> frame = corotational_frame(u_e, state);
  if (!frame) return Result();
  const Matrix& k = frame->k;
  const Vector& d = frame->d;

  // A rigid stand-in has no axial force formula of its own: its end force
  // from the element is the force it carries.
  const double n = m.member_type == MemberType::Rigid ? k.row(7).dot(d) : corotational_axial_force(frame->modes, d(7));
  const double n_g = std::fabs(n) < options_->axial_force_cut_off ? 0.0 : n;
  const Matrix kg = frame->is_beam
                        ? calculate_geometric_stiffness_matrix_3d(m, records_->nodes_by_id, n_g, wagner_coefficient())
                        : calculate_geometric_stiffness_matrix_truss_3d(m, records_->nodes_by_id, n_g);
  Matrix k_t = k + kg;
  if (frame->is_beam) {
    const Eigen::Matrix3d r = hro::member_rotation(frame->t_c);
    std::expected<Matrix, std::string> condensed = hro::condense_local_beam_k(k_t, frame->modes, release_frames(), r);
    if (!condensed) return std::unexpected(fmt::format("{} [member {}]", condensed.error(), m.id));
    k_t = *condensed;
  }
  k_t = frame->t_c.transpose() * k_t * frame->t_c;
  if (m.has_offset()) {
    std::expected<Vector, std::string> f_w = corotational_work_point_forces(*frame);
    if (!f_w) return std::unexpected(fmt::format("{} [member {}]", f_w.error(), m.id));
    const Matrix o = geometry::turned_offset_transformation(m, u_e);
    if (const std::optional<Vector> g = span_translations(state)) *f_w -= *g;
    k_t = o.transpose() * k_t * o + geometry::turned_offset_stiffness(m, u_e, *f_w);
  }
  if (const std::optional<Matrix> g = grounded_hinge_springs()) k_t += *g;
  return Result(k_t);
}

std::optional<Matrix> MemberElement::mass(MassFormulation formulation, double gravity) const {
  const Member& member = *member_;
  if (member.member_type == MemberType::Rigid || member.member_type == MemberType::Cable) return std::nullopt;

  const Section* section = member.section ? base::find_record(records_->sections_by_id, *member.section) : nullptr;
  const Material* material =
      section != nullptr ? base::find_record(records_->materials_by_id, section->material) : nullptr;
  const bool has_section_data = section != nullptr && material != nullptr;

  double m = 0.0;
  if (member.weight != 0.0) {
    m = member.weight / gravity;
  } else if (has_section_data) {
    m = material->density * section->area;
  }
  const double j = has_section_data ? material->density * (section->i_y + section->i_z) : 0.0;
  if (m == 0.0 && j == 0.0) return std::nullopt;

  const Vec3 start = member.work_point_start(records_->nodes_by_id);
  const Vec3 end = member.work_point_end(records_->nodes_by_id);
  const double length = geometry::distance(start, end);
  const Matrix local = formulation == MassFormulation::Lumped ? calculate_lumped_mass_matrix_3d(m, j, length)
                                                              : calculate_consistent_mass_matrix_3d(m, j, length);
  const Matrix t = geometry::calculate_transformation_matrix_3d_from_positions(start, end, member.rotation_angle);
  Matrix global = t.transpose() * local * t;
  if (member.has_offset()) {
    const Matrix o = geometry::build_offset_transformation(member);
    global = (o.transpose() * global * o).eval();
  }
  return global;
}

}  // namespace keld::elements
