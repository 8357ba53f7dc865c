// HDF5 export: every band as a compressed dataset in "/data" with per-pixel
// longitude and latitude, the scene time, the map projection as CF-style
// attributes, file attributes on the root group and the metadata record as
// a flat tree of small datasets in "/metadata" (or, from an ISO document,
// the ISO tree); an XML rendition of the record beside it.

#include "export_formats.h"

#include "exit_hooks.h"
#include "export_formats_internal.h"
#include "hdf5_internal.h"
#include "hdf5_handles.h"
#include "iso_meta.h"
#include "meta_xml.h"
#include "metadata_items.h"
#include "qor.h"
#include "raster_lines.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace export_detail;

namespace export_detail {

hid_t h5_create_file(const char *file_name) {
  qor_hdf5_without_library_exit_handler();
  // Failures are reported by the export itself, once.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file = H5Fcreate(file_name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (file < 0)
    qorPrintError("Could not create HDF5 file (%s).\n", file_name);
  qor_close_hdf5_at_exit();
  output_begin(file_name);
  return file;
}

hid_t h5_image_properties(int lines, int samples) {
  const hid_t props = h5_check(H5Pcreate(H5P_DATASET_CREATE), "dataset properties");
  const hsize_t chunk[2] = {static_cast<hsize_t>(std::min(lines, kBlockRows)),
                            static_cast<hsize_t>(samples)};
  h5_check(H5Pset_chunk(props, 2, chunk), "chunk size");
  h5_check(H5Pset_shuffle(props), "compression");
  h5_check(H5Pset_deflate(props, 6), "compression");
  return props;
}

hid_t h5_image_dataset(hid_t file, const char *path, hid_t type, int lines, int samples,
                       hid_t properties) {
  const hsize_t dims[2] = {static_cast<hsize_t>(lines), static_cast<hsize_t>(samples)};
  const hid_t space = h5_check(H5Screate_simple(2, dims, nullptr), path);
  const hid_t set =
      h5_check(H5Dcreate2(file, path, type, space, H5P_DEFAULT, properties, H5P_DEFAULT), path);
  h5_check(H5Sclose(space), path);
  return set;
}

namespace {

// Deflate level and the HDF5 deflate filter's output bound.
constexpr int kDeflateLevel = 6;
uLong deflate_room(uLong bytes) {
  return static_cast<uLong>(std::ceil(static_cast<double>(bytes) * 1.001)) + 12;
}

// Memory the raw blocks of one batch may take.
constexpr std::size_t kBatchBytes = std::size_t{64} << 20;

// Byte k of each of the `given` values of `size` bytes to dst[k * n + i]:
// 64 values at a time through a small block, so that each plane is written
// whole lines at a time.
template <std::size_t size>
void shuffle_values(const unsigned char *src, std::size_t given, std::size_t n,
                    unsigned char *dst) {
  constexpr std::size_t kRun = 64;
  std::size_t i = 0;
  for (; i + kRun <= given; i += kRun) {
    unsigned char planes[size][kRun];
    for (std::size_t j = 0; j < kRun; ++j)
      for (std::size_t k = 0; k < size; ++k)
        planes[k][j] = src[(i + j) * size + k];
    for (std::size_t k = 0; k < size; ++k)
      std::memcpy(dst + k * n + i, planes[k], kRun);
  }
  for (; i < given; ++i)
    for (std::size_t k = 0; k < size; ++k)
      dst[k * n + i] = src[i * size + k];
}

void shuffle(const unsigned char *src, std::size_t given, std::size_t n, std::size_t size,
             unsigned char *dst) {
  if (size == 4) {
    shuffle_values<4>(src, given, n, dst);
  } else if (size == 8) {
    shuffle_values<8>(src, given, n, dst);
  } else {
    for (std::size_t i = 0; i < given; ++i)
      for (std::size_t k = 0; k < size; ++k)
        dst[k * n + i] = src[i * size + k];
  }
  // The rows past the end of the image are zero, as the library fills them
  // when no fill value is set; no reader ever sees them.
  for (std::size_t k = 0; k < size; ++k)
    std::memset(dst + k * n + given, 0, n - given);
}

} // namespace

// One chunk as h5_image_properties' filters store it.
struct h5_chunk_encoder::encoded {
  std::vector<unsigned char> bytes;
  unsigned filter_mask = 0;
  std::string error; // for the calling thread to report
};

struct h5_chunk_encoder::job {
  enum class kind { encode, repeat, close } what = kind::encode;
  hid_t set = -1;
  int first = 0, rows = 0, leading = 0;
  std::size_t value_size = sizeof(float);
  std::vector<unsigned char> data; // the rows given, or empty for `fill`
  std::function<void(void *)> fill;
  // Set by the thread that took the job; a repeat shares its block's.
  std::shared_ptr<encoded> result;
  bool done = false;
};

// The threads and the queue of blocks, oldest first; `next` is the first
// block no thread has taken.
struct h5_chunk_encoder::pool {
  std::mutex mutex;
  std::condition_variable waiting; // a block to take, or stop
  std::condition_variable done;    // a block compressed
  std::deque<std::unique_ptr<job>> queue;
  std::size_t next = 0;
  std::size_t capacity = 1;
  unsigned threads_wanted = 1;
  bool stop = false;
  std::vector<std::thread> threads;
  // Buffers of given rows the threads are done with, for the next ones.
  std::vector<std::vector<unsigned char>> spare;
  std::shared_ptr<encoded> last; // the result of the block added last

