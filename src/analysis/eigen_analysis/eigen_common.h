#pragma once
// What the modal, buckling and seismic analyses share besides the solver:
// whether rigid links are stand-ins, the clean solver state they start from, and the scaling and
// node-map of a mode vector.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <optional>
#include <span>
#include <vector>
#include <string_view>

#include <Eigen/Core>

#include "analysis/solver_state/solver_state.h"
#include "functions/eigen/eigen_solver.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
#include "models/nodes/node.h"
#include "models/results/node_results.h"
#include "models/results/solver_messages.h"

namespace keld::eigen_analysis {

// The eigen iteration's tolerance and iteration limit where the settings of
// a modal, buckling or seismic analysis give none.
inline constexpr double kDefaultTolerance = 1e-6;
inline constexpr std::uint32_t kDefaultMaxIterations = 100;

// True where an eigen analysis solves rigid links as their stiff stand-ins:
// some member is `Rigid` and the rigid strategy is `RigidMember`, or some
// link has a hinge (under `LinearMpc` the links without hinges are
// eliminated, eliminated_links.h).
[[nodiscard]] bool eigen_uses_stand_ins(const KELD& model);

// "eigen_rigid_links_as_members", for results computed on stand-ins; its
// text says where links with hinges are among them, which LinearMpc does
// not hold exactly either.
[[nodiscard]] SolverMessage eigen_rigid_links_warning(const KELD& model);

// The warnings of an eigen analysis whose modes were solved on stand-ins,
// appended to `warnings`: "eigen_rigid_links_as_members", then
// "rigid_stand_ins_not_rigid" of `analysis` naming the modes whose rigid
// groups moved apart from one rigid motion by more than 1e-4 of the mode's
// largest displacement, or whose strain energy the stand-ins hold more than
// 1e-4 of (rigid_links/stand_in_rigidity.h), where any does. Nothing
// without stand-ins. `modes` are the mode vectors over the
// DOF layout, numbered from 1 as reported; `k` the stiffness the eigen
// solve used. The rigid graph's and the stand-ins' errors.
[[nodiscard]] std::expected<void, std::string> add_stand_in_warnings(const KELD& model, std::string_view analysis,
                                                                     const sparse::SparseMatrix& k,
                                                                     const Eigen::MatrixXd& modes,
                                                                     std::vector<SolverMessage>& warnings);
// The same over the pairs' vectors, in their order.
[[nodiscard]] std::expected<void, std::string> add_stand_in_warnings(const KELD& model, std::string_view analysis,
                                                                     const sparse::SparseMatrix& k,
                                                                     std::span<const eigen::EigenPair> pairs,
                                                                     std::vector<SolverMessage>& warnings);
// "rigid_stand_ins_not_rigid" for the reference state `displacement` (over
// the DOF layout) of an eigen analysis with a geometric stiffness, where its
// stand-ins moved apart from one rigid motion by more than 1e-4 of its
// largest displacement: the forces of that state set K_g. None under
// LinearMpc, without rigid members or within the limit. The rigid graph's
// errors.
[[nodiscard]] std::expected<std::optional<SolverMessage>, std::string> stand_in_reference_warning(
    const KELD& model, std::string_view analysis, const Eigen::VectorXd& displacement);

// Clears what earlier solves left in the solver state (hinge secants and
// hinge forces, lifted one-way supports, the self-weight factor): the eigen
// analyses linearise the structure as modelled, and what runs after them
// reads the state they leave.
void reset_runtime_state_for_eigen(solver_state::SolverState& state);

// The share of a mode's largest nodal rotation times the model's size below
// which its largest nodal translation is round-off of a zero. A rotation θ
// moves a point at a distance r by θ·r, and no two nodes lie further apart
// than the model's size L: a node that takes part in the motion moves by a
// fair share of θ·L, while a mode whose nodes are all held or all turn in
// place (spans bending or twisting between supported nodes) has nodal
// translations of round-off alone, 1e-16 θ L and less, or exactly 0. 1e-9
// (10 nm across 10 m under a turn of 1 rad) is the share below which a
// lever's component is round-off too; it leaves seven orders of magnitude
// for what the solve amplifies. Scaled by such a translation, the rotations
// came out at 1e20 to 1e40.
inline constexpr double kModeTranslationRoundOff = 1e-9;

// A mode vector scaled for reporting.
struct ScaledModeShape {
  Eigen::VectorXd vector;
  // Scaled by its largest rotation, its translations being round-off.
  bool by_rotation = false;
};

// `v` divided by its largest absolute nodal translation (over the nodes
// listed; NaN entries never win), rotations, warping and extra DOFs
// included. Where that translation is at most kModeTranslationRoundOff times
// the largest absolute nodal rotation (RX, RY, RZ; warping not) times the
// model's size (the diagonal of the box around the listed nodes), `v`
// divided by that rotation instead, `by_rotation` set. Unchanged when
// neither is above 0. A node whose seven DOFs do not lie inside `v` (id 0,
// or beyond the vector) is passed over, for the size too. The rule compares
// lengths with lengths, so it holds in any unit of length.
[[nodiscard]] ScaledModeShape normalize_mode_shape(std::span<const Node> nodes, const Eigen::VectorXd& v);

// "modes_scaled_by_rotation" of `analysis` ("Modal analysis", "Buckling
// analysis") naming the modes (numbers as reported) scaled by their largest
// rotation; none when there are none.
[[nodiscard]] std::optional<SolverMessage> modes_scaled_by_rotation_warning(std::string_view analysis,
                                                                           std::span<const std::uint32_t> modes);

// Node id → the seven values of its block in `v`, for every listed node
// whose block lies inside `v` (others have no entry).
[[nodiscard]] std::map<std::uint32_t, NodeDisplacement> mode_shape_to_node_map(std::span<const Node> nodes,
                                                                               const Eigen::VectorXd& v);

}  // namespace keld::eigen_analysis
