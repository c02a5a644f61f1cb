/*
 * Defines how the analysis options, and the result requests inside them, look in JSON. Each choice
 * enumeration has a table of the names written and, where several spellings are read, a table of
 * those. The records then list their fields with the rule for a missing key and for an absent
 * value. AnalysisOptions is the outermost record: its fields lead to the enumerations, and its
 * result requests lead on to the node selector and its two alternatives.
 */
#pragma once
// The JSON form of the declarations in analysis_options.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/settings/analysis_options.h"
#include "json/record.h"
#include "json/tagged.h"
#include "models/loads/limit_state_json.h"
#include "models/unitychecks/entity_selector_json.h"
#include "models/settings/unit_settings_json.h"

namespace keld::json {

// ---- choice enumerations --------------------------------------------------

template <>
struct Enum<Dimensionality> {
  // Names stand in the order of the enumerators, here TwoD and then ThreeD; swapping them would
  // swap the meaning of written documents.
  static constexpr std::array<std::string_view, 2> names{"2D", "3D"};
  // The spellings read, each paired with its value. The written names must be among them, or a
  // document written here could not be read back.
  static constexpr std::array<std::pair<std::string_view, Dimensionality>, 4> accepted{{
      {"2D", Dimensionality::TwoD},
      {"2d", Dimensionality::TwoD},
      {"3D", Dimensionality::ThreeD},
      {"3d", Dimensionality::ThreeD},
  }};
};

// Spellings are listed one by one, so a mix such as "LINear" has no entry. The written "LINEAR"
// differs from the "Linear" that debug_name gives for messages, but both are accepted.
template <>
struct Enum<AnalysisOrder> {
  static constexpr std::array<std::string_view, 2> names{"LINEAR", "NONLINEAR"};
  static constexpr std::array<std::pair<std::string_view, AnalysisOrder>, 6> accepted{{
      {"LINEAR", AnalysisOrder::Linear},
      {"Linear", AnalysisOrder::Linear},
      {"linear", AnalysisOrder::Linear},
      {"NONLINEAR", AnalysisOrder::Nonlinear},
      {"Nonlinear", AnalysisOrder::Nonlinear},
      {"nonlinear", AnalysisOrder::Nonlinear},
  }};
};

// Here the written names are the same texts that debug_name gives.
template <>
struct Enum<RigidStrategy> {
  static constexpr std::array<std::string_view, 2> names{"LinearMpc", "RigidMember"};
  static constexpr std::array<std::pair<std::string_view, RigidStrategy>, 6> accepted{{
      {"LinearMpc", RigidStrategy::LinearMpc},
      {"Linear_MPC", RigidStrategy::LinearMpc},
      {"linear_mpc", RigidStrategy::LinearMpc},
      {"RigidMember", RigidStrategy::RigidMember},
      {"Rigid_Member", RigidStrategy::RigidMember},
      {"rigid_member", RigidStrategy::RigidMember},
  }};
};

template <>
struct Enum<NonlinearMethod> {
  // The same texts as kPDeltaMethod and kCorotationalMethod in solver_messages.h, so the chosen
  // option and the reported analysis_method agree; change them together.
  static constexpr std::array<std::string_view, 2> names{"P_DELTA", "COROTATIONAL"};
  static constexpr std::array<std::pair<std::string_view, NonlinearMethod>, 10> accepted{{
      {"PDelta", NonlinearMethod::PDelta},
      {"P_DELTA", NonlinearMethod::PDelta},
      {"P_Delta", NonlinearMethod::PDelta},
      {"p_delta", NonlinearMethod::PDelta},
      {"pdelta", NonlinearMethod::PDelta},
      {"COROT", NonlinearMethod::Corotational},
      {"COROTATIONAL", NonlinearMethod::Corotational},
      {"Corotational", NonlinearMethod::Corotational},
      {"corot", NonlinearMethod::Corotational},
      {"corotational", NonlinearMethod::Corotational},
  }};
};

// "commercial" is a spelling of both the simplified formulation and the
// in-plane-only mode.
template <>
struct Enum<PdeltaFormulation> {
  // Several spellings share one written name, so the spelling of the input is not kept:
  // "commercial" reads as Simplified and is written back as "SIMPLIFIED".
  static constexpr std::array<std::string_view, 2> names{"CONSISTENT", "SIMPLIFIED"};
  static constexpr std::array<std::pair<std::string_view, PdeltaFormulation>, 7> accepted{{
      {"CONSISTENT", PdeltaFormulation::Consistent},
      {"Consistent", PdeltaFormulation::Consistent},
      {"consistent", PdeltaFormulation::Consistent},
      {"SIMPLIFIED", PdeltaFormulation::Simplified},
      {"Simplified", PdeltaFormulation::Simplified},
      {"commercial", PdeltaFormulation::Simplified},
      {"simplified", PdeltaFormulation::Simplified},
  }};
};

// The field's type decides which table applies: "commercial" given as pdelta_mode becomes
// InPlaneOnly here and is written as "IN_PLANE_ONLY".
template <>
struct Enum<PdeltaMode> {
  static constexpr std::array<std::string_view, 2> names{"FULL", "IN_PLANE_ONLY"};
  static constexpr std::array<std::pair<std::string_view, PdeltaMode>, 7> accepted{{
      {"FULL", PdeltaMode::Full},
      {"Full", PdeltaMode::Full},
      {"full", PdeltaMode::Full},
      {"IN_PLANE_ONLY", PdeltaMode::InPlaneOnly},
      {"InPlaneOnly", PdeltaMode::InPlaneOnly},
      {"commercial", PdeltaMode::InPlaneOnly},
      {"in_plane_only", PdeltaMode::InPlaneOnly},
  }};
};

// ---- result blocks and requests -------------------------------------------

template <>
struct Enum<ResultBlock> {
  // One name per enumerator, in declaration order: SectionForces has value 4 and takes
  // "section_forces". A block inserted in the middle needs its name at the same place, or every
  // later block is written under its neighbour's name.
  static constexpr std::array<std::string_view, 9> names{
      "local_envelopes",    "global_envelopes",      "local_end_forces",
      "global_end_forces",  "section_forces",        "internal_force_series",
      "local_displacements", "node_displacements",   "reactions"};
};

// Same order as the names in debug_name, but in lower case: messages quote "Fx" where the document
// holds "fx".
template <>
struct Enum<ResultComponent> {
  static constexpr std::array<std::string_view, 14> names{
      "fx", "fy", "fz", "mx", "my", "mz", "bw", "dx", "dy", "dz", "rx", "ry", "rz", "warp"};
};

// There is no name for both ends; a request says that by leaving out its end field.
template <>
struct Enum<MemberEnd> {
  static constexpr std::array<std::string_view, 2> names{"start", "end"};
};

// The list is required even when empty. {"type":"Nodes","ids":[4,9]} picks nodes 4 and 9.
template <>
struct Record<node_selector::Nodes> {
  static constexpr std::string_view name = "Nodes";
  static constexpr std::string_view expecting = "struct variant NodeSelector::Nodes";
  static constexpr auto fields = std::make_tuple(required("ids", &node_selector::Nodes::ids));
};
// Each entry of members is an entity selector with a form of its own, read through
// entity_selector_json.h.
template <>
struct Record<node_selector::NodesOfMembers> {
  static constexpr std::string_view name = "NodesOfMembers";
  static constexpr std::string_view expecting = "struct variant NodeSelector::NodesOfMembers";
  static constexpr auto fields = std::make_tuple(required("members", &node_selector::NodesOfMembers::members));
};

// Tagged internally by "type", like an entity selector.
template <>
struct TaggedUnion<NodeSelector> {
  static constexpr std::string_view name = "NodeSelector";
  static constexpr std::string_view tag = "type";
  // In the order of the alternatives of the NodeSelector variant; a new alternative needs its name
  // at the matching position and a Record of its own.
  static constexpr std::array<std::string_view, 2> variants{"Nodes", "NodesOfMembers"};
};

template <>
struct Record<ResultRequest> {
  static constexpr std::string_view name = "ResultRequest";
  // Unknown keys are refused, because a missing restriction means no restriction: a misspelt
  // "component" would otherwise be dropped and the request would return every component.
  static constexpr bool deny_unknown_fields = true;
  // Only the block is required. Empty lists can be left out when written without changing the
  // request, since an empty list and a missing one both place no restriction.
  static constexpr auto fields = std::make_tuple(
      required("block", &ResultRequest::block),
      defaulted("members", &ResultRequest::members, Write::OmitEmpty),
      defaulted("nodes", &ResultRequest::nodes, Write::OmitNone),
      defaulted("limit_state", &ResultRequest::limit_state, Write::OmitNone),
      defaulted("load_combination_ids", &ResultRequest::load_combination_ids, Write::OmitEmpty),
      defaulted("components", &ResultRequest::components, Write::OmitEmpty),
      defaulted("end", &ResultRequest::end, Write::OmitNone));
};

// ---- the options ----------------------------------------------------------

// The first six values are required in the array form (`max_iterations`
// included, null for none); the other seventeen may be left off from the end.
template <>
struct Record<AnalysisOptions> {
  static constexpr std::string_view name = "AnalysisOptions";
  // Missing defaulted keys keep the struct's initial values, so an array of six values leaves
  // axial_slack, the seventh, at 0.001. A new option belongs at the end, or shorter arrays would
  // change meaning. The last two lists use OmitNone and not OmitEmpty because an empty list
  // matters: an empty result_filter emits no block while an absent one emits all, and an empty
  // result_requests still switches the blocks off.
  static constexpr auto fields = std::make_tuple(
      required("solve_loadcases", &AnalysisOptions::solve_loadcases),
      required("tolerance", &AnalysisOptions::tolerance),
      optional("max_iterations", &AnalysisOptions::max_iterations),
      required("dimensionality", &AnalysisOptions::dimensionality),
      required("order", &AnalysisOptions::order),
      required("rigid_strategy", &AnalysisOptions::rigid_strategy),
      defaulted("axial_slack", &AnalysisOptions::axial_slack),
      defaulted("include_shear_deformation", &AnalysisOptions::include_shear_deformation),
      defaulted("include_warping", &AnalysisOptions::include_warping),
      defaulted("include_shear_center_coupling", &AnalysisOptions::include_shear_center_coupling),
      defaulted("nonlinear_method", &AnalysisOptions::nonlinear_method, Write::OmitNone),
      defaulted("pdelta_formulation", &AnalysisOptions::pdelta_formulation),
      defaulted("pdelta_suppress_axes", &AnalysisOptions::pdelta_suppress_axes),
      defaulted("pdelta_mode", &AnalysisOptions::pdelta_mode),
      defaulted("enable_self_weight", &AnalysisOptions::enable_self_weight),
      defaulted<Tuple3Codec>("gravity_direction", &AnalysisOptions::gravity_direction),
      defaulted("gravity_factor", &AnalysisOptions::gravity_factor),
      defaulted("self_weight_load_case_id", &AnalysisOptions::self_weight_load_case_id, Write::Null),
      defaulted("include_report_html", &AnalysisOptions::include_report_html),
      defaulted("render_unity_reports", &AnalysisOptions::render_unity_reports),
      defaulted("include_member_deflected_shape", &AnalysisOptions::include_member_deflected_shape),
      defaulted("result_filter", &AnalysisOptions::result_filter, Write::OmitNone),
      defaulted("result_requests", &AnalysisOptions::result_requests, Write::OmitNone));
};

// Only the records are listed, each paired with an instantiation in analysis_options.cpp; the
// enumeration tables and the tagged union have no such line.
KELD_JSON_EXTERN_RECORD(node_selector::Nodes);
KELD_JSON_EXTERN_RECORD(node_selector::NodesOfMembers);
KELD_JSON_EXTERN_RECORD(ResultRequest);
KELD_JSON_EXTERN_RECORD(AnalysisOptions);

}  // namespace keld::json
