#include "analysis/pipeline/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace keld::pipeline {
namespace file_io_test {

namespace fs = std::filesystem;

using namespace std::string_literals;

// A fresh directory per test, removed afterwards.
class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "keld_file_io_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string write(const std::string& name, std::string_view bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(FileIoTest, ReadsWholeFileIncludingMultiByteText) {
  // Sizes around the sixteen-byte ASCII stride, plus one large enough to
  // need several reads from the kernel's point of view.
  std::string large;
  for (int i = 0; large.size() < 3'000'000; ++i) large += "member M" + std::to_string(i) + " σ=235 N/mm² — ok 𝔼\n";
  const std::string cases[] = {
      "",
      "{}",
      "héllo wörld ✓ 😀",
      std::string(15, 'a') + "é" + std::string(16, 'b') + "€",
      "\xEF\xBB\xBF{\"bom\": true}",  // a byte order mark is kept, not stripped
      large,
  };
  int n = 0;
  for (const std::string& content : cases) {
    const std::string path = write("case" + std::to_string(n++), content);
    const auto text = read_text_file(path);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, content);
  }
}

TEST_F(FileIoTest, ReadsStreamsWhoseSizeIsUnknown) {
  // A pipe reports no size: the reader must grow the text as data arrives,
  // well past its first small buffer.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string content;
  while (content.size() < 40'000) content += "line ä\n";
  ASSERT_EQ(::write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fds[1]);
  const auto text = read_text_file("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, content);
}

TEST_F(FileIoTest, ReportsOperatingSystemErrors) {
  write("plain", "x");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir_ / "missing.keld").string(), "No such file or directory (os error 2)"},
      {"", "No such file or directory (os error 2)"},
      {dir_.string(), "Is a directory (os error 21)"},
      {(dir_ / "plain" / "below").string(), "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const auto text = read_text_file(c.path);
    ASSERT_FALSE(text.has_value()) << c.path;
    EXPECT_EQ(text.error(), c.error) << c.path;
  }
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST_F(FileIoTest, RefusesPathWithNulByteInsteadOfTruncatingIt) {
  // Cut at the NUL, the path would name a readable file.
  const std::string path = write("model.keld", "{}");
  for (const std::string& bad : {path + "\0.txt"s, path + "\0"s, "\0"s}) {
    const auto text = read_text_file(bad);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "file name contained an unexpected NUL byte");
    EXPECT_FALSE(check_path(bad).has_value());
  }
  EXPECT_TRUE(check_path(path).has_value());
}

TEST(Utf8Test, AcceptsEveryEncodingLengthAtItsBoundaries) {
  const std::string cases[] = {
      "\x7F"s,
      "\xC2\x80",          // U+0080
      "\xDF\xBF",          // U+07FF
      "\xE0\xA0\x80",      // U+0800
      "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
      "\xEE\x80\x80",      // U+E000, just above them
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x90\x80\x80",  // U+10000
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
      "\0"s,               // NUL is a valid character
  };
  for (const std::string& c : cases) EXPECT_TRUE(is_valid_utf8(c)) << ::testing::PrintToString(c);
}

TEST(Utf8Test, RejectsMalformedSequencesWhereverTheyStand) {
  const std::string bad[] = {
      "\x80",              // stray continuation byte
      "\xBF",
      "\xC3",              // truncated two-byte sequence
      "\xE2\x82",          // truncated three-byte sequence
      "\xF0\x9F\x98",      // truncated four-byte sequence
      "\xE2\x82" "A",      // sequence cut short by ASCII
      "\xC3\xC3\xA9",      // lead where a continuation belongs
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong U+007F
      "\xE0\x80\x80",      // overlong three-byte forms
      "\xE0\x9F\xBF",
      "\xF0\x80\x80\x80",  // overlong four-byte forms
      "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80",      // U+D800, first surrogate
      "\xED\xBF\xBF",      // U+DFFF, last surrogate
      "\xED\xA0\xBD\xED\xB8\x80",  // a surrogate pair encoded separately
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",
      "\xFE",
      "\xFF",
  };
  // Each fault at the start, at the end of a block the ASCII fast path skips,
  // straddling a block boundary, and after multi-byte text.
  const std::string prefixes[] = {"", std::string(15, 'x'), std::string(16, 'x'), std::string(31, 'x'), "ü€😀"};
  for (const std::string& b : bad) {
    for (const std::string& prefix : prefixes) {
      const std::string text = prefix + b + std::string(20, 'y');
      EXPECT_FALSE(is_valid_utf8(text)) << ::testing::PrintToString(text);
    }
    EXPECT_FALSE(is_valid_utf8(std::string(40, 'x') + b)) << ::testing::PrintToString(b);
  }
}

