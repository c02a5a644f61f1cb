/*
 * Builds the global stiffness of the structure, sparse or dense, by turning each member into a 14
 * × 14 element matrix and adding it through the member's DOF map, then extends the sparse form to
 * the operator with support springs. Both loops call the same per-member dispatcher, which picks a
 * builder by member type, so a change to an element rule reaches both. A builder answers with a
 * matrix, with nothing to add, or with an error text; an error ends the assembly and discards what
 * was summed. Node ids are checked before the DOF layout is used, and the document is only read.
 */
#include "models/keld/keld_assembly.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "functions/elements/beam_element.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/parallel/thread_pool.h"
#include "models/keld/keld_rigid_stand_in.h"
#include "platform/huge_pages.h"

namespace keld {

namespace {

using ElementResult = std::expected<std::optional<Matrix14>, std::string>;

// Below this distance of the work points no local axes exist; the element
// codes treat it as coincident points.
constexpr double kMinimumWorkLength = 1e-12;

// Added to the rotation and warping diagonal of a cable, which has no
// stiffness there, so that a node held only by cables stays regular.
constexpr double kCableRegularisation = 1e-10;

// Measured between the work points, not the nodes: offsets can bring the ends of a bar together
// although its nodes lie apart, and the bar's direction comes from the work points.
[[nodiscard]] bool work_points_coincide(const Member& m, const AssemblyContext& context) {
  return member::distance(m.work_point_start(context.nodes_by_id), m.work_point_end(context.nodes_by_id)) <
         kMinimumWorkLength;
}

// An id that is not in the map counts as engaged, so an empty map assembles every one-way member
// at full stiffness.
[[nodiscard]] bool is_active(const ActiveMap& active, std::uint32_t member_id) {
  const auto it = active.find(member_id);
  return it == active.end() || it->second;
}

[[nodiscard]] std::string failed_axial(const Member& m) {
  return fmt::format("Member {} ({}) failed to build truss stiffness.", m.id, to_string(m.member_type));
}

// Beam element: the local matrix is built first, then released and turned to global axes in one
// call. The two calls differ only in the hinge data: with `hinge_forces` null, `hinge_state` is
// not passed on at all. An empty map is not the same as null here, since it still selects the
// variant with forces.
ElementResult normal_element(const Member& m, const AssemblyContext& context, const HingeForceMap* hinge_forces,
                             const HingeSecantState& hinge_state) {
  if (!m.section) return std::unexpected(fmt::format("Member {} (Normal) is missing a section id.", m.id));
  const std::optional<Matrix14> local =
      member::calculate_stiffness_matrix_3d(m, context.nodes_by_id, context.materials_by_id, context.sections_by_id);
  if (!local) return std::unexpected(fmt::format("Member {} failed to build local stiffness.", m.id));
  std::expected<Matrix14, std::string> global =
      hinge_forces != nullptr
          ? geometry::local_to_global_with_releases_and_forces(m, context.nodes_by_id, *local, context.hinges_by_id,
                                                               std::nullopt, *hinge_forces,
                                                               HingeStateRef(hinge_state))
          : geometry::local_to_global_with_releases(m, context.nodes_by_id, *local, context.hinges_by_id,
                                                    std::nullopt);
  if (!global) return std::unexpected(std::move(global.error()));
  // Wrapped in an optional because the result has three outcomes: an error, a matrix, or success
  // with nothing to add.
  return std::optional<Matrix14>(*global);
}

// The bar lies between the work points; its end forces act on the nodes
// through the rigid offset arms, as the axial force recovery takes them. So
// that a rigid motion of the nodes leaves it unstrained, the matrix moves
// from the work points to the nodes like a beam's.
[[nodiscard]] Matrix14 at_nodes(const Member& m, const Matrix14& k) {
  // With O taking node displacements to work point displacements, the forces go back through its
  // transpose, hence Oᵀ k O. The product keeps a symmetric k symmetric. A member without offsets
  // skips both 14 × 14 products.
  if (!m.has_offset()) return k;
  const Matrix14 o = member::build_offset_transformation(m);
  return o.transpose() * k * o;
}

// Truss, Tension and Compression: the bar stiffness plus the springs of
// translational hinge releases, which act between the end node and the
// ground rather than in series with the bar. A member whose stiffness
// cannot be built fails whatever its type: leaving it out would silently
// take a load path away.
ElementResult axial_element(const Member& m, const AssemblyContext& context, const ActiveMap& active) {
  // The section and the length are tested before the stiffness is asked for, and all three
  // failures share one message, so the text does not tell which of them occurred.
  if (!m.section || work_points_coincide(m, context)) return std::unexpected(failed_axial(m));
  std::optional<Matrix14> k = member::calculate_truss_stiffness_matrix_3d(m, context.nodes_by_id,
                                                                          context.materials_by_id,
                                                                          context.sections_by_id);
  if (!k) return std::unexpected(failed_axial(m));
  *k = at_nodes(m, *k);
  // The hinge springs tie the end nodes themselves to the ground.
  if (const std::optional<Matrix14> springs = truss_grounded_hinge_springs(m, context)) *k += *springs;
  // The reduction comes last so that it covers the hinge springs as well as the bar: an inactive
  // member with an axial stiffness of 2e8 keeps 0.02. A Truss ignores the map, even when its id is
  // listed there as inactive.
  const bool one_way = m.member_type == MemberType::Tension || m.member_type == MemberType::Compression;
  if (one_way && !is_active(active, m.id)) *k *= kInactiveStiffnessFactor;
  return k;
}

// Cable element: a 3 × 3 tangent for the translations is widened to 14 × 14, with the small
// regularisation on the remaining diagonal, and then moved to the nodes. Since the move comes
// last, the regularisation goes through the offset transformation too. The active map plays no
// part for cables.
ElementResult cable_element(const Member& m, const AssemblyContext& context) {
  const auto fail = [&m] {
    return std::unexpected(fmt::format("Member {} (Cable) failed to build cable stiffness.", m.id));
  };
  if (work_points_coincide(m, context)) return fail();
  const std::optional<member::Matrix3> tangent = member::cable_reference_axial_tangent(
      m, context.nodes_by_id, context.materials_by_id, context.sections_by_id);
  // A NaN or infinity let through here would spread to each entry it is summed into and surface
  // only when the operator is solved, far from the member that caused it.
  if (!tangent || !tangent->allFinite()) return fail();
  return std::optional<Matrix14>(at_nodes(m, elements::expand_translational_k3(*tangent, kCableRegularisation)));
}

ElementResult rigid_element(const KELD& model, const Member& m, const AssemblyContext& context) {
  // An empty optional is success, not failure: under any strategy but `RigidMember` the member
  // adds no stiffness here. Callers therefore test the expected first and the optional second.
  if (model.analysis.options.rigid_strategy != RigidStrategy::RigidMember) return std::optional<Matrix14>();
  std::expected<Matrix14, std::string> k = rigid_member_penalty_k_global(model, m, context);
  if (!k) return std::unexpected(std::move(k.error()));
  return std::optional<Matrix14>(*k);
}

// The first error recorded by any task; later ones are dropped, and the
// members not yet started are skipped once one is recorded.
class FirstError {
 public:
  void offer(std::string error) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && !error_) error_ = std::move(error);
    stop_.store(true, std::memory_order_relaxed);
  }
  [[nodiscard]] bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  // Reads and moves `error_` without taking the lock, so it may be called only when no task can
  // still be in `offer`, and only once.
  [[nodiscard]] std::optional<std::string> take() { return std::move(error_); }

