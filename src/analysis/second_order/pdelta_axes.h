#pragma once
// Automatic choice of the translation axes whose P-delta coupling the
// second-order solve leaves out, for `pdelta_mode` InPlaneOnly: a model
// whose nodes lie on few levels along an axis (a planar frame has one) is
// treated as working in the plane of the others.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "models/keld/keld.h"

namespace keld::second_order {

// The number of distinct levels in `values`: sorted ascending, a value
// starts a new level when it lies `tol` or more above the last kept one.
[[nodiscard]] std::size_t count_layers(std::vector<double> values, double tol);

// Fills `pdelta_suppress_axes` when the mode is InPlaneOnly and the list is
// empty: the axes with at most ceil(0.3 n_max) levels (n_max the largest
// count, at least 3), else the single axis with clearly the fewest levels
// (fewer than 0.6 n_max). The list stays on the document, and
// `runtime.pdelta_axes_chosen` says it was chosen here.
void apply_pdelta_mode(KELD& model);

// The axes chosen by `apply_pdelta_mode` along which the displacement `u`
// (one entry per DOF, nodes first, seven each) moves a node by more than
// 1 % of the largest translation of any node along any axis, with that
// share: (axis name, share), in the order of the list. Empty when the axes
// were given, not chosen.
[[nodiscard]] std::vector<std::pair<std::string, double>> dropped_axes_in_use(const KELD& model,
                                                                           const Eigen::VectorXd& u,
                                                                           std::size_t node_dofs);

}  // namespace keld::second_order
