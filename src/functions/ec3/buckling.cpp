/*
 * Turns a member, its member set and its design forces into buckling lengths, critical forces and
 * the flexural, torsional-flexural and lateral-torsional buckling checks. stability_stage drives
 * the sequence: restraint_info projects the set onto a straight chord, the length functions pick
 * the stretch between restraints around the member, and the reduction functions turn those lengths
 * into resistances appended to subs. Later steps reuse earlier results, so the order matters: the
 * torsional check needs the flexural critical forces and the LTB length. chain_moment_diagram
 * works separately, rebuilding the moment curve over a stretch that spans several members.
 */
#include "functions/ec3/buckling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "functions/elements/section_properties.h"
#include "functions/geometry/member_geometry.h"
#include "functions/expr/rendering.h"

namespace keld::ec3 {
namespace {

constexpr double kPi2 = std::numbers::pi * std::numbers::pi;
constexpr double kDegToRad = std::numbers::pi / 180.0;
// Imperfection factor of buckling curve b, the fallback wherever a section names no curve.
constexpr double kCurveB = 0.34;

constexpr const char* kNoteNotCollinear =
    "buckling_restraints ignored: the member set is not collinear, so restraint spacing along a chord is "
    "ill-defined — set explicit buckling lengths instead.";
// A set that is not straight and declares no restraints: its id, then the
// member length with its unit label.
constexpr std::string_view kNoteNotStraight =
    "member set {} is not straight: L_cr,y, L_cr,z and L_LT not given by the set are taken as the member "
    "length, {} {}, not the set's chain length — set explicit buckling lengths where the member can buckle "
    "over more than its own length.";
constexpr const char* kNoteExchanged =
    "L_cr about y′ is the member's L_cr,z and about z′ its L_cr,y: each principal axis lies nearer the other "
    "member axis.";
constexpr const char* kNoteLonger =
    "Principal axes halfway between the member axes: the longer of L_cr,y and L_cr,z is used about both "
    "(conservative).";
constexpr const char* kNoteNoWarping =
    "N_cr,T computed without warping stiffness (Iw missing) — conservative for open sections.";
constexpr const char* kNoteLtbSkipped = "LTB skipped: missing major-axis W or warping constant Iw";

using Point = std::array<double, 3>;

Point position(const Node& n) { return {n.x, n.y, n.z}; }
Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double distance(const Point& a, const Point& b) { return std::sqrt(dot(minus(a, b), minus(a, b))); }

// The smaller of two values, a NaN yielding the other.
double min_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// Mirrors min_number: a NaN yields the other value, where a bare std::max would depend on the
// argument order.
double max_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Sorted ascending, entries within 1e-9 of the previous kept one dropped.
void sort_positions(std::vector<double>& positions) {
  std::stable_sort(positions.begin(), positions.end());
  std::vector<double> kept;
  kept.reserve(positions.size());
  for (const double p : positions) {
    // The gap is measured from the last kept entry, not the last seen one, so a run of closely
    // spaced values cannot merge into one over a long distance. A restraint at a chain end thus
    // collapses into the end position already listed.
    if (kept.empty() || p - kept.back() >= 1e-9) kept.push_back(p);
  }
  positions = std::move(kept);
}

// 12.5·Mmax/(2.5·Mmax + 3·M_A + 4·M_B + 3·M_C) clamped to [1, 2.7], with Mmax
// the largest of 0 and the five values; nothing without a positive moment.
std::optional<double> quarter_point_formula(double m_lo, double m_a, double m_b, double m_c, double m_hi) {
  // Callers pass magnitudes. A moment falling linearly from 100 to 0 gives 1250 / (250 + 225 + 200
  // + 75) = 1.67, and a uniform one gives exactly 1.
  const double m_max = std::max({0.0, m_lo, m_a, m_b, m_c, m_hi});
  const double denominator = 2.5 * m_max + 3.0 * m_a + 4.0 * m_b + 3.0 * m_c;
  // The negated comparisons also reject NaN, which a plain "<= 0" test would let through.
  if (!(m_max > 0.0) || !(denominator > 0.0)) return std::nullopt;
  // The upper limit matters when the moment sits at the ends: with zero at the three quarter
  // points the ratio is 12.5 / 2.5 = 5, cut to 2.7.
  return std::clamp(12.5 * m_max / denominator, 1.0, 2.7);
}

// The moment about the major principal axis of a member-axis pair (my, mz),
// for principal axes at `angle_deg`.
double major_moment(const NodeForces& f, double angle_deg, bool major_is_y) {
  if (angle_deg == 0.0) return std::abs(major_is_y ? f.my : f.mz);
  const double c = std::cos(angle_deg * kDegToRad);
  const double s = std::sin(angle_deg * kDegToRad);
  // Projects the moment vector onto the rotated axis and drops the sign, since the quarter-point
  // formula takes magnitudes. At 90 degrees the principal y moment is mz and the principal z
  // moment is -my.
  return std::abs(major_is_y ? c * f.my + s * f.mz : c * f.mz - s * f.my);
}

}  // namespace

// Finds the nearest position on either side of member_mid(). With positions 0, 4 and 10 and a
// middle at 6, lo is 4 and hi is 10. Either side stays empty when no position lies there.
RestraintInfo::Segment RestraintInfo::segment(std::span<const double> positions) const {
  // The small offset puts a restraint exactly at the middle on the lower side, so rounding cannot
  // move it from one side to the other.
  const double at = member_mid() + 1e-9;
  Segment s;
  for (const double p : positions) {
    if (std::isnan(p)) continue;
    if (p <= at) {
      if (!s.lo || p > *s.lo) s.lo = p;
    } else if (!s.hi || p < *s.hi) {
      s.hi = p;
    }
  }
  return s;
}

std::optional<double> RestraintInfo::segment_len(std::span<const double> positions) const {
  const Segment s = segment(positions);
  // No length is returned unless both bounds exist, are finite and lie more than 1e-9 apart;
  // callers then fall back to the member length, which keeps a zero out of the divisions by length
  // squared.
  if (!s.lo || !s.hi || !std::isfinite(*s.lo) || !std::isfinite(*s.hi)) return std::nullopt;
  const double length = *s.hi - *s.lo;
  if (!(length > 1e-9)) return std::nullopt;
  return length;
}

// Reduces the set to positions along one chord. An empty result means there is no usable chain and
// the member's own length applies; the flag in the second field is set when the nodes stray too
// far from the chord, so the caller can explain the fallback.
RestraintChain restraint_info(const Member& member, const MemberSet* set, const ModelIndex& index) {
  if (set == nullptr) return {};
  // A lone member without declared restraints gains nothing from a chain, because its chord is the
  // member itself.
  if (set->buckling_restraints.empty() && set->member_ids.size() <= 1) return {};
  std::vector<const Member*> chain;
  for (const std::uint32_t id : set->member_ids) {
    if (const Member* m = index.member(id)) chain.push_back(m);
  }
  if (chain.empty()) return {};

  // Chain ends: the two nodes only one chain member touches; for a loop or a
  // branching set, the two chain nodes farthest apart.
  std::map<std::uint32_t, int> touches;
  // Counts how many member ends meet at each node: 1 marks a free end, 2 an interior joint, more a
  // branch.
  for (const Member* m : chain) {
    ++touches[m->start_node_id];
    ++touches[m->end_node_id];
  }
  std::vector<std::uint32_t> once;
  // The map iterates by ascending node id, so the chord runs from the end with the smaller id,
  // whatever order the set lists its members in.
  for (const auto& [id, count] : touches) {
    if (count == 1) once.push_back(id);
  }
  const Node* end_a = nullptr;
  const Node* end_b = nullptr;
  if (once.size() == 2) {
    end_a = index.node(once[0]);
    end_b = index.node(once[1]);
  } else {
    std::vector<const Node*> nodes;
    for (const auto& [id, count] : touches) {
      if (const Node* n = index.node(id)) nodes.push_back(n);
    }
    // Starting below zero lets even coincident nodes produce a pair; the length check after the
    // search then rejects them. The strict comparison keeps the first pair found on a tie.
    double farthest = -1.0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (std::size_t k = i + 1; k < nodes.size(); ++k) {
        const double d = distance(position(*nodes[i]), position(*nodes[k]));
        if (d > farthest) {
          farthest = d;
          end_a = nodes[i];
          end_b = nodes[k];
        }
      }
    }
  }
  if (end_a == nullptr || end_b == nullptr) return {};
  const Point a = position(*end_a);
  const double chain_length = distance(a, position(*end_b));
  // Guards the division that makes d a unit vector; the negated form also catches a NaN length.
  if (!(chain_length >= 1e-9)) return {};
  Point d = minus(position(*end_b), a);
  for (double& c : d) c /= chain_length;
  const auto along = [&](const Node& n) { return dot(minus(position(n), a), d); };

