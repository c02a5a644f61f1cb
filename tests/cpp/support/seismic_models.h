#pragma once
// Small models for the seismic analysis tests, in SI, and the design
// spectrum they use written out from its formula.
//
// The chain: node 1 at the origin held in every component, nodes 2 … n+1
// along X at 1 m spacing, free only along X, joined by truss bars whose
// axial stiffness EA/L is the storey stiffness k_i, floor masses m_i as
// nodal masses on nodes 2 … n+1; the bars are massless (density 0). So
// M = diag(m) and K the tridiagonal matrix of a shear building.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "models/keld/keld.h"
#include "models/settings/seismic_settings.h"
#include "support/builders.h"

namespace keld::test {

constexpr double kSoftE = 1e9;  // Pa, the bars of the chain

inline SupportCondition held() { return condition(SupportConditionType::Fixed); }
inline SupportCondition released() { return condition(SupportConditionType::Free); }
inline SupportCondition spring(double k) { return condition(SupportConditionType::Spring, k); }

// Support `id` with the six conditions UX, UY, UZ, RX, RY, RZ; warping held.
inline NodalSupport support(std::uint32_t id, const std::array<SupportCondition, 6>& c) {
  NodalSupport s;
  s.id = id;
  s.x = c[0];
  s.y = c[1];
  s.z = c[2];
  s.rx = c[3];
  s.ry = c[4];
  s.rz = c[5];
  s.warping_condition = held();
  return s;
}

// A material of stiffness `e` without density.
inline Material massless(std::uint32_t id, double e) {
  Material m = steel(id);
  m.e_mod = e;
  m.density = 0.0;
  return m;
}

inline KELD shear_chain(const std::vector<double>& stiffness, const std::vector<double>& masses) {
  std::vector<Node> nodes{node(1)};
  std::vector<Member> members;
  KELD doc = document({}, {});
  doc.model.materials = {massless(1, kSoftE)};
  doc.model.sections.clear();
  for (std::size_t i = 0; i < stiffness.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    nodes.push_back(node(id + 1, static_cast<double>(id)));
    members.push_back(member(id, id, id + 1, MemberType::Truss, id));
    Section s = plain_section(id, 1);
    s.area = stiffness[i] / kSoftE;  // L = 1 m
    doc.model.sections.push_back(s);
    doc.model.nodal_masses.push_back(NodalMass{id + 1, masses[i], std::nullopt, std::nullopt, std::nullopt});
  }
  doc.model.nodes = std::move(nodes);
  doc.model.members = std::move(members);
  doc.model.nodal_supports = {support(1, {held(), held(), held(), held(), held(), held()}),
                              support(2, {released(), held(), held(), held(), held(), held()})};
  for (Node& n : doc.model.nodes) n.nodal_support = n.id == 1 ? 1 : 2;
  return doc;
}

// The spectrum of the tests: ag 2 m/s², S 1.2, TB 0.15, TC 0.5, TD 2 s,
// q 1.5, β 0.2.
inline DirectParameters test_spectrum() { return {2.0, 1.2, 0.15, 0.5, 2.0, 1.5, 0.2}; }

// Its design value at T, from the formula of the elastic-analysis design
// spectrum: rising to ag·S·η at TB, flat to TC, then ∝ 1/T and 1/T², never
// below β·ag beyond TC (η = 2.5/q).
inline double test_sd(double t) {
  const DirectParameters p = test_spectrum();
  const double eta = 2.5 / p.q;
  if (t <= p.tb) return p.ag * p.s * (2.0 / 3.0 + (eta - 2.0 / 3.0) * t / p.tb);
  if (t <= p.tc) return p.ag * p.s * eta;
  if (t <= p.td) return std::max(p.beta * p.ag, p.ag * p.s * eta * p.tc / t);
  return std::max(p.beta * p.ag, p.ag * p.s * eta * p.tc * p.td / (t * t));
}

inline SeismicAnalysisSettings spectrum_settings(std::uint32_t modes, std::vector<SeismicDirection> directions) {
  SeismicAnalysisSettings s;
  s.num_modes = modes;
  s.spectrum_x = test_spectrum();
  s.directions = std::move(directions);
  s.tolerance = 1e-12;
  s.max_iterations = 500;
  return s;
}

// ρ of the equal-damping CQC rule for frequencies wi, wj and damping xi.
inline double cqc_rho(double wi, double wj, double xi) {
  if (wi == wj) return 1.0;
  const double r = wi / wj;
  const double d = (1.0 - r * r) * (1.0 - r * r) + 4.0 * xi * xi * r * (1.0 + r) * (1.0 + r);
  return 8.0 * xi * xi * (1.0 + r) * std::pow(r, 1.5) / d;
}

}  // namespace keld::test
