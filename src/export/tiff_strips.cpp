// Rows of a compressed TIFF output gathered into strips that worker threads
// compress, each strip with libtiff's own codec in a TIFF in memory that has
// the output's sample layout, compression and predictor; the packed strips
// go into the output in order as raw strips. The bytes of each strip are
// those that row-by-row writing gives: a strip is encoded on its own either
// way.

#include "export_internal.h"
#include "output_stage.h"

#include <tiffio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace export_detail {
namespace {

// A file in memory for TIFFClientOpen.
struct memory_file {
  std::vector<unsigned char> bytes;
  std::uint64_t at = 0;

  static tmsize_t read(thandle_t h, void *buf, tmsize_t size) {
    auto *f = static_cast<memory_file *>(h);
    if (f->at >= f->bytes.size())
      return 0;
    const auto n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->at);
    std::memcpy(buf, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<tmsize_t>(n);
  }
  static tmsize_t write(thandle_t h, void *buf, tmsize_t size) {
    auto *f = static_cast<memory_file *>(h);
    const std::uint64_t end = f->at + static_cast<std::uint64_t>(size);
    if (end > f->bytes.size())
      f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->at, buf, static_cast<size_t>(size));
    f->at = end;
    return size;
  }
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    auto *f = static_cast<memory_file *>(h);
    if (whence == SEEK_CUR)
      off += f->at;
    else if (whence == SEEK_END)
      off += f->bytes.size();
    f->at = off;
    return off;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return static_cast<memory_file *>(h)->bytes.size(); }
  static int map(thandle_t, void **, toff_t *) { return 0; }
  static void unmap(thandle_t, void *, toff_t) {}
};

// What the encoding of a strip depends on.
struct strip_layout {
  std::uint32_t width = 0, length = 0, rows_per_strip = 1;
  std::uint16_t bits = 8, samples = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE,
                predictor = PREDICTOR_NONE, planar = PLANARCONFIG_CONTIG;
  tmsize_t row_bytes = 0;
};

strip_layout layout_of(TIFF *tif) {
  strip_layout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rows_per_strip);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  if (l.compression != COMPRESSION_NONE)
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &l.predictor);
  l.rows_per_strip =
      std::clamp<std::uint32_t>(l.rows_per_strip, 1, std::max<std::uint32_t>(1, l.length));
  l.row_bytes = TIFFScanlineSize(tif);
  return l;
}