  for (const auto& [id, count] : touches) {
    const Node* n = index.node(id);
    if (n == nullptr) continue;
    const Point rel = minus(position(*n), a);
    const double t = dot(rel, d);
    // Distance from the chord by Pythagoras. Rounding can make the difference slightly negative
    // for a node on the line, hence the floor at zero before the root.
    const double off = std::sqrt(std::max(0.0, dot(rel, rel) - t * t));
    // A node may stray by 2 % of the chord length, so 0.2 m on a 10 m chain; one node beyond that
    // disqualifies the whole chain.
    if (off > 0.02 * chain_length) return RestraintChain{std::nullopt, true};
  }

  const Node* own_start = index.node(member.start_node_id);
  const Node* own_end = index.node(member.end_node_id);
  if (own_start == nullptr || own_end == nullptr) return {};

  RestraintInfo info;
  info.restraints_declared = !set->buckling_restraints.empty();
  // Both chain ends count as restrained in all three senses, so a set without declared restraints
  // yields the full chain length.
  info.y_positions = {0.0, chain_length};
  info.z_positions = {0.0, chain_length};
  info.torsion_positions = {0.0, chain_length};
  for (const BucklingRestraint& r : set->buckling_restraints) {
    // A restraint on a node that no chain member touches has no place on the chord and is skipped.
    if (!touches.contains(r.node_id)) continue;
    const Node* n = index.node(r.node_id);
    if (n == nullptr) continue;
    const double p = along(*n);
    if (r.restrains_local_y) info.y_positions.push_back(p);
    if (r.restrains_local_z) info.z_positions.push_back(p);
    if (r.restrains_torsion) info.torsion_positions.push_back(p);
  }
  sort_positions(info.y_positions);
  sort_positions(info.z_positions);
  sort_positions(info.torsion_positions);

