#pragma once
// The document's DOF layout and what a solve looks up in the document: the
// layout cached in the document's runtime state, the checks the numbering
// rests on, and the assembly context of the document's model.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/dof_layout.h"
#include "models/keld/keld.h"

namespace keld::assembly {

// The document's layout: the cached one while the model's layout key is
// unchanged, else a new one, stored. Never fails.
[[nodiscard]] std::shared_ptr<const dof_layout::DofLayout> cached_layout(const KELD& doc);
[[nodiscard]] std::uint64_t number_of_dofs(const KELD& doc);
// True when the layout has at least one extra DOF.
[[nodiscard]] bool has_scissor_hinges(const KELD& doc);

struct ReleasedDofValues {
  std::vector<double> values;  // u[node_dofs] ... u[len - 1]
  std::uint64_t fingerprint = 0;
};
[[nodiscard]] ReleasedDofValues released_dofs_of(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& u);

// Puts the extra-DOF values saved in `results` back into u, but only when
// they belong to the current layout (same fingerprint), fill u exactly up to
// its end, and are not empty; otherwise u stays as it is.
void restore_released_dofs(const KELD& doc, const Results& results, Eigen::Ref<Eigen::VectorXd> u);

// The four record maps of the document's model.
[[nodiscard]] dof_layout::LookupMaps build_lookup_maps(const KELD& doc);

// Node id -> node.
[[nodiscard]] dof_layout::RecordMap<Node> node_map(const KELD& doc);

// The assembly context of the document's model with its cached layout.
[[nodiscard]] dof_layout::AssemblyContext assembly_context(const KELD& doc);

// Format string (fmt::format) of a gap in the node numbering: the first id
// missing. Validation reports it with the other input problems; the check
// below repeats it for documents that reach a solve without validation.
inline constexpr std::string_view kMissingNodeIdText =
    "Node ID {} is missing. Node IDs must be consecutive starting from 1.";

// The first id of 1 ... the largest node id that no node of the model has;
// none when the ids other than 0 are exactly 1 ... the largest (or there
// are none).
[[nodiscard]] std::optional<std::uint32_t> first_missing_node_id(const Model& model);

// Checks that the node numbering the DOF layout rests on is sound, before a
// stiffness or mass matrix is assembled. Reports the first problem, in this
// order: a node with id 0 (node n owns DOFs 7(n-1) ... 7(n-1)+6, so 0 owns
// none), the first id missing between 1 and the largest, a member's node
// that does not exist (start before end), a plate element's node that does
// not exist. Passing, every node id a member or plate names lies in 1 ...
// the largest node id.
[[nodiscard]] std::expected<void, std::string> validate_node_ids(const KELD& doc);

// Checks, before anything is solved, that every member whose element is
// formed in its local axes has them: end offsets that bring its two ends
// together, or coordinates too large to compute a length with, leave it
// without a direction (geometry::local_axes_error). Load vectors, stiffness
// and the second-order state all turn such a member through its axes, in an
// order that depends on the analysis; checked once here, the first such
// member in model order is reported by its own id, before it is cut at
// point loads. Not checked: a Cable (its chord tangent refuses such a
// member with its own text), a whole link under LinearMpc (a constraint,
// with no element), and a Truss, Tension or Compression member whose work
// points coincide (its stiffness refuses it with its own text).
[[nodiscard]] std::expected<void, std::string> check_member_axes(const KELD& doc);

}  // namespace keld::assembly
