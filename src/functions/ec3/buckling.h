#pragma once
// Member stability in the steel member check (EN 1993-1-1 6.3.1 and 6.3.2):
// flexural buckling about both principal axes, torsional and
// torsional-flexural buckling of a compressed member, and lateral-torsional
// buckling of a member bent about its major axis; with the buckling lengths,
// restraints and moment diagrams a member takes from its member set.
//
// Units: every model value and result read here is SI, because the checks
// run on the calculation's SI working copy (N, m, N·m, Pa). A
// `units::UnitSystem` only turns SI values into the document's display
// units for the trace and notes, and converts the one length typed into the
// check definition: the steel check's `z_g`.
//
// Axes: y′ and z′ are the section's principal axes at the member's effective
// principal angle (the section's angle, negated for a mirrored member); the
// major axis is y′ when I_y′ ≥ I_z′, else z′. Member-set lengths, factors and
// restraints are given about the member axes y and z and are mapped onto the
// principal axes here. A positive axial force is compression.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "functions/ec3/interaction.h"
#include "functions/ec3/model_index.h"
#include "functions/ec3/sub_check.h"
#include "models/results/member_result.h"
#include "models/results/results.h"
#include "models/unitychecks/unity_check_definition.h"
#include "models/units/unit_system.h"

namespace keld::ec3 {

// The straight chain of members of a member set, with the positions of its
// restraints along it. Positions are distances in metres from one chain end
// A towards the other end B; which end is A changes no result.
struct RestraintInfo {
  struct Span {
    double start = 0.0;  // position of the member's start node
    std::uint32_t member_id = 0;
    double end = 0.0;  // position of its end node
    bool operator==(const Span&) const = default;
  };
  // The entries of a position list around the member's mid-point; either
  // may be missing.
  struct Segment {
    std::optional<double> lo;
    std::optional<double> hi;
  };

  // Ascending, starting with both chain ends: where lateral displacement
  // along local y, along local z, and twist are held.
  std::vector<double> y_positions;
  std::vector<double> z_positions;
  std::vector<double> torsion_positions;
  // Every chain member whose two nodes exist, in member-set order.
  std::vector<Span> spans;
  // The checked member's own extent along the chain.
  double member_start = 0.0;
  double member_end = 0.0;
  bool restraints_declared = false;  // the set has at least one buckling restraint