  const double s = along(*own_start);
  const double e = along(*own_end);
  // The member may run against the chord, so its extent is stored in ascending order.
  info.member_start = std::min(s, e);
  info.member_end = std::max(s, e);
  for (const Member* m : chain) {
    const Node* ns = index.node(m->start_node_id);
    const Node* ne = index.node(m->end_node_id);
    if (ns == nullptr || ne == nullptr) continue;
    // Unlike the member's extent, a span keeps its own direction: start may exceed end. The moment
    // functions rely on this to place a station at start + x_frac · (end - start).
    info.spans.push_back({along(*ns), m->id, along(*ne)});
  }
  return RestraintChain{std::move(info), false};
}

double member_length(const Member& member, const ModelIndex& index, const units::UnitSystem& units) {
  const Node* a = index.node(member.start_node_id);
  const Node* b = index.node(member.end_node_id);
  // With a node missing, one length unit of the document stands in, converted to SI; a zero here
  // would end up as a divisor in the critical forces.
  if (a == nullptr || b == nullptr) return units.to_si(Dimension::Length, 1.0);
  return distance(position(*a), position(*b));
}

// Chooses each length by precedence: an explicit length is taken as it is, otherwise the
// restrained segment or, failing that, the member length is scaled by the effective length factor.
// A segment of 4 m with factor 0.7 gives 2.8 m.
BucklingLengths buckling_lengths(const MemberSet* set, const RestraintInfo* chain, double member_length) {
  if (set == nullptr) return {member_length, member_length, false, std::nullopt, std::nullopt};
  bool from_restraints = false;
  const auto about = [&](const std::optional<double>& explicit_length, const std::optional<double>& factor,
                         const std::vector<double> RestraintInfo::*bracing, std::optional<Stretch>& stretch) {
    if (explicit_length) return *explicit_length;
    double system_length = member_length;
    if (chain != nullptr) {
      if (const std::optional<double> segment = chain->segment_len(chain->*bracing)) {
        // Shared by both axes: one of them using a segment is enough to set it, even if the other
        // has an explicit length.
        from_restraints = true;
        const RestraintInfo::Segment ends = chain->segment(chain->*bracing);
        // Records the full distance between restraints, before the factor is applied, because the
        // moment diagram runs over the physical stretch.
        stretch = Stretch{*ends.lo, *ends.hi};
        system_length = *segment;
      }
    }
    return factor ? *factor * system_length : system_length;
  };
  BucklingLengths out;
  // Buckling about y deflects along local z: the z restraints brace it.
  out.y = about(set->buckling_length_y, set->effective_length_factor_y, &RestraintInfo::z_positions, out.y_stretch);
  out.z = about(set->buckling_length_z, set->effective_length_factor_z, &RestraintInfo::y_positions, out.z_stretch);
  out.from_restraints = from_restraints;
  return out;
}

PrincipalLengths principal_buckling_lengths(double l_y, double l_z, double angle_deg) {
  // Folds the angle into half a turn, since an axis and its opposite are the same axis. 170
  // degrees gives 260 mod 180 = 80 and so a deviation of 10; 90 degrees gives 0 and a deviation of
  // 90, which exchanges the lengths.
  double w = std::fmod(angle_deg + 90.0, 180.0);
  // std::fmod keeps the sign of its dividend: -100 degrees gives -10, brought back to 170 and a
  // deviation of 80.
  if (w < 0.0) w += 180.0;
  const double delta = std::abs(w - 90.0);  // degrees between principal and member axes
  if (delta < 44.5) return {l_y, l_z, LengthMapping::Unchanged};
  if (delta > 45.5) return {l_z, l_y, LengthMapping::Exchanged};
  // Within half a degree of 45 neither axis is clearly nearer, but equal lengths make the choice
  // irrelevant, so no note is triggered.
  if (l_y == l_z) return {l_y, l_z, LengthMapping::Unchanged};
  const double longer = max_number(l_y, l_z);
  return {longer, longer, LengthMapping::Longer};
}

