#include "functions/ec3/ec3_check.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "functions/ec3/buckling.h"
#include "functions/ec3/interaction.h"
#include "functions/expr/rendering.h"
#include "functions/unity_checks/member_force.h"
#include "functions/unity_checks/status.h"

namespace keld::ec3 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSqrt3 = 1.7320508075688772;

// A partial factor below 1e-9 (or not a number) would divide by zero.
double raised_partial_factor(double gamma) { return gamma >= 1e-9 ? gamma : 1e-9; }

// The member's section and material, principal frame, class, effective
// properties and design forces, all SI.
struct Resolved {
  const Section* section = nullptr;
  const Material* material = nullptr;
  double angle_deg = 0.0;  // principal angle, negated for a mirrored member
  const MemberResult* original = nullptr;
  std::optional<MemberResult> rotated;  // when the principal axes are turned

  // The member result every stage reads: in the principal frame.
  [[nodiscard]] const MemberResult& result() const { return rotated ? *rotated : *original; }

  double fy = 0.0;
  double e_mod = 0.0, g_mod = 0.0;
  double area = 0.0;  // the effective area for class 4
  double i_y = 0.0, i_z = 0.0;  // principal
  std::optional<double> i_w;
  double j = 0.0;
  // The moduli of the resistances, by class.
  std::optional<double> w_y, w_z;
  // The plastic and elastic moduli the interaction reads (class 4: the
  // effective elastic moduli, no plastic ones).
  std::optional<double> w_pl_y, w_el_y, w_pl_z, w_el_z;
  int section_class = 1;
  double gamma_m0 = 1.0, gamma_m1 = 1.0;
  double n = 0.0, vy = 0.0, vz = 0.0, my = 0.0, mz = 0.0;
  std::optional<double> v_pl_z, v_pl_y;  // from a_sy and a_sz
  double rho_y = 0.0, rho_z = 0.0;

  [[nodiscard]] bool plastic() const { return section_class < 3; }
  [[nodiscard]] double n_rd() const { return area * fy / gamma_m0; }
  // Without a modulus the resistance is not a number; a check reads it only
  // for an axis that carries a moment, and such an axis has its modulus
  // (a check without one is not resolved).
  [[nodiscard]] double mc_y_rd() const { return w_y.value_or(kNaN) * (1.0 - rho_y) * fy / gamma_m0; }
  [[nodiscard]] double mc_z_rd() const { return w_z.value_or(kNaN) * (1.0 - rho_z) * fy / gamma_m0; }
};

// Below this fraction of the member's own forces a design force is the
// round-off of the solve, not a force: a beam bent about its strong axis
// carries weak-axis moments and shears some 1e-20 of its loads.
constexpr double kRoundOff = 1e-9;

// Sets to zero every design force that is round-off against the member's
// largest force of its kind (N, Vy, Vz; Mx, My, Mz), a force compared with
// the moments over the member length too: a member that carries only an
// axial force has no moment scale of its own. A force that is round-off
// neither adds a sub-check nor asks for a section property.
void drop_round_off(Resolved& r, double mx_abs, double length) {
  const double forces = std::max({std::fabs(r.n), std::fabs(r.vy), std::fabs(r.vz)});
  const double moments = std::max({mx_abs, std::fabs(r.my), std::fabs(r.mz)});
  const bool lever = length > 0.0 && std::isfinite(length);
  const double force_floor = kRoundOff * (lever ? std::max(forces, moments / length) : forces);
  const double moment_floor = kRoundOff * (lever ? std::max(moments, forces * length) : moments);
  for (double* f : {&r.n, &r.vy, &r.vz})
    if (std::fabs(*f) < force_floor) *f = 0.0;
  for (double* m : {&r.my, &r.mz})
    if (std::fabs(*m) < moment_floor) *m = 0.0;
}

constexpr std::string_view kNoteNoBendingY =
    "§6.2.8: |Vz_Ed| ≥ Vpl,Rd,z — no bending resistance about y is left: bending about y is not resisted";
constexpr std::string_view kNoteNoBendingZ =
    "§6.2.8: |Vy_Ed| ≥ Vpl,Rd,y — no bending resistance about z is left: bending about z is not resisted";
// Appended to the substituted formula of a bending sub-check whose
// resistance the shear force has taken.
constexpr std::string_view kNotResisted = "  (not resisted: V_Ed ≥ Vpl,Rd)";

