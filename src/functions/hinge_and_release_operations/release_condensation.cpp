/*
 * Takes released and sprung end DOFs out of a 14 × 14 beam stiffness and its load vector by static
 * condensation. The end modes become a list of releases; each listed DOF gets an internal twin
 * that takes over the element's stiffness and is tied to the node-side DOF by the spring, and the
 * twins are then eliminated. The condense functions wrap this for hinges with axes of their own,
 * turning into release axes before and back to member axes after. The load vector must be
 * condensed with the uncondensed K and the same modes and frames as K itself.
 */
#include "functions/hinge_and_release_operations/release_condensation.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

#include "base/number_format.h"

namespace keld::hinge_and_release_operations {

namespace {

constexpr std::size_t kDofs = 14;

// A held DOF adds no entry, because it stays joined rigidly to its node. NoCurve is an answer
// about a curve and not a mode, so the caller must have replaced it by a real mode before; it
// throws here.
void append_release(std::vector<LocalRelease>& out, std::size_t dof, const AxisMode& mode) {
  switch (mode.kind) {
    case AxisMode::Kind::Held:
      return;
    case AxisMode::Kind::Released:
      out.push_back({dof, 0.0});
      return;
    case AxisMode::Kind::Spring: {
      const double k = mode.stiffness;
      // A spring whose stiffness is not finite and positive is entered as 0.0, the value that
      // expanded_matrix reads as a free release.
      out.push_back({dof, (std::isfinite(k) && k > 0.0) ? k : 0.0});
      return;
    }
    case AxisMode::Kind::NoCurve:
      break;
  }
  throw std::logic_error(fmt::format("end release of local DOF {}: a hinge curve's NoCurve answer is not an end mode", dof));
}

// The element's stiffness moved onto the internal DOFs of the released ones
// (indices 14, 15, ... in list order), plus the springs that join each
// internal DOF to its node-side DOF. `map` receives the index of every local
// DOF in the expanded matrix.
Eigen::MatrixXd expanded_matrix(const Eigen::Ref<const Eigen::MatrixXd>& k, const std::vector<LocalRelease>& rels,
                                std::array<std::size_t, kDofs>& map) {
  // Starting from the identity leaves held DOFs at their own index. Releases on DOFs 4 and 11 give
  // map[4] = 14 and map[11] = 15, so rows and columns 4 and 11 receive nothing from the element.
  // Each DOF may be listed only once, or the later entry would take over the earlier one's index.
  std::iota(map.begin(), map.end(), std::size_t{0});
  for (std::size_t r = 0; r < rels.size(); ++r) map[rels[r].dof] = kDofs + r;

  const auto size = static_cast<Eigen::Index>(kDofs + rels.size());
  Eigen::MatrixXd x = Eigen::MatrixXd::Zero(size, size);
  for (std::size_t j = 0; j < kDofs; ++j) {
    for (std::size_t i = 0; i < kDofs; ++i) {
      const double v = k(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      if (v != 0.0) x(static_cast<Eigen::Index>(map[i]), static_cast<Eigen::Index>(map[j])) += v;
    }
  }
  for (std::size_t r = 0; r < rels.size(); ++r) {
    const double ks = rels[r].stiffness;
    if (ks <= 0.0) continue;  // free release: the node-side DOF keeps nothing
    const auto d = static_cast<Eigen::Index>(rels[r].dof);
    const auto m = static_cast<Eigen::Index>(kDofs + r);
    // The four terms form the pattern [[ks, −ks], [−ks, ks]], so the spring carries force only
    // when the node side and the member side move apart, and none when they move together.
    x(d, d) += ks;
    x(m, m) += ks;
    x(d, m) -= ks;
    x(m, d) -= ks;
  }
  return x;
}

std::vector<std::size_t> index_range(std::size_t first, std::size_t count) {
  std::vector<std::size_t> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// LU with partial pivoting fails only on an exactly zero pivot: then the
// whole remaining column was zero and Eigen leaves a zero on U's diagonal.
bool has_zero_pivot(const Eigen::PartialPivLU<Eigen::MatrixXd>& lu) {
  return (lu.matrixLU().diagonal().array() == 0.0).any();
}

bool is_14_by_14(const Eigen::Ref<const Eigen::MatrixXd>& k) {
  return k.rows() == static_cast<Eigen::Index>(kDofs) && k.cols() == static_cast<Eigen::Index>(kDofs);
}

}  // namespace

std::vector<LocalRelease> released_dofs(const AxisModeTriple& start_translations, const AxisModeTriple& start_rotations,
                                       const AxisModeTriple& end_translations, const AxisModeTriple& end_rotations,
                                       AxisMode start_warping, AxisMode end_warping) {
  std::vector<LocalRelease> out;
  // The bases 0, 3, 7 and 10 step over the warping DOFs 6 and 13, which are appended last. The
  // order of this list numbers the internal DOFs, so K and f get matching blocks from the same
  // modes.
  const std::array<std::pair<std::size_t, const AxisModeTriple*>, 4> groups{{
      {0, &start_translations},
      {3, &start_rotations},
      {7, &end_translations},
      {10, &end_rotations},
  }};
  for (const auto& [base, triple] : groups) {
    for (std::size_t c = 0; c < 3; ++c) append_release(out, base + c, (*triple)[c]);
  }
  append_release(out, 6, start_warping);
  append_release(out, 13, end_warping);
  return out;
}

std::optional<dofs::Matrix14> release_basis(const ReleaseFrames& frames, const Eigen::Matrix3d& lambda) {
  if (!frames.start.has_value() && !frames.end.has_value()) return std::nullopt;
  // Translations, warping and an end without a frame keep their identity entries. With λ and the
  // frames orthonormal R is orthogonal, so its transpose serves as its inverse in the condense
  // functions.
  dofs::Matrix14 r = dofs::Matrix14::Identity();
  // Column j: the j-th release axis in local member components.
  if (frames.start) r.block<3, 3>(3, 3) = lambda * frame_matrix(*frames.start);
  if (frames.end) r.block<3, 3>(10, 10) = lambda * frame_matrix(*frames.end);
  return r;
}

Eigen::MatrixXd submatrix_by_indices(const Eigen::Ref<const Eigen::MatrixXd>& m, std::span<const std::size_t> rows,
                                     std::span<const std::size_t> cols) {
  // All indices are checked before the first read, so a bad one throws without a partial result.
  // They may repeat or come in any order: entry (r, c) of the result is m(rows[r], cols[c]).
  for (const std::size_t r : rows) {
    if (r >= static_cast<std::size_t>(m.rows())) throw std::logic_error("Matrix index out of bounds.");
  }
  for (const std::size_t c : cols) {
    if (c >= static_cast<std::size_t>(m.cols())) throw std::logic_error("Matrix index out of bounds.");
  }
  Eigen::MatrixXd out(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(cols.size()));
  for (std::size_t c = 0; c < cols.size(); ++c) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) =
          m(static_cast<Eigen::Index>(rows[r]), static_cast<Eigen::Index>(cols[c]));
    }
  }
  return out;
}

