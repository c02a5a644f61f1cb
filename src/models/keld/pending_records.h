#pragma once
// Document entries whose records this build does not read yet: load cases,
// combinations, imperfection cases, design checks, the modal, buckling and
// seismic settings and the results section.
//
// A document that leaves them empty (an empty list, an absent or null value)
// reads and writes normally. A document that carries one is refused with a
// message that names the entry, instead of being read wrongly or having the
// entry dropped from what is written back.

#include <string_view>
#include <vector>

#include "json/record.h"

namespace keld {

template <class Tag>
struct PendingRecord {
  bool operator==(const PendingRecord&) const = default;
};

struct LoadCaseTag {
  static constexpr std::string_view entry = "load_cases";
};
struct LoadCombinationTag {
  static constexpr std::string_view entry = "load_combinations";
};
struct ImperfectionCaseTag {
  static constexpr std::string_view entry = "imperfection_cases";
};
struct UnityCheckDefinitionTag {
  static constexpr std::string_view entry = "unity_checks";
};
struct ModalSettingsTag {
  static constexpr std::string_view entry = "modal";
};
struct BucklingSettingsTag {
  static constexpr std::string_view entry = "buckling";
};
struct SeismicSettingsTag {
  static constexpr std::string_view entry = "seismic";
};
struct ResultsBundleTag {
  static constexpr std::string_view entry = "results";
};

using LoadCase = PendingRecord<LoadCaseTag>;
using LoadCombination = PendingRecord<LoadCombinationTag>;
using ImperfectionCase = PendingRecord<ImperfectionCaseTag>;
using UnityCheckDefinition = PendingRecord<UnityCheckDefinitionTag>;
using ModalAnalysisSettings = PendingRecord<ModalSettingsTag>;
using BucklingAnalysisSettings = PendingRecord<BucklingSettingsTag>;
using SeismicAnalysisSettings = PendingRecord<SeismicSettingsTag>;
using ResultsBundle = PendingRecord<ResultsBundleTag>;

}  // namespace keld

namespace keld::json {

// "`load_cases` entries are not supported by this version of the engine".
std::string pending_message(std::string_view entry);

// Reading any value of a pending record fails; there is nothing to write,
// since no such value can be read.
template <class Tag>
struct Codec<PendingRecord<Tag>> {
  static bool read(Reader& r, PendingRecord<Tag>&) {
    r.peek_ws();
    return r.fail_peek(pending_message(Tag::entry));
  }
  static void write(Writer& w, const PendingRecord<Tag>&) { w.null(); }
};

}  // namespace keld::json