std::expected<Resolved, std::string> resolve(const Ec3SteelSpec& spec, const Member& member,
                                             const MemberResult& member_result, const ModelIndex& index,
                                             const units::UnitSystem& units, Detail detail,
                                             std::vector<std::string>& notes) {
  const bool trace = detail == Detail::Trace;
  Resolved r;
  r.section = member.section ? index.section(*member.section) : nullptr;
  r.material = r.section != nullptr ? index.material(r.section->material) : nullptr;
  if (r.section == nullptr || r.material == nullptr) return std::unexpected(std::string(kNoSectionOrMaterial));
  const Section& s = *r.section;
  // A yield stress of zero is a material without strength (a concrete
  // given no fy): every force it carries is an infinite utilization. Below
  // zero the resistances change sign and would pass any force.
  if (!(r.material->yield_stress >= 0.0)) {
    return std::unexpected(fmt::format(kNegativeYieldStress, r.material->id,
                                       fnum(units.to_display(Dimension::Stress, r.material->yield_stress)),
                                       units.label(Dimension::Stress)));
  }

  const std::optional<Ec3SectionParams>& ec3 = s.ec3;
  const std::optional<std::uint8_t> given_class = ec3 ? ec3->section_class : std::nullopt;
  if (given_class && (*given_class < 1 || *given_class > 4)) {
    return std::unexpected(fmt::format(
        "EC3: section class {} is not 1, 2, 3 or 4 — set ec3.section_class of section {}; check skipped",
        *given_class, s.id));
  }
  r.section_class = given_class ? *given_class : (s.wpl_y ? 1 : 3);

  r.angle_deg = member.effective_principal_axis_angle(s);
  r.original = &member_result;
  if (r.angle_deg != 0.0) r.rotated = in_principal_frame(member_result, r.angle_deg);  // NaN counts as turned
  const MemberResult& frame = r.result();
  r.n = si_force(frame, MemberForceComponent::N);
  r.vy = si_force(frame, MemberForceComponent::Vy);
  r.vz = si_force(frame, MemberForceComponent::Vz);
  r.my = si_moment(frame, MemberForceComponent::My);
  r.mz = si_moment(frame, MemberForceComponent::Mz);
  drop_round_off(r, std::fabs(si_moment(frame, MemberForceComponent::Mx)), member_length(member, index, units));

  r.fy = r.material->yield_stress;
  r.e_mod = r.material->e_mod;
  r.g_mod = r.material->g_mod;
  r.area = s.area;
  std::tie(r.i_y, r.i_z) = s.principal_bending_inertias();
  r.i_w = s.i_w;
  r.j = s.j;
  r.gamma_m0 = raised_partial_factor(spec.gamma_m0);
  r.gamma_m1 = raised_partial_factor(spec.gamma_m1);

  const std::optional<double> wpl_y = s.wpl_y;
  const std::optional<double> wpl_z = s.wpl_z;
  const std::optional<double> wel_y = s.wel_y;
  const std::optional<double> wel_z = s.wel_z;
  if (r.section_class < 3) {
    r.w_y = pick_modulus(false, wpl_y, wel_y);
    r.w_z = pick_modulus(false, wpl_z, wel_z);
  } else {
    r.w_y = pick_modulus(true, wpl_y, wel_y);
    r.w_z = pick_modulus(true, wpl_z, wel_z);
  }
  r.w_pl_y = wpl_y;
  r.w_pl_z = wpl_z;
  r.w_el_y = wel_y;
  r.w_el_z = wel_z;

  std::optional<std::string> class4_note;
  if (r.section_class >= 4) {
    if (!ec3 || !ec3->a_eff) return std::unexpected(std::string(kClass4NeedsArea));
    // Gross moduli overstate a class 4 section's bending resistance about
    // either axis, so each bent axis needs its effective modulus.
    const bool bent = r.my != 0.0 || r.mz != 0.0;
    if ((bent && !ec3->wel_y_eff) || (r.mz != 0.0 && !ec3->wel_z_eff))
      return std::unexpected(std::string(kClass4NeedsModuli));
    r.area = *ec3->a_eff;
    if (ec3->wel_y_eff) r.w_y = ec3->wel_y_eff;
    if (ec3->wel_z_eff) r.w_z = ec3->wel_z_eff;
    r.w_pl_y.reset();
    r.w_pl_z.reset();
    if (ec3->wel_y_eff) r.w_el_y = r.w_y;
    if (ec3->wel_z_eff) r.w_el_z = r.w_z;
    if (trace) class4_note = "Class 4: using user-supplied effective section properties (A_eff, W_eff per EN 1993-1-5).";
  }
  // Bending about an axis whose section modulus is unknown cannot be
  // checked; a check that leaves it out would pass a member it never
  // looked at.
  if (!r.w_y && r.my != 0.0) {
    return std::unexpected(fmt::format(
        "EC3: member carries bending about y but section {} gives no section modulus (wpl_y or wel_y); "
        "check skipped",
        s.id));
  }
  if (!r.w_z && r.mz != 0.0) {
    return std::unexpected(fmt::format(
        "EC3: member carries bending about z but section {} gives no section modulus (wpl_z or wel_z); "
        "check skipped",
        s.id));
  }

  if (trace && r.angle_deg != 0.0) {
    notes.push_back(fmt::format("Principal axes y′/z′ turned {}° from the member axes: forces, inertias, section "
                                "moduli, shear areas and buckling curves are taken about them.",
                                fnum(r.angle_deg)));
  }
  if (trace && class4_note) notes.push_back(*class4_note);

  const double shear_strength = r.fy / kSqrt3;
  if (s.a_sy) r.v_pl_z = shear_strength * *s.a_sy / r.gamma_m0;
  if (s.a_sz) r.v_pl_y = shear_strength * *s.a_sz / r.gamma_m0;
  r.rho_y = shear_reduction_rho(r.vz, r.v_pl_z.value_or(0.0), s.a_sy.has_value());
  r.rho_z = shear_reduction_rho(r.vy, r.v_pl_y.value_or(0.0), s.a_sz.has_value());
  if (trace && r.rho_y > 0.0) {
    notes.push_back(
        fmt::format("§6.2.8: Vz_Ed > 0.5·Vpl,Rd,z — bending resistance about y reduced by ρ = {}", fnum(r.rho_y)));
  }
  if (trace && r.rho_z > 0.0) {
    notes.push_back(
        fmt::format("§6.2.8: Vy_Ed > 0.5·Vpl,Rd,y — bending resistance about z reduced by ρ = {}", fnum(r.rho_z)));
  }
  // A shear force at or beyond the plastic shear resistance leaves no
  // bending resistance (ρ ≥ 1): a ρ above 1 would turn the resistance
  // negative and a demand on it into a negative utilization that passes.
  if (trace && r.rho_y >= 1.0) notes.emplace_back(kNoteNoBendingY);
  if (trace && r.rho_z >= 1.0) notes.emplace_back(kNoteNoBendingZ);
  r.rho_y = std::min(r.rho_y, 1.0);
  r.rho_z = std::min(r.rho_z, 1.0);
  return r;
}

