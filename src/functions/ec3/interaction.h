#pragma once
// The interaction of axial compression and bending of the steel member
// check (EN 1993-1-1 6.3.3): the shape of a moment diagram, the equivalent
// uniform moment factors, and the interaction factors of Method 1 (Annex A)
// and Method 2 (Annex B).
//
// "y" and "z" here are the major and the minor principal axis (y′ when
// I_y′ ≥ I_z′, else z′). All values are SI or pure numbers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "functions/ec3/sub_check.h"
#include "models/results/member_result.h"

namespace keld::ec3 {

// How a moment diagram runs along the member.
enum class MomentKind : std::uint8_t {
  Zero = 0,    // no moment anywhere
  Linear = 1,  // straight between the end moments; psi is their ratio
  Curved = 2,  // like a distributed load
  Peaked = 3,  // like a concentrated load
};

struct MomentShape {
  MomentKind kind = MomentKind::Zero;
  // Linear: the smaller over the larger end moment. Curved and Peaked: the
  // other end moment over the larger one, M_h (1 without end moments). In
  // [−1, 1].
  double psi = 1.0;
  // Curved and Peaked: the span moment M_s (the moment where the diagram
  // departs most from the straight line between its ends) against the end
  // moment M_h, as α_h = M_h/M_s when |M_s| > |M_h| (`span_dominant`) and
  // as α_s = M_s/M_h otherwise; α_h = 0 without end moments.
  double alpha = 0.0;
  bool span_dominant = true;
  // Curved and Peaked with end moments: π²·E·I·|δ|max/(L²·|M|max), with δ
  // the deflection the diagram bends a simply supported length into.
  std::optional<double> deflection_ratio;

  bool operator==(const MomentShape&) const = default;
};

// One point of a moment diagram: x the fraction of the length, the signed
// moment, and which piece it belongs to (the points of one member; the
// diagram is smooth within a piece and may kink between pieces).
struct DiagramPoint {
  double x = 0.0;
  double moment = 0.0;
  std::uint32_t piece = 0;
};

// The shape of a diagram whose points run in x order from 0 to 1. Straight
// within 2 % of the largest moment is Linear; otherwise the deviations from
// the straight line at the quarter points tell a parabola ((δ¼ + δ¾)/δ½ =
// 1.5) from a triangle (1.0), split at 1.25.
[[nodiscard]] MomentShape moment_shape_of(std::span<const DiagramPoint> points);

// The shape of my (axis 1) or mz (axis 0) along the member: the start
// forces at 0, the section samples at their fractions, the negated end
// forces at 1.
[[nodiscard]] MomentShape moment_shape(const MemberResult& result, int axis);

// Cmi,0 of Annex A (Table A.2); `n_over_ncr` = N_Ed / N_cr,i, clamped to [0,
// 1]. A span load beside end moments takes the general form 1 + (π²·E·I·|δ|/
// (L²·|M|) − 1)·N_Ed/N_cr,i; a span load alone the rows of the simply
// supported member.
[[nodiscard]] double cm0_annex_a(const MomentShape& shape, double n_over_ncr);
// Cm of Annex B (Table B.3): a span load with end moments by α_h or α_s
// and ψ.
[[nodiscard]] double cm_annex_b(const MomentShape& shape);

struct InteractionFactors {
  double kyy = 0.0;
  double kyz = 0.0;
  double kzy = 0.0;
  double kzz = 0.0;

  bool operator==(const InteractionFactors&) const = default;
};

struct AnnexBInput {
  double cmy = 1.0;
  double cmz = 1.0;
  double cm_lt = 1.0;
  double lambda_y = 0.0;  // flexural slenderness, major axis
  double lambda_z = 0.0;  // flexural slenderness, minor axis
  double n_y = 0.0;       // N_Ed / (χ_y·N_Rk/γM1)
  double n_z = 0.0;       // N_Ed / (χ_z·N_Rk/γM1)
  bool torsion_susceptible = false;  // lateral-torsional buckling can occur (Table B.2)
  bool i_section = false;            // open I or H section (kzz of Table B.1)
  bool plastic = false;              // class 1 or 2
};

// kyy, kyz, kzy, kzz of Tables B.1 (not susceptible to torsional
// deformation) and B.2 (susceptible).
[[nodiscard]] InteractionFactors annex_b_kij(const AnnexBInput& in);

struct AnnexAInput {
  bool torsional_stage_ran = false;
  double n_cr_t = 0.0;   // N_cr,T, when the torsional stage ran
  double n_cr_tf = 0.0;  // N_cr,TF, when the torsional stage ran
  std::optional<double> w_pl_y, w_el_y, w_pl_z, w_el_z;
  bool ltb_computed = false;
  double lambda_0 = 0.0;  // λ̄0: lateral-torsional slenderness under uniform moment
  double chi_lt = 1.0;
  double c1 = 1.0;
  double a_lt = 0.0;  // 1 − I_T / I_y, not below 0
  std::optional<double> cmy, cmz, cm_lt;  // the user's values in place of the derived ones
  double n_ed = 0.0;  // |N_Ed|
  double area = 0.0;
  double fy = 0.0;
  double gamma_m0 = 1.0;
  double gamma_m1 = 1.0;
  double chi_y = 1.0, lambda_y = 0.0, n_cr_y = 0.0;
  double chi_z = 1.0, lambda_z = 0.0, n_cr_z = 0.0;
  double m_y_ed = 0.0;  // |M_y,Ed|
  double m_z_ed = 0.0;  // |M_z,Ed|
  double cmy0 = 1.0;
  double cmz0 = 1.0;
  bool plastic = false;  // class 1 or 2
};

struct AnnexAFactors {
  double mu_y = 1.0, mu_z = 1.0;
  double w_y = 1.0, w_z = 1.0;
  double npl = 0.0;
  double cmy = 1.0, cmz = 1.0, cm_lt = 1.0;
  double cyy = 1.0, cyz = 1.0, czy = 1.0, czz = 1.0;
  InteractionFactors k;
  bool ltb_branch = false;  // the member is susceptible to torsional deformation
};

// The factors of Annex A (Tables A.1 and A.2). n_pl is N_Ed / (N_Rk/γM1),
// as the annex defines it; the plastic moment terms of b_LT … e_LT are the
// cross-section resistances (γM0).
[[nodiscard]] AnnexAFactors annex_a_factors(const AnnexAInput& in);

// The texts of the two methods' notes.
[[nodiscard]] std::string annex_a_note(const AnnexAFactors& f);
[[nodiscard]] std::string annex_b_note(const AnnexBInput& in, const InteractionFactors& k);

// The sub-check of eqs. 6.61 and 6.62: n_y + kyy·m_maj + kyz·m_min and
// n_z + kzy·m_maj + kzz·m_min, the greater of the two (NaN when either is:
// a value that could not be computed is never hidden).
// The label and formula of that sub-check.
inline constexpr std::string_view kInteractionLabel = "Buckling interaction (6.3.3)";
inline constexpr std::string_view kInteractionFormula =
    "max over eq. 6.61/6.62: N/(χ·N_Rk/γM1) + kyy·Mmaj/Mb_Rd + kyz·Mmin/Mc_Rd";

// Without its substituted formula for `Detail::Numbers`.
[[nodiscard]] Sub interaction_sub_check(double n_y, double n_z, double m_maj, double m_min,
                                        const InteractionFactors& k, Detail detail = Detail::Trace);

}  // namespace keld::ec3
