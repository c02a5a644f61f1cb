#pragma once
// The one assembly loop over the elements of a document.
//
// Every global quantity built from elements — the elastic stiffness K, the
// geometric stiffness K_g, the mass M, the internal force vector f_int —
// goes through `evaluate_elements`, global matrices through
// `assemble_element_matrices` for every element kind (members, plates): the
// elements are evaluated in parallel on the shared pool into one slot each,
// and the slots are then added in element order on the caller's thread, so
// that no sum ever depends on the scheduling. The element knows nothing of
// the global matrix; its DOF map takes its matrix or vector there.
//
// `MemberElements` gives the element of each member of a document with what
// the element may not read itself: the analysis options, resolved once
// (with the solve's factor on the cables' self weight), and the stand-in of
// a Rigid member under the RigidMember strategy, which depends on the
// members around it: taken from the solve's StandInTable when it gives
// one, else built at each evaluation. `member_state` turns the solver's maps
// (engagement, hinge forces, hinge secant state) into one member's state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/assembly/stand_in_table.h"
#include "base/cancellation.h"
#include "base/hashing.h"
#include "base/huge_pages.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/elements/member_element.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/parallel/first_error.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::assembly {

// Member id -> engaged, for Tension and Compression members. A member that
// is not in the map counts as engaged.
using ActiveMap = std::unordered_map<std::uint32_t, bool, base::SeededHash<std::uint32_t>>;

// The solver state the member elements are evaluated at.
struct ElementStateInputs {
  // Engagement of Tension and Compression members; null: all engaged.
  const ActiveMap* active = nullptr;
  // The members' hinge forces; null: none known (see MemberState::forces_given).
  const hinge_and_release_operations::HingeForceMap* hinge_forces = nullptr;
  // The hinge secant state; null: nothing remembered.
  const HingeSecantState* hinge_state = nullptr;
  // The span loads' end forces of the members with end offsets at the
  // state's load factor; none: the arms carry K u alone.
  load_assembler::ScaledSpanForces span_forces;
};

// Unit gravity direction (from `gravity_direction`, (0, −1, 0) when its
// length is 1e-12 or less), magnitude |gravity_factor| × the self-weight
// factor the solve runs with, and the self-weight switch.
struct GravityParams {
  std::array<double, 3> direction{0.0, -1.0, 0.0};
  double magnitude = 0.0;
  bool self_weight = false;
};
[[nodiscard]] GravityParams gravity_params(const KELD& model, double self_weight_factor);

// The state of `member` read from the inputs.
[[nodiscard]] elements::MemberState member_state(const Member& member, const ElementStateInputs& inputs);

// The options of the member elements of `model` that no solve changes: the
// second-order formulation, the axial force cut-off max(0.5 × axial_slack,
// 1e-6) and the P-delta suppressed axes ("X", "Y", "Z" in any case; other
// texts ignored). No cable self-weight: enough for every quantity but a
// cable's.
[[nodiscard]] elements::MemberElementOptions member_stiffness_options(const KELD& model);

// member_stiffness_options with the cable self-weight of gravity_params at
// the solve's `self_weight_factor`.
[[nodiscard]] elements::MemberElementOptions member_element_options(const KELD& model, double self_weight_factor);

class MemberElements {
 public:
  // `model` and `context` (built from it) must outlive this object.
  // `options`: member_element_options at the solve's self-weight factor
  // wherever a cable's catenary is evaluated (geometric stiffness, internal
  // force), member_stiffness_options where nothing reads the self weight.
  // `stand_ins`: the solve's stand-ins of `model`, which must outlive this
  // object; null, or a member not in it: its stand-in is built at each
  // evaluation.
  MemberElements(const KELD& model, const dof_layout::AssemblyContext& context,
                 elements::MemberElementOptions options, const StandInTable* stand_ins = nullptr);

  [[nodiscard]] std::size_t size() const { return model_->model.members.size(); }
  [[nodiscard]] const std::vector<Member>& members() const { return model_->model.members; }
  [[nodiscard]] const elements::MemberElementOptions& options() const { return options_; }

  // The element of `member` for the quantities that do not need a rigid
  // stand-in (geometric stiffness, mass). The element points at this
  // object's options, so it may not outlive it.
  [[nodiscard]] elements::MemberElement element(const Member& member) const&;
  elements::MemberElement element(const Member& member) const&& = delete;

  // The stand-in of `member`: one for a member solved as its stand-in
  // (solved_as_stand_in), none otherwise; the errors of rigid_member_stand_in.
  [[nodiscard]] std::expected<std::optional<elements::RigidStandIn>, std::string> stand_in(
      const Member& member) const;

  // The element's elastic stiffness and internal force, with the member's
  // stand-in when it has one; the stand-in's errors come back first.
  [[nodiscard]] std::expected<std::optional<elements::MemberElement::Matrix>, std::string> elastic_stiffness(
      const Member& member, const elements::MemberState& state) const;
  [[nodiscard]] std::expected<elements::MemberInternalForce, std::string> internal_force(
      const Member& member, const elements::MemberElement::Vector& u_e, const elements::MemberState& state,
      bool include_geometric) const;

