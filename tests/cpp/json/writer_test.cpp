// Writing long id maps in parallel runs: the same bytes as one entry after
// another, into a string or a file.
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/cancellation.h"
#include "json/maps.h"
#include "json/record.h"

namespace keld::json::writer_test {

struct Entry {
  double value = 0.0;
  std::string label;
  std::vector<double> samples;
  bool operator==(const Entry&) const = default;
};

}  // namespace keld::json::writer_test

namespace keld::json {

template <>
struct Record<writer_test::Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields =
      std::make_tuple(required<F64OrNull>("value", &writer_test::Entry::value),
                      required("label", &writer_test::Entry::label),
                      defaulted("samples", &writer_test::Entry::samples, Write::OmitEmpty));
};

}  // namespace keld::json

namespace keld::json::writer_test {
namespace {

using Entries = std::map<std::uint32_t, Entry>;

// Entries whose texts differ in length (so that runs end at different
// offsets), with a value that is written as null and one with an escape.
Entries entries(std::size_t count) {
  Entries m;
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    e.value = i % 97 == 5 ? std::numeric_limits<double>::quiet_NaN() : std::ldexp(1.0 + i, -static_cast<int>(i % 40));
    e.label = i % 31 == 0 ? "a \"quoted\"\nlabel" : std::string(i % 7, 'x');
    for (std::uint32_t k = 0; k < i % 5; ++k) e.samples.push_back(0.1 * k + i);
    m.emplace(3 * i + 1, std::move(e));
  }
  return m;
}

// Runs the bodies on three threads, each taking its indices from the last
// down: any dependence on the order of the runs shows in the text.
void reversed_on_threads(std::size_t n, const std::function<void(std::size_t)>& body) {
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = n; i-- > 0;) {
        if (i % 3 == t) body(i);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

template <class T>
std::string serial_text(const T& value) {
  std::string out = "[";
  Writer w(out);
  Codec<T>::write(w, value);
  w.raw(']');
  return out;
}

std::string file_text(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  return text;
}

// `value` written with `loop` and `sizes` into a string that already holds
// text (so it grows as it fills) and into files through buffers smaller and
// larger than a run: each must be the text written in one go.
template <class T>
void expect_serial_text(const T& value, const ParallelLoop& loop, SplitSizes sizes) {
  const std::string expected = serial_text(value);
  std::string out = "[";
  Writer to_string(out);
  to_string.set_parallel(&loop, sizes);
  Codec<T>::write(to_string, value);
  to_string.raw(']');
  EXPECT_EQ(out, expected);

  // Chunks start small and grow with the text: a long one is in several.
  base::TextChunks chunks;
  {
    Writer to_chunks(chunks, 0);
    to_chunks.set_parallel(&loop, sizes);
    to_chunks.raw('[');
    Codec<T>::write(to_chunks, value);
    to_chunks.raw(']');
    to_chunks.flush();
  }
  EXPECT_EQ(chunks.joined(), expected);
  EXPECT_EQ(chunks.size(), expected.size());
  if (expected.size() > Writer::kMaxChunk / 32) {
    EXPECT_GT(chunks.chunks().size(), 1u);
  }

  for (const std::size_t buffer : {std::size_t{64}, std::size_t{1} << 20}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      Writer to_file(file, buffer);
      to_file.set_parallel(&loop, sizes);
      to_file.raw('[');
      Codec<T>::write(to_file, value);
      to_file.raw(']');
      ASSERT_TRUE(to_file.flush());
    }
    EXPECT_EQ(file_text(file), expected) << "buffer " << buffer;
    std::fclose(file);
  }
}

TEST(ParallelPieces, LongIdMapsGiveTheTextWrittenInOneGo) {
  ASSERT_EQ(serial_text(entries(1)), R"([{"1":{"value":1.0,"label":"a \"quoted\"\nlabel"}}])");
  const ParallelLoop loop = reversed_on_threads;
  // Entries take some 50 bytes of text. Small aims give many runs and
  // batches, or stop grouping after the first batch.
  const SplitSizes many_batches{500, 4000, std::size_t{1} << 30};
  const SplitSizes big_pieces{500, 4000, 30};
  struct Case {
    std::size_t count;
    SplitSizes sizes;
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {Writer::kMinSplit - 1, many_batches},
      {Writer::kMinSplit, many_batches},
      {Writer::kMinSplit + 1, many_batches},
      {3000, {}},
      {3000, many_batches},
      {3000, big_pieces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries, run " << c.sizes.run << ", batch " << c.sizes.batch
                                    << ", big piece " << c.sizes.big_piece);
    expect_serial_text(entries(c.count), loop, c.sizes);
  }
}

// A list of long maps whose pieces are too big to group: the list is
// written one map after another and each map is split in turn.
TEST(ParallelPieces, BigPiecesAreWrittenInTurnAndSplitWithin) {
  std::vector<Entries> maps;
  for (std::size_t k = 0; k < Writer::kMinSplit + 2; ++k) maps.push_back(entries(Writer::kMinSplit + k));
  std::size_t loops = 0;
  const ParallelLoop counting = [&](std::size_t n, const std::function<void(std::size_t)>& body) {
    ++loops;
    reversed_on_threads(n, body);
  };
  expect_serial_text(maps, counting, SplitSizes{2000, 20000, 3000});
  // The probe of the list, then the maps after it, each split.
  EXPECT_GT(loops, Writer::kMinSplit);
}

// Maps keyed by texts hold whole results: never split, however long.
TEST(ParallelPieces, TextMapsAreWrittenInOneGo) {
  std::size_t calls = 0;
  const ParallelLoop counting = [&](std::size_t n, const std::function<void(std::size_t)>& body) {
    ++calls;
    for (std::size_t i = 0; i < n; ++i) body(i);
  };
  std::map<std::string, double> m;
  for (int i = 0; i < 1000; ++i) m.emplace(std::to_string(i), i);
  std::string out;
  Writer w(out);
  w.set_parallel(&counting);
  Codec<std::map<std::string, double>>::write(w, m);
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(out.substr(0, 18), R"({"0":0.0,"1":1.0,")");
}

// A stopped call ends a long write part-way, into a string or a file: the
// pieces written after the stop are at most the rest of one batch.
TEST(ParallelPieces, AStoppedCallEndsTheWritePartWay) {
  const ParallelLoop loop = reversed_on_threads;
  const Entries map = entries(20000);
  for (const bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "file" : "string");
    base::CancellationToken token;
    const base::CancellationScope scope(&token);
    std::string out;
    std::FILE* file = to_file ? std::tmpfile() : nullptr;
    if (to_file) {
      ASSERT_NE(file, nullptr);
    }
    {
      Writer w = to_file ? Writer(file, 4096) : Writer(out);
      w.set_parallel(&loop, SplitSizes{500, 4000, std::size_t{1} << 30});
      EXPECT_NO_THROW(Codec<Entries>::write(w, entries(300)));
      token.cancel();
      EXPECT_THROW(Codec<Entries>::write(w, map), base::Interrupted);
    }
    if (file != nullptr) {
      EXPECT_LT(file_text(file).size(), serial_text(entries(300)).size() + 8000);
      std::fclose(file);
    } else {
      EXPECT_LT(out.size(), serial_text(entries(300)).size() + 8000);
    }
  }
}

}  // namespace
}  // namespace keld::json::writer_test
