#pragma once
// The part of a Newton residual that stands above the round-off of the
// terms it is made of, by which a second-order state is judged converged.

#include <array>
#include <limits>

#include <Eigen/Core>

#include "functions/sparse/sparse_matrix.h"

namespace keld::second_order {

// Each entry of f_int − f is a sum of products K_ij u_j; where a stiff
// member meets a node (a rigid link's stand-in, some 1e5 times its
// neighbours, or a stub of a millimetre) those products are large and
// cancel, leaving some ε·Σ_j |K_ij u_j| that no Newton step removes:
// round-off, not a force. It grows with the size of the displacements and
// of the stiffnesses that meet at a node, and against a small load it
// stands above the tolerance: judged as out of balance it held the step at
// that floor. Each entry is shrunk towards zero by
// kRoundOffUlps·ε·Σ_j |K_ij|·|u_j| (K the elastic operator with its
// springs: the geometric part is small beside it) and the rest is what is
// out of balance. A state that is genuinely out of balance keeps all of it
// above that size, at any node, however stiff the members elsewhere. The
// row sums Σ_j |K_ij| are kept with the operator: the shrinking takes at
// most kRoundOffUlps·ε·‖W Σ|K|‖·max|u| off the weighted norm, so a
// residual further than that above the tolerance (every step before the
// last iterations, and models without stiff members mostly) is passed on as
// it is, without the product. The whole residual is still what the state
// reports, and what the Newton direction corrects.
// y = |A| |x|, entry by entry: the scale of the round-off of A x.
[[nodiscard]] Eigen::VectorXd multiply_magnitudes(const sparse::SparseMatrix& a, const Eigen::VectorXd& x);

class RoundOff {
 public:
  // Each product's rounding, the element's change of axes and the sum over
  // the elements at a node: a few units of the last place.
  static constexpr double kRoundOffUlps = 8.0;

  // A residual that no Newton step lowers is the rounding floor only while
  // each entry stays within this many times its round-off: the products of an element's
  // change of axes and of its geometric terms round on their own scale,
  // which the elastic operator's estimate meets only to an order of
  // magnitude. A residual further above it is a force out of balance.
  static constexpr double kFloorMargin = 100.0;

  // `k` is kept by reference: it must outlive the judgements made with it.
  void take_operator(const sparse::SparseMatrix& k, const Eigen::VectorXd& weights);

  // The ratio ‖W r‖ / nf of the residual r at displacement u, `ratio` as
  // given, judged against `tolerance`: where round-off could bring it
  // below, r loses its round-off share in place and the ratio of the rest
  // is returned; else `ratio`, r untouched. Without an operator of u's
  // size, `ratio`.
  double beyond(Eigen::VectorXd& r, const Eigen::VectorXd& u, const Eigen::VectorXd& w, double nf, double ratio,
                double tolerance) const;

  // Whether the residual r at u, which no step lowered, is the rounding
  // floor: every entry within kFloorMargin times its own round-off,
  // kRoundOffUlps·ε·Σ_j |K_ij|·|u_j|. A force at a node whose products are
  // small stays a force, however large the round-off at the nodes of a
  // stiff member elsewhere. Without an operator of u's size, true.
  [[nodiscard]] bool is_floor(const Eigen::VectorXd& r, const Eigen::VectorXd& u) const;

 private:
  const sparse::SparseMatrix* k_ = nullptr;
  double bound_ = 0.0;  // kRoundOffUlps·ε·‖W Σ_j |K_ij|‖
};

// The round-off of a Cholesky pivot of a tangent, as a share of its largest
// diagonal entry: each pivot cancels entries of up to that size over a few
// operations (a stand-in's are the largest, some 1e5 times its
// neighbours'), with the margin of a residual's rounding floor. A mechanism
// that nothing stiffens, geometric terms included (a chain of links free to
// spin about its own axis), has a pivot of this size of either sign: 20 N/m
// beside a stand-in of 1e14 N/m, where a structure's own stiffness is some
// 1e5. A tangent that factors once shifted by this much is semi-definite to
// round-off, and its solution is the exact one off that mechanism.
inline constexpr double kPivotRoundOffShare =
    RoundOff::kFloorMargin * RoundOff::kRoundOffUlps * std::numeric_limits<double>::epsilon();

// The shifts, as shares of the largest diagonal entry, of a tangent that
// has no factor as it stands: round-off first, then damping ever stronger.
inline constexpr std::array<double, 5> kTangentShiftShares{kPivotRoundOffShare, 1e-6, 1e-5, 1e-4, 1e-3};

}  // namespace keld::second_order
