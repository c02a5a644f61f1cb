/*
 * Combines several result records, component by component, into one record of magnitudes by SRSS,
 * CQC or the 30 percent rule. For whole results, a layout taken from the first record fixes which
 * row each value has, every record is flattened into one column, each row is reduced across the
 * columns, and the combined column is unpacked into a new result. The flattening and the unpacking
 * must agree on that row order. Single values, seven-component blocks and single members can also
 * be combined directly, without a layout. Envelopes and internal-force series are not combined
 * themselves but derived afterwards from the combined blocks.
 */
#include "functions/seismic/combination_rules.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace keld::seismic {

namespace {

// Merges one lambda per rule into a single visitor for std::visit. A rule added to the variant
// without a matching lambda then stops the build instead of being passed over at run time.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A member's blocks in its flattened rows, seven rows each; the section
// samples follow.
enum MemberBlock : std::size_t {
  // These numbers are offsets: a block starts at the member's first row plus 7 times its number.
  // kMemberBlocks must stay last, since it is both the count of fixed blocks and the number of the
  // first section sample.
  kStart,
  kEnd,
  kLocalStart,
  kLocalEnd,
  kLocalDisplacementStart,
  kLocalDisplacementEnd,
  kMemberBlocks
};

// A matrix larger than m is accepted and its leading m × m part used; a smaller one would be read
// past its end.
void check_rho(const Eigen::MatrixXd& rho, Eigen::Index m) {
  if (rho.rows() < m || rho.cols() < m) {
    throw std::logic_error(fmt::format("CQC combination of {} records with a {} x {} correlation matrix", m,
                                       rho.rows(), rho.cols()));
  }
}

// CQC from the quadratic sum s: √s, with a negative s or one that is not a
// number giving 0.
double cqc_root(double s) { return s > 0.0 ? std::sqrt(s) : 0.0; }

// Rows combined at a time, so that X·ρ never holds more than a block. The
// scaled combination cuts its blocks at the same rows, which keeps every
// product the same.
constexpr Eigen::Index kRowBlock = 4096;

// The entry of `id` in a map walked in ascending id order: `next` points at
// the entry expected, and a map whose keys differ from the layout's is
// searched instead.
template <class Map>
const typename Map::mapped_type& entry(const Map& map, typename Map::const_iterator& next, std::uint32_t id,
                                       std::string_view what, const Results& record) {
  // If the layout has ids 1, 2, 4 and the record 1, 2, 3, 4, the iterator stands at 3 when 4 is
  // wanted, and the search finds it. Extra ids in a record are thus ignored, while a missing one
  // throws.
  auto it = (next != map.end() && next->first == id) ? next : map.find(id);
  if (it == map.end()) {
    throw std::logic_error(
        fmt::format("seismic combination: {} {} of the first result is missing from result \"{}\"", what, id,
                    record.name));
  }
  // Stepping on from the entry found, not from the one expected, puts the walk back in line after
  // a mismatch.
  next = std::next(it);
  return it->second;
}

// Writes seven rows in the component order of the array converters. take() reads them back in the
// same order, so the two must change together.
void put(Eigen::Ref<Eigen::VectorXd>& column, std::size_t row, const Arr7& values) {
  for (std::size_t c = 0; c < 7; ++c) column[static_cast<Eigen::Index>(row + c)] = values[c];
}

Arr7 take(const Eigen::Ref<const Eigen::VectorXd>& column, std::size_t row) {
  Arr7 values;
  for (std::size_t c = 0; c < 7; ++c) values[c] = column[static_cast<Eigen::Index>(row + c)];
  return values;
}

// A combined member from its combined blocks: the envelopes, their negations
// and the internal-force series follow from the magnitudes.
MemberResult combined_member(const NodeForces& start, const NodeForces& end, const NodeForces& local_start,
                             const NodeForces& local_end, const NodeDisplacement& local_displacement_start,
                             const NodeDisplacement& local_displacement_end, std::vector<SectionForce> sections) {
  MemberResult m;
  m.set_start_node_forces_block(start);
  m.set_end_node_forces_block(end);
  m.set_local_start_forces_block(local_start);
  m.set_local_end_forces_block(local_end);
  m.set_local_displacement_start_node_block(local_displacement_start);
  m.set_local_displacement_end_node_block(local_displacement_end);

  std::vector<NodeForces> global{start, end};
  global.reserve(sections.size() + 2);
  for (const SectionForce& s : sections) global.push_back(s.forces);
  m.set_maximums_block(envelope_abs(global));
  // Magnitudes carry no sign, so the range is symmetric: a peak of 12 gives a minimum of −12. The
  // maximums must already be set, as they are read back here.
  m.set_minimums_block(negate(*m.maximums_block()));
  const NodeForces local_ends[] = {local_start, local_end};
  m.set_local_maximums_block(envelope_abs(local_ends));
  m.set_local_minimums_block(negate(*m.local_maximums_block()));

  // Combined values are magnitudes: the end entry is the combined local end
  // forces as they are, not negated as an end force seen from inside would be.
  std::vector<SectionForce> series;
  series.reserve(sections.size() + 2);
  series.push_back(SectionForce{0.0, local_start});
  // Copied, because the same samples are moved into the result further down; the series has to be
  // complete before that move.
  series.insert(series.end(), sections.begin(), sections.end());
  series.push_back(SectionForce{1.0, local_end});
  m.set_internal_force_series(std::move(series));
  m.set_section_forces(std::move(sections));
  return m;
}

// One combined record from the same block of every input record.
template <class Record, class Block>
auto combine_block(std::span<const Record> records, const CombinationRule& rule, Block block) {
  using Value = std::remove_cvref_t<decltype(block(records.front()))>;
  std::vector<Value> values;
  values.reserve(records.size());
  for (const Record& r : records) values.push_back(block(r));
  // The type `block` returns picks the converter, so one helper serves displacements and forces
  // alike.
  if constexpr (std::is_same_v<Value, NodeDisplacement>) {
    return combine_nd(values, rule);
  } else {
    return combine_nf(values, rule);
  }
}

}  // namespace

