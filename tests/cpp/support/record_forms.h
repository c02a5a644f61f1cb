#pragma once
// Table-driven tests of the JSON form of records: each case is an input text
// and what reading it and writing the result back must give — the written
// bytes, or the reader's error text with its position.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "json/document.h"

namespace keld::test {

struct Case {
  std::string input;
  std::string expected;  // written bytes, or the error text with position
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.input; }

template <class T>
std::string round_trip(std::string_view input) {
  auto r = json::from_text<T>(input);
  if (!r) return r.error().to_string();
  return json::to_text(*r);
}

// The fixture of a table of cases for the record type T:
//   using NodeForms = Forms<Node>;
//   TEST_P(NodeForms, ReadsAndWritesOrFails) { check(); }
//   INSTANTIATE_TEST_SUITE_P(Node, NodeForms, ::testing::Values(Case{...}, ...));
template <class T>
class Forms : public ::testing::TestWithParam<Case> {
 protected:
  void check() const { EXPECT_EQ(round_trip<T>(GetParam().input), GetParam().expected) << GetParam().input; }
};

}  // namespace keld::test