// Display units and their labels (none for `Detail::Numbers`).
struct Display {
  const units::UnitSystem& units;
  Detail detail = Detail::Trace;
  std::string force_label = detail == Detail::Trace ? units.label(Dimension::Force) : std::string();
  std::string moment_label = detail == Detail::Trace ? units.label(Dimension::Moment) : std::string();

  [[nodiscard]] bool trace() const { return detail == Detail::Trace; }

  [[nodiscard]] double force(double si) const { return units.to_display(Dimension::Force, si); }
  [[nodiscard]] double moment(double si) const { return units.to_display(Dimension::Moment, si); }
};

// The share of a resistance that a demand uses. A force the member does not
// carry uses none of it, even where the resistance is zero (a material
// without strength): 0, not 0/0.
double share(double demand, double resistance) { return demand == 0.0 ? 0.0 : demand / resistance; }

// A demand against a resistance, both SI, shown in display units.
Sub ratio_sub(std::string_view label, std::string_view formula, double demand_si, double capacity_si,
              double display_factor, const Display& show, const std::string& unit) {
  const double demand = demand_si / display_factor;
  const double capacity = capacity_si / display_factor;
  Sub sub;
  sub.demand_capacity = std::pair{demand, capacity};
  sub.label = label;
  sub.formula = formula;
  if (show.trace()) {
    sub.substituted = fmt::format("{} {} / {} {}", fnum(demand), unit, fnum(capacity), unit);
    sub.unit = unit;
  }
  sub.utilization = demand_si / capacity_si;
  return sub;
}