double srss(std::span<const double> values) {
  // With no values the result is √(−0.0) = −0.0; a first term of 0 already turns the sum into
  // +0.0. Values 3 and −4 give 5.
  double sum = -0.0;
  for (const double x : values) sum += x * x;
  return std::sqrt(sum);
}

double cqc_combine(std::span<const double> values, const Eigen::MatrixXd& rho) {
  const auto m = static_cast<Eigen::Index>(values.size());
  check_rho(rho, m);
  double s = 0.0;
  for (Eigen::Index k = 0; k < m; ++k) {
    // Runs over ordered pairs, so each cross term counts twice and signs matter. With ρ = 0.5
    // between them, 3 and −4 give 9 + 16 − 12 = 13 and a root of about 3.61, while 3 and 4 give 37
    // and about 6.08.
    for (Eigen::Index l = 0; l < m; ++l) s += rho(k, l) * values[k] * values[l];
  }
  return cqc_root(s);
}

double percent_30(std::span<const double> values) {
  double best = 0.0;
  // Each value in turn counts in full with 0.3 of the others, and the largest sum wins. For 10,
  // −4, 2 the sums are 11.8, 7.6 and 6.2, so the result is 11.8. No values give 0.
  for (std::size_t j = 0; j < values.size(); ++j) {
    double c = std::abs(values[j]);
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k != j) c += 0.3 * std::abs(values[k]);
    }
    if (c > best) best = c;
  }
  return best;
}

