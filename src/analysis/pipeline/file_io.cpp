#include "analysis/pipeline/file_io.h"

#include "base/huge_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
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

std::unexpected<IoError> io_failure(int code) { return std::unexpected(IoError{os_error_text(code), false}); }

std::unexpected<IoError> interrupted_failure() {
  return std::unexpected(IoError{os_error_text(EINTR), true});
}

// What an interrupted system call does next: retry it, or give up because
// the caller's check asked to stop.
bool stop_after_signal(const InterruptCheck& interrupted) { return interrupted && interrupted(); }

// Opens `path`, retrying after signals unless the caller wants to stop. On
// failure returns -1 with errno set (EINTR when stopped).
int open_interruptible(const std::string& path, int flags, mode_t mode, const InterruptCheck& interrupted) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    if (stop_after_signal(interrupted)) {
      errno = EINTR;
      return -1;
    }
  }
}

// One read of up to `size` bytes, retried after signals unless the caller
// wants to stop; -1 with errno set on failure (EINTR when stopped).
ssize_t read_interruptible(int fd, char* buffer, std::size_t size, const InterruptCheck& interrupted) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
    if (stop_after_signal(interrupted)) {
      errno = EINTR;
      return -1;
    }
  }
}

// Reads up to `room` bytes onto the end of `text` without zero-filling the
// new bytes first; the string only grows by what was read. On failure
// returns -1 with the errno value in `error` (EINTR when stopped).
ssize_t read_onto(int fd, std::string& text, std::size_t room, int& error, const InterruptCheck& interrupted) {
  const std::size_t old_size = text.size();
  for (;;) {
    ssize_t got = 0;
    text.resize_and_overwrite(old_size + room, [&](char* data, std::size_t) noexcept {
      got = ::read(fd, data + old_size, room);
      if (got < 0) error = errno;
      return old_size + (got > 0 ? static_cast<std::size_t>(got) : 0);
    });
    if (got >= 0 || error != EINTR) return got;
    if (stop_after_signal(interrupted)) return -1;
  }
}

// A stream without a known size (a pipe, /dev/zero) is read in pieces of at
// most this much, and the caller is asked whether to go on each time this
// much more has arrived: a device that never blocks never sees an
// interrupted read.
constexpr std::size_t kStreamPiece = std::size_t{4} << 20;

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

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

bool Utf8Checker::feed(std::string_view bytes) noexcept {
  if (broken_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  // Finish a character begun in an earlier piece.
  while (needed_ > 0 && p < end) {
    if (*p < low_ || *p > high_) return !(broken_ = true);
    low_ = 0x80;
    high_ = 0xBF;
    --needed_;
    ++p;
  }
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
    if (lead < 0xC2 || lead > 0xF4) return !(broken_ = true);
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;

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
    ++p;
    for (int i = 1; i < length; ++i, ++p) {
      if (p == end) {
        // The piece ends inside the character: the rest comes with the next.
        needed_ = length - i;
        low_ = low;
        high_ = high;
        return true;
      }
      if (*p < low || *p > high) return !(broken_ = true);
      low = 0x80;
      high = 0xBF;
    }
  }
  return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
  Utf8Checker checker;
  checker.feed(text);
  return checker.complete();
}

std::expected<std::string, IoError> read_text_file(std::string_view path, const InterruptCheck& interrupted) {
  if (auto checked = check_path(path); !checked) return std::unexpected(IoError{std::move(checked.error()), false});

  FileDescriptor file(open_interruptible(std::string(path), O_RDONLY | O_CLOEXEC, 0, interrupted));
  if (file.get() < 0) return errno == EINTR ? interrupted_failure() : io_failure(errno);

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return io_failure(errno);

  // The text is checked piece by piece as it arrives, so that a stream of
  // binary data fails at its first bad byte instead of after filling memory.
  Utf8Checker utf8;
  const auto not_utf8 = [] { return std::unexpected(IoError{"stream did not contain valid UTF-8", false}); };

  // A regular file says how big it is: read it straight into a string of
  // that size. Anything else (pipes, devices, /proc) starts empty and grows.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  std::string text;
  std::size_t target = sized ? static_cast<std::size_t>(info.st_size) : 0;
  base::reserve_text(text, target);
  int error = 0;
  std::size_t asked_at = 0;
  for (;;) {
    const std::size_t before = text.size();
    if (text.size() < target) {
      const std::size_t room = sized ? target - text.size() : std::min(target - text.size(), kStreamPiece);
      const ssize_t got = read_onto(file.get(), text, room, error, interrupted);
      if (got < 0) return error == EINTR ? interrupted_failure() : io_failure(error);
      if (got == 0) break;  // the file shrank since fstat
    } else {
      // The string is full: look for more through a small buffer so that
      // the usual end of file does not cost a reallocation of the whole text.
      char probe[8192];
      const ssize_t got = read_interruptible(file.get(), probe, sizeof probe, interrupted);
      if (got < 0) return errno == EINTR ? interrupted_failure() : io_failure(errno);
      if (got == 0) break;
      text.append(probe, static_cast<std::size_t>(got));
      target = text.capacity();
    }
    if (!utf8.feed(std::string_view(text).substr(before))) return not_utf8();
    if (!sized && text.size() - asked_at >= kStreamPiece) {
      if (stop_after_signal(interrupted)) return interrupted_failure();
      asked_at = text.size();
    }
  }

  if (!utf8.complete()) return not_utf8();
  return text;
}

std::expected<std::string, std::string> read_text_file(std::string_view path) {
  auto text = read_text_file(path, InterruptCheck{});
  if (!text) return std::unexpected(std::move(text.error().text));
  return std::move(*text);
}

std::expected<void, IoError> write_text_file(std::string_view path, std::string_view content,
                                             const InterruptCheck& interrupted) {
  if (auto checked = check_path(path); !checked) return std::unexpected(IoError{std::move(checked.error()), false});

  FileDescriptor file(
      open_interruptible(std::string(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, interrupted));
  if (file.get() < 0) return errno == EINTR ? interrupted_failure() : io_failure(errno);

  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno != EINTR) return io_failure(errno);
      if (stop_after_signal(interrupted)) return interrupted_failure();
      continue;
    }
    if (written == 0) return std::unexpected(IoError{"failed to write whole buffer", false});
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (const int error = file.close(); error != 0) return io_failure(error);
  return {};
}

std::expected<void, std::string> write_text_file(std::string_view path, std::string_view content) {
  auto written = write_text_file(path, content, InterruptCheck{});
  if (!written) return std::unexpected(std::move(written.error().text));
  return {};
}

}  // namespace keld::pipeline