 private:
  std::mutex mutex_;
  std::optional<std::string> error_;
  std::atomic<bool> stop_{false};
};

// Both overloads walk the same entries of the layout, one for each storage form, and must stay
// alike for the sparse and dense matrices to agree.
void add_release_springs(sparse::SparseAssembler& assembler, const DofLayout& layout) {
  for (const StiffnessTriplet& t : layout.spring_entries()) assembler.add(t.row, t.col, t.value);
}

void add_release_springs(Eigen::Ref<Eigen::MatrixXd> k, const DofLayout& layout) {
  for (const StiffnessTriplet& t : layout.spring_entries()) {
    k(static_cast<Eigen::Index>(t.row), static_cast<Eigen::Index>(t.col)) += t.value;
  }
}

// The plate element matrices join with the shell element; until the engine
// has it, a model with plate elements cannot be assembled.
std::expected<void, std::string> add_plate_stiffness(Eigen::Ref<Eigen::MatrixXd> /*k*/, const KELD& model,
                                                     const AssemblyContext& context) {
  for (const PlateElement& plate : model.model.plate_elements) {
    const auto material = context.materials_by_id.find(plate.material);
    if (material == context.materials_by_id.end()) {
      return std::unexpected(fmt::format("Plate {} references unknown material {}", plate.id, plate.material));
    }
    const std::expected<double, std::string> nu = plate_poisson_ratio(*material->second);
    if (!nu) return std::unexpected(nu.error());
    return std::unexpected(
        fmt::format("Plate {}: plate element stiffness is not available in this version of the engine.", plate.id));
  }
  return {};
}

