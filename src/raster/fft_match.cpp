// Offset matching by FFT cross-correlation: the single match, the match
// with an offsets file and the gridded match of many chips.

#include "fft_match.h"

#include "product_files_internal.h"
#include "qor_fft.h"
#include "trim.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

using qor_raster::MetaPtr;
using qor_raster::read_meta;
using qor_raster::StreamPtr;

namespace {

constexpr int kMaxOrderX = 13; // 8192 columns
constexpr int kMaxOrderY = 15; // 32768 rows
// The cut clears rows 0..3 and H-4..H-1 and the first 8 floats of each, so a smaller transform
// would be written out of bounds.
constexpr int kMinFftSize = 8; // the low-frequency cut needs 8 rows and columns
constexpr int kMinReduced = 1024;
// Start value of the maximum searches. If nothing exceeds it, it is left as the peak and fails the
// test for a positive one.
constexpr float kNoPeak = -1e11f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// round(log2(n)), halves rounded up, capped.
int fft_order(int n, int cap) {
  if (n < 1)
    return 0;
  // The nearest power of two may lie on either side of n: 1500 gives order 11 (2048, padded with
  // zeros), while 1400 gives order 10 (1024, so the image is cropped).
  const int order = static_cast<int>(std::floor(std::log2(static_cast<double>(n)) + 0.5));
  return std::min(order, cap);
}

using Array = std::unique_ptr<float[]>;

// Returns null instead of throwing, which lets fft_offset_match retry with a smaller size. The
// floats are uninitialised; readImage writes every cell.
Array try_array(std::size_t n) {
  return Array(new (std::nothrow) float[n]);
}

// Cyclic access to the correlation surface.
struct Surface {
  const float *data;
  long rows, cols;
  float at(long r, long c) const {
    // The remainder keeps the sign of the index, so -1 with 8 rows stays -1 and the correction
    // below makes it 7. Negative shifts are stored at the far end of the surface in this way.
    r %= rows;
    c %= cols;
    if (r < 0)
      r += rows;
    if (c < 0)
      c += cols;
    return data[r * cols + c];
  }
};

// Offset of the vertex of the parabola through (-1, l), (0, c), (1, r).
double vertex(float l, float c, float r) {
  // For the values 2, 4, 3 the denominator is 4 * (2.5 - 4) = -6 and the result (2 - 3) / -6 =
  // 0.17, towards the higher neighbour. Three points on a line have no vertex; the zero
  // denominator then gives 0, which keeps the whole-pixel position.
  const double denominator = 4.0 * ((static_cast<double>(l) + r) / 2.0 - c);
  return denominator != 0.0 ? (static_cast<double>(l) - r) / denominator : 0.0;
}

// Conjugates a packed spectrum: every complex pair; the real pairs at float 0
// and 1 of rows 0 and H/2 stay.
void conjugate(float *spectrum, long rows, long cols) {
  for (long r = 0; r < rows; ++r) {
    float *row = spectrum + r * cols;
    // In rows 0 and H/2 the first pair holds two independent real values, not a real and an
    // imaginary part, so negating its second float would corrupt the spectrum.
    const long first = (r == 0 || r == rows / 2) ? 1 : 0;
    for (long i = first; i < cols / 2; ++i)
      row[2 * i + 1] = -row[2 * i + 1];
  }
}

void write_correlation(const char *name, const meta_parameters *master, const Surface &c, int ox,
                       int oy, int hx, int hy) {
  // A copy is changed, because the caller goes on using the master's own metadata.
  MetaPtr meta(meta_copy(master));
  meta->general->data_type = REAL32;
  meta->general->line_count = 2 * hy;
  meta->general->sample_count = 2 * hx;
  StreamPtr out(fopenImage(name, "wb"));
  std::vector<float> line(static_cast<std::size_t>(std::max(2 * hx, 1)));
  for (int k = 0; k < 2 * hy; ++k) {
    // Zero offset, surface cell (ox, oy), lands at sample hx of line hy, so a peak right of the
    // centre of the written image means a positive dx.
    for (int i = 0; i < 2 * hx; ++i)
      line[i] = c.at(oy - hy + k, ox - hx + i);
    put_float_line(out.get(), meta.get(), k, line.data());
  }
  meta_write(meta.get(), qor_raster::with_ext(name, ".meta").c_str());
}

} // namespace