// Notes on what the section lacks for a force the member carries, where
// the check goes on without it: a shear force without its shear area (no
// shear check, no reduction of the bending resistance), and a class 3
// section bent about an axis that has only its plastic modulus (which
// overstates the elastic resistance).
void sub_checks_not_made(const Resolved& r, std::vector<std::string>& notes) {
  const Section& s = *r.section;
  if (r.section_class == 3) {
    if (r.my != 0.0 && !s.wel_y && s.wpl_y) {
      notes.push_back(fmt::format("section {} gives no wel_y: Bending y (6.2.5) of this class 3 section uses wpl_y, "
                                  "which overstates its elastic resistance",
                                  s.id));
    }
    if (r.mz != 0.0 && !s.wel_z && s.wpl_z) {
      notes.push_back(fmt::format("section {} gives no wel_z: Bending z (6.2.5) of this class 3 section uses wpl_z, "
                                  "which overstates its elastic resistance",
                                  s.id));
    }
  }
  if (r.vz != 0.0 && !s.a_sy) {
    notes.push_back(fmt::format(
        "section {} gives no a_sy (shear area for Vz): Shear z (6.2.6) and the reduction of 6.2.8 not checked", s.id));
  }
  if (r.vy != 0.0 && !s.a_sz) {
    notes.push_back(fmt::format(
        "section {} gives no a_sz (shear area for Vy): Shear y (6.2.6) and the reduction of 6.2.8 not checked", s.id));
  }
}

// The cross-section sub-checks (6.2.3 to 6.2.6 and 6.2.1), in their order.
void cross_section_stage(const Resolved& r, const Display& show, std::vector<Sub>& subs,
                         std::vector<std::string>& notes) {
  const units::UnitSystem& u = show.units;
  const double n_abs = std::fabs(r.n);
  if (r.n != 0.0) {
    Sub sub = ratio_sub("Axial (6.2.3/4)", "N_Ed / (A·fy/γM0)", n_abs, r.n_rd(),
                        u.si_per_display(Dimension::Force), show, show.force_label);
    if (show.trace())
      sub.substituted = fmt::format("{} / ({} · {} / {})", fnum(show.force(n_abs)),
                                  fnum(u.to_display(Dimension::Area, r.area)),
                                  fnum(u.to_display(Dimension::Stress, r.fy)), fnum(r.gamma_m0));
    subs.push_back(std::move(sub));
  }
  if (show.trace() && !r.w_y) notes.emplace_back("missing Wy (section modulus) for bending-y");
  if (show.trace()) sub_checks_not_made(r, notes);
  if (r.w_y && r.my != 0.0) {
    subs.push_back(ratio_sub("Bending y (6.2.5)", "My_Ed / (Wy·fy/γM0)", std::fabs(r.my), r.mc_y_rd(),
                             u.si_per_display(Dimension::Moment), show, show.moment_label));
    if (show.trace() && r.rho_y >= 1.0) subs.back().substituted += kNotResisted;
  }
  if (r.w_z && r.mz != 0.0) {
    subs.push_back(ratio_sub("Bending z (6.2.5)", "Mz_Ed / (Wz·fy/γM0)", std::fabs(r.mz), r.mc_z_rd(),
                             u.si_per_display(Dimension::Moment), show, show.moment_label));
    if (show.trace() && r.rho_z >= 1.0) subs.back().substituted += kNotResisted;
  }
  if (r.v_pl_z && r.vz != 0.0) {
    subs.push_back(ratio_sub("Shear z (6.2.6)", "Vz_Ed / (Avz·(fy/√3)/γM0)", std::fabs(r.vz), *r.v_pl_z,
                             u.si_per_display(Dimension::Force), show, show.force_label));
  }
  if (r.v_pl_y && r.vy != 0.0) {
    subs.push_back(ratio_sub("Shear y (6.2.6)", "Vy_Ed / (Avy·(fy/√3)/γM0)", std::fabs(r.vy), *r.v_pl_y,
                             u.si_per_display(Dimension::Force), show, show.force_label));
  }
  {
    // An axis without a section modulus carries no moment here (bending
    // about it makes the check unresolved), so its term is 0.
    const double n = share(n_abs, r.n_rd());
    const double my = share(std::fabs(r.my), r.mc_y_rd());
    const double mz = share(std::fabs(r.mz), r.mc_z_rd());
    Sub sub;
    sub.label = "Combined N+M (6.2.1)";
    sub.formula = "N/N_Rd + My/Mcy_Rd + Mz/Mcz_Rd";
    if (show.trace()) sub.substituted = fmt::format("{} + {} + {}", fnum(n), fnum(my), fnum(mz));
    sub.utilization = (n + my) + mz;
    subs.push_back(std::move(sub));
  }
}

