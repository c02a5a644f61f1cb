#pragma once
// Member line loads into a global load vector, and the equivalent nodal
// loads of pretensioned ties and struts.
//
// Each line load becomes the consistent end forces of its member
// (`span_load_end_forces`), condensed for the member's end releases with the
// same local stiffness and release modes the element uses, carried from the
// work points to the nodes through the end offsets, and added through the
// member's DOF map.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include <Eigen/Core>

#include "base/hashing.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/dofs/element_dofs.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/loads/load_case.h"
#include "models/members/member.h"

namespace keld::load_assembler {

// Member id -> a 14 × 14 local matrix added to the member's local elastic
// stiffness before its span loads are condensed for releases (the
// second-order solver passes the members' local geometric stiffness).
using ExtraLocalStiffness = std::unordered_map<std::uint32_t, dofs::Matrix14, base::SeededHash<std::uint32_t>>;

// The state the release modes of hinged members are read in.
struct SpanLoadState {
  // The members' hinge forces (start, end), which set the modes of curve
  // hinges; null: no forces known.
  const hinge_and_release_operations::HingeForceMap* hinge_forces = nullptr;
  // The hinge memory read with them; none: every DOF has the empty memory.
  std::optional<hinge_and_release_operations::HingeStateRef> hinge_state;
  // Null: the elastic stiffness alone.
  const ExtraLocalStiffness* extra_stiffness = nullptr;
};

// Member id -> the equivalent end forces of the member's span loads, as
// member_span_load_forces gives them (global axes at the nodes), summed
// over a load case or combination at load factor 1.
using MemberSpanForces = std::unordered_map<std::uint32_t, dofs::Vector14, base::SeededHash<std::uint32_t>>;

// Such forces as a state carries them: `factor` times the map's (null: no
// span loads known).
struct ScaledSpanForces {
  const MemberSpanForces* forces = nullptr;
  double factor = 1.0;
};

// Member id -> member; where two members share an id, the later one.
using MemberMap = std::unordered_map<std::uint32_t, const Member*>;
[[nodiscard]] MemberMap members_by_id(std::span<const Member> members);

// The equivalent end forces of `load` on `member` in global axes at the
// nodes, condensed for the member's releases; none when the load carries
// nothing (a zero-length member or span). Axial-only members never get a
// release; a member whose local stiffness cannot be built (no section, or
// its section or material missing) takes the load unreleased.
[[nodiscard]] std::optional<dofs::Vector14> member_span_load_forces(const Member& member,
                                                                    const DistributedLoad& load,
                                                                    const dof_layout::AssemblyContext& context,
                                                                    const SpanLoadState& state);

// F += the end forces of every load in `loads`, in their order. A load on a
// member id that `members` does not hold is skipped. The forces of the
// loads are computed in parallel on the pool and added in load order, so F
// does not depend on scheduling.
void assemble_distributed_loads(const DistributedLoadSequence& loads, const MemberMap& members,
                                const dof_layout::AssemblyContext& context, const SpanLoadState& state,
                                Eigen::Ref<Eigen::VectorXd> global);

// forces[member] += factor × the end forces of every load in `loads` on a
// member with an end offset, whose arms carry the member's whole end force
// (functions/elements/geometric_stiffness.h); loads on other members and on
// ids `members` does not hold are skipped, so that a model without offsets
// does no work here.
void add_offset_span_forces(const DistributedLoadSequence& loads, double factor, const MemberMap& members,
                            const dof_layout::AssemblyContext& context, const SpanLoadState& state,
                            MemberSpanForces& forces);

// F += the pretension loads of `members`: a Tension or Compression member
// with a pretension P other than 0 adds P e at its start node and −P e at
// its end node (e the unit vector from the start node to the end node, node
// positions without offsets), so a positive P pulls the nodes together.
// Members whose nodes are missing or coincide (closer than 1e-12) add
// nothing.
void add_pretension_loads(std::span<const Member> members, const dof_layout::RecordMap<Node>& nodes,
                          const dof_layout::DofLayout& layout, Eigen::Ref<Eigen::VectorXd> global);

}  // namespace keld::load_assembler