std::expected<dofs::Matrix14, std::string> apply_end_releases_to_local_beam_k(
    const Eigen::Ref<const Eigen::MatrixXd>& k, const AxisModeTriple& start_translations,
    const AxisModeTriple& start_rotations, const AxisModeTriple& end_translations,
    const AxisModeTriple& end_rotations, AxisMode start_warping, AxisMode end_warping) {
  if (!is_14_by_14(k)) {
    return std::unexpected(fmt::format("apply_end_releases_to_local_beam_k: matrix must be {}x{}", kDofs, kDofs));
  }
  const std::vector<LocalRelease> rels = released_dofs(start_translations, start_rotations, end_translations,
                                                      end_rotations, start_warping, end_warping);
  // With nothing released K passes through unchanged, and no empty internal block has to be
  // factorised.
  if (rels.empty()) return dofs::Matrix14(k);

  std::array<std::size_t, kDofs> map{};
  const Eigen::MatrixXd x = expanded_matrix(k, rels, map);
  // The first 14 indices are the node-side DOFs that remain, the rest the internal ones to be
  // eliminated.
  const std::vector<std::size_t> e = index_range(0, kDofs);
  const std::vector<std::size_t> i = index_range(kDofs, rels.size());
  const Eigen::MatrixXd k_ee = submatrix_by_indices(x, e, e);
  const Eigen::MatrixXd k_ei = submatrix_by_indices(x, e, i);
  const Eigen::MatrixXd k_ie = submatrix_by_indices(x, i, e);
  const Eigen::MatrixXd k_ii = submatrix_by_indices(x, i, i);

  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(k_ii);
  // The internal block is singular when the releases leave the member free to move by itself. With
  // the axial DOF released at both ends and an axial stiffness of 500 the block is [[500, −500],
  // [−500, 500]], and its second pivot is 500 − 500 = 0.
  if (has_zero_pivot(lu)) {
    std::string listed;
    for (const LocalRelease& r : rels) {
      if (!listed.empty()) listed += ", ";
      listed += fmt::format("dof{}(k={})", r.dof, base::Shortest{r.stiffness});
    }
    std::string diagonal;
    // The diagonal is printed in the order of the releases, so each value belongs to the DOF at
    // the same place in the list before it.
    for (Eigen::Index d = 0; d < k_ii.rows(); ++d) {
      if (d > 0) diagonal += ", ";
      diagonal += base::exponent(k_ii(d, d), 4);
    }
    return std::unexpected(fmt::format(
        "apply_end_releases_to_local_beam_k: interface block is singular (check release pattern). n_rel={}, "
        "rels=[{}], k_rr diag=[{}]",
        rels.size(), listed, diagonal));
  }
  const Eigen::MatrixXd y = lu.solve(k_ie);
  // This is the Schur complement K_ee − K_ei K_ii⁻¹ K_ie, which puts spring and member in series.
  // For a single DOF of stiffness 300 behind a spring of 100 it gives 100 − 100 · 100 / 400 = 75.
  return dofs::Matrix14(k_ee - k_ei * y);
}

