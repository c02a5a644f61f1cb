#pragma once
// End releases of a beam element by static condensation.
//
// Every matrix and vector here is in the element DOF order of
// functions/dofs/element_dofs.h, in the member's local axes.
//
// A released DOF gets an internal, element-side DOF; the element's stiffness
// acts on the internal DOF, a spring (if any) joins it to the node-side DOF,
// and the internal DOFs are condensed out:
//   K_c = K_ee − K_ei · K_ii⁻¹ · K_ie,   f_c = f_e − K_ei · K_ii⁻¹ · f_i.
// The result keeps the 14 × 14 size and DOF order, so it assembles like an
// unreleased element. A free release leaves the node-side DOF without any
// stiffness from this element (zero row and column).
//
// Rotational releases may act about rotated release axes (a hinge's release
// frame); translations and warping always act along the member's local axes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "functions/hinge_and_release_operations/release_axes.h"

namespace keld::hinge_and_release_operations {

// How one member-end DOF is joined to its node.
struct AxisMode {
  enum class Kind : std::uint8_t {
    Held,      // rigid connection: no release
    Released,  // free: nothing across the hinge
    Spring,    // through a spring of stiffness `stiffness`
    NoCurve,   // only as the answer of a hinge curve: the DOF carries no
               // curve, its ordinary release value decides. Never an end mode.
    Fixed = Held,  // the name the nonlinear hinge code uses for `Held`
  };

  Kind kind = Kind::Held;
  double stiffness = 0.0;  // `Spring` only: N/m, N·m/rad or N·m²

  [[nodiscard]] static constexpr AxisMode held() { return {Kind::Held, 0.0}; }
  [[nodiscard]] static constexpr AxisMode released() { return {Kind::Released, 0.0}; }
  [[nodiscard]] static constexpr AxisMode spring(double k) { return {Kind::Spring, k}; }
  [[nodiscard]] static constexpr AxisMode no_curve() { return {Kind::NoCurve, 0.0}; }

  bool operator==(const AxisMode&) const = default;
};

using AxisModeTriple = std::array<AxisMode, 3>;

// The modes of a member's fourteen end DOFs. The rotation triples act about
// the hinge's release axes where that end has a release frame; translations
// and warping always along the member's local axes. Default: all held.
struct EndModes {
  AxisModeTriple start_translations{};  // local DOFs 0, 1, 2
  AxisModeTriple start_rotations{};     // local DOFs 3, 4, 5
  AxisModeTriple end_translations{};    // local DOFs 7, 8, 9
  AxisModeTriple end_rotations{};       // local DOFs 10, 11, 12
  AxisMode start_warping{};             // local DOF 6
  AxisMode end_warping{};               // local DOF 13

  bool operator==(const EndModes&) const = default;
};


// One released local DOF and the spring across it (0.0: a free release).
struct LocalRelease {
  std::size_t dof = 0;
  double stiffness = 0.0;

  bool operator==(const LocalRelease&) const = default;
};

// The released DOFs in the order start translations, start rotations, end
// translations, end rotations, start warping, end warping. A spring whose
// stiffness is not finite and greater than 0 counts as a free release.
// Throws std::logic_error for a `NoCurve` mode (not an end mode).
[[nodiscard]] std::vector<LocalRelease> released_dofs(const AxisModeTriple& start_translations,
                                                     const AxisModeTriple& start_rotations,
                                                     const AxisModeTriple& end_translations,
                                                     const AxisModeTriple& end_rotations, AxisMode start_warping,
                                                     AxisMode end_warping);

// The 14 × 14 basis R with local DOFs = R × release-basis DOFs: the identity,
// with the block whose column j is λ·e_j on the start rotations (3..5) when
// the start has a frame and likewise on the end rotations (10..12). None when
// neither end has a frame. λ: the member's local rotation (rows = local axes
// in global components).
[[nodiscard]] std::optional<dofs::Matrix14> release_basis(const ReleaseFrames& frames, const Eigen::Matrix3d& lambda);

// The matrix of m's rows `rows` and columns `cols`, in the given order.
// Throws std::logic_error("Matrix index out of bounds.") for an index beyond m.
[[nodiscard]] Eigen::MatrixXd submatrix_by_indices(const Eigen::Ref<const Eigen::MatrixXd>& m,
                                                   std::span<const std::size_t> rows,
                                                   std::span<const std::size_t> cols);

// K condensed for the released DOFs (local member axes, modes along them).
// Errors: a K that is not 14 × 14; an interface block with an exactly zero
// pivot (e.g. torsion released at both ends, or a release of a DOF that has
// no stiffness in K). A `NoCurve` mode is a caller bug: std::logic_error.
[[nodiscard]] std::expected<dofs::Matrix14, std::string> apply_end_releases_to_local_beam_k(
    const Eigen::Ref<const Eigen::MatrixXd>& k, const AxisModeTriple& start_translations,
    const AxisModeTriple& start_rotations, const AxisModeTriple& end_translations,
    const AxisModeTriple& end_rotations, AxisMode start_warping, AxisMode end_warping);

// The end-force vector f (e.g. fixed-end forces of span loads) condensed with
// the same releases: the forces that would act on the released internal DOFs
// are carried over to the remaining ones.
[[nodiscard]] std::expected<dofs::Vector14, std::string> apply_end_releases_to_local_beam_f(
    const Eigen::Ref<const Eigen::MatrixXd>& k, const Eigen::Ref<const Eigen::VectorXd>& f,
    const AxisModeTriple& start_translations, const AxisModeTriple& start_rotations,
    const AxisModeTriple& end_translations, const AxisModeTriple& end_rotations, AxisMode start_warping,
    AxisMode end_warping);

// Condensation with release frames: K' = Rᵀ K R is condensed in the release
// basis and brought back as R K'_c Rᵀ (R orthogonal). Without frames this is
// `apply_end_releases_to_local_beam_k`. The result is in local member axes.
[[nodiscard]] std::expected<dofs::Matrix14, std::string> condense_local_beam_k(
    const Eigen::Ref<const Eigen::MatrixXd>& k, const EndModes& modes, const ReleaseFrames& frames,
    const Eigen::Matrix3d& lambda);

// The same for an end-force vector: f' = Rᵀ f condensed with K', back as R f'_c.
[[nodiscard]] std::expected<dofs::Vector14, std::string> condense_local_beam_f(
    const Eigen::Ref<const Eigen::MatrixXd>& k, const Eigen::Ref<const Eigen::VectorXd>& f,
    const EndModes& modes, const ReleaseFrames& frames, const Eigen::Matrix3d& lambda);

}  // namespace keld::hinge_and_release_operations
