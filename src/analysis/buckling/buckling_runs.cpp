/*
 * Solves buckling for one or several reference loads. Each reference becomes a load vector, then a
 * reference state, and from that state the pencil K φ = α (−Kg) φ, whose positive eigenvalues are
 * reported as critical load factors. A single reference returns its result directly; several run
 * in parallel, and the first successful one is also copied out as the main result. The per-member
 * geometric stiffness records are reused after the eigen solve for participation, mesh warnings
 * and effective lengths, matched to members by index, so the model must stay unchanged during a
 * run. Failures travel as error text, doubts about a result as warnings.
 */
#include "analysis/buckling/buckling_runs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/assembly/stand_in_table.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/eigen_analysis/eigen_common.h"
#include "analysis/eigen_analysis/eliminated_links.h"
#include "analysis/eigen_analysis/reference_state.h"
#include "analysis/second_order/hinge_relaxation.h"
#include "functions/buckling_meta/buckling_meta.h"
#include "base/lookup.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/geometry/member_geometry.h"
#include "functions/eigen/eigen_solver.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/results/message_codes.h"

namespace keld::buckling {
namespace {

// Bounds how many references go to the pool in one call; each run holds its own load vector,
// reference state and matrices.
constexpr std::size_t kReferencesPerChunk = 4;
// An eigenvalue must exceed this to be reported; anything closer to zero counts as zero, not as a
// load level at which the structure buckles.
constexpr double kSmallestFactor = 1e-9;
// Handed to compute_member_effective_lengths when the settings give no participation_threshold.
constexpr double kDefaultParticipationThreshold = 0.05;
// The unrefined-mesh warning names at most this many members.
constexpr std::size_t kNamedUnrefinedMembers = 10;

// Member id → the first member set (list order) that lists it.
MemberSetMap member_set_map(const KELD& model) {
  MemberSetMap map;
  for (const MemberSet& set : model.model.member_sets) {
    // try_emplace leaves an existing entry alone: with member 7 listed in set 3 and later in set
    // 1, the map keeps 3. One set per member means its share is counted once in
    // participation_by_member_set.
    for (const std::uint32_t id : set.member_ids) map.try_emplace(id, set.id);
  }
  return map;
}

// The members the mesh check judges, in member order. Runs are traced
// between the members' flexible ends: a member on an end offset (a bracket,
// an arm across a strut) continues the run of its neighbours when its
// elastic part does, wherever its node lies. Rigid members are links,
// whatever stands in for them: they tie nodes together and have no element
// to refine.
std::vector<buckling_meta::MeshMember> mesh_members(const KELD& model,
                                                    std::span<const std::optional<assembly::ElementKg>> records) {
  std::map<std::uint32_t, const Node*> nodes;
  // Pointers into the model's node list, valid while that list is unchanged. If an id occurs
  // twice, the first node wins.
  for (const Node& n : model.model.nodes) nodes.try_emplace(n.id, &n);
  const std::vector<Member>& members = model.model.members;
  std::vector<buckling_meta::MeshMember> out;
  out.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    buckling_meta::MeshMember mesh;
    mesh.start_node = m.start_node_id;
    mesh.end_node = m.end_node_id;
    mesh.rigid = m.member_type == MemberType::Rigid;
    const auto start = nodes.find(m.start_node_id);
    const auto end = nodes.find(m.end_node_id);
    // With an end node that is not in the model the chord stays empty, and mesh_warnings_of must
    // test for that before it takes a length.
    if (start != nodes.end() && end != nodes.end()) {
      mesh.chord = std::pair{m.work_point_start(*start->second), m.work_point_end(*end->second)};
    }
    // A bar that carries axial force only has no cubic element to refine:
    // its buckling between its ends is not in the model whatever the mesh.
    const MemberType type = m.member_type;
    const bool axial_only =
        type == MemberType::Truss || type == MemberType::Tension || type == MemberType::Compression;
    // The axial force stays empty for a member without a record as well, so absence means "nothing
    // to judge here", not zero force.
    if (i < records.size() && records[i] && !axial_only && !mesh.rigid) mesh.axial = records[i]->axial_force;
    // Pushed for each member, even one with nothing to judge, so that mesh[k] and members[k] are
    // the same member; mesh_warnings_of indexes both with one k.
    out.push_back(mesh);
  }
  return out;
}

// Whether both ends of a member turn freely about its local y and z axes:
// a rotational release that is free (no spring, no curve) at each end.
// Releases in local axes are read axis by axis; in global or user axes
// the ends count as free about both only where their free axes span every
// direction across the member.
struct BendingFreedom {
  // False means held, so a default-constructed value is an end or member that is held about both
  // axes.
  bool about_y = false;
  bool about_z = false;
};

// The freedom of one end; without a hinge the end is held about both axes. `axis` must have unit
// length, because the test for non-local axes builds its directions across the member from it.
BendingFreedom end_freedom(const MemberHinge* hinge, const Eigen::Vector3d& axis) {
  if (hinge == nullptr) return {};
  // A DOF with a curve or a moment-rotation law attached is not free, whatever its release value
  // says; a spring release fails the last test.
  const auto free = [&](std::size_t dof) {
    return hinge_and_release_operations::curve_for_dof(*hinge, dof) == nullptr &&
           hinge_and_release_operations::moment_rotation_for_dof(*hinge, dof) == nullptr &&
           classify_release(hinge->release_value(dof)).kind == ReleaseKind::Free;
  };
  // DOFs 3 to 5 are the rotations about x, y and z, so 4 and 5 are the two bending rotations.
  // Torsion, DOF 3, plays no part here.
  if (hinge->rotation_axes.is_local()) return {free(4), free(5)};
  const std::optional<ReleaseFrame> frame = hinge->rotation_axes.frame();
  // Axes that yield no frame count as held, which leaves the member an ordinary single element for
  // the mesh warnings.
  if (!frame) return {};
  Eigen::Matrix3d projector = Eigen::Matrix3d::Zero();
  const std::array<std::array<double, 3>, 3> axes{frame->e_x, frame->e_y, frame->e_z};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!free(3 + k)) continue;
    const Eigen::Vector3d e(axes[k][0], axes[k][1], axes[k][2]);
    // The sum of e·eᵀ over the free axes projects onto the directions they span. For a member
    // along global x, free axes y and z give diag(0, 1, 1), which keeps both directions across it;
    // y alone gives diag(0, 1, 0), which loses z.
    projector += e * e.transpose();
  }
  // `across` and axis × across are perpendicular and span the plane across the member. If the
  // projector leaves both unchanged within 1e-6, it leaves any direction in that plane unchanged
  // too.
  Eigen::Vector3d across = axis.unitOrthogonal();
  const bool both = (across - projector * across).norm() <= 1e-6 &&
                    (axis.cross(across) - projector * axis.cross(across)).norm() <= 1e-6;
  // Both or neither: freedom about a single axis in a non-local frame is reported as held, since
  // it is not resolved into the local y and z axes.
  return {both, both};
}

