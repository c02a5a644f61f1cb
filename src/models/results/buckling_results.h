#pragma once
// Results of the linear buckling analysis: for one reference load, the
// critical load factors with their mode shapes and the class of each mode,
// the effective lengths of compressed members, and the stiffnesses of the
// nonlinear supports and hinges at which the reference state was linearised;
// and the outcome of each run when several reference loads were analysed.
//
// Units: inside the engine everything is SI. In the written document the
// effective lengths and axial forces, and the linearised stiffnesses, are in
// the document's units (`BucklingResults::denormalize`); critical load
// factors, classification fractions, participation shares and the mode shapes
// have no unit and are never converted. Mode shapes are scaled like the modal
// ones: the largest absolute nodal translation is ±1, or the largest
// rotation where the translations are round-off (warning
// "modes_scaled_by_rotation").

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/results/modal_results.h"
#include "models/results/node_results.h"
#include "models/results/solver_messages.h"
#include "models/settings/modal_buckling_settings.h"
#include "models/settings/unit_settings.h"

namespace keld {

// The dominant character of a buckling mode.
enum class BucklingModeLabel : std::uint8_t {
  SwayX,      // sway along global X
  SwayY,      // sway along global Y
  SwayZ,      // sway along global Z
  Torsional,  // twist about the vertical axis
  Local,      // confined to a small part of the structure
  Mixed,      // none of the above
};

// A component of a nodal support: global DOF index i gives node i / 7 + 1
// and component i % 7 (X … WARPING).
enum class SupportDofLabel : std::uint8_t { X, Y, Z, RX, RY, RZ, Warping };

// A component of a member-end hinge, in member axes.
enum class HingeDofLabel : std::uint8_t { Vx, Vy, Vz, Mx, My, Mz };

enum class MemberEndLabel : std::uint8_t { Start, End };

struct BucklingModeClassification {
  BucklingModeLabel label = BucklingModeLabel::Mixed;
  // 1 + the sign changes of the storey-level profile; for torsional modes
  // and sway modes with a noticeable profile only.
  std::optional<std::uint32_t> harmonic;
  // Share of the squared nodal translations along global X, Y, Z.
  std::array<double, 3> translation_fractions{};
  double twist_fraction = 0.0;
  double top_node_energy_fraction = 0.0;
  double participating_node_fraction = 0.0;

  bool operator==(const BucklingModeClassification&) const = default;
};

struct BucklingMode {
  std::uint32_t mode = 0;             // 1 for the first mode of a run, counting up
  double critical_load_factor = 0.0;  // αcr; ascending over the modes, each above 1e-9
  std::map<std::uint32_t, NodeDisplacement> displacements;  // node id → scaled shape
  std::optional<BucklingModeClassification> classification;
  // Member set id → share of the mode carried by that set's members.
  std::optional<std::map<std::uint32_t, double>> participation_by_member_set;

  bool operator==(const BucklingMode&) const = default;
};

struct EffectiveLengthValue {
  double effective_length = 0.0;      // π √(E I / (αcr N)), length
  std::uint32_t mode = 0;             // the mode that gave the value
  double critical_load_factor = 0.0;  // αcr of that mode
  double axial_force = 0.0;           // N, magnitude of the compression, force

  bool operator==(const EffectiveLengthValue&) const = default;
};

struct MemberEffectiveLengths {
  std::uint32_t member_id = 0;
  std::optional<EffectiveLengthValue> about_y;  // principal y axis
  std::optional<EffectiveLengthValue> about_z;  // principal z axis

  bool operator==(const MemberEffectiveLengths&) const = default;
};

// Secant stiffness of a support spring in the reference state: force/length
// for X, Y, Z; force·length for RX, RY, RZ; force·length² for WARPING.
struct LinearizedSupportStiffness {
  std::uint32_t node_id = 0;
  SupportDofLabel dof = SupportDofLabel::X;
  double stiffness = 0.0;

  bool operator==(const LinearizedSupportStiffness&) const = default;
};

// Secant stiffness of a curve-governed hinge component in the reference
// state: force/length for vx, vy, vz; force·length for mx, my, mz.
struct LinearizedHingeStiffness {
  std::uint32_t member_id = 0;
  MemberEndLabel end = MemberEndLabel::Start;
  HingeDofLabel dof = HingeDofLabel::Vx;
  double stiffness = 0.0;

  bool operator==(const LinearizedHingeStiffness&) const = default;
};

struct BucklingResults {
  std::optional<EigenLoadRef> reference;  // set by the analysis for every run
  std::vector<BucklingMode> modes;        // ascending critical load factor
  std::vector<SolverMessage> warnings;
  // Present (possibly empty) exactly when the settings ask for effective lengths.
  std::optional<std::vector<MemberEffectiveLengths>> member_effective_lengths;
  std::optional<std::vector<LinearizedSupportStiffness>> linearized_support_stiffness;  // none: no spring
  std::optional<std::vector<LinearizedHingeStiffness>> linearized_hinge_stiffness;      // none: no curve hinge

  // Converts the SI values to the document's units, `units` being the
  // document's table of SI factors: effective lengths and axial forces, and
  // the linearised stiffnesses by the unit of their component. Nothing else
  // has a unit.
  void denormalize(const UnitFactors& units);

  bool operator==(const BucklingResults&) const = default;
};

// The outcome of one reference load: its results or the error that stopped it.
struct BucklingRun {
  EigenLoadRef reference;
  std::optional<BucklingResults> results;
  std::optional<std::string> error;

  bool operator==(const BucklingRun&) const = default;
};

}  // namespace keld
