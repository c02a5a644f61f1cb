/*
 * Checks that writing a result file either puts the complete new content in place or leaves the
 * old file as it was. Each test passes write_result_file a callback that writes to a std::FILE*;
 * the callback succeeds, returns an error text or is interrupted part way. The fixture gives each
 * test its own temporary folder, where reading the file back shows which content won and counting
 * entries shows whether a partial file was left. The two read-only-folder tests make the call in a
 * forked child and get the outcome back as text through a pipe.
 */
#include "analysis/pipeline/result_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "base/cancellation.h"
#include "json/writer.h"

namespace keld::pipeline {
namespace result_file_test {

namespace fs = std::filesystem;

// The stream is buffered, so success here means only that stdio took the text; a full disk may not
// show until a later flush or close.
std::expected<void, std::string> puts_text(std::FILE* file, const std::string& text) {
  if (std::fputs(text.c_str(), file) < 0) return std::unexpected(std::string("write failed"));
  return {};
}

class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and `pattern`
    // holds the real folder name only after the call.
    std::string pattern = (fs::path(::testing::TempDir()) / "keld_result_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing. A test that locks a folder
    // must unlock it first, or an ordinary user could not delete what is inside.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  [[nodiscard]] std::string path(const char* name) const { return (dir_ / name).string(); }
  // A missing file reads as an empty string, so comparing with a non-empty text also proves that
  // the file exists.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Counts direct children only: a subfolder or a link is one entry, and files inside a subfolder
  // do not show.
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(ResultFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
  const std::string p = path("out.json");
  ASSERT_TRUE(write_result_file(p, [](std::FILE* f) { return puts_text(f, "first"); }));
  EXPECT_EQ(read(p), "first");
  // 0640 differs from mkstemp's 0600 and from the 0644 of a usual umask, so finding it after the
  // second write shows that the mode was carried over.
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(write_result_file(p, [](std::FILE* f) { return puts_text(f, "second, longer"); }));
  EXPECT_EQ(read(p), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ResultFileTest, AFailedWriteLeavesTheOldFileAndNoPartialFile) {
  const std::string p = path("out.json");
  { std::ofstream(p) << "previous"; }
  // The callback writes some text before it fails, so there is partial output to throw away.
  auto failed = write_result_file(p, [](std::FILE* f) -> std::expected<void, std::string> {
    (void)puts_text(f, "half");
    return std::unexpected(std::string("disk full"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to serialize results to '" + p + "': disk full");
  EXPECT_EQ(read(p), "previous");
  EXPECT_EQ(entries(), 1u);
}

// Ctrl-C while a long answer is written: the stop goes on to the caller,
// the old file stays as it was and the new one is removed.
TEST_F(ResultFileTest, AStopPartWayLeavesTheOldFileAndNoPartialFile) {
  const std::string p = path("out.json");
  { std::ofstream(p) << "previous"; }
  base::CancellationToken token;
  const base::CancellationScope scope(&token);
  // Runs the bodies in order on the calling thread, so the counter `written` needs no lock and the
  // halfway point is exact.
  const json::ParallelLoop serial = [](std::size_t n, const std::function<void(std::size_t)>& body) {
    for (std::size_t i = 0; i < n; ++i) body(i);
  };
  constexpr std::size_t kPieces = 1'000'000;
  std::size_t written = 0;
  EXPECT_THROW((void)write_result_file(p,
                                       [&](std::FILE* f) -> std::expected<void, std::string> {
                                         json::Writer w(f);
                                         w.set_parallel(&serial, json::SplitSizes{4096, 65536, 1 << 30});
                                         w.begin_array();
                                         w.pieces(kPieces, [&](std::size_t i, json::Writer& piece) {
                                           if (i > 0) piece.comma();
                                           piece.unsigned_int(i);
                                           // The stop is requested at piece 500,000 of 1,000,000.
                                           // Some more pieces may still run before it is noticed,
                                           // so the check below asks only that the count stays
                                           // under the total.
                                           if (++written == kPieces / 2) token.cancel();
                                         });
                                         w.end_array();
                                         if (!w.flush()) return std::unexpected(w.error_text());
                                         return {};
                                       }),
               base::Interrupted);
  EXPECT_LT(written, kPieces);
  EXPECT_EQ(read(p), "previous");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ResultFileTest, AMissingFolderIsACreateError) {
  const std::string p = path("no/such/folder/out.json");
  auto failed = write_result_file(p, [](std::FILE* f) { return puts_text(f, "x"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create result file '" + p + "': No such file or directory (os error 2)");
}

TEST_F(ResultFileTest, ALinkedFileIsReplacedBesideItselfAndTheLinkStays) {
  fs::create_directory(dir_ / "data");
  const std::string target = path("data/out.json");
  const std::string link = path("latest.json");
  { std::ofstream(target) << "previous"; }
  // A relative link is resolved from the folder that holds the link, not from the process's
  // working directory.
  ASSERT_EQ(::symlink("data/out.json", link.c_str()), 0);

  auto failed = write_result_file(link, [](std::FILE* f) -> std::expected<void, std::string> {
    (void)puts_text(f, "half");
    return std::unexpected(std::string("disk full"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(read(target), "previous") << "a failed write must not cut the target short";
  // The new file is made beside the target, so a leftover would be in data/, where entries() does
  // not look.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 1);

  ASSERT_TRUE(write_result_file(link, [](std::FILE* f) { return puts_text(f, "answer"); }));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "answer");
  // The two entries are the data folder and the link itself.
  EXPECT_EQ(entries(), 2u);

  // A dangling link makes the file it names.
  const std::string dangling = path("next.json");
  ASSERT_EQ(::symlink("data/new.json", dangling.c_str()), 0);
  ASSERT_TRUE(write_result_file(dangling, [](std::FILE* f) { return puts_text(f, "fresh"); }));
  EXPECT_EQ(read(path("data/new.json")), "fresh");
  EXPECT_TRUE(fs::is_symlink(dangling));
}

// Names may take all 255 bytes a folder entry allows; the new file written
// beside the target has a short name of its own, so even a target of 255
// bytes is written and replaced beside itself.
TEST_F(ResultFileTest, ATargetOfTheLongestLegalNameIsWrittenAndReplaced) {
  // Both names are legal, but at 250 bytes only 5 are left: a temporary name made by adding six or
  // more characters to the target's would be too long.
  for (const std::size_t length : {250U, 255U}) {
    const std::string p = path(std::string(length, 'r').c_str());
    ASSERT_TRUE(write_result_file(p, [](std::FILE* f) { return puts_text(f, "first"); })) << length;
    EXPECT_EQ(read(p), "first");
    const auto replaced = write_result_file(p, [](std::FILE* f) { return puts_text(f, "second"); });
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(replaced) << length << ": " << replaced.error();
    EXPECT_EQ(read(p), "second");
    EXPECT_EQ(entries(), 1u);
    fs::remove(p);
  }
}

// What `body` returns when run by an ordinary user: in a child process that
// gives up root's privileges first, since a read-only folder does not stop
// root.
std::string as_ordinary_user(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(channel[0]);
    constexpr uid_t kNobody = 65534;
    // The group is changed before the user, because after setuid the process no longer has the
    // right to change its group. A process that is not root runs the body directly.
    const std::string answer =
        ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ? "cannot drop privileges" : body();
    // _exit ends the child without running exit handlers or returning into the test runner. Only
    // the string reaches the parent; a gtest check that failed inside `body` would not.
    const bool sent = ::write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[4096];
  // read returns 0 only once every write end is closed, which is why the parent closes its own
  // copy before this loop.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  // The wait comes after the pipe is drained, since a child blocked on a full pipe would not exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

// A writable file in a folder that takes no new file cannot be replaced
// beside itself; written in place, a failed or stopped write would leave it
// cut short, so it is not touched at all.
TEST_F(ResultFileTest, AWritableFileInAReadOnlyFolderIsNotTouched) {
  const std::string p = path("out.json");
  { std::ofstream(p) << "previous"; }
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  // 0555 still lets another user enter the folder and open the file, which is itself writable for
  // everyone, so making a new entry is the only step refused.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const std::string outcome = as_ordinary_user([&] {
    auto written = write_result_file(p, [](std::FILE* f) { return puts_text(f, "answer"); });
    return written ? std::string("written") : written.error();
  });
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(outcome, "Failed to create result file '" + p + "': no new file can be made beside '" + p +
                         "' (Permission denied (os error 13)); the answer is written to a new file in the same "
                         "folder and renamed over the old one, so the existing file was left unchanged");
  EXPECT_EQ(read(p), "previous");
  EXPECT_EQ(entries(), 1u);
}

// A link to a writable file in a folder that takes no new file: the file
// it names is not touched either, and the link stays.
TEST_F(ResultFileTest, ALinkedFileWithNoRoomForANewFileBesideItIsNotTouched) {
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  const std::string target = (locked / "target.json").string();
  const std::string link = path("out.json");
  { std::ofstream(target) << "previous"; }
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  // mkdtemp creates the folder with mode 0700, which would stop the unprivileged child before it
  // could follow the link.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string outcome = as_ordinary_user([&] {
    auto written = write_result_file(link, [](std::FILE* f) { return puts_text(f, "answer"); });
    return written ? std::string("written") : written.error();
  });
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  // The message starts with the path the caller gave, the link, and then names the resolved target
  // beside which no file could be made.
  EXPECT_EQ(outcome, "Failed to create result file '" + link + "': no new file can be made beside '" + target +
                         "' (Permission denied (os error 13)); the answer is written to a new file in the same "
                         "folder and renamed over the old one, so the existing file was left unchanged");
  EXPECT_EQ(read(target), "previous");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(ResultFileTest, ADeviceIsWrittenInPlace) {
  ASSERT_TRUE(write_result_file("/dev/null", [](std::FILE* f) { return puts_text(f, "discarded"); }));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // Renaming a new file over the device would leave a regular file here, so the type is checked as
  // well as the result.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace result_file_test
}  // namespace keld::pipeline