// Combines the ends axis by axis, because one held end is enough to make the member bend about
// that axis. Free about y and z at the start but about y alone at the end gives {true, false}.
BendingFreedom bending_freedom(const KELD& model, const Member& member, const Eigen::Vector3d& axis) {
  const auto hinge = [&](const std::optional<std::uint32_t>& id) -> const MemberHinge* {
    return id ? base::first_with_id(model.model.member_hinges, *id) : nullptr;
  };
  const BendingFreedom start = end_freedom(hinge(member.start_hinge), axis);
  const BendingFreedom end = end_freedom(hinge(member.end_hinge), axis);
  return {start.about_y && end.about_y, start.about_z && end.about_z};
}

// A compressed member whose buckling between its ends α_cr cannot show,
// with its own Euler factor N_cr/N.
struct UnseenBuckling {
  // Id of the member, as named in the warning text.
  std::uint32_t id = 0;
  std::string_view kind;  // the member type, or that it is one element released at both ends
  double factor = 0.0;
};

// The empty view doubles as the answer "not an axial-only type", which mesh_warnings_of tests. The
// others refer to string literals, so an UnseenBuckling entry can keep the view.
std::string_view axial_only_type(MemberType type) {
  switch (type) {
    case MemberType::Truss:
      return "Truss";
    case MemberType::Tension:
      return "Tension";
    case MemberType::Compression:
      return "Compression";
    default:
      return {};
  }
}

