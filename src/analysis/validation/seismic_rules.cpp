#include "analysis/validation/seismic_rules.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "analysis/validation/value_rules.h"
#include "base/number_format.h"

namespace keld::validation {

namespace {

using base::Shortest;
using Messages = std::vector<std::string>;

bool non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

// The branches of the parametric spectrum follow one another at TB, TC and
// TD; out of order, a period falls in a branch that does not hold for it.
void check_corner_periods(std::string_view label, const DirectParameters& p, Messages& messages) {
  check_non_negative(label, "tb", p.tb, messages);
  check_non_negative(label, "tc", p.tc, messages);
  check_non_negative(label, "td", p.td, messages);
  if (!non_negative(p.tb) || !non_negative(p.tc) || !non_negative(p.td)) return;
  if (p.tb <= p.tc && p.tc <= p.td) return;
  messages.push_back(fmt::format("{} has corner periods tb = {}, tc = {}, td = {} out of order: they must satisfy "
                                 "tb ≤ tc ≤ td",
                                 label, Shortest{p.tb}, Shortest{p.tc}, Shortest{p.td}));
}

// The table is read as increasing periods: an unsorted one is interpolated
// between points that do not bracket the period.
void check_points(std::string_view label, const CustomPoints& table, Messages& messages) {
  if (table.points.empty()) {
    messages.push_back(
        fmt::format("{} has no points: a CustomPoints spectrum needs at least one [T, Sd] point", label));
    return;
  }
  for (std::size_t k = 0; k < table.points.size(); ++k) {
    const std::string point = fmt::format("{} point {}", label, k);
    check_non_negative(point, "T", table.points[k][0], messages);
    check_non_negative(point, "Sd", table.points[k][1], messages);
  }
  for (std::size_t k = 1; k < table.points.size(); ++k) {
    const double before = table.points[k - 1][0];
    const double period = table.points[k][0];
    if (period < before) {
      messages.push_back(fmt::format("{} points must be sorted by ascending period (point {} T={} < point {} T={})",
                                     label, k, Shortest{period}, k - 1, Shortest{before}));
      return;
    }
  }
}

void check_spectrum(std::string_view label, const ResponseSpectrum& spectrum, Messages& messages) {
  if (const auto* p = std::get_if<EurocodeParametric>(&spectrum)) {
    check_positive(label, "ag", p->ag, messages);
  } else if (const auto* d = std::get_if<DirectParameters>(&spectrum)) {
    check_positive(label, "ag", d->ag, messages);
    check_positive(label, "s", d->s, messages);
    check_corner_periods(label, *d, messages);
  } else {
    check_points(label, std::get<CustomPoints>(spectrum), messages);
  }
}

}  // namespace

void validate_seismic_settings(const KELD& doc, Messages& messages) {
  if (!doc.analysis.seismic) return;
  const SeismicAnalysisSettings& s = *doc.analysis.seismic;
  for (std::size_t i = 0; i < s.mass_sources.size(); ++i) {
    const SeismicMassSource& source = s.mass_sources[i];
    check_non_negative(fmt::format("analysis.seismic.mass_sources[{}] (load case {})", i, source.load_case_id), "psi",
                       source.psi, messages);
  }
  check_spectrum("analysis.seismic.spectrum_x", s.spectrum_x, messages);
  if (s.spectrum_y) check_spectrum("analysis.seismic.spectrum_y", *s.spectrum_y, messages);
  if (s.spectrum_z) check_spectrum("analysis.seismic.spectrum_z", *s.spectrum_z, messages);
}

}  // namespace keld::validation