  // A thread's buffer of `bytes`, given back when it is much larger (a
  // buffer of doubles kept for blocks of floats would double its memory).
  static void fit(std::vector<unsigned char> &buffer, std::size_t bytes) {
    if (buffer.capacity() > 2 * bytes)
      std::vector<unsigned char>().swap(buffer);
    buffer.resize(bytes);
  }

  // One chunk: the bytes shuffled (byte k of every value together), then
  // deflated; a chunk that does not shrink keeps the shuffled bytes and
  // marks the deflate filter skipped, as the library does with its optional
  // filter. The thread's own buffers are kept from one block to the next.
  static void encode(const unsigned char *src, std::size_t given, std::size_t n, std::size_t size,
                     std::vector<unsigned char> &shuffled, std::vector<unsigned char> &room,
                     encoded &out) {
    fit(shuffled, n * size);
    shuffle(src, given, n, size, shuffled.data());
    // `src` may be `room`: not read from here on.
    uLongf packed = deflate_room(static_cast<uLong>(shuffled.size()));
    fit(room, packed);
    const int status = compress2(room.data(), &packed, shuffled.data(),
                                 static_cast<uLong>(shuffled.size()), kDeflateLevel);
    if (status == Z_OK) {
      out.bytes.assign(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(packed));
      out.filter_mask = 0;
    } else if (status == Z_BUF_ERROR) {
      out.bytes = shuffled;
      out.filter_mask = 1u << 1;
    } else {
      out.error = strfmt("Could not compress a block of rows (zlib error %d).\n", status);
    }
  }

  void run(std::size_t chunk_values, std::size_t given_per_row) {
    std::vector<unsigned char> shuffled, room;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      waiting.wait(lock, [&] { return stop || next < queue.size(); });
      if (stop)
        return;
      job &j = *queue[next++];
      if (j.what != job::kind::encode)
        continue;
      lock.unlock();
      encoded &out = *j.result;
      try {
        const std::size_t given = static_cast<std::size_t>(j.rows) * given_per_row;
        const unsigned char *src = j.data.data();
        if (j.fill) {
          // Filled into the deflate buffer, which is free until the values
          // are shuffled out of it.
          fit(room, deflate_room(static_cast<uLong>(chunk_values * j.value_size)));
          j.fill(room.data());
          src = room.data();
        }
        encode(src, given, chunk_values, j.value_size, shuffled, room, out);
      } catch (const std::exception &e) {
        out.error = strfmt("Could not compress a block of rows (%s).\n", e.what());
      }
      lock.lock();
      if (!j.data.empty())
        spare.push_back(std::move(j.data));
      j.done = true;
      done.notify_one();
    }
  }

