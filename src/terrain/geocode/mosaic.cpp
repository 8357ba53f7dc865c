// The geocoder: one or several internal products into one map-projected
// output. The first pass fixes the output grid and metadata from the edges of
// every input; the second maps and resamples every selected band.

#include "geocode_internal.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "band_names.h"
#include "cla.h"
#include "banded_float_image.h"
#include "float_image.h"
#include "geolocate.h"
#include "qor.h"
#include "raster_lines.h"
#include "recovery.h"
#include "resample.h"

namespace {

// Whether DEM inputs get the geoid added (qor_geocode_set_dem_geoid).
bool g_add_dem_geoid = true;

enum class overlap_rule { overlay, minimum, maximum };

using c_text = std::unique_ptr<char, decltype(&std::free)>;
c_text own(char *p) {
  return c_text(p, std::free);
}

void report(int force, const char *format, ...) QOR_PRINTF_FORMAT(2, 3);
void report(int force, const char *format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (force)
    qorPrintWarning("%s", text);
  else
    qorPrintError("%s", text);
}

std::string strip_known_ext(const char *name) {
  std::string s = name;
  if (const char *ext = findExt(name))
    s.resize(static_cast<size_t>(ext - name));
  return s;
}

// Pixel sizes in degrees become metres (in memory) for any output but the
// lat/long pseudo projection.
void apply_degree_rule(meta_parameters *meta, projection_type_t out_type) {
  if (meta->projection && std::string(meta->projection->units) == "degrees" &&
      out_type != LAT_LONG_PSEUDO_PROJECTION) {
    meta->general->x_pixel_size *= 108000.0;
    meta->general->y_pixel_size *= 108000.0;
    std::snprintf(meta->projection->units, sizeof meta->projection->units, "meters");
  }
}

meta_parameters *read_input_meta(const std::string &base, projection_type_t out_type) {
  auto name = own(appendExt(base.c_str(), ".meta"));
  meta_parameters *meta = meta_read(name.get());
  apply_degree_rule(meta, out_type);
  return meta;
}

template <typename T> T *copy_array(const T *from, std::size_t n) {
  if (!from || n == 0)
    return nullptr;
  T *to = static_cast<T *>(MALLOC(n * sizeof(T)));
  std::copy_n(from, n, to);
  return to;
}

// A record as reading its file again would give it: meta_copy, and the
// Doppler and latitude/longitude blocks that meta_copy leaves out.
meta_parameters *full_copy(const meta_parameters *src) {
  meta_parameters *meta = meta_copy(src);
  if (const meta_doppler *d = src->doppler) {
    meta_doppler *c = meta_doppler_init();
    c->type = d->type;
    if (const tsx_doppler_params *t = d->tsx) {
      c->tsx = static_cast<tsx_doppler_params *>(MALLOC(sizeof *t));
      *c->tsx = *t;
      const std::size_t n = t->dop && t->doppler_count > 0 ? t->doppler_count : 0;
      c->tsx->dop = copy_array(t->dop, n);
      for (std::size_t i = 0; i < n; ++i)
        c->tsx->dop[i].coefficient =
            copy_array(t->dop[i].coefficient,
                       t->dop[i].poly_degree >= 0 ? t->dop[i].poly_degree + std::size_t{1} : 0);
    }
    if (const radarsat2_doppler_params *r = d->r2) {
      c->r2 = static_cast<radarsat2_doppler_params *>(MALLOC(sizeof *r));
      *c->r2 = *r;
      const std::size_t n = r->doppler_count > 0 ? r->doppler_count : 0;
      c->r2->centroid = copy_array(r->centroid, n);
      c->r2->rate = copy_array(r->rate, n);
    }
    meta->doppler = c;
  }
  if (const meta_latlon *l = src->latlon) {
    const std::size_t n = static_cast<std::size_t>(std::max(src->general->line_count, 0)) *
                          static_cast<std::size_t>(std::max(src->general->sample_count, 0));
    meta->latlon = static_cast<meta_latlon *>(MALLOC(sizeof *l));
    meta->latlon->lat = copy_array(l->lat, n);
    meta->latlon->lon = copy_array(l->lon, n);
  }
  return meta;
}

// The metadata of the inputs, each read from its file once: every pass
// takes a copy, so that a file changed during the run cannot give one pass
// another record than the next.
class input_records {
public:
  input_records(const std::vector<std::string> &inputs, projection_type_t out_type) {
    for (const std::string &base : inputs)
      held_.emplace_back(read_input_meta(base, out_type));
  }
  meta_parameters *copy(std::size_t i) const { return full_copy(held_.at(i).get()); }

private:
  struct free_meta {
    void operator()(meta_parameters *m) const { meta_free(m); }
  };
  std::vector<std::unique_ptr<meta_parameters, free_meta>> held_;
};

// Any input on a map grid is mapped through its own projection and indexed
// from pixel centres; whether it carries a SAR block does not matter (an
// imported GeoTIFF has none). Only SAR geometry, ScanSAR included, goes
// through meta_get_lineSamp, whose map positions count from the outer
// corner of the first pixel and would move a map input by half a pixel.
bool is_projected(const meta_parameters *meta) {
  return meta->projection && meta->projection->type != SCANSAR_PROJECTION;
}

// An input geolocated by per-pixel latitude and longitude arrays (the
// "LAT" and "LON" bands of SMAP products); one on a map grid goes by its
// grid.
bool has_latlon_grid(const meta_parameters *meta) {
  return meta->latlon && meta->latlon->lat && meta->latlon->lon && !is_projected(meta);
}

bool is_qor_scansar(const meta_parameters *meta) {
  return meta->sar && meta->sar->image_type == 'P' && meta->projection &&
         meta->projection->type == SCANSAR_PROJECTION &&
         std::string(meta->general->processor).rfind("QOR", 0) == 0;
}

std::string resolved(const std::string &name) {
  char *r = realpath(name.c_str(), nullptr);
  std::string s = r ? r : "";
  std::free(r);
  return s;
}

std::string upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Worker threads that live for one geocoding run: creating threads for every
// block of lines would cost more than the blocks' work.
class worker_pool {
public:
  explicit worker_pool(int threads) {
    for (int t = 1; t < threads; ++t)
      workers_.emplace_back([this] { loop(); });
  }
  ~worker_pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto &w : workers_)
      w.join();
  }
  worker_pool(const worker_pool &) = delete;
  worker_pool &operator=(const worker_pool &) = delete;

  // work(a, b) over rows 0..rows-1 in chunks; returns when all are done.
  void run(int rows, const std::function<void(int, int)> &work) {
    if (workers_.empty() || rows <= 1) {
      work(0, rows);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work_ = &work;
      rows_ = rows;
      next_ = 0;
      pending_ = rows;
      ++generation_;
    }
    wake_.notify_all();
    take_chunks();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    work_ = nullptr;
    lock.unlock();
    if (relay_.failed() && drain_)
      drain_();
    relay_.finish();
  }

  // What other threads of the owner must finish before a fatal error of a
  // run ends the process (a block being written).
  void set_drain(std::function<void()> drain) { drain_ = std::move(drain); }

private:
  void take_chunks() {
    for (;;) {
      int a;
      const std::function<void(int, int)> *work;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!work_ || next_ >= rows_)
          return;
        a = next_++;
        work = work_;
      }
      // A fatal error on any thread is kept for the calling thread, which
      // reports it once the others have stopped: the rows not yet taken are
      // dropped.
      const bool done = relay_.run([&] { (*work)(a, a + 1); });
      std::lock_guard<std::mutex> lock(mutex_);
      if (!done && next_ < rows_) {
        pending_ -= rows_ - next_;
        next_ = rows_;
      }
      if (--pending_ == 0)
        done_.notify_all();
    }
  }
  void loop() {
    unsigned long seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || (generation_ != seen && work_); });
        if (stop_)
          return;
        seen = generation_;
      }
      take_chunks();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  qor_fatal_relay relay_;
  std::function<void()> drain_;
  const std::function<void(int, int)> *work_ = nullptr;
  int rows_ = 0, next_ = 0, pending_ = 0;
  unsigned long generation_ = 0;
  bool stop_ = false;
};

struct output_grid {
  projection_type_t type;
  project_parameters_t *pps;
  datum_type_t datum;
  project_fn_t fwd;
  project_arr_fn_t fwd_arr;
  project_inv_fn_t inv;
  project_arr_inv_fn_t inv_arr;
  double min_x, max_x, min_y, max_y;
  double px, py;
  int lines, samples;
};

// Streams on one input file for the threads that read its lines: each
// reader takes one for a run of lines and gives it back, so no two threads
// share a stream position; more are opened when all are taken.
class input_streams {
public:
  input_streams(std::string name, FILE *first)
      : name_(std::move(name)), all_{first}, free_{first} {}
  ~input_streams() {
    for (FILE *f : all_)
      FCLOSE(f);
  }
  input_streams(const input_streams &) = delete;
  input_streams &operator=(const input_streams &) = delete;

  FILE *take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        FILE *f = free_.back();
        free_.pop_back();
        return f;
      }
    }
    FILE *f = FOPEN(name_.c_str(), "rb");
    std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back(f);
    return f;
  }
  void give(FILE *f) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(f);
  }

private:
  std::string name_;
  std::mutex mutex_;
  std::vector<FILE *> all_, free_;
};

// The input lines of one band that the current block of output lines falls
// into. Lines stay while later blocks still need them, so every line is read
// once however far the mapping turns. Where whole lines would take too much
// memory (a grid turned against the input), each line holds only the columns
// the block samples.
//
// Reading is split from holding, so that the lines of the next block are
// read while the current one is resampled: `plan` lists what a block needs
// beyond what is held, `load` reads one such line (on any thread, without
// touching what is held: the lines the current block samples), and
// `install` then makes the block's lines the held ones.
class line_cache {
public:
  // The lines of one block: first..last, line first + k at least the
  // columns columns[k] (none where the interval is empty); whole lines
  // without columns.
  struct request {
    int first = 0, last = -1;
    std::vector<std::pair<int, int>> columns;
  };
  // A line read for a block, converted and checked for no-data.
  struct staged_line {
    int row = 0, first = 0, last = -1;
    std::vector<float> values;
    bool holds_no_data = false;
  };