// N_cr/|N| = π²EI/(L²·|N|) over the member's flexible length, I the
// smaller principal second moment, or the local one of the only axis its
// ends turn about; none without a section, a material or a length.
std::optional<double> own_euler_factor(const Member& member, const dof_layout::AssemblyContext& context,
                                       double length, double compression, const BendingFreedom& freedom) {
  // Written as !(length > 0.0) so that a NaN length is turned away along with zero. `compression`
  // is a magnitude and has to be above zero, as it is divided by below.
  if (!member.section || !(length > 0.0)) return std::nullopt;
  const Section* section = base::find_record(context.sections_by_id, *member.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = base::find_record(context.materials_by_id, section->material);
  if (material == nullptr) return std::nullopt;
  const auto [i_y, i_z] = section->principal_bending_inertias();
  double inertia = std::min(i_y, i_z);
  // With exactly one free axis the member can stay straight in that plane alone, so the inertia
  // about that axis replaces the smaller principal one. Free about both, the weaker principal axis
  // governs.
  if (freedom.about_y != freedom.about_z) inertia = freedom.about_y ? section->i_y : section->i_z;
  // In consistent units, E = 210e9, I = 1e-6, length 3 and compression 1e5 give about 2.3: the
  // member alone would buckle at 2.3 times the reference load. Half the length gives four times
  // the factor.
  return std::numbers::pi * std::numbers::pi * material->e_mod * inertia / (length * length * compression);
}

// The mesh warnings of one reference: the compressed members that are a
// single cubic element ("about 21 %"), then those with no bending mode of
// their own whose Euler factor lies below α_cr. A single element released
// in bending at both ends belongs to the second (it stays straight); one
// released about one axis only, to both, its other plane being the
// ordinary case.
std::vector<SolverMessage> mesh_warnings_of(const KELD& model, const dof_layout::AssemblyContext& context,
                                            std::span<const std::optional<assembly::ElementKg>> records,
                                            double alpha_cr) {
  const std::vector<buckling_meta::MeshMember> mesh = mesh_members(model, records);
  // One threshold from the same records serves both lists, so a force too small to matter for one
  // is too small for the other.
  const double threshold = compression_threshold(model, records);
  const std::vector<std::size_t> alone = buckling_meta::single_element_compression_runs(mesh, threshold);
  const std::vector<Member>& members = model.model.members;
  std::vector<std::uint32_t> unrefined;
  std::vector<UnseenBuckling> unseen;
  std::size_t next_alone = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    // Walks `alone` in step with the members: with {2, 5} the cursor moves on at k = 2 and k = 5.
    // This needs the indices in ascending order; one out of order would stop the cursor and lose
    // those after it.
    const bool is_alone = next_alone < alone.size() && alone[next_alone] == k;
    if (is_alone) ++next_alone;
    const Member& m = members[k];
    const std::string_view axial_only = axial_only_type(m.member_type);
    // What remains is either a single compressed element or an axial-only bar; other members have
    // nothing to report here.
    if (!is_alone && axial_only.empty()) continue;
    if (!mesh[k].chord) {
      // Without a chord there is no length for an Euler factor. A single element is still reported
      // as unrefined, while an axial-only bar is passed over.
      if (is_alone) unrefined.push_back(m.id);
      continue;
    }
    const Eigen::Vector3d a = geometry::to_eigen(mesh[k].chord->first);
    const Eigen::Vector3d b = geometry::to_eigen(mesh[k].chord->second);
    const double length = (b - a).norm();
    // The starting value holds for axial-only bars, which have no bending of their own; it makes
    // own_euler_factor take the smaller principal inertia.
    BendingFreedom freedom{true, true};
    if (axial_only.empty()) {
      // A zero length would divide by zero in the unit axis, so such a member counts as held about
      // both axes and lands in the unrefined list.
      freedom = length > 0.0 ? bending_freedom(model, m, (b - a) / length) : BendingFreedom{};
      // Held about one axis, it is the ordinary single element in that plane.
      if (!freedom.about_y || !freedom.about_z) unrefined.push_back(m.id);
      // A member free about one axis goes on from here, and so can appear in both warnings.
      if (!freedom.about_y && !freedom.about_z) continue;
    } else {
      const std::optional<assembly::ElementKg>& record = k < records.size() ? records[k] : std::nullopt;
      // Compression is negative. Tension, zero and NaN all fail the < 0 test, and a compression
      // below the threshold is too small to judge.
      if (!record || !record->axial_force || !(*record->axial_force < 0.0) ||
          std::fabs(*record->axial_force) < threshold)
        continue;
    }
    // The record is read without a check. An axial-only bar has just been tested; a member from
    // `alone` is relied on to have an axial force, which mesh_members takes from its record.
    const double compression = std::fabs(*records[k]->axial_force);
    const std::optional<double> factor = own_euler_factor(m, context, length, compression, freedom);
    // Worth a warning only if the member would buckle before the structure does: an own factor of
    // 2.3 matters against α_cr = 4, but not against α_cr = 1.8.
    if (factor && *factor < alpha_cr)
      unseen.push_back({m.id, axial_only.empty() ? kBucklingReleasedMember : axial_only, *factor});
  }
  std::vector<SolverMessage> warnings;
  if (auto w = unrefined_mesh_warning(unrefined)) warnings.push_back(std::move(*w));
  if (!unseen.empty()) {
    std::vector<std::string> named;
    // Names the first ten in member order and counts the rest: 13 members give ten names and "and
    // 3 more". The message still gets the full count.
    const std::size_t shown = std::min(unseen.size(), kNamedUnrefinedMembers);
    for (std::size_t i = 0; i < shown; ++i) {
      named.push_back(fmt::format(kBucklingNoBendingModeMember, unseen[i].id, unseen[i].kind, unseen[i].factor));
    }
    std::string which = fmt::format("{}", fmt::join(named, ", "));
    if (unseen.size() > shown) which += fmt::format(" and {} more", unseen.size() - shown);
    // Carries the same code as the unrefined-mesh warning, so the two can be told apart by their
    // text, not by their code.
    warnings.push_back({std::string(kBucklingUnrefinedMeshCode),
                        fmt::format(kBucklingNoBendingModeText, unseen.size(), which, alpha_cr)});
  }
  return warnings;
}