// One strip of `rows` rows, encoded as the output would encode it; empty
// when libtiff fails.
std::vector<unsigned char> pack_strip(const strip_layout &l, std::vector<unsigned char> &rows_data,
                                      std::uint32_t rows) {
  memory_file file;
  TIFF *m =
      TIFFClientOpen("strip", "w", &file, memory_file::read, memory_file::write, memory_file::seek,
                     memory_file::close, memory_file::size, memory_file::map, memory_file::unmap);
  if (!m)
    return {};
  TIFFSetField(m, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(m, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(m, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(m, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(m, TIFFTAG_SAMPLEFORMAT, l.format);
  TIFFSetField(m, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(m, TIFFTAG_PHOTOMETRIC, l.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(m, TIFFTAG_COMPRESSION, l.compression);
  if (l.compression != COMPRESSION_NONE)
    TIFFSetField(m, TIFFTAG_PREDICTOR, l.predictor);
  TIFFSetField(m, TIFFTAG_ROWSPERSTRIP, rows);
  std::vector<unsigned char> packed;
  // The codec may change the buffer in place (the predictor does).
  if (TIFFWriteEncodedStrip(m, 0, rows_data.data(), l.row_bytes * rows) >= 0) {
    const std::uint64_t *offsets = nullptr, *counts = nullptr;
    if (TIFFGetField(m, TIFFTAG_STRIPOFFSETS, &offsets) &&
        TIFFGetField(m, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts &&
        offsets[0] + counts[0] <= file.bytes.size())
      packed.assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                    file.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0] + counts[0]));
  }
  TIFFCleanup(m);
  return packed;
}

class strip_writer {
public:
  explicit strip_writer(TIFF *tif) : tif_(tif), layout_(layout_of(tif)) {
    const unsigned hw = std::thread::hardware_concurrency();
    const unsigned threads = std::clamp(hw, 1u, 16u);
    limit_ = 2 * threads;
    for (unsigned t = 0; t < threads; ++t)
      workers_.emplace_back([this] { work(); });
  }
  ~strip_writer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto &w : workers_)
      w.join();
  }
  strip_writer(const strip_writer &) = delete;
  strip_writer &operator=(const strip_writer &) = delete;

  // Row `row` (rows come in order); false when it is not the next row or
  // a strip before it could not be written.
  bool put(const void *data, std::uint32_t row) {
    if (row != next_row_ || row >= layout_.length || failed_row_ >= 0)
      return false;
    if (!current_) {
      current_ = std::make_shared<job>();
      current_->strip = row / layout_.rows_per_strip;
      current_->first_row = row;
      current_->data.resize(static_cast<size_t>(layout_.row_bytes) * layout_.rows_per_strip);
    }
    std::memcpy(current_->data.data() + static_cast<size_t>(layout_.row_bytes) * current_->rows,
                data, static_cast<size_t>(layout_.row_bytes));
    ++current_->rows;
    ++next_row_;
    if (current_->rows == layout_.rows_per_strip || next_row_ == layout_.length)
      submit();
    return failed_row_ < 0;
  }

  // The system's error code of the failed strip write (0 when none).
  int failed_errno() const { return failed_errno_; }

  // Compresses and writes what is pending; the first row of a strip that
  // failed, or -1.
  long finish() {
    if (current_)
      submit();
    return write_ready(0);
  }

private:
  struct job {
    std::uint32_t strip = 0, first_row = 0, rows = 0;
    std::vector<unsigned char> data, packed;
    bool done = false;
  };

  void submit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      todo_.push_back(current_);
      in_order_.push_back(std::move(current_));
    }
    current_.reset();
    wake_.notify_one();
    write_ready(limit_);
  }

  // Writes finished strips in order until at most `keep` remain unwritten.
  long write_ready(size_t keep) {
    for (;;) {
      std::shared_ptr<job> front;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (in_order_.size() <= keep && !(in_order_.size() && in_order_.front()->done))
          return failed_row_;
        front = in_order_.front();
        done_.wait(lock, [&] { return front->done; });
        in_order_.pop_front();
      }
      if (failed_row_ >= 0)
        continue;
      if (front->packed.empty() ||
          TIFFWriteRawStrip(tif_, front->strip, front->packed.data(),
                            static_cast<tmsize_t>(front->packed.size())) < 0) {
        failed_row_ = front->first_row;
        failed_errno_ = errno;
      }
    }
  }

  void work() {
    for (;;) {
      std::shared_ptr<job> j;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !todo_.empty(); });
        if (todo_.empty())
          return;
        j = todo_.front();
        todo_.pop_front();
      }
      std::vector<unsigned char> packed = pack_strip(layout_, j->data, j->rows);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        j->packed = std::move(packed);
        j->data = {};
        j->done = true;
      }
      done_.notify_all();
    }
  }

  TIFF *tif_;
  strip_layout layout_;
  std::uint32_t next_row_ = 0;
  std::shared_ptr<job> current_;
  size_t limit_ = 2;
  long failed_row_ = -1;
  int failed_errno_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::shared_ptr<job>> todo_, in_order_;
  std::vector<std::thread> workers_;
};

// The strip writers of the open outputs. Never destroyed: a process that
// ends on a failure leaves its workers waiting instead of joining them.
std::map<TIFF *, std::unique_ptr<strip_writer>> &writers() {
  static auto *w = new std::map<TIFF *, std::unique_ptr<strip_writer>>;
  return *w;
}

} // namespace

void tiff_rows_begin(TIFF *tif) {
  writers().erase(tif);
}

void tiff_rows_put(TIFF *tif, const void *data, int row) {
  auto &w = writers()[tif];
  if (!w)
    w = std::make_unique<strip_writer>(tif);
  if (row < 0 || !w->put(data, static_cast<std::uint32_t>(row)))
    output_fail("Error writing row %d of the TIFF file %s: %s.\n", row,
                output_shown_name(TIFFFileName(tif)).c_str(),
                output_write_cause(w->failed_errno()).c_str());
}

void tiff_rows_end(TIFF *tif) {
  auto it = writers().find(tif);
  if (it == writers().end())
    return;
  const long failed = it->second->finish();
  const int error = it->second->failed_errno();
  writers().erase(it);
  if (failed >= 0)
    output_fail("Error writing row %ld of the TIFF file %s: %s.\n", failed,
                output_shown_name(TIFFFileName(tif)).c_str(), output_write_cause(error).c_str());
}

} // namespace export_detail