  line_cache(meta_parameters *meta, int band, bool decibel)
      : meta_(meta), band_(band), decibel_(decibel), no_data_(meta->general->no_data),
        samples_(meta->general->sample_count),
        rows_(static_cast<size_t>(meta->general->line_count)),
        holds_no_data_(static_cast<size_t>(meta->general->line_count), 0) {}

  // The lines of a request that are not held with its columns, to be
  // loaded: row and columns set, no values yet. Safe while other threads
  // sample what is held; no install until they are loaded and installed.
  std::vector<staged_line> plan(const request &q) const {
    std::vector<staged_line> staged;
    for (int r = q.first; r <= q.last; ++r) {
      int a = 0, b = samples_ - 1;
      if (!q.columns.empty()) {
        a = q.columns[r - q.first].first;
        b = q.columns[r - q.first].second;
      }
      const held_line &h = rows_[r];
      if (a > b || (h.first <= a && h.last >= b))
        continue;
      staged_line s;
      s.row = r;
      s.first = a;
      s.last = b;
      staged.push_back(std::move(s));
    }
    return staged;
  }

  // Reads one planned line through `file` (an input stream of its own: lines
  // are loaded on several threads at once), converted and checked for
  // no-data.
  void load(FILE *file, staged_line &s) {
    const int n = s.last - s.first + 1;
    {
      std::lock_guard<std::mutex> lock(pool_mutex_);
      if (!pool_.empty()) {
        s.values = std::move(pool_.back());
        pool_.pop_back();
      }
    }
    // A buffer of a whole line is not kept for a few of its columns: lines
    // held by columns would hold whole lines' memory.
    if (s.values.capacity() > 2 * static_cast<size_t>(n) + 1024)
      s.values = std::vector<float>();
    s.values.resize(static_cast<size_t>(n));
    float *row = s.values.data();
    if (n == samples_) {
      get_band_float_line(file, meta_, band_, s.row, row);
    } else {
      const std::int64_t file_line =
          static_cast<std::int64_t>(band_) * meta_->general->line_count + s.row;
      get_partial_float_line(file, meta_, static_cast<int>(file_line), s.first, n, row);
    }
    // No-data samples keep their value (a decibel one is not a power).
    bool holds = false;
    if (!std::isnan(no_data_))
      for (int c = 0; c < n; ++c)
        holds |= row[c] == no_data_;
    s.holds_no_data = holds;
    if (decibel_)
      for (int c = 0; c < n; ++c)
        if (!holds || row[c] != no_data_)
          row[c] = static_cast<float>(std::pow(10.0, row[c] / 10.0));
  }

  // Holds the lines of the request afterwards: those staged for it take
  // their place, lines outside it (or without columns in it) are let go.
  void install(const request &q, std::vector<staged_line> &&staged) {
    for (int r = first_; r <= last_; ++r)
      if (r < q.first || r > q.last)
        release(rows_[r]);
    if (!q.columns.empty())
      for (int r = q.first; r <= q.last; ++r)
        if (q.columns[r - q.first].first > q.columns[r - q.first].second)
          release(rows_[r]);
    for (staged_line &s : staged) {
      held_line &h = rows_[s.row];
      release(h);
      h.values = std::move(s.values);
      h.first = s.first;
      h.last = s.last;
      holds_no_data_[s.row] = s.holds_no_data;
    }
    first_ = q.first;
    last_ = q.last;
  }

  // Sample c of line r, both within what the cache holds.
  float value(long c, long r) const {
    const held_line &h = rows_[static_cast<size_t>(r)];
    return h.values[static_cast<size_t>(c - h.first)];
  }
  int first() const { return first_; }
  int last() const { return last_; }
  // Whether any of the cached lines a..b holds a no-data sample (among the
  // columns it holds: a neighbourhood without one takes the plain kernel
  // whatever else its lines hold).
  bool holds_no_data(long a, long b) const {
    a = std::max<long>(a, first_);
    b = std::min<long>(b, last_);
    for (long r = a; r <= b; ++r)
      if (holds_no_data_[r])
        return true;
    return false;
  }
  float no_data() const { return no_data_; }

private:
  struct held_line {
    std::vector<float> values;
    int first = 0, last = -1; // columns held
  };
  void release(held_line &h) {
    if (!h.values.empty()) {
      std::lock_guard<std::mutex> lock(pool_mutex_);
      pool_.push_back(std::move(h.values));
    }
    h.values = {};
    h.first = 0;
    h.last = -1;
  }

  meta_parameters *meta_;
  int band_;
  bool decibel_;
  float no_data_;
  int samples_;
  std::vector<held_line> rows_;
  std::vector<char> holds_no_data_;
  std::mutex pool_mutex_;
  std::vector<std::vector<float>> pool_;
  int first_ = 0, last_ = -1;
};

// floor, ceil and lround of positions that lie within the input (never
// negative, far below 2^52): the same values as the library's functions,
// without a call per pixel.
inline long floor_of(double x) {
  if (!(x >= 0))
    return static_cast<long>(std::floor(x));
  return static_cast<long>(x);
}
inline long ceil_of(double x) {
  if (!(x >= 0))
    return static_cast<long>(std::ceil(x));
  const long t = static_cast<long>(x);
  return t + (static_cast<double>(t) < x ? 1 : 0);
}
inline long round_of(double x) {
  if (!(x >= 0) || x >= 4503599627370496.0)
    return std::lround(x);
  const long t = static_cast<long>(x);
  return t + (x - static_cast<double>(t) >= 0.5 ? 1 : 0);
}

// Sampling over the cached lines, as the raster library samples an image.
// The kernel is a template argument: the choice is made once per row, not
// per pixel.
struct line_window {
  const line_cache &cache;
  int samples, lines;

  float at(long c, long r) const {
    r = std::clamp<long>(r, cache.first(), cache.last());
    c = std::clamp<long>(c, 0, samples - 1);
    return cache.value(c, r);
  }
  static long reflect(long c, long n) {
    if (c < 0)
      c = -c;
    if (c >= n)
      c = 2 * n - c - 2;
    return std::clamp<long>(c, 0, n - 1);
  }
  // Natural cubic spline through four unit-spaced values, between the
  // middle two (t from 0 to 1).
  static double cubic(const double f[4], double t) {
    double r1 = 6 * (f[0] - 2 * f[1] + f[2]), r2 = 6 * (f[1] - 2 * f[2] + f[3]);
    double m1 = (4 * r1 - r2) / 15.0, m2 = (4 * r2 - r1) / 15.0;
    double u = 1 - t;
    return u * f[1] + t * f[2] + ((u * u * u - u) * m1 + (t * t * t - t) * m2) / 6.0;
  }
  template <resample_method_t M> double sample(double x, double y) const {
    if constexpr (M == RESAMPLE_NEAREST_NEIGHBOR) {
      return at(round_of(x), round_of(y));
    } else if constexpr (M == RESAMPLE_BILINEAR) {
      long x0 = floor_of(x), x1 = ceil_of(x);
      long y0 = floor_of(y), y1 = ceil_of(y);
      double fx = x - x0, fy = y - y0;
      double ul = at(x0, y0), ur = at(x1, y0), ll = at(x0, y1), lr = at(x1, y1);
      double top = ul + fx * (ur - ul), bottom = ll + fx * (lr - ll);
      return top + fy * (bottom - top);
    } else {
      long xb = floor_of(x) - 1, yb = floor_of(y) - 1;
      double col[4];
      for (int r = 0; r < 4; ++r) {
        long row = reflect(yb + r, lines);
        double f[4];
        for (int c = 0; c < 4; ++c)
          f[c] = at(reflect(xb + c, samples), row);
        col[r] = cubic(f, x - (xb + 1));
      }
      return cubic(col, y - (yb + 1));
    }
  }
  // Heights below -900 m are holes: the first hole met is the result.
  template <resample_method_t M> double sample_dem(double x, double y) const {
    if constexpr (M == RESAMPLE_BILINEAR) {
      long fx = floor_of(x), cx = ceil_of(x);
      long fy = floor_of(y), cy = ceil_of(y);
      const double h[4] = {at(fx, fy), at(cx, fy), at(fx, cy), at(cx, cy)};
      for (double v : h)
        if (v < -900)
          return v;
      double dx = x - fx, dy = y - fy;
      double top = h[0] + (h[1] - h[0]) * dx, bottom = h[2] + (h[3] - h[2]) * dx;
      return top + (bottom - top) * dy;
    }
    if constexpr (M == RESAMPLE_BICUBIC) {
      long x0 = floor_of(x), y0 = floor_of(y);
      for (long c = std::max(x0 - 1, 0L); c <= std::min(x0 + 2, long(samples - 1)); ++c)
        for (long r = std::max(y0 - 1, 0L); r <= std::min(y0 + 2, long(lines - 1)); ++r)
          if (at(c, r) < -900)
            return at(c, r);
    }
    return sample<M>(x, y);
  }

