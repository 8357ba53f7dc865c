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
#include <functional>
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
  for (const piece &p : pieces) {
    if (ftello(out_fp) != p.offset)
      FSEEK64(out_fp, p.offset, SEEK_SET);
    FWRITE(p.bytes, 1, p.size, out_fp);
  }
}

// Writes pieces with plain stdio calls; the index of the first piece not
// written (pieces.size() when all went well).
std::size_t try_write_pieces(FILE *out_fp, const std::vector<piece> &pieces) {
  std::size_t i = 0;
  for (; i < pieces.size(); ++i) {
    const piece &p = pieces[i];
    if ((ftello(out_fp) != p.offset && fseeko(out_fp, p.offset, SEEK_SET) != 0) ||
        std::fwrite(p.bytes, 1, p.size, out_fp) != p.size)
      break;
  }
  return i;
}

// Reads count lines into raw on the calling thread through FREAD, which
// reports a short read and ends the process (or returns to the caller's
// recovery point); with errors set to continue, the lines not read are
// zeros, not the lines of a block before.
void read_lines(FILE *in, std::size_t line_bytes, std::size_t count, unsigned char *raw) {
  const std::size_t got = FREAD(raw, line_bytes, count, in);
  if (got < count)
    std::memset(raw + got * line_bytes, 0, (count - got) * line_bytes);
}

// One job at a time on a thread of its own: a job must not end the process.
class background_job {
public:
  background_job() : thread_([this] { run(); }) {}
  ~background_job() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  background_job(const background_job &) = delete;
  background_job &operator=(const background_job &) = delete;

  // Starts a job; the one before must have been waited for.
  void start(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(job);
    }
    wake_.notify_all();
  }

  // Waits for the job in hand to end.
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !job_; });
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return job_ || stop_; });
      if (!job_)
        return;
      lock.unlock();
      job_();
      lock.lock();
      job_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void()> job_; // the job in hand
  bool stop_ = false;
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
  auto lines_of = [&](int first) {
    return static_cast<std::size_t>(std::min(block, lines - first));
  };

  // Block k is read into raw[k % 2] and converted into stored[k % 2]: while
  // it is converted, block k + 1 is read and block k - 1 written, each on a
  // thread of its own, which make only plain stdio calls. At a short read
  // or a failed write both threads are stopped and the rest is done here,
  // so that a failure that persists is reported (and ends the process) as
  // FREAD and FWRITE report it, with no other thread left running.
  std::vector<unsigned char> raw[2], stored[2];
  for (int k = 0; k < 2; ++k) {
    raw[k].resize(in_line_bytes * block_lines);
    stored[k].resize(out_line_bytes * bands.size() * block_lines);
  }
  std::size_t got = 0;       // lines of its block the reader read
  bool ahead = false;        // the reader was given the block to come
  std::vector<piece> pieces; // the block the writer has in hand
  std::size_t written = 0;   // how many of them it wrote
  std::optional<background_job> reader, writer;
  if (!convert_can_fail && lines > block) {
    reader.emplace();
    writer.emplace();
  }
  auto stop_threads = [&] {
    if (reader)
      reader->wait(); // a read in flight keeps its lines
    reader.reset();
    writer.reset();
  };
  // Waits for the writer; where it failed, the rest of its block is written
  // here.
  auto settle = [&] {
    if (!writer)
      return;
    writer->wait();
    if (written == pieces.size())
      return;
    stop_threads();
    clearerr(out_fp);
    write_pieces(out_fp, {pieces.begin() + static_cast<std::ptrdiff_t>(written), pieces.end()});
  };
  auto start_read = [&](int first, int k) {
    ahead = true;
    reader->start(
        [&, first, k] { got = std::fread(raw[k].data(), in_line_bytes, lines_of(first), in); });
  };
  if (reader)
    start_read(0, 0);

  for (int first = 0, k = 0; first < lines; first += block, k ^= 1) {
    const std::size_t count = lines_of(first);
    if (!ahead) {
      read_lines(in, in_line_bytes, count, raw[k].data());
    } else {
      if (reader)
        reader->wait();
      ahead = false;
      if (got < count) {
        settle();
        stop_threads();
        read_lines(in, in_line_bytes, count - got, raw[k].data() + got * in_line_bytes);
      } else if (reader && first + block < lines) {
        start_read(first + block, k ^ 1);
      }
    }
    unsigned char *dest = stored[k].data();
    convert(raw[k].data(), static_cast<int>(count), dest);
    std::vector<piece> next;
    const std::size_t band_bytes = out_line_bytes * count;
    for (std::size_t b = 0; b < bands.size(); ++b)
      next.push_back({(static_cast<std::int64_t>(bands[b]) * lines + first) *
                          static_cast<std::int64_t>(out_line_bytes),
                      dest + b * band_bytes, band_bytes});
    settle();
    if (writer) {
      pieces = std::move(next);
      written = 0;
      writer->start([&] { written = try_write_pieces(out_fp, pieces); });
    } else {
      write_pieces(out_fp, next);
    }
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
  unsigned doubtful = 0; // a flag in an integer, which the vectoriser keeps
  for (std::size_t i = 0; i < n; ++i) {
    const double re = load_le_float(in + 8 * i), im = load_le_float(in + 8 * i + 4);
    const double r = std::sqrt(re * re + im * im);
    const double slack = r * 0x1p-50;
    const float lo = static_cast<float>(r - slack), hi = static_cast<float>(r + slack);
    doubtful |= lo == hi ? 0u : 1u;
    store_be_float(lo, out + 4 * i);
  }
  if (doubtful == 0)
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