  void shut_down() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    waiting.notify_all();
    for (auto &t : threads)
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    threads.clear();
  }

  // The pools of the encoders alive. A fatal error on the calling thread in
  // the middle of a file ends the process without destroying its encoder:
  // the exit hook stops their threads first, so that none still waits on a
  // pool whose writer never returns.
  static std::mutex &live_mutex() {
    static auto *m = new std::mutex;
    return *m;
  }
  static std::vector<pool *> &live() {
    static auto *pools = new std::vector<pool *>;
    return *pools;
  }
  static void forget(pool *p) {
    const std::lock_guard<std::mutex> lock(live_mutex());
    std::erase(live(), p);
  }
  static void stop_live() {
    std::vector<pool *> pools;
    {
      const std::lock_guard<std::mutex> lock(live_mutex());
      pools.swap(live());
    }
    for (pool *p : pools)
      p->shut_down();
  }
};

h5_chunk_encoder::h5_chunk_encoder(int lines, int samples)
    : chunk_rows_(std::min(lines, kBlockRows)), samples_(samples), pool_(std::make_unique<pool>()) {
  {
    const std::lock_guard<std::mutex> lock(pool::live_mutex());
    pool::live().push_back(pool_.get());
  }
  qor_add_exit_hook(&pool::stop_live);
  const std::size_t block_bytes =
      static_cast<std::size_t>(chunk_rows_) * static_cast<std::size_t>(samples) * sizeof(float);
  const unsigned cores = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  // One batch of blocks being compressed and the next one waiting.
  const std::size_t batch =
      std::clamp<std::size_t>(kBatchBytes / std::max<std::size_t>(block_bytes, 1), 1, cores);
  pool_->capacity = 2 * batch;
  pool_->threads_wanted = static_cast<unsigned>(std::min<std::size_t>(cores, pool_->capacity));
}

h5_chunk_encoder::~h5_chunk_encoder() {
  pool_->shut_down();
  pool::forget(pool_.get());
}

namespace {

std::size_t value_size_of(hid_t set) {
  const hid_t type = h5_check(H5Dget_type(set), "a dataset type");
  const std::size_t size = H5Tget_size(type);
  h5_check(H5Tclose(type), "a dataset type");
  if (size == 0)
    h5_check(-1, "a dataset type");
  return size;
}

} // namespace

void h5_chunk_encoder::add(hid_t set, int first, int rows, const void *data, int leading) {
  auto j = std::make_unique<job>();
  j->set = set;
  j->first = first;
  j->rows = rows;
  j->leading = leading;
  j->value_size = value_size_of(set);
  const std::size_t bytes =
      static_cast<std::size_t>(rows) * static_cast<std::size_t>(samples_) * j->value_size;
  {
    const std::lock_guard<std::mutex> lock(pool_->mutex);
    if (!pool_->spare.empty()) {
      j->data = std::move(pool_->spare.back());
      pool_->spare.pop_back();
    }
  }
  const auto *p = static_cast<const unsigned char *>(data);
  j->data.assign(p, p + bytes);
  push(std::move(j));
}

void h5_chunk_encoder::add(hid_t set, int first, int rows, std::function<void(void *)> fill,
                           int leading) {
  auto j = std::make_unique<job>();
  j->set = set;
  j->first = first;
  j->rows = rows;
  j->leading = leading;
  j->value_size = value_size_of(set);
  j->fill = std::move(fill);
  push(std::move(j));
}

void h5_chunk_encoder::repeat(hid_t set, int first, int leading) {
  if (!pool_->last)
    output_fail("A block of rows was repeated before any was added.\n");
  auto j = std::make_unique<job>();
  j->what = job::kind::repeat;
  j->set = set;
  j->first = first;
  j->leading = leading;
  j->result = pool_->last;
  push(std::move(j));
}

void h5_chunk_encoder::close_when_written(hid_t set) {
  auto j = std::make_unique<job>();
  j->what = job::kind::close;
  j->set = set;
  push(std::move(j));
}

void h5_chunk_encoder::push(std::unique_ptr<job> j) {
  write_done(pool_->capacity - 1);
  const bool work = j->what == job::kind::encode;
  if (work) {
    j->result = std::make_shared<encoded>();
    pool_->last = j->result;
  } else {
    // Its block, if any, comes before it and is written first.
    j->done = true;
  }
  {
    const std::lock_guard<std::mutex> lock(pool_->mutex);
    pool_->queue.push_back(std::move(j));
  }
  if (!work)
    return;
  pool_->waiting.notify_one();
  if (pool_->threads.size() < pool_->threads_wanted) {
    const std::size_t n =
        static_cast<std::size_t>(chunk_rows_) * static_cast<std::size_t>(samples_);
    try {
      pool_->threads.emplace_back([this, n] { pool_->run(n, static_cast<std::size_t>(samples_)); });
    } catch (const std::system_error &) {
      // Fewer threads do the same work; none would leave the blocks waiting.
      if (pool_->threads.empty())
        output_fail("Could not start a thread to compress the image.\n");
      pool_->threads_wanted = static_cast<unsigned>(pool_->threads.size());
    }
  }
}