// The global geometric stiffness of the records, negated: the B of the
// buckling pencil K φ = α (−Kg) φ.
sparse::SparseMatrix negated_geometric_stiffness(std::size_t n,
                                                 std::span<const std::optional<assembly::ElementKg>> records) {
  // A capacity, not a limit on content: 196 entries per record hold a full 14 × 14 element matrix.
  // Members without a record leave their share unused.
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, 196 * records.size());
  for (const std::optional<assembly::ElementKg>& record : records) {
    if (record) record->dofs.assemble(record->kg, assembler);
  }
  sparse::SparseMatrix b = assembler.to_csc();
  // Buckling is where K + α Kg becomes singular, which is K φ = α (−Kg) φ. With the sign moved
  // into B, a load that softens the structure gives a positive α, the kind solve_reference_on
  // keeps.
  for (double& v : b.values_mut()) v = -v;
  return b;
}

// The opposite of the gravity direction, the vertical of the classification.
Vec3 up_direction(const KELD& model) {
  const assembly::GravityParams gravity = assembly::gravity_params(model, 1.0);
  const auto& g = gravity.direction;
  const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  // Without a usable gravity direction, zero or NaN, the global y axis serves as the vertical;
  // dividing by the length would otherwise spoil the classification.
  if (!(length > 0.0)) return {0.0, 1.0, 0.0};
  // Normalised and reversed: a direction of (0, −2, 0) gives an up vector of (0, 1, 0).
  return {-g[0] / length, -g[1] / length, -g[2] / length};
}

// Node positions and their translations in φ; a node whose block lies
// outside φ (id 0, or beyond the vector) samples no translation.
std::vector<buckling_meta::NodeSample> node_samples(const KELD& model, const Eigen::VectorXd& phi) {
  std::vector<buckling_meta::NodeSample> samples;
  samples.reserve(model.model.nodes.size());
  const auto size = static_cast<std::uint64_t>(phi.size());
  for (const Node& n : model.model.nodes) {
    buckling_meta::NodeSample sample;
    sample.position = {n.x, n.y, n.z};
    // Tests offset 2, the last of the three translations read below, so that i, i + 1 and i + 2
    // all lie inside φ.
    if (dof_layout::node_dof_index_within(n.id, 2, size)) {
      const auto i = static_cast<Eigen::Index>(dof_layout::node_dof_index(n.id, 0, size));
      sample.translation = {phi[i], phi[i + 1], phi[i + 2]};
    }
    // Added even when no translation was read, so the samples keep the order and number of the
    // model's nodes.
    samples.push_back(sample);
  }
  return samples;
}

// Fewer modes than asked: the solve returned fewer than the `solved` pairs
// it was asked for, or too few of its pairs are positive critical load
// factors (or both).
std::optional<SolverMessage> missing_modes_warning(const eigen::EigenSolution& solution, std::size_t solved,
                                                 std::size_t wanted, std::size_t found) {
  // Past this point found < wanted, so the mode loop was not cut short and `found` is the number
  // of positive factors among all returned pairs.
  if (found >= wanted) return std::nullopt;
  std::vector<std::string> reasons;
  // The two reasons are tested independently. With 24 pairs asked for, 20 returned and 3 of them
  // positive, the warning can give both.
  if (auto reason = eigen::fewer_pairs_reason(solution, solved, kFewerModesGeometricStiffness))
    reasons.push_back(std::move(*reason));
  if (found < solution.pairs.size())
    reasons.push_back(fmt::format(kFewerModesPositiveReason, found, solution.pairs.size()));
  // Every pair of every DOF was found and is positive: the model has no more.
  if (reasons.empty()) reasons.push_back(fmt::format(kFewerModesFreeDofsReason, solution.free_dofs));
  return eigen::fewer_modes_warning("Buckling analysis", wanted, found, fmt::format("{}", fmt::join(reasons, "; ")));
}

