#pragma once
// Table-driven tests of the JSON form of records: each case is an input text
// and what reading it and writing the result back must give — the written
// bytes, or the reader's error text with its position.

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

}  // namespace keld::test
