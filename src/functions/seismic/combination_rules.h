#pragma once
// Combination of response-spectrum results: the modes of one direction (SRSS
// or CQC) and the directions (SRSS or the 100/30 rule), component by
// component, up to whole `Results` records.
//
// Every rule gives magnitudes: a combined response carries no sign, and the
// minimum envelopes of a combined member are its negated maxima. Values keep
// the units they come in (SI inside the engine).
//
// Whole records are combined through a flattened form: `ResultsLayout` fixes
// the place of every combined quantity (from the first record's keys), each
// record is written into one column of an n × m matrix (`flatten_into`), the
// rows are combined at once (`combine_columns`; CQC is one product X·ρ and a
// row sum) and `build_combined_results` turns the combined column back into a
// `Results`. A caller that produces the records one at a time fills the
// matrix column by column and drops each record as soon as it is flattened.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Dense>

#include "models/results/member_result.h"
#include "models/results/node_results.h"
#include "models/results/results.h"

namespace keld::seismic {

// Square root of the sum of squares.
struct Srss {
  bool operator==(const Srss&) const = default;
};
// Complete quadratic combination; `rho` holds at least m × m correlations of
// the m records combined, row k for record k (see cqc_rho_matrix).
struct Cqc {
  Eigen::MatrixXd rho;
};
// The largest over j of |x_j| + 0.3·Σ_(k≠j) |x_k|.
struct Percent30 {
  bool operator==(const Percent30&) const = default;
};
using CombinationRule = std::variant<Srss, Cqc, Percent30>;

// The scalar rules over the values x_1 … x_m of one quantity:
// √(Σ x_k²), summed from −0.0 (so no values give −0.0).
[[nodiscard]] double srss(std::span<const double> values);
// √max(Σ_k Σ_l ρ_kl·x_k·x_l, 0), summed from 0 with k outer; a sum that is
// not a number gives 0. A ρ smaller than m × m throws std::logic_error.
[[nodiscard]] double cqc_combine(std::span<const double> values, const Eigen::MatrixXd& rho);
// max_j (|x_j| + 0.3·Σ_(k≠j) |x_k|), from 0, ignoring terms that are not
// numbers.
[[nodiscard]] double percent_30(std::span<const double> values);

// The equal-damping CQC correlations of modes with angular frequencies
// `omegas` (rad/s, mode order) and damping ratio `xi`: ρ_ii = 1 and, with
// r = ω_i / max(ω_j, 1e-12) and d = (1 − r²)² + 4ξ²·r·(1 + r)²,
// ρ_ij = 8ξ²·(1 + r)·r^1.5 / d, or 0 when |d| < 1e-30.
[[nodiscard]] Eigen::MatrixXd cqc_rho_matrix(std::span<const double> omegas, double xi);

// A seven-component record: dx, dy, dz, rx, ry, rz, warp of a node
// displacement; fx, fy, fz, mx, my, mz, bw of node forces.
using Arr7 = std::array<double, 7>;
[[nodiscard]] Arr7 nd_to_arr(const NodeDisplacement& d);
[[nodiscard]] NodeDisplacement nd_from_arr(const Arr7& a);
[[nodiscard]] Arr7 nf_to_arr(const NodeForces& f);
[[nodiscard]] NodeForces nf_from_arr(const Arr7& a);

// Each component combined over the records by the rule. No records give the
// rule's value of nothing in every component (−0.0 for SRSS, 0 otherwise).
[[nodiscard]] Arr7 combine_arr7(std::span<const Arr7> records, const CombinationRule& rule);
[[nodiscard]] NodeDisplacement combine_nd(std::span<const NodeDisplacement> records, const CombinationRule& rule);
[[nodiscard]] NodeForces combine_nf(std::span<const NodeForces> records, const CombinationRule& rule);

// Per component the largest |x_k|, from 0, ignoring values that are not
// numbers.
[[nodiscard]] NodeForces envelope_abs(std::span<const NodeForces> records);
// Every component negated: the minimum envelope of combined magnitudes.
[[nodiscard]] NodeForces negate(const NodeForces& f);

// One member's results combined: the four end-force blocks and both local
// end displacements by the rule, the section samples by index (at the first
// record's fractions; every record has at least as many samples), `maximums`
// the absolute envelope of the combined end forces and samples,
// `local_maximums` that of the combined local end forces, minima their
// negation, and the internal-force series [x_frac 0: local start forces] +
// the samples + [x_frac 1: local end forces] — magnitudes throughout, so the
// end entry is not negated. No deflected shape. A record without one of the
// blocks read throws std::logic_error; the records list is not empty.
[[nodiscard]] MemberResult combine_member(std::span<const MemberResult> records, const CombinationRule& rule);

// Where every combined quantity of a `Results` sits in a flattened column:
// first the node displacements, then the reaction forces, then per member its
// start, end, local start and local end forces, local start and end
// displacements and section samples; seven rows each, every map in ascending
// id order. Built from one record; every record flattened into it must carry
// the same keys and at least as many section samples per member.
class ResultsLayout {
 public:
  explicit ResultsLayout(const Results& first);