// One complete run, ended by the first error. K and Kg must come from the same reference state, or
// the factors would belong to two different structures. The modes come before the warnings,
// because the mesh check compares against the first critical factor.
std::expected<BucklingResults, std::string> solve_reference_on(const KELD& model,
                                                               const BucklingAnalysisSettings& settings,
                                                               const EigenLoadRef& reference) {
  // A request for zero modes is treated as one, so a run has at least one factor to look for.
  const std::size_t wanted = std::max<std::uint32_t>(settings.num_modes, 1);
  const double tolerance = settings.tolerance.value_or(eigen_analysis::kDefaultTolerance);
  const std::uint32_t max_iterations = settings.max_iterations.value_or(eigen_analysis::kDefaultMaxIterations);

  auto f = eigen_analysis::assemble_load_vector_for_eigen_ref(model, reference);
  if (!f) return std::unexpected(std::move(f.error()));
  auto state = eigen_analysis::buckling_reference_state(model, *f, reference);
  if (!state) return std::unexpected(std::move(state.error()));

  // The structure as modelled: every one-way support component engaged.
  // K and K_g share the stand-ins, built once.
  const support_utils::ReleasedDofs all_engaged;
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const assembly::StandInTable stand_ins(model, context);
  auto k = assembly::assemble_stiffness(
      model, {.active = &state->active_map,
              .hinge_forces = state->hinge_forces.empty() ? nullptr : &state->hinge_forces,
              .hinge_state = &state->hinge_state,
              .support_springs = true,
              .support_forces = &state->support_forces,
              .released = &all_engaged,
              .stand_ins = &stand_ins});
  if (!k) return std::unexpected(std::move(k.error()));

  auto records = assembly::element_kg_matrices_ctx(model, context, state->displacement, state->active_map, true,
                                                   &state->hinge_forces, state->hinge_state, 1.0,
                                                   {&state->span_forces, 1.0}, &stand_ins);
  if (!records) return std::unexpected(std::move(records.error()));

  const std::uint64_t n = assembly::number_of_dofs(model);
  sparse::SparseMatrix b = negated_geometric_stiffness(n, *records);
  // Rigid links eliminated under LinearMpc are held exactly here too, with
  // the P-delta of the forces they carry; under RigidMember their stand-ins
  // are members with records of their own.
  auto elimination = eigen_analysis::eigen_elimination(model);
  if (!elimination) return std::unexpected(std::move(elimination.error()));
  if (*elimination) {
    auto links = eigen_analysis::reference_link_geometric_stiffness(model, *f, *state);
    if (!links) return std::unexpected(std::move(links.error()));
    if (*links) {
      // b already holds −Kg, so the link terms are negated before the sum; added as they come,
      // they would act with the opposite sign to the members.
      for (double& v : links->value().values_mut()) v = -v;
      b = sparse::sparse_add(b, **links);
    }
  }

  auto constrained = constraints::collect_constrained_dofs_full(model, all_engaged);
  if (!constrained) return std::unexpected(std::move(constrained.error()));

  // Asks for spare pairs, since zero and negative ones are dropped below: 10 wanted modes ask for
  // 24 pairs. A model cannot have more pairs than DOFs, so with n = 12 the request is 12.
  const std::size_t count = std::min<std::size_t>(n, 2 * wanted + 4);
  auto solution = eigen_analysis::smallest_eigenpairs_of_model(model, *elimination, *k, b, *constrained, count,
                                                               tolerance, max_iterations);
  if (!solution) return std::unexpected(std::move(solution.error()));

  const MemberSetMap sets = member_set_map(model);
  const Vec3 up = up_direction(model);
  const std::span<const Node> nodes = model.model.nodes;

  BucklingResults results;
  results.reference = reference;
  std::vector<ModeShapeVector> shapes;
  std::vector<std::uint32_t> scaled_by_rotation;
  for (const eigen::EigenPair& pair : solution->pairs) {
    // Modes are kept in the order the solver returns them, and the first one serves as α_cr for
    // the mesh check, so the positive pairs have to arrive smallest first.
    if (results.modes.size() >= wanted) break;
    if (!(pair.value > kSmallestFactor)) continue;  // zero, negative and NaN factors
    // Scaled before anything reads it, so the displacements, the classification and the stored
    // shape describe one vector. Participation is a ratio and does not depend on the scale.
    eigen_analysis::ScaledModeShape scaled = eigen_analysis::normalize_mode_shape(nodes, pair.vector);
    Eigen::VectorXd phi = std::move(scaled.vector);
    const std::vector<std::optional<double>> quads = member_kg_quadratics(*records, phi);
    BucklingMode mode;
    // Numbers the modes that are kept, without gaps for skipped pairs: factors −2.1, 3.0 and 4.5
    // give mode 1 at 3.0 and mode 2 at 4.5.
    mode.mode = static_cast<std::uint32_t>(results.modes.size() + 1);
    mode.critical_load_factor = pair.value;
    mode.displacements = eigen_analysis::mode_shape_to_node_map(nodes, phi);
    mode.classification = buckling_meta::classify_mode(node_samples(model, phi), up);
    mode.participation_by_member_set = participation_by_member_set(model.model.members, quads, sets);
    if (scaled.by_rotation) scaled_by_rotation.push_back(mode.mode);
    results.modes.push_back(std::move(mode));
    // Comes last because it moves φ away. One push to each list per mode keeps shapes[i] and
    // results.modes[i] the same mode, which the effective lengths rely on.
    shapes.push_back(ModeShapeVector{pair.value, std::move(phi)});
  }
  // No mode is an error rather than an empty result; it also guarantees that results.modes.front()
  // exists for the mesh warnings.
  if (results.modes.empty()) {
    return std::unexpected(
        "Buckling analysis found no positive critical load factor. The reference load may place all members in "
        "tension, or more modes are needed.");
  }

  // Takes just the warnings out of the state; its displacement, forces and hinge state are still
  // read further down.
  results.warnings = std::move(state->warnings);
  if (auto w = plates_ignored_warning(model.model.plate_elements.size())) results.warnings.push_back(std::move(*w));
  std::ranges::move(mesh_warnings_of(model, context, *records, results.modes.front().critical_load_factor),
                    std::back_inserter(results.warnings));
  if (auto w = eigen::non_convergence_warning(*solution, "Buckling analysis", tolerance))
    results.warnings.push_back(std::move(*w));
  if (auto w = missing_modes_warning(*solution, count, wanted, results.modes.size()))
    results.warnings.push_back(std::move(*w));
  if (auto w = eigen_analysis::modes_scaled_by_rotation_warning("Buckling analysis", scaled_by_rotation))
    results.warnings.push_back(std::move(*w));
  if (eigen_analysis::eigen_uses_stand_ins(model)) {
    // Sets the reported shapes side by side, n rows and one column per mode, leaving out the pairs
    // that were solved for but dropped.
    Eigen::MatrixXd reported(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(shapes.size()));
    for (std::size_t i = 0; i < shapes.size(); ++i) reported.col(static_cast<Eigen::Index>(i)) = shapes[i].vector;
    auto rigidity = eigen_analysis::add_stand_in_warnings(model, "Buckling analysis", *k, reported, results.warnings);
    if (!rigidity) return std::unexpected(std::move(rigidity.error()));
  }
  // Checks the reference displacement instead of the mode shapes, and outside the condition above.
  // It has three outcomes: an error, a warning, or neither.
  auto reference_rigidity =
      eigen_analysis::stand_in_reference_warning(model, "Buckling analysis", state->displacement);
  if (!reference_rigidity) return std::unexpected(std::move(reference_rigidity.error()));
  if (*reference_rigidity) results.warnings.push_back(std::move(**reference_rigidity));

  // Off unless the settings ask for it. A failure here fails the whole run, although the modes are
  // already known.
  if (settings.member_effective_lengths.value_or(false)) {
    auto lengths = compute_member_effective_lengths(
        model, context, *records, shapes, results.modes, sets, state->hinge_forces, state->hinge_state,
        settings.participation_threshold.value_or(kDefaultParticipationThreshold));
    if (!lengths) return std::unexpected(std::move(lengths.error()));
    results.member_effective_lengths = std::move(*lengths);
  }

  // Reports the spring stiffnesses at the reference state's support forces, the same forces K was
  // assembled with.
  auto supports = linearized_support_stiffness_echo(model, state->support_forces);
  if (!supports) return std::unexpected(std::move(supports.error()));
  results.linearized_support_stiffness = std::move(*supports);
  results.linearized_hinge_stiffness = linearized_hinge_stiffness_echo(model, state->hinge_forces);
  return results;
}