Eigen::MatrixXd cqc_rho_matrix(std::span<const double> omegas, double xi) {
  const auto n = static_cast<Eigen::Index>(omegas.size());
  Eigen::MatrixXd rho(n, n);
  const double xi2 = xi * xi;
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      // Set directly because with xi = 0 the formula would meet d = 0 at r = 1 and return 0, and a
      // record's own square would drop out of the CQC sum.
      if (i == j) {
        rho(i, j) = 1.0;
        continue;
      }
      // The floor keeps a zero frequency from dividing by zero.
      const double r = omegas[i] / std::max(omegas[j], 1e-12);
      const double d = (1.0 - r * r) * (1.0 - r * r) + 4.0 * xi2 * r * (1.0 + r) * (1.0 + r);
      // For xi = 0.05 and frequencies 10 and 12, r is 0.833, d about 0.1214 and ρ about 0.23;
      // swapping the two gives the same ρ. Equal frequencies give 16·xi² over 16·xi², so 1, unless
      // d is small enough to count as zero.
      rho(i, j) = std::abs(d) < 1e-30 ? 0.0 : 8.0 * xi2 * (1.0 + r) * std::pow(r, 1.5) / d;
    }
  }
  return rho;
}

// These four converters fix the component order of every flattened block. Each pair must stay an
// exact inverse, or values would come back under another component.
Arr7 nd_to_arr(const NodeDisplacement& d) { return {d.dx, d.dy, d.dz, d.rx, d.ry, d.rz, d.warp}; }
NodeDisplacement nd_from_arr(const Arr7& a) { return {a[0], a[1], a[2], a[3], a[4], a[5], a[6]}; }
Arr7 nf_to_arr(const NodeForces& f) { return {f.fx, f.fy, f.fz, f.mx, f.my, f.mz, f.bw}; }
NodeForces nf_from_arr(const Arr7& a) { return {a[0], a[1], a[2], a[3], a[4], a[5], a[6]}; }

Arr7 combine_arr7(std::span<const Arr7> records, const CombinationRule& rule) {
  Arr7 combined;
  // One buffer serves all seven components; every entry is overwritten before each use, so nothing
  // carries over.
  std::vector<double> values(records.size());
  for (std::size_t c = 0; c < 7; ++c) {
    for (std::size_t k = 0; k < records.size(); ++k) values[k] = records[k][c];
    combined[c] = std::visit(Overloaded{
                                 [&](const Srss&) { return srss(values); },
                                 [&](const Cqc& cqc) { return cqc_combine(values, cqc.rho); },
                                 [&](const Percent30&) { return percent_30(values); },
                             },
                             rule);
  }
  return combined;
}

// Goes through Arr7 so that displacements and forces share one implementation of the rules.
NodeDisplacement combine_nd(std::span<const NodeDisplacement> records, const CombinationRule& rule) {
  std::vector<Arr7> arrays;
  arrays.reserve(records.size());
  for (const NodeDisplacement& d : records) arrays.push_back(nd_to_arr(d));
  return nd_from_arr(combine_arr7(arrays, rule));
}

NodeForces combine_nf(std::span<const NodeForces> records, const CombinationRule& rule) {
  std::vector<Arr7> arrays;
  arrays.reserve(records.size());
  for (const NodeForces& f : records) arrays.push_back(nf_to_arr(f));
  return nf_from_arr(combine_arr7(arrays, rule));
}

// Each component keeps its own peak, so the result may mix records: (−5, 2) and (3, −4) in two
// components give (5, 4). No records give zeros.
NodeForces envelope_abs(std::span<const NodeForces> records) {
  Arr7 peak{};
  for (const NodeForces& f : records) {
    const Arr7 a = nf_to_arr(f);
    for (std::size_t c = 0; c < 7; ++c) {
      if (std::abs(a[c]) > peak[c]) peak[c] = std::abs(a[c]);
    }
  }
  return nf_from_arr(peak);
}

NodeForces negate(const NodeForces& f) { return f.negated(); }

