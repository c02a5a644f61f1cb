// Seismic settings in validation: mass sources whose ψ would make a negative
// or non-finite mass, and design spectra whose parameters describe no
// spectrum, each named by its JSON path with the offending value.
#include "analysis/validation/seismic_rules.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/validation/validation_fixture.h"

namespace keld::validation {
namespace seismic_rules_test {

using test::messages_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The frame with seismic settings that make sense: a spectrum of each kind
// and the dead load counting as mass.
KELD seismic_frame() {
  KELD doc = test::valid_frame();
  SeismicAnalysisSettings s;
  s.num_modes = 3;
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
      {"ag and s of the direct spectrum, ag of the parametric one",
       [](SeismicAnalysisSettings& s) {
         auto& direct = std::get<DirectParameters>(s.spectrum_x);
         direct.ag = 0.0;
         direct.s = -1.0;
         std::get<EurocodeParametric>(*s.spectrum_y).ag = kInf;
       },
       {"analysis.seismic.spectrum_x has ag = 0: must be a finite value greater than zero",
        "analysis.seismic.spectrum_x has s = -1: must be a finite value greater than zero",
        "analysis.seismic.spectrum_y has ag = inf: must be a finite value greater than zero"}},
      {"a negative corner period is named alone",
       [](SeismicAnalysisSettings& s) { std::get<DirectParameters>(s.spectrum_x).tb = -0.1; },
       {"analysis.seismic.spectrum_x has tb = -0.1: must be a finite value of zero or more"}},
      {"corner periods out of order",
       [](SeismicAnalysisSettings& s) {
         s.spectrum_y = DirectParameters{.ag = 2.0, .s = 1.0, .tb = 0.2, .tc = 2.5, .td = 2.0, .q = 1.5};
       },
       {"analysis.seismic.spectrum_y has corner periods tb = 0.2, tc = 2.5, td = 2 out of order: they must "
        "satisfy tb ≤ tc ≤ td"}},
      {"an empty table", [](SeismicAnalysisSettings& s) { s.spectrum_x = CustomPoints{}; },
       {"analysis.seismic.spectrum_x has no points: a CustomPoints spectrum needs at least one [T, Sd] point"}},
      {"a negative period, a non-finite ordinate and an unsorted table",
       [](SeismicAnalysisSettings& s) {
         s.spectrum_z = CustomPoints{{{-0.1, 1.0}, {0.5, kNaN}, {1.0, 2.0}, {0.8, 1.0}}};
       },
       {"analysis.seismic.spectrum_z point 0 has T = -0.1: must be a finite value of zero or more",
        "analysis.seismic.spectrum_z point 1 has Sd = NaN: must be a finite value of zero or more",
        "analysis.seismic.spectrum_z points must be sorted by ascending period (point 3 T=0.8 < point 2 T=1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KELD doc = seismic_frame();
    c.mutate(*doc.analysis.seismic);
    EXPECT_EQ(messages_of(doc), c.expected);
  }
}

}  // namespace seismic_rules_test
}  // namespace keld::validation
