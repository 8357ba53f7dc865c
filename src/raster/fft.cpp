// Single-precision FFTs over FFTW: 1-D complex rows and the packed 2-D real
// transform. Plans are cached per size; FFTW's planner is not thread-safe, so
// every plan is made and destroyed under one mutex, while executing a plan
// (with FFTW's new-array interface) needs no lock. The measured plans are
// kept between runs in a wisdom file (see qor_fft.h).

#include "qor_fft.h"

#include "qor.h"

#include <fftw3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace {

constexpr long kMax1dOrder = 27;
constexpr long kMax2dOrder = 15;
// Complex columns transformed together in the 2-D column pass.
constexpr int kColumnBlock = 16;
// Longest transform whose plan is measured rather than estimated.
constexpr long kMeasureLimit = 1L << 16;

std::mutex &planner_mutex() {
  static std::mutex m;
  return m;
}

// The wisdom file: $QOR_FFTW_WISDOM when set (empty, "0", "off" or "none":
// no file), else quorvane/fftwf-wisdom in $XDG_CACHE_HOME or in ~/.cache.
std::string wisdom_path() {
  if (const char *v = std::getenv("QOR_FFTW_WISDOM")) {
    const std::string s = v;
    if (s.empty() || s == "0" || s == "off" || s == "none")
      return {};
    return s;
  }
  std::filesystem::path dir;
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  const char *home = std::getenv("HOME");
  if (xdg && xdg[0] == '/')
    dir = xdg;
  else if (home && home[0] == '/')
    dir = std::filesystem::path(home) / ".cache";
  else
    return {};
  return (dir / "quorvane" / "fftwf-wisdom").string();
}

// FFTW's wisdom as a string ("" if it cannot be had).
std::string wisdom_text() {
  char *w = fftwf_export_wisdom_to_string();
  if (!w)
    return {};
  std::string s = w;
  std::free(w);
  return s;
}

// The file holds FFTW's wisdom behind a first line of our own that gives its
// length and checksum. FFTW's reader trusts what it reads: a wisdom file cut
// short or changed can end the process inside FFTW (an assertion), so only
// wisdom that arrives whole, as it was written, is handed to it.
constexpr std::string_view kWisdomTag = "quorvane-fftw-wisdom";
// Far more than any wisdom FFTW writes; a larger file is not read.
constexpr std::uintmax_t kWisdomMaxBytes = std::uintmax_t{16} << 20;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string sealed(const std::string &text) {
  char head[96];
  std::snprintf(head, sizeof head, "%.*s %zu %016llx\n", static_cast<int>(kWisdomTag.size()),
                kWisdomTag.data(), text.size(), static_cast<unsigned long long>(fnv1a(text)));
  return head + text;
}

// FFTW's text of a sealed file as written, or "" when the file is missing,
// not sealed, or not whole.
std::string unsealed_wisdom(const std::string &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(path, ec);
  if (ec || bytes > kWisdomMaxBytes)
    return {};
  std::ifstream in(path, std::ios::binary);
  std::string file{std::istreambuf_iterator<char>(in), {}};
  const size_t eol = file.find('\n');
  if (file.size() != bytes || eol == std::string::npos)
    return {};
  const std::string_view head(file.data(), eol);
  if (head.substr(0, kWisdomTag.size()) != kWisdomTag || head.size() <= kWisdomTag.size() ||
      head[kWisdomTag.size()] != ' ')
    return {};
  const char *p = head.data() + kWisdomTag.size() + 1, *end = head.data() + head.size();
  size_t length = 0;
  std::uint64_t sum = 0;
  auto r = std::from_chars(p, end, length);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ')
    return {};
  r = std::from_chars(r.ptr + 1, end, sum, 16);
  if (r.ec != std::errc() || r.ptr != end)
    return {};
  std::string text = file.substr(eol + 1);
  if (text.size() != length || fnv1a(text) != sum || text.find('\0') != std::string::npos)
    return {};
  return text;
}