MemberResult combine_member(std::span<const MemberResult> records, const CombinationRule& rule) {
  if (records.empty()) throw std::logic_error("combine_member needs at least one member result");
  // The first record decides how many samples are combined and where they lie. Further samples in
  // other records are ignored, and a record with fewer throws.
  const std::size_t samples = records.front().section_forces().size();
  std::vector<SectionForce> sections;
  sections.reserve(samples);
  for (std::size_t k = 0; k < samples; ++k) {
    sections.push_back(SectionForce{
        records.front().section_forces()[k].x_frac, combine_block(records, rule, [&](const MemberResult& m) {
          if (m.section_forces().size() <= k) {
            throw std::logic_error(fmt::format("seismic combination: a member result has {} section samples, "
                                               "fewer than the {} of the first",
                                               m.section_forces().size(), samples));
          }
          return m.section_forces()[k].forces;
        })});
  }
  return combined_member(
      combine_block(records, rule, [](const MemberResult& m) { return m.start_node_forces(); }),
      combine_block(records, rule, [](const MemberResult& m) { return m.end_node_forces(); }),
      combine_block(records, rule, [](const MemberResult& m) { return m.local_start_forces(); }),
      combine_block(records, rule, [](const MemberResult& m) { return m.local_end_forces(); }),
      combine_block(records, rule, [](const MemberResult& m) { return m.local_displacement_start_node(); }),
      combine_block(records, rule, [](const MemberResult& m) { return m.local_displacement_end_node(); }),
      std::move(sections));
}

// Rows run through the displacements of all nodes, then the reactions, then member after member,
// in the order the first record's maps are walked.
ResultsLayout::ResultsLayout(const Results& first) {
  node_ids_.reserve(first.displacement_nodes.size());
  for (const auto& [id, d] : first.displacement_nodes) node_ids_.push_back(id);
  reactions_.reserve(first.reaction_nodes.size());
  // Location and support id are kept because the columns hold only forces; the combined result
  // gets them back from here.
  for (const auto& [id, r] : first.reaction_nodes) reactions_.push_back({id, r.location, r.support_id});
  // With 3 nodes and 1 reaction the first member starts at row 28. If it has 2 section samples it
  // takes 7 · (6 + 2) = 56 rows, and the next one starts at row 84.
  std::size_t row = 7 * (node_ids_.size() + reactions_.size());
  members_.reserve(first.member_results.size());
  for (const auto& [id, m] : first.member_results) {
    // The slot must be stored before the loop below appends: section_x_.size() is at this point
    // the index of the member's first sample.
    members_.push_back({id, row, section_x_.size(), m.section_forces().size()});
    for (const SectionForce& s : m.section_forces()) section_x_.push_back(s.x_frac);
    row += 7 * (kMemberBlocks + m.section_forces().size());
  }
  rows_ = row;
}

void flatten_into(const ResultsLayout& layout, const Results& record, Eigen::Ref<Eigen::VectorXd> column) {
  // Checked up front because the rows written below are computed from the layout and not tested
  // one by one.
  if (static_cast<std::size_t>(column.size()) != layout.rows_) {
    throw std::logic_error(fmt::format("seismic combination: a column of {} rows for a layout of {}",
                                       column.size(), layout.rows_));
  }
  std::size_t row = 0;
  auto next_node = record.displacement_nodes.begin();
  // Walks the layout's ids, not the record's, so a value lands in the same row for every record
  // whatever else the record holds.
  for (const std::uint32_t id : layout.node_ids_) {
    put(column, row, nd_to_arr(entry(record.displacement_nodes, next_node, id, "node", record)));
    row += 7;
  }
  auto next_reaction = record.reaction_nodes.begin();
  for (const auto& slot : layout.reactions_) {
    put(column, row, nf_to_arr(entry(record.reaction_nodes, next_reaction, slot.id, "reaction", record).nodal_forces));
    row += 7;
  }
  auto next_member = record.member_results.begin();
  for (const auto& slot : layout.members_) {
    const MemberResult& m = entry(record.member_results, next_member, slot.id, "member", record);
    if (m.section_forces().size() < slot.section_count) {
      throw std::logic_error(fmt::format(
          "seismic combination: member {} has {} section samples in result \"{}\", fewer than the {} of the first",
          slot.id, m.section_forces().size(), record.name, slot.section_count));
    }
    // Member rows come from the slot instead of a running count, since a member's length depends
    // on its number of samples.
    put(column, slot.row + 7 * kStart, nf_to_arr(m.start_node_forces()));
    put(column, slot.row + 7 * kEnd, nf_to_arr(m.end_node_forces()));
    put(column, slot.row + 7 * kLocalStart, nf_to_arr(m.local_start_forces()));
    put(column, slot.row + 7 * kLocalEnd, nf_to_arr(m.local_end_forces()));
    put(column, slot.row + 7 * kLocalDisplacementStart, nd_to_arr(m.local_displacement_start_node()));
    put(column, slot.row + 7 * kLocalDisplacementEnd, nd_to_arr(m.local_displacement_end_node()));
    for (std::size_t k = 0; k < slot.section_count; ++k) {
      put(column, slot.row + 7 * (kMemberBlocks + k), nf_to_arr(m.section_forces()[k].forces));
    }
  }
}

