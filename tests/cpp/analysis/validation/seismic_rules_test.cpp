// Seismic settings in validation: mass sources whose ψ would make a negative
// or non-finite mass, and design spectra holding a negative or non-finite
// value (or a soil factor that is not positive), each named by its JSON path
// with the offending value. What a spectrum means beyond that is the
// evaluation's: no excitation, an empty table and values out of order pass,
// and a spectrum no analysed direction reads is not checked.
#include "analysis/validation/seismic_rules.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/validation/validation_fixture.h"

namespace keld::validation {
namespace seismic_rules_test {

using test::messages_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The frame with seismic settings that make sense: a spectrum of each kind,
// each read by its own direction, and the dead load counting as mass.
KELD seismic_frame() {
  KELD doc = test::valid_frame();
  SeismicAnalysisSettings s;
  s.num_modes = 3;
  s.directions = {SeismicDirection::X, SeismicDirection::Y, SeismicDirection::Z};
  s.mass_sources = {SeismicMassSource{1, 0.3}, SeismicMassSource{2, 0.0}};
  s.spectrum_x = DirectParameters{.ag = 2.0, .s = 1.15, .tb = 0.2, .tc = 0.6, .td = 2.0, .q = 1.5};
  s.spectrum_y = EurocodeParametric{.ag = 2.0, .ground_type = GroundType::C, .q = 1.5};
  s.spectrum_z = CustomPoints{{{0.0, 1.0}, {0.5, 2.5}, {0.5, 2.0}, {2.0, 0.5}}};
  doc.analysis.seismic = s;
  return doc;
}

struct Case {
  const char* what;
  std::function<void(SeismicAnalysisSettings&)> mutate;
  std::vector<std::string> expected;
};

TEST(SeismicRules, MassSourcesAndSpectra) {
  const std::vector<Case> cases{
      {"settings that make sense pass; tb = tc and a repeated period are allowed",
       [](SeismicAnalysisSettings& s) { std::get<DirectParameters>(s.spectrum_x).tb = 0.6; },
       {}},
      {"psi negative and not a number",
       [](SeismicAnalysisSettings& s) {
         s.mass_sources[0].psi = -100.0;
         s.mass_sources[1].psi = kNaN;
       },
       {"analysis.seismic.mass_sources[0] (load case 1) has psi = -100: must be a finite value of zero or more",
        "analysis.seismic.mass_sources[1] (load case 2) has psi = NaN: must be a finite value of zero or more"}},
      {"ag zero is no excitation and a table without points gives Sd = 0: both pass",
       [](SeismicAnalysisSettings& s) {
         std::get<DirectParameters>(s.spectrum_x).ag = 0.0;
         std::get<EurocodeParametric>(*s.spectrum_y).ag = -0.0;
         s.spectrum_z = CustomPoints{};
       },
       {}},
      {"ag negative or not finite, s not positive",
       [](SeismicAnalysisSettings& s) {
         auto& direct = std::get<DirectParameters>(s.spectrum_x);
         direct.ag = -2.0;
         direct.s = 0.0;
         std::get<EurocodeParametric>(*s.spectrum_y).ag = kInf;
         s.spectrum_z = DirectParameters{.ag = kNaN, .s = -1.0, .tb = 0.2, .tc = 0.6, .td = 2.0, .q = 1.5};
       },
       {"analysis.seismic.spectrum_x has ag = -2: must be a finite value of zero or more",
        "analysis.seismic.spectrum_x has s = 0: must be a finite value greater than zero",
        "analysis.seismic.spectrum_y has ag = inf: must be a finite value of zero or more",
        "analysis.seismic.spectrum_z has ag = NaN: must be a finite value of zero or more",
        "analysis.seismic.spectrum_z has s = -1: must be a finite value greater than zero"}},
      {"a negative corner period is named alone",
       [](SeismicAnalysisSettings& s) { std::get<DirectParameters>(s.spectrum_x).tb = -0.1; },
       {"analysis.seismic.spectrum_x has tb = -0.1: must be a finite value of zero or more"}},
      {"corner periods out of order are evaluated branch by branch: they pass",
       [](SeismicAnalysisSettings& s) {
         s.spectrum_y = DirectParameters{.ag = 2.0, .s = 1.0, .tb = 0.2, .tc = 2.5, .td = 2.0, .q = 1.5};
         std::get<DirectParameters>(s.spectrum_x).tb = 0.9;
       },
       {}},
      {"a table out of order passes; a negative period and a non-finite ordinate are named",
       [](SeismicAnalysisSettings& s) {
         s.spectrum_z = CustomPoints{{{-0.1, 1.0}, {0.5, kNaN}, {1.0, 2.0}, {0.8, 1.0}}};
       },
       {"analysis.seismic.spectrum_z point 0 has T = -0.1: must be a finite value of zero or more",
        "analysis.seismic.spectrum_z point 1 has Sd = NaN: must be a finite value of zero or more"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KELD doc = seismic_frame();
    c.mutate(*doc.analysis.seismic);
    EXPECT_EQ(messages_of(doc), c.expected);
  }
}

// Only the spectra the analysed directions read are checked: Y and Z fall
// back on spectrum_x when they have none, and without a list the analysis
// takes the axes across gravity (X and Z under the default gravity along
// -Y).
TEST(SeismicRules, OnlyTheSpectraTheDirectionsRead) {
  using enum SeismicDirection;
  const std::string x = "analysis.seismic.spectrum_x has ag = -1: must be a finite value of zero or more";
  const std::string y = "analysis.seismic.spectrum_y has ag = -2: must be a finite value of zero or more";
  const std::string z = "analysis.seismic.spectrum_z has ag = -3: must be a finite value of zero or more";
  struct DirectionCase {
    const char* what;
    std::optional<std::vector<SeismicDirection>> directions;
    bool has_y;
    bool has_z;
    std::vector<std::string> expected;
  };
  const std::vector<DirectionCase> cases{
      {"Y alone reads spectrum_y", std::vector{Y}, true, true, {y}},
      {"Y without spectrum_y reads spectrum_x", std::vector{Y}, false, true, {x}},
      {"Z and X, in either order", std::vector{Z, X}, true, true, {x, z}},
      {"no directions read nothing", std::vector<SeismicDirection>{}, true, true, {}},
      {"without a list: X and Z across gravity", std::nullopt, true, true, {x, z}},
      {"without a list and spectrum_z: X twice", std::nullopt, true, false, {x}},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    KELD doc = seismic_frame();
    SeismicAnalysisSettings& s = *doc.analysis.seismic;
    s.directions = c.directions;
    std::get<DirectParameters>(s.spectrum_x).ag = -1.0;
    s.spectrum_y = EurocodeParametric{.ag = -2.0, .ground_type = GroundType::C, .q = 1.5};
    s.spectrum_z = DirectParameters{.ag = -3.0, .s = 1.0, .tb = 0.1, .tc = 0.5, .td = 2.0, .q = 1.5};
    if (!c.has_y) s.spectrum_y.reset();
    if (!c.has_z) s.spectrum_z.reset();
    EXPECT_EQ(messages_of(doc), c.expected);
  }
}

}  // namespace seismic_rules_test
}  // namespace keld::validation