  [[nodiscard]] double member_mid() const { return 0.5 * (member_start + member_end); }
  // lo: the largest entry ≤ member_mid + 1e-9; hi: the smallest entry above
  // it; NaN entries are ignored.
  [[nodiscard]] Segment segment(std::span<const double> positions) const;
  // hi − lo when both exist, are finite and differ by more than 1e-9.
  [[nodiscard]] std::optional<double> segment_len(std::span<const double> positions) const;
};

// What a member's set offers as a restraint chain: nothing (no set, or a
// set of one member without restraints, or a degenerate chain), a chain, or
// a chain that is not straight, whose restraints are then ignored.
struct RestraintChain {
  std::optional<RestraintInfo> info;
  bool not_collinear = false;
};

[[nodiscard]] RestraintChain restraint_info(const Member& member, const MemberSet* set, const ModelIndex& index);

// The distance between the member's nodes in metres; one display length unit
// when a node is missing.
[[nodiscard]] double member_length(const Member& member, const ModelIndex& index, const units::UnitSystem& units);

// A stretch of a restraint chain, by its two positions along it (metres).
struct Stretch {
  double lo = 0.0;
  double hi = 0.0;
  bool operator==(const Stretch&) const = default;
};

// Flexural buckling lengths about the member axes y and z, each the set's
// explicit length where it gives one, else the system length times the
// set's effective length factor (1 without one). The system length is the
// restraint segment around the member (z restraints for buckling about y,
// y restraints for buckling about z) where the set forms a chain, else the
// member length: a factor scales the length the set gives without it, so a
// factor of 1 changes nothing. `from_restraints` says a restraint segment
// gave at least one system length; `y_stretch` and `z_stretch` are those
// segments (absent for an explicit length or the member's own length).
struct BucklingLengths {
  double y = 0.0;
  double z = 0.0;
  bool from_restraints = false;
  std::optional<Stretch> y_stretch;
  std::optional<Stretch> z_stretch;
};
[[nodiscard]] BucklingLengths buckling_lengths(const MemberSet* set, const RestraintInfo* chain, double member_length);

// The member-axis lengths about the principal axes: unchanged while the
// principal axes lie within 44.5° of the member axes, exchanged beyond 45.5°,
// and the longer of the two about both in between.
enum class LengthMapping : std::uint8_t { Unchanged, Exchanged, Longer };
struct PrincipalLengths {
  double y = 0.0;  // about y′
  double z = 0.0;  // about z′
  LengthMapping mapping = LengthMapping::Unchanged;
};
[[nodiscard]] PrincipalLengths principal_buckling_lengths(double l_y, double l_z, double angle_deg);

// The lateral-torsional buckling length: the set's `ltb_length`, else the
// torsion-restraint segment around the member (then `from_segment` with its
// ends lo and hi), else the member length.
struct LtbInfo {
  double length = 0.0;
  bool from_segment = false;
  double lo = 0.0;
  double hi = 0.0;
};
[[nodiscard]] LtbInfo ltb_length(const MemberSet* set, const RestraintInfo* chain, double member_length);

// The torsional buckling length: the set's `buckling_length_t`, else the
// lateral-torsional length.
[[nodiscard]] double torsion_length(const MemberSet* set, const LtbInfo& ltb);

// Imperfection factor α of the section's flexural curve about y′ or z′, and
// of its lateral-torsional curve; curve b (0.34) when not given.
enum class BucklingAxis : std::uint8_t { Y, Z };
[[nodiscard]] double bc(const Section& section, BucklingAxis axis);
[[nodiscard]] double bc_lt(const Section& section);

// χ = min(1, 1/(φ + √(φ² − λ̄²))), φ = 0.5·(1 + α·(λ̄ − 0.2) + λ̄²); 1 where
// the formula gives no number (λ̄ infinite for a vanishing critical force).
[[nodiscard]] double chi_value(double alpha, double slenderness);

// Flexural buckling about one axis: N_cr = π²·E·I/L_cr², λ̄ = √(N_Rk/N_cr)
// and χ.
struct FlexuralReduction {
  double n_cr = 0.0;
  double slenderness = 0.0;
  double chi = 1.0;
};
[[nodiscard]] FlexuralReduction chi_flexural(double alpha, double n_rk, double e_mod, double inertia, double l_cr);

// The lowest root below min(N_cr,T, N_cr,y, N_cr,z) of
//   i0²·(N_cr,y − N)(N_cr,z − N)(N_cr,T − N) − N²·y0²·(N_cr,z − N) − N²·z0²·(N_cr,y − N),
// with y0, z0 the shear centre's offsets from the centroid along y′ and z′
// and i0² = y0² + z0² + (I_y′ + I_z′)/A. An offset along y′ couples twist
// with deflection along z′, i.e. with buckling about y′ (for z0 = 0 the
// cubic factors into the monosymmetric formula of EN 1993-1-3 6.2.3(7) and
// an uncoupled N_cr,z). Without an offset: min(N_cr,T, N_cr,y, N_cr,z).
[[nodiscard]] double ncr_torsional_flexural(double ncr_y, double ncr_z, double ncr_t, double y0, double z0,
                                            double i0_sq);

// One moment value along a chain: position in metres, |M_major| in N·m.
struct MomentSample {
  double position = 0.0;
  double moment = 0.0;
};

// C1 from the moments at the ends and quarter points of the segment
// [lo, hi] (the samples nearest to them, the first on ties):
// 12.5·Mmax/(2.5·Mmax + 3·M_A + 4·M_B + 3·M_C), clamped to [1, 2.7]. Nothing
// without samples or without a positive moment. The one formula serves every
// diagram; it lies below the tabulated C1 for linear and peaked diagrams and
// within 1 % above it for the parabola of a uniformly loaded span (12.5/11 ≈
// 1.136 against 1.127).
[[nodiscard]] std::optional<double> c1_quarter_point(std::span<const MomentSample> samples, double lo, double hi);

// C1 of the segment [lo, hi] of a chain from the major-axis moments of every
// chain member overlapping it that has a result in the combination, each
// taken about that member's own principal axes. Nothing when the moments
// give none.
[[nodiscard]] std::optional<double> segment_c1(const RestraintInfo& chain, double lo, double hi,
                                               const Results& combination, const ModelIndex& index,
                                               bool major_is_y);

// C1 from the member's own moment diagram (result in the principal frame):
// its end moments and the section samples nearest to 0.25, 0.5 and 0.75; 1
// for a diagram without moment.
[[nodiscard]] double c1_from_moment_diagram(const MemberResult& result, bool major_is_y);

// Elastic critical moment of a simply supported span of length L (no end
// fixity about the minor axis or for warping), with the load-height term
// a = C2·z_g − C3·z_j:
//   Mcr = C1·π²·E·I_minor/L² · (√(a² + I_w/I_minor + L²·G·J/(π²·E·I_minor)) − a).
[[nodiscard]] double critical_moment(double c1, double a, double e_mod, double g_mod, double i_minor, double i_w,
                                     double j, double length);

// What the stability stage reads of the resolved member: SI values in the
// principal frame. The records must outlive the call.
struct StabilityInputs {
  const Member& member;
  const Section& section;       // the member's section: curves, shear centre, z_j
  const MemberResult& result;   // the member's result in the principal frame
  const Results& combination;   // the combination's results (neighbours in the member set)
  const Ec3SteelSpec& spec;
  const ModelIndex& index;
  const units::UnitSystem& units;
  double fy = 0.0;
  double e_mod = 0.0;
  double g_mod = 0.0;
  double area = 0.0;            // the effective area for class 4
  std::optional<double> w_y;    // section moduli chosen by the class, about y′ and z′
  std::optional<double> w_z;
  double rho_y = 0.0;           // shear reduction of the bending resistance about y′, z′
  double rho_z = 0.0;
  double i_y = 0.0;             // principal second moments
  double i_z = 0.0;
  std::optional<double> i_w;    // warping constant, when the section gives one
  double j = 0.0;               // torsion constant
  double angle_deg = 0.0;       // effective principal angle
  double gamma_m1 = 1.0;        // already raised to at least 1e-9
  double n_ed = 0.0;            // signed design forces; N_Ed > 0 is compression
  double my_ed = 0.0;           // about y′
  double mz_ed = 0.0;           // about z′
};

// What the interaction of axial force and bending reuses. Values about y′
// and z′; the accessors give them about the major and the minor axis.
struct StabilityResult {
  bool major_is_y = true;
  // The flexural stage ran (buckling asked for and N_Ed > 0).
  bool flexural = false;
  double l_cr_y = 0.0;  // principal buckling lengths
  double l_cr_z = 0.0;
  double n_cr_y = 0.0;
  double n_cr_z = 0.0;
  double slenderness_y = 0.0;
  double slenderness_z = 0.0;
  double chi_y = 1.0;  // the member's `chi` when it overrides
  double chi_z = 1.0;
  // The torsional stage ran (flexural stage and J > 0).
  bool torsional = false;
  double n_cr_t = 0.0;
  double n_cr_tf = 0.0;
  // Lateral-torsional buckling was computed.
  bool ltb = false;
  double c1 = 1.0;
  double mcr = 0.0;
  double chi_lt = 1.0;
  double mb_rd = 0.0;
  // √(W_maj·fy/Mcr,0) under a uniform moment without load height; only with
  // compression and lateral-torsional buckling.
  std::optional<double> slenderness_0;
  double a_lt = 0.0;  // max(0, 1 − J/max(I_y′, I_z′))
  // The member's restraint chain, and the stretches of it that the buckling
  // lengths about y′ and z′ and the lateral-torsional length belong to: the
  // moment diagrams of the equivalent moment factors are read over them.
  // Absent where a length is explicit or the member's own.
  std::optional<RestraintInfo> chain;
  std::optional<Stretch> stretch_y;
  std::optional<Stretch> stretch_z;
  std::optional<Stretch> stretch_lt;