// The interaction of 6.3.3 with the cross-section resistances only, for a
// check that leaves member buckling out.
void simplified_interaction(const Resolved& r, Detail detail, std::vector<Sub>& subs) {
  const bool y_major = r.i_y >= r.i_z;
  const double n = std::fabs(r.n) / r.n_rd();
  const double m_y = share(std::fabs(r.my), r.mc_y_rd());
  const double m_z = share(std::fabs(r.mz), r.mc_z_rd());
  const double m_maj = y_major ? m_y : m_z;
  const double m_min = y_major ? m_z : m_y;
  Sub sub;
  sub.label = "Buckling interaction (6.3.3)";
  sub.formula = "N/Nb_Rd + Mmaj/Mb_Rd + Mmin/Mc_Rd";
  if (detail == Detail::Trace) sub.substituted = fmt::format("{} + {} + {}", fnum(n), fnum(m_maj), fnum(m_min));
  sub.utilization = n + m_maj + m_min;
  subs.push_back(std::move(sub));
}

// Whether the section is an open I or H section for kzz of Annex B: its
// warping constant is of the order of an I-section's, I_w > 0.1·I_minor·(h/2)².
bool is_i_section(const Resolved& r) {
  const Section& s = *r.section;
  if (!s.i_w) return false;
  const double i_minor = std::min(r.i_y, r.i_z);
  if (!s.h) return *s.i_w > 0.0;
  const double h = *s.h;
  if (!(h > 0.0)) return false;
  return *s.i_w > 0.1 * i_minor * (h / 2.0) * (h / 2.0);
}

// The lowest elastic critical force that the axial force reaches among
// those the factors of Annex A divide by through 1 − N_Ed/N_cr (N_cr,T and
// N_cr,TF only when the torsional stage computed them), with its name.
struct CriticalForce {
  std::string_view name;
  double value = 0.0;
};
std::optional<CriticalForce> critical_force_reached(double n_ed, const StabilityResult& st) {
  std::optional<CriticalForce> reached;
  const auto offer = [&](std::string_view name, double n_cr) {
    if (n_ed >= n_cr && (!reached || n_cr < reached->value)) reached = CriticalForce{name, n_cr};
  };
  offer("N_cr,y", st.n_cr_y);
  offer("N_cr,z", st.n_cr_z);
  if (st.torsional) {
    offer("N_cr,T", st.n_cr_t);
    offer("N_cr,TF", st.n_cr_tf);
  }
  return reached;
}

// Where the moment diagrams of the equivalent moment factors come from:
// the member's own result, or, over a stretch of its member set's chain,
// the results of the chain's members in the combination.
struct MomentDiagrams {
  const Member& member;
  const Results& combination;
  const ModelIndex& index;

  // The shape of the moment about y′ (`about_y`) or z′ over `stretch`, or
  // over the member where there is none. An axis whose design moment is
  // round-off has no moment: its factor is 1, whatever the diagram of
  // round-off looks like.
  [[nodiscard]] MomentShape shape(const Resolved& r, const StabilityResult& st, bool about_y,
                                  const std::optional<Stretch>& stretch) const {
    if ((about_y ? r.my : r.mz) == 0.0) return {MomentKind::Zero, 1.0};
    if (stretch && st.chain) {
      if (const auto points =
              chain_moment_diagram(*st.chain, *stretch, combination, index, member, r.angle_deg, about_y))
        return moment_shape_of(*points);
    }
    return moment_shape(r.result(), about_y ? 1 : 0);
  }
};

// A member bent about its major axis, checked for lateral-torsional
// buckling, whose section gives no warping constant: its section id.
// Without i_w the check cannot tell an open section from a closed one, and
// takes the one that needs no lateral-torsional buckling in 6.3.3.
constexpr std::string_view kNoteTakenNotTorsionSusceptible =
    "§6.3.3: the member is taken as not susceptible to torsional deformation because section {} gives no i_w — "
    "for an open section not restrained against twist give i_w, or the interaction may be unconservative";

