// Plate element ids that name no one element: two elements with one id,
// and pressures on an id that no element has once the surfaces are meshed.
#include "analysis/plates/plate_id_warnings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keld::plates {
namespace plate_id_warnings_test {

Model plates_with_ids(const std::vector<std::uint32_t>& ids) {
  Model m;
  for (const std::uint32_t id : ids) {
    PlateElement e;
    e.id = id;
    e.node_ids = {1, 2, 3};
    m.plate_elements.push_back(e);
  }
  return m;
}

TEST(PlateIdWarnings, RepeatedIdsAreNamedOnceEachWithWhoseResultsAreKept) {
  EXPECT_EQ(repeated_plate_element_ids_warning(plates_with_ids({1, 2, 3})), std::nullopt);
  EXPECT_EQ(repeated_plate_element_ids_warning(Model{}), std::nullopt);
  const std::optional<SolverMessage> w = repeated_plate_element_ids_warning(plates_with_ids({7, 1, 7, 2, 7, 1}));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->code, "plate_element_id_repeated");
  EXPECT_EQ(w->message,
            "Plate element id(s) 1, 7 are each given to more than one plate element. Every one of these elements is "
            "solved and carries its loads, but plate results are written by id: under each of these ids the results "
            "of the element listed last in plate_elements are kept, and those of the earlier ones are not written. "
            "Give every plate element its own id.");
  // Many repeats: the first twenty, then how many more.
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 1; id <= 25; ++id) ids.insert(ids.end(), {id, id});
  const std::optional<SolverMessage> many = repeated_plate_element_ids_warning(plates_with_ids(ids));
  ASSERT_TRUE(many.has_value());
  EXPECT_TRUE(many->message.starts_with(
      "Plate element id(s) 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 5 more are "))
      << many->message;
}

PlatePressure on_element(std::uint32_t id, std::uint32_t element) {
  return PlatePressure{id, PlateElementTarget{element}, 1.0, {0, 0, -1}, false};
}

// The elements of the meshed model: 1 and 2 given directly, 3 meshed from
// surface 4. A pressure on any of them acts; one on 9 or 0 acts on nothing,
// in the case it belongs to; a Surface target is not an element id.
TEST(PlateIdWarnings, PressureOnAnIdNoElementHasIsNamedWithItsCase) {
  Model m = plates_with_ids({1, 2, 3});
  m.plate_elements[2].source_surface_id = 4;
  Analysis a;
  a.load_cases.resize(3);
  a.load_cases[0].id = 5;
  a.load_cases[0].plate_pressures = {on_element(1, 2), on_element(2, 3), on_element(3, 9),
                                     PlatePressure{4, PlateSurfaceTarget{9}, 1.0, {0, 0, -1}, false}};
  a.load_cases[1].id = 6;
  a.load_cases[2].id = 2;
  a.load_cases[2].plate_pressures = {on_element(7, 0), on_element(8, 1)};
  const std::vector<CaseWarning> w = pressure_on_nothing_warnings(m, a);
  ASSERT_EQ(w.size(), 2U);
  EXPECT_EQ(w[0].load_case_id, 5U);
  EXPECT_EQ(w[0].message.code, "plate_pressure_on_nothing");
  EXPECT_EQ(w[0].message.message,
            "Plate pressure 3 of load case 5 targets plate element 9, and no plate element has that id, neither one "
            "in plate_elements nor one meshed from a plate surface: the pressure acts on nothing. A Surface target "
            "loads every element of a plate surface.");
  EXPECT_EQ(w[1].load_case_id, 2U);
  EXPECT_TRUE(w[1].message.message.starts_with("Plate pressure 7 of load case 2 targets plate element 0, "))
      << w[1].message.message;
  EXPECT_TRUE(pressure_on_nothing_warnings(Model{}, Analysis{}).empty());
}

}  // namespace plate_id_warnings_test
}  // namespace keld::plates