  // Sampling that leaves no-data neighbours out and reweights the others.
  // A position whose own pixel (the one it falls in) is no-data has no
  // value; that pixel's weight is at least a quarter, so the others never
  // stand alone. A bicubic neighbourhood with a no-data sample falls back to
  // the bilinear rule. Lines without no-data take the plain kernels, so
  // all-valid data costs one look-up of the line flags.
  template <resample_method_t M, bool Dem> bool sample_valid(double x, double y, double &v) const {
    const long y0 = floor_of(y);
    const long rows_from = M == RESAMPLE_BICUBIC ? y0 - 1 : y0;
    const long rows_to = M == RESAMPLE_BICUBIC ? y0 + 2 : y0 + 1;
    if (!cache.holds_no_data(rows_from, rows_to)) {
      v = Dem ? sample_dem<M>(x, y) : sample<M>(x, y);
      return true;
    }
    const float nd = cache.no_data();
    if (at(round_of(x), round_of(y)) == nd)
      return false;
    if constexpr (M == RESAMPLE_NEAREST_NEIGHBOR) {
      v = at(round_of(x), round_of(y));
      return true;
    }
    if constexpr (M == RESAMPLE_BICUBIC) {
      const long xb = floor_of(x) - 1;
      bool clear = true;
      for (int r = 0; r < 4 && clear; ++r)
        for (int c = 0; c < 4 && clear; ++c)
          clear = at(reflect(xb + c, samples), reflect(y0 - 1 + r, lines)) != nd;
      if (clear) {
        v = Dem ? sample_dem<M>(x, y) : sample<M>(x, y);
        return true;
      }
    }
    const long x0 = floor_of(x), x1 = ceil_of(x);
    const long y1 = ceil_of(y);
    const double f[4] = {at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1)};
    if (M == RESAMPLE_BILINEAR && f[0] != nd && f[1] != nd && f[2] != nd && f[3] != nd) {
      // The value depends on the neighbourhood alone, as without no-data.
      v = Dem ? sample_dem<M>(x, y) : sample<M>(x, y);
      return true;
    }
    const double fx = x - x0, fy = y - y0;
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double sum = 0, weight = 0;
    for (int k = 0; k < 4; ++k) {
      if (f[k] == nd)
        continue;
      if (Dem && f[k] < -900) {
        v = f[k]; // a hole among the valid heights is the result
        return true;
      }
      sum += w[k] * f[k];
      weight += w[k];
    }
    v = sum / weight;
    return true;
  }
};

struct run_state {
  int force;
  overlap_rule overlap;
  output_grid out;
  int n_bands;
  int n_bands_index;
  bool process_as_byte;
  meta_parameters *out_meta;
  std::string out_img, out_meta_name;
  std::vector<std::string> band_names;
  resample_method_t method;
  float background;
  int multiband, band_num;
  bool save_mapping;
  double average_height;
  int input_count;
  BandedFloatImage *store = nullptr; // several inputs
  long too_negative = 0, too_positive = 0;
};

// The output positions of the pixel centres of one output line.
void line_positions(const output_grid &o, int oy, std::vector<double> &xs, double &y) {
  xs.resize(static_cast<size_t>(o.samples));
  for (int ox = 0; ox < o.samples; ++ox)
    xs[ox] = o.min_x + (ox + 0.5) * o.px;
  y = o.max_y - (oy + 0.5) * o.py;
}

} // namespace