std::expected<dofs::Vector14, std::string> apply_end_releases_to_local_beam_f(
    const Eigen::Ref<const Eigen::MatrixXd>& k, const Eigen::Ref<const Eigen::VectorXd>& f,
    const AxisModeTriple& start_translations, const AxisModeTriple& start_rotations,
    const AxisModeTriple& end_translations, const AxisModeTriple& end_rotations, AxisMode start_warping,
    AxisMode end_warping) {
  if (!is_14_by_14(k)) {
    return std::unexpected(fmt::format("apply_end_releases_to_local_beam_f: K must be {}x{}", kDofs, kDofs));
  }
  if (f.rows() != static_cast<Eigen::Index>(kDofs)) {
    return std::unexpected(fmt::format("apply_end_releases_to_local_beam_f: f must have {} rows", kDofs));
  }
  const std::vector<LocalRelease> rels = released_dofs(start_translations, start_rotations, end_translations,
                                                      end_rotations, start_warping, end_warping);
  if (rels.empty()) return dofs::Vector14(f);

  std::array<std::size_t, kDofs> map{};
  const Eigen::MatrixXd x = expanded_matrix(k, rels, map);
  Eigen::VectorXd g = Eigen::VectorXd::Zero(x.rows());
  // The load on a released DOF acts on the member side of the hinge, so it moves to the internal
  // twin and the node-side entry stays zero.
  for (std::size_t d = 0; d < kDofs; ++d) g(static_cast<Eigen::Index>(map[d])) = f(static_cast<Eigen::Index>(d));

  const std::vector<std::size_t> e = index_range(0, kDofs);
  const std::vector<std::size_t> i = index_range(kDofs, rels.size());
  const Eigen::VectorXd f_e = g.head(static_cast<Eigen::Index>(kDofs));
  const Eigen::VectorXd f_i = g.tail(static_cast<Eigen::Index>(rels.size()));
  const Eigen::MatrixXd k_ei = submatrix_by_indices(x, e, i);
  const Eigen::MatrixXd k_ii = submatrix_by_indices(x, i, i);

  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(k_ii);
  if (has_zero_pivot(lu)) {
    return std::unexpected(std::string("apply_end_releases_to_local_beam_f: interface block is singular"));
  }
  const Eigen::VectorXd y = lu.solve(f_i);
  // The node receives only what the spring and the element's coupling pass on. With stiffness 300,
  // a spring of 100 and a load of 40 on that DOF, y is 40 / 400 = 0.1 and the node gets 10; a free
  // release passes nothing to its own node-side DOF.
  return dofs::Vector14(f_e - k_ei * y);
}

