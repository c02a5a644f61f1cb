// Section properties resolved once for the element kernels: the principal
// values, the oriented angle and shear centre, and a beam matrix that is the
// same whichever way it is formed.
#include "functions/elements/section_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "functions/elements/beam_element.h"
#include "support/builders.h"

namespace keld::elements {
namespace section_properties_test {

Material material() { return test::steel(2); }

// A section with a product of inertia (principal axes at about −16.8°), an
// eccentric shear centre, warping and both shear areas.
Section skew_section() {
  Section s = test::shear_section(4, 2);
  s.i_y = 5.0e-5;
  s.i_z = 2.0e-5;
  s.i_yz = 1.0e-5;
  s.i_w = 2.0e-8;
  s.y_s = 0.03;
  s.z_s = -0.05;
  return s;
}

TEST(SectionProperties, ResolvedOnceForEachOrientation) {
  const Section s = skew_section();
  const PrincipalAxes axes = *s.principal_axes();
  for (const bool mirror : {false, true}) {
    const SectionProperties p = resolve_section_properties(s, material(), mirror);
    EXPECT_EQ(p.e_mod, 2.1e11);
    EXPECT_EQ(p.g_mod, 8.1e10);
    EXPECT_EQ(p.area, s.area);
    EXPECT_EQ(p.i_y_prime, axes.i_y_prime);
    EXPECT_EQ(p.i_z_prime, axes.i_z_prime);
    EXPECT_EQ(p.j, s.j);
    EXPECT_EQ(p.i_w, *s.i_w);
    EXPECT_EQ(p.a_sy, s.a_sy);
    EXPECT_EQ(p.a_sz, s.a_sz);
    EXPECT_EQ(p.angle_deg, mirror ? -axes.angle_deg : axes.angle_deg) << mirror;
    EXPECT_EQ(std::pair(p.y_s, p.z_s), principal_shear_center(s, mirror)) << mirror;
  }
  // Without warping the constant reads as 0.
  Section plain = skew_section();
  plain.i_w.reset();
  EXPECT_EQ(resolve_section_properties(plain, material(), false).i_w, 0.0);
}

// The shear centre in principal axes by hand: α = −16.845°, mirrored y_s
// and α negated.
TEST(SectionProperties, ShearCentreTurnsIntoThePrincipalAxes) {
  const Section s = skew_section();
  const double alpha = s.principal_axes()->angle_deg * std::numbers::pi / 180.0;
  const SectionProperties p = resolve_section_properties(s, material(), false);
  EXPECT_NEAR(p.y_s, std::cos(alpha) * 0.03 + std::sin(alpha) * -0.05, 1e-15);
  EXPECT_NEAR(p.z_s, std::cos(alpha) * -0.05 - std::sin(alpha) * 0.03, 1e-15);
  const SectionProperties m = resolve_section_properties(s, material(), true);
  EXPECT_NEAR(m.y_s, std::cos(-alpha) * -0.03 + std::sin(-alpha) * -0.05, 1e-15);
  EXPECT_NEAR(m.z_s, std::cos(-alpha) * -0.05 - std::sin(-alpha) * -0.03, 1e-15);
}

// The kernel over resolved properties is the one the section form calls:
// the same matrix, bit for bit, for both orientations.
TEST(SectionProperties, BeamMatrixIsTheSameFromTheSectionOrItsProperties) {
  const Section s = skew_section();
  for (const bool mirror : {false, true}) {
    EXPECT_EQ(beam_stiffness_matrix_local(resolve_section_properties(s, material(), mirror), 2.75),
              beam_stiffness_matrix_local(s, material(), mirror, 2.75))
        << mirror;
  }
}

TEST(SectionProperties, SectionWithoutPrincipalAxesIsABrokenInvariant) {
  Section s = skew_section();
  s.i_yz = 1.0e-4;  // i_yz² ≥ i_y·i_z and no angle given
  EXPECT_THROW((void)resolve_section_properties(s, material(), false), std::logic_error);
}

}  // namespace section_properties_test
}  // namespace keld::elements