namespace {

// A DEM's heights go from the geoid to the ellipsoid: only the heights this
// input stored (flags non-zero beyond 1), never holes, no_data, background or
// another input's values.
struct undulation_total {
  double sum = 0;
  long count = 0;
};

// Inside flag of an output pixel that falls in the input but has no valid
// neighbour there.
constexpr unsigned char kNoValue = 3;

// The ns pixels at output positions xs of line oy (a whole line or a run of
// its columns).
void add_geoid(const output_grid &o, int oy, const double *xs, int ns, const unsigned char *flags,
               float *line, undulation_total &added) {
  int first = -1, last = -1;
  for (int ox = 0; ox < ns; ++ox)
    if (flags[ox] > 1) {
      if (first < 0)
        first = ox;
      last = ox;
    }
  if (first < 0)
    return;
  std::vector<double> line_x(xs, xs + ns),
      line_y(static_cast<size_t>(ns), o.max_y - (oy + 0.5) * o.py);
  double *lat = nullptr, *lon = nullptr;
  if (!o.inv_arr(o.pps, line_x.data(), line_y.data(), nullptr, &lat, &lon, nullptr, ns, o.datum))
    qorPrintError("Non-forceable projection library error occurred.\n");
  for (int ox = first; ox <= last; ++ox)
    if (flags[ox] > 1) {
      const float n = get_geoid_height(lat[ox] * 180.0 / M_PI, lon[ox] * 180.0 / M_PI);
      line[ox] += n;
      added.sum += n;
      ++added.count;
    }
  std::free(lat);
  std::free(lon);
}

// One line of the line and sample mapping files: the input position of every
// output pixel that falls inside the input, else 0.
void write_mapping_lines(FILE *flines, FILE *fsamples, const meta_parameters *meta, int oy,
                         const double *sx, const double *sy, const unsigned char *inside, int ns) {
  std::vector<float> ml(static_cast<size_t>(ns)), ms(static_cast<size_t>(ns));
  for (int ox = 0; ox < ns; ++ox) {
    ml[ox] = inside[ox] ? static_cast<float>(sy[ox]) : 0.0f;
    ms[ox] = inside[ox] ? static_cast<float>(sx[ox]) : 0.0f;
  }
  put_float_line(flines, meta, oy, ml.data());
  put_float_line(fsamples, meta, oy, ms.data());
}

// The columns of input lines first..last that the inside pixels of a block
// sample: the interval each pixel's line and column fall in, widened by the
// kernel's margin and one more (a position between two lines or columns
// reads both).
// The rows of the block are scanned on the workers, each into extents of
// its own, which are then merged.
void block_columns(const std::vector<double> &sx, const std::vector<double> &sy,
                   const std::vector<unsigned char> &inside, int rows, int first, int last,
                   int margin, int samples, worker_pool &pool,
                   std::vector<std::pair<int, int>> &columns) {
  const int n = last - first + 1;
  const size_t ns = sx.size() / static_cast<size_t>(std::max(rows, 1));
  using extents = std::vector<std::pair<int, int>>;
  std::vector<extents> per_row(static_cast<size_t>(rows));
  pool.run(rows, [&](int a, int e) {
    for (int k = a; k < e; ++k) {
      extents &own = per_row[static_cast<size_t>(k)];
      own.assign(static_cast<size_t>(n), {INT_MAX, INT_MIN});
      for (size_t i = size_t(k) * ns; i < size_t(k + 1) * ns; ++i)
        if (inside[i]) {
          const long r = floor_of(sy[i]) - first;
          const int c = static_cast<int>(floor_of(sx[i]));
          if (r < 0 || r >= n) // cannot happen: the window holds every line
            continue;
          own[r].first = std::min(own[r].first, c);
          own[r].second = std::max(own[r].second, c);
        }
    }
  });
  extents own(static_cast<size_t>(n), {INT_MAX, INT_MIN});
  for (const extents &e : per_row)
    for (int r = 0; r < n; ++r) {
      own[r].first = std::min(own[r].first, e[r].first);
      own[r].second = std::max(own[r].second, e[r].second);
    }
  columns.assign(static_cast<size_t>(n), {INT_MAX, INT_MIN});
  for (int r = 0; r < n; ++r) {
    int a = INT_MAX, b = INT_MIN;
    for (int k = std::max(0, r - margin - 1); k <= std::min(n - 1, r + margin); ++k) {
      a = std::min(a, own[k].first);
      b = std::max(b, own[k].second);
    }
    if (a > b)
      continue;
    columns[r] = {std::max(0, a - margin), std::min(samples - 1, b + margin + 1)};
  }
}

// Resamples the inside pixels of one row of a block into values; a pixel
// without a valid neighbour is flagged kNoValue. Every choice is a template
// argument: the loop over the pixels holds no test that is the same for all.
template <resample_method_t M, bool WithNoData, bool Dem, bool Decibel>
void sample_row_as(const line_window &win, const double *sx, const double *sy,
                   unsigned char *inside, float *values, int n) {
  for (int i = 0; i < n; ++i) {
    if (!inside[i])
      continue;
    double v;
    if constexpr (WithNoData) {
      if (!win.sample_valid<M, Dem>(sx[i], sy[i], v)) {
        inside[i] = kNoValue;
        continue;
      }
    } else if constexpr (Dem) {
      v = win.sample_dem<M>(sx[i], sy[i]);
    } else {
      v = win.sample<M>(sx[i], sy[i]);
    }
    if constexpr (Decibel)
      v = 10.0 * std::log10(v);
    values[i] = static_cast<float>(v);
  }
}

template <resample_method_t M>
void sample_row(const line_window &win, const double *sx, const double *sy, unsigned char *inside,
                float *values, int n, bool with_no_data, bool dem, bool decibel) {
  using row_fn =
      void (*)(const line_window &, const double *, const double *, unsigned char *, float *, int);
  static constexpr row_fn by_flags[8] = {
      sample_row_as<M, false, false, false>, sample_row_as<M, false, false, true>,
      sample_row_as<M, false, true, false>,  sample_row_as<M, false, true, true>,
      sample_row_as<M, true, false, false>,  sample_row_as<M, true, false, true>,
      sample_row_as<M, true, true, false>,   sample_row_as<M, true, true, true>};
  by_flags[(with_no_data ? 4 : 0) + (dem ? 2 : 0) + (decibel ? 1 : 0)](win, sx, sy, inside, values,
                                                                       n);
}

// Second pass over one band of one input.
void resample_band(run_state &st, int input_index, const std::string &in_img, meta_parameters *meta,
                   const mapping_grid *grid, int band) {
  const output_grid &o = st.out;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  const int ns = o.samples, nl = o.lines;
  const bool dem = meta->general->image_data_type == DEM;
  const radiometry_t rad = meta->general->radiometry;
  const bool decibel = rad == r_SIGMA_DB || rad == r_BETA_DB || rad == r_GAMMA_DB;
  const bool byte_out = st.out_meta->general->data_type == QOR_BYTE;
  const float no_data = meta->general->no_data;
  const bool first_input = input_index == 0;
  const int out_band = st.multiband ? band : 0;
  // A pixel without a valid neighbour is no-data: the input's own no-data,
  // which the output keeps (a DEM's holes stay holes for the hole filling
  // that follows).
  const bool with_no_data = !std::isnan(no_data);
  const float no_value = no_data;
  // Heights in bytes are no elevations above a geoid.
  const bool geoid = dem && meta->general->data_type != QOR_BYTE && !byte_out && g_add_dem_geoid;

  qorPrintStatus("Creating tiles for the input image ...\n");
  FILE *fin = FOPEN(in_img.c_str(), "rb");
  qorPrintStatus("Resampling input image into output image coordinate space...\n");
  FILE *fout = nullptr;
  if (st.input_count == 1)
    fout = FOPEN(st.out_img.c_str(), (!st.multiband || band == 0) ? "wb" : "ab");
  FILE *flines = nullptr, *fsamples = nullptr;
  std::string lines_name, samples_name;
  meta_parameters *map_meta = nullptr;
  if (st.save_mapping) {
    qorPrintStatus("Setting up line/sample mapping files...\n");
    lines_name = own(appendToBasename(st.out_img.c_str(), "_lines")).get();
    samples_name = own(appendToBasename(st.out_img.c_str(), "_samples")).get();
    flines = FOPEN(lines_name.c_str(), "wb");
    fsamples = FOPEN(samples_name.c_str(), "wb");
    map_meta = meta_copy(st.out_meta);
    map_meta->general->data_type = REAL32;
    map_meta->general->band_count = 1;
    std::snprintf(map_meta->general->bands, sizeof map_meta->general->bands, "%s", "???");
    meta_write(map_meta, own(appendExt(lines_name.c_str(), ".meta")).get());
    meta_write(map_meta, own(appendExt(samples_name.c_str(), ".meta")).get());
  }

  row_mapper mapper(grid);
  worker_pool pool(geocode_thread_count());
  std::vector<double> xs;
  double y_unused;
  line_positions(o, 0, xs, y_unused);

  // Output lines go in blocks; each block needs the input lines its pixels
  // fall into. Where those whole lines would be large, only the columns the
  // block samples are held. The blocks run as a pipeline: while the workers
  // resample one block, they also read the input lines of the next one and
  // map the one after next, and a writer thread writes the previous one.
  // A wide block goes in tiles of columns, one after the other through the
  // pipeline, so that neither its mapped positions nor its input lines grow
  // with the width of the grid; its lines are written once its last tile is
  // done. Every pixel is mapped and sampled as in a block of whole lines.
  const size_t window_cap = geocode_window_cap();
  const int margin = st.method == RESAMPLE_BICUBIC ? 2 : 1;
  line_cache cache(meta, band, decibel);
  input_streams streams(in_img, fin);
  // Several inputs (the overlap rules) and the mapping files take whole
  // lines.
  const int tiles = (st.store || flines) ? 1 : geocode_tile_count(ns);
  auto tile_first = [&](int t) { return static_cast<int>(static_cast<long long>(t) * ns / tiles); };
  struct block {
    int start = 0, rows = 0;
    int first = 0, columns = 0; // of the output lines
    std::vector<double> sx, sy;
    std::vector<unsigned char> inside;
    std::vector<double> lo, hi; // per row, of the inside lines
    line_cache::request request;
    bool any = false;
  };
  constexpr int kBlock = 64;
  constexpr size_t kTileWindow = size_t(4) << 20;
  const int block_count = (nl + kBlock - 1) / kBlock * tiles;
  block blocks[3];
  auto slot = [&](int k) -> block & { return blocks[k % 3]; };
  auto prepare = [&](int k) {
    block &b = slot(k);
    b.start = k / tiles * kBlock;
    b.rows = std::min(kBlock, nl - b.start);
    b.first = tile_first(k % tiles);
    b.columns = tile_first(k % tiles + 1) - b.first;
    const size_t n = static_cast<size_t>(b.rows) * b.columns;
    // Sized only: map_row sets every entry of its row.
    b.sx.resize(n);
    b.sy.resize(n);
    b.inside.resize(n);
    b.lo.assign(static_cast<size_t>(b.rows), INFINITY);
    b.hi.assign(static_cast<size_t>(b.rows), -INFINITY);
  };
  auto map_row = [&](block &b, int r) {
    double y = o.max_y - (b.start + r + 0.5) * o.py;
    const int n = b.columns;
    size_t off = static_cast<size_t>(r) * n;
    double *sx = &b.sx[off], *sy = &b.sy[off];
    unsigned char *inside = &b.inside[off];
    mapper.map_row(y, xs.data() + b.first, n, sx, sy);
    // The bounds are locals: the flags are bytes, which may alias anything
    // reached through a reference, so the loop would reload them per pixel.
    const double s_edge = S - 0.5, l_edge = L - 0.5, s_last = S - 1, l_last = L - 1;
    double lo = INFINITY, hi = -INFINITY;
    for (int ox = 0; ox < n; ++ox) {
      const double px = sx[ox], py = sy[ox];
      // Half a pixel past the outer centres takes the edge value.
      if (px >= -0.5 && px <= s_edge && py >= -0.5 && py <= l_edge) {
        inside[ox] = 1;
        const double cy = std::clamp(py, 0.0, l_last);
        sx[ox] = std::clamp(px, 0.0, s_last);
        sy[ox] = cy;
        lo = std::min(lo, cy);
        hi = std::max(hi, cy);
      } else {
        inside[ox] = 0;
      }
    }
    b.lo[r] = lo;
    b.hi[r] = hi;
  };
  // The input lines a mapped block needs beyond what is held, to be loaded.
  auto plan_block = [&](block &b) {
    double lo = INFINITY, hi = -INFINITY;
    for (int r = 0; r < b.rows; ++r) {
      lo = std::min(lo, b.lo[r]);
      hi = std::max(hi, b.hi[r]);
    }
    b.request = line_cache::request{};
    b.any = lo <= hi;
    if (!b.any)
      return std::vector<line_cache::staged_line>{};
    b.request.first = std::max(0, static_cast<int>(std::floor(lo)) - margin);
    b.request.last = std::min(L - 1, static_cast<int>(std::ceil(hi)) + margin);
    size_t need = static_cast<size_t>(b.request.last - b.request.first + 1) * S;
    // A wide window: every line keeps only the columns that the pixels of
    // this block sample around it. A tile samples a part of its lines; it
    // keeps whole ones only while they are few and it samples them across
    // (a grid that hardly turns: they serve the tiles beside it and below it
    // as they are), not for a short run of each (a turned grid).
    const size_t whole_cap = tiles > 1 ? std::min(window_cap, kTileWindow) : window_cap;
    if (need > whole_cap || tiles > 1) {
      block_columns(b.sx, b.sy, b.inside, b.rows, b.request.first, b.request.last, margin, S, pool,
                    b.request.columns);
      if (need <= whole_cap) {
        size_t sampled = 0;
        for (const auto &[a, e] : b.request.columns)
          if (a <= e)
            sampled += static_cast<size_t>(e - a + 1);
        if (need <= 2 * static_cast<size_t>(tiles) * sampled)
          b.request.columns.clear();
      }
    }
    return cache.plan(b.request);
  };
  // Planned lines go to the workers in groups of a few: each group is read
  // through a stream of its own, beside the resampling of the block before.
  constexpr size_t kLoadGroup = 8;
  auto load_group = [&](std::vector<line_cache::staged_line> &lines, size_t group) {
    FILE *f = streams.take();
    for (size_t j = group * kLoadGroup; j < std::min(lines.size(), (group + 1) * kLoadGroup); ++j)
      cache.load(f, lines[j]);
    streams.give(f);
  };
  auto groups_of = [&](const std::vector<line_cache::staged_line> &lines) {
    return static_cast<int>((lines.size() + kLoadGroup - 1) / kLoadGroup);
  };
  // Values of a block's row r go to its columns of line r of the values.
  auto sample_rows = [&](const line_window &win, block &b, std::vector<float> &values, int r) {
    const int n = b.columns;
    const size_t off = static_cast<size_t>(r) * n;
    float *row = &values[static_cast<size_t>(r) * ns + b.first];
    switch (st.method) {
    case RESAMPLE_NEAREST_NEIGHBOR:
      sample_row<RESAMPLE_NEAREST_NEIGHBOR>(win, &b.sx[off], &b.sy[off], &b.inside[off], row, n,
                                            with_no_data, dem, decibel);
      break;
    case RESAMPLE_BILINEAR:
      sample_row<RESAMPLE_BILINEAR>(win, &b.sx[off], &b.sy[off], &b.inside[off], row, n,
                                    with_no_data, dem, decibel);
      break;
    case RESAMPLE_BICUBIC:
      sample_row<RESAMPLE_BICUBIC>(win, &b.sx[off], &b.sy[off], &b.inside[off], row, n,
                                   with_no_data, dem, decibel);
      break;
    }
  };

  std::vector<float> values;
  std::vector<float> writing;
  // Blocks are written on a thread of their own; a failed write (a full
  // disk) is reported on this one.
  qor_fatal_relay write_relay;
  std::future<void> pending_write;
  pool.set_drain([&] {
    if (pending_write.valid())
      pending_write.wait();
  });
  std::vector<line_cache::staged_line> next_lines; // of the block after the current one
  std::vector<long> too_negative, too_positive;
  std::vector<undulation_total> undulation;
  double undulation_sum = 0;
  long undulation_count = 0;
  if (block_count > 0) {
    prepare(0);
    if (block_count > 1)
      prepare(1);
    const int rows0 = slot(0).rows, rows1 = block_count > 1 ? slot(1).rows : 0;
    pool.run(rows0 + rows1, [&](int a, int e) {
      for (int i = a; i < e; ++i)
        i < rows0 ? map_row(slot(0), i) : map_row(slot(1), i - rows0);
    });
    next_lines = plan_block(slot(0));
    pool.run(groups_of(next_lines), [&](int a, int e) {
      for (int g = a; g < e; ++g)
        load_group(next_lines, static_cast<size_t>(g));
    });
  }
  std::vector<line_cache::staged_line> loading;
  for (int k = 0; k < block_count; ++k) {
    block &b = slot(k);
    if (b.any)
      cache.install(b.request, std::move(next_lines));
    // The lines of the next block are loaded while this one is resampled.
    loading.clear();
    if (k + 1 < block_count)
      loading = plan_block(slot(k + 1));
    const int loads = groups_of(loading);
    const bool map_ahead = k + 2 < block_count;
    if (map_ahead)
      prepare(k + 2);
    block &ahead = slot(k + 2);

    const int start = b.start, rows = b.rows;
    const int tile = k % tiles, first = b.first, columns = b.columns;
    std::vector<double> &sx = b.sx, &sy = b.sy;
    std::vector<unsigned char> &inside = b.inside;
    line_window win{cache, S, L};
    // Sized only (at the first tile of the lines): each row's task clears
    // its own columns first.
    if (tile == 0)
      values.resize(static_cast<size_t>(rows) * ns);
    too_negative.assign(static_cast<size_t>(rows), 0);
    too_positive.assign(static_cast<size_t>(rows), 0);
    undulation.assign(static_cast<size_t>(rows), undulation_total{});
    auto settle_row = [&](int r) {
      // One input: every pixel settles on its own, so this runs here too.
      float *row = &values[size_t(r) * ns + first];
      unsigned char *flags = &inside[size_t(r) * columns];
      // Locals, as in map_row: stores of flags would reload them per pixel.
      const float background = st.background, nothing = no_value, nd = no_data;
      const bool to_bytes = byte_out, has_no_data = !std::isnan(no_data), heights = dem;
      long below = 0, above = 0;
      for (int c = 0; c < columns; ++c) {
        if (!flags[c]) {
          row[c] = background;
          continue;
        }
        if (flags[c] == kNoValue) {
          row[c] = nothing;
          flags[c] = 1;
          continue;
        }
        float v = row[c];
        if (to_bytes && v < 0) {
          v = 0;
          ++below;
        } else if (to_bytes && v > 255) {
          v = 255;
          ++above;
        }
        row[c] = v;
        if (has_no_data && v == nd)
          continue;
        if (!heights || v >= -900)
          flags[c] = 2; // a stored height that gets the undulation
      }
      too_negative[r] += below;
      too_positive[r] += above;
      if (geoid)
        add_geoid(o, start + r, xs.data() + first, columns, flags, row, undulation[r]);
    };
    pool.run(loads + rows + (map_ahead ? ahead.rows : 0), [&](int a, int e) {
      for (int t = a; t < e; ++t) {
        if (t < loads) {
          load_group(loading, static_cast<size_t>(t));
          continue;
        }
        const int i = t - loads;
        if (i >= rows) {
          map_row(ahead, i - rows);
          continue;
        }
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(i) * ns + first, columns, 0.0f);
        if (b.any)
          sample_rows(win, b, values, i);
        if (!st.store)
          settle_row(i);
      }
    });
    std::swap(next_lines, loading);
    if (!st.store) {
      for (int r = 0; r < rows; ++r) {
        st.too_negative += too_negative[r];
        st.too_positive += too_positive[r];
        undulation_sum += undulation[r].sum;
        undulation_count += undulation[r].count;
      }
      if (tile + 1 < tiles)
        continue;
      for (int r = 0; r < rows; ++r) {
        const int oy = start + r;
        qorLineMeter(oy, nl);
        const unsigned char *flags = &inside[static_cast<size_t>(r) * ns];
        if (flines) // whole lines: one tile
          write_mapping_lines(flines, fsamples, map_meta, oy, &sx[static_cast<size_t>(r) * ns],
                              &sy[static_cast<size_t>(r) * ns], flags, ns);
      }
      // The block is written while the next one is computed.
      if (pending_write.valid())
        pending_write.get();
      write_relay.finish();
      std::swap(values, writing);
      pending_write = std::async(std::launch::async, [&, first_line = start, rows] {
        write_relay.run(
            [&] { put_float_lines(fout, st.out_meta, first_line, rows, writing.data()); });
      });
      continue;
    }

    // Several inputs: storing stays in one thread (the overlap rules read
    // what earlier inputs left).
    FloatImage *store_band = banded_float_image_get_band(st.store, out_band);
    for (int r = 0; r < rows; ++r) {
      const int oy = start + r;
      qorLineMeter(oy, nl);
      size_t off = static_cast<size_t>(r) * ns;
      int first_valid = -1;
      std::vector<unsigned char> stored(static_cast<size_t>(ns), 0);
      for (int ox = 0; ox < ns; ++ox) {
        size_t i = off + ox;
        if (!inside[i]) {
          if (first_input)
            float_image_set_pixel(store_band, ox, oy, st.background);
          continue;
        }
        if (inside[i] == kNoValue) {
          if (first_input)
            float_image_set_pixel(store_band, ox, oy, no_value);
          continue;
        }
        float v = values[i];
        if (byte_out) {
          if (v < 0) {
            v = 0;
            ++st.too_negative;
          } else if (v > 255) {
            v = 255;
            ++st.too_positive;
          }
        }
        if (!first_input && dem && (v == 0 || v < -900))
          continue;
        if (!std::isnan(no_data) && v == no_data) {
          if (first_input)
            float_image_set_pixel(store_band, ox, oy, v);
          continue;
        }
        if (first_valid < 0)
          first_valid = ox;
        float current = float_image_get_pixel(store_band, ox, oy);
        bool take = st.overlap == overlap_rule::overlay || current == 0 ||
                    (st.overlap == overlap_rule::minimum && v < current) ||
                    (st.overlap == overlap_rule::maximum && v > current);
        if (!take)
          continue;
        float_image_set_pixel(store_band, ox, oy, v);
        // Only heights this input wrote get the undulation (not holes).
        stored[ox] = (!dem || v >= -900) ? 2 : 0;
      }
      if (geoid && first_valid >= 0) {
        std::vector<float> line(static_cast<size_t>(ns));
        for (int ox = 0; ox < ns; ++ox)
          line[ox] = float_image_get_pixel(store_band, ox, oy);
        undulation_total added;
        add_geoid(o, oy, xs.data(), ns, stored.data(), line.data(), added);
        undulation_sum += added.sum;
        undulation_count += added.count;
        for (int ox = 0; ox < ns; ++ox)
          if (stored[ox] > 1)
            float_image_set_pixel(store_band, ox, oy, line[ox]);
      }
      if (flines)
        write_mapping_lines(flines, fsamples, map_meta, oy, &sx[off], &sy[off], &inside[off], ns);
    }
  }
  if (pending_write.valid())
    pending_write.get();
  write_relay.finish();
  if (undulation_count > 0)
    qorPrintStatus("Added the EGM96 geoid to %ld DEM heights (mean undulation %.2f m).\n",
                   undulation_count, undulation_sum / undulation_count);
  if (flines) {
    FCLOSE(flines);
    FCLOSE(fsamples);
    meta_free(map_meta);
  }
  if (fout)
    FCLOSE(fout);
  qorPrintStatus(meta->general->band_count == 1 ? "Done resampling image.\n"
                                                : "Done resampling band.\n");
}

} // namespace

