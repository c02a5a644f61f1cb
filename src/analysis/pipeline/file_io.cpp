#include "analysis/pipeline/file_io.h"

#include "base/huge_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace keld::pipeline {

namespace {

// strerror_r comes in two flavours depending on the C library's feature
// macros; these overloads accept either without an #if.
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

std::unexpected<std::string> os_failure(int code) { return std::unexpected(os_error_text(code)); }

// Closes the descriptor on every way out of a reader or writer.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Closes now so that a failing close (delayed write errors on network file
  // systems) can be reported; returns 0 or an errno value.
  int close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR, so that
    // is not a failure to report.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t read_retrying(int fd, char* buffer, std::size_t size) {
  ssize_t got;
  do got = ::read(fd, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

// Reads up to `room` bytes onto the end of `text` without zero-filling the
// new bytes first; the string only grows by what was read. On failure
// returns -1 with the errno value in `error`.
ssize_t read_onto(int fd, std::string& text, std::size_t room, int& error) {
  const std::size_t old_size = text.size();
  ssize_t got = 0;
  text.resize_and_overwrite(old_size + room, [&](char* data, std::size_t) noexcept {
    got = read_retrying(fd, data + old_size, room);
    if (got < 0) error = errno;
    return old_size + (got > 0 ? static_cast<std::size_t>(got) : 0);
  });
  return got;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* description = strerror_result(::strerror_r(code, buffer, sizeof buffer), buffer);
  if (description == nullptr || *description == '\0') {
    return fmt::format("Unknown error {} (os error {})", code, code);
  }
  return fmt::format("{} (os error {})", description, code);
}

std::expected<void, std::string> check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  }
  return {};
}

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // Documents are overwhelmingly ASCII: skip it sixteen bytes at a time.
    while (end - p >= 16) {
      std::uint64_t first;
      std::uint64_t second;
      std::memcpy(&first, p, 8);
      std::memcpy(&second, p + 8, 8);
      if (((first | second) & kHighBits) != 0) break;
      p += 16;
    }
    if (p == end) break;

    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // 0x80..0xC1 are continuation bytes or the lead of an overlong two-byte
    // form; 0xF5 and above would encode beyond U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return false;
    const std::ptrdiff_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (end - p < length) return false;

    // The second byte's range carries the rules that the lead alone cannot:
    // no overlong three- and four-byte forms, no surrogates (U+D800..U+DFFF),
    // nothing past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    switch (lead) {
      case 0xE0: low = 0xA0; break;
      case 0xED: high = 0x9F; break;
      case 0xF0: low = 0x90; break;
      case 0xF4: high = 0x8F; break;
      default: break;
    }
    if (p[1] < low || p[1] > high) return false;
    for (std::ptrdiff_t i = 2; i < length; ++i) {
      if (!is_continuation(p[i])) return false;
    }
    p += length;
  }
  return true;
}

std::expected<std::string, std::string> read_text_file(std::string_view path) {
  if (auto checked = check_path(path); !checked) return std::unexpected(std::move(checked.error()));

  FileDescriptor file(open_retrying(std::string(path), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return os_failure(errno);

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return os_failure(errno);

  // A regular file says how big it is: read it straight into a string of
  // that size. Anything else (pipes, /proc) starts empty and grows.
  std::string text;
  std::size_t target = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  base::reserve_text(text, target);
  int error = 0;
  for (;;) {
    if (text.size() < target) {
      const ssize_t got = read_onto(file.get(), text, target - text.size(), error);
      if (got < 0) return os_failure(error);
      if (got == 0) break;  // the file shrank since fstat
      continue;
    }
    // The string is full: look for more through a small buffer so that the
    // usual end of file does not cost a reallocation of the whole text.
    char probe[8192];
    const ssize_t got = read_retrying(file.get(), probe, sizeof probe);
    if (got < 0) return os_failure(errno);
    if (got == 0) break;
    text.append(probe, static_cast<std::size_t>(got));
    target = text.capacity();
  }

  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<void, std::string> write_text_file(std::string_view path, std::string_view content) {
  if (auto checked = check_path(path); !checked) return std::unexpected(std::move(checked.error()));

  FileDescriptor file(open_retrying(std::string(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return os_failure(errno);

  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (const int error = file.close(); error != 0) return os_failure(error);
  return {};
}

}  // namespace keld::pipeline
