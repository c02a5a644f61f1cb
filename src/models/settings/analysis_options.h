#pragma once
// Analysis options: the switches and parameters that steer one calculation,
// with the result blocks and result requests they name.
//
// Units: `axial_slack` is in newtons and `gravity_factor` in m/s² in every
// document; neither is converted by the unit settings. `gravity_direction` is
// a direction in global axes (normalised where it is used). `tolerance` is
// dimensionless.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "models/loads/limit_state.h"
#include "models/unitychecks/entity_selector.h"
#include "models/settings/unit_settings.h"

namespace keld {

// Read and written back; no calculation depends on it.
enum class Dimensionality : std::uint8_t { TwoD, ThreeD };
enum class AnalysisOrder : std::uint8_t { Linear, Nonlinear };
// How members of type Rigid enter the solves: eliminated by linear
// multi-point constraints, or kept as stiff members.
enum class RigidStrategy : std::uint8_t { LinearMpc, RigidMember };
enum class NonlinearMethod : std::uint8_t { PDelta, Corotational };
// The member geometric stiffness of second-order and buckling calculations.
enum class PdeltaFormulation : std::uint8_t { Consistent, Simplified };
// InPlaneOnly with no suppressed axes lets the second-order solver pick the
// suppressed axes from the node layout; Full suppresses nothing by itself.
enum class PdeltaMode : std::uint8_t { Full, InPlaneOnly };

// The blocks that the results of a case or combination fall into.
enum class ResultBlock : std::uint8_t {
  LocalEnvelopes,
  GlobalEnvelopes,
  LocalEndForces,
  GlobalEndForces,
  SectionForces,
  InternalForceSeries,
  LocalDisplacements,
  NodeDisplacements,
  Reactions,
};

// Force components fx … bw, then displacement components dx … warp.
enum class ResultComponent : std::uint8_t { Fx, Fy, Fz, Mx, My, Mz, Bw, Dx, Dy, Dz, Rx, Ry, Rz, Warp };

enum class MemberEnd : std::uint8_t { Start, End };

// The texts by which messages quote a value ("Linear", "LinearMpc", "Fx",
// "ULS" …).
std::string_view debug_name(AnalysisOrder v);
std::string_view debug_name(RigidStrategy v);
std::string_view debug_name(ResultComponent v);

// The alternatives of `NodeSelector`: the nodes a node block reports.
namespace node_selector {

// Listed node ids.
struct Nodes {
  std::vector<std::uint32_t> ids;
  bool operator==(const Nodes&) const = default;
};
// The end nodes of the members that the selectors pick.
struct NodesOfMembers {
  std::vector<EntitySelector> members;
  bool operator==(const NodesOfMembers&) const = default;
};

}  // namespace node_selector

using NodeSelector = std::variant<node_selector::Nodes, node_selector::NodesOfMembers>;

// One compact table of results asked for. Empty lists and absent values place
// no restriction.
struct ResultRequest {
  ResultBlock block = ResultBlock::LocalEnvelopes;
  std::vector<EntitySelector> members;
  std::optional<NodeSelector> nodes;
  std::optional<LimitState> limit_state;
  std::vector<std::uint32_t> load_combination_ids;
  std::vector<ResultComponent> components;
  std::optional<MemberEnd> end;  // none: both ends

  bool operator==(const ResultRequest&) const = default;
};

// A `gravity_direction` shorter than this gives no self weight: it has no
// direction to normalise.
inline constexpr double kMinimumGravityLength = 1e-12;

struct AnalysisOptions {
  bool solve_loadcases = true;
  double tolerance = 0.0;
  std::optional<std::uint32_t> max_iterations;  // none: 20 wherever it is read
  Dimensionality dimensionality = Dimensionality::ThreeD;
  AnalysisOrder order = AnalysisOrder::Linear;
  RigidStrategy rigid_strategy = RigidStrategy::LinearMpc;
  double axial_slack = 0.001;  // N
  bool include_shear_deformation = true;
  bool include_warping = true;
  bool include_shear_center_coupling = true;
  std::optional<NonlinearMethod> nonlinear_method;  // see keld::nonlinear_method()
  PdeltaFormulation pdelta_formulation = PdeltaFormulation::Consistent;
  std::vector<std::string> pdelta_suppress_axes;  // "X", "Y", "Z" in either case; others ignored
  PdeltaMode pdelta_mode = PdeltaMode::Full;
  bool enable_self_weight = false;
  std::array<double, 3> gravity_direction{0.0, -1.0, 0.0};
  double gravity_factor = -9.81;  // m/s²; its absolute value is the magnitude
  std::optional<std::uint32_t> self_weight_load_case_id;
  bool include_report_html = false;
  bool render_unity_reports = false;
  bool include_member_deflected_shape = false;
  std::optional<std::vector<ResultBlock>> result_filter;
  std::optional<std::vector<ResultRequest>> result_requests;

  // Whether a block is produced and written: never once result requests are
  // set (even an empty list), always without a filter, else when the filter
  // lists it.
  [[nodiscard]] bool emits(ResultBlock block) const;

  bool operator==(const AnalysisOptions&) const = default;
};

// The method of the second-order solver: the one set, or Corotational.
// (A free function, since the record's field has this name.)
NonlinearMethod nonlinear_method(const AnalysisOptions& options);

}  // namespace keld
