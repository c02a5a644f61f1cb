#pragma once
// Writing a solved document to a file without ever leaving a damaged one.
//
// A regular file (or a path that does not exist yet) is written as a new file
// beside it, flushed to disk and then renamed over the old one: until the
// rename the old file stays as it was, and a failure removes the new one. A
// symbolic link is followed to the file it names, which is replaced in the
// same way beside itself (the link stays). When no new file can be made
// beside the file (a read-only folder holding a writable file), the call
// fails and nothing is written: a write in place could leave it cut short. A
// path that names something else (a device, a pipe) is opened and written in
// place, since replacing it would change what the path is.

#include <cstdio>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace keld::pipeline {

// `write` fills the opened file (buffered by the caller) and returns the
// writer's error text on failure. What `write` throws (base::Interrupted
// when the call is stopped) goes on to the caller after the new file is
// closed and removed, the old one untouched. Errors, with the operating system's text:
// "Failed to create result file '{path}': {reason}" (for an existing file
// that cannot be replaced beside itself, the reason says so),
// "Failed to serialize results to '{path}': {writer's text}",
// "Failed to flush result file '{path}': {reason}".
[[nodiscard]] std::expected<void, std::string> write_result_file(
    std::string_view path, const std::function<std::expected<void, std::string>(std::FILE*)>& write);

}  // namespace keld::pipeline
