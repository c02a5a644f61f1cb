#include "analysis/pipeline/json_error_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace keld::pipeline {

namespace {

// How many bytes the snippet shows on each side of the error column.
constexpr std::size_t kSnippetRadius = 50;
// A context line up to this many bytes is quoted whole; a longer one (a
// minified document is a single line of megabytes) is quoted from
// kContextRadius bytes before the column to kContextRadius bytes after it,
// each cut marked by kCut.
constexpr std::size_t kWholeLine = 240;
constexpr std::size_t kContextRadius = 80;
constexpr std::string_view kCut = "...";

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

// Walks the document one line at a time without copying it. Lines end at a
// line feed; a carriage return right before it belongs to the line ending,
// and a line feed at the very end does not open a further (empty) line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t lf = text_.find('\n', pos_);
    if (lf == std::string_view::npos) {
      std::string_view line = text_.substr(pos_);
      pos_ = text_.size();
      return line;
    }
    std::string_view line = text_.substr(pos_, lf - pos_);
    pos_ = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The lines from two before to two after the error line, and enough of the
// line count to decide which of them exist and whether the document has a
// single line. Counting stops once those questions are settled, so a long
// tail after the error is never read.
struct Neighbourhood {
  std::array<std::optional<std::string_view>, 5> lines;  // error line - 2 .. + 2
  std::size_t count = 0;  // exact when below the error line + 2, else at least that

