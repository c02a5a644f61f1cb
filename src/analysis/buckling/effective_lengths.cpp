#include "analysis/buckling/effective_lengths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "base/lookup.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/geometry/member_geometry.h"
#include "functions/parallel/thread_pool.h"

namespace keld::buckling {

namespace {

using dof_layout::AssemblyContext;
using dofs::Matrix14;
using dofs::Vector14;

constexpr double kPi = 3.141592653589793;
// Below this share of the largest compression a member counts as
// unloaded; never below the geometric-stiffness force cut-off.
constexpr double kRelativeCompression = 1e-4;
constexpr double kMinimumForceCutOff = 1e-6;
// A member whose own energy in a mode is below this share of the mode's
// total takes no part in it.
constexpr double kOwnEnergyShare = 1e-6;

// Element DOFs of the two bending planes: UY, RZ (about z) and UZ, RY
// (about y) at both ends.
constexpr std::array<int, 4> kPlaneZ{1, 5, 8, 12};
constexpr std::array<int, 4> kPlaneY{2, 4, 9, 11};

// The 4 × 4 block of `k` on `dofs`, zero elsewhere.
[[nodiscard]] Matrix14 plane_extraction(const Matrix14& k, const std::array<int, 4>& dofs) {
  Matrix14 p = Matrix14::Zero();
  for (const int i : dofs) {
    for (const int j : dofs) p(i, j) = k(i, j);
  }
  return p;
}

// A matrix built in principal axes taken to member axes: Rᵀ K R.
[[nodiscard]] Matrix14 principal_rotation(const std::optional<Matrix14>& rotation, const Matrix14& k) {
  if (!rotation) return k;
  return rotation->transpose() * k * *rotation;
}

[[nodiscard]] double quadratic_form(const Vector14& v, const Matrix14& k) { return v.dot(k * v); }

// The bending planes of a Normal member in global axes, G_z and G_y.
struct Planes {
  Matrix14 about_z;
  Matrix14 about_y;
};

// What one member needs for the mode scan; none when it has no values to
// look for (not compressed, or no section data).
struct Candidate {
  double axial = 0.0;  // |N|
  double e_mod = 0.0;
  double i_y = 0.0;
  double i_z = 0.0;
  std::optional<Planes> planes;  // Normal members only
};

using CandidateResult = std::expected<std::optional<Candidate>, std::string>;

CandidateResult candidate(const Member& member, const AssemblyContext& context,
                          const std::optional<assembly::ElementKg>& record, double threshold,
                          const hinge_and_release_operations::HingeForceMap& hinge_forces,
                          const HingeSecantState& hinge_state) {
  if (!record || !record->axial_force) return std::nullopt;
  const double n = *record->axial_force;
  if (!(n < 0.0) || std::fabs(n) < threshold) return std::nullopt;
  if (!member.section) return std::nullopt;
  const Section* section = base::find_record(context.sections_by_id, *member.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = base::find_record(context.materials_by_id, section->material);
  if (material == nullptr) return std::nullopt;

  Candidate c;
  c.axial = std::fabs(n);
  c.e_mod = material->e_mod;
  if (member.member_type == MemberType::Normal) {
    const double wagner = section->wagner_coeff.value_or(0.0);
    const Matrix14 k_local = elements::calculate_geometric_stiffness_matrix_3d(member, context.nodes_by_id, n, wagner);
    const std::optional<Matrix14> rotation = geometry::principal_axis_rotation_matrix(*section, member.mirror);
    const Matrix14 p_z = principal_rotation(rotation, plane_extraction(k_local, kPlaneZ));
    const Matrix14 p_y = principal_rotation(rotation, plane_extraction(k_local, kPlaneY));
    auto g_z = assembly::kg_global_hinge_consistent_with_forces(member, context, p_z, &hinge_forces, hinge_state);
    if (!g_z) return std::unexpected(std::move(g_z.error()));
    auto g_y = assembly::kg_global_hinge_consistent_with_forces(member, context, p_y, &hinge_forces, hinge_state);
    if (!g_y) return std::unexpected(std::move(g_y.error()));
    c.planes = Planes{*g_z, *g_y};
  }
  std::tie(c.i_y, c.i_z) = section->principal_bending_inertias();
  return c;
}

}  // namespace

double compression_threshold(const KELD& model, std::span<const std::optional<assembly::ElementKg>> records) {
  double max_compression = 0.0;
  for (const std::optional<assembly::ElementKg>& record : records) {
    if (record && record->axial_force && -*record->axial_force > max_compression) {
      max_compression = -*record->axial_force;
    }
  }
  return std::max(kRelativeCompression * max_compression,
                  std::max(0.5 * model.analysis.options.axial_slack, kMinimumForceCutOff));
}

double element_quadratic(const assembly::ElementKg& record, const Eigen::VectorXd& phi) {
  const Vector14 values = record.dofs.gather(phi);
  double sum = 0.0;
  for (int i = 0; i < dofs::kElementDofs; ++i) {
    if (values[i] == 0.0) continue;
    double row = 0.0;
    for (int j = 0; j < dofs::kElementDofs; ++j) row += record.kg(i, j) * values[j];
    sum += values[i] * row;
  }
  return sum;
}

std::expected<std::vector<MemberEffectiveLengths>, std::string> compute_member_effective_lengths(
    const KELD& model, const AssemblyContext& context, std::span<const std::optional<assembly::ElementKg>> records,
    std::span<const ModeShapeVector> shapes, std::span<const BucklingMode> modes, const MemberSetMap& member_sets,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    double participation_threshold) {
  const std::vector<Member>& members = model.model.members;
  if (records.size() != members.size()) {
    throw std::logic_error("effective lengths: one geometric stiffness record per member expected");
  }
  if (shapes.size() != modes.size()) {
    throw std::logic_error("effective lengths: one mode shape per buckling mode expected");
  }
  const std::size_t n_members = members.size();
  const std::size_t n_modes = shapes.size();

  const double threshold = compression_threshold(model, records);

  // |φₑᵀ kg φₑ| per member and mode (member-major), then the totals of each
  // mode summed in member order.
  std::vector<double> own(n_members * n_modes, 0.0);
  parallel::parallel_for(n_members, [&](std::size_t i) {
    if (!records[i]) return;
    for (std::size_t m = 0; m < n_modes; ++m) {
      own[i * n_modes + m] = std::fabs(element_quadratic(*records[i], shapes[m].vector));
    }
  });
  std::vector<double> totals(n_modes, 0.0);
  for (std::size_t i = 0; i < n_members; ++i) {
    if (!records[i]) continue;
    for (std::size_t m = 0; m < n_modes; ++m) totals[m] += own[i * n_modes + m];
  }

  std::vector<CandidateResult> candidates(n_members, std::optional<Candidate>{});
  parallel::parallel_for(n_members, [&](std::size_t i) {
    const Member& member = members[i];
    if (member.member_type == MemberType::Rigid || member.member_type == MemberType::Cable) return;
    candidates[i] = candidate(member, context, records[i], threshold, hinge_forces, hinge_state);
  });

  std::vector<MemberEffectiveLengths> entries;
  entries.reserve(n_members);
  for (std::size_t i = 0; i < n_members; ++i) {
    const Member& member = members[i];
    if (member.member_type == MemberType::Rigid || member.member_type == MemberType::Cable) continue;
    // The first failing member in member order decides the error text.
    if (!candidates[i]) return std::unexpected(candidates[i].error());
    MemberEffectiveLengths entry;
    entry.member_id = member.id;
    const std::optional<Candidate>& c = *candidates[i];
    if (!c) {
      entries.push_back(entry);
      continue;
    }

    const auto set_it = member_sets.find(member.id);

    // The lowest mode in which the member bends about the axis.
    const auto first_mode = [&](bool about_z, double inertia) -> std::optional<EffectiveLengthValue> {
      for (std::size_t m = 0; m < n_modes; ++m) {
        double p = 0.0;
        if (set_it != member_sets.end() && modes[m].participation_by_member_set) {
          const auto& shares = *modes[m].participation_by_member_set;
          if (const auto share = shares.find(set_it->second); share != shares.end()) p = share->second;
        }
        if (participation_threshold > p) continue;
        if (kOwnEnergyShare * totals[m] > own[i * n_modes + m]) continue;
        if (c->planes) {
          const Vector14 phi_e = records[i]->dofs.gather(shapes[m].vector);
          const double q_z = std::fabs(quadratic_form(phi_e, c->planes->about_z));
          const double q_y = std::fabs(quadratic_form(phi_e, c->planes->about_y));
          if (q_z + q_y <= 0.0) continue;
          if (about_z ? !(q_z >= q_y) : !(q_y >= q_z)) continue;
        }
        const double alpha = shapes[m].critical_load_factor;
        return EffectiveLengthValue{kPi * std::sqrt((inertia * c->e_mod) / (c->axial * alpha)), modes[m].mode, alpha,
                                    c->axial};
      }
      return std::nullopt;
    };
    entry.about_z = first_mode(true, c->i_z);
    entry.about_y = first_mode(false, c->i_y);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace keld::buckling
