// The sections of an assembly context, resolved once at construction and
// handed to the element kernels.
#include "functions/dof_layout/assembly_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "support/builders.h"

namespace keld::dof_layout {
namespace assembly_context_test {

Model model_with_sections() {
  Model m;
  m.materials = {test::steel()};
  Section s = test::plain_section(3);
  s.principal_axis_angle = 30.0;
  s.y_s = 0.02;
  Section orphan = s;  // its material is not in the model
  orphan.id = 4;
  orphan.material = 9;
  Section broken = s;  // i_yz² ≥ i_y·i_z without an angle: no principal axes
  broken.id = 5;
  broken.principal_axis_angle.reset();
  broken.i_yz = 1.0e-4;
  m.sections = {s, orphan, broken};
  return m;
}

TEST(AssemblyContext, SectionPropertiesPerSectionAndOrientation) {
  const Model m = model_with_sections();
  const AssemblyContext context(m, std::make_shared<const DofLayout>(DofLayout::build(m)));

  const elements::SectionProperties* straight = context.section_properties(3, false);
  const elements::SectionProperties* mirrored = context.section_properties(3, true);
  ASSERT_NE(straight, nullptr);
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(*straight, elements::resolve_section_properties(m.sections[0], m.materials[0], false));
  EXPECT_EQ(*mirrored, elements::resolve_section_properties(m.sections[0], m.materials[0], true));
  EXPECT_EQ(straight->angle_deg, 30.0);
  EXPECT_EQ(mirrored->angle_deg, -30.0);
  // The same object on every call: resolved once, not per element.
  EXPECT_EQ(context.section_properties(3, false), straight);

  EXPECT_EQ(context.section_properties(4, false), nullptr);   // material missing
  EXPECT_EQ(context.section_properties(99, false), nullptr);  // section missing
  // A section without principal axes does not stop the context; asking for
  // it is the broken invariant the element kernels report.
  EXPECT_THROW((void)context.section_properties(5, false), std::logic_error);
}

}  // namespace assembly_context_test
}  // namespace keld::dof_layout