// The interaction of compression and bending with the member's buckling
// resistances (eqs. 6.61 and 6.62), by Annex A or Annex B.
void member_interaction(const Resolved& r, const Ec3SteelSpec& spec, const StabilityResult& st, const Display& show,
                        const MomentDiagrams& diagrams, std::vector<Sub>& subs, std::vector<std::string>& notes) {
  const Detail detail = show.detail;
  const bool trace = show.trace();
  const bool y_major = r.i_y >= r.i_z;
  const auto major = [y_major](auto y, auto z) { return y_major ? y : z; };
  const auto minor = [y_major](auto y, auto z) { return y_major ? z : y; };
  const double n = r.n;
  const double n_rk = r.area * r.fy;
  const double n_y = n / (st.chi_major() * n_rk / r.gamma_m1);
  const double n_z = n / (st.chi_minor() * n_rk / r.gamma_m1);
  const double m_maj_ed = std::fabs(major(r.my, r.mz));
  const double m_min_ed = std::fabs(minor(r.my, r.mz));
  // A missing modulus belongs to an axis without moment, whose term is 0.
  const double w_maj = major(r.w_y, r.w_z).value_or(kNaN);
  const double w_min = minor(r.w_y, r.w_z).value_or(kNaN);
  const double mb_rd = st.ltb ? st.mb_rd : w_maj * (1.0 - major(r.rho_y, r.rho_z)) * r.fy / r.gamma_m1;
  const double mc_min_rd = w_min * (1.0 - minor(r.rho_y, r.rho_z)) * r.fy / r.gamma_m1;
  const MomentShape shape_maj = diagrams.shape(r, st, y_major, y_major ? st.stretch_y : st.stretch_z);
  const MomentShape shape_min = diagrams.shape(r, st, !y_major, y_major ? st.stretch_z : st.stretch_y);

  InteractionFactors k;
  if (spec.interaction_method == InteractionMethod::AnnexA) {
    // Annex A's factors hold the amplification 1/(1 − N_Ed/N_cr), which has
    // no meaning once the axial force reaches an elastic critical force: the
    // member cannot carry N_Ed at all. The sub-check is then not computable
    // (it governs and fails the member) rather than a number made from a
    // vanishing gap.
    if (const std::optional<CriticalForce> reached = critical_force_reached(std::fabs(n), st)) {
      Sub sub;
      sub.label = kInteractionLabel;
      sub.formula = kInteractionFormula;
      sub.utilization = std::numeric_limits<double>::quiet_NaN();
      if (trace) {
        sub.substituted = fmt::format("N_Ed = {} {} ≥ {} = {} {}", fnum(show.force(std::fabs(n))), show.force_label,
                                      reached->name, fnum(show.force(reached->value)), show.force_label);
        notes.push_back(fmt::format(
            "§6.3.3 Method 1 (Annex A): the axial force reaches the elastic critical force {}; the interaction "
            "factors are not defined there and the member cannot carry N_Ed.",
            reached->name));
      }
      subs.push_back(std::move(sub));
      return;
    }
    AnnexAInput in;
    in.torsional_stage_ran = st.torsional;
    in.n_cr_t = st.n_cr_t;
    in.n_cr_tf = st.n_cr_tf;
    in.w_pl_y = major(r.w_pl_y, r.w_pl_z);
    in.w_el_y = major(r.w_el_y, r.w_el_z);
    in.w_pl_z = minor(r.w_pl_y, r.w_pl_z);
    in.w_el_z = minor(r.w_el_y, r.w_el_z);
    in.ltb_computed = st.ltb;
    in.lambda_0 = st.slenderness_0.value_or(0.0);
    in.chi_lt = st.chi_lt;
    in.c1 = st.c1;
    in.a_lt = st.a_lt;
    in.cmy = spec.cmy;
    in.cmz = spec.cmz;
    in.cm_lt = spec.cm_lt;
    in.n_ed = std::fabs(n);
    in.area = r.area;
    in.fy = r.fy;
    in.gamma_m0 = r.gamma_m0;
    in.gamma_m1 = r.gamma_m1;
    in.chi_y = st.chi_major();
    in.lambda_y = st.slenderness_major();
    in.n_cr_y = st.n_cr_major();
    in.chi_z = st.chi_minor();
    in.lambda_z = st.slenderness_minor();
    in.n_cr_z = st.n_cr_minor();
    in.m_y_ed = m_maj_ed;
    in.m_z_ed = m_min_ed;
    in.cmy0 = cm0_annex_a(shape_maj, std::fabs(n) / in.n_cr_y);
    in.cmz0 = cm0_annex_a(shape_min, std::fabs(n) / in.n_cr_z);
    in.plastic = r.plastic();
    const AnnexAFactors f = annex_a_factors(in);
    if (trace) notes.push_back(annex_a_note(f));
    k = f.k;
  } else {
    AnnexBInput in;
    in.cmy = spec.cmy.value_or(cm_annex_b(shape_maj));
    in.cmz = spec.cmz.value_or(cm_annex_b(shape_min));
    // CmLT belongs to the length between torsional restraints, which need
    // not be the major axis's buckling length.
    if (spec.cm_lt) {
      in.cm_lt = *spec.cm_lt;
    } else if (spec.cmy || st.stretch_lt == (y_major ? st.stretch_y : st.stretch_z)) {
      in.cm_lt = in.cmy;
    } else {
      in.cm_lt = cm_annex_b(diagrams.shape(r, st, y_major, st.stretch_lt));
    }
    in.lambda_y = st.slenderness_major();
    in.lambda_z = st.slenderness_minor();
    in.n_y = n_y;
    in.n_z = n_z;
    in.torsion_susceptible = st.ltb && st.slenderness_0 && *st.slenderness_0 > 0.2;
    in.i_section = is_i_section(r);
    in.plastic = r.plastic();
    k = annex_b_kij(in);
    if (trace) notes.push_back(annex_b_note(in, k));
  }
  if (trace && spec.include_ltb && m_maj_ed != 0.0 && !r.i_w)
    notes.push_back(fmt::format(kNoteTakenNotTorsionSusceptible, r.section->id));
  subs.push_back(interaction_sub_check(n_y, n_z, share(m_maj_ed, mb_rd), share(m_min_ed, mc_min_rd), k, detail));
}

}  // namespace

