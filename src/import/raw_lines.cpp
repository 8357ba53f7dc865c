// Raw input lines to float bands of an import's output, a block of lines at
// a time, and the per-sample conversions of the imports.
//
// This file is built without errno from the math functions, so that the
// square roots below compile to vector instructions; the results are the
// same bits as the library's sqrt and sqrtf give.

#include "raw_lines_internal.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qor_products {

namespace {

// The conversions are built twice, for AVX2 and for any x86-64, and the
// loader picks the one the processor runs: the baseline instruction set has
// no byte shuffle, so only the first swaps bytes in vector registers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QOR_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QOR_VECTOR_CLONES
#endif

// Output bytes a block aims at: many lines a call, yet small enough for the
// converted block to stay in the cache until it is written.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

} // namespace

namespace {

// One band's lines of a block: where they go and their bytes.
struct piece {
  std::int64_t offset;
  const unsigned char *bytes;
  std::size_t size;
};

// Writes pieces on the calling thread through FSEEK64 and FWRITE, which
// report a failure and end the process (or return to the caller's recovery
// point).
void write_pieces(FILE *out_fp, const std::vector<piece> &pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (ftello(out_fp) != pieces[i].offset)
      FSEEK64(out_fp, pieces[i].offset, SEEK_SET);
    FWRITE(pieces[i].bytes, 1, pieces[i].size, out_fp);
  }
}

// The writes of one block at a time on a thread of its own, so that the
// next block is read and converted meanwhile. The thread only makes plain
// stdio calls; the pieces of a block it could not write are handed back.
class block_writer {
public:
  explicit block_writer(FILE *file) : file_(file), thread_([this] { run(); }) {}
  ~block_writer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  block_writer(const block_writer &) = delete;
  block_writer &operator=(const block_writer &) = delete;

  // Starts writing a block; the one before must have been waited for.
  void start(std::vector<piece> pieces) {
    {
      std::lock_guard lock(mutex_);
      pieces_ = std::move(pieces);
      failed_at_ = 0;
      busy_ = true;
    }
    wake_.notify_all();
  }

  // Waits for the block in hand; the pieces not written (none when all
  // went well).
  std::vector<piece> wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    std::vector<piece> rest(pieces_.begin() + static_cast<std::ptrdiff_t>(failed_at_),
                            pieces_.end());
    pieces_.clear();
    failed_at_ = 0;
    return rest;
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_)
        return;
      lock.unlock();
      std::size_t i = 0;
      for (; i < pieces_.size(); ++i) {
        const piece &p = pieces_[i];
        if ((ftello(file_) != p.offset && fseeko(file_, p.offset, SEEK_SET) != 0) ||
            std::fwrite(p.bytes, 1, p.size, file_) != p.size)
          break;
      }
      lock.lock();
      failed_at_ = i;
      busy_ = false;
      done_.notify_all();
    }
  }

  FILE *file_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<piece> pieces_; // the block in hand
  std::size_t failed_at_ = 0; // the first piece not written
  bool busy_ = false, stop_ = false;
  std::thread thread_; // last: starts once the rest is there
};

} // namespace

