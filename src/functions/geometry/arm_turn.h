#pragma once
// The second-order stiffness of a rigid arm that turns with its node and
// carries a force at its far end.
//
// An arm d (node to its far end, m) turned by the rotation vector θ of its
// node ends at R(θ) d = d + θ × d + ½ θ × (θ × d) + O(θ³). A force F (N)
// acting on that end does the work F·(R(θ) d − d); its second-order part
// −½ θᵀ K θ gives, in global axes on the node's rotations,
//
//   K = (F·d) I − ½ (F dᵀ + d Fᵀ)          (N·m per rad)
//
// = [F]×ᵀ [d]× made symmetric. When F lies along d (the axial force of a
// member along its own arm, s = |d|) this is |F|·s·(I − e eᵀ), softening
// for a force that pushes the arm towards its node; a force across the arm
// gives the turn about the third axis no term and couples the other two.
//
// P-delta suppression of global translations leaves out the parts of the
// arm end's move θ × d along the marked axes: K = sym([F]×ᵀ S [d]×), S the
// identity with the marked entries zeroed.

#include <array>
#include <cstddef>

#include <Eigen/Core>

namespace keld::geometry {

// [v]×: [v]× w = v × w.
[[nodiscard]] inline Eigen::Matrix3d cross_matrix(const Eigen::Vector3d& v) {
  Eigen::Matrix3d s;
  s << 0.0, -v.z(), v.y(),  //
      v.z(), 0.0, -v.x(),   //
      -v.y(), v.x(), 0.0;
  return s;
}

// K above for the force `force` acting on the far end of `arm`, with the
// global translations marked in `suppressed` left out.
[[nodiscard]] inline Eigen::Matrix3d arm_turn_stiffness(const Eigen::Vector3d& force, const Eigen::Vector3d& arm,
                                                        const std::array<bool, 3>& suppressed = {}) {
  Eigen::Matrix3d d = cross_matrix(arm);
  for (std::size_t i = 0; i < 3; ++i) {
    if (suppressed[i]) d.row(static_cast<Eigen::Index>(i)).setZero();
  }
  const Eigen::Matrix3d k = cross_matrix(force).transpose() * d;
  return 0.5 * (k + k.transpose());
}

}  // namespace keld::geometry
