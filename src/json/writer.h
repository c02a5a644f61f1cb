#pragma once
// Compact JSON writer. The same calls write into a growable byte buffer, into
// a sequence of chunks (a long text that is never copied to grow) or,
// through a fixed 8 KiB buffer, into a file: one serialisation serves every
// sink, so all give the same bytes.
//
// Long sequences (the result maps hold an entry per node and per member) may
// be written on several threads: given a parallel loop, `pieces` writes runs
// of entries at once into buffers of their own and appends them in order,
// so the text is the same bytes as when written one entry after another.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.h"
#include "base/text_chunks.h"
#include "json/number.h"

namespace keld::json {

// Runs body(i) for every i in [0, n), in any order and possibly on several
// threads at once, and returns when every call is done; an exception thrown
// by a call reaches the caller. The layer that owns the threads supplies it.
using ParallelLoop = std::function<void(std::size_t n, const std::function<void(std::size_t)>& body)>;

// What `Writer::pieces` aims at, in bytes of text: a run written by one
// thread, a batch of runs held before it is appended, and the average piece
// above which pieces are no longer grouped into runs.
struct SplitSizes {
  std::size_t run = std::size_t{1} << 18;
  std::size_t batch = std::size_t{1} << 24;
  std::size_t big_piece = std::size_t{1} << 22;
};

class Writer {
 public:
  // Appends to `out` (the caller may reserve capacity first).
  explicit Writer(std::string& out) : out_(&out) {}
  // Writes to `file` in blocks of `buffer_size` bytes. The first failing
  // write stops all output; `ok()` and `error_text()` tell about it. The
  // caller flushes with `flush()` when done. A stopped call is noticed
  // before each block goes out (base::Interrupted).
  Writer(std::FILE* file, std::size_t buffer_size = 8192);
  // Appends to `out` chunk by chunk: a chunk that is full is handed over and
  // the text goes on in a fresh one, so nothing written is copied again.
  // The first chunk has room for `first_chunk` bytes; each later one for as
  // much as is written so far, up to `kMaxChunk` (or one block of `block`
  // that is longer). The caller hands over the last chunk with `flush()`.
  Writer(base::TextChunks& out, std::size_t first_chunk);

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Lets `pieces` run on `loop`, which must outlive the writer's use.
  void set_parallel(const ParallelLoop* loop, SplitSizes sizes = {}) {
    parallel_ = loop;
    sizes_ = sizes;
  }
  // Whether `pieces` would split `count` pieces among threads.
  [[nodiscard]] bool splits(std::size_t count) const { return parallel_ != nullptr && count >= kMinSplit; }

  // Writes `count` pieces in order: piece(i, w) writes piece i, with the
  // comma that separates it from piece i - 1, into `w`. Without a parallel
  // loop, or for fewer than kMinSplit pieces, `w` is this writer. Otherwise
  // runs of pieces are written at once, each run into a writer of its own
  // (without a loop), a batch of runs at a time, and each batch is appended
  // in order. The first batch is kProbeRuns runs of one piece; from the
  // average piece so far, later runs and batches are sized to the aims of
  // SplitSizes, so at most about a batch of text is held twice. Once the
  // average piece is above `big_piece`, the rest are written on this writer,
  // one after another, so that what they hold may be split in turn. `piece`
  // must only write. A stopped call (base/cancellation.h) is noticed after
  // every batch: a long answer stops part-way, with base::Interrupted.
  template <class Piece>
  void pieces(std::size_t count, Piece&& piece);

  static constexpr std::size_t kMinSplit = 128;
  static constexpr std::size_t kMaxChunk = std::size_t{1} << 24;
  static constexpr std::size_t kProbeRuns = 4;

  void raw(std::string_view s) {
    out_->append(s);
    spill();
  }
  void raw(char c) { out_->push_back(c); }
  void null() { raw(std::string_view("null")); }
  void boolean(bool v) { raw(v ? std::string_view("true") : std::string_view("false")); }
  void unsigned_int(std::uint64_t v);
  // A finite value in its written form; `null` otherwise.
  void f64(double v);
  void string(std::string_view s);

  // Object members: the key, already valid JSON text without escapes (the
  // keys of declared records are), preceded by a comma unless `first`.
  void key(std::string_view k, bool& first) {
    char buf[80];
    if (k.size() + 4 > sizeof buf) {
      if (!first) out_->push_back(',');
      out_->push_back('"');
      out_->append(k);
      out_->append("\":");
    } else {
      char* p = buf;
      if (!first) *p++ = ',';
      *p++ = '"';
      p = std::copy(k.begin(), k.end(), p);
      *p++ = '"';
      *p++ = ':';
      out_->append(buf, static_cast<std::size_t>(p - buf));
    }
    first = false;
  }
  void begin_object() { out_->push_back('{'); }
  void end_object() { out_->push_back('}'); spill(); }
  void begin_array() { out_->push_back('['); }
  void end_array() { out_->push_back(']'); spill(); }
  void comma() { out_->push_back(','); }

  // Appends text written elsewhere (already valid JSON in its place).
  void block(std::string_view text);

  // File sink: writes what is buffered; returns false on failure. Chunk
  // sink: hands over the last chunk.
  bool flush();
  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error_text() const { return error_; }

 private:
  // File: the buffer is written out once it holds `buffer_size_` bytes.
  // Chunks: the chunk is handed over once less than a margin of its room is
  // left (text written between two calls of spill() goes into the margin).
  void spill() {
    if (out_ == &own_ && own_.size() >= buffer_size_) write_out();
  }
  void write_out();
  // Hands over the chunk being written and starts one with room for `n`.
  void next_chunk(std::size_t n);

  std::string* out_;
  std::string own_;
  std::FILE* file_ = nullptr;
  base::TextChunks* chunks_ = nullptr;
  std::size_t buffer_size_ = 0;
  std::string error_;
  const ParallelLoop* parallel_ = nullptr;
  SplitSizes sizes_;
  // The texts of the runs of `pieces`, kept for the writer's life: their
  // pages are touched once, not again for every map.
  std::vector<std::string> run_texts_;
};

template <class Piece>
void Writer::pieces(std::size_t count, Piece&& piece) {
  std::size_t done = 0;
  if (splits(count)) {
    std::size_t per_run = 1;
    std::size_t runs = kProbeRuns;
    std::size_t bytes = 0;
    for (;;) {
      runs = std::min(runs, (count - done + per_run - 1) / per_run);
      if (run_texts_.size() < runs) run_texts_.resize(runs);
      const std::size_t first = done;
      (*parallel_)(runs, [&](std::size_t r) {
        std::string& text = run_texts_[r];
        text.clear();
        Writer w(text);
        const std::size_t begin = first + r * per_run;
        const std::size_t end = std::min(count, begin + per_run);
        for (std::size_t i = begin; i < end; ++i) piece(i, w);
      });
      for (std::size_t r = 0; r < runs; ++r) {
        std::string& text = run_texts_[r];
        bytes += text.size();
        block(text);
        // A text far above the aim is not kept for later runs.
        if (text.capacity() > 4 * sizes_.run) std::string().swap(text);
      }
      base::throw_if_interrupted();
      done = std::min(count, first + runs * per_run);
      const std::size_t average = std::max<std::size_t>(1, bytes / done);
      if (done == count || average > sizes_.big_piece) break;
      per_run = std::max<std::size_t>(1, sizes_.run / average);
      runs = std::max<std::size_t>(1, sizes_.batch / (per_run * average));
    }
  }
  for (std::size_t i = done; i < count; ++i) piece(i, *this);
}

}  // namespace keld::json
