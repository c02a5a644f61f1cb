#pragma once
// Cross-sections and their steel design parameters, and the principal axes
// of a section.
//
// Section properties are inputs only: nothing in the engine computes them or
// changes them in the document. Lengths are in the document's length unit;
// only the pipeline's SI working copy converts the fields marked "converted"
// below (the design-only fields and the `ec3` block are read by the design
// checks in document units and are never converted).
//
// Local axes: x runs along the member, y and z span the cross-section. The
// principal axes y' and z' lie at `PrincipalAxes::angle_deg` and +90 degrees
// from local y.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace keld {

// Flexural and lateral-torsional buckling curves of the steel member check.
enum class BucklingCurve : std::uint8_t { A0, A, B, C, D };

// Imperfection factor of the curve: A0 0.13, A 0.21, B 0.34, C 0.49, D 0.76.
[[nodiscard]] double alpha(BucklingCurve curve);

// Steel design parameters of a section. Every field is optional; all lengths
// stay in document units (never converted).
struct Ec3SectionParams {
  std::optional<std::uint8_t> section_class;        // 1..4 by convention; any 0..255 reads
  std::optional<BucklingCurve> buckling_curve_y;    // flexural buckling about y
  std::optional<BucklingCurve> buckling_curve_z;    // flexural buckling about z
  std::optional<BucklingCurve> buckling_curve_lt;   // lateral-torsional buckling
  std::optional<double> a_eff;                      // length², effective area (class 4)
  std::optional<double> wel_y_eff;                  // length³, effective elastic modulus about y
  std::optional<double> wel_z_eff;                  // length³, effective elastic modulus about z
  std::optional<double> z_j;                        // length, mono-symmetry ordinate

  bool operator==(const Ec3SectionParams&) const = default;
};

// Principal second moments of a section and the angle of its principal axes.
// `i_y_prime` always belongs to the axis at `angle_deg`, whether or not it is
// the larger value.
struct PrincipalAxes {
  double i_y_prime = 0.0;  // length⁴, about y' (at angle_deg from local y)
  double i_z_prime = 0.0;  // length⁴, about z' (at angle_deg + 90°)
  double angle_deg = 0.0;  // degrees, from local y to y'

  bool operator==(const PrincipalAxes&) const = default;
};

struct Section {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t material = 0;                    // id of a Material
  std::optional<double> h;                       // length, not converted; design only
  std::optional<double> b;                       // length, not converted; design only
  double i_y = 0.0;                              // length⁴, about local y
  double i_z = 0.0;                              // length⁴, about local z
  double j = 0.0;                                // length⁴, torsion constant
  double area = 0.0;                             // length²
  std::optional<std::uint32_t> shape_path;       // id of a ShapePath outline
  std::optional<double> i_w;                     // length⁶, warping constant
  std::optional<double> y_s;                     // length, shear-centre offset along local y
  std::optional<double> z_s;                     // length, shear-centre offset along local z
  std::optional<double> wagner_coeff;            // length²
  // length². The element pairs a_sy with i_y: it is the shear area of the x–z
  // bending plane (shear force Vz), and a_sz that of the x–y plane (Vy). The
  // letter names the bending axis, not the direction of the shear.
  std::optional<double> a_sy;
  std::optional<double> a_sz;                    // length², see a_sy
  std::optional<double> i_yz;                    // length⁴, product of inertia; absent reads as 0
  std::optional<double> principal_axis_angle;    // degrees from local y, never converted
  std::optional<double> centroid_y;              // length, not converted
  std::optional<double> centroid_z;              // length, not converted
  std::optional<double> wel_y;                   // length³, not converted
  std::optional<double> wel_z;                   // length³, not converted
  std::optional<double> wpl_y;                   // length³, not converted
  std::optional<double> wpl_z;                   // length³, not converted
  std::optional<Ec3SectionParams> ec3;           // never converted

  // The principal axes from i_y, i_z, i_yz and principal_axis_angle, or the
  // text of why these values admit none. Pure: recomputed at every call.
  [[nodiscard]] std::expected<PrincipalAxes, std::string> principal_axes() const;

  // For code that runs on validated models only, where the validation has
  // refused every section on which principal_axes fails: a failure here is
  // an internal error and throws std::logic_error.
  [[nodiscard]] PrincipalAxes resolved_principal_axes() const;

  // (i_y_prime, i_z_prime) of resolved_principal_axes.
  [[nodiscard]] std::pair<double, double> principal_bending_inertias() const;

  bool operator==(const Section&) const = default;
};

}  // namespace keld