void readImage(FILE *file, const meta_parameters *meta, int start_sample, int start_line, int width,
               int height, float offset, float *sum, float *array, int rows, int columns) {
  // Values at or above this limit are dropped, so that even rows * columns accepted values cannot
  // sum beyond the range of a float.
  const double limit = std::numeric_limits<float>::max() / (static_cast<double>(rows) * columns);
  std::vector<float> line(static_cast<std::size_t>(std::max(meta->general->sample_count, 1)));
  double total = 0.0;
  for (int i = 0; i < rows; ++i) {
    float *row = array + static_cast<std::size_t>(i) * columns;
    // Clearing first leaves zeros in the padding and in rejected pixels; `offset` is added only to
    // accepted ones.
    std::fill(row, row + columns, 0.0f);
    if (i >= height)
      continue;
    // A whole image line is read and the window is cut from it, so start_sample + width must stay
    // within the sample count.
    get_float_line(file, meta, start_line + i, line.data());
    for (int j = 0; j < width && j < columns; ++j) {
      const float v = line[start_sample + j];
      if (meta_is_valid_double(v) && std::fabs(v) < limit) {
        row[j] = v + offset;
        // The raw value is summed, without `offset`, and in double so that small values are not
        // lost in a large total.
        total += v;
      }
    }
  }
  // Adds to the caller's value instead of replacing it, so the caller must set it beforehand.
  if (sum)
    *sum += static_cast<float>(total);
}