// An explicit length wins, then the stretch between torsional restraints, then the member length.
// The two bounds carry meaning only when the flag is true; otherwise they are zero fillers.
LtbInfo ltb_length(const MemberSet* set, const RestraintInfo* chain, double member_length) {
  if (set != nullptr && set->ltb_length) return {*set->ltb_length, false, 0.0, 0.0};
  if (chain != nullptr) {
    if (const std::optional<double> length = chain->segment_len(chain->torsion_positions)) {
      const RestraintInfo::Segment s = chain->segment(chain->torsion_positions);
      return {*length, true, *s.lo, *s.hi};
    }
  }
  return {member_length, false, 0.0, 0.0};
}

// Without its own value the torsional length follows the LTB length, including one set explicitly
// there.
double torsion_length(const MemberSet* set, const LtbInfo& ltb) {
  if (set != nullptr && set->buckling_length_t) return *set->buckling_length_t;
  return ltb.length;
}

double bc(const Section& section, BucklingAxis axis) {
  if (!section.ec3) return kCurveB;
  const std::optional<BucklingCurve>& curve =
      axis == BucklingAxis::Y ? section.ec3->buckling_curve_y : section.ec3->buckling_curve_z;
  return curve ? alpha(*curve) : kCurveB;
}

double bc_lt(const Section& section) {
  if (!section.ec3 || !section.ec3->buckling_curve_lt) return kCurveB;
  return alpha(*section.ec3->buckling_curve_lt);
}

double chi_value(double alpha, double slenderness) {
  const double phi = 0.5 * (1.0 + alpha * (slenderness - 0.2) + slenderness * slenderness);
  const double chi = 1.0 / (phi + std::sqrt(phi * phi - slenderness * slenderness));
  if (std::isnan(chi)) return 1.0;
  return std::min(1.0, chi);
}

// Euler's critical force, then slenderness, then reduction. With E = 210e9, I = 1e-5 and a length
// of 4 m, n_cr is about 1295 kN; an n_rk of 1000 kN then gives a slenderness of 0.88.
FlexuralReduction chi_flexural(double alpha, double n_rk, double e_mod, double inertia, double l_cr) {
  FlexuralReduction r;
  r.n_cr = kPi2 * e_mod * inertia / (l_cr * l_cr);
  r.slenderness = std::sqrt(n_rk / r.n_cr);
  r.chi = chi_value(alpha, r.slenderness);
  return r;
}