namespace {

// Latitude and longitude (radians) of the edge pixels of an input, clockwise
// from the upper-left corner.
// The outline of an input's footprint: the outer corners of its edge
// pixels, 2 x (lines + samples) points clockwise from the upper-left corner
// of the first pixel, so that the far edges of the last line and sample
// count too. Positions are in pixel-index units (a pixel's centre at its
// index, its edges half a pixel either side).
void edge_points(meta_parameters *meta, bool projected, double height, std::vector<double> &lat,
                 std::vector<double> &lon) {
  const int L = meta->general->line_count, S = meta->general->sample_count;
  std::vector<std::pair<double, double>> pts; // (line, sample)
  for (int s = 0; s < S; ++s)
    pts.emplace_back(-0.5, s - 0.5);
  for (int l = 0; l < L; ++l)
    pts.emplace_back(l - 0.5, S - 0.5);
  for (int s = S; s > 0; --s)
    pts.emplace_back(L - 0.5, s - 0.5);
  for (int l = L; l > 0; --l)
    pts.emplace_back(l - 0.5, -0.5);
  project_inv_fn_t in_inv = nullptr;
  if (projected)
    determine_projection_fns(meta->projection->type, nullptr, nullptr, &in_inv, nullptr);
  lat.resize(pts.size());
  lon.resize(pts.size());
  for (size_t k = 0; k < pts.size(); ++k) {
    auto [l, s] = pts[k];
    bool ok;
    if (projected) {
      // Map pixels count from the outer corner of the first one; a window
      // cut from a map product keeps its parent's origin and its own start
      // line and sample.
      const meta_projection *p = meta->projection;
      const double cs = s + 0.5 + map_start(meta->general->start_sample),
                   cl = l + 0.5 + map_start(meta->general->start_line);
      ok = in_inv(&meta->projection->param, p->startX + cs * p->perX, p->startY + cl * p->perY,
                  QOR_PROJ_NO_HEIGHT, &lat[k], &lon[k], nullptr, p->datum) != 0;
    } else {
      double la, lo;
      ok = meta_get_latLon(meta, l, s, height, &la, &lo) == 0;
      lat[k] = la * M_PI / 180.0;
      lon[k] = lo * M_PI / 180.0;
    }
    if (!ok || std::isnan(lat[k]) || std::isnan(lon[k]))
      qorPrintError("Unable to determine latitude and longitude from current edge point\n");
    qorPercentMeter(double(k + 1) / pts.size());
  }
}

// Whether the closed outline (radians) winds around a pole: 1 the North
// Pole, -1 the South Pole, 0 neither. Its longitudes then turn through a
// whole circle.
int enclosed_pole(const std::vector<double> &lat, const std::vector<double> &lon) {
  double turn = 0, lat_sum = 0;
  for (size_t k = 0; k < lon.size(); ++k) {
    double d = lon[(k + 1) % lon.size()] - lon[k];
    d = std::remainder(d, 2 * M_PI);
    turn += d;
    lat_sum += lat[k];
  }
  if (std::fabs(turn) < M_PI)
    return 0;
  return lat_sum > 0 ? 1 : -1;
}

void axes_of_datum(datum_type_t datum, double &major, double &minor) {
  switch (datum) {
  case WGS84_DATUM:
    major = 6378137.0, minor = 6356752.314247833;
    break;
  case NAD27_DATUM:
    major = 6378206.4, minor = 6356583.8;
    break;
  case NAD83_DATUM:
    major = 6378137.0, minor = 6356752.314140284;
    break;
  case ITRF97_DATUM:
    major = 6378136.0, minor = 6356751.0;
    break;
  case HUGHES_DATUM:
    major = 6378273.0, minor = 6356889.448919488;
    break;
  case SAD69_DATUM:
    major = 6378160.0, minor = 6356774.516090714;
    break;
  case ED50_DATUM:
    major = 6378388.0, minor = 6356911.946127947;
    break;
  default:
    qorPrintError("Unsupported datum! %d\n", static_cast<int>(datum));
  }
}

void require_count(double n, const char *axis) {
  if (!std::isfinite(n) || n < 1 || n > INT_MAX / 4)
    qorPrintError("The output grid would have %g %s: check the pixel size and the extent\n", n,
                  axis);
}

// Pixels of an output side that covers a footprint of that span: every
// pixel whose centre falls inside it (those are the pixels the input
// covers), and at least one.
int grid_count(double span, double pixel, const char *axis) {
  double n = std::max(std::floor(span / pixel + 0.5), 1.0);
  require_count(n, axis);
  return static_cast<int>(n);
}

// Pixels of an output side whose pixel centres reach every point of that
// span, its first pixel's outer edge at the first point (the cells of a
// latitude/longitude grid are points).
int grid_count_of_points(double span, double pixel, const char *axis) {
  double n = std::floor(span / pixel + 1e-6) + 1;
  require_count(n, axis);
  return static_cast<int>(n);
}

} // namespace

