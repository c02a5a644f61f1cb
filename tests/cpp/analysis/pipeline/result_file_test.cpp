#include "analysis/pipeline/result_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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

std::expected<void, std::string> puts_text(std::FILE* file, const std::string& text) {
  if (std::fputs(text.c_str(), file) < 0) return std::unexpected(std::string("write failed"));
  return {};
}

class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "keld_result_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  [[nodiscard]] std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(ResultFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
  const std::string p = path("out.json");
  ASSERT_TRUE(write_result_file(p, [](std::FILE* f) { return puts_text(f, "first"); }));
  EXPECT_EQ(read(p), "first");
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
  ASSERT_EQ(::symlink("data/out.json", link.c_str()), 0);

  auto failed = write_result_file(link, [](std::FILE* f) -> std::expected<void, std::string> {
    (void)puts_text(f, "half");
    return std::unexpected(std::string("disk full"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(read(target), "previous") << "a failed write must not cut the target short";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 1);

  ASSERT_TRUE(write_result_file(link, [](std::FILE* f) { return puts_text(f, "answer"); }));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "answer");
  EXPECT_EQ(entries(), 2u);

  // A dangling link makes the file it names.
  const std::string dangling = path("next.json");
  ASSERT_EQ(::symlink("data/new.json", dangling.c_str()), 0);
  ASSERT_TRUE(write_result_file(dangling, [](std::FILE* f) { return puts_text(f, "fresh"); }));
  EXPECT_EQ(read(path("data/new.json")), "fresh");
  EXPECT_TRUE(fs::is_symlink(dangling));
}

// A target whose name leaves no room for the new file's suffix (names are
// at most 255 bytes) stands for any place where no new file can be made.
TEST_F(ResultFileTest, ALinkedFileWithNoRoomForANewFileBesideItIsNotTouched) {
  const std::string target = path(std::string(250, 'r').c_str());
  const std::string link = path("out.json");
  { std::ofstream(target) << "previous"; }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto failed = write_result_file(link, [](std::FILE* f) { return puts_text(f, "answer"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create result file '" + link + "': File name too long (os error 36)");
  EXPECT_EQ(read(target), "previous");
}

TEST_F(ResultFileTest, ADeviceIsWrittenInPlace) {
  ASSERT_TRUE(write_result_file("/dev/null", [](std::FILE* f) { return puts_text(f, "discarded"); }));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace result_file_test
}  // namespace keld::pipeline
