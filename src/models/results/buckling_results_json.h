/*
 * Maps the buckling result records to and from JSON through compile-time tables. An Enum
 * specialization gives a label type its spellings, and a Record specialization gives a struct its
 * name and a tuple of fields, each pairing a key with a member pointer and, where needed, a codec.
 * The tables nest: a run holds results, results hold modes and stiffness lists, and a mode holds
 * its classification. Changing a key or the order of a tuple changes the format.
 */
#pragma once
// The JSON form of the declarations in buckling_results.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/buckling_results.h"
#include "json/maps.h"
#include "json/record.h"
#include "models/results/modal_results_json.h"
#include "models/results/node_results_json.h"
#include "models/results/solver_messages_json.h"
#include "models/settings/modal_buckling_settings_json.h"

namespace keld::json {

template <>
struct Enum<BucklingModeLabel> {
  // The array size is written out, so adding a name without raising it fails to compile, while
  // raising it without adding a name compiles and leaves an empty string at the end.
  static constexpr std::array<std::string_view, 6> names{"sway_x", "sway_y", "sway_z",
                                                         "torsional", "local", "mixed"};
};

template <>
struct Enum<SupportDofLabel> {
  static constexpr std::array<std::string_view, 7> names{"X", "Y", "Z", "RX", "RY", "RZ", "WARPING"};
};

template <>
struct Enum<HingeDofLabel> {
  static constexpr std::array<std::string_view, 6> names{"vx", "vy", "vz", "mx", "my", "mz"};
};

template <>
struct Enum<MemberEndLabel> {
  static constexpr std::array<std::string_view, 2> names{"start", "end"};
};

// In every record here, floats the engine computed read null (its form of a
// non-finite value) back as NaN, and optional members may be left off the
// end of the array form.

template <>
struct Record<BucklingModeClassification> {
  static constexpr std::string_view name = "BucklingModeClassification";
  // `harmonic` is optional but stands before required fields, so in the array form it is never at
  // the end and cannot simply be left off. Each of the three translation fractions goes through
  // F64OrNull by itself, so one can be NaN while the others hold numbers.
  static constexpr auto fields = std::make_tuple(
      required("label", &BucklingModeClassification::label),
      defaulted("harmonic", &BucklingModeClassification::harmonic, Write::OmitNone),
      required<ArrayCodec<double, 3, F64OrNull>>("translation_fractions",
                                                 &BucklingModeClassification::translation_fractions),
      required<F64OrNull>("twist_fraction", &BucklingModeClassification::twist_fraction),
      required<F64OrNull>("top_node_energy_fraction", &BucklingModeClassification::top_node_energy_fraction),
      required<F64OrNull>("participating_node_fraction",
                          &BucklingModeClassification::participating_node_fraction));
};

template <>
struct Record<BucklingMode> {
  static constexpr std::string_view name = "BucklingMode";
  // The codec of `participation_by_member_set` is spelled out so that F64OrNull reaches the values
  // inside the map. Absence of the whole map and a null for one member set are thus separate
  // cases: the first is an empty optional, the second an entry holding NaN.
  static constexpr auto fields = std::make_tuple(
      required("mode", &BucklingMode::mode),
      required<F64OrNull>("critical_load_factor", &BucklingMode::critical_load_factor),
      required("displacements", &BucklingMode::displacements),
      defaulted("classification", &BucklingMode::classification, Write::OmitNone),
      defaulted<OptionalCodec<std::map<std::uint32_t, double>, IdMapCodec<double, F64OrNull>>>(
          "participation_by_member_set", &BucklingMode::participation_by_member_set, Write::OmitNone));
};

template <>
struct Record<EffectiveLengthValue> {
  static constexpr std::string_view name = "EffectiveLengthValue";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("effective_length", &EffectiveLengthValue::effective_length),
      required("mode", &EffectiveLengthValue::mode),
      required<F64OrNull>("critical_load_factor", &EffectiveLengthValue::critical_load_factor),
      required<F64OrNull>("axial_force", &EffectiveLengthValue::axial_force));
};

template <>
struct Record<MemberEffectiveLengths> {
  static constexpr std::string_view name = "MemberEffectiveLengths";
  // The two axes are independent, so a record with only `member_id` is valid, and code using it
  // must test `about_y` and `about_z` separately.
  static constexpr auto fields = std::make_tuple(
      required("member_id", &MemberEffectiveLengths::member_id),
      defaulted("about_y", &MemberEffectiveLengths::about_y, Write::OmitNone),
      defaulted("about_z", &MemberEffectiveLengths::about_z, Write::OmitNone));
};

template <>
struct Record<LinearizedSupportStiffness> {
  static constexpr std::string_view name = "LinearizedSupportStiffness";
  static constexpr auto fields = std::make_tuple(
      required("node_id", &LinearizedSupportStiffness::node_id),
      required("dof", &LinearizedSupportStiffness::dof),
      required<F64OrNull>("stiffness", &LinearizedSupportStiffness::stiffness));
};

template <>
struct Record<LinearizedHingeStiffness> {
  static constexpr std::string_view name = "LinearizedHingeStiffness";
  static constexpr auto fields = std::make_tuple(
      required("member_id", &LinearizedHingeStiffness::member_id),
      required("end", &LinearizedHingeStiffness::end),
      required("dof", &LinearizedHingeStiffness::dof),
      required<F64OrNull>("stiffness", &LinearizedHingeStiffness::stiffness));
};

template <>
struct Record<BucklingResults> {
  static constexpr std::string_view name = "BucklingResults";
  // `modes` is the only field that must be present. `warnings` is the one defaulted field without
  // Write::OmitNone, as it takes the default write mode instead.
  static constexpr auto fields = std::make_tuple(
      defaulted("reference", &BucklingResults::reference, Write::OmitNone),
      required("modes", &BucklingResults::modes),
      defaulted("warnings", &BucklingResults::warnings),
      defaulted("member_effective_lengths", &BucklingResults::member_effective_lengths, Write::OmitNone),
      defaulted("linearized_support_stiffness", &BucklingResults::linearized_support_stiffness,
                Write::OmitNone),
      defaulted("linearized_hinge_stiffness", &BucklingResults::linearized_hinge_stiffness,
                Write::OmitNone));
};

template <>
struct Record<BucklingRun> {
  static constexpr std::string_view name = "BucklingRun";
  // Unlike in BucklingResults, `reference` is required here, so a run can be identified even when
  // it carries no results. In the array form `error` comes after `results`, so a run with only an
  // error still needs an entry in the place of `results`.
  static constexpr auto fields = std::make_tuple(
      required("reference", &BucklingRun::reference),
      defaulted("results", &BucklingRun::results, Write::OmitNone),
      defaulted("error", &BucklingRun::error, Write::OmitNone));
};

// These lines stay below the specializations: C++ requires an explicit specialization to be
// declared before the first use that would instantiate it.
KELD_JSON_EXTERN_RECORD(BucklingModeClassification);
KELD_JSON_EXTERN_RECORD(BucklingMode);
KELD_JSON_EXTERN_RECORD(EffectiveLengthValue);
KELD_JSON_EXTERN_RECORD(MemberEffectiveLengths);
KELD_JSON_EXTERN_RECORD(LinearizedSupportStiffness);
KELD_JSON_EXTERN_RECORD(LinearizedHingeStiffness);
KELD_JSON_EXTERN_RECORD(BucklingResults);
KELD_JSON_EXTERN_RECORD(BucklingRun);

}  // namespace keld::json