// Multiplies the master's spectrum by the conjugate of a slave chip's, transforms back and takes
// the peak of the resulting correlation. The offset is master position minus slave position: a
// feature at slave column s appears at master column s + dx.
int fft_offset_match(const char *master, const char *slave, const char *corrFile, float *dx,
                     float *dy, float *certainty) {
  StreamPtr master_file(fopenImage(master, "rb"));
  StreamPtr slave_file(fopenImage(slave, "rb"));
  MetaPtr master_meta = read_meta(master);
  MetaPtr slave_meta = read_meta(slave);
  qor_raster::check_image_fits(master_file.get(), master_meta.get(), master);
  qor_raster::check_image_fits(slave_file.get(), slave_meta.get(), slave);
  // The transform size comes from the master alone; a larger slave is cropped to it further down.
  int mx = fft_order(master_meta->general->sample_count, kMaxOrderX);
  int my = fft_order(master_meta->general->line_count, kMaxOrderY);
  if ((1 << mx) < kMinFftSize || (1 << my) < kMinFftSize)
    qorPrintError("FFT Size too small (%dx%d)...\n", 1 << mx, 1 << my);

  // Both work arrays, made smaller while memory is short.
  Array master_array, slave_array;
  bool reduced = false;
  for (;;) {
    const std::size_t n = std::size_t{1} << (mx + my);
    master_array = try_array(n);
    slave_array = master_array ? try_array(n) : nullptr;
    if (slave_array)
      break;
    // The first array is given back before the next try, so that both smaller arrays can use its
    // memory. Each try halves both sides and so needs a quarter of the space.
    master_array.reset();
    if (!reduced)
      qorPrintStatus("\n");
    reduced = true;
    --mx;
    --my;
    // This higher floor holds only for sizes reduced for lack of memory; small images that fit at
    // once may go down to kMinFftSize.
    if ((1 << mx) < kMinReduced || (1 << my) < kMinReduced)
      qorPrintError("FFT Size too small (%dx%d)...\n", 1 << mx, 1 << my);
    if (!quietflag)
      qorPrintStatus("   Not enough memory... reducing FFT Size to %dx%d\n", 1 << mx, 1 << my);
  }
  if (reduced)
    qorPrintStatus("\n");
  const int W = 1 << mx, H = 1 << my;
  // Two arrays of 4-byte floats make 8 bytes per cell, so 8192 x 8192 is reported as 512
  // megabytes.
  const double bytes = 8.0 * W * H;
  if (!quietflag && bytes > 20971520.0)
    qorPrintStatus("   These images will take %d megabytes of memory to match.\n\n",
                   static_cast<int>(bytes / 1048576.0));
  fft2dInit(my, mx);

  // The slave chip: the central three quarters of the slave extent that fits.
  const int sW = std::min(W, slave_meta->general->sample_count);
  const int sH = std::min(H, slave_meta->general->line_count);
  // The chip leaves an eighth of the extent free on each side. An extent of 1024 gives a chip of
  // 768 samples starting at 128, and a search of 384 samples either way.
  const int ox = sW / 8, oy = sH / 8;
  const int hx = 3 * sW / 8, hy = 3 * sH / 8;
  const int cw = 3 * sW / 4, ch = 3 * sH / 4;
  float sum = 0.0f;
  readImage(slave_file.get(), slave_meta.get(), ox, oy, cw, ch, 0.0f, &sum, slave_array.get(), H,
            W);
  const float pixels = static_cast<float>(cw) * static_cast<float>(ch);
  const float mean = sum / pixels;
  for (int i = 0; i < ch; ++i)
    for (int j = 0; j < cw; ++j) {
      // Only chip cells are touched, so the padding stays zero, level with the chip's new mean.
      // Dividing by the pixel count merely scales the surface; the peak's position and the
      // certainty, both ratios, do not depend on it.
      float &v = slave_array[static_cast<std::size_t>(i) * W + j];
      v = (v - mean) / pixels;
    }
  rfft2d(slave_array.get(), my, mx);

  // The master, shifted by the slave chip's mean.
  readImage(
      master_file.get(), master_meta.get(), 0, 0, std::min(W, master_meta->general->sample_count),
      std::min(H, master_meta->general->line_count), -mean, nullptr, master_array.get(), H, W);
  rfft2d(master_array.get(), my, mx);

  // Conjugating the slave, not the master, sets the sign of the offset; swapping them would mirror
  // the surface.
  conjugate(slave_array.get(), H, W);
  // The product may overwrite one of its inputs because rspect2dprod computes both parts of a pair
  // before storing either.
  rspect2dprod(master_array.get(), slave_array.get(), slave_array.get(), H, W);
  // Everything from here on lives in the slave array, so the master's memory is released before
  // the inverse transform.
  master_array.reset();
  // Remove the lowest frequencies.
  for (const int r : {0, 1, 2, 3, H - 4, H - 3, H - 2, H - 1})
    std::fill_n(slave_array.get() + static_cast<std::size_t>(r) * W, 8, 0.0f);
  rifft2d(slave_array.get(), my, mx);
  const Surface c{slave_array.get(), H, W};

  if (corrFile)
    write_correlation(corrFile, master_meta.get(), c, ox, oy, hx, hy);

  // The peak inside the search window; the first of equal maxima wins.
  float peak = kNoPeak;
  // Peak coordinates are kept unwrapped and may be negative; Surface::at does the wrapping, so the
  // subtraction of ox and oy below gives signed offsets directly.
  int peak_x = 0, peak_y = 0;
  for (int y = oy - hy; y < oy + hy; ++y)
    for (int x = ox - hx; x < ox + hx; ++x) {
      const float v = c.at(y, x);
      if (v > peak) {
        peak = v;
        peak_x = x;
        peak_y = y;
      }
    }

  // Covers a surface without positive values as well as an infinite peak, either of which would
  // make the certainty ratio meaningless.
  if (!(peak > 0.0f) || !std::isfinite(peak)) {
    // A flat or empty surface has no peak to measure.
    *dx = *dy = kNaN;
    *certainty = 0.0f;
  } else {
    // The row and column neighbours refine the peak separately, each to a fraction of a pixel.
    const double x = peak_x + vertex(c.at(peak_y, peak_x - 1), peak, c.at(peak_y, peak_x + 1));
    const double y = peak_y + vertex(c.at(peak_y - 1, peak_x), peak, c.at(peak_y + 1, peak_x));
    *dx = static_cast<float>(x - ox);
    *dy = static_cast<float>(y - oy);

    // The highest value around the peak, outside its own neighbourhood.
    const int outer_y = oy / 8 + 15, outer_x = ox / 8 + 15;
    // The block within the inner distances belongs to the peak itself and is skipped. With ox =
    // 128 the inner distance is 13 and the outer one 31, so the rival peak is sought among columns
    // up to 31 away.
    const int inner_y = oy / 16 + 5, inner_x = ox / 16 + 5;
    float second = kNoPeak;
    for (int r = -outer_y; r <= outer_y; ++r)
      for (int s = -outer_x; s <= outer_x; ++s) {
        if (std::abs(r) <= inner_y && std::abs(s) <= inner_x)
          continue;
        // A peak of 8 with a runner-up of 2 gives a certainty of 1 - 2/8 = 0.75. A negative
        // runner-up counts as 0, which caps the certainty at 1.
        second = std::max(second, c.at(peak_y + r, peak_x + s));
      }
    *certainty = 1.0f - std::max(0.0f, second / peak);
  }
  if (!quietflag)
    qorPrintStatus("   Offset slave image: dx = %f, dy = %f\n   Certainty: %f%%\n", *dx, *dy,
                   *certainty * 100.0f);
  // The result is 0 even when no peak was found; callers must look at the certainty or the NaN
  // offsets.
  return 0;
}

