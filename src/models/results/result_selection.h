#pragma once
// Result selections: compact tables of requested results.
//
// A selection holds the values of a few components of one result block, for
// chosen members or nodes, over the load cases or over the load combinations
// of a calculation, flattened into one list. With S result sets, I ids, F
// fields and C components, `values` has S × I × F × C entries and the value of
// (s, i, f, c) stands at ((s × I + i) × F + f) × C + c: result sets
// outermost, then ids, then fields, components innermost. Values are taken
// unchanged from the stored results, i.e. in the document's units.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/settings/analysis_options.h"

namespace keld {

// Whether a selection's result sets name load cases or load combinations.
enum class ResultGroup : std::uint8_t { LoadCases, LoadCombinations };

struct ResultSelection {
  std::uint32_t request = 0;  // position of the request in `result_requests`, from 0
  ResultBlock block = ResultBlock::LocalEnvelopes;
  ResultGroup group = ResultGroup::LoadCases;
  std::vector<std::string> fields;             // keys of the result record, in value order
  std::vector<ResultComponent> components;     // taken from each field, in value order
  std::vector<std::string> result_sets;        // load case or combination names, in value order
  std::vector<std::uint32_t> ids;              // member or node ids, ascending, each once
  std::vector<double> values;                  // laid out as described above; never checked on reading

  // Position in `values` of result set s, id i, field f and component c
  // (each counted from 0 in the order of its list).
  [[nodiscard]] std::size_t value_index(std::size_t s, std::size_t i, std::size_t f, std::size_t c) const {
    return ((s * ids.size() + i) * fields.size() + f) * components.size() + c;
  }

  bool operator==(const ResultSelection&) const = default;
};

// The keys of the result record a block's values are read from: the pair of
// a member block (start first), or the one field of a node block. With an end
// named, the end-force and local-displacement blocks keep only that end's
// field; the envelopes always keep both. Section forces and internal force
// series yield no selection and give an empty list.
std::vector<std::string> selection_fields(ResultBlock block, std::optional<MemberEnd> end);

// The seven components a selection lists when its request names none: the
// displacement components for displacement blocks, the force components
// otherwise.
std::array<ResultComponent, 7> default_selection_components(ResultBlock block);

}  // namespace keld