  [[nodiscard]] std::string_view at(std::size_t number, std::size_t error_line) const {
    return *lines[number + 2 - error_line];
  }
};

Neighbourhood neighbourhood(std::string_view text, std::size_t error_line) {
  Neighbourhood hood;
  const std::size_t wanted = std::max<std::size_t>(saturating_add(error_line, 2), 2);
  LineCursor cursor(text);
  while (hood.count < wanted) {
    const auto line = cursor.next();
    if (!line) break;
    const std::size_t number = ++hood.count;
    if (saturating_add(number, 2) >= error_line && number <= saturating_add(error_line, 2))
      hood.lines[number + 2 - error_line] = *line;
  }
  return hood;
}

bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Bytes [start, end) of `text`, widened rather than cut through a
// multi-byte character.
struct ByteWindow {
  std::size_t start = 0;
  std::size_t end = 0;
};

ByteWindow whole_characters(std::string_view text, ByteWindow w) {
  if (w.start < text.size())
    while (w.start > 0 && is_utf8_continuation(text[w.start])) --w.start;
  while (w.end < text.size() && is_utf8_continuation(text[w.end])) ++w.end;
  return w;
}

// The part of a context line that is quoted: the whole line when it is
// short, else the bytes around byte `c` (the column's, or the line's end
// when the column lies past it).
ByteWindow context_window(std::string_view line, std::size_t c) {
  if (line.size() <= kWholeLine) return {0, line.size()};
  const std::size_t at = std::min(c, line.size());
  return whole_characters(line, {at >= kContextRadius ? at - kContextRadius : 0,
                                 std::min(line.size(), saturating_add(at, kContextRadius + 1))});
}

// The quoted text of a context line, with the cuts marked.
void append_quoted(std::string& out, std::string_view line, ByteWindow w) {
  if (w.start > 0) out += kCut;
  out += line.substr(w.start, w.end - w.start);
  if (w.end < line.size()) out += kCut;
}

// One numbered line of the context, "{prefix}{number} | {text}\n", the text
// cut to its window around byte `c` when the line is long.
void append_numbered(std::string& out, std::string_view prefix, std::size_t number, std::string_view text,
                     std::size_t c) {
  out += prefix;
  out += fmt::format_int(number).str();
  out += " | ";
  append_quoted(out, text, context_window(text, c));
  out += '\n';
}

void append_context(std::string& out, const Neighbourhood& hood, std::size_t line,
                    std::size_t column) {
  const std::size_t c = column > 0 ? column - 1 : 0;
  const std::string_view error_line = hood.at(line, line);
  // Under a quoted window the caret counts from the window's first byte;
  // a column past the end of a long line puts it just after the window.
  const ByteWindow w = context_window(error_line, c);
  const bool cut = w.start > 0 || w.end < error_line.size();
  const std::size_t caret_spaces =
      !cut ? c : (w.start > 0 ? kCut.size() : 0) + std::min(c, error_line.size()) - w.start;

  out.reserve(out.size() + 6 * (2 * kContextRadius + 2 * kCut.size() + 32) + caret_spaces);
  out += "\n  Context:\n";
  if (line > 2) append_numbered(out, "    ", line - 2, hood.at(line - 2, line), c);
  if (line > 1) append_numbered(out, "    ", line - 1, hood.at(line - 1, line), c);
  append_numbered(out, "  > ", line, error_line, c);
  out += "      | ";
  out.append(caret_spaces, ' ');
  out += "^\n";
  if (line < hood.count) append_numbered(out, "    ", line + 1, hood.at(line + 1, line), c);
  if (line + 1 < hood.count) append_numbered(out, "    ", line + 2, hood.at(line + 2, line), c);
}

// For a one-line document the context line can be megabytes long; the
// snippet shows only the bytes around the column.
void append_snippet(std::string& out, std::string_view text, std::size_t column) {
  const std::size_t c = column > 0 ? column - 1 : 0;
  const auto [start, end] = whole_characters(
      text, {c >= kSnippetRadius ? c - kSnippetRadius : 0, std::min(text.size(), saturating_add(c, kSnippetRadius))});

  out += "\n  JSON snippet:\n";
  out += "    ...";
  if (start < end) out += text.substr(start, end - start);
  out += "\n";
  out += "       ";
  out.append(c - start, ' ');
  out += "^\n";
}

void append_hint(std::string& out, std::string_view message) {
  const auto contains = [&](std::string_view what) {
    return message.find(what) != std::string_view::npos;
  };
  if (contains("expected struct") && contains("Member")) {
    out += "Hint: Expected a Member object (with fields like id, start_node_id, end_node_id, etc.)\n";
    out += "      but found a primitive value instead.\n";
    out += "      Check if you're using an integer/number where a full Member object is expected.\n";
  } else if (message.starts_with("unknown variant")) {
    out += "Hint: The value is not one of the allowed variants: use one of those listed after \"expected\",\n";
    out += "      spelled exactly as there.\n";
  } else if (message.starts_with("unknown field")) {
    out += "Hint: The key is not one this record has: use one of those listed after \"expected\",\n";
    out += "      spelled exactly as there, or leave the key out.\n";
  } else if (contains("expected")) {
    out += "Hint: Type mismatch detected.\n";
    out += "      - Verify the field type matches the expected schema\n";
    out += "      - Check if you're using a primitive where an object is expected (or vice versa)\n";
  }
}

}  // namespace

std::string format_json_error(json::Error err, std::string_view text) {
  const std::string message = err.to_string();
  const std::size_t line = err.line;
  const std::size_t column = err.column;

  std::string out;
  out.reserve(message.size() + 1024);
  out += "JSON deserialization error: ";
  out += message;
  out += '\n';
  fmt::format_to(std::back_inserter(out), "  Location: line {}, column {}\n", line, column);

  const Neighbourhood hood = neighbourhood(text, line);
  if (line >= 1 && line <= hood.count) append_context(out, hood, line, column);
  if (hood.count == 1) append_snippet(out, text, column);

  out += "\n";
  append_hint(out, message);
  out += "\nGeneral troubleshooting:\n";
  out += "  - Ensure all required fields are present\n";
  out += "  - Verify field types match the schema (objects vs. primitives)\n";
  out += "  - Check for missing or extra commas/brackets\n";
  out += "  - Validate array elements are of consistent type\n";
  return out;
}

}  // namespace keld::pipeline
