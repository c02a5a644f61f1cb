#include "analysis/pipeline/result_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "analysis/pipeline/file_io.h"

namespace keld::pipeline {
namespace {

std::string create_error(std::string_view path, int code) {
  return fmt::format("Failed to create result file '{}': {}", path, os_error_text(code));
}

// The answer goes to a new file beside the one it replaces; where the
// folder takes no new file, the old one is left as it was rather than cut
// short and rewritten in place.
std::string no_room_beside_error(std::string_view path, std::string_view target, int code) {
  return fmt::format(
      "Failed to create result file '{}': no new file can be made beside '{}' ({}); the answer is written to a new "
      "file in the same folder and renamed over the old one, so the existing file was left unchanged",
      path, target, os_error_text(code));
}

std::string flush_error(std::string_view path, int code) {
  return fmt::format("Failed to flush result file '{}': {}", path, os_error_text(code));
}

// Opens a fresh file next to `path` with the permissions a newly created
// result file gets (0666 less the umask), or those of the file it replaces.
// Its name is short and does not grow with the target's: a target name may
// take all 255 bytes a folder entry allows. The process id and a counter
// keep it apart from the new files of other calls; O_EXCL never opens one
// that exists.
int open_sibling(const std::string& path, const struct stat* replaced, std::string& temp_path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = fmt::format("{}keld-{}-{}.partial", folder, ::getpid(), counter.fetch_add(1));
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (replaced != nullptr) (void)::fchmod(fd, replaced->st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// The file a chain of symbolic links ends at (which may not exist yet, for
// a dangling link), each relative target read against its link's folder.
// Errors: the operating system's code (ELOOP past 40 links).
std::expected<std::string, int> resolve_links(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
    path = std::move(target);
  }
  return std::unexpected(ELOOP);
}

std::expected<void, std::string> write_and_close(std::FILE* file, std::string_view path,
                                                 const std::function<std::expected<void, std::string>(std::FILE*)>& write,
                                                 bool sync) {
  char buffer[8192];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  std::expected<void, std::string> written;
  try {
    written = write(file);
  } catch (...) {
    // A stopped call (or a failed allocation) leaves through here: the file
    // is closed before its buffer goes out of scope.
    std::fclose(file);
    throw;
  }
  if (!written) {
    std::fclose(file);
    return std::unexpected(fmt::format("Failed to serialize results to '{}': {}", path, written.error()));
  }
  if (std::fflush(file) != 0 || (sync && ::fsync(::fileno(file)) != 0)) {
    const int code = errno;
    std::fclose(file);
    return std::unexpected(flush_error(path, code));
  }
  if (std::fclose(file) != 0) return std::unexpected(flush_error(path, errno));
  return {};
}

}  // namespace

std::expected<void, std::string> write_result_file(
    std::string_view path, const std::function<std::expected<void, std::string>(std::FILE*)>& write) {
  if (auto ok = check_path(path); !ok)
    return std::unexpected(fmt::format("Failed to create result file '{}': {}", path, ok.error()));
  std::string target(path);

  struct stat existing {};
  bool exists = ::lstat(target.c_str(), &existing) == 0;
  // Through a link the file it names is replaced like a plain file, and the
  // link stays a link. Written in place, a failed or stopped write (a full
  // disk, Ctrl-C) would leave the target cut short; so where no new file can
  // be made beside the target, nothing is touched.
  if (exists && S_ISLNK(existing.st_mode)) {
    auto resolved = resolve_links(target);
    if (!resolved) return std::unexpected(create_error(path, resolved.error()));
    target = std::move(*resolved);
    exists = ::lstat(target.c_str(), &existing) == 0;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe: replacing it would change what the path is.
    const int in_place = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (in_place < 0) return std::unexpected(create_error(path, errno));
    std::FILE* file = ::fdopen(in_place, "wb");
    if (file == nullptr) {
      const int code = errno;
      ::close(in_place);
      return std::unexpected(create_error(path, code));
    }
    return write_and_close(file, path, write, false);
  }

  std::string temp_path;
  const int fd = open_sibling(target, exists ? &existing : nullptr, temp_path);
  if (fd < 0) {
    const int code = errno;
    return std::unexpected(exists ? no_room_beside_error(path, target, code) : create_error(path, code));
  }

  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp_path.c_str());
    return std::unexpected(create_error(path, code));
  }
  std::expected<void, std::string> done;
  try {
    done = write_and_close(file, path, write, true);
  } catch (...) {
    // Stopped part-way: the target stays as it was, and nothing is left
    // beside it.
    ::unlink(temp_path.c_str());
    throw;
  }
  if (!done) {
    ::unlink(temp_path.c_str());
    return done;
  }
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp_path.c_str());
    return std::unexpected(create_error(path, code));
  }
  return {};
}

}  // namespace keld::pipeline
