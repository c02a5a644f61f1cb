/*
 * Decides which ties and struts take part in the stiffness by comparing their axial forces with
 * limits scaled from one analysis option. The deciding functions share one pattern: collect the
 * positions of the members to judge, let axial_forces compute a force for each, then walk both
 * lists by the same index and write the map. All forces are known before the first entry changes,
 * so one decision cannot influence another in the same call. The map belongs to the caller and
 * carries the engagement from one solve to the next.
 */
#include "analysis/active_set/active_set.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "functions/diagnostics/diagnostics.h"
#include "functions/dof_layout/dof_layout.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/corotational.h"
#include "functions/geometry/member_geometry.h"
#include "functions/parallel/thread_pool.h"

namespace keld::active_set {

namespace {

// Below this many members the pool's dispatch costs more than the forces.
constexpr std::size_t kParallelMembers = 256;

bool is_tie(const Member& m) { return m.member_type == MemberType::Tension; }
bool is_tie_or_strut(const Member& m) {
  return m.member_type == MemberType::Tension || m.member_type == MemberType::Compression;
}
// A pretension of exactly 0 is no pretension.
bool is_pretensioned(const Member& m) { return m.tc_pretension() != 0.0; }

// An absent id reads as engaged, so an empty map disengages nothing.
bool engaged_in(const assembly::ActiveMap& active, std::uint32_t member_id) {
  const auto it = active.find(member_id);
  return it == active.end() || it->second;
}

// E·A/L0 of a tie or strut of length `l0` between its work points.
double axial_stiffness(const Member& m, const dof_layout::RecordMap<Material>& materials,
                       const dof_layout::RecordMap<Section>& sections, double l0) {
  // Must come before the optional is dereferenced below. A section that is not found leaves the
  // material null, so the second test covers both lookups.
  if (!m.section) throw std::logic_error(fmt::format("Member {} has no section.", m.id));
  const Section* section = base::find_record(sections, *m.section);
  const Material* material = section == nullptr ? nullptr : base::find_record(materials, section->material);
  if (material == nullptr) throw std::logic_error(fmt::format("Member {} lacks its section or material.", m.id));
  // In consistent units, E = 200000, A = 500 and l0 = 4000 give 25000 of force per unit of
  // elongation.
  return material->e_mod * section->area / l0;
}

// N of the members at `which` (indices into the member list), in that order.
std::vector<double> axial_forces(const KELD& doc, const std::vector<std::size_t>& which,
                                 const Eigen::Ref<const Eigen::VectorXd>& u,
                                 const dof_layout::RecordMap<Material>& materials,
                                 const dof_layout::RecordMap<Section>& sections,
                                 AxialMeasure measure = AxialMeasure::Undeformed) {
  std::vector<double> forces(which.size());
  // Without members to judge, neither the layout nor the length of `u` is looked at.
  if (which.empty()) return forces;
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  // `u` must be the full displacement vector, because the gather below picks entries by the
  // layout's DOF numbers.
  if (static_cast<std::uint64_t>(u.size()) != layout->number_of_dofs()) {
    throw std::logic_error("Displacement vector does not match the model's DOF layout.");
  }
  const dof_layout::RecordMap<Node> nodes = dof_layout::nodes_by_id(doc.model);
  const std::vector<Member>& members = doc.model.members;
  // `i` is a position in `which`, not in the member list. Each call writes only its own slot of
  // the presized result, so parallel calls need no lock.
  const auto one = [&](std::size_t i) {
    const Member& m = members[which[i]];
    const dofs::Vector14 element = layout->member_dofs(m).gather(u);
    if (measure == AxialMeasure::Undeformed) {
      forces[i] = elements::calculate_axial_force_3d(m, nodes, element, materials, sections);
      return;
    }
    // This branch adds no pretension. That is enough because the one caller that can ask for Chord
    // leaves pretensioned members out.
    const double l0 = geometry::distance(m.work_point_start(nodes), m.work_point_end(nodes));
    const double elongation = geometry::extract_corotational_deformations(m, nodes, element).d(7);
    forces[i] = elongation * axial_stiffness(m, materials, sections, l0);
  };
  if (which.size() >= kParallelMembers) {
    parallel::parallel_for(which.size(), one);
  } else {
    for (std::size_t i = 0; i < which.size(); ++i) one(i);
  }
  return forces;
}

}  // namespace

// Ids are unique keys, so the sort is decided by id alone: {7: true, 3: false} becomes (3, false),
// (7, true). Entries are taken as stored, so an id held as true and an absent id give different
// signatures although both read as engaged.
Signature signature_of(const assembly::ActiveMap& active) {
  Signature out(active.begin(), active.end());
  std::ranges::sort(out);
  return out;
}

double final_sign_slack(const KELD& doc) { return doc.analysis.options.axial_slack; }
double axial_slack_tolerance(const KELD& doc) { return 0.5 * final_sign_slack(doc); }
// With axial_slack = 100 the three values are 100, 50 and 500. The wide gap between switching off
// and on keeps a member with a force near zero from flipping at every pass.
double axial_reactivation_buffer(const KELD& doc) { return 10.0 * axial_slack_tolerance(doc); }

assembly::ActiveMap init_active_map_tie_comp(const KELD& doc) {
  assembly::ActiveMap active;
  for (const Member& m : doc.model.members) {
    if (is_tie_or_strut(m)) active.insert_or_assign(m.id, true);
  }
  return active;
}

bool update_active_set(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& u, assembly::ActiveMap& active,
                       const dof_layout::RecordMap<Material>& materials,
                       const dof_layout::RecordMap<Section>& sections, double tol, bool allow_reactivation) {
  // The tests below check the flag before the buffer, so the infinity only reaches the logged
  // event.
  const double buffer =
      allow_reactivation ? axial_reactivation_buffer(doc) : std::numeric_limits<double>::infinity();
  const std::vector<Member>& members = doc.model.members;

  std::vector<std::size_t> considered;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Pretensioned members are left out here and therefore do not appear in the summary counts
    // either.
    if (is_tie_or_strut(members[i]) && !is_pretensioned(members[i])) considered.push_back(i);
  }
  const std::vector<double> forces = axial_forces(doc, considered, u, materials, sections);

