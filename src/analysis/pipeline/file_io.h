#pragma once
// Whole-file text input and output for the engine's entry points. Failures
// come back as the text shown to the user: the operating system's description
// followed by its error number, e.g. "No such file or directory (os error 2)".

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace keld::pipeline {

// "{description} (os error {code})" for an errno value.
[[nodiscard]] std::string os_error_text(int code);

// Refuses a path the operating system would silently cut short: one holding
// a NUL byte fails with "file name contained an unexpected NUL byte".
[[nodiscard]] std::expected<void, std::string> check_path(std::string_view path);

// Checks UTF-8 text that arrives in pieces: a character may be split across
// the end of one piece and the start of the next. Well-formed means shortest
// forms only, no surrogate code points, nothing above U+10FFFF.
class Utf8Checker {
 public:
  // Checks the next bytes; false as soon as the text so far cannot be the
  // start of well-formed text (and from then on).
  bool feed(std::string_view bytes) noexcept;
  // True when everything fed so far is well-formed and ends on a whole
  // character.
  [[nodiscard]] bool complete() const noexcept { return !broken_ && needed_ == 0; }

 private:
  bool broken_ = false;
  // Continuation bytes still owed by the character in progress, and the
  // range the next one must fall in.
  int needed_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// True when `text` is well-formed UTF-8 (see Utf8Checker).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// Asked while a file is read whether the caller wants the read to stop (the
// user pressed Ctrl-C, say): when a blocked open or read was interrupted by a
// signal, and now and then while a stream keeps delivering data. Returns true
// to stop.
using InterruptCheck = std::function<bool()>;

// A failed read or write: the text shown to the user, and whether the call
// stopped because the interrupt check asked it to rather than because of the file.
struct IoError {
  std::string text;
  bool interrupted = false;
};

// Reads the whole file at `path` as UTF-8 text. Content that is not valid
// UTF-8 fails with "stream did not contain valid UTF-8" as soon as the first
// bad byte has been read; a byte order mark is kept as it is. Without an
// interrupt check, interrupted system calls are simply retried.
[[nodiscard]] std::expected<std::string, IoError> read_text_file(std::string_view path,
                                                                   const InterruptCheck& interrupted);
[[nodiscard]] std::expected<std::string, std::string> read_text_file(std::string_view path);

// Creates the file at `path` (mode 0666 before the umask), or truncates an
// existing one, and writes `content` into it. Opening a FIFO that no one
// reads blocks: the interrupt check can end that wait.
[[nodiscard]] std::expected<void, IoError> write_text_file(std::string_view path, std::string_view content,
                                                           const InterruptCheck& interrupted);
[[nodiscard]] std::expected<void, std::string> write_text_file(std::string_view path,
                                                               std::string_view content);

}  // namespace keld::pipeline