// The runs of several references, in chunks of four tasks on the pool; each
// run in its reference's slot.
std::vector<BucklingRun> solve_runs(const KELD& model, const BucklingAnalysisSettings& settings,
                                    std::span<const EigenLoadRef> refs) {
  // Sized before any task starts, so the tasks write to separate elements and the vector never
  // reallocates under them.
  std::vector<BucklingRun> runs(refs.size());
  for (std::size_t first = 0; first < refs.size(); first += kReferencesPerChunk) {
    // The last chunk takes what is left: 10 references run as 4, 4 and 2.
    const std::size_t chunk = std::min(kReferencesPerChunk, refs.size() - first);
    parallel::parallel_for(chunk, [&](std::size_t i) {
      BucklingRun& run = runs[first + i];
      // Set before the solve, so a failed run still tells which reference it belongs to.
      // Afterwards the run holds either results or an error.
      run.reference = refs[first + i];
      auto results = solve_buckling_for_reference(model, settings, run.reference);
      if (results) {
        run.results = std::move(*results);
      } else {
        run.error = std::move(results.error());
      }
    });
  }
  return runs;
}

std::expected<BucklingOutcome, std::string> solve_runs_on(const KELD& model,
                                                          const BucklingAnalysisSettings& settings) {
  auto refs = buckling_reference_list(model, settings);
  if (!refs) return std::unexpected(std::move(refs.error()));
  // A lone reference passes its own error on unchanged and leaves the list of runs empty. front()
  // is valid because buckling_reference_list returns an error rather than an empty list.
  if (refs->size() == 1) {
    auto results = solve_buckling_for_reference(model, settings, refs->front());
    if (!results) return std::unexpected(std::move(results.error()));
    return BucklingOutcome{std::move(*results), std::nullopt};
  }
  std::vector<BucklingRun> runs = solve_runs(model, settings, *refs);
  // The search follows the list order, not the order in which the tasks finished, so the main
  // result does not depend on timing.
  const auto ok = std::ranges::find_if(runs, [](const BucklingRun& r) { return r.results.has_value(); });
  // Some failed runs are tolerated and keep their error in their slot; the whole analysis fails
  // when none succeeded.
  if (ok == runs.end()) {
    return std::unexpected(fmt::format("All {} buckling references failed; first error: {}", runs.size(),
                                       runs.front().error.value_or("unknown")));
  }
  BucklingOutcome outcome;
  // Copied, since the run keeps its own results, and done before `runs` is moved, because `ok`
  // points into it.
  outcome.buckling = *ok->results;
  outcome.buckling_runs = std::move(runs);
  return outcome;
}

}  // namespace

