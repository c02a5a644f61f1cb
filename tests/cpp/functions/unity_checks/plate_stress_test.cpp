// Plate stresses from stress resultants, against σ = n/t ± 6m/t² by hand.
#include "functions/unity_checks/plate_stress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace keld::unity_checks {
namespace plate_stress_test {

PlateElement plate(double t) {
  PlateElement p;
  p.thickness = t;
  return p;
}

TEST(PlateStress, FacesMeasuresAndSigns) {
  struct Case {
    const char* what;
    PlateResultants r;
    PlateStressMeasure measure;
    double expected;
  };
  // t = 0.1 m: 6/t² = 600 per metre.
  const Case cases[] = {
      {"membrane only: both faces equal, the top one", {.nx = 1.0e5}, PlateStressMeasure::VonMises, 1.0e6},
      {"bending: σx = ±600·mx, von Mises is |σx|", {.mx = 1000.0}, PlateStressMeasure::VonMises, 6.0e5},
      {"bending: the top face is in tension", {.mx = 1000.0}, PlateStressMeasure::PrincipalMax, 6.0e5},
      // Membrane compression plus bending: top −1e6 + 6e5, bottom −1e6 − 6e5.
      {"the bottom face is larger in magnitude, sign kept", {.nx = -1.0e5, .mx = 1000.0},
       PlateStressMeasure::PrincipalMin, -1.6e6},
      // Pure shear τ: principal stresses ±τ, von Mises √3·τ.
      {"pure shear: principal max", {.nxy = 1.0e5}, PlateStressMeasure::PrincipalMax, 1.0e6},
      {"pure shear: principal min", {.nxy = 1.0e5}, PlateStressMeasure::PrincipalMin, -1.0e6},
      {"pure shear: von Mises", {.nxy = 1.0e5}, PlateStressMeasure::VonMises, std::sqrt(3.0) * 1.0e6},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(plate_stress_si(plate(0.1), c.r, c.measure), c.expected, 1e-9 * std::abs(c.expected)) << c.what;
  }
}

TEST(PlateStress, NoThicknessGivesZeroAndANanIsKept) {
  EXPECT_EQ(plate_stress_si(plate(0.0), {.nx = 1.0e5}, PlateStressMeasure::VonMises), 0.0);
  EXPECT_EQ(plate_stress_si(plate(-0.1), {.nx = 1.0e5}, PlateStressMeasure::VonMises), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(plate_stress_si(plate(0.1), {.mx = nan}, PlateStressMeasure::PrincipalMax)));
}

}  // namespace plate_stress_test
}  // namespace keld::unity_checks
