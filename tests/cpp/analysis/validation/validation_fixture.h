#pragma once
// A small but complete document that passes validation (a two-bay portal
// frame with a brace, a semi-rigid hinge, supports, loads, combinations, an
// imperfection case, self weight and result requests), and the messages that
// validate_model reports for a document, read back from its joined text.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/validation/model_validation.h"
#include "support/builders.h"

namespace keld::test {

inline KELD valid_frame() {
  // Columns at x = 0, 6, 12 m, 4 m high; beams on top; a brace in the left bay.
  KELD doc = document({node(1, 0, 0, 0), node(2, 0, 4, 0), node(3, 6, 0, 0), node(4, 6, 4, 0), node(5, 12, 0, 0),
                       node(6, 12, 4, 0)},
                      {member(1, 1, 2), member(2, 3, 4), member(3, 5, 6), member(4, 2, 4), member(5, 4, 6),
                       member(6, 1, 4, MemberType::Tension, 2)});
  Model& m = doc.model;
  m.sections.push_back(shear_section(2));
  m.sections[1].name = "brace";
  m.sections[1].wel_y = 1e-4;
  m.sections[1].wpl_y = 1.2e-4;

  NodalSupport fixed;
  fixed.id = 1;
  for (auto* c : {&fixed.x, &fixed.y, &fixed.z, &fixed.rx, &fixed.ry, &fixed.rz}) {
    *c = condition(SupportConditionType::Fixed);
  }
  NodalSupport bearing;
  bearing.id = 2;
  bearing.x = condition(SupportConditionType::Fixed);
  bearing.y = condition(SupportConditionType::PositiveOnly);
  bearing.z = condition(SupportConditionType::Fixed);
  m.nodal_supports = {fixed, bearing};
  m.nodes[0].nodal_support = 1;
  m.nodes[2].nodal_support = 1;
  m.nodes[4].nodal_support = 2;
  // The one-way bearing needs the rigid-member strategy.
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;

  // A semi-rigid beam-to-column joint at the right end of beam 4.
  MemberHinge joint;
  joint.id = 1;
  joint.hinge_type = "semi-rigid";
  joint.rotational_release_mz = 0.0;
  joint.moment_rotation_mz = MomentRotationCurve{{{0, 0}, {0.01, 8e4}, {0.03, 1e5}}, true, {}, {}};
  joint.stiffness_curve_vx = MemberStiffnessCurve{MemberStiffnessCurveDriver::N, {{0, 1e9}, {1e5, 5e8}}, false};
  m.member_hinges = {joint};
  m.members[3].end_hinge = 1;
  m.members[5].pretension = 10e3;

  MemberSet beams;
  beams.id = 1;
  beams.member_ids = {4, 5};
  beams.buckling_restraints = {BucklingRestraint{4, true, false, false}};
  m.member_sets = {beams};

  Analysis& a = doc.analysis;
  LoadCase dead;
  dead.id = 1;
  dead.name = "dead";
  dead.nodal_loads = {NodalLoad{1, 2, 5e3, {0, -1, 0}, LoadType::Force}};
  dead.distributed_loads = {DistributedLoad{1, 4, 2e3, {0, -1, 0}, 0.0, 1.0, 2e3}};
  dead.member_point_loads = {MemberPointLoad{1, 5, 0.5, {0, -1, 0}, 10e3, LoadAxes::Global}};
  LoadCase wind;
  wind.id = 2;
  wind.name = "wind";
  wind.nodal_moments = {NodalMoment{1, 6, 1e3, {0, 0, 1}, LoadType::Moment}};
  wind.distributed_loads = {DistributedLoad{2, 1, 1e3, {1, 0, 0}, 0.2, 0.8, 1.5e3}};
  wind.member_point_moments = {MemberPointMoment{1, 2, 0.25, {0, 0, 1}, 2e3, LoadAxes::Local}};
  a.load_cases = {dead, wind};
  // Self weight becomes case 3, which combination 1 names.
  a.options.enable_self_weight = true;

  LoadCombination uls;
  uls.id = 1;
  uls.name = "ULS";
  uls.load_case_factors = {{1, 1.35}, {2, 1.5}, {3, 1.35}};
  uls.limit_state = LimitState::ULS;
  LoadCombination sls;
  sls.id = 2;
  sls.name = "SLS";
  sls.load_case_factors = {{1, 1.0}, {2, 1.0}};
  sls.limit_state = LimitState::SLS;
  a.load_combinations = {uls, sls};

  ImperfectionCase imperfect;
  imperfect.imperfection_case_id = 1;
  imperfect.load_combinations = {1};
  imperfect.translation_imperfections = {TranslationImperfection{{1}, 0.01, {0, 0, 1}}};
  imperfect.sway_imperfections = {SwayImperfection{1.0 / 200.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
  a.imperfection_cases = {imperfect};

  ResultRequest reactions;
  reactions.block = ResultBlock::Reactions;
  reactions.nodes = node_selector::Nodes{{1, 3, 5}};
  reactions.components = {ResultComponent::Fx, ResultComponent::Fy, ResultComponent::Mz};
  ResultRequest beam_ends;
  beam_ends.block = ResultBlock::LocalEndForces;
  beam_ends.members = {entity_selector::MemberSets{{1}}, entity_selector::Members{{1}}};
  beam_ends.end = MemberEnd::Start;
  beam_ends.limit_state = LimitState::ULS;
  beam_ends.load_combination_ids = {1};
  a.options.result_requests = std::vector<ResultRequest>{reactions, beam_ends};
  return doc;
}

// The problems listed in the failure text of `doc`, in order; empty when the
// document passes. Fails the test when the text is not in the joined form.
inline std::vector<std::string> messages_of(const KELD& doc) {
  const auto result = validation::validate_model(doc);
  if (result.has_value()) return {};
  const std::string& text = result.error();
  std::vector<std::string> lines;
  constexpr std::string_view separator = "\n - ";
  std::size_t at = text.find(separator);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no problem listed in: " << text;
    return {"<unparsed>"};
  }
  const std::string head = text.substr(0, at);
  while (at != std::string::npos) {
    const std::size_t from = at + separator.size();
    at = text.find(separator, from);
    lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
  }
  EXPECT_EQ(head, "Model validation failed with " + std::to_string(lines.size()) + " error(s):");
  return lines;
}

}  // namespace keld::test