// Finds the lowest root of the cubic that couples both flexural modes with torsion. The result
// does not exceed the smallest of the three separate critical forces.
double ncr_torsional_flexural(double ncr_y, double ncr_z, double ncr_t, double y0, double z0, double i0_sq) {
  const double n_min = min_number(ncr_y, ncr_z);
  const double start = min_number(ncr_t, n_min);
  // With the shear centre on the centroid the modes do not couple and the smallest separate force
  // is already the answer.
  const bool offset = std::abs(y0) >= 1e-12 || std::abs(z0) >= 1e-12;
  if (!offset || !(i0_sq > 0.0)) return start;
  const auto f = [&](double n) {
    return i0_sq * (ncr_y - n) * (ncr_z - n) * (ncr_t - n) - n * n * y0 * y0 * (ncr_z - n) -
           n * n * z0 * z0 * (ncr_y - n);
  };
  double lo = 0.0;
  // Stays just under start, because the cubic can vanish at start itself when one offset is zero,
  // and the sign must be read before that point.
  double hi = 0.999999999999 * start;
  // No sign change below start means that coupling does not lower the critical force.
  if (!(f(hi) <= 0.0)) return start;
  // The cubic is positive at lo and not positive at hi throughout. Eighty halvings shrink the
  // interval past double precision, so no convergence test is needed.
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (f(mid) > 0.0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// Reads the five moments from the sample nearest to each point, without interpolation, so accuracy
// follows the station spacing. Between equally near samples the earlier one wins.
std::optional<double> c1_quarter_point(std::span<const MomentSample> samples, double lo, double hi) {
  if (samples.empty()) return std::nullopt;
  const double s = hi - lo;
  const auto nearest = [&](double at) {
    const MomentSample* best = &samples.front();
    for (const MomentSample& m : samples) {
      if (std::abs(m.position - at) < std::abs(best->position - at)) best = &m;
    }
    return best->moment;
  };
  return quarter_point_formula(nearest(lo), nearest(lo + 0.25 * s), nearest(lo + 0.5 * s), nearest(lo + 0.75 * s),
                               nearest(hi));
}

std::optional<double> segment_c1(const RestraintInfo& chain, double lo, double hi, const Results& combination,
                                 const ModelIndex& index, bool major_is_y) {
  std::vector<MomentSample> samples;
  for (const RestraintInfo::Span& span : chain.spans) {
    // Members that merely touch the segment at one end are kept, as their end moment lies on its
    // boundary.
    if (std::max(span.start, span.end) < lo - 1e-9 || std::min(span.start, span.end) > hi + 1e-9) continue;
    const auto found = combination.member_results.find(span.member_id);
    if (found == combination.member_results.end()) continue;
    const MemberResult& result = found->second;
    // Each span uses the principal axis angle of its own section, since the set may mix sections.
    // Without a known section the member axes serve as principal axes.
    double angle = 0.0;
    if (const Member* m = index.member(span.member_id); m != nullptr && m->section) {
      if (const Section* section = index.section(*m->section)) angle = m->effective_principal_axis_angle(*section);
    }
    samples.push_back({span.start, major_moment(result.local_start_forces(), angle, major_is_y)});
    for (const SectionForce& f : result.section_forces()) {
      // On a reversed span from 10 to 4, a station at x_frac 0.25 lands at 8.5.
      samples.push_back({span.start + f.x_frac * (span.end - span.start), major_moment(f.forces, angle, major_is_y)});
    }
    samples.push_back({span.end, major_moment(result.local_end_forces(), angle, major_is_y)});
  }
  return c1_quarter_point(samples, lo, hi);
}

// The member's own diagram, used when no restrained segment supplies the factor. A diagram without
// moment yields 1, the value for uniform moment.
double c1_from_moment_diagram(const MemberResult& result, bool major_is_y) {
  const auto moment = [&](const NodeForces& f) { return std::abs(major_is_y ? f.my : f.mz); };
  const auto nearest = [&](double at) {
    const SectionForce* best = nullptr;
    for (const SectionForce& f : result.section_forces()) {
      if (best == nullptr || std::abs(f.x_frac - at) < std::abs(best->x_frac - at)) best = &f;
    }
    return best == nullptr ? 0.0 : moment(best->forces);
  };
  return quarter_point_formula(moment(result.local_start_forces()), nearest(0.25), nearest(0.5), nearest(0.75),
                               moment(result.local_end_forces()))
      .value_or(1.0);
}

// Elastic critical moment over the given length. The term a combines load height and section
// asymmetry as a length; a positive a lowers the result, while c1 = 1 with a = 0 gives the uniform
// moment case.
double critical_moment(double c1, double a, double e_mod, double g_mod, double i_minor, double i_w, double j,
                       double length) {
  const double euler = kPi2 * e_mod * i_minor / (length * length);
  const double root = std::sqrt(a * a + i_w / i_minor + length * length * g_mod * j / (kPi2 * e_mod * i_minor));
  return c1 * euler * (root - a);
}

// Works in SI throughout and converts at the point of display. Detail::Trace adds labels,
// substituted formulas and notes, but leaves the numeric results unchanged.
StabilityResult stability_stage(const StabilityInputs& in, std::vector<Sub>& subs, std::vector<std::string>& notes,
                                Detail detail) {
  const units::UnitSystem& u = in.units;
  const bool trace = detail == Detail::Trace;
  const std::string force_label = trace ? u.label(Dimension::Force) : std::string();
  const std::string moment_label = trace ? u.label(Dimension::Moment) : std::string();
  const std::string length_label = trace ? u.label(Dimension::Length) : std::string();
  const auto force = [&](double n) { return fnum(u.to_display(Dimension::Force, n)); };
  const auto moment = [&](double m) { return fnum(u.to_display(Dimension::Moment, m)); };

  StabilityResult r;
  r.major_is_y = in.i_y >= in.i_z;

  // Buckling lengths from the member set, mapped onto the principal axes.
  const MemberSet* set = in.index.set_of(in.member.id);
  const RestraintChain chain = restraint_info(in.member, set, in.index);
  // Points into chain, so chain.info must stay in place until the last use of info.
  const RestraintInfo* info = chain.info ? &*chain.info : nullptr;
  const double length = member_length(in.member, in.index, u);
  // The flag is raised only for a non-null set, which makes the dereferences of set below valid.
  if (trace && chain.not_collinear) {
    // Restraints along a kinked chain have no spacing to ignore unless the
    // set declares some; otherwise say which length stands in for the
    // chain's, where the set does not give its own.
    if (!set->buckling_restraints.empty()) {
      notes.emplace_back(kNoteNotCollinear);
    } else if (!(set->buckling_length_y || set->effective_length_factor_y) ||
               !(set->buckling_length_z || set->effective_length_factor_z) || !set->ltb_length) {
      notes.push_back(
          fmt::format(kNoteNotStraight, set->id, fnum(u.to_display(Dimension::Length, length)), length_label));
    }
  }
  const BucklingLengths lengths = buckling_lengths(set, info, length);
  const PrincipalLengths principal = principal_buckling_lengths(lengths.y, lengths.z, in.angle_deg);
  if (trace && principal.mapping == LengthMapping::Exchanged) notes.emplace_back(kNoteExchanged);
  if (trace && principal.mapping == LengthMapping::Longer) notes.emplace_back(kNoteLonger);
  r.l_cr_y = principal.y;
  r.l_cr_z = principal.z;
  // The stretches follow their lengths onto the principal axes.
  switch (principal.mapping) {
    case LengthMapping::Unchanged:
      r.stretch_y = lengths.y_stretch;
      r.stretch_z = lengths.z_stretch;
      break;
    case LengthMapping::Exchanged:
      r.stretch_y = lengths.z_stretch;
      r.stretch_z = lengths.y_stretch;
      break;
    // Both axes take the length of the longer one, so both also take its stretch; it stays empty
    // if that length did not come from a segment.
    case LengthMapping::Longer: {
      const std::optional<Stretch>& longer = lengths.y >= lengths.z ? lengths.y_stretch : lengths.z_stretch;
      r.stretch_y = r.stretch_z = longer;
      break;
    }
  }
  const LtbInfo ltb = ltb_length(set, info, length);
  // Left empty for an explicit or member length, as those have no position on the chord.
  if (ltb.from_segment) r.stretch_lt = Stretch{ltb.lo, ltb.hi};

  // Flexural buckling (6.3.1) of a compressed member.
  const bool buckling = in.spec.include_buckling && in.n_ed > 0.0;
  const double n_rk = in.area * in.fy;
  const double n_abs = std::abs(in.n_ed);
  if (buckling) {
    const FlexuralReduction about_y = chi_flexural(bc(in.section, BucklingAxis::Y), n_rk, in.e_mod, in.i_y, r.l_cr_y);
    const FlexuralReduction about_z = chi_flexural(bc(in.section, BucklingAxis::Z), n_rk, in.e_mod, in.i_z, r.l_cr_z);
    r.flexural = true;
    r.n_cr_y = about_y.n_cr;
    r.n_cr_z = about_z.n_cr;
    r.slenderness_y = about_y.slenderness;
    r.slenderness_z = about_z.slenderness;
    r.chi_y = about_y.chi;
    r.chi_z = about_z.chi;
    // The override replaces the reduction factors alone. Critical forces and slendernesses keep
    // their computed values, which the torsional check still needs.
    if (in.member.chi) {
      r.chi_y = r.chi_z = *in.member.chi;
      if (trace) notes.push_back(fmt::format("Flexural χ overridden by member.chi = {} (both axes).", fnum(*in.member.chi)));
    }
  }
  // from_restraints is set only when a chain was passed in, so chain.info holds a value here. The
  // lengths quoted are those about the principal axes, after any exchange.
  if (trace && lengths.from_restraints) {
    notes.push_back(fmt::format(
        "L_cr from {} (where not overridden): L_cr,y = {} {}, L_cr,z = {} {}.",
        chain.info->restraints_declared ? "buckling_restraints spacing"
                                        : "the member-set chain length (no buckling_restraints declared)",
        fnum(u.to_display(Dimension::Length, r.l_cr_y)), length_label,
        fnum(u.to_display(Dimension::Length, r.l_cr_z)), length_label));
  }
  if (buckling) {
    const double chi = min_number(r.chi_y, r.chi_z);
    const double nb_rd = chi * in.area * in.fy / in.gamma_m1;
    // Demand and capacity are converted for display, while the utilization is a ratio of SI values
    // and needs no conversion.
    subs.push_back(Sub{
        .demand_capacity = std::pair{u.to_display(Dimension::Force, n_abs), u.to_display(Dimension::Force, nb_rd)},
        .label = "Flexural buckling (6.3.1)",
        .formula = "N_Ed / (χ·A·fy/γM1)",
        .substituted = !trace ? std::string() : fmt::format("{} {} / {} {}  (χ={}, N_cr,y={} {}, N_cr,z={} {})", force(n_abs), force_label,
                                   force(nb_rd), force_label, fnum(chi), force(r.n_cr_y), force_label,
                                   force(r.n_cr_z), force_label),
        .unit = force_label,
        .utilization = n_abs / nb_rd,
    });
  }

  // Torsional and torsional-flexural buckling (6.3.1.4).
  if (buckling && in.j > 0.0) {
    // Needs ltb, which is why the LTB length is determined before this check.
    const double l_t = torsion_length(set, ltb);
    const auto [y0, z0] = elements::principal_shear_center(in.section, in.member.mirror);
    // Squared polar radius of gyration about the shear centre. Offsets of 0 and 0.05 m with (Iy +
    // Iz)/A = 0.01 m² give 0.0125 m².
    const double i0_sq = y0 * y0 + z0 * z0 + (in.i_y + in.i_z) / in.area;
    if (trace && !in.i_w) notes.emplace_back(kNoteNoWarping);
    const double i_w = in.i_w.value_or(0.0);
    r.torsional = true;
    // Warping resistance depends on the length, the G·J part does not, so a missing warping
    // constant matters most for short members.
    r.n_cr_t = (kPi2 * in.e_mod * i_w / (l_t * l_t) + in.g_mod * in.j) / i0_sq;
    r.n_cr_tf = ncr_torsional_flexural(r.n_cr_y, r.n_cr_z, r.n_cr_t, y0, z0, i0_sq);
    // The check is listed only if coupling lowers the critical force below the flexural one by
    // more than rounding; otherwise the flexural check above already covers it. The critical
    // forces are stored in either case.
    if (r.n_cr_tf < 0.999999999 * min_number(r.n_cr_y, r.n_cr_z)) {
      // Takes the curve of the weaker principal axis, z on a tie.
      const double alpha = bc(in.section, in.i_z <= in.i_y ? BucklingAxis::Z : BucklingAxis::Y);
      const double chi_tf = chi_value(alpha, std::sqrt(n_rk / r.n_cr_tf));
      const double nb_rd = chi_tf * in.area * in.fy / in.gamma_m1;
      subs.push_back(Sub{
          .demand_capacity = std::pair{u.to_display(Dimension::Force, n_abs), u.to_display(Dimension::Force, nb_rd)},
          .label = "Torsional-flexural buckling (6.3.1.4)",
          .formula = "N_Ed / (χ_TF·A·fy/γM1)",
          .substituted = !trace ? std::string() : fmt::format("{} {} / {} {}  (χTF={}, N_cr,TF={} {}, N_cr,T={} {})", force(n_abs),
                                     force_label, force(nb_rd), force_label, fnum(chi_tf), force(r.n_cr_tf),
                                     force_label, force(r.n_cr_t), force_label),
          .unit = force_label,
          .utilization = n_abs / nb_rd,
      });
    }
  }

  // Lateral-torsional buckling (6.3.2) about the major axis.
  const double m_major = r.major_is_y ? in.my_ed : in.mz_ed;
  const std::optional<double>& w_major = r.major_is_y ? in.w_y : in.w_z;
  const double rho_major = r.major_is_y ? in.rho_y : in.rho_z;
  // Bending about the major axis buckles sideways about the other one, so the minor inertia enters
  // the critical moment.
  const double i_minor = r.major_is_y ? in.i_z : in.i_y;
  if (in.spec.include_ltb && m_major != 0.0) {
    if (!w_major || !in.i_w) {
      if (trace) notes.emplace_back(kNoteLtbSkipped);
    } else {
      // The moment factor comes from the check definition first, then from the restrained segment
      // across members, and last from this member's own diagram.
      std::optional<double> c1 = in.spec.c1;
      if (!c1 && ltb.from_segment && info != nullptr) {
        c1 = segment_c1(*info, ltb.lo, ltb.hi, in.combination, in.index, r.major_is_y);
      }
      if (!c1) c1 = c1_from_moment_diagram(in.result, r.major_is_y);
      // The load height is typed into the check definition, in the document's
      // length unit; the section's z_j is in the working copy, in metres.
      const double z_g = u.to_si(Dimension::Length, in.spec.z_g);
      const double z_j = in.section.ec3 && in.section.ec3->z_j ? *in.section.ec3->z_j : 0.0;
      const double a = in.spec.c2 * z_g - in.spec.c3 * z_j;
      r.ltb = true;
      r.c1 = *c1;
      r.mcr = critical_moment(r.c1, a, in.e_mod, in.g_mod, i_minor, *in.i_w, in.j, ltb.length);
      r.chi_lt = chi_value(bc_lt(in.section), std::sqrt(*w_major * in.fy / r.mcr));
      // rho_major removes a share of the section modulus: 0.1 leaves 90 % of the resistance. The
      // slenderness above uses the full modulus.
      r.mb_rd = *w_major * (1.0 - rho_major) * r.chi_lt * in.fy / in.gamma_m1;
      r.a_lt = std::max(0.0, 1.0 - in.j / std::max(in.i_y, in.i_z));
      if (in.n_ed > 0.0) {
        // Reference slenderness for uniform moment without load height, computed only when axial
        // compression is present.
        const double mcr_0 = critical_moment(1.0, 0.0, in.e_mod, in.g_mod, i_minor, *in.i_w, in.j, ltb.length);
        r.slenderness_0 = std::sqrt(*w_major * in.fy / mcr_0);
      }
      const double m_abs = std::abs(m_major);
      subs.push_back(Sub{
          .demand_capacity =
              std::pair{u.to_display(Dimension::Moment, m_abs), u.to_display(Dimension::Moment, r.mb_rd)},
          .label = "LTB (6.3.2)",
          .formula = "Mmaj_Ed / (χLT·Wmaj·fy/γM1)",
          .substituted = !trace ? std::string() : fmt::format("{} {} / {} {}  (χLT={}, Mcr={} {})", moment(m_abs), moment_label,
                                     moment(r.mb_rd), moment_label, fnum(r.chi_lt), moment(r.mcr), moment_label),
          .unit = moment_label,
          .utilization = m_abs / r.mb_rd,
      });
    }
  }
  // Moved out last because info points into this object; nothing may read info after this.
  r.chain = std::move(chain.info);
  return r;
}

// Joins the signed principal moments of the members along the stretch into one curve, with x
// scaled to 0 to 1. It gives up rather than return a partial curve, so a missing result, missing
// axes or an uncovered end all yield nothing.
std::optional<std::vector<DiagramPoint>> chain_moment_diagram(const RestraintInfo& chain, Stretch stretch,
                                                              const Results& combination, const ModelIndex& index,
                                                              const Member& checked, double angle_deg,
                                                              bool principal_y) {
  const double span_length = stretch.hi - stretch.lo;
  if (!(span_length > 1e-9)) return std::nullopt;
  // The member's own extent: its own diagram serves.
  if (std::abs(chain.member_start - stretch.lo) <= 1e-9 && std::abs(chain.member_end - stretch.hi) <= 1e-9)
    return std::nullopt;
  const auto axes = [&](const Member& m) -> std::optional<Eigen::Matrix3d> {
    const Node* a = index.node(m.start_node_id);
    const Node* b = index.node(m.end_node_id);
    if (a == nullptr || b == nullptr) return std::nullopt;
    try {
      return geometry::local_rotation_from_positions({a->x, a->y, a->z}, {b->x, b->y, b->z}, m.rotation_angle);
    } catch (const std::logic_error&) {
      return std::nullopt;  // a member without local axes was never solved
    }
  };
  const std::optional<Eigen::Matrix3d> own = axes(checked);
  if (!own) return std::nullopt;
  const double c = std::cos(angle_deg * kDegToRad);
  const double s = std::sin(angle_deg * kDegToRad);

  std::vector<DiagramPoint> points;
  // Numbers the contributing members. A joint holds a point from both neighbours at the same x,
  // and the number tells them apart.
  std::uint32_t piece = 0;
  for (const RestraintInfo::Span& span : chain.spans) {
    const double first = std::min(span.start, span.end);
    const double last = std::max(span.start, span.end);
    // Members that only touch the stretch are skipped here, since they would add a stray point at
    // its edge.
    if (last <= stretch.lo + 1e-9 || first >= stretch.hi - 1e-9) continue;
    const auto found = combination.member_results.find(span.member_id);
    const Member* m = index.member(span.member_id);
    if (found == combination.member_results.end() || m == nullptr) return std::nullopt;
    const std::optional<Eigen::Matrix3d> its = axes(*m);
    if (!its) return std::nullopt;
    // Into the checked member's local axes; a member running the other way
    // cuts its sections from the other side, so its internal moments change
    // sign.
    Eigen::Matrix3d turn = *own * its->transpose();
    if (turn(0, 0) < 0.0) turn = -turn;
    const auto moment = [&](const NodeForces& f) {
      const Eigen::Vector3d local = turn * Eigen::Vector3d(f.mx, f.my, f.mz);
      return principal_y ? c * local.y() + s * local.z() : -s * local.y() + c * local.z();
    };
    const MemberResult& result = found->second;
    points.push_back({span.start, moment(result.local_start_forces()), piece});
    for (const SectionForce& f : result.section_forces())
      points.push_back({span.start + f.x_frac * (span.end - span.start), moment(f.forces), piece});
    // The end forces are negated to continue the sign convention of the start forces and stations.
    points.push_back({span.end, -moment(result.local_end_forces()), piece});
    ++piece;
  }
  std::erase_if(points, [&](const DiagramPoint& p) { return p.x < stretch.lo - 1e-9 || p.x > stretch.hi + 1e-9; });
  // Sorting puts reversed members in ascending order; being stable, it keeps points at the same x
  // in the order they were added.
  std::stable_sort(points.begin(), points.end(),
                   [](const DiagramPoint& a, const DiagramPoint& b) { return a.x < b.x; });
  // After trimming, the curve must still reach both ends within a millionth of the stretch. A
  // member crossing an end without a station there fails this test.
  if (points.empty() || std::abs(points.front().x - stretch.lo) > 1e-6 * span_length ||
      std::abs(points.back().x - stretch.hi) > 1e-6 * span_length)
    return std::nullopt;
  // On a stretch from 4 to 10, x = 5.5 becomes 0.25. The clamp absorbs points kept by the 1e-9
  // tolerance just outside the ends.
  for (DiagramPoint& p : points) p.x = std::clamp((p.x - stretch.lo) / span_length, 0.0, 1.0);
  return points;
}

}  // namespace keld::ec3