  diagnostics::ActiveMapSummary summary;
  bool changed = false;
  for (std::size_t k = 0; k < considered.size(); ++k) {
    const Member& m = members[considered[k]];
    const double n = forces[k];
    const bool tie = is_tie(m);
    const bool was = engaged_in(active, m.id);
    bool now = was;
    std::string_view reason;
    // Written so that a NaN force fails every test: it switches an engaged
    // member off and never switches one on.
    if (tie) {
      // With tol = 50 and buffer = 500, an engaged tie at -30 stays on and one at -60 goes off;
      // once off, it returns only at 500 or more.
      if (was && !(n >= -tol)) {
        now = false;
        reason = "n < -tol → OFF";
      } else if (!was && allow_reactivation && n >= buffer) {
        now = true;
        reason = "n ≥ reactivate_buffer → ON";
      }
    } else {
      if (was && !(n <= tol)) {
        now = false;
        reason = "n > +tol → OFF";
      } else if (!was && allow_reactivation && n <= -buffer) {
        now = true;
        reason = "n ≤ -reactivate_buffer → ON";
      }
    }
    if (now != was) {
      // Written only on a switch: a member without an entry that stays engaged still has none
      // afterwards.
      active.insert_or_assign(m.id, now);
      diagnostics::log_event(diagnostics::ActiveDecision{m.id, to_string(m.member_type), n, was, now, reason, tol,
                                                         buffer});
      changed = true;
    }
    if (tie) {
      // Counts the state after the decision, so on and off together give the number of ties
      // considered.
      ++(now ? summary.ties_on : summary.ties_off);
    } else {
      ++(now ? summary.struts_on : summary.struts_off);
    }
  }
  diagnostics::log_event(summary);
  return changed;
}

bool finalize_tie_strut_consistency(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& u,
                                    assembly::ActiveMap& active, const dof_layout::RecordMap<Material>& materials,
                                    const dof_layout::RecordMap<Section>& sections, AxialMeasure measure) {
  const double slack = final_sign_slack(doc);
  const std::vector<Member>& members = doc.model.members;

  std::vector<std::size_t> considered;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    // Disengaged members are skipped, so each call that returns true shrinks the engaged set. A
    // loop that solves again after each true result must end, provided nothing else switches
    // members back on.
    if (is_tie_or_strut(m) && engaged_in(active, m.id) && !is_pretensioned(m)) considered.push_back(i);
  }
  const std::vector<double> forces = axial_forces(doc, considered, u, materials, sections, measure);

  bool switched = false;
  for (std::size_t k = 0; k < considered.size(); ++k) {
    const Member& m = members[considered[k]];
    // The limit is twice the switching tolerance: with axial_slack = 100, a tie at -70 passes here
    // although update_active_set would switch it off at 50.
    const double n = forces[k];
    // A NaN force fails both tests and leaves the member as it is.
    if (is_tie(m) ? n < -slack : n > slack) {
      active.insert_or_assign(m.id, false);
      switched = true;
    }
  }
  return switched;
}

assembly::ActiveMap active_map_from_trial_displacement(const KELD& doc,
                                                       const Eigen::Ref<const Eigen::VectorXd>& u) {
  const double tol = axial_slack_tolerance(doc);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const std::vector<Member>& members = doc.model.members;

  std::vector<std::size_t> considered;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Unlike the two passes above, this one keeps pretensioned members, so they can come out
    // disengaged.
    if (is_tie_or_strut(members[i])) considered.push_back(i);
  }
  const std::vector<double> forces =
      axial_forces(doc, considered, u, context.materials_by_id, context.sections_by_id);

  assembly::ActiveMap active;
  for (std::size_t k = 0; k < considered.size(); ++k) {
    const Member& m = members[considered[k]];
    const double n = forces[k];
    // No earlier state enters, so there is no reactivation buffer: a tie at 200 is engaged even if
    // it was off before. A NaN force fails either comparison and gives a disengaged entry.
    active.insert_or_assign(m.id, is_tie(m) ? n >= -tol : n <= tol);
  }
  return active;
}

}  // namespace keld::active_set
