#pragma once
// Whole-file text input and output for the engine's entry points. Failures
// come back as the text shown to the user: the operating system's description
// followed by its error number, e.g. "No such file or directory (os error 2)".

#include <expected>
#include <string>
#include <string_view>

namespace keld::pipeline {

// "{description} (os error {code})" for an errno value.
[[nodiscard]] std::string os_error_text(int code);

// Refuses a path the operating system would silently cut short: one holding
// a NUL byte fails with "file name contained an unexpected NUL byte".
[[nodiscard]] std::expected<void, std::string> check_path(std::string_view path);

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate
// code points, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// Reads the whole file at `path` as UTF-8 text. Content that is not valid
// UTF-8 fails with "stream did not contain valid UTF-8"; a byte order mark is
// kept as it is.
[[nodiscard]] std::expected<std::string, std::string> read_text_file(std::string_view path);

// Creates the file at `path` (mode 0666 before the umask), or truncates an
// existing one, and writes `content` into it.
[[nodiscard]] std::expected<void, std::string> write_text_file(std::string_view path,
                                                               std::string_view content);

}  // namespace keld::pipeline