Eigen::VectorXd combine_columns(const Eigen::Ref<const Eigen::MatrixXd>& values, const CombinationRule& rule) {
  const Eigen::Index n = values.rows();
  const Eigen::Index m = values.cols();
  return std::visit(
      Overloaded{
          [&](const Srss&) -> Eigen::VectorXd {
            // The scalar rule sums from −0.0: nothing combined stays −0.0.
            if (m == 0) return Eigen::VectorXd::Constant(n, -0.0);
            return values.array().square().rowwise().sum().sqrt().matrix();
          },
          [&](const Cqc& cqc) -> Eigen::VectorXd {
            check_rho(cqc.rho, m);
            const auto rho = cqc.rho.topLeftCorner(m, m);
            Eigen::VectorXd combined(n);
            Eigen::MatrixXd product;
            // With 10000 rows the blocks hold 4096, 4096 and 1808 rows, so the temporary product
            // stays bounded however large the model is.
            for (Eigen::Index first = 0; first < n; first += kRowBlock) {
              const Eigen::Index count = std::min(kRowBlock, n - first);
              const auto x = values.middleRows(first, count);
              // Row i of the product is x_i·ρ; multiplied entry by entry with x_i and summed, it
              // gives x_i·ρ·x_iᵀ, the double sum of the scalar rule for a whole block at once.
              // `noalias` is allowed because the target overlaps neither factor.
              product.noalias() = x * rho;
              const Eigen::VectorXd sums = (x.array() * product.array()).rowwise().sum();
              for (Eigen::Index i = 0; i < count; ++i) combined[first + i] = cqc_root(sums[i]);
            }
            return combined;
          },
          [&](const Percent30&) -> Eigen::VectorXd {
            Eigen::VectorXd combined(n);
            // Copied out row by row because the scalar rule needs contiguous values, while a row
            // of a column-major matrix is strided.
            std::vector<double> row(static_cast<std::size_t>(m));
            for (Eigen::Index i = 0; i < n; ++i) {
              for (Eigen::Index k = 0; k < m; ++k) row[static_cast<std::size_t>(k)] = values(i, k);
              combined[i] = percent_30(row);
            }
            return combined;
          },
      },
      rule);
}