  // Rows of a flattened column.
  [[nodiscard]] std::size_t rows() const { return rows_; }

 private:
  struct ReactionSlot {
    std::uint32_t id = 0;
    NodeLocation location;
    std::uint32_t support_id = 0;
  };
  struct MemberSlot {
    std::uint32_t id = 0;
    std::size_t row = 0;            // first row of the member's blocks
    std::size_t first_section = 0;  // into section_x_
    std::size_t section_count = 0;
  };

  std::vector<std::uint32_t> node_ids_;
  std::vector<ReactionSlot> reactions_;
  std::vector<MemberSlot> members_;
  std::vector<double> section_x_;  // the first record's sample fractions, member after member
  std::size_t rows_ = 0;

  friend void flatten_into(const ResultsLayout& layout, const Results& record, Eigen::Ref<Eigen::VectorXd> column);
  friend Results build_combined_results(std::string name, const ResultsLayout& layout,
                                        const Eigen::Ref<const Eigen::VectorXd>& combined);
};

// Writes `record` into `column` (layout.rows() long). A key of the layout
// missing from the record, a member block missing or too few section
// samples throw std::logic_error. Safe to call for different columns in
// parallel.
void flatten_into(const ResultsLayout& layout, const Results& record, Eigen::Ref<Eigen::VectorXd> column);

// Combines the m columns of `values` (one per record) row by row: SRSS the
// row norms; CQC √max(rowsum(X∘(Xρ)), 0) with a sum that is not a number
// giving 0; 100/30 per row. Agrees with the scalar rules to rounding.
[[nodiscard]] Eigen::VectorXd combine_columns(const Eigen::Ref<const Eigen::MatrixXd>& values,
                                              const CombinationRule& rule);

// The columns of values·diag(scales) combined, as combine_columns would
// combine that matrix and to the same bits, without forming it: a block of
// rows at a time is scaled and combined. `scales` holds one factor per
// column (else std::logic_error).
[[nodiscard]] Eigen::VectorXd combine_scaled_columns(const Eigen::Ref<const Eigen::MatrixXd>& values,
                                                     const Eigen::Ref<const Eigen::VectorXd>& scales,
                                                     const CombinationRule& rule);

// The combined `Results` of a combined column: node displacements, reactions
// (support id and location of the layout's record), member results completed
// as combine_member does; `result_type` {"Loadcombination": 0}, no plate
// results, the summary counts of the three maps, no messages and empty solver
// diagnostics (not converged).
[[nodiscard]] Results build_combined_results(std::string name, const ResultsLayout& layout,
                                             const Eigen::Ref<const Eigen::VectorXd>& combined);

// The records combined: flatten every one, combine, build. The list is not
// empty; every record comes from the same model as the first.
[[nodiscard]] Results combine_results(std::string name, std::span<const Results> inputs,
                                      const CombinationRule& rule);

}  // namespace keld::seismic