void h5_chunk_encoder::write_done(std::size_t keep) {
  pool &p = *pool_;
  std::unique_lock<std::mutex> lock(p.mutex);
  for (;;) {
    while (!p.queue.empty() && p.queue.front()->done) {
      std::unique_ptr<job> j = std::move(p.queue.front());
      p.queue.pop_front();
      // Only a block that needs no thread can be done before one took it.
      if (p.next > 0)
        --p.next;
      lock.unlock();
      if (j->what == job::kind::close) {
        h5_check(H5Dclose(j->set), "a dataset");
        lock.lock();
        continue;
      }
      const encoded &e = *j->result;
      if (!e.error.empty()) {
        // The threads are stopped before the export ends.
        p.shut_down();
        output_fail("%s", e.error.c_str());
      }
      std::vector<hsize_t> offset(static_cast<std::size_t>(j->leading) + 2, 0);
      offset[static_cast<std::size_t>(j->leading)] = static_cast<hsize_t>(j->first);
      if (H5Dwrite_chunk(j->set, H5P_DEFAULT, e.filter_mask, offset.data(), e.bytes.size(),
                         e.bytes.data()) < 0) {
        p.shut_down();
        h5_check(-1, "a block of rows");
      }
      j.reset();
      lock.lock();
    }
    if (p.queue.size() <= keep)
      return;
    p.done.wait(lock, [&] { return p.queue.front()->done; });
  }
}

void h5_chunk_encoder::flush() {
  write_done(0);
}

void h5_encode_geolocation(h5_chunk_encoder &encoder, const GeolocationFit &fit, hid_t lon,
                           hid_t lat, int lines, int samples) {
  const std::size_t block = static_cast<std::size_t>(std::min(lines, kBlockRows));
  std::vector<float> la, lo;
  if (!fit.rows_concurrent()) {
    la.resize(block * static_cast<std::size_t>(samples));
    lo.resize(la.size());
  }
  for (int first = 0; first < lines; first += kBlockRows) {
    const int rows = std::min(kBlockRows, lines - first);
    if (fit.rows_concurrent()) {
      // Each block computed by the same code on any thread: the same values.
      // The jobs hold copies of the fit (a few coefficients), as they may
      // run after the caller's fit is gone.
      encoder.add(lon, first, rows, [fit, first, rows](void *out) {
        fit.rows(first, rows, nullptr, static_cast<float *>(out));
      });
      encoder.add(lat, first, rows, [fit, first, rows](void *out) {
        fit.rows(first, rows, static_cast<float *>(out), nullptr);
      });
    } else {
      fit.rows(first, rows, la.data(), lo.data());
      encoder.add(lon, first, rows, lo.data());
      encoder.add(lat, first, rows, la.data());
    }
    qorLineMeter(first + rows - 1, lines);
  }
}

hid_t h5_band_properties(hid_t image_properties, const meta_parameters *meta) {
  const hid_t props = h5_check(H5Pcopy(image_properties), "dataset properties");
  if (const std::optional<float> fill = band_fill_value(meta))
    h5_check(H5Pset_fill_value(props, H5T_NATIVE_FLOAT, &*fill), "the fill value");
  return props;
}

void h5_band_fill_attribute(hid_t set, const meta_parameters *meta) {
  if (const std::optional<float> fill = band_fill_value(meta))
    h5_att_float(set, "_FillValue", *fill);
}

