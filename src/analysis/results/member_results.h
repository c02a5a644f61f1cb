#pragma once
// Member results of one solved load case or combination: every member's end
// forces (global at the nodes, local at the work points), local end
// displacements, section forces, envelopes and internal-force series, from
// the global displacement vector. Working copy in SI.

#include <cstdint>
#include <map>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/loads/load_selection.h"
#include "functions/elements/member_element.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/keld/keld.h"
#include "models/results/member_result.h"
#include "models/results/results.h"

namespace keld::results {

using MemberResultMap = std::map<std::uint32_t, MemberResult>;

// How the displacements handed to recovery were solved (the member
// element's recovery reads it).
using SolvedAs = elements::SolvedAs;

// `loads` selects the span loads (a load case or a combination, by id, or
// none for a response to no case or combination's loads); `u`
// has one entry per DOF of the model's layout; `active` lists tension-only
// and compression-only members by engagement (a member not listed counts as
// engaged). `solved_as` says how the displacements were solved;
// `self_weight_factor` scales the self weight of cables as in the solve.
// `Rigid` members, and beams whose stiffness cannot be built, get no result.
[[nodiscard]] MemberResultMap compute_member_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& loads, const Eigen::VectorXd& u, const assembly::ActiveMap& active,
    SolvedAs solved_as, const hinge_and_release_operations::HingeForceMap& hinge_forces,
    const HingeSecantState& hinge_state, double self_weight_factor);

}  // namespace keld::results
