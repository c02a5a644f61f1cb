#include "analysis/second_order/hinge_relaxation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/second_order/hinge_walk.h"
#include "base/number_format.h"
#include "models/results/message_codes.h"

namespace keld::second_order {

namespace hro = hinge_and_release_operations;

namespace {

// Passes of the relaxation at one state, and the secant gap below which the
// hinges agree with their curves: far below any tolerance of equilibrium.
constexpr std::uint32_t kSettlePasses = 200;
constexpr double kSettledGap = 1e-13;

constexpr std::array<std::string_view, 6> kDofNames{"vx", "vy", "vz", "mx", "my", "mz"};

std::string_view dof_name(std::size_t dof) { return dof < kDofNames.size() ? kDofNames[dof] : "?"; }
std::string_view end_name(bool end) { return end ? "end" : "start"; }

// Calls `visit(key, hinge, forces)` for every turn (mx, my, mz) of a hinge
// end with forces that is not latched as failed.
template <class Visit>
void for_each_standing_turn(const KELD& model, const hro::HingeForceMap& forces, const HingeSecantState& hinge_state,
                            Visit&& visit) {
  if (model.model.member_hinges.empty()) return;
  const HingesById hinges = hinges_by_id(model);
  for_each_forced_hinge_end(model, hinges, forces, [&](const Member& m, bool end, const MemberHinge& hinge,
                                                      const hro::HingeForces& f) {
    for (std::size_t d = 3; d < 6; ++d) {
      const HingeDofKey key{m.id, end, d};
      if (!hro::is_failed(hinge_state, key)) visit(key, hinge, f);
    }
  });
}

// A stiffness curve driven by the force of its own DOF (a turn's curve by
// its moment, a translation's by its force) read as a diagram is: by the
// deformation e = F / k_prev the DOF takes at the secant in use, the force
// x = k(x)·e with its secant and its tangent dx/de there. Read by the force
// instead, the relaxation is a fixed-point walk x → k(x)·e that diverges
// wherever the curve falls faster than k / x. Nothing when the DOF has a
// diagram, no such curve, no usable secant in use, or a table too steep to
// carry e.
std::optional<StiffnessCurveReading> self_driven_curve_reading(const MemberHinge& hinge, std::size_t dof,
                                                               const hro::HingeForces& forces,
                                                               std::optional<double> k_prev) {
  if (dof > 5 || hro::moment_rotation_for_dof(hinge, dof) != nullptr) return std::nullopt;
  const MemberStiffnessCurve* curve = hro::curve_for_dof(hinge, dof);
  if (curve == nullptr || static_cast<std::size_t>(curve->depends_on) != dof) return std::nullopt;
  if (!k_prev || !std::isfinite(*k_prev) || !(*k_prev > 0.0) || !std::isfinite(forces[dof])) return std::nullopt;
  return read_stiffness_curve_at_deformation(curve->points, curve->is_signed, forces[dof] / *k_prev);
}

}  // namespace

void latch_hinge_failures(const KELD& model, const hro::HingeForceMap& forces, HingeSecantState& hinge_state) {
  // Collected during the walk and marked after it, so that the walk reads
  // one state throughout.
  std::vector<HingeDofKey> broken;
  for_each_standing_turn(model, forces, hinge_state,
                         [&](const HingeDofKey& key, const MemberHinge& hinge, const hro::HingeForces& f) {
                           const MomentRotationCurve* diagram = hro::moment_rotation_for_dof(hinge, key.dof);
                           if (diagram != nullptr && diagram->breaks_at(f[key.dof])) broken.push_back(key);
                         });
  for (const HingeDofKey& key : broken) hro::mark_failed(hinge_state, key);
}

SecantGap relax_hinge_secants(const KELD& model, const hro::HingeForceMap& forces, HingeSecantState& hinge_state) {
  SecantGap gap;
  if (model.model.member_hinges.empty()) return gap;
  const HingesById hinges = hinges_by_id(model);
  // New secants are stored after the walk: every reading in one relaxation
  // compares against the secants the operator was built with.
  std::vector<std::pair<HingeDofKey, double>> queued;
  for_each_forced_hinge_end(model, hinges, forces, [&](const Member& m, bool end, const MemberHinge& hinge,
                                                      const hro::HingeForces& f) {
    for (std::size_t d = 0; d < 6; ++d) {
      const HingeDofKey key{m.id, end, d};
      if (hro::is_failed(hinge_state, key)) continue;
      const std::optional<double> k_prev = hro::k_used(hinge_state, key);
      const bool has_diagram = hro::moment_rotation_for_dof(hinge, d) != nullptr;

      // A diagram is read by the hinge's own rotation once a secant is in
      // use (curve_axis_mode_by_deformation); the first reading, and a
      // stiffness curve, by the force carried. Past a yielding end only the
      // rotation reading can settle at all: its gap names the connector
      // that did not.
      const bool read_by_rotation =
          has_diagram && hro::moment_rotation_for_dof(hinge, d)->moment_reading_is_ill_posed(f[d]);
      hro::AxisMode mode;
      std::optional<hro::AxisMode> by_rotation;
      if (has_diagram) by_rotation = hro::curve_axis_mode_by_deformation(hinge, d, f, k_prev);
      // Past a failure end the rotation reading carries nothing: the
      // failure is latched from the moment instead (latch_hinge_failures).
      if (by_rotation && by_rotation->kind != hro::AxisMode::Kind::Spring) by_rotation.reset();
      // A stiffness curve driven by its own force reads so too.
      if (!has_diagram && k_prev) {
        if (const auto reading = self_driven_curve_reading(hinge, d, f, k_prev)) {
          by_rotation = hro::AxisMode::spring(reading->secant);
        }
      }
      mode = by_rotation ? *by_rotation : hro::curve_axis_mode(hinge, d, &f);
      // Held, released and curve-less readings leave the stored secant.
      if (mode.kind != hro::AxisMode::Kind::Spring) continue;
      const double k = mode.stiffness;

      if (k_prev && *k_prev > 0.0 && k > 0.0) {
        const double g = std::abs(k / *k_prev - 1.0);
        if (read_by_rotation && g > gap.plateau_gap) {
          gap.plateau_gap = g;
          gap.plateau_connector = key;
        }
        if (has_diagram && g > gap.curve_gap) {
          gap.curve_gap = g;
          gap.curve_connector = key;
        }
        gap.largest = std::max(gap.largest, g);
      }
      queued.emplace_back(key, k);
    }
  });
  for (const auto& [key, k] : queued) hro::set_k_used(hinge_state, key, k);
  return gap;
}

hro::HingeForceMap settle_hinges_at(const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
                                    hro::HingeForceMap forces, HingeSecantState& hinge_state,
                                    const LoadSelector& selector, SecantGap& gap, bool latch, bool corotational) {
  const auto extract = [&](const hro::HingeForceMap& from) {
    return corotational ? extract_member_hinge_forces_corotational(model, u, from, hinge_state, selector)
                        : extract_member_hinge_forces(model, u, from, hinge_state, selector, true);
  };
  gap = SecantGap{};
  for (std::uint32_t pass = 0; pass < kSettlePasses; ++pass) {
    forces = extract(forces);
    if (latch) latch_hinge_failures(model, forces, hinge_state);
    const SecantGap pass_gap = relax_hinge_secants(model, forces, hinge_state);
    if (pass == 0) gap = pass_gap;
    // Settled: the forces just read are those of the secants kept.
    if (!(pass_gap.largest > kSettledGap)) return forces;
  }
  // The forces of the secants the state ends with.
  return extract(forces);
}

HingeRotations hinge_rotations(const KELD& model, const hro::HingeForceMap& forces,
                               const HingeSecantState& hinge_state) {
  HingeRotations out;
  for_each_standing_turn(model, forces, hinge_state,
                         [&](const HingeDofKey& key, const MemberHinge& hinge, const hro::HingeForces& f) {
                           const std::optional<double> theta =
                               hro::curve_axis_rotation(hinge, key.dof, f, hro::k_used(hinge_state, key));
                           if (theta) out.emplace(key, *theta);
                         });
  return out;
}

HingeSecantState hinge_tangent_state(const KELD& model, const hro::HingeForceMap& forces,
                                     const HingeSecantState& hinge_state, const HingeRotations* before) {
  HingeSecantState tangent = hinge_state;
  if (model.model.member_hinges.empty()) return tangent;
  // Stiffness curves driven by their own force, at their tangent dx/de.
  const HingesById hinges = hinges_by_id(model);
  for_each_forced_hinge_end(model, hinges, forces, [&](const Member& m, bool end, const MemberHinge& hinge,
                                                      const hro::HingeForces& f) {
    for (std::size_t d = 0; d < 6; ++d) {
      const HingeDofKey key{m.id, end, d};
      if (hro::is_failed(hinge_state, key)) continue;
      const auto reading = self_driven_curve_reading(hinge, d, f, hro::k_used(hinge_state, key));
      if (reading) hro::set_k_used(tangent, key, reading->tangent);
    }
  });
  for_each_standing_turn(model, forces, hinge_state,
                         [&](const HingeDofKey& key, const MemberHinge& hinge, const hro::HingeForces& f) {
                           std::optional<double> previous;
                           if (before != nullptr) {
                             if (const auto found = before->find(key); found != before->end()) {
                               previous = found->second;
                             }
                           }
                           const std::optional<double> slope =
                               hro::curve_axis_tangent(hinge, key.dof, f, hro::k_used(hinge_state, key), previous);
                           // A diagram that carries nothing further (a
                           // plateau, a falling branch) releases the turn in
                           // the tangent: a negative spring would be no
                           // stiffer, and no condensation takes it.
                           if (slope) hro::set_k_used(tangent, key, *slope > 0.0 ? *slope : 0.0);
                         });
  return tangent;
}

std::string hinge_blame(const SecantGap& gap_record, double gap) {
  if (!gap_record.plateau_connector) return {};
  const HingeDofKey& key = *gap_record.plateau_connector;
  return fmt::format(
      "The connector on member {} ({}, {}) is what did not settle: the stiffness the operator was built with is still "
      "{} % away from the one its curve asks for at the reported forces. A steep segment followed by a near-flat "
      "plateau is the usual cause; check that diagram.",
      key.member_id, end_name(key.end), dof_name(key.dof), base::fixed(100.0 * gap, 1));
}

std::optional<SolverMessage> moment_rotation_end_of_range_warning(const KELD& model,
                                                                  const hro::HingeForceMap& forces) {
  if (model.model.member_hinges.empty()) return std::nullopt;
  const HingesById hinges = hinges_by_id(model);
  std::vector<std::string> entries;
  for_each_forced_hinge_end(model, hinges, forces, [&](const Member& m, bool end, const MemberHinge& hinge,
                                                      const hro::HingeForces& f) {
    for (std::size_t d = 3; d < 6; ++d) {
      const MomentRotationCurve* diagram = hro::moment_rotation_for_dof(hinge, d);
      if (diagram == nullptr || diagram->points.empty()) continue;
      const double moment = f[d];
      const double first = diagram->points.front()[1];
      const double last = diagram->points.back()[1];
      const bool above = diagram->symmetric ? std::abs(moment) > last : moment > last;
      const bool below = !diagram->symmetric && moment < first;
      if (!above && !below) continue;
      const CurveEndBehaviour behaviour = above ? diagram->end : diagram->start;
      std::string_view word;
      if (behaviour == CurveEndBehaviour::Yielding) {
        word = "yielded";
      } else if (behaviour == CurveEndBehaviour::Failure) {
        word = "failed";
      } else {
        continue;
      }
      entries.push_back(fmt::format("hinge {} on member {} ({}, {}): {} at {} against a tabulated limit of {}",
                                    hinge.id, m.id, end_name(end), dof_name(d), word, base::fixed(moment, 4),
                                    base::fixed(above ? last : first, 4)));
    }
  });
  if (entries.empty()) return std::nullopt;
  return SolverMessage{
      std::string(kMomentRotationEndOfRangeCode),
      fmt::format(kMomentRotationEndOfRangeText,
                  fmt::join(entries, "; "))};
}

std::vector<HingeCurveStiffness> collect_hinge_curve_stiffnesses_labeled(const KELD& model,
                                                                         const hro::HingeForceMap& forces) {
  std::vector<HingeCurveStiffness> out;
  if (model.model.member_hinges.empty()) return out;
  const HingesById hinges = hinges_by_id(model);
  for (const Member& m : model.model.members) {
    const auto entry = forces.find(m.id);
    for (const bool end : {false, true}) {
      const MemberHinge* hinge = hinge_at(hinges, m, end);
      if (hinge == nullptr || !hinge->has_any_curve()) continue;
      const hro::HingeForces* f = entry == forces.end() ? nullptr : &entry->second[end ? 1 : 0];
      for (std::size_t d = 0; d < 6; ++d) {
        const hro::AxisMode mode = hro::curve_axis_mode(*hinge, d, f);
        switch (mode.kind) {
          case hro::AxisMode::Kind::NoCurve: break;
          case hro::AxisMode::Kind::Spring: out.push_back({d, m.id, end, mode.stiffness}); break;
          default: out.push_back({d, m.id, end, 0.0}); break;
        }
      }
    }
  }
  return out;
}

}  // namespace keld::second_order
