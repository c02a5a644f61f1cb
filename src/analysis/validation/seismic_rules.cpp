/*
 * Rejects negative or non-finite mass factors and spectrum values, and a soil factor of zero,
 * before the seismic analysis uses them. After the mass sources, validate_seismic_settings works
 * out which of the three stored spectra the analysed directions read, then passes each of those
 * once to check_spectrum, which picks the rules by the spectrum's type. Messages come in the order
 * mass sources, X, Y, Z.
 */
#include "analysis/validation/seismic_rules.h"

#include <cstddef>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "analysis/seismic_analysis/directions.h"
#include "analysis/validation/value_rules.h"

namespace keld::validation {

namespace {

using Messages = std::vector<std::string>;

void check_spectrum(std::string_view label, const ResponseSpectrum& spectrum, Messages& messages) {
  if (const auto* p = std::get_if<EurocodeParametric>(&spectrum)) {
    check_non_negative(label, "ag", p->ag, messages);
  } else if (const auto* d = std::get_if<DirectParameters>(&spectrum)) {
    check_non_negative(label, "ag", d->ag, messages);
    check_positive(label, "s", d->s, messages);
    check_non_negative(label, "tb", d->tb, messages);
    check_non_negative(label, "tc", d->tc, messages);
    check_non_negative(label, "td", d->td, messages);
  } else {
    // std::get relies on CustomPoints being the one remaining alternative; an empty table runs no
    // checks.
    const CustomPoints& table = std::get<CustomPoints>(spectrum);
    for (std::size_t k = 0; k < table.points.size(); ++k) {
      const std::string point = fmt::format("{} point {}", label, k);
      check_non_negative(point, "T", table.points[k][0], messages);
      check_non_negative(point, "Sd", table.points[k][1], messages);
    }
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
  // The spectra the analysis reads, found as it finds them: a spectrum no
  // direction uses changes no result, whatever it holds.
  bool read_x = false;
  bool read_y = false;
  bool read_z = false;
  for (const SeismicDirection d : seismic_analysis::analysed_directions(s, doc.analysis.options.gravity_direction)) {
    // Compares addresses, not contents: if spectrum_for returns spectrum_x for the Y direction,
    // read_x is set and the messages name spectrum_x. This needs spectrum_for to return a
    // reference to the stored spectrum, not a copy.
    const ResponseSpectrum* read = &s.spectrum_for(d);
    read_x = read_x || read == &s.spectrum_x;
    read_y = read_y || (s.spectrum_y && read == &*s.spectrum_y);
    read_z = read_z || (s.spectrum_z && read == &*s.spectrum_z);
  }
  if (read_x) check_spectrum("analysis.seismic.spectrum_x", s.spectrum_x, messages);
  // read_y is set only when the optional holds a value, so it can be dereferenced here.
  if (read_y) check_spectrum("analysis.seismic.spectrum_y", *s.spectrum_y, messages);
  if (read_z) check_spectrum("analysis.seismic.spectrum_z", *s.spectrum_z, messages);
}

}  // namespace keld::validation
