#include "analysis/eigen_analysis/eigen_common.h"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/assembly/rigid_stand_in.h"
#include "analysis/rigid_links/stand_in_rigidity.h"
#include "functions/dof_layout/node_dof_index.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::eigen_analysis {

namespace {

// The first DOF of the node's block, when all seven lie inside a vector of
// `size` entries; node id 0 owns no block.
std::optional<Eigen::Index> block_start(std::uint32_t id, Eigen::Index size) {
  const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(id, static_cast<std::uint64_t>(size));
  if (!base) return std::nullopt;
  return static_cast<Eigen::Index>(*base);
}

}  // namespace

std::expected<void, std::string> add_stand_in_warnings(const KELD& model, std::string_view analysis,
                                                       const sparse::SparseMatrix& k, const Eigen::MatrixXd& modes,
                                                       std::vector<SolverMessage>& warnings) {
  if (!eigen_uses_stand_ins(model)) return {};
  warnings.push_back(eigen_rigid_links_warning(model));
  auto check = rigid_links::StandInRigidity::of(model);
  if (!check) return std::unexpected(std::move(check.error()));
  // The general warning is already in the list at this point. Without a judge, or without modes to
  // measure, it stands alone and no energy shares are computed.
  if (!*check || modes.cols() == 0) return {};
  auto energy = rigid_links::StandInRigidity::energy_shares(model, k, modes);
  if (!energy) return std::unexpected(std::move(energy.error()));
  std::vector<rigid_links::StandInRigidity::Mode> judged;
  judged.reserve(static_cast<std::size_t>(modes.cols()));
  // Column j, its energy share and its reported number belong together: column 0 is mode 1.
  for (Eigen::Index j = 0; j < modes.cols(); ++j) {
    const auto i = static_cast<std::size_t>(j);
    judged.push_back({static_cast<std::uint32_t>(i + 1), (*check)->flexible(model.model.nodes, modes.col(j)),
                      (*energy)[i]});
  }
  if (std::optional<SolverMessage> w = (*check)->modes_warning(analysis, judged)) warnings.push_back(std::move(*w));
  return {};
}

std::expected<void, std::string> add_stand_in_warnings(const KELD& model, std::string_view analysis,
                                                       const sparse::SparseMatrix& k,
                                                       std::span<const eigen::EigenPair> pairs,
                                                       std::vector<SolverMessage>& warnings) {
  if (!eigen_uses_stand_ins(model)) return {};
  // The first pair sets the row count, so all vectors must have its length. No pairs give a 0 × 0
  // matrix, for which the other overload adds the general warning at most.
  Eigen::MatrixXd modes(pairs.empty() ? 0 : pairs.front().vector.size(), static_cast<Eigen::Index>(pairs.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i) modes.col(static_cast<Eigen::Index>(i)) = pairs[i].vector;
  return add_stand_in_warnings(model, analysis, k, modes, warnings);
}

std::expected<std::optional<SolverMessage>, std::string> stand_in_reference_warning(
    const KELD& model, std::string_view analysis, const Eigen::VectorXd& displacement) {
  if (!eigen_uses_stand_ins(model)) return std::optional<SolverMessage>{};
  auto check = rigid_links::StandInRigidity::of(model);
  if (!check) return std::unexpected(std::move(check.error()));
  if (!*check) return std::optional<SolverMessage>{};
  return (*check)->reference_warning(analysis, model.model.nodes, displacement);
}

bool eigen_uses_stand_ins(const KELD& model) { return assembly::has_stand_ins(model); }

SolverMessage eigen_rigid_links_warning(const KELD& model) {
  return SolverMessage{std::string(kEigenRigidLinksAsMembersCode),
                       std::string(has_hinged_links(model.model) ? kEigenHingedLinksAsMembersText
                                                                 : kEigenRigidLinksAsMembersText)};
}

// Assigning a fresh state resets every field at once, the stored `case_displacements` included, so
// anything still needed from them must be read before this call.
void reset_runtime_state_for_eigen(solver_state::SolverState& state) { state = solver_state::SolverState{}; }

ScaledModeShape normalize_mode_shape(std::span<const Node> nodes, const Eigen::VectorXd& v) {
  double translation = 0.0;
  double rotation = 0.0;
  // The box around the nodes, for the model's size.
  Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
  // The box starts inside out, low at +∞ and high at −∞, so the first node counted sets both
  // corners. If no node counts, the rotation stays 0 and the box is never read.
  Eigen::Vector3d high = -low;
  for (const Node& node : nodes) {
    const std::optional<Eigen::Index> b = block_start(node.id, v.size());
    if (!b) continue;
    // Offsets 0 to 2 are translations and 3 to 5 rotations; the warping value at offset 6 takes no
    // part in choosing the scale.
    for (Eigen::Index d = 0; d < 3; ++d) {
      const double a = std::abs(v(*b + d));
      if (a > translation) translation = a;  // a NaN never wins
      const double r = std::abs(v(*b + 3 + d));
      if (r > rotation) rotation = r;
    }
    const Eigen::Vector3d p(node.x, node.y, node.z);
    low = low.cwiseMin(p);
    high = high.cwiseMax(p);
  }
  if (rotation > 0.0) {
    // Lengths against lengths: the translation against θ·L.
    const double round_off = kModeTranslationRoundOff * rotation * (high - low).norm();
    // With a largest rotation of 2 and a box diagonal of 10, the limit is 2e-8: a translation of
    // 5e-9 is round-off and the vector is divided by 2. With a single node the diagonal is 0, so
    // only a translation of exactly 0 leads here.
    if (translation <= round_off) return ScaledModeShape{v / rotation, true};
  }
  // A vector with no nodal motion would be divided by zero below, so it is returned as it came.
  if (!(translation > 0.0)) return ScaledModeShape{v, false};
  return ScaledModeShape{v / translation, false};
}

std::optional<SolverMessage> modes_scaled_by_rotation_warning(std::string_view analysis,
                                                              std::span<const std::uint32_t> modes) {
  if (modes.empty()) return std::nullopt;
  return SolverMessage{std::string(kModesScaledByRotationCode),
                       fmt::format(kModesScaledByRotationText, analysis, fmt::join(modes, ", "))};
}

std::map<std::uint32_t, NodeDisplacement> mode_shape_to_node_map(std::span<const Node> nodes,
                                                                 const Eigen::VectorXd& v) {
  std::map<std::uint32_t, NodeDisplacement> out;
  for (const Node& node : nodes) {
    const std::optional<Eigen::Index> b = block_start(node.id, v.size());
    if (!b) continue;
    // The block depends on the id alone, so a node id listed twice writes the same values again.
    out.insert_or_assign(node.id, NodeDisplacement{v(*b), v(*b + 1), v(*b + 2), v(*b + 3), v(*b + 4), v(*b + 5),
                                                   v(*b + 6)});
  }
  return out;
}

}  // namespace keld::eigen_analysis