// Passes on each of the n² entries, zeros included, so the work follows the number of DOFs and not
// the number of members: n = 700 means 490,000 calls.
sparse::SparseMatrix dense_to_sparse(const Eigen::MatrixXd& k, std::size_t capacity) {
  const auto n = static_cast<std::size_t>(k.rows());
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, capacity);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      assembler.add(r, c, k(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)));
    }
  }
  return assembler.to_csc();
}

}  // namespace

ElementResult member_element_stiffness(const KELD& model, const Member& member, const AssemblyContext& context,
                                       const ActiveMap& active, const HingeForceMap* hinge_forces,
                                       const HingeSecantState& hinge_state) {
  switch (member.member_type) {
    case MemberType::Normal:
      return normal_element(member, context, hinge_forces, hinge_state);
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression:
      return axial_element(member, context, active);
    case MemberType::Rigid:
      return rigid_element(model, member, context);
    case MemberType::Cable:
      return cable_element(member, context);
  }
  // The switch has no default, so that a compiler can warn when a new member type lacks a case. A
  // value outside the listed ones would end up here and add no stiffness.
  return std::optional<Matrix14>();
}

std::expected<Eigen::MatrixXd, std::string> assemble_global_stiffness_matrix_impl(
    const KELD& model, const ActiveMap& active, const HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state) {
  if (auto valid = validate_node_ids(model); !valid) return std::unexpected(std::move(valid.error()));
  // `layout` refers to data reached through `context`, so the context has to stay alive for the
  // whole assembly.
  const AssemblyContext context(model);
  const DofLayout& layout = *context.layout;
  const auto n = static_cast<Eigen::Index>(layout.number_of_dofs());
  // Starts from zero because everything below adds to it. At 8 bytes an entry, 7,000 DOFs already
  // take 392 MB.
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n, n);

  for (const Member& member : model.model.members) {
    ElementResult ke = member_element_stiffness(model, member, context, active, hinge_forces, hinge_state);
    if (!ke) return std::unexpected(std::move(ke.error()));
    // The inner test skips members that add nothing; `**ke` then goes through the expected and the
    // optional to the matrix.
    if (*ke) assemble_element_into_global(k, layout.member_dofs(member), **ke);
  }
  add_release_springs(k, layout);
  if (auto plates = add_plate_stiffness(k, model, context); !plates) {
    return std::unexpected(std::move(plates.error()));
  }
  return k;
}