// Writes `text` to `path` through a temporary file in the same folder
// renamed over it, so that a reader sees the old file or the new one whole.
// False on any failure (nothing is left behind).
bool write_atomically(const std::string &path, const std::string &text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path())
    fs::create_directories(target.parent_path(), ec);
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0)
    return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok)
    ::unlink(tmp.c_str());
  return ok;
}

// Measured plans kept between runs. The file is read before the first plan
// is made (and again if its name changes) and written whenever planning
// adds to FFTW's wisdom. A file that is not whole is not read; FFTW rejects
// another build's wisdom as a whole and plans afresh where a kept plan does
// not apply: a file that cannot be read or written only costs the planning
// time.
// Called with the planner mutex held.
class Wisdom {
public:
  void before_planning() {
    const std::string path = wisdom_path();
    if (path == path_ && read_)
      return;
    path_ = path;
    read_ = true;
    // the file's wisdom only (another file's, read before the name changed,
    // is dropped; the plans made with it are kept)
    fftwf_forget_wisdom();
    if (!path_.empty()) {
      const std::string text = unsealed_wisdom(path_);
      if (!text.empty())
        fftwf_import_wisdom_from_string(text.c_str());
    }
    saved_ = wisdom_text();
  }

  void after_planning() {
    if (path_.empty())
      return;
    std::string now = wisdom_text();
    if (now.empty() || now == saved_)
      return;
    write_atomically(path_, sealed(now));
    saved_ = std::move(now); // not tried again for the same wisdom
  }

private:
  std::string path_;
  bool read_ = false;
  std::string saved_; // the wisdom as read or last written
};

Wisdom &wisdom() {
  static Wisdom *w = new Wisdom; // lives until the process ends
  return *w;
}

struct PlanDeleter {
  void operator()(fftwf_plan p) const {
    if (!p)
      return;
    std::lock_guard<std::mutex> guard(planner_mutex());
    fftwf_destroy_plan(p);
  }
};
using Plan = std::shared_ptr<std::remove_pointer_t<fftwf_plan>>;

enum class Kind {
  Forward,
  Backward,
  ForwardApart, // out of place
  BackwardApart,
  RealToComplex,
  ComplexToReal,
  ColumnsForward,
  ColumnsBackward
};

// kind, transform length, aligned data
using Key = std::tuple<Kind, long, bool>;

// FFTW-aligned scratch memory.
struct Buffer {
  explicit Buffer(std::size_t floats)
      : data(static_cast<float *>(fftwf_malloc(sizeof(float) * std::max<std::size_t>(floats, 2)))) {
    if (!data)
      qorPrintError("Not enough memory for the FFT work buffers (%zu floats).\n", floats);
  }
  ~Buffer() { fftwf_free(data); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  float *data;
  fftwf_complex *complex() const { return reinterpret_cast<fftwf_complex *>(data); }
};

class PlanCache {
public:
  // The plan for a key, made on first use.
  Plan get(Kind kind, long n, bool aligned) {
    std::lock_guard<std::mutex> guard(planner_mutex());
    const Key key{kind, n, aligned};
    auto it = plans_.find(key);
    if (it != plans_.end())
      return it->second;
    wisdom().before_planning();
    fftwf_plan made = make(kind, n, aligned);
    wisdom().after_planning();
    if (!made)
      qorPrintError("   ERROR: Problem planning an FFT of %ld points!\n", n);
    Plan plan(made, PlanDeleter());
    plans_.emplace(key, plan);
    return plan;
  }