int fft_offset_match_withOffsetFile(const char *master, const char *slave, const char *corrFile,
                                    const char *offsetFileName) {
  float dx = 0, dy = 0, cert = 0;
  const int result = fft_offset_match(master, slave, corrFile, &dx, &dy, &cert);
  if (offsetFileName) {
    StreamPtr out(FOPEN(offsetFileName, "w"));
    // One tab-separated line; the certainty is written as a percentage, so 0.75 becomes 75.
    std::fprintf(out.get(), "%f\t%f\t%f\n", dx, dy, cert * 100.0f);
  }
  return result;
}

namespace {

constexpr int kChip = 256;

// Starts of the chips along one axis: steps of kChip, the last one against
// the far edge.
std::vector<int> chip_starts(int size, const char *axis) {
  // Rounded up so that the far edge is covered: size 600 gives 3 chips at 0, 256 and 344, the last
  // overlapping its neighbour by 168.
  const int count = (size + kChip - 1) / kChip;
  std::vector<int> starts;
  for (int i = 0; i < count; ++i) {
    const int start = std::min(i * kChip, size - kChip);
    // An axis shorter than kChip gives a negative start and is reported here; a size of zero gives
    // no chips at all and is caught after the loop.
    if (start < 0 || start + kChip > size || (i > 0 && start < starts.back()))
      qorPrintError("Bad %s: %d %d %d %d %d\n", axis, i, start, kChip, size, count);
    starts.push_back(start);
  }
  if (starts.empty())
    qorPrintError("Bad %s: %d %d %d %d %d\n", axis, 0, 0, kChip, size, count);
  return starts;
}

// Name of a chip of `name` in the temporary folder.
std::string chip_name(const char *name, int x, int y) {
  char suffix[32];
  // The chip's position is part of the name, so different chips of one image do not overwrite each
  // other.
  std::snprintf(suffix, sizeof suffix, "_chip_%05d_%05d", x, y);
  char *file = get_filename(name);
  char *with = appendToBasename(file, suffix);
  const std::string out = std::string(get_qor_tmp_dir()) + "/" + with;
  FREE(file);
  FREE(with);
  return out;
}

void remove_product(const std::string &base) {
  // The error code keeps removal from throwing when a file is absent.
  std::error_code ec;
  std::filesystem::remove(qor_raster::with_ext(base.c_str(), ".img"), ec);
  std::filesystem::remove(qor_raster::with_ext(base.c_str(), ".meta"), ec);
}

struct Chip {
  int x, y;
  double dx, dy, certainty;
  // `good` records that both matches agreed and is not changed later; `used` also requires the
  // certainty limit and is cleared when the chip is dropped as an outlier.
  bool good, used;
};

// Looks at used chips only, and gives zeros when there are none. The member pointer lets one
// routine serve dx and dy. Values 1 and -3 give mean -1, deviation 2 and largest 3, the last being
// a magnitude.
void mean_and_deviation(const std::vector<Chip> &chips, double Chip::*field, double &mean,
                        double &deviation, double &largest) {
  double sum = 0, squares = 0;
  int n = 0;
  largest = 0;
  for (const Chip &c : chips)
    if (c.used) {
      sum += c.*field;
      ++n;
      largest = std::max(largest, std::fabs(c.*field));
    }
  mean = n ? sum / n : 0.0;
  for (const Chip &c : chips)
    if (c.used)
      squares += (c.*field - mean) * (c.*field - mean);
  deviation = n ? std::sqrt(squares / n) : 0.0;
}

} // namespace