void h5_write_time(hid_t file, double seconds) {
  qorPrintStatus("Storing band 'time' ...\n");
  const hid_t space = h5_check(H5Screate(H5S_SCALAR), "time");
  const hid_t set = h5_check(H5Dcreate2(file, "/data/time", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                        H5P_DEFAULT, H5P_DEFAULT),
                             "time");
  h5_check(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &seconds), "time");
  h5_att_str(set, "units", "seconds since 1900-01-01T00:00:00Z");
  h5_att_str(set, "references", "scene center time");
  h5_att_str(set, "standard_name", "time");
  h5_att_str(set, "axis", "T");
  h5_att_str(set, "long_name", "serial date");
  h5_check(H5Dclose(set), "time");
  h5_check(H5Sclose(space), "time");
}

void h5_write_geolocation(hid_t file, const meta_parameters *meta, int lines, int samples,
                          hid_t properties, const std::function<void(hid_t)> &prepare,
                          h5_chunk_encoder *encoder) {
  qorPrintStatus("Generating band 'longitude' ...\n");
  qorPrintStatus("Generating band 'latitude' ...\n");
  const GeolocationFit fit(meta, lines, samples);
  const hid_t lon =
      h5_image_dataset(file, "/data/longitude", H5T_NATIVE_FLOAT, lines, samples, properties);
  const hid_t lat =
      h5_image_dataset(file, "/data/latitude", H5T_NATIVE_FLOAT, lines, samples, properties);
  qorPrintStatus("Storing band 'longitude' ...\n");
  qorPrintStatus("Storing band 'latitude' ...\n");
  std::unique_ptr<h5_chunk_encoder> own;
  if (!encoder) {
    own = std::make_unique<h5_chunk_encoder>(lines, samples);
    encoder = own.get();
  }
  h5_encode_geolocation(*encoder, fit, lon, lat, lines, samples);
  const float lon_range[2] = {-180.0f, 180.0f}, lat_range[2] = {-90.0f, 90.0f};
  h5_att_str(lon, "units", "degrees_east");
  h5_att_str(lon, "long_name", "longitude");
  h5_att_str(lon, "standard_name", "longitude");
  h5_att_float2(lon, "valid_range", lon_range);
  h5_att_float(lon, "_FillValue", -999.0f);
  h5_att_str(lat, "units", "degrees_north");
  h5_att_str(lat, "long_name", "latitude");
  h5_att_str(lat, "standard_name", "latitude");
  h5_att_float2(lat, "valid_range", lat_range);
  h5_att_float(lat, "_FillValue", -999.0f);
  if (prepare) {
    prepare(lon);
    prepare(lat);
  }
  encoder->close_when_written(lon);
  encoder->close_when_written(lat);
  if (own)
    own->flush();
}

void h5_history_attributes(hid_t root) {
  h5_att_str(root, "reference", references_text().c_str());
  h5_att_str(root, "history", (utc_time_text() + ", UTC: H5 File created.").c_str());
}

void h5_close_file(hid_t file) {
  // Closing writes what the library still holds: it can run out of space.
  if (H5Fclose(file) < 0)
    output_fail("Error writing %s: could not close the file: %s.\n", output_shown_current().c_str(),
                h5_error_cause().c_str());
  output_end();
}

} // namespace export_detail