  [[nodiscard]] double chi_major() const { return major_is_y ? chi_y : chi_z; }
  [[nodiscard]] double chi_minor() const { return major_is_y ? chi_z : chi_y; }
  [[nodiscard]] double slenderness_major() const { return major_is_y ? slenderness_y : slenderness_z; }
  [[nodiscard]] double slenderness_minor() const { return major_is_y ? slenderness_z : slenderness_y; }
  [[nodiscard]] double n_cr_major() const { return major_is_y ? n_cr_y : n_cr_z; }
  [[nodiscard]] double n_cr_minor() const { return major_is_y ? n_cr_z : n_cr_y; }
};

// The moment diagram about the checked member's principal axis y′
// (`principal_y`) or z′ over the stretch [lo, hi] of its chain, gathered from
// every chain member overlapping it, as fractions of the stretch: each
// member's moments are turned into the checked member's principal frame and
// signed as the checked member signs them. Absent where the stretch is the
// member's own extent (its own diagram serves), or a member over the stretch
// has no result in the combination or no local axes.
[[nodiscard]] std::optional<std::vector<DiagramPoint>> chain_moment_diagram(const RestraintInfo& chain,
                                                                            Stretch stretch,
                                                                            const Results& combination,
                                                                            const ModelIndex& index,
                                                                            const Member& checked,
                                                                            double angle_deg, bool principal_y);

// The stability stage of the steel member check: appends the sub-checks
// "Flexural buckling (6.3.1)", "Torsional-flexural buckling (6.3.1.4)" and
// "LTB (6.3.2)" where they apply, and its notes, in that order.
// With `Detail::Numbers` the sub-checks carry their numbers only and no
// note is written.
[[nodiscard]] StabilityResult stability_stage(const StabilityInputs& in, std::vector<Sub>& subs,
                                              std::vector<std::string>& notes, Detail detail = Detail::Trace);

}  // namespace keld::ec3
