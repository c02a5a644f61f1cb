#include "analysis/rigid_links/stand_in_rigidity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "base/number_format.h"
#include "functions/dof_layout/node_dof_index.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::rigid_links {

namespace {

// Groups and modes named in one message: the rest are counted only.
constexpr std::size_t kGroupsNamed = 3;
constexpr std::size_t kModesDescribed = 5;

double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The largest nodal translation and rotation (norms); NaN wins.
struct Scale {
  double translation = 0.0;
  double rotation = 0.0;
  void add(double t, double r) {
    // std::fmax drops a NaN operand in favour of the number, which would hide a broken node, so
    // NaN is tested for explicitly and sticks once seen: translations 2, NaN, 5 give NaN, not 5.
    translation = std::isnan(t) || std::isnan(translation) ? std::nan("") : std::fmax(translation, t);
    rotation = std::isnan(r) || std::isnan(rotation) ? std::nan("") : std::fmax(rotation, r);
  }
};

rigid_graph::NodeMotion motion(const NodeDisplacement& d) {
  return {{d.dx, d.dy, d.dz}, {d.rx, d.ry, d.rz}};
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// `hinge` with every spring and curve freed: the measure of a stand-in's
// own strain leaves them out as it leaves out the hinge's releases. A
// spring's turn is the connection's, which a stiff member with the same
// hinge turns by as well, not the link bending.
MemberHinge with_springs_freed(MemberHinge hinge) {
  using Value = std::optional<double> MemberHinge::*;
  // The order of these tables matters: entry c pairs with curve c for c below 6, and entries 3 to
  // 5 pair with diagram c - 3, so the release about y (c = 4) is matched with diagram 1. Warping,
  // entry 6, has neither.
  constexpr std::array<Value, 7> kValues{
      &MemberHinge::translational_release_vx, &MemberHinge::translational_release_vy,
      &MemberHinge::translational_release_vz, &MemberHinge::rotational_release_mx,
      &MemberHinge::rotational_release_my,    &MemberHinge::rotational_release_mz,
      &MemberHinge::rotational_release_warp};
  using Curve = std::optional<MemberStiffnessCurve> MemberHinge::*;
  constexpr std::array<Curve, 6> kCurves{&MemberHinge::stiffness_curve_vx, &MemberHinge::stiffness_curve_vy,
                                         &MemberHinge::stiffness_curve_vz, &MemberHinge::stiffness_curve_mx,
                                         &MemberHinge::stiffness_curve_my, &MemberHinge::stiffness_curve_mz};
  using Diagram = std::optional<MomentRotationCurve> MemberHinge::*;
  constexpr std::array<Diagram, 3> kDiagrams{&MemberHinge::moment_rotation_mx, &MemberHinge::moment_rotation_my,
                                             &MemberHinge::moment_rotation_mz};
  for (std::size_t c = 0; c < kValues.size(); ++c) {
    const bool curved = (c < kCurves.size() && (hinge.*kCurves[c]).has_value()) ||
                        (c >= 3 && c < 6 && (hinge.*kDiagrams[c - 3]).has_value());
    // A direction with a curve is freed whatever its plain value says. Without one, only a value
    // classified as a spring is set to zero; the others keep the value they have.
    if (curved || classify_release(hinge.*kValues[c]).kind == ReleaseKind::Spring) hinge.*kValues[c] = 0.0;
  }
  // Cleared only after the loop above, which needs to see which directions had a curve or diagram.
  for (const Curve c : kCurves) (hinge.*c).reset();
  for (const Diagram d : kDiagrams) (hinge.*d).reset();
  return hinge;
}

}  // namespace

std::expected<std::optional<StandInRigidity>, std::string> StandInRigidity::of(const KELD& doc) {
  const bool by_strategy = doc.analysis.options.rigid_strategy == RigidStrategy::RigidMember;
  // An empty optional is a success that says there is nothing to measure; callers must tell it
  // apart from the error of a graph that could not be built.
  if (by_strategy ? !has_rigid_members(doc.model) : !has_hinged_links(doc.model)) {
    return std::optional<StandInRigidity>{};
  }
  std::expected<rigid_graph::RigidGroups, std::string> groups = rigid_graph::RigidGroups::of(
      doc.model, by_strategy ? rigid_graph::MeasuredLinks::All : rigid_graph::MeasuredLinks::Hinged);
  if (!groups) return std::unexpected(std::move(groups.error()));
  StandInRigidity out;
  out.groups_ = std::move(*groups);
  out.by_strategy_ = by_strategy;
  if (!doc.model.nodes.empty()) {
    // Infinite starting corners let the first node set both. Without nodes the box would stay
    // infinite, so that case is skipped and the size remains 0. Nodes at (0, 0, 0) and (3, 4, 0)
    // give a size of 5.
    Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
    Eigen::Vector3d high = -low;
    for (const Node& n : doc.model.nodes) {
      const Eigen::Vector3d p(n.x, n.y, n.z);
      low = low.cwiseMin(p);
      high = high.cwiseMax(p);
    }
    out.size_ = (high - low).norm();
  }
  return std::optional<StandInRigidity>{std::move(out)};
}

// Divides each group's deviation by a scale of its own, since the rotation part grows with the
// group's extent. With a translation of 0.02, a rotation of 0.001 and an extent of 30 the scale is
// max(0.02, 0.03) = 0.03; a deviation of 6e-6 is then a share of 2e-4, above the limit of 1e-4,
// and the group is reported.
std::vector<FlexibleGroup> StandInRigidity::judge(double translation, double rotation,
                                                  const rigid_graph::MotionOf& motion_of) const {
  std::vector<FlexibleGroup> out;
  const bool broken = std::isnan(translation) || std::isnan(rotation);
  for (rigid_graph::GroupDeviation& d : rigid_graph::group_deviations(groups_, motion_of)) {
    const double extent = groups_.groups[d.group].extent;
    // Rotations count over the group's extent, as its deviation does.
    const double scale = std::fmax(translation, rotation * extent);
    // Passing over a scale equal to the threshold also keeps zero out of the division below: in a
    // model of size 0 that did not move, 0 > 0 fails. A result containing NaN skips this test, so
    // that it is not taken for one at rest.
    if (!broken && !(scale > kStillShare * size_)) continue;
    const double share = d.deviation / scale;
    // NaN compares false with the limit, so without its own test a group with a broken share would
    // go unreported.
    if (std::isnan(share) || share > kStandInDeviationLimit) {
      out.push_back(FlexibleGroup{std::isnan(share) ? std::nan("") : share, std::move(d)});
    }
  }
  // Largest first, NaN before any number.
  std::ranges::stable_sort(out, [](const FlexibleGroup& a, const FlexibleGroup& b) {
    // The first clause is needed because a NaN share is never greater than a number. Two NaN
    // shares compare false both ways, which keeps the ordering valid, and the stable sort leaves
    // equal shares in group order.
    return (std::isnan(a.share) && !std::isnan(b.share)) || a.share > b.share;
  });
  return out;
}

// The scale is taken over all nodes of the result, in a rigid group or not. The lookup returns
// false for a node the result does not hold and then leaves `out` untouched.
std::vector<FlexibleGroup> StandInRigidity::flexible(const std::map<std::uint32_t, NodeDisplacement>& nodes) const {
  Scale scale;
  for (const auto& [id, d] : nodes) scale.add(norm3(d.dx, d.dy, d.dz), norm3(d.rx, d.ry, d.rz));
  return judge(scale.translation, scale.rotation, [&](std::uint32_t id, rigid_graph::NodeMotion& out) {
    const auto it = nodes.find(id);
    if (it == nodes.end()) return false;
    out = motion(it->second);
    return true;
  });
}

// Reads the first six entries of each node's block, three translations followed by three
// rotations; the seventh, which `energy_shares` does use, plays no part in the motion. A node
// whose block does not fit in the vector adds nothing to the scale and is reported as having no
// motion.
std::vector<FlexibleGroup> StandInRigidity::flexible(std::span<const Node> nodes, const Eigen::VectorXd& v) const {
  const auto size = static_cast<std::uint64_t>(v.size());
  Scale scale;
  for (const Node& n : nodes) {
    const std::optional<std::uint64_t> b = dof_layout::node_dofs_within(n.id, size);
    if (!b) continue;
    const auto i = static_cast<Eigen::Index>(*b);
    scale.add(norm3(v(i), v(i + 1), v(i + 2)), norm3(v(i + 3), v(i + 4), v(i + 5)));
  }
  return judge(scale.translation, scale.rotation, [&](std::uint32_t id, rigid_graph::NodeMotion& out) {
    const std::optional<std::uint64_t> b = dof_layout::node_dofs_within(id, size);
    if (!b) return false;
    const auto i = static_cast<Eigen::Index>(*b);
    out = {{v(i), v(i + 1), v(i + 2)}, {v(i + 3), v(i + 4), v(i + 5)}};
    return true;
  });
}

// The group index refers to this object's own `groups_`, so `g` must come from `flexible` on the
// same object.
std::string StandInRigidity::describe(const FlexibleGroup& g) const {
  const rigid_graph::RigidGroups::Group& group = groups_.groups[g.deviation.group];
  const std::vector<std::uint32_t>& worst = g.deviation.worst_links;
  return fmt::format(kStandInGroupText, base::exponent(g.share, 1), plural(group.links.size(), "link", "links"),
                     group.master, g.deviation.node, worst.size() == 1 ? "link" : "links",
                     fmt::join(worst, ", "));
}

std::string_view StandInRigidity::why() const { return by_strategy_ ? kStandInsByStrategy : kStandInsByHinges; }

// Chooses the text by the kinds of link involved: one whole and one hinged group set both flags
// and give the mixed advice, while two hinged groups give the hinged one. The hinged text is the
// same for modes and for other results.
std::string_view StandInRigidity::advice(std::span<const FlexibleGroup> groups, bool modes) const {
  // The links named, or where none is (a mode named for its energy alone)
  // every link measured.
  bool whole = false;
  bool hinged = false;
  const auto count = [&](std::size_t group) {
    (groups_.groups[group].hinged ? hinged : whole) = true;
  };
  for (const FlexibleGroup& g : groups) count(g.deviation.group);
  if (groups.empty()) {
    for (std::size_t i = 0; i < groups_.groups.size(); ++i) count(i);
  }
  // Never LinearMpc for links with hinges: it holds them as stand-ins too.
  if (!hinged) return modes ? kStandInsAdviceWholeModes : kStandInsAdviceWhole;
  if (!whole) return kStandInsAdviceHinged;
  return modes ? kStandInsAdviceMixedModes : kStandInsAdviceMixed;
}

// The advice weighs all groups found, although the text names only the first few: a hinged group
// in fourth place is merely counted there but still changes the advice.
std::optional<SolverMessage> StandInRigidity::result_warning(
    const std::map<std::uint32_t, NodeDisplacement>& nodes) const {
  const std::vector<FlexibleGroup> groups = flexible(nodes);
  if (groups.empty()) return std::nullopt;
  return SolverMessage{std::string(kRigidStandInsNotRigidCode),
                       fmt::format(kRigidStandInsNotRigidText, why(), describe(groups), advice(groups, false))};
}

std::optional<SolverMessage> StandInRigidity::reference_warning(std::string_view analysis,
                                                                std::span<const Node> nodes,
                                                                const Eigen::VectorXd& displacement) const {
  const std::vector<FlexibleGroup> groups = flexible(nodes, displacement);
  if (groups.empty()) return std::nullopt;
  return SolverMessage{std::string(kRigidStandInsNotRigidCode),
                       fmt::format(kRigidStandInsNotRigidReferenceText, analysis, why(), describe(groups),
                                   advice(groups, false))};
}

// Expects the groups sorted as `judge` leaves them, so that the ones named are the worst. Five
// groups give three descriptions followed by "; and 2 groups more".
std::string StandInRigidity::describe(const std::vector<FlexibleGroup>& groups) const {
  std::string text;
  for (std::size_t i = 0; i < std::min(groups.size(), kGroupsNamed); ++i) {
    text += fmt::format("{}{}", i == 0 ? "" : "; ", describe(groups[i]));
  }
  if (groups.size() > kGroupsNamed) {
    text += fmt::format("; and {} more", plural(groups.size() - kGroupsNamed, "group", "groups"));
  }
  return text;
}

std::optional<SolverMessage> StandInRigidity::modes_warning(std::string_view analysis,
                                                            std::span<const Mode> modes) const {
  std::vector<std::uint32_t> numbers;
  std::string text;
  // The groups the modes named name, for the advice; none where a mode is
  // named for its energy alone, which any stand-in may hold.
  std::vector<FlexibleGroup> named;
  bool energy_alone = false;
  for (const Mode& m : modes) {
    // A NaN energy, the mark of a mode without positive strain energy, counts as above the limit;
    // the comparison alone would let it pass.
    const bool energy = std::isnan(m.energy) || m.energy > kStandInDeviationLimit;
    if (m.groups.empty() && !energy) continue;
    named.insert(named.end(), m.groups.begin(), m.groups.end());
    energy_alone = energy_alone || m.groups.empty();
    // `numbers` still holds only the earlier modes here, so it must grow after this block: its
    // size serves as the count of modes described so far and as the test for the separator. Each
    // description uses the mode's front group, the largest share when the groups come from
    // `flexible`.
    if (numbers.size() < kModesDescribed) {
      std::string parts = m.groups.empty() ? std::string() : describe(m.groups.front());
      if (energy) {
        parts += fmt::format(kStandInEnergyText, parts.empty() ? "" : ", ", base::exponent(m.energy, 1));
      }
      text += fmt::format("{}mode {}: {}", numbers.empty() ? "" : "; ", m.number, parts);
    }
    // Every mode over a limit is listed by number, even past the described ones: seven such modes
    // give seven numbers, five descriptions and "; and 2 modes more".
    numbers.push_back(m.number);
  }
  if (numbers.empty()) return std::nullopt;
  if (numbers.size() > kModesDescribed) text += fmt::format("; and {} more", plural(numbers.size() - kModesDescribed, "mode", "modes"));
  // An empty list makes `advice` consider every group measured instead of only those named.
  if (energy_alone) named.clear();
  return SolverMessage{std::string(kRigidStandInsNotRigidCode),
                       fmt::format(kRigidStandInsNotRigidModesText, analysis, why(), fmt::join(numbers, ", "), text,
                                   advice(named, true))};
}

std::expected<std::vector<double>, std::string> StandInRigidity::energy_shares(const KELD& doc,
                                                                              const sparse::SparseMatrix& k,
                                                                              const Eigen::MatrixXd& modes) {
  const dof_layout::AssemblyContext solved = assembly::assembly_context(doc);
  // The stand-ins' strain without their hinges' springs and curves.
  std::vector<MemberHinge> freed;
  freed.reserve(doc.model.member_hinges.size());
  for (const MemberHinge& h : doc.model.member_hinges) freed.push_back(with_springs_freed(h));
  dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  // The context stores pointers into `freed`, which therefore must not grow from here on and has
  // to outlive the loop over the members.
  for (const MemberHinge& h : freed) context.hinges_by_id.insert_or_assign(h.id, &h);
  const auto size = static_cast<std::uint64_t>(modes.rows());
  Eigen::VectorXd held = Eigen::VectorXd::Zero(modes.cols());
  for (const Member& m : doc.model.members) {
    if (!assembly::solved_as_stand_in(doc, m, solved.hinges_by_id)) continue;
    const std::optional<std::uint64_t> a = dof_layout::node_dofs_within(m.start_node_id, size);
    const std::optional<std::uint64_t> b = dof_layout::node_dofs_within(m.end_node_id, size);
    if (!a || !b) continue;
    std::expected<dofs::Matrix14, std::string> ke = assembly::rigid_member_penalty_k_global(doc, m, context);
    if (!ke) return std::unexpected(std::move(ke.error()));
    for (Eigen::Index j = 0; j < modes.cols(); ++j) {
      dofs::Vector14 u;
      // Start node first, then end node, seven entries each: the order has to match the rows of
      // the 14 by 14 matrix.
      u.head<7>() = modes.col(j).segment<7>(static_cast<Eigen::Index>(*a));
      u.tail<7>() = modes.col(j).segment<7>(static_cast<Eigen::Index>(*b));
      held[j] += u.dot(*ke * u);
    }
  }
  const Eigen::MatrixXd k_modes = sparse::spmm_sparse_dense(k, modes);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(modes.cols()));
  for (Eigen::Index j = 0; j < modes.cols(); ++j) {
    // Numerator and denominator are both quadratic in the mode, so its normalisation cancels: a
    // mode scaled by 10 scales both by 100. A held energy of 3 in a total of 20000 is a share of
    // 1.5e-4.
    const double total = modes.col(j).dot(k_modes.col(j));
    out.push_back(total > 0.0 ? held[j] / total : std::nan(""));
  }
  return out;
}

}  // namespace keld::rigid_links
