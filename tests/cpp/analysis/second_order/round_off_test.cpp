// The residual a second-order state is judged by: each entry net of the
// round-off of the products K_ij·u_j it is summed from. Round-off at the
// nodes of a stiff member is no force; a force anywhere else, or one well
// above the round-off at those nodes, stays out of balance.
#include "analysis/second_order/round_off.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "functions/sparse/sparse_matrix.h"

namespace keld::second_order {
namespace round_off_test {

constexpr double kStiff = 1e14;  // N/m: a stand-in, 1e8 times its neighbour
constexpr double kSoft = 1e6;    // N/m
constexpr double kLoad = 1e3;    // N: the norm of the load step
constexpr double kTolerance = 1e-6;

// Four DOFs in a row: 0–1 joined by the stiff spring, 1–2 and 2–3 by soft
// ones.
sparse::SparseMatrix chain() {
  sparse::SparseAssembler a(4);
  const auto spring = [&](std::size_t i, std::size_t j, double k) {
    a.add(i, i, k);
    a.add(j, j, k);
    a.add(i, j, -k);
    a.add(j, i, -k);
  };
  spring(0, 1, kStiff);
  spring(1, 2, kSoft);
  spring(2, 3, kSoft);
  return a.to_csc();
}

// The stiff pair moved 0.1 m as one: its rows carry products of 1e13 N
// that cancel, so their round-off share is 8ε·(1e13 + 1e13 (+1e5)), about
// 0.036 N. The soft rows' share is some 1e-9 N.
const Eigen::VectorXd kU = (Eigen::VectorXd(4) << 0.1, 0.1, 0.05, 0.0).finished();
const double kStiffShare = RoundOff::kRoundOffUlps * std::numeric_limits<double>::epsilon() * 2.0 * kStiff * 0.1;

struct Case {
  const char* what;
  int dof;
  double force;     // N, the one entry of the residual
  double expected;  // the ratio judged, over kLoad
};

TEST(RoundOffJudgement, KeepsForcesAboveTheRoundOffOfTheirOwnRow) {
  const sparse::SparseMatrix k = chain();
  const Eigen::VectorXd w = Eigen::VectorXd::Ones(4);
  RoundOff round_off;
  round_off.take_operator(k, w);
  // The row-sum bound alone (8ε·‖Σ|K|‖·max|u| = 0.05 N) would call each of
  // these round-off; only the last ones are.
  const Case cases[] = {
      {"3x the tolerance at a soft node", 2, 3e-3, 3e-3 / kLoad},
      {"3x the tolerance at the free end", 3, 3e-3, 3e-3 / kLoad},
      {"above its share at a stiff node", 0, 0.05, (0.05 - kStiffShare) / kLoad},
      {"below its share at a stiff node", 0, 0.03, 0.0},
      {"below its share, other sign", 1, -0.03, 0.0},
  };
  for (const Case& c : cases) {
    Eigen::VectorXd r = Eigen::VectorXd::Zero(4);
    r(c.dof) = c.force;
    const double whole = std::abs(c.force) / kLoad;
    const double judged = round_off.beyond(r, kU, w, kLoad, whole, kTolerance);
    EXPECT_NEAR(judged, c.expected, 1e-3 * kTolerance) << c.what;
    EXPECT_EQ(judged >= kTolerance, c.expected >= kTolerance) << c.what;
  }
}

TEST(RoundOffJudgement, LeavesAResidualFarAboveTheToleranceWhole) {
  const sparse::SparseMatrix k = chain();
  const Eigen::VectorXd w = Eigen::VectorXd::Ones(4);
  RoundOff round_off;
  round_off.take_operator(k, w);
  // 0.03 N at the stiff node is round-off, but with 1 N at the soft node
  // the state is out of balance whatever it is: neither entry is touched.
  Eigen::VectorXd r = (Eigen::VectorXd(4) << 0.03, 0.0, 1.0, 0.0).finished();
  const Eigen::VectorXd before = r;
  const double whole = r.norm() / kLoad;
  EXPECT_EQ(round_off.beyond(r, kU, w, kLoad, whole, kTolerance), whole);
  EXPECT_EQ(r, before);
  // Without an operator nothing is judged away.
  RoundOff none;
  Eigen::VectorXd small = (Eigen::VectorXd(4) << 0.03, 0.0, 0.0, 0.0).finished();
  EXPECT_EQ(none.beyond(small, kU, w, kLoad, 0.03 / kLoad, kTolerance), 0.03 / kLoad);
}

TEST(RoundOffJudgement, CallsAStalledResidualTheFloorOnlyAtItsOwnRoundOff) {
  // Each entry is judged against its own round-off, 8ε·Σ_j |K_ij·u_j|: the
  // stiff rows' 0.036 N, the soft rows' some 1e-9 N. A millinewton at a soft
  // node is a force, though far below the stiff rows' round-off and below
  // the tolerance of the ratio too. In mm (stiffnesses in N/mm, u in mm)
  // the judgement is the same.
  const sparse::SparseMatrix k = chain();
  for (const double mm : {1.0, 1e3}) {
    sparse::SparseMatrix scaled = k;
    for (double& v : scaled.values_mut()) v /= mm;
    const Eigen::VectorXd u = kU * mm;
    RoundOff round_off;
    round_off.take_operator(scaled, Eigen::VectorXd::Ones(4));
    struct Floor {
      const char* what;
      Eigen::VectorXd r;
      bool floor;
    };
    const Floor cases[] = {
        {"the round-off of the stiff rows", (Eigen::VectorXd(4) << 3 * kStiffShare, -2 * kStiffShare, 0, 0).finished(),
         true},
        {"a thousand times it", (Eigen::VectorXd(4) << 1e3 * kStiffShare, 0, 0, 0).finished(), false},
        {"a millinewton at a soft node", (Eigen::VectorXd(4) << 0, 0, 1e-3, 0).finished(), false},
        {"a millinewton at the stiff nodes", (Eigen::VectorXd(4) << 1e-3, -1e-3, 0, 0).finished(), true},
        {"a micronewton at the last node", (Eigen::VectorXd(4) << 0, 0, 0, 1e-6).finished(), false},
    };
    for (const Floor& c : cases) EXPECT_EQ(round_off.is_floor(c.r, u), c.floor) << c.what << " " << mm;
  }
  // Without an operator every residual could be round-off.
  RoundOff none;
  EXPECT_TRUE(none.is_floor(Eigen::VectorXd::Ones(4), kU));
}

}  // namespace round_off_test
}  // namespace keld::second_order