TEST(Utf8Test, JudgesOnlyTheBytesInsideTheView) {
  // The bytes just past the view would complete the sequence.
  const std::string whole = "ab\xE2\x82\xAC" "\xF0\x9F\x98\x80";
  EXPECT_TRUE(is_valid_utf8(whole));
  for (const std::size_t cut : {3u, 4u, 6u, 7u, 8u}) {
    EXPECT_FALSE(is_valid_utf8(std::string_view(whole).substr(0, cut))) << cut;
  }
}

TEST_F(FileIoTest, RejectsFileThatIsNotUtf8) {
  const std::string contents[] = {
      "{\"name\": \"Stra\xDF" "e\"}",  // Latin-1, as older tools write it
      std::string(100'000, ' ') + "\xC3",
      "\xED\xA0\x80",
  };
  int n = 0;
  for (const std::string& content : contents) {
    const auto text = read_text_file(write("bad" + std::to_string(n++), content));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "stream did not contain valid UTF-8");
  }
}

TEST_F(FileIoTest, WriterCreatesOrTruncates) {
  const std::string path = (dir_ / "out.json").string();
  ASSERT_TRUE(write_text_file(path, "a longer first content ✓").has_value());
  EXPECT_EQ(slurp(path), "a longer first content ✓");
  ASSERT_TRUE(write_text_file(path, "short").has_value());
  EXPECT_EQ(slurp(path), "short");

  // Created with 0666, left to the umask to narrow.
  const mode_t mask = ::umask(0022);
  ::umask(mask);
  const std::string fresh = (dir_ / "fresh.json").string();
  ASSERT_TRUE(write_text_file(fresh, "").has_value());
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FileIoTest, WriterReportsErrorsAndLeavesNoFileBehind) {
  const auto missing_dir = write_text_file((dir_ / "no" / "out.json").string(), "x");
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_EQ(missing_dir.error(), "No such file or directory (os error 2)");

  const std::string truncated = (dir_ / "out.json").string();
  const auto nul = write_text_file(truncated + "\0.bak"s, "x");
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), "file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(truncated));
}

TEST(Utf8Test, CheckerJoinsCharactersSplitAcrossPieces) {
  // Every cut of well-formed text must be accepted and every cut of a
  // malformed one refused, whichever piece the fault lands in.
  const std::string good = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80" "d";
  const std::string bad[] = {
      "a\xE2\x82" "b",           // cut short by ASCII
      "a\xED\xA0\x80" "b",       // surrogate: the second byte breaks the rule
      "a\xF0\x8F\xBF\xBF" "b",   // overlong four-byte form
      "a\xC3\xC3\xA9",           // lead where a continuation belongs
      "a\xF0\x9F\x98",           // ends inside a character
  };
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    Utf8Checker checker;
    EXPECT_TRUE(checker.feed(std::string_view(good).substr(0, cut))) << cut;
    EXPECT_TRUE(checker.feed(std::string_view(good).substr(cut))) << cut;
    EXPECT_TRUE(checker.complete()) << cut;
  }
  for (const std::string& b : bad) {
    for (std::size_t cut = 0; cut <= b.size(); ++cut) {
      Utf8Checker checker;
      checker.feed(std::string_view(b).substr(0, cut));
      checker.feed(std::string_view(b).substr(cut));
      EXPECT_FALSE(checker.complete()) << ::testing::PrintToString(b) << " cut at " << cut;
    }
  }
  // Once broken, stays broken: later good text does not mend it.
  Utf8Checker checker;
  EXPECT_FALSE(checker.feed("\xFF"));
  EXPECT_FALSE(checker.feed("abc"));
  EXPECT_FALSE(checker.complete());
}