Eigen::VectorXd combine_scaled_columns(const Eigen::Ref<const Eigen::MatrixXd>& values,
                                       const Eigen::Ref<const Eigen::VectorXd>& scales, const CombinationRule& rule) {
  // One scale per column, that is per record; any other count would not match the diagonal product
  // below.
  if (scales.size() != values.cols()) {
    throw std::logic_error(fmt::format("{} scales for {} columns", scales.size(), values.cols()));
  }
  const Eigen::Index n = values.rows();
  Eigen::VectorXd combined(n);
  Eigen::MatrixXd block;
  for (Eigen::Index first = 0; first < n; first += kRowBlock) {
    const Eigen::Index count = std::min(kRowBlock, n - first);
    // Only the current block is scaled, so no scaled copy of the whole matrix is made and the
    // caller's values stay untouched.
    block.noalias() = values.middleRows(first, count) * scales.asDiagonal();
    // The block never exceeds kRowBlock rows, so the inner call handles it in one pass, at the
    // same cut as an unscaled combination.
    combined.segment(first, count) = combine_columns(block, rule);
  }
  return combined;
}

Results build_combined_results(std::string name, const ResultsLayout& layout,
                               const Eigen::Ref<const Eigen::VectorXd>& combined) {
  if (static_cast<std::size_t>(combined.size()) != layout.rows_) {
    throw std::logic_error(fmt::format("seismic combination: a combined column of {} rows for a layout of {}",
                                       combined.size(), layout.rows_));
  }
  Results out;
  out.name = std::move(name);
  out.result_type = ResultType::load_combination(0);
  std::size_t row = 0;
  for (const std::uint32_t id : layout.node_ids_) {
    // The layout keeps ids in map order, so the end is the right hint and insertion needs no
    // search.
    out.displacement_nodes.emplace_hint(out.displacement_nodes.end(), id, nd_from_arr(take(combined, row)));
    row += 7;
  }
  // `row` carries on from the displacements; this loop must stay between the nodes and the
  // members, as in flattening.
  for (const auto& slot : layout.reactions_) {
    out.reaction_nodes.emplace_hint(out.reaction_nodes.end(), slot.id,
                                    ReactionNodeResult{nf_from_arr(take(combined, row)), slot.location,
                                                       slot.support_id});
    row += 7;
  }
  for (const auto& slot : layout.members_) {
    std::vector<SectionForce> sections;
    sections.reserve(slot.section_count);
    for (std::size_t k = 0; k < slot.section_count; ++k) {
      // The position comes from the layout because it is not a combined quantity; only the forces
      // are read from the column.
      sections.push_back(SectionForce{layout.section_x_[slot.first_section + k],
                                      nf_from_arr(take(combined, slot.row + 7 * (kMemberBlocks + k)))});
    }
    out.member_results.emplace_hint(
        out.member_results.end(), slot.id,
        combined_member(nf_from_arr(take(combined, slot.row + 7 * kStart)),
                        nf_from_arr(take(combined, slot.row + 7 * kEnd)),
                        nf_from_arr(take(combined, slot.row + 7 * kLocalStart)),
                        nf_from_arr(take(combined, slot.row + 7 * kLocalEnd)),
                        nd_from_arr(take(combined, slot.row + 7 * kLocalDisplacementStart)),
                        nd_from_arr(take(combined, slot.row + 7 * kLocalDisplacementEnd)), std::move(sections)));
  }
  out.summary.total_displacements = out.displacement_nodes.size();
  out.summary.total_reaction_forces = out.reaction_nodes.size();
  out.summary.total_member_forces = out.member_results.size();
  // Plates have no rows in the layout, so the combined result reports none.
  out.summary.total_plate_forces = 0;
  return out;
}

Results combine_results(std::string name, std::span<const Results> inputs, const CombinationRule& rule) {
  // The layout is read from the first input, so there must be one.
  if (inputs.empty()) throw std::logic_error("seismic combination of no results");
  const ResultsLayout layout(inputs.front());
  // Left uninitialised: flattening writes every row the layout counts, one column per input.
  Eigen::MatrixXd values(static_cast<Eigen::Index>(layout.rows()), static_cast<Eigen::Index>(inputs.size()));
  for (std::size_t k = 0; k < inputs.size(); ++k) flatten_into(layout, inputs[k], values.col(static_cast<Eigen::Index>(k)));
  return build_combined_results(std::move(name), layout, combine_columns(values, rule));
}

}  // namespace keld::seismic