  // `use(element)` with the element of `member`, which carries its stand-in
  // when it has one; the stand-in's error when it cannot be built. `use`
  // returns a std::expected<…, std::string>.
  template <class Use>
  [[nodiscard]] auto with_stand_in(const Member& member, const Use& use) const
      -> decltype(use(std::declval<const elements::MemberElement&>())) {
    if (!has_stand_in(member)) return use(elements::MemberElement(member, *context_, options_));
    if (const StandInTable::Entry* stored = stand_ins_ != nullptr ? stand_ins_->find(member) : nullptr) {
      if (!*stored) return std::unexpected(stored->error());
      return use(elements::MemberElement(member, *context_, options_, &**stored));
    }
    std::expected<elements::RigidStandIn, std::string> built = build_stand_in(member);
    if (!built) return std::unexpected(std::move(built.error()));
    return use(elements::MemberElement(member, *context_, options_, &*built));
  }

 private:
  // solved_as_stand_in.
  [[nodiscard]] bool has_stand_in(const Member& member) const;
  [[nodiscard]] std::expected<elements::RigidStandIn, std::string> build_stand_in(const Member& member) const;

  const KELD* model_;
  const dof_layout::AssemblyContext* context_;
  elements::MemberElementOptions options_;
  const StandInTable* stand_ins_;
};

// The equivalent end forces (global axes) of span load `load` on `member`
// as the corotational formulation applies it at the member's displacements
// `u_e`: resolved on its current chord, a hinged member's ends sharing it at
// the hinge forces and secants of `inputs` (engagement is not read). None
// when the load carries nothing. The corotational load vector and the
// reactions of a corotational result both take span loads from here, so
// that what a nodal balance takes back out is what the solve put in.
[[nodiscard]] std::optional<elements::MemberElement::Vector> corotational_span_load_forces(
    const MemberElements& elements, const Member& member, const DistributedLoad& load,
    const elements::MemberElement::Vector& u_e, const ElementStateInputs& inputs);

// Elements added to the global matrix between two polls for a stop (the
// evaluation polls at every range the pool hands out): adding the
// matrices of a mesh of plates, one after the other, takes seconds.
inline constexpr std::size_t kElementPollInterval = 1024;

// `evaluate(i)` for i = 0 .. count − 1 in parallel on the shared pool, each
// into its own slot: `evaluate` returns std::expected<T, std::string>. The
// slots come back in element order. One error text (the first to reach the
// slot, see parallel::FirstError) and no slots when any element fails.
template <class T, class Evaluate>
[[nodiscard]] std::expected<std::vector<T>, std::string> evaluate_elements(std::size_t count,
                                                                           const Evaluate& evaluate) {
  std::vector<T> slots;
  base::reserve_advised(slots, count);
  slots.resize(count);
  parallel::FirstError first_error;
  parallel::parallel_for_ranges(count, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (first_error.stopped()) return;
      std::expected<T, std::string> result = evaluate(i);
      if (!result) {
        first_error.offer(std::move(result.error()));
        return;
      }
      slots[i] = std::move(*result);
    }
  });
  if (std::optional<std::string> error = first_error.take()) return std::unexpected(std::move(*error));
  return slots;
}

// Adds one element matrix per record of one element kind to `assembler`:
// `matrix(element(record))` for every record, evaluated through
// evaluate_elements, then taken to the global DOFs by the element's DOF map
// in record order. `element(record)` gives the record's element;
// `matrix(element)` returns std::expected<std::optional<Element::Matrix>,
// std::string>, none where the element adds nothing. The first error is
// returned and nothing is added; a stop (base::Interrupted) may leave
// part of them added. With `geometric_blocks`, an element that has them
// (MemberElement::geometric_blocks) stores those blocks whole, zeros
// included: the elastic stiffness that a geometric stiffness is added to.
template <class Record, class MakeElement, class ElementMatrix>
[[nodiscard]] std::expected<void, std::string> assemble_element_matrices(const std::vector<Record>& records,
                                                                        const MakeElement& element,
                                                                        const ElementMatrix& matrix,
                                                                        sparse::SparseAssembler& assembler,
                                                                        bool geometric_blocks = false) {
  using Element = std::invoke_result_t<const MakeElement&, const Record&>;
  using Matrix = typename Element::Matrix;
  std::expected<std::vector<std::optional<Matrix>>, std::string> slots = evaluate_elements<std::optional<Matrix>>(
      records.size(), [&](std::size_t i) { return matrix(element(records[i])); });
  if (!slots) return std::unexpected(std::move(slots.error()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i % kElementPollInterval == kElementPollInterval - 1) base::throw_if_interrupted();
    if (!(*slots)[i]) continue;
    const Element e = element(records[i]);
    if constexpr (requires(const Element& x) { x.geometric_blocks(); }) {
      if (geometric_blocks) {
        e.dofs().assemble(*(*slots)[i], assembler, e.geometric_blocks());
        continue;
      }
    }
    e.dofs().assemble(*(*slots)[i], assembler);
  }
  return {};
}

}  // namespace keld::assembly