namespace {

class H5Attributes : public AttributeSink {
public:
  explicit H5Attributes(hid_t object) : object_(object) {}
  void text(const char *name, const std::string &value) override {
    h5_att_str(object_, name, value.c_str());
  }
  void dbl(const char *name, double value) override { h5_att_double(object_, name, value); }
  void integer(const char *name, int value) override { h5_att_int(object_, name, value); }

private:
  hid_t object_;
};

class H5Metadata : public MetadataSink {
public:
  explicit H5Metadata(hid_t file) : file_(file) {}
  void str(const char *name, const char *long_name, const char *value) override {
    h5_value_str(file_, "/metadata", name, value, long_name, nullptr);
  }
  void integer(const char *name, const char *long_name, int value) override {
    h5_value_int(file_, "/metadata", name, value, long_name, nullptr);
  }
  void dbl(const char *name, const char *long_name, const char *units, double value) override {
    h5_value_double(file_, "/metadata", name, value, long_name, units);
  }
  void flt(const char *name, const char *long_name, float value) override {
    h5_value_float(file_, "/metadata", name, value, long_name, nullptr);
  }

private:
  hid_t file_;
};

// A map grid ("/data/ygrid" or "/data/xgrid") at pixel centres, in double.
void write_grid(hid_t file, const meta_parameters *meta, bool y, hid_t properties,
                h5_chunk_encoder &chunks) {
  const meta_projection *p = meta->projection;
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  qorPrintStatus(y ? "Storing band 'ygrid' ...\n" : "Storing band 'xgrid' ...\n");
  const hid_t set = h5_image_dataset(file, y ? "/data/ygrid" : "/data/xgrid", H5T_NATIVE_DOUBLE, nl,
                                     ns, properties);
  for (int first = 0; first < nl; first += kBlockRows) {
    const int rows = std::min(kBlockRows, nl - first);
    if (!y && first > 0 && rows == kBlockRows) {
      // Every whole block of x has the same values: compressed once.
      chunks.repeat(set, first);
      qorLineMeter(first + rows - 1, nl);
      continue;
    }
    chunks.add(set, first, rows, [p, y, ns, first, rows](void *out) {
      auto *buf = static_cast<double *>(out);
      for (int r = 0; r < rows; ++r)
        for (int s = 0; s < ns; ++s)
          buf[static_cast<std::size_t>(r) * static_cast<std::size_t>(ns) +
              static_cast<std::size_t>(s)] =
              y ? p->startY + p->perY * (first + r + 0.5) : p->startX + p->perX * (s + 0.5);
    });
    qorLineMeter(first + rows - 1, nl);
  }
  h5_att_str(set, "units", "meters");
  h5_att_str(set, "long_name",
             y ? "projection_grid_y_coordinates" : "projection_grid_x_coordinates");
  h5_att_str(set, "standard_name", y ? "projection_y_coordinate" : "projection_x_coordinate");
  h5_att_str(set, "axis", y ? "Y" : "X");
  chunks.close_when_written(set);
}

h5_t *new_handle(hid_t file, int bands) {
  auto *h = static_cast<h5_t *>(CALLOC(1, sizeof(h5_t)));
  h->file_id = file;
  h->space_id = -1;
  h->var_count = bands;
  h->var_ids =
      static_cast<hid_t *>(CALLOC(static_cast<std::size_t>(std::max(bands, 1)), sizeof(hid_t)));
  return h;
}

// The file with every dataset but the bands' values, whose blocks go through
// the encoder (and are written by its next flush).
h5_t *initialize_meta(const char *output_file_name, const meta_parameters *meta,
                      const std::vector<ExportBand> &bands, h5_chunk_encoder &encoder) {
  const meta_general *g = meta->general;
  const int nl = g->line_count, ns = g->sample_count;
  const bool projected = has_map_grid(meta);
  const hid_t file = h5_create_file(output_file_name);
  h5_t *h = new_handle(file, static_cast<int>(bands.size()));
  const hid_t props = h5_image_properties(nl, ns);

  const hid_t data =
      h5_check(H5Gcreate2(file, "/data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "/data");
  if (projected) {
    const hid_t proj = h5_check(
        H5Gcreate2(file, "/data/projection", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "projection");
    H5Attributes attributes(proj);
    walk_grid_mapping(meta, true, attributes);
    h5_check(H5Gclose(proj), "projection");
  }
  const std::string long_name = band_long_name(meta);
  const std::string units_description = band_units_description(meta);
  const hid_t band_props = h5_band_properties(props, meta);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const std::string path = "/data/" + bands[i].name;
    const hid_t set = h5_image_dataset(file, path.c_str(), H5T_NATIVE_FLOAT, nl, ns, band_props);
    h->var_ids[i] = set;
    h5_att_str(set, "long_name", long_name.c_str());
    h5_att_str(set, "cell_methods", "area: backscatter value");
    h5_att_str(set, "units", "1");
    h5_att_str(set, "units_description", units_description.c_str());
    h5_band_fill_attribute(set, meta);
    h5_att_str(set, "coordinates", "longitude latitude");
    if (projected)
      h5_att_str(set, "grid_mapping", "projection");
    h5_check(H5Dclose(set), path.c_str());
  }
  h5_check(H5Pclose(band_props), "dataset properties");
  h5_write_time(file, acquisition_seconds(meta));
  h5_write_geolocation(file, meta, nl, ns, props, nullptr, &encoder);
  if (projected) {
    write_grid(file, meta, true, props, encoder);
    write_grid(file, meta, false, props, encoder);
  }
  h5_check(H5Gclose(data), "/data");

  const hid_t root = h5_check(H5Gopen2(file, "/", H5P_DEFAULT), "the root group");
  const std::string title = title_text(meta);
  h5_att_str(root, "institution", "QuellhavenRemoteSensingCo");
  h5_att_str(root, "title", title.c_str());
  h5_att_str(root, "source", source_text(meta).c_str());
  h5_att_str(root, "original_file", g->basename);
  h5_att_str(root, "comment", comment_text(meta).c_str());
  h5_history_attributes(root);
  h5_check(H5Gclose(root), "the root group");

  const hid_t group =
      h5_check(H5Gcreate2(file, "/metadata", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "/metadata");
  H5Metadata sink(file);
  walk_metadata(meta, true, sink);
  h5_check(H5Gclose(group), "/metadata");
  h5_check(H5Pclose(props), "dataset properties");
  return h;
}

void free_handle(h5_t *h) {
  FREE(h->var_ids);
  FREE(h);
}

} // namespace

h5_t *initialize_h5_file_meta(const char *output_file_name, const meta_parameters *meta) {
  h5_chunk_encoder encoder(meta->general->line_count, meta->general->sample_count);
  h5_t *h = initialize_meta(output_file_name, meta, export_bands(meta, nullptr), encoder);
  encoder.flush();
  return h;
}

void finalize_h5_file(h5_t *hdf) {
  h5_close_file(hdf->file_id);
  free_handle(hdf);
}

void export_hdf(const char *metadata_file_name, const char *image_file_name, char *output_file_name,
                char **band_names, int *noutputs, char ***output_names) {
  append_ext_if_needed(output_file_name, ".h5", nullptr);
  const char *ext = findExt(metadata_file_name);
  const bool iso = ext && strcmp_case(ext, ".xml") == 0;
  if (!iso && !(ext && strcmp_case(ext, ".meta") == 0))
    qorPrintError("Metadata format (%s) not supported!\n", ext ? ext : "");

  MetaPtr md(meta_read(metadata_file_name));
  const meta_general *g = md->general;
  // Every refusal comes before the file exists.
  const std::vector<ExportBand> bands = export_bands(md.get(), band_names);
  std::unique_ptr<FILE, FileCloser> in(FOPEN(image_file_name, "rb"));
  const int nl = g->line_count, ns = g->sample_count;
  // One pool of threads for every image of the file: the bands' blocks
  // follow the geolocation's and the grids' without waiting for them.
  h5_chunk_encoder chunks(nl, ns);
  h5_t *h = nullptr;
  if (iso) {
    iso_meta *im = iso_meta_read(metadata_file_name);
    const std::vector<std::string> layers = iso_band_names(im);
    for (const auto &b : bands)
      if (std::find(layers.begin(), layers.end(), b.name) == layers.end())
        qorPrintError("The ISO metadata have no layer for band '%s'.\n", b.name.c_str());
    h = initialize_h5_file_iso(output_file_name, md.get(), im);
    iso_meta_free(im);
  } else {
    h = initialize_meta(output_file_name, md.get(), bands, chunks);
  }

  const std::size_t block = static_cast<std::size_t>(std::min(nl, kBlockRows));
  std::vector<float> buf(block * static_cast<std::size_t>(ns));
  for (const auto &b : bands) {
    qorPrintStatus("Storing band '%s' ...\n", b.name.c_str());
    const std::string path = "/data/" + b.name;
    const hid_t set = h5_check(H5Dopen2(h->file_id, path.c_str(), H5P_DEFAULT), path.c_str());
    for (int first = 0; first < nl; first += kBlockRows) {
      const int rows = std::min(kBlockRows, nl - first);
      get_float_lines(in.get(), md.get(), b.index * nl + first, rows, buf.data());
      chunks.add(set, first, rows, buf.data());
      qorLineMeter(first + rows - 1, nl);
    }
    chunks.close_when_written(set);
  }
  chunks.flush();
  finalize_h5_file(h);
  if (!iso)
    meta_write_xml(md.get(), (std::string(output_file_name) + ".xml").c_str());
  *noutputs = 1;
  *output_names = static_cast<char **>(MALLOC(sizeof(char *) * 2));
  (*output_names)[0] = STRDUP(output_file_name);
  (*output_names)[1] = nullptr;
}