int qor_geocode_set_dem_geoid(int add) {
  const int previous = g_add_dem_geoid ? 1 : 0;
  g_add_dem_geoid = add != 0;
  return previous;
}

int qor_mosaic(project_parameters_t *pps, projection_type_t proj_type, int force,
               resample_method_t resample_method, double average_height, datum_type_t datum,
               spheroid_type_t spheroid, double pixel_size, int multiband, int band_num,
               char **in_base_names, const char *out_base_name, float background, double lat_min,
               double lat_max, double lon_min, double lon_max, const char *overlap,
               int save_line_sample_mapping) {
  if (pixel_size == 0.0)
    qorPrintError("Pixel size is 0.0\n");
  if (std::isinf(pixel_size) && pixel_size > 0)
    qorPrintError("Pixel size %g is not usable\n", pixel_size);
  run_state st;
  st.force = force;
  std::string method_text = overlap ? overlap : "";
  std::string om = upper(method_text);
  if (om == "MINIMUM")
    st.overlap = overlap_rule::minimum;
  else if (om == "MAXIMUM")
    st.overlap = overlap_rule::maximum;
  else if (om == "OVERLAY")
    st.overlap = overlap_rule::overlay;
  else if (om == "AVERAGE" || om == "NEAR RANGE") {
    qorPrintWarning("Overlap method '%s' not yet implemented.  Defaulting\nto OVERLAY and "
                    "continuing...\n",
                    om.c_str());
    st.overlap = overlap_rule::overlay;
  } else
    qorPrintError("Overlap method '%s' not supported!\n", method_text.c_str());
  if (resample_method < RESAMPLE_NEAREST_NEIGHBOR || resample_method > RESAMPLE_BICUBIC)
    qorPrintError("Unknown resampling method %d\n", static_cast<int>(resample_method));
  if (!in_base_names || !in_base_names[0])
    qorPrintError("Geocode: no input images specified!\n");

  std::vector<std::string> inputs;
  for (char **p = in_base_names; *p; ++p)
    inputs.push_back(strip_known_ext(*p));
  const int n_inputs = static_cast<int>(inputs.size());
  st.input_count = n_inputs;
  st.out_img = own(appendExt(out_base_name, ".img")).get();
  st.out_meta_name = own(appendExt(out_base_name, ".meta")).get();
  // The output must not overwrite an input that is still to be read.
  for (const auto &in : inputs) {
    std::string in_img = own(appendExt(in.c_str(), ".img")).get();
    if (fileExists(st.out_img.c_str()) && resolved(st.out_img) == resolved(in_img))
      qorPrintError("The output %s names the input %s\n", st.out_img.c_str(), in.c_str());
  }

  const input_records records(inputs, proj_type);
  {
    meta_parameters *meta = records.copy(0);
    if (n_inputs == 1) {
      bool geocoding = !meta->projection || meta->projection->type == SCANSAR_PROJECTION ||
                       meta->projection->type == LAT_LONG_PSEUDO_PROJECTION;
      qorPrintStatus(geocoding ? "Geocoding %s\n" : "Resampling %s\n", in_base_names[0]);
    } else {
      qorPrintStatus("Mosaicking %d images:\n", n_inputs);
      for (int i = 0; i < n_inputs; ++i)
        qorPrintStatus("  #%d: %s\n", i + 1, in_base_names[i]);
      qorPrintStatus("\nOverlapping method: %s\n\n", method_text.c_str());
      if (meta->projection && meta->projection->type == SCANSAR_PROJECTION)
        qorPrintWarning("Mosaicking of ScanSAR along track / cross-track images is\nuntested.  "
                        "Results may vary.\n");
    }
    meta_free(meta);
  }

  output_grid &o = st.out;
  o.type = proj_type;
  o.pps = pps;
  o.datum = datum;
  determine_projection_fns(proj_type, &o.fwd, &o.fwd_arr, &o.inv, &o.inv_arr);
  o.min_x = o.min_y = std::numeric_limits<double>::max();
  o.max_x = o.max_y = -std::numeric_limits<double>::max();
  qorPrintStatus("Determining input image extents in projection coordinate space... \n");
  st.n_bands = 1;
  st.n_bands_index = 0;
  st.process_as_byte = true;
  bool pixel_taken = false;
  bool points_grid = false; // the extent spans cell positions, not a footprint
  double scene_centre_lon = 0;

  for (int i = 0; i < n_inputs; ++i) {
    if (n_inputs > 1)
      qorPrintStatus("Working on input image #%d: %s\n", i + 1, in_base_names[i]);
    meta_parameters *meta = records.copy(i);
    // Sizes come from the metadata: the image must hold them before any
    // buffer is sized from them.
    meta_require_raster_size(meta, own(appendExt(inputs[i].c_str(), ".img")).get(), true);
    // One band of every input: each must have it.
    if (!multiband && (band_num < 0 || band_num >= std::max(1, meta->general->band_count)))
      qorPrintError("The band %d chosen for geocoding does not exist in %s, which has %d "
                    "band%s.\n",
                    band_num + 1, in_base_names[i], std::max(1, meta->general->band_count),
                    meta->general->band_count > 1 ? "s" : "");
    if (meta->general->data_type > REAL64)
      qorPrintError("Geocoding of complex data not supported.\n");
    if (meta->optical &&
        (std::string(meta->general->mode) == "1A" || std::string(meta->general->mode) == "1B1"))
      qorPrintError("Geocoding %s level %s data is not supported.\n", meta->general->sensor_name,
                    meta->general->mode);
    const bool latlon_grid = has_latlon_grid(meta);
    if (latlon_grid) {
      if (proj_type != LAT_LONG_PSEUDO_PROJECTION)
        qorPrintError("Geocoding of products with latitude and longitude bands is supported "
                      "only to the lat/long pseudo projection (projection \"latlon\" or "
                      "\"geographic\"): %s\n",
                      in_base_names[i]);
      if (n_inputs > 1)
        qorPrintError("A product with latitude and longitude bands is geocoded alone, not in a "
                      "mosaic: %s\n",
                      in_base_names[i]);
    }
    if (meta->general->band_count > st.n_bands) {
      st.n_bands = meta->general->band_count;
      st.n_bands_index = i;
    }
    const bool projected = is_projected(meta);
    if (i == 0) {
      // The defaults' pixel size is the input's own in its units; the rule
      // below turns it into degrees for a lat/long output, so it decides.
      double default_pixel = pixel_size;
      apply_defaults(proj_type, pps, meta, &average_height, &default_pixel);
      check_parameters(proj_type, datum, pps, meta, force);
    }
    const double saved_height = average_height;
    if (average_height != 0) {
      if (std::string(meta->general->sensor) == "ALOS" &&
          (std::string(meta->general->sensor_name) == "PRISM" ||
           std::string(meta->general->sensor_name) == "AVNIR")) {
        qorPrintWarning("Specified height correction of %gm will be ignored for ALOS "
                        "Prism/Avnir data.\n",
                        average_height);
        average_height = 0;
      } else {
        qorPrintStatus("Height correction: %fm.\n", average_height);
      }
    }
    double input_height = average_height;
    if (is_qor_scansar(meta)) {
      qorPrintStatus("Will apply 400m height correction for SCANSAR data.\n");
      input_height -= 400;
    }
    project_set_avg_height(input_height);
    const int L = meta->general->line_count, S = meta->general->sample_count;
    double clat = 0, clon = 0;
    if (meta_get_latLon(meta, L * 0.5, S * 0.5, input_height, &clat, &clon) != 0)
      qorPrintError("Unable to determine the latitude and longitude of the scene centre\n");
    if (i == 0)
      scene_centre_lon = clon;
    if (datum == NAD27_DATUM) {
      bool covered = test_nad27(clat, clon) != 0;
      if (covered) {
        bool any = false;
        const double cl[4] = {0, 0, double(L), double(L)}, cs[4] = {0, double(S), 0, double(S)};
        for (int k = 0; k < 4 && !any; ++k) {
          double la, lo;
          if (meta_get_latLon(meta, cl[k], cs[k], input_height, &la, &lo) == 0)
            any = test_nad27(la, lo) != 0;
        }
        covered = any;
      }
      if (!covered) {
        if (!force)
          qorPrintError("The scene is in a region of the world that doesn't have NAD27 grid "
                        "shift\ndata available.\n\nUse the -force option (Ignore projection "
                        "errors) or adjust the\nselected projection parameters (use WGS84?) to "
                        "something more\nappropriate for this image's region.\n");
        qorPrintWarning("The scene is in a region of the world that doesn't have NAD27 grid "
                        "shift\ndata available.  Large errors may result.\n");
      }
    }
    std::vector<double> lat, lon;
    if (latlon_grid) {
      // The extent is that of every cell with a position, wherever the
      // swath bends (its corner cells need not be its extremes).
      double la0, la1, lo0, lo1;
      if (!latlon_grid_extent(meta, la0, la1, lo0, lo1))
        qorPrintError("The latitude and longitude bands of %s hold no usable position\n",
                      in_base_names[i]);
      o.min_x = lo0;
      o.max_x = lo1;
      o.min_y = la0;
      o.max_y = la1;
      points_grid = true;
    } else {
      edge_points(meta, projected, input_height, lat, lon);
    }
    if (latlon_grid) {
      // the extent is set
    } else if (proj_type == LAT_LONG_PSEUDO_PROJECTION) {
      if (const int pole = enclosed_pole(lat, lon)) {
        std::string file = get_qor_share_dir();
        if (!file.empty() && file.back() != '/')
          file += '/';
        file += pole > 0 ? "projections/polar_stereographic/polar_stereographic_north_ssmi.proj"
                         : "projections/polar_stereographic/polar_stereographic_south_ssmi.proj";
        qorPrintError("The scene %s contains the %s Pole, where every longitude meets: a "
                      "latitude/longitude grid cannot hold it. Geocode it to a polar projection "
                      "instead, for example \"projection = %s\" in the [Geocoding] section, or "
                      "-read-proj-file with that file for qor_geocode.\n",
                      in_base_names[i], pole > 0 ? "North" : "South", file.c_str());
      }
      // Longitudes unwrap around the first scene's centre, so that a scene
      // across 180 degrees stays one piece.
      for (size_t k = 0; k < lat.size(); ++k) {
        double la = lat[k] * 180.0 / M_PI, lo = lon[k] * 180.0 / M_PI;
        if (std::isnan(la) || std::isnan(lo))
          continue;
        while (lo - scene_centre_lon > 180)
          lo -= 360;
        while (lo - scene_centre_lon < -180)
          lo += 360;
        o.min_x = std::min(o.min_x, lo);
        o.max_x = std::max(o.max_x, lo);
        o.min_y = std::min(o.min_y, la);
        o.max_y = std::max(o.max_y, la);
      }
    } else {
      double *x = nullptr, *y = nullptr;
      // No heights: the projection functions use the average height set above.
      if (!o.fwd_arr(pps, lat.data(), lon.data(), nullptr, &x, &y, nullptr,
                     static_cast<long>(lat.size()), datum))
        qorPrintError("Non-forceable projection library error occurred.  Using\nthe -force or "
                      "\"Ignore projection errors\" checkbox or \n\"force = 1\" in a Quorvane "
                      "configuration file will\nnot work with the current settings and "
                      "geographical area.\n");
      for (size_t k = 0; k < lat.size(); ++k) {
        o.min_x = std::min(o.min_x, x[k]);
        o.max_x = std::max(o.max_x, x[k]);
        o.min_y = std::min(o.min_y, y[k]);
        o.max_y = std::max(o.max_y, y[k]);
      }
      std::free(x);
      std::free(y);
    }
    if (pixel_size > 0) {
      o.px = o.py = pixel_size;
      pixel_taken = true;
    } else if (!pixel_taken) {
      const double xs = meta->general->x_pixel_size, ys = meta->general->y_pixel_size;
      const bool in_latlon =
          meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION;
      if (proj_type == LAT_LONG_PSEUDO_PROJECTION && !in_latlon) {
        o.px = o.py = std::max(xs, ys) / 108000.0;
      } else if (projected) {
        o.px = xs;
        o.py = ys;
      } else {
        o.px = o.py = std::max(xs, ys);
        qorPrintStatus("No pixel size specified.\nDefaulting to larger of range or azimuth pixel "
                       "size from %smetadata: %f (%s pixel size)\n",
                       n_inputs == 1 ? "" : "the first image's ", o.px,
                       xs > ys ? "range" : "azimuth");
      }
      pixel_taken = true;
    }
    if (meta->general->data_type != QOR_BYTE) {
      st.process_as_byte = false;
    } else if (resample_method == RESAMPLE_BICUBIC) {
      qorPrintWarning(
          "Using the BICUBIC resampling method for geocoding BYTE (typically optical)\ndata may "
          "result in out-of-range values, e.g. less than 0 or higher than 255.\nOut-of-range "
          "values will be set to the closest in-range value, e.g. negative\nresampled pixel "
          "values will be set to 0 (zero) and resampled pixel values that\nturn out greater than "
          "255 will be set to 255.\nRECOMMENDATION: Select a different resampling method for "
          "geocoding.\n");
      st.process_as_byte = false;
    }
    meta_free(meta);
    average_height = saved_height;
  }
  if (!(o.px > 0) || !(o.py > 0) || !std::isfinite(o.px) || !std::isfinite(o.py))
    qorPrintError("Pixel size %g x %g is not usable\n", o.px, o.py);

  qorPrintStatus("Done.\n\nProcessing this data as: %s\n", st.process_as_byte ? "BYTE" : "REAL32");
  if (st.n_bands != 1)
    qorPrintStatus("Number of bands in the output: %d\n", multiband ? st.n_bands : 1);

  // The latitude/longitude box.
  {
    double bminx = INFINITY, bminy = INFINITY, bmaxx = -INFINITY, bmaxy = -INFINITY;
    const double lats[2] = {lat_min, lat_max}, lons[2] = {lon_min, lon_max};
    const bool lat_set[2] = {lat_min >= -90, lat_max <= 90};
    const bool lon_set[2] = {lon_min >= -180, lon_max <= 180};
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        if (!lat_set[a] || !lon_set[b])
          continue;
        double x, y;
        o.fwd(pps, lats[a] * M_PI / 180.0, lons[b] * M_PI / 180.0, average_height, &x, &y, nullptr,
              datum);
        bminx = std::min(bminx, x);
        bmaxx = std::max(bmaxx, x);
        bminy = std::min(bminy, y);
        bmaxy = std::max(bmaxy, y);
      }
    if (std::isfinite(bminx) && bminx > o.min_x)
      o.min_x = bminx;
    if (std::isfinite(bmaxx) && bmaxx < o.max_x)
      o.max_x = bmaxx;
    if (std::isfinite(bminy) && bminy > o.min_y)
      o.min_y = bminy;
    if (std::isfinite(bmaxy) && bmaxy < o.max_y)
      o.max_y = bmaxy;
    if (o.min_x > o.max_x || o.min_y > o.max_y)
      qorPrintError("The latitude/longitude box does not overlap the input\n");
  }

  const auto count = points_grid ? grid_count_of_points : grid_count;
  o.samples = count(o.max_x - o.min_x, o.px, "samples");
  o.lines = count(o.max_y - o.min_y, o.py, "lines");
  // A footprint narrower than half a pixel covers no pixel centre: its one
  // pixel is centred on it.
  auto centre_one_pixel = [&](double &lo, double &hi, double pixel) {
    if (!points_grid && hi - lo < 0.5 * pixel) {
      const double mid = (lo + hi) / 2;
      lo = mid - pixel / 2;
      hi = mid + pixel / 2;
    }
  };
  centre_one_pixel(o.min_x, o.max_x, o.px);
  centre_one_pixel(o.min_y, o.max_y, o.py);
  const double cx = o.min_x + (o.max_x - o.min_x) / 2, cy = o.min_y + (o.max_y - o.min_y) / 2;
  double clat, clon;
  o.inv(pps, cx, cy, average_height, &clat, &clon, nullptr, datum);
  clat *= 180.0 / M_PI;
  clon *= 180.0 / M_PI;
  qorPrintStatus("Output Image Information:\n");
  qorPrintStatus("Size: %dx%d LxS\n", o.lines, o.samples);
  qorPrintStatus("Center: X,Y: %.1f,%.1f   Lat,Lon: %.4f,%.4f\n", cx, cy, clat, clon);
  const bool deg = proj_type == LAT_LONG_PSEUDO_PROJECTION;
  if (std::fabs(o.px - o.py) <= 1e-9) {
    qorPrintStatus(deg ? "Pixel size: %.6f degrees\n" : "Pixel size: %.2f m\n", o.px);
  } else {
    qorPrintStatus(deg ? "Pixel size x: %.6f degrees\n" : "Pixel size x: %.2f m\n", o.px);
    qorPrintStatus(deg ? "Pixel size y: %.6f degrees\n" : "Pixel size y: %.2f m\n", o.py);
  }
  if (average_height != 0)
    qorPrintStatus("Height correction: %fm.\n", average_height);
  qorPrintStatus("%s", proj_info_as_string(proj_type, pps, &datum));

  // Output metadata.
  meta_parameters *om_meta = records.copy(st.n_bands_index);
  QOR_REQUIRE(om_meta->general->band_count == st.n_bands, "n_bands");
  if (om_meta->stats) {
    FREE(om_meta->stats);
    om_meta->stats = nullptr;
  }
  if (!om_meta->projection)
    om_meta->projection = meta_projection_init();
  // No-data: the input's own value where it has one, kept as it is; else
  // the background when the caller chose one (NaN: none chosen). Without
  // either the output has no no-data value: a zero or a black pixel of the
  // input stays a valid value. Uncovered pixels take the chosen background,
  // else the input's no-data, else 0.
  const float input_no_data = om_meta->general->no_data;
  const bool chosen_background = !std::isnan(background);
  if (!chosen_background)
    background = meta_no_data_is_nan(input_no_data) ? input_no_data
                 : std::isnan(input_no_data)        ? 0.0f
                                                    : input_no_data;
  if (st.process_as_byte || om_meta->general->data_type == QOR_BYTE)
    background = std::clamp(background, 0.0f, 255.0f);
  st.background = background;
  meta_general *g = om_meta->general;
  if (!std::isnan(input_no_data)) {
    g->no_data = input_no_data;
    if (chosen_background && background != input_no_data)
      qorPrintWarning("The background %g differs from the input's no-data value %g: pixels "
                      "outside the input hold %g, and the output's no-data value stays %g.\n",
                      background, input_no_data, background, input_no_data);
  } else {
    // A NaN no-data value (not an unset one) stays the output's.
    g->no_data = chosen_background                    ? background
                 : meta_no_data_is_nan(input_no_data) ? input_no_data
                                                      : NAN;
  }
  g->x_pixel_size = o.px;
  g->y_pixel_size = o.py;
  g->line_count = o.lines;
  g->sample_count = o.samples;
  g->start_line = g->start_sample = 0;
  g->line_scaling = g->sample_scaling = 1.0;
  if (om_meta->sar)
    om_meta->sar->image_type = 'P';
  meta_projection *mp = om_meta->projection;
  mp->type = proj_type;
  mp->startX = o.min_x;
  mp->startY = o.max_y;
  mp->perX = o.px;
  mp->perY = -o.py;
  mp->height = average_height;
  std::snprintf(mp->units, sizeof mp->units, "%s", deg ? "degrees" : "meters");
  mp->hem = clat > 0 ? 'N' : 'S';
  mp->datum = datum;
  mp->spheroid = spheroid == UNKNOWN_SPHEROID ? datum_spheroid(datum) : spheroid;
  mp->param = *pps;
  axes_of_datum(datum, mp->re_major, mp->re_minor);
  if (proj_type == SINUSOIDAL) {
    mp->spheroid = SINUSOIDAL_SPHERE;
    mp->datum = UNKNOWN_DATUM;
    mp->re_major = mp->re_minor = pps->sin.sphere;
  }
  {
    char **names = extract_band_names(g->bands, g->band_count);
    for (int b = 0; names && b < g->band_count; ++b) {
      st.band_names.emplace_back(names[b]);
      std::free(names[b]);
    }
    std::free(names);
  }
  if (!multiband) {
    std::string chosen = band_num >= 0 && band_num < static_cast<int>(st.band_names.size())
                             ? st.band_names[band_num]
                             : std::string("???");
    std::snprintf(g->bands, sizeof g->bands, "%s", chosen.c_str());
    g->band_count = 1;
  }
  st.out_meta = om_meta;
  st.method = resample_method;
  st.multiband = multiband;
  st.band_num = band_num;
  st.save_mapping = save_line_sample_mapping != 0;
  st.average_height = average_height;
  const int out_bands = multiband ? st.n_bands : 1;
  if (n_inputs > 1) {
    st.store = banded_float_image_new(out_bands, o.samples, o.lines);
    if (!st.store)
      qorPrintError("Cannot create new %d-banded float image of size %d samples by %d "
                    "lines\nImage size too large?\n",
                    out_bands, o.samples, o.lines);
  }

  // Second pass.
  for (int i = 0; i < n_inputs; ++i) {
    if (n_inputs > 1)
      qorPrintStatus("\nWorking on input image #%d: %s\n", i + 1, in_base_names[i]);
    std::string base = inputs[i];
    meta_parameters *meta = records.copy(i);
    double height = average_height;
    if (is_qor_scansar(meta))
      height -= 400;
    project_set_avg_height(height);
    double in_px = meta->general->x_pixel_size, in_py = meta->general->y_pixel_size;
    if (meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION) {
      in_px *= 108000;
      in_py *= 108000;
    }
    if (has_latlon_grid(meta)) {
      latlon_grid_setup ls{};
      const std::string in_img = own(appendExt(base.c_str(), ".img")).get();
      ls.meta = meta;
      ls.name = in_base_names[i];
      ls.in_img = in_img.c_str();
      ls.out_img = st.out_img.c_str();
      ls.out_meta = st.out_meta;
      ls.band_names = &st.band_names;
      ls.min_lon = o.min_x;
      ls.max_lat = o.max_y;
      ls.px = o.px;
      ls.py = o.py;
      ls.out_lines = o.lines;
      ls.out_samples = o.samples;
      ls.multiband = multiband;
      ls.band_num = band_num;
      // Pixels away from every cell are outside the input: the background,
      // tagged as no-data when the input has no no-data value of its own.
      ls.no_data = st.background;
      if (std::isnan(st.out_meta->general->no_data))
        st.out_meta->general->no_data = st.background;
      geocode_latlon_grid(ls);
      meta_free(meta);
      continue;
    }
    std::string down;
    if (!st.save_mapping && o.px / 3 > in_px && o.py / 3 > in_py) {
      // Half the output pixel, but a scene smaller than that keeps a few
      // pixels of its own.
      const double dx = std::min(o.px / 2, in_px * meta->general->sample_count / 4),
                   dy = std::min(o.py / 2, in_py * meta->general->line_count / 4);
      qorPrintStatus("Downsampling input image to %gx%gm.\n", dx, dy);
      std::string leaf = own(get_basename(base.c_str())).get();
      down = std::string(get_qor_tmp_dir()) + "/" + leaf + "_down_" + std::to_string(getpid()) +
             "_" + std::to_string(i);
      resample_to_pixsiz(base.c_str(), down.c_str(), dx, dy);
      const int bands = meta->general->band_count;
      const data_type_t type = meta->general->data_type;
      meta_free(meta);
      base = down;
      meta = read_input_meta(base, proj_type);
      // The downsampling read the input anew: the same bands, or the file
      // changed under the run.
      if (meta->general->band_count != bands || meta->general->data_type != type)
        qorPrintError("The metadata of %s changed while it was being geocoded: it no longer "
                      "describes the image that the run began with.\n",
                      in_base_names[i]);
    }
    const bool in_latlon = meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION;
    if (!in_latlon && proj_type != LAT_LONG_PSEUDO_PROJECTION && !force) {
      if (meta->general->x_pixel_size > 2 * o.px)
        report(force,
               "Requested pixel size x %g is smaller than the minimum implied by half \nthe input "
               "image resolution (%g meters, half of the input's %g meters), this is not "
               "supported.\n",
               o.px, meta->general->x_pixel_size / 2, meta->general->x_pixel_size);
      if (meta->general->y_pixel_size > 2 * o.py)
        report(force,
               "Requested pixel size y %g is smaller than the minimum implied by half \nthe input "
               "image resolution (%g meters, half of the input's %g meters), this is not "
               "supported.\n",
               o.py, meta->general->y_pixel_size / 2, meta->general->y_pixel_size);
    }
    const int L = meta->general->line_count, S = meta->general->sample_count;
    double clat_i = 0, clon_i = 0;
    meta_get_latLon(meta, L * 0.5, S * 0.5, height, &clat_i, &clon_i);
    const bool projected = is_projected(meta);
    mapping_setup ms{};
    ms.meta = meta;
    ms.projected = projected;
    if (projected) {
      determine_projection_fns(meta->projection->type, &ms.in_project, nullptr, nullptr, nullptr);
      ms.in_pps = &meta->projection->param;
      ms.in_datum = meta->projection->datum;
    }
    ms.out_inverse = o.inv;
    ms.out_project = o.fwd;
    ms.out_pps = pps;
    ms.out_datum = datum;
    ms.x0 = o.min_x + 0.5 * o.px;
    ms.y0 = o.max_y - 0.5 * o.py;
    ms.px = o.px;
    ms.py = o.py;
    ms.out_lines = o.lines;
    ms.out_samples = o.samples;
    ms.average_height = height;
    ms.centre_lon = clon_i;
    ms.force = force;
    mapping_grid *grid = build_mapping(ms);
    std::string in_img = own(appendExt(base.c_str(), ".img")).get();
    for (int b = 0; b < meta->general->band_count; ++b) {
      if (!multiband && b != band_num)
        continue;
      if (st.n_bands > 1 && b < static_cast<int>(st.band_names.size()))
        qorPrintStatus("Geocoding band: %s\n", st.band_names[b].c_str());
      if (b == 0 && resample_method != RESAMPLE_NEAREST_NEIGHBOR && !st.band_names.empty()) {
        const std::string &n0 = st.band_names[0];
        if (strncasecmp(n0.c_str(), "Cloude-Pottier", 14) == 0)
          qorPrintWarning("When geocoding Cloude-Pottier, you should be using\nthe resampling "
                          "method NEAREST_NEIGHBOR.\nResults may not be as expected!\n");
        else if (strncasecmp(n0.c_str(), "LAYOVER_MASK", 12) == 0)
          qorPrintWarning("When geocoding a Layover/Shadow mask, you should be using\nthe "
                          "resampling method NEAREST_NEIGHBOR.\nResults may not be as "
                          "expected!\n");
      }
      resample_band(st, i, in_img, meta, grid, b);
    }
    if (!down.empty()) {
      qorPrintStatus("Removing temporary downsampled file...\n");
      remove_file(own(appendExt(down.c_str(), ".meta")).get());
      remove_file(own(appendExt(down.c_str(), ".img")).get());
    }
    release_reverse_map();
    free_mapping_grid(grid);
    meta_free(meta);
  }
  project_set_avg_height(average_height);

  if (st.store) {
    qorPrintStatus("\nGenerating final output.\n");
    for (int b = 0; b < out_bands; ++b)
      float_image_band_store(banded_float_image_get_band(st.store, b), st.out_img.c_str(), om_meta,
                             b > 0);
    banded_float_image_free(st.store);
  }
  if (resample_method == RESAMPLE_BICUBIC && om_meta->general->data_type == QOR_BYTE &&
      (st.too_negative || st.too_positive)) {
    double total = double(o.lines) * o.samples;
    qorPrintWarning("Out of range values resulted from the BICUBIC resampling process on BYTE "
                    "data:\n  Too negative: %ld pixels (%0.1f%% of the image)\n  Too positive: "
                    "%ld pixels (%0.1f%% of the image)\n",
                    st.too_negative, 100.0 * st.too_negative / total, st.too_positive,
                    100.0 * st.too_positive / total);
  }
  meta_write(om_meta, st.out_meta_name.c_str());
  meta_free(om_meta);
  qorPrintStatus("Geocoding complete.\n\n");
  return 0;
}