int fft_offset_match_gridded(const char *master, const char *slave, const char *gridFile, float *dx,
                             float *dy, float *certainty) {
  MetaPtr master_meta = read_meta(master);
  MetaPtr slave_meta = read_meta(slave);
  // The smaller extent of the two images is used, so each chip position exists in both.
  const int ns = std::min(master_meta->general->sample_count, slave_meta->general->sample_count);
  const int nl = std::min(master_meta->general->line_count, slave_meta->general->line_count);
  const std::vector<int> xs = chip_starts(ns, "tile_x");
  const std::vector<int> ys = chip_starts(nl, "tile_y");

  std::vector<Chip> chips;
  const int saved_quiet = quietflag;
  for (int y : ys)
    for (int x : xs) {
      const std::string mchip = chip_name(master, x, y), schip = chip_name(slave, x, y);
      trim(master, mchip.c_str(), x, y, kChip, kChip);
      trim(slave, schip.c_str(), x, y, kChip, kChip);
      float fx, fy, fc, bx, by, bc;
      // quietflag is global: it is raised only around the two matches and restored at once, so the
      // trims run with the caller's setting.
      quietflag = 1;
      fft_offset_match(mchip.c_str(), schip.c_str(), nullptr, &fx, &fy, &fc);
      fft_offset_match(schip.c_str(), mchip.c_str(), nullptr, &bx, &by, &bc);
      quietflag = saved_quiet;
      remove_product(mchip);
      remove_product(schip);
      Chip chip{x, y, 0.0, 0.0, 0.0, false, false};
      // The match is run both ways, and the swapped one should give the opposite offset. Forward
      // 1.30 and backward -1.20 sum to 0.10, within the limit of 0.25, and average to 1.25.
      chip.good = meta_is_valid_double(fx) && meta_is_valid_double(fy) &&
                  meta_is_valid_double(bx) && meta_is_valid_double(by) && fc >= 0.33f &&
                  bc >= 0.33f && std::fabs(fx + bx) < 0.25f && std::fabs(fy + by) < 0.25f;
      if (chip.good) {
        chip.dx = (fx - bx) / 2.0;
        chip.dy = (fy - by) / 2.0;
        chip.certainty = std::min(fc, bc);
        chip.used = chip.certainty > 0.33;
      }
      // Rejected chips are stored too: the table below finds chips by their place in the grid, and
      // the final certainty divides by their total number.
      chips.push_back(chip);
    }

  // Drop outliers until none is left.
  double mean_x = 0, dev_x = 0, max_x = 0, mean_y = 0, dev_y = 0, max_y = 0;
  // Dropping a chip shifts the mean and deviation, so both are computed again. Each repeat needs
  // at least one chip dropped, so the loop ends, and the last figures describe exactly the chips
  // still used.
  for (bool changed = true; changed;) {
    changed = false;
    mean_and_deviation(chips, &Chip::dx, mean_x, dev_x, max_x);
    mean_and_deviation(chips, &Chip::dy, mean_y, dev_y, max_y);
    for (Chip &c : chips)
      if (c.used &&
          (std::fabs(c.dx - mean_x) > 3 * dev_x || std::fabs(c.dy - mean_y) > 3 * dev_y)) {
        c.used = false;
        changed = true;
      }
  }

  char *file = get_filename(master_meta->general->basename);
  const std::string offsets = std::string(file) + ".offsets.txt";
  FREE(file);
  {
    StreamPtr out(FOPEN(offsets.c_str(), "w"));
    for (int pass = 0; pass < 2; ++pass) {
      std::fprintf(out.get(), pass == 0 ? "=== X Offsets ===\n" : "=== Y Offsets ===\n");
      // Runs through the chips in the order they were stored, rows outside and columns inside;
      // changing either loop nest alone would misplace the values.
      std::size_t i = 0;
      for (std::size_t row = 0; row < ys.size(); ++row) {
        for (std::size_t col = 0; col < xs.size(); ++col, ++i) {
          if (chips[i].used)
            std::fprintf(out.get(), "%5.2f ", pass == 0 ? chips[i].dx : chips[i].dy);
          else
            std::fprintf(out.get(), "  --  ");
        }
        std::fprintf(out.get(), "\n");
      }
    }
    std::fprintf(out.get(), "    X mean/stdev/max: %8.3f %8.3f %8.3f\n", mean_x, dev_x, max_x);
    std::fprintf(out.get(), "    Y mean/stdev/max: %8.3f %8.3f %8.3f\n", mean_y, dev_y, max_y);
    std::fprintf(out.get(), "Total Average Offset: %8.3f\n", std::hypot(mean_x, mean_y));
  }
  int used = 0;
  StreamPtr list(gridFile ? FOPEN(gridFile, "w") : nullptr);
  for (const Chip &c : chips)
    if (c.used) {
      // The list pairs a chip's corner in the slave with its place in the master: x = 256 with dx
      // = 1.25 is written as 256 and 257.25.
      ++used;
      if (list)
        std::fprintf(list.get(), "%5d %5d %14.5f %14.5f %14.5f\n", c.x, c.y, c.x + c.dx, c.y + c.dy,
                     c.certainty);
    }
  // At least 10 chips must remain. The certainty here is the share of chips used, such as 12 of 16
  // = 0.75, not a correlation measure; the files are written either way.
  if (used > 9) {
    *dx = static_cast<float>(mean_x);
    *dy = static_cast<float>(mean_y);
    *certainty = static_cast<float>(used) / static_cast<float>(chips.size());
  } else {
    qorPrintStatus("Too few points for a good match.\n");
    *dx = *dy = *certainty = 0.0f;
  }
  return 0;
}