EntityUnityResult unresolved(std::uint32_t member_id, std::uint32_t combination_id, std::string_view message) {
  EntityUnityResult out;
  out.entity = entity_ref::Member{member_id};
  out.utilization = kNaN;
  out.demand = kNaN;
  out.message = std::string(message);
  out.governing_combination_id = combination_id;
  out.status = UnityStatus::Indeterminate;
  return out;
}

double si_force(const MemberResult& result, MemberForceComponent component) {
  return unity_checks::member_force(result, component, aggregation::MaxAbs{}).value;
}

double si_moment(const MemberResult& result, MemberForceComponent component) { return si_force(result, component); }

MemberResult in_principal_frame(const MemberResult& result, double angle_deg) {
  const double theta = angle_deg * (std::numbers::pi / 180.0);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const auto turn = [c, s](NodeForces& f) {
    const double fy = f.fy, fz = f.fz, my = f.my, mz = f.mz;
    f.fy = c * fy + s * fz;
    f.fz = -s * fy + c * fz;
    f.my = c * my + s * mz;
    f.mz = -s * my + c * mz;
  };
  MemberResult out = result;
  if (out.local_start_forces_block()) turn(*out.local_start_forces_block());
  if (out.local_end_forces_block()) turn(*out.local_end_forces_block());
  if (out.holds_lists()) {
    for (SectionForce& f : out.edit_section_forces()) turn(f.forces);
    for (SectionForce& f : out.edit_internal_force_series()) turn(f.forces);
    for (SectionForce& f : out.edit_span_peaks()) turn(f.forces);
  }
  out.set_local_maximums_block(std::nullopt);
  out.set_local_minimums_block(std::nullopt);
  return out;
}

std::optional<double> pick_modulus(bool prefer_elastic, std::optional<double> plastic, std::optional<double> elastic) {
  const std::optional<double>& first = prefer_elastic ? elastic : plastic;
  const std::optional<double>& second = prefer_elastic ? plastic : elastic;
  return first ? first : second;
}

double shear_reduction_rho(double shear_force, double v_pl_rd, bool shear_area_given) {
  if (!shear_area_given || !(v_pl_rd > 0.0) || !(std::fabs(shear_force) > 0.5 * v_pl_rd)) return 0.0;
  const double t = 2.0 * std::fabs(shear_force) / v_pl_rd - 1.0;
  return t * t;
}

std::optional<std::size_t> governing_sub_check(const std::vector<Sub>& subs) {
  std::optional<std::size_t> best;
  std::optional<std::size_t> not_a_number;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const double u = subs[i].utilization;
    if (std::isnan(u)) {
      if (!not_a_number) not_a_number = i;
    } else if (u > 0.0 && (!best || u > subs[*best].utilization)) {
      best = i;
    }
  }
  if (best && std::isinf(subs[*best].utilization)) return best;
  return not_a_number ? not_a_number : best;
}

