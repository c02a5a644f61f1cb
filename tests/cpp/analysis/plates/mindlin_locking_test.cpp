// The warning against shear locking of theory Mindlin: one message per
// surface whose elements are more than twice their thickness across,
// one for such elements given directly, none for thick enough elements,
// for Kirchhoff, Auto or membranes.
#include "analysis/plates/mindlin_locking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/builders.h"

namespace keld::plates {
namespace mindlin_locking_test {

// Triangles of the unit square (1 m across along the diagonal √2) and of
// a 0.5 m square beside it (0.707 m across).
Model squares() {
  Model m;
  // The longest side sets each ratio: √2 = 1.414 from node 1 to 3 in triangles {1, 2, 3} and {1,
  // 3, 4}, and √0.5 = 0.707 from node 2 to 6 in {2, 5, 6} and {2, 6, 7}.
  m.nodes = {test::node(1, 0, 0, 0), test::node(2, 1, 0, 0), test::node(3, 1, 1, 0), test::node(4, 0, 1, 0),
             test::node(5, 1.5, 0, 0), test::node(6, 1.5, 0.5, 0), test::node(7, 1, 0.5, 0)};
  // Both surfaces get the same boundary because elements are tied to them by source_surface_id
  // alone. Id 3 comes before 8, which fixes the order of the expected messages, and id 99 is left
  // out so that a case can name a surface the model lacks.
  for (const std::uint32_t id : {3U, 8U}) {
    PlateSurface s;
    s.id = id;
    s.boundary_node_ids = {1, 2, 3};
    m.plate_surfaces.push_back(s);
  }
  return m;
}

// Passing std::nullopt as the surface makes an element given directly. The theory defaults to
// Mindlin, so a case has to opt out of it explicitly.
PlateElement plate(std::uint32_t id, std::vector<std::uint32_t> nodes, double thickness,
                   std::optional<std::uint32_t> surface, PlateTheory theory = PlateTheory::Mindlin) {
  PlateElement e;
  e.id = id;
  e.source_surface_id = surface;
  e.node_ids = std::move(nodes);
  e.material = 1;
  e.thickness = thickness;
  e.theory = theory;
  return e;
}

std::string locking(const std::string& subject, const char* ratio) {
  return fmt::format(
      "{} use theory Mindlin on elements up to {} times their thickness across (the largest distance between two "
      "corners of an element). On elements more than twice their thickness across, the shear-deformable triangle "
      "locks, so the result may be too stiff and its deflections too small (at 3.5 times, a slab's deflection is "
      "about 13 % too small). Theory Kirchhoff or Auto avoids it (Auto takes the Kirchhoff triangle for such "
      "elements).",
      subject, ratio);
}

TEST(MindlinLocking, OneWarningPerSurfaceAndOneForElementsGivenDirectly) {
  // Works on a copy and leaves the theory at Mindlin, so the behavior alone must keep such an
  // element from being warned about.
  const auto membrane = [](PlateElement e) {
    e.behavior = PlateBehavior::Membrane;
    return e;
  };
  std::vector<PlateElement> twelve_direct;
  for (std::uint32_t id = 1; id <= 12; ++id) twelve_direct.push_back(plate(id, {1, 2, 3}, 0.1, std::nullopt));
  struct Case {
    const char* name;
    std::vector<PlateElement> elements;
    // Expected texts in the order they are returned; an empty list means that no warning may come.
    std::vector<std::string> messages;
  };
  // Thicknesses are chosen around the limit of 2: 1.414 / 0.75 and 0.707 / 0.375 both give 1.89
  // and stay silent, while 0.707 / 0.34 gives 2.08 and warns even though the larger element beside
  // it does not. At exactly 2 the comparison must not tip over through rounding. Element 6 names
  // surface 99, so it is counted with the direct ones, and their shared message takes the larger
  // ratio, 14.1 from element 5 rather than 7.07.
  const std::vector<Case> cases{
      {"a surface's elements 14 times their thickness: one warning for both",
       {plate(1, {1, 2, 3}, 0.1, 3), plate(2, {1, 3, 4}, 0.1, 3)},
       {locking("The plate elements of PlateSurface 3", "14.1")}},
      {"two surfaces, in the order of the surfaces, each with its largest ratio",
       {plate(1, {2, 5, 6}, 0.1, 8), plate(2, {2, 6, 7}, 0.1, 8), plate(3, {1, 2, 3}, 0.2, 3),
        plate(4, {1, 3, 4}, 0.1, 3)},
       {locking("The plate elements of PlateSurface 3", "14.1"),
        locking("The plate elements of PlateSurface 8", "7.07")}},
      {"elements given directly, and one naming no surface, named",
       {plate(5, {1, 2, 3}, 0.1, std::nullopt), plate(6, {2, 5, 6}, 0.1, 99), plate(7, {1, 3, 4}, 0.1, 3)},
       {locking("The plate elements of PlateSurface 3", "14.1"),
        locking("2 plate element(s) given directly (5, 6)", "14.1")}},
      {"many elements given directly: ten named",
       twelve_direct,
       {locking("12 plate element(s) given directly (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …)", "14.1")}},
      {"3.5 times the thickness: warned", {plate(1, {1, 2, 3}, 0.4, 3), plate(2, {2, 5, 6}, 0.2, 3)},
       {locking("The plate elements of PlateSurface 3", "3.54")}},
      {"1.9 times the thickness: none", {plate(1, {1, 2, 3}, 0.75, 3), plate(2, {2, 5, 6}, 0.375, 3)}, {}},
      {"exactly twice: none, where Auto keeps the shear-deformable triangle",
       {plate(1, {1, 2, 3}, std::sqrt(2.0) / 2, 3), plate(2, {2, 5, 6}, std::sqrt(0.5) / 2, 3)}, {}},
      {"only a small element past the line", {plate(1, {1, 2, 3}, 0.75, 3), plate(2, {2, 5, 6}, 0.34, 3)},
       {locking("The plate elements of PlateSurface 3", "2.08")}},
      {"Kirchhoff, Auto and membranes: none",
       {plate(1, {1, 2, 3}, 0.01, 3, PlateTheory::Kirchhoff), plate(2, {1, 3, 4}, 0.01, 3, PlateTheory::Auto),
        membrane(plate(3, {1, 2, 3}, 0.01, std::nullopt))},
       {}},
      {"an element with a missing node is left to the assembly", {plate(1, {1, 2, 42}, 0.01, 3)}, {}},
  };
  for (const Case& c : cases) {
    // A fresh model for each case, so no elements carry over from the one before.
    Model m = squares();
    m.plate_elements = c.elements;
    std::vector<std::string> messages;
    for (const SolverMessage& w : mindlin_locking_warnings(m)) {
      EXPECT_EQ(w.code, "plate_mindlin_locking") << c.name;
      messages.push_back(w.message);
    }
    // Comparing whole vectors checks the number, order and wording of the warnings at once, so an
    // extra message fails as well as a lacking one.
    EXPECT_EQ(messages, c.messages) << c.name;
  }
}

}  // namespace mindlin_locking_test
}  // namespace keld::plates