std::expected<dofs::Matrix14, std::string> condense_local_beam_k(const Eigen::Ref<const Eigen::MatrixXd>& k,
                                                           const EndModes& modes, const ReleaseFrames& frames,
                                                           const Eigen::Matrix3d& lambda) {
  const auto apply = [&modes](const Eigen::Ref<const Eigen::MatrixXd>& kk) {
    return apply_end_releases_to_local_beam_k(kk, modes.start_translations, modes.start_rotations,
                                              modes.end_translations, modes.end_rotations, modes.start_warping,
                                              modes.end_warping);
  };
  const std::optional<dofs::Matrix14> r = release_basis(frames, lambda);
  // A K of the wrong size is reported by the condensation, before any
  // product with R.
  if (!r || !is_14_by_14(k)) return apply(k);
  // R takes release components to member components, so RᵀKR is K in release axes. Only there does
  // each release fall on a single DOF that can be eliminated by itself.
  const dofs::Matrix14 k_release = r->transpose() * k * *r;
  auto condensed = apply(k_release);
  if (!condensed) return std::unexpected(std::move(condensed.error()));
  return dofs::Matrix14(*r * *condensed * r->transpose());
}

std::expected<dofs::Vector14, std::string> condense_local_beam_f(const Eigen::Ref<const Eigen::MatrixXd>& k,
                                                           const Eigen::Ref<const Eigen::VectorXd>& f,
                                                           const EndModes& modes, const ReleaseFrames& frames,
                                                           const Eigen::Matrix3d& lambda) {
  const std::optional<dofs::Matrix14> r = release_basis(frames, lambda);
  // Inputs of the wrong size skip the products with R and go straight to the plain condensation,
  // whose size checks return the error.
  if (!r || !is_14_by_14(k) || f.rows() != static_cast<Eigen::Index>(kDofs)) {
    return apply_end_releases_to_local_beam_f(k, f, modes.start_translations, modes.start_rotations,
                                              modes.end_translations, modes.end_rotations, modes.start_warping,
                                              modes.end_warping);
  }
  // K has to be turned along with f, since the elimination takes its blocks from K and they must
  // be in the same axes as the load.
  const dofs::Matrix14 k_release = r->transpose() * k * *r;
  const dofs::Vector14 f_release = r->transpose() * f;
  auto condensed = apply_end_releases_to_local_beam_f(k_release, f_release, modes.start_translations,
                                                      modes.start_rotations, modes.end_translations,
                                                      modes.end_rotations, modes.start_warping, modes.end_warping);
  if (!condensed) return std::unexpected(std::move(condensed.error()));
  // A vector needs R on one side only to return to member axes, where the matrix needs R and its
  // transpose.
  return dofs::Vector14(*r * *condensed);
}

}  // namespace keld::hinge_and_release_operations