  // Drops the plans of the 1-D (or of the 2-D) kinds.
  void release(bool one_dimensional) {
    std::map<Key, Plan> dropped;
    {
      std::lock_guard<std::mutex> guard(planner_mutex());
      for (auto it = plans_.begin(); it != plans_.end();) {
        const Kind k = std::get<0>(it->first);
        const bool is_1d = k == Kind::Forward || k == Kind::Backward || k == Kind::ForwardApart ||
                           k == Kind::BackwardApart;
        if (is_1d == one_dimensional) {
          dropped.insert(*it);
          it = plans_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // The deleters take the planner mutex: destroy outside of it.
  }

private:
  // Called with the planner mutex held.
  static fftwf_plan make(Kind kind, long n, bool aligned) {
    const int len = static_cast<int>(n);
    // Measuring pays off for the lengths used again and again; the longest
    // transforms would take longer to measure than to run.
    const unsigned rigour = n <= kMeasureLimit ? FFTW_MEASURE : FFTW_ESTIMATE;
    const unsigned flags = rigour | (aligned ? 0U : FFTW_UNALIGNED);
    switch (kind) {
    case Kind::Forward:
    case Kind::Backward: {
      Buffer scratch(2 * static_cast<std::size_t>(n));
      return fftwf_plan_dft_1d(len, scratch.complex(), scratch.complex(),
                               kind == Kind::Forward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
    }
    case Kind::ForwardApart:
    case Kind::BackwardApart: {
      // the input may be overwritten: more algorithms to choose from
      Buffer in(2 * static_cast<std::size_t>(n)), out(2 * static_cast<std::size_t>(n));
      return fftwf_plan_dft_1d(len, in.complex(), out.complex(),
                               kind == Kind::ForwardApart ? FFTW_FORWARD : FFTW_BACKWARD,
                               flags | FFTW_DESTROY_INPUT);
    }
    case Kind::RealToComplex: {
      Buffer in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n) + 2);
      return fftwf_plan_dft_r2c_1d(len, in.data, out.complex(), rigour);
    }
    case Kind::ComplexToReal: {
      Buffer in(static_cast<std::size_t>(n) + 2), out(static_cast<std::size_t>(n));
      return fftwf_plan_dft_c2r_1d(len, in.complex(), out.data, rigour);
    }
    case Kind::ColumnsForward:
    case Kind::ColumnsBackward: {
      // kColumnBlock interleaved columns of n points: element k of column c
      // at k * kColumnBlock + c.
      Buffer scratch(2 * static_cast<std::size_t>(n) * kColumnBlock);
      return fftwf_plan_many_dft(1, &len, kColumnBlock, scratch.complex(), nullptr, kColumnBlock, 1,
                                 scratch.complex(), nullptr, kColumnBlock, 1,
                                 kind == Kind::ColumnsForward ? FFTW_FORWARD : FFTW_BACKWARD,
                                 rigour);
    }
    }
    return nullptr;
  }

  std::map<Key, Plan> plans_;
};

PlanCache &cache() {
  static PlanCache *c = new PlanCache; // lives until the process ends
  return *c;
}

bool is_aligned(const float *p) {
  return fftwf_alignment_of(const_cast<float *>(p)) == 0;
}

void complex_rows(float *data, long M, long rows, bool forward, bool scaled = true) {
  const long n = 1L << M;
  // Rows are 8n bytes apart, so all of them share the first one's alignment.
  const bool aligned = is_aligned(data);
  Plan plan = cache().get(forward ? Kind::Forward : Kind::Backward, n, aligned);
  const float scale = 1.0f / static_cast<float>(n);
  for (long r = 0; r < rows; ++r) {
    fftwf_complex *row = reinterpret_cast<fftwf_complex *>(data + 2 * n * r);
    fftwf_execute_dft(plan.get(), row, row);
    if (!forward && scaled) {
      float *f = data + 2 * n * r;
      for (long i = 0; i < 2 * n; ++i)
        f[i] *= scale;
    }
  }
}

// One row from `in` into `out` (another row of the same alignment).
void complex_row_apart(float *in, float *out, long M, bool forward) {
  const long n = 1L << M;
  const bool aligned = is_aligned(in) && is_aligned(out);
  Plan plan = cache().get(forward ? Kind::ForwardApart : Kind::BackwardApart, n, aligned);
  fftwf_execute_dft(plan.get(), reinterpret_cast<fftwf_complex *>(in),
                    reinterpret_cast<fftwf_complex *>(out));
}

struct Dims {
  long h, w; // rows, columns
};

// Row pass of the forward transform: each row becomes its packed half
// spectrum (Re X0, Re X[W/2], Re X1, Im X1, ...).
void rows_forward(float *data, Dims d) {
  Plan plan = cache().get(Kind::RealToComplex, d.w, true);
  Buffer in(static_cast<std::size_t>(d.w)), out(static_cast<std::size_t>(d.w) + 2);
  for (long r = 0; r < d.h; ++r) {
    float *row = data + r * d.w;
    std::memcpy(in.data, row, sizeof(float) * static_cast<std::size_t>(d.w));
    fftwf_execute_dft_r2c(plan.get(), in.data, out.complex());
    row[0] = out.data[0];
    row[1] = out.data[d.w]; // real part of X[W/2]
    std::memcpy(row + 2, out.data + 2, sizeof(float) * static_cast<std::size_t>(d.w - 2));
  }
}

void rows_inverse(float *data, Dims d) {
  Plan plan = cache().get(Kind::ComplexToReal, d.w, true);
  Buffer in(static_cast<std::size_t>(d.w) + 2), out(static_cast<std::size_t>(d.w));
  for (long r = 0; r < d.h; ++r) {
    float *row = data + r * d.w;
    in.data[0] = row[0];
    in.data[1] = 0.0f;
    std::memcpy(in.data + 2, row + 2, sizeof(float) * static_cast<std::size_t>(d.w - 2));
    in.data[d.w] = row[1];
    in.data[d.w + 1] = 0.0f;
    fftwf_execute_dft_c2r(plan.get(), in.complex(), out.data);
    std::memcpy(row, out.data, sizeof(float) * static_cast<std::size_t>(d.w));
  }
}

// Complex columns u = 1 .. W/2-1, transformed down the rows in blocks.
void complex_columns(float *data, Dims d, bool forward) {
  const long pairs = d.w / 2;
  if (pairs < 2)
    return;
  Plan plan = cache().get(forward ? Kind::ColumnsForward : Kind::ColumnsBackward, d.h, true);
  Buffer block(2 * static_cast<std::size_t>(d.h) * kColumnBlock);
  for (long u0 = 1; u0 < pairs; u0 += kColumnBlock) {
    const long count = std::min<long>(kColumnBlock, pairs - u0);
    if (count < kColumnBlock)
      std::memset(block.data, 0, sizeof(float) * 2 * static_cast<std::size_t>(d.h) * kColumnBlock);
    for (long r = 0; r < d.h; ++r)
      std::memcpy(block.data + 2 * r * kColumnBlock, data + r * d.w + 2 * u0,
                  sizeof(float) * 2 * static_cast<std::size_t>(count));
    fftwf_execute_dft(plan.get(), block.complex(), block.complex());
    for (long r = 0; r < d.h; ++r)
      std::memcpy(data + r * d.w + 2 * u0, block.data + 2 * r * kColumnBlock,
                  sizeof(float) * 2 * static_cast<std::size_t>(count));
  }
}

// The real columns u = 0 (float 0) and u = W/2 (float 1) of the row pass.
void real_columns_forward(float *data, Dims d) {
  Plan plan = cache().get(Kind::RealToComplex, d.h, true);
  Buffer in(static_cast<std::size_t>(d.h)), out(static_cast<std::size_t>(d.h) + 2);
  Buffer saved(2 * static_cast<std::size_t>(d.h));
  for (long r = 0; r < d.h; ++r) {
    saved.data[r] = data[r * d.w];
    saved.data[d.h + r] = data[r * d.w + 1];
  }
  const long half = d.h / 2;
  for (int c = 0; c < 2; ++c) {
    std::memcpy(in.data, saved.data + c * d.h, sizeof(float) * static_cast<std::size_t>(d.h));
    fftwf_execute_dft_r2c(plan.get(), in.data, out.complex());
    const long first = c * half; // first row of this column's half
    data[first * d.w] = out.data[0];
    data[first * d.w + 1] = out.data[d.h]; // real value at v = H/2
    for (long v = 1; v < half; ++v) {
      data[(first + v) * d.w] = out.data[2 * v];
      data[(first + v) * d.w + 1] = out.data[2 * v + 1];
    }
  }
}

void real_columns_inverse(float *data, Dims d) {
  Plan plan = cache().get(Kind::ComplexToReal, d.h, true);
  Buffer in(static_cast<std::size_t>(d.h) + 2), out(static_cast<std::size_t>(d.h));
  Buffer columns(2 * static_cast<std::size_t>(d.h));
  const long half = d.h / 2;
  for (int c = 0; c < 2; ++c) {
    const long first = c * half;
    in.data[0] = data[first * d.w];
    in.data[1] = 0.0f;
    in.data[d.h] = data[first * d.w + 1];
    in.data[d.h + 1] = 0.0f;
    for (long v = 1; v < half; ++v) {
      in.data[2 * v] = data[(first + v) * d.w];
      in.data[2 * v + 1] = data[(first + v) * d.w + 1];
    }
    fftwf_execute_dft_c2r(plan.get(), in.complex(), out.data);
    std::memcpy(columns.data + c * d.h, out.data, sizeof(float) * static_cast<std::size_t>(d.h));
  }
  for (long r = 0; r < d.h; ++r) {
    data[r * d.w] = columns.data[r];
    data[r * d.w + 1] = columns.data[d.h + r];
  }
}

bool valid_2d(long M2, long M) {
  return M2 >= 1 && M2 <= kMax2dOrder && M >= 1 && M <= kMax2dOrder;
}

} // namespace

int fftInit(long M) {
  if (M < 1 || M > kMax1dOrder)
    return 1;
  const long n = 1L << M;
  cache().get(Kind::Forward, n, true);
  cache().get(Kind::Backward, n, true);
  return 0;
}

void fftFree(void) {
  cache().release(true);
}

void ffts(float *data, long M, long rows) {
  if (M < 1 || M > kMax1dOrder)
    return;
  complex_rows(data, M, rows, true);
}

void iffts(float *data, long M, long rows) {
  if (M < 1 || M > kMax1dOrder)
    return;
  complex_rows(data, M, rows, false);
}

void iffts_unscaled(float *data, long M, long rows) {
  if (M < 1 || M > kMax1dOrder)
    return;
  complex_rows(data, M, rows, false, false);
}

void fft_apart(float *in, float *out, long M) {
  if (M < 1 || M > kMax1dOrder)
    return;
  complex_row_apart(in, out, M, true);
}

void ifft_apart_unscaled(float *in, float *out, long M) {
  if (M < 1 || M > kMax1dOrder)
    return;
  complex_row_apart(in, out, M, false);
}

int fft2dInit(long M2, long M) {
  if (!valid_2d(M2, M))
    return 1;
  const long h = 1L << M2, w = 1L << M;
  cache().get(Kind::RealToComplex, w, true);
  cache().get(Kind::ComplexToReal, w, true);
  cache().get(Kind::RealToComplex, h, true);
  cache().get(Kind::ComplexToReal, h, true);
  if (w >= 4) {
    cache().get(Kind::ColumnsForward, h, true);
    cache().get(Kind::ColumnsBackward, h, true);
  }
  return 0;
}

void fft2dFree(void) {
  cache().release(false);
}

void rfft2d(float *data, long M2, long M) {
  if (!valid_2d(M2, M))
    return;
  const Dims d{1L << M2, 1L << M};
  rows_forward(data, d);
  complex_columns(data, d, true);
  real_columns_forward(data, d);
}

void rifft2d(float *data, long M2, long M) {
  if (!valid_2d(M2, M))
    return;
  const Dims d{1L << M2, 1L << M};
  real_columns_inverse(data, d);
  complex_columns(data, d, false);
  rows_inverse(data, d);
  const float scale = 1.0f / static_cast<float>(d.w * d.h);
  const long total = d.w * d.h;
  for (long i = 0; i < total; ++i)
    data[i] *= scale;
}

void rspect2dprod(const float *data1, const float *data2, float *out, long N2, long N1) {
  for (long r = 0; r < N2; ++r) {
    const float *a = data1 + r * N1;
    const float *b = data2 + r * N1;
    float *o = out + r * N1;
    long start = 0;
    if (r == 0 || r == N2 / 2) {
      o[0] = a[0] * b[0];
      o[1] = a[1] * b[1];
      start = 2;
    }
    for (long i = start; i + 1 < N1; i += 2) {
      const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
      const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
      o[i] = re;
      o[i + 1] = im;
    }
  }
}