void convert_raw_lines(FILE *in, std::size_t in_line_bytes, FILE *out_fp,
                       const meta_parameters *out, std::span<const int> bands,
                       const raw_block_converter &convert, bool convert_can_fail) {
  const meta_general *g = out->general;
  if (g->data_type != REAL32 || out->optical)
    qorPrintError("Internal error: an import writes float bands only.\n");
  const int lines = g->line_count;
  const std::size_t out_line_bytes = static_cast<std::size_t>(g->sample_count) * 4;
  const std::size_t per_line = std::max(in_line_bytes, out_line_bytes * bands.size());
  const int block =
      static_cast<int>(std::clamp<std::size_t>(kBlockBytes / std::max<std::size_t>(per_line, 1), 1,
                                               static_cast<std::size_t>(std::max(lines, 1))));
  const std::size_t block_lines = static_cast<std::size_t>(block);

  // Two output buffers: one converted while the other is written.
  std::vector<unsigned char> raw(in_line_bytes * block_lines);
  std::vector<unsigned char> stored[2];
  for (auto &buffer : stored)
    buffer.resize(out_line_bytes * bands.size() * block_lines);
  std::optional<block_writer> writer;
  if (!convert_can_fail && lines > block)
    writer.emplace(out_fp);
  // Waits for the writer; where it failed, it is stopped and the rest of
  // its block is written here, so that a failure that persists is reported
  // (and ends the process) with no other thread left running.
  auto settle = [&] {
    if (!writer)
      return;
    const std::vector<piece> rest = writer->wait();
    if (rest.empty())
      return;
    writer.reset();
    clearerr(out_fp);
    write_pieces(out_fp, rest);
  };

  for (int first = 0, k = 0; first < lines; first += block, k ^= 1) {
    const std::size_t count = static_cast<std::size_t>(std::min(block, lines - first));
    std::size_t got = std::fread(raw.data(), in_line_bytes, count, in);
    if (got < count) {
      // The stream's error or end is reported as FREAD reports it, with
      // every block before written and the writer stopped.
      settle();
      writer.reset();
      got += FREAD(raw.data() + got * in_line_bytes, in_line_bytes, count - got, in);
      // Errors set to continue: zeros, not the lines of the block before.
      std::fill(raw.begin() + static_cast<std::ptrdiff_t>(got * in_line_bytes), raw.end(), 0);
    }
    unsigned char *dest = stored[k].data();
    convert(raw.data(), static_cast<int>(count), dest);
    std::vector<piece> pieces;
    const std::size_t band_bytes = out_line_bytes * count;
    for (std::size_t b = 0; b < bands.size(); ++b)
      pieces.push_back({(static_cast<std::int64_t>(bands[b]) * lines + first) *
                            static_cast<std::int64_t>(out_line_bytes),
                        dest + b * band_bytes, band_bytes});
    settle();
    if (writer)
      writer->start(std::move(pieces));
    else
      write_pieces(out_fp, pieces);
    for (int l = first; l < first + static_cast<int>(count); ++l)
      qorLineMeter(l, lines);
  }
  settle();
}

QOR_VECTOR_CLONES
void store_be_floats(const float *values, std::size_t n, unsigned char *out) {
  for (std::size_t i = 0; i < n; ++i)
    store_be_float(values[i], out + 4 * i);
}

QOR_VECTOR_CLONES
void be_float_sqrt(const unsigned char *in, std::size_t n, unsigned char *out) {
  for (std::size_t i = 0; i < n; ++i)
    store_be_float(std::sqrt(load_be_float(in + 4 * i)), out + 4 * i);
}

namespace {

// The magnitude as std::hypot in double gives it, rounded to float.
inline float hypot_as_float(float re, float im) {
  return static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)));
}

} // namespace

QOR_VECTOR_CLONES
void le_pair_magnitudes(const unsigned char *in, std::size_t n, unsigned char *out) {
  // The squares of floats and their sum are exact or within half a unit of
  // double, so the square root below is within 2^-51 of the true magnitude,
  // as std::hypot's result is. Where every double within 2^-50 of it
  // rounds to the same float, that float is std::hypot's; elsewhere (a
  // float boundary nearby, an infinity or a NaN) std::hypot decides.
  bool doubtful = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double re = load_le_float(in + 8 * i), im = load_le_float(in + 8 * i + 4);
    const double r = std::sqrt(re * re + im * im);
    const double slack = r * 0x1p-50;
    const float lo = static_cast<float>(r - slack), hi = static_cast<float>(r + slack);
    doubtful |= !(lo == hi);
    store_be_float(lo, out + 4 * i);
  }
  if (!doubtful)
    return;
  for (std::size_t i = 0; i < n; ++i) {
    const float re = load_le_float(in + 8 * i), im = load_le_float(in + 8 * i + 4);
    const double r = std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im);
    const double slack = r * 0x1p-50;
    if (!(static_cast<float>(r - slack) == static_cast<float>(r + slack)))
      store_be_float(hypot_as_float(re, im), out + 4 * i);
  }
}

QOR_VECTOR_CLONES
void le_u16_to_be_floats(const unsigned char *in, std::size_t n, unsigned char *out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t u;
    std::memcpy(&u, in + 2 * i, 2);
    if constexpr (std::endian::native == std::endian::big)
      u = __builtin_bswap16(u);
    store_be_float(static_cast<float>(u), out + 4 * i);
  }
}

} // namespace qor_products