EntityUnityResult member_result_from(const std::vector<Sub>& subs, const std::vector<std::string>& notes,
                                     std::uint32_t member_id, std::uint32_t combination_id,
                                     const std::array<double, 3>& thresholds) {
  EntityUnityResult out;
  out.entity = entity_ref::Member{member_id};
  out.trace.reserve(subs.size() + 1);
  const auto step = [](const Sub& sub, std::string_view label, std::string_view formula, std::string substituted) {
    CalcStep c{std::string(label), std::string(formula), std::move(substituted), sub.utilization, sub.unit,
               std::nullopt, std::nullopt};
    if (sub.demand_capacity) {
      c.demand = sub.demand_capacity->first;
      c.capacity = sub.demand_capacity->second;
    }
    return c;
  };
  for (const Sub& sub : subs) out.trace.push_back(step(sub, sub.label, sub.formula, sub.substituted));

  std::vector<std::string> all_notes = notes;
  const std::optional<std::size_t> governing = governing_sub_check(subs);
  if (governing) {
    const Sub& g = subs[*governing];
    out.trace.push_back(step(g, "Governing", g.label, fmt::format("UC = {}", fnum(g.utilization))));
    out.utilization = g.utilization;
    if (std::isnan(g.utilization)) all_notes.push_back(fmt::format("{}: not computable", g.label));
  }
  out.demand = out.utilization;
  out.capacity = 1.0;
  if (!all_notes.empty()) out.message = fmt::format("{}", fmt::join(all_notes, "; "));
  out.governing_combination_id = combination_id;
  out.status = unity_checks::status_from_utilization(out.utilization, thresholds);
  return out;
}

namespace {

// Every stage of the check for one member and combination, in their order:
// the sub-checks and notes, or the message of a check that cannot be
// resolved.
std::expected<void, std::string> run_stages(const Ec3SteelSpec& spec, const Member& member,
                                            const MemberResult& member_result, const Results& combination,
                                            const ModelIndex& index, const units::UnitSystem& units, Detail detail,
                                            std::vector<Sub>& subs, std::vector<std::string>& notes) {
  std::expected<Resolved, std::string> resolved = resolve(spec, member, member_result, index, units, detail, notes);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const Resolved& r = *resolved;

  const Display show{units, detail};
  cross_section_stage(r, show, subs, notes);
  const StabilityInputs stability_in{member,  *r.section, r.result(), combination, spec,       index,
                                     units,   r.fy,       r.e_mod,    r.g_mod,     r.area,     r.w_y,
                                     r.w_z,   r.rho_y,    r.rho_z,    r.i_y,       r.i_z,      r.i_w,
                                     r.j,     r.angle_deg, r.gamma_m1, r.n,        r.my,       r.mz};
  const StabilityResult stability = stability_stage(stability_in, subs, notes, detail);
  if (r.n > 0.0) {
    if (spec.include_buckling) {
      member_interaction(r, spec, stability, show, MomentDiagrams{member, combination, index}, subs, notes);
    } else {
      simplified_interaction(r, detail, subs);
    }
  }
  return {};
}

}  // namespace

std::optional<EntityUnityResult> evaluate_member(const UnityCheckDefinition& definition, const Ec3SteelSpec& spec,
                                                 const Member& member, const MemberResult& member_result,
                                                 const Results& combination, std::uint32_t combination_id,
                                                 const ModelIndex& index, const units::UnitSystem& units) {
  std::vector<Sub> subs;
  std::vector<std::string> notes;
  const auto ran =
      run_stages(spec, member, member_result, combination, index, units, Detail::Trace, subs, notes);
  if (!ran) return unresolved(member.id, combination_id, ran.error());
  return member_result_from(subs, notes, member.id, combination_id, definition.thresholds);
}

MemberUtilization member_utilization(const Ec3SteelSpec& spec, const Member& member,
                                     const MemberResult& member_result, const Results& combination,
                                     const ModelIndex& index, const units::UnitSystem& units,
                                     std::vector<Sub>& scratch) {
  scratch.clear();
  std::vector<std::string> no_notes;
  if (!run_stages(spec, member, member_result, combination, index, units, Detail::Numbers, scratch, no_notes))
    return {kNaN, true};
  const std::optional<std::size_t> governing = governing_sub_check(scratch);
  return {governing ? scratch[*governing].utilization : 0.0, false};
}

}  // namespace keld::ec3
