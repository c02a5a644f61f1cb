#pragma once
// The element DOF space: the fourteen degrees of freedom of a member element,
// and the types of its matrices and vectors. Every element matrix and vector
// of the engine (stiffness, geometric stiffness, end forces, displacements,
// transformations) uses this order:
//
//   0, 1, 2     start end  UX, UY, UZ   translations
//   3, 4, 5     start end  RX, RY, RZ   rotations
//   6           start end  W            warping
//   7, 8, 9     end end    UX, UY, UZ
//   10, 11, 12  end end    RX, RY, RZ
//   13          end end    W
//
// Element DOF e belongs to the start end for e < 7 and to the end end for
// e >= 7; its component is e mod 7, the same numbering as the seven DOFs of a
// node in the global layout.
//
// Axes: in local member axes x runs from the start to the end work point, y
// and z span the cross-section; in global axes the components are along (or
// about) global X, Y, Z. Rotations follow the right-hand rule, so in the
// local x–y plane the slope is dv/dx = +RZ and in the x–z plane dw/dx = −RY.
// The warping DOF W is the rate of twist dθx/dx (it enters a beam matrix with
// the same signs as RZ does against UY).
//
// Units (SI): m for translations, rad for rotations, rad/m for warping; a
// stiffness matrix is then N/m on translations, N on translation × rotation,
// N·m on rotations (N·m² on W × W); forces N, moments N·m, bimoments N·m².

#include <stdexcept>

#include <Eigen/Core>

namespace keld::dofs {

inline constexpr int kDofsPerEnd = 7;
inline constexpr int kElementDofs = 2 * kDofsPerEnd;

using Matrix14 = Eigen::Matrix<double, kElementDofs, kElementDofs>;
using Vector14 = Eigen::Matrix<double, kElementDofs, 1>;

// Writes k(i, j) and k(j, i).
inline void set_symmetric(Matrix14& k, int i, int j, double v) {
  k(i, j) = v;
  k(j, i) = v;
}

// An element vector passed in: at least 14 entries in element DOF order
// (a fixed Vector14, a VectorXd or a segment of one).
using ElementVector = Eigen::Ref<const Eigen::VectorXd>;

// Throws std::logic_error "Matrix index out of bounds." when u has fewer than
// 14 entries.
inline void require_element_vector(ElementVector u) {
  if (u.size() < kElementDofs) throw std::logic_error("Matrix index out of bounds.");
}

}  // namespace keld::dofs