std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse_impl(
    const KELD& model, const ActiveMap& active, const HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state) {
  const std::vector<Member>& members = model.model.members;
  if (!model.model.plate_elements.empty()) {
    std::expected<Eigen::MatrixXd, std::string> dense =
        assemble_global_stiffness_matrix_impl(model, active, hinge_forces, hinge_state);
    if (!dense) return std::unexpected(std::move(dense.error()));
    // 196 = 14 × 14 is the entry count of one member matrix, used as the estimate for each
    // element.
    return dense_to_sparse(*dense, 196 * (members.size() + model.model.plate_elements.size()));
  }

  if (auto valid = validate_node_ids(model); !valid) return std::unexpected(std::move(valid.error()));
  const AssemblyContext context(model);
  const DofLayout& layout = *context.layout;
  const std::size_t n = layout.number_of_dofs();

  // Element matrices in per-member slots, so that the triplets below go in
  // member order whatever the scheduling was.
  std::vector<Matrix14> element;
  // Reserving before the resize means the resize fills storage that is already in place and does
  // not reallocate it. One slot is 196 doubles, 1,568 bytes.
  platform::reserve_advised(element, members.size());
  element.resize(members.size());
  // Bytes and not `std::vector<bool>`: that type packs several flags into one word, and tasks
  // setting neighbouring flags would race. A slot of `element` is meaningful only where its flag
  // is 1.
  std::vector<unsigned char> present(members.size(), 0);
  FirstError first_error;
  // Each index is handled by one task, which writes only that index's slot and flag, so these
  // writes need no lock. The model, context and maps are shared and must stay read-only while the
  // tasks run.
  parallel::parallel_for_ranges(members.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (first_error.stopped()) return;
      ElementResult ke = member_element_stiffness(model, members[i], context, active, hinge_forces, hinge_state);
      if (!ke) {
        first_error.offer(std::move(ke.error()));
        return;
      }
      if (*ke) {
        element[i] = **ke;
        present[i] = 1;
      }
    }
  });
  if (std::optional<std::string> error = first_error.take()) return std::unexpected(std::move(*error));

  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, 196 * members.size());
  // Back on one thread: the assembler is shared and is filled in a fixed order. Floating-point
  // sums depend on the order of their terms, so entries shared by several members could otherwise
  // differ in their last digits between runs.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (present[i] != 0) layout.member_dofs(members[i]).assemble(element[i], assembler);
  }
  add_release_springs(assembler, layout);
  return assembler.to_csc();
}

std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse(const KELD& model,
                                                                                         const ActiveMap& active) {
  // Null selects the path without hinge forces; the state is passed only because the signature
  // needs one.
  return assemble_global_stiffness_matrix_sparse_impl(model, active, nullptr, model.hinge_secant_state);
}

std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse_with_hinge_forces(
    const KELD& model, const ActiveMap& active, const HingeForceMap& hinge_forces,
    const HingeSecantState& hinge_state) {
  return assemble_global_stiffness_matrix_sparse_impl(model, active, &hinge_forces, hinge_state);
}

std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_with_forces_and_hinges(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement,
    const support_utils::SupportReactionMap& support_forces, const HingeForceMap& hinge_forces,
    const HingeSecantState& hinge_state) {
  // With an empty `hinge_forces` the `hinge_state` argument is not used, so a caller who wants its
  // own state to count has to supply forces as well.
  std::expected<sparse::SparseMatrix, std::string> k =
      hinge_forces.empty()
          ? assemble_global_stiffness_matrix_sparse(model, active)
          : assemble_global_stiffness_matrix_sparse_with_hinge_forces(model, active, hinge_forces, hinge_state);
  if (!k) return k;

  // Without a displacement this term is skipped; with one, an error from it ends the whole
  // operator, so no caller gets a matrix that lacks the term it asked for.
  if (displacement) {
    const AssemblyContext context(model);
    std::expected<sparse::SparseMatrix, std::string> kg =
        assemble_geometric_stiffness_matrix_sparse(model, context, *displacement, active);
    if (!kg) return kg;
    *k = sparse::sparse_add(*k, *kg);
  }

  // The supports come in last, as additions to the diagonal at their DOFs. K of a structure that
  // nothing holds is singular, since rigid motions cost no energy, and these springs are what ties
  // it to the ground. With no entries K stays as it is.
  std::expected<std::vector<support_utils::SpringEntry>, std::string> springs =
      support_utils::collect_support_spring_entries_with_forces(model, model.model.nodal_supports,
                                                                &support_forces);
  if (!springs) return std::unexpected(std::move(springs.error()));
  if (!springs->empty()) {
    std::vector<std::pair<std::size_t, double>> diagonal;
    diagonal.reserve(springs->size());
    for (const support_utils::SpringEntry& s : *springs) diagonal.emplace_back(s.dof, s.stiffness);
    *k = sparse::sparse_add_diagonal(*k, diagonal);
  }
  return k;
}