TEST(FileIoStreamTest, EndlessBinaryStreamFailsAtItsFirstBadBytes) {
  // Read whole, /dev/urandom would fill memory before its text was judged.
  const auto text = read_text_file("/dev/urandom");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "stream did not contain valid UTF-8");
}

TEST(FileIoStreamTest, EndlessValidStreamStopsWhenTheCheckSaysSo) {
  // /dev/zero is endless well-formed text (NUL characters) and never blocks,
  // so no signal interrupts its reads: the reader must ask on its own.
  int asked = 0;
  const auto text = read_text_file("/dev/zero", [&] { return ++asked == 3; });
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().interrupted);
  EXPECT_EQ(text.error().text, "Interrupted system call (os error 4)");
  EXPECT_EQ(asked, 3);
}

// Sends SIGALRM to the thread that made it every 20 ms until destroyed, with
// a handler installed without SA_RESTART, as Python installs its SIGINT
// handler: a blocked open or read on that thread returns EINTR. Aimed at the
// one thread, since another (a pool worker) would take a process signal.
class Interrupter {
 public:
  Interrupter() : target_(::pthread_self()) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, &previous_);
    sender_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::pthread_kill(target_, SIGALRM);
      }
    });
  }
  Interrupter(const Interrupter&) = delete;
  Interrupter& operator=(const Interrupter&) = delete;
  ~Interrupter() {
    stop_ = true;
    sender_.join();
    ::sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  pthread_t target_;
  std::atomic<bool> stop_{false};
  std::thread sender_;
  struct sigaction previous_ {};
};

TEST_F(FileIoTest, BlockedOpenAndReadEndWhenTheCheckSaysSo) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  Interrupter interrupter;

  // No writer: the open blocks. The first interruptions are retried, the
  // third ends the read.
  int asked = 0;
  const auto unopened = read_text_file(fifo, [&] { return ++asked == 3; });
  ASSERT_FALSE(unopened.has_value());
  EXPECT_TRUE(unopened.error().interrupted);
  EXPECT_EQ(asked, 3);

  // A writer that opens but never writes nor closes: the read blocks. The
  // check counts only once the writer is in, so that a slow writer on a busy
  // machine cannot leave the reader's open interrupted and itself blocked in
  // its own open for ever.
  std::atomic<bool> done{false};
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char partial[] = "{\"a\": \xC3";  // ends inside a character
    ASSERT_EQ(::write(fd, partial, sizeof partial - 1), static_cast<ssize_t>(sizeof partial - 1));
    written = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fd);
  });
  int asked_in_read = 0;
  const auto unread = read_text_file(fifo, [&] { return written && ++asked_in_read == 2; });
  done = true;
  writer.join();
  ASSERT_FALSE(unread.has_value());
  EXPECT_TRUE(unread.error().interrupted);

  // Without a check, an interrupted open is simply retried until a writer
  // comes.
  std::thread late_writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "{}", 2), 2);
    ::close(fd);
  });
  const auto read = read_text_file(fifo);
  late_writer.join();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, "{}");
}

TEST_F(FileIoTest, WriterBlockedOnFifoWithoutReaderEndsWhenTheCheckSaysSo) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  Interrupter interrupter;
  const auto written = write_text_file(fifo, "{}", [] { return true; });
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().interrupted);
}

}  // namespace file_io_test
}  // namespace keld::pipeline