// B is summed from member records and eliminated links, so plates add nothing to it; any plate in
// the model therefore brings the warning.
std::optional<SolverMessage> plates_ignored_warning(std::size_t plate_elements) {
  if (plate_elements == 0) return std::nullopt;
  return SolverMessage{
      std::string(kBucklingPlatesIgnoredCode),
      fmt::format(kBucklingPlatesIgnoredText,
                  plate_elements)};
}

std::optional<SolverMessage> unrefined_mesh_warning(std::span<const std::uint32_t> member_ids) {
  if (member_ids.empty()) return std::nullopt;
  // Keeps first(named) within the span. Twelve ids give ten numbers and "and 2 more", while the
  // text also receives the full count of 12.
  const std::size_t named = std::min(member_ids.size(), kNamedUnrefinedMembers);
  std::string which = fmt::format("{} {}", member_ids.size() == 1 ? "member" : "members",
                                  fmt::join(member_ids.first(named), ", "));
  if (member_ids.size() > named) which += fmt::format(" and {} more", member_ids.size() - named);
  return SolverMessage{std::string(kBucklingUnrefinedMeshCode),
                       fmt::format(kBucklingUnrefinedMeshText, member_ids.size(), which)};
}

std::expected<BucklingOutcome, std::string> solve_buckling_runs(const KELD& model,
                                                                const BucklingAnalysisSettings& settings) {
  return solve_runs_on(model, settings);
}

// The settings are tried in a fixed order: all_combinations, then `references`, then `reference`;
// the first one present decides and the others are ignored. A successful result holds at least one
// reference, which solve_runs_on needs.
std::expected<std::vector<EigenLoadRef>, std::string> buckling_reference_list(
    const KELD& model, const BucklingAnalysisSettings& settings) {
  if (settings.all_combinations.value_or(false)) {
    const std::vector<LoadCombination>& combinations = model.analysis.load_combinations;
    if (combinations.empty())
      return std::unexpected("Buckling analysis requested all_combinations but the model has no load combinations.");
    std::vector<EigenLoadRef> refs;
    refs.reserve(combinations.size());
    for (const LoadCombination& c : combinations) refs.emplace_back(LoadCombinationRef{c.id});
    return refs;
  }
  if (settings.references) {
    // An empty list is an error of its own and does not fall back to `reference`, even if that is
    // set.
    if (settings.references->empty()) {
      return std::unexpected(
          "Buckling settings contain an empty `references` list; provide at least one reference or omit the "
          "field.");
    }
    return *settings.references;
  }
  if (settings.reference) return std::vector<EigenLoadRef>{*settings.reference};
  return std::unexpected(
      "Buckling analysis needs a reference load: set `reference`, a non-empty `references` list, or "
      "`all_combinations: true`.");
}