std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_internal(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement) {
  return build_operator_with_supports_sparse_with_forces_and_hinges(model, active, displacement, {}, {},
                                                                    model.hinge_secant_state);
}

std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse(
    const KELD& /*model*/, const AssemblyContext& /*context*/, const Eigen::Ref<const Eigen::VectorXd>& /*u*/,
    const ActiveMap& /*active*/) {
  return std::unexpected(
      std::string("Geometric stiffness of a displaced state is not available in this version of the engine."));
}

void assemble_element_into_global(Eigen::Ref<Eigen::MatrixXd> k, const MemberDofs& dofs, const Matrix14& ke) {
  dofs.assemble_dense(ke, k);
}

// Adds the matrix in 7 × 7 blocks, one for each pair of plate nodes. Node ids count from 1, so id
// 3 owns rows 14 to 20 and needs at least 21 rows in `k`. Unlike the assemblies above, it reports
// bad input by throwing.
void assemble_plate_into_global(Eigen::Ref<Eigen::MatrixXd> k, const PlateElement& plate,
                                const Eigen::Ref<const Eigen::MatrixXd>& ke) {
  const std::size_t nodes = plate.node_ids.size();
  if (ke.rows() < static_cast<Eigen::Index>(7 * nodes) || ke.cols() < static_cast<Eigen::Index>(7 * nodes)) {
    throw std::out_of_range(fmt::format("plate {}: element matrix smaller than its {} nodes", plate.id, nodes));
  }
  // All ids are checked before the first block is added, so a throw leaves `k` unchanged. Id 0
  // needs its own test because it would pass the size test and then give the start index -7.
  for (const std::uint32_t id : plate.node_ids) {
    if (id == 0 || 7 * static_cast<Eigen::Index>(id) > k.rows() || 7 * static_cast<Eigen::Index>(id) > k.cols()) {
      throw std::out_of_range(fmt::format("plate {}: node id {} has no DOFs in the matrix", plate.id, id));
    }
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    const Eigen::Index gi = 7 * (static_cast<Eigen::Index>(plate.node_ids[i]) - 1);
    for (std::size_t j = 0; j < nodes; ++j) {
      const Eigen::Index gj = 7 * (static_cast<Eigen::Index>(plate.node_ids[j]) - 1);
      // `ke` is indexed by the node's position in the plate and `k` by its id. A `ke` larger than
      // 7 × nodes is accepted, and only its leading part is read.
      k.block<7, 7>(gi, gj) += ke.block<7, 7>(7 * static_cast<Eigen::Index>(i), 7 * static_cast<Eigen::Index>(j));
    }
  }
}

// For an isotropic material G = E / (2 (1 + ν)), solved here for ν: E = 2.6 and G = 1 give 0.3.
// The test on G comes first because G is the divisor. The ratio is returned as computed, without a
// range check: G = E / 2 gives 0 and G = E / 3 gives 0.5.
std::expected<double, std::string> plate_poisson_ratio(const Material& material) {
  if (std::abs(material.g_mod) <= 1e-9) {
    return std::unexpected(fmt::format("Material {} has zero shear modulus.", material.id));
  }
  return material.e_mod / (2.0 * material.g_mod) - 1.0;
}

}  // namespace keld