std::expected<BucklingResults, std::string> solve_buckling_for_reference(const KELD& model,
                                                                         const BucklingAnalysisSettings& settings,
                                                                         const EigenLoadRef& reference) {
  return solve_reference_on(model, settings, reference);
}

// One slot per record, empty where the member has none, so the result can be read with the
// member's index.
std::vector<std::optional<double>> member_kg_quadratics(std::span<const std::optional<assembly::ElementKg>> records,
                                                        const Eigen::VectorXd& phi) {
  std::vector<std::optional<double>> out;
  out.reserve(records.size());
  for (const std::optional<assembly::ElementKg>& record : records) {
    out.push_back(record ? std::optional<double>(element_quadratic(*record, phi)) : std::nullopt);
  }
  return out;
}

// Each set's share of the summed magnitudes. Quadratics −3 in set 1, 1 in set 2 and 1 in no set
// give a total of 5 and shares 0.6 and 0.2; members outside the sets count in the total, so the
// shares may add up to less than 1.
std::map<std::uint32_t, double> participation_by_member_set(std::span<const Member> members,
                                                            std::span<const std::optional<double>> quadratics,
                                                            const MemberSetMap& member_sets) {
  std::map<std::uint32_t, double> by_set;
  double total = 0.0;
  for (std::size_t i = 0; i < members.size() && i < quadratics.size(); ++i) {
    if (!quadratics[i]) continue;
    // Magnitudes, because quadratics of opposite sign would cancel and could bring the total near
    // zero.
    const double e = std::abs(*quadratics[i]);
    total += e;
    if (const auto set = member_sets.find(members[i].id); set != member_sets.end()) by_set[set->second] += e;
  }
  // With a total of zero the sets already entered keep a share of 0 instead of becoming NaN.
  if (total > 0.0) {
    for (auto& [id, share] : by_set) share /= total;
  }
  return by_set;
}

std::expected<std::optional<std::vector<LinearizedSupportStiffness>>, std::string>
linearized_support_stiffness_echo(const KELD& model, const support_utils::SupportReactionMap& support_forces) {
  // An empty release set, as in solve_reference_on, so the echo covers the same engaged supports
  // as K.
  const support_utils::ReleasedDofs all_engaged;
  auto entries = support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports,
                                                                           &support_forces, all_engaged);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // No springs gives an empty optional, not an empty list, and is not an error.
  if (entries->empty()) return std::optional<std::vector<LinearizedSupportStiffness>>();
  std::vector<LinearizedSupportStiffness> out;
  out.reserve(entries->size());
  for (const support_utils::SpringEntry& e : *entries) {
    // Undoes the DOF numbering of seven per node with ids from 1: DOF 16 gives node 16 / 7 + 1 = 3
    // and component 16 % 7 = 2.
    out.push_back({static_cast<std::uint32_t>(e.dof / 7 + 1), static_cast<SupportDofLabel>(e.dof % 7), e.stiffness});
  }
  return std::optional<std::vector<LinearizedSupportStiffness>>(std::move(out));
}

std::optional<std::vector<LinearizedHingeStiffness>> linearized_hinge_stiffness_echo(
    const KELD& model, const hinge_and_release_operations::HingeForceMap& hinge_forces) {
  const std::vector<second_order::HingeCurveStiffness> entries =
      second_order::collect_hinge_curve_stiffnesses_labeled(model, hinge_forces);
  // As for the supports, no hinge with a curve stiffness means no value rather than an empty list.
  if (entries.empty()) return std::nullopt;
  std::vector<LinearizedHingeStiffness> out;
  out.reserve(entries.size());
  for (const second_order::HingeCurveStiffness& e : entries) {
    // The cast to HingeDofLabel is unchecked, so the label values must follow the numbering of
    // e.dof.
    out.push_back({e.member_id, e.end ? MemberEndLabel::End : MemberEndLabel::Start,
                   static_cast<HingeDofLabel>(e.dof), e.stiffness});
  }
  return out;
}

}  // namespace keld::buckling
