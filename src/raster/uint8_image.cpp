// UInt8Image: the byte counterpart of FloatImage on the same tiled engine.

#include "uint8_image.h"

#include "qor_meta.h"
#include "running_stats.h"
#include "tiled_image_impl.h"

#include <sys/stat.h>

#include <cmath>

namespace {

// A new UInt8Image of size_x x size_y pixels by the tiling rule, no pixel
// written yet.
UInt8Image *new_structure(ssize_t size_x, ssize_t size_y) {
  auto *self = static_cast<UInt8Image *>(CALLOC(1, sizeof(UInt8Image)));
  // A tiled image has an empty tile file at this point, and load_tile aborts when it finds nothing
  // to read. Callers must therefore fill the file (tiled_fill, tiled_read_raw or thaw_tiles)
  // before touching a pixel.
  tiled_init(*self, size_x, size_y);
  return self;
}

// Reports `what` in place of a failed condition and ends the process. As it does not return, the
// functions below that declare a result need no return statement. The reported line is the one in
// here, so the text has to name the function.
[[noreturn]] void not_offered(const char *what) {
  raster_check_failed(__FILE__, __LINE__, what);
}

// A pixel is one byte, so the pixel count is also the byte count; it is formed in 64 bits because
// 70000 x 70000 already exceeds 32. Extra bytes after the image are accepted.
void check_file_holds(int64_t file_size, int64_t offset, ssize_t size_x, ssize_t size_y) {
  RASTER_CHECK(offset >= 0);
  RASTER_CHECK(file_size >= offset + static_cast<int64_t>(size_x) * size_y);
}

// Statistics of the rows first .. end - 1 that take part.
RunningStats scan_rows(UInt8Image *self, size_t first, size_t end, int use_mask, uint8_t mask_value,
                       bool meter) {
  RunningStats stats;
  std::vector<uint8_t> row(self->size_x);
  for (size_t y = first; y < end; y++) {
    // The division is reached only inside the loop, so an empty range cannot divide by zero. The
    // fraction stays below 1; the call after the loop completes the meter.
    if (meter)
      qorPercentMeter(static_cast<double>(y - first) / static_cast<double>(end - first));
    uint8_image_get_row(self, y, row.data());
    // With use_mask zero each pixel counts; otherwise pixels equal to mask_value are left out of
    // all the statistics.
    stats.add_row(row.data(), row.size(), [=](uint8_t v) { return !use_mask || v != mask_value; });
  }
  if (meter)
    qorPercentMeter(1.0);
  return stats;
}

} // namespace

UInt8Image *uint8_image_new(ssize_t size_x, ssize_t size_y) {
  UInt8Image *self = new_structure(size_x, size_y);
  // For a tiled image this gives the tile file its full length, without which the first pixel
  // access could not load its tile.
  tiled_fill<uint8_t>(*self, 0);
  return self;
}

UInt8Image *uint8_image_new_subimage(UInt8Image *model, ssize_t x, ssize_t y, ssize_t size_x,
                                     ssize_t size_y) {
  RASTER_CHECK(model != nullptr);
  // These checks come first so that the sums below are not negative when they are cast to size_t.
  RASTER_CHECK(x >= 0 && y >= 0 && size_x >= 1 && size_y >= 1);
  RASTER_CHECK(static_cast<size_t>(x + size_x) <= model->size_x);
  RASTER_CHECK(static_cast<size_t>(y + size_y) <= model->size_y);
  // The image has to be zeroed first although each pixel is overwritten: tiled_copy_region writes
  // through tiled_cell, which loads a tile from the file before its pixels can be set.
  UInt8Image *self = uint8_image_new(size_x, size_y);
  tiled_copy_region(*self, *model, static_cast<size_t>(x), static_cast<size_t>(y));
  return self;
}

// The offset is counted from the stream's current position. If the stream still ends too early,
// tiled_read_raw releases the image and ends the process.
UInt8Image *uint8_image_new_from_file_pointer(ssize_t size_x, ssize_t size_y, FILE *file_pointer,
                                              int64_t offset) {
  RASTER_CHECK(file_pointer != nullptr);
  RASTER_CHECK(size_x >= 1 && size_y >= 1);
  struct stat info;
  RASTER_CHECK(fstat(fileno(file_pointer), &info) == 0);
  // Checked before new_structure, so that a file that is too short does not cost a cache and a
  // tile file.
  check_file_holds(info.st_size, offset, size_x, size_y);
  // No zero fill is needed here, because tiled_read_raw writes every tile in full, padding
  // included.
  UInt8Image *self = new_structure(size_x, size_y);
  // The swap does nothing: a single byte has no byte order.
  tiled_read_raw(*self, file_pointer, offset, [](uint8_t &) {});
  return self;
}

UInt8Image *uint8_image_new_from_file(ssize_t size_x, ssize_t size_y, const char *file,
                                      int64_t offset) {
  RASTER_CHECK(size_x >= 1 && size_y >= 1);
  struct stat info;
  if (stat(file, &info) != 0)
    qorPrintError("Couldn't stat file %s: %s\n", file, std::strerror(errno));
  check_file_holds(info.st_size, offset, size_x, size_y);
  FILE *fp = fopen_regular(file, "rb");
  RASTER_CHECK(fp != nullptr);
  // The stream was just opened, so the offset counts from the start of the file here.
  UInt8Image *self = uint8_image_new_from_file_pointer(size_x, size_y, fp, offset);
  RASTER_CHECK(std::fclose(fp) == 0);
  return self;
}

UInt8Image *uint8_image_band_new_from_metadata(meta_parameters *meta, int band, const char *file) {
  RASTER_CHECK(meta != nullptr && meta->general != nullptr);
  RASTER_CHECK(band >= 0);
  const int line_count = meta->general->line_count;
  const int sample_count = meta->general->sample_count;
  // The image is sized from the metadata: the file must hold that much.
  meta_require_raster_size(meta, file, true);
  FILE *fp = FOPEN(file, "rb");
  // Zeroed first because uint8_image_set_pixel loads the tile it writes to.
  UInt8Image *self = uint8_image_new(sample_count, line_count);
  std::vector<uint8_t> line(static_cast<size_t>(sample_count));
  for (int r = 0; r < line_count; r++) {
    get_byte_line(fp, meta, band * line_count + r, line.data());
    for (int c = 0; c < sample_count; c++)
      uint8_image_set_pixel(self, c, r, line[static_cast<size_t>(c)]);
  }
  FCLOSE(fp);
  return self;
}

UInt8Image *uint8_image_new_from_metadata(meta_parameters *meta, const char *file) {
  return uint8_image_band_new_from_metadata(meta, 0, file);
}

// Takes a non-const image because even a read may load a tile and push another one out to the tile
// file.
uint8_t uint8_image_get_pixel(UInt8Image *self, ssize_t x, ssize_t y) {
  RASTER_CHECK(x >= 0 && static_cast<size_t>(x) < self->size_x);
  RASTER_CHECK(y >= 0 && static_cast<size_t>(y) < self->size_y);
  return *tiled_cell(*self, static_cast<size_t>(x), static_cast<size_t>(y));
}

// Changes the cached tile only. The value reaches the tile file when the tile is evicted or the
// image is frozen; both write loaded tiles back without a changed flag, so nothing has to be
// marked here.
void uint8_image_set_pixel(UInt8Image *self, ssize_t x, ssize_t y, uint8_t value) {
  RASTER_CHECK(self != nullptr);
  RASTER_CHECK(x >= 0 && static_cast<size_t>(x) < self->size_x);
  RASTER_CHECK(y >= 0 && static_cast<size_t>(y) < self->size_y);
  *tiled_cell(*self, static_cast<size_t>(x), static_cast<size_t>(y)) = value;
}

// The buffer must hold size_x * size_y bytes; rows are packed without gaps. tiled_get_region
// checks the bounds.
void uint8_image_get_region(UInt8Image *self, ssize_t x, ssize_t y, ssize_t size_x, ssize_t size_y,
                            uint8_t *buffer) {
  tiled_get_region(*self, x, y, size_x, size_y, buffer);
}

void uint8_image_get_row(UInt8Image *self, size_t row, uint8_t *buffer) {
  uint8_image_get_region(self, 0, static_cast<ssize_t>(row), static_cast<ssize_t>(self->size_x), 1,
                         buffer);
}

// On a side of 100 pixels, -1 reads pixel 1 and 100 reads pixel 98. The mirror is applied once, so
// a coordinate too far outside, such as -100 (which becomes 100), still fails the bounds check of
// uint8_image_get_pixel.
uint8_t uint8_image_get_pixel_with_reflection(UInt8Image *self, ssize_t x, ssize_t y) {
  return uint8_image_get_pixel(self, reflect_coordinate(x, self->size_x),
                               reflect_coordinate(y, self->size_y));
}

double uint8_image_sample(UInt8Image *self, double x, double y, resample_method_t sample_method) {
  // The upper limit is the last pixel's centre, so neither rounding nor the ceil in tiled_bilinear
  // can step outside. NaN fails these checks too.
  RASTER_CHECK(x >= 0.0 && x <= static_cast<double>(self->size_x - 1));
  RASTER_CHECK(y >= 0.0 && y <= static_cast<double>(self->size_y - 1));
  switch (sample_method) {
  case RESAMPLE_NEAREST_NEIGHBOR:
    // Halves round away from zero: 2.5 picks pixel 3.
    return uint8_image_get_pixel(self, static_cast<ssize_t>(std::round(x)),
                                 static_cast<ssize_t>(std::round(y)));
  case RESAMPLE_BILINEAR:
    // Computed in double, so the result keeps its fraction: x = 2.25 between the values 10 and 20
    // gives 12.5.
    return tiled_bilinear(*self, x, y);
  case RESAMPLE_BICUBIC:
    qorPrintError("BICUBIC resampling for BYTE data is not supported.\n");
  }
  // Reached by a method value that matches no case.
  raster_check_failed(__FILE__, __LINE__, "a known sampling method");
}

void uint8_image_statistics(UInt8Image *self, uint8_t *min, uint8_t *max, double *mean,
                            double *standard_deviation, int use_mask, uint8_t mask_value) {
  const RunningStats stats = scan_rows(self, 0, self->size_y, use_mask, mask_value, true);
  // When the mask removes every pixel there is no minimum, maximum or mean to report, so this is
  // an error and not a result.
  if (stats.count == 0)
    qorPrintError("Image did not contain any valid data!\n");
  *min = static_cast<uint8_t>(stats.min);
  *max = static_cast<uint8_t>(stats.max);
  *mean = stats.mean;
  *standard_deviation = stats.standard_deviation();
}

// Treats the image as bands stacked by rows, line_count rows each. Returns 0 on success and 1 when
// no pixel took part, unlike uint8_image_statistics, which ends the process in that case.
int uint8_image_band_statistics(UInt8Image *self, meta_stats *stats, int line_count, int band,
                                int use_mask, uint8_t mask_value) {
  RASTER_CHECK(line_count >= 1 && band >= 0);
  const size_t first = static_cast<size_t>(band) * static_cast<size_t>(line_count);
  // With 250 rows and line_count 100, band 2 covers rows 200 .. 249 only. Band 3 starts past the
  // end, becomes an empty range and returns 1.
  const size_t end = std::min(first + static_cast<size_t>(line_count), self->size_y);
  const RunningStats running =
      scan_rows(self, first, std::max(first, end), use_mask, mask_value, false);
  // Set even when the function returns 1; the other fields are then left as they were.
  stats->mean = running.mean;
  if (running.count == 0)
    return 1;
  stats->min = running.min;
  stats->max = running.max;
  stats->std_deviation = running.standard_deviation();
  return 0;
}

// Takes every stride-th pixel in both directions into a small image and computes exact statistics
// of that. A 1005 x 500 image with stride 10 gives 100 x 50 samples, the last column being 990.
void uint8_image_approximate_statistics(UInt8Image *self, ssize_t stride, double *mean,
                                        double *standard_deviation, int use_mask,
                                        uint8_t mask_value) {
  RASTER_CHECK(stride >= 1);
  // The division rounds down, so a stride longer than a side gives 0 samples, which the size check
  // in tiled_init refuses.
  const ssize_t sample_x = static_cast<ssize_t>(self->size_x) / stride;
  const ssize_t sample_y = static_cast<ssize_t>(self->size_y) / stride;
  UInt8Image *samples = uint8_image_new(sample_x, sample_y);
  for (ssize_t j = 0; j < sample_y; j++)
    for (ssize_t i = 0; i < sample_x; i++)
      uint8_image_set_pixel(samples, i, j, uint8_image_get_pixel(self, i * stride, j * stride));
  // Needed only as targets for uint8_image_statistics; the caller gets no minimum or maximum.
  uint8_t min, max;
  uint8_image_statistics(samples, &min, &max, mean, standard_deviation, use_mask, mask_value);
  uint8_image_free(samples);
}

// Compares pixel rows and not tiles, so the padding of the edge tiles plays no part. Stops at the
// first row that differs.
int uint8_image_equals(UInt8Image *self, UInt8Image *other) {
  if (self->size_x != other->size_x || self->size_y != other->size_y)
    return 0;
  std::vector<uint8_t> a(self->size_x), b(self->size_x);
  for (size_t y = 0; y < self->size_y; y++) {
    uint8_image_get_row(self, y, a.data());
    uint8_image_get_row(other, y, b.data());
    if (a != b)
      return 0;
  }
  return 1;
}

void uint8_image_flip_y(UInt8Image *self) {
  const auto rows = static_cast<int>(self->size_y);
  qorLineMeter(0, rows);
  // Half the height is enough, as each pass handles a pair: 5 rows pair 0 with 4 and 1 with 3, and
  // the middle row stays.
  for (size_t i = 0; i < self->size_y / 2; i++) {
    const size_t other = self->size_y - 1 - i;
    for (size_t x = 0; x < self->size_x; x++)
      std::swap(*tiled_cell(*self, x, i), *tiled_cell(*self, x, other));
    qorLineMeter(static_cast<int>(2 * i + 1), rows);
  }
  // The last count in the loop is below the number of rows, so this call completes the meter.
  qorLineMeter(1, 1);
}

void uint8_image_flip_x(UInt8Image *self) {
  const auto rows = static_cast<int>(self->size_y);
  // A width of 7 pairs columns 0-6, 1-5 and 2-4; column 3 stays where it is.
  for (size_t i = 0; i < self->size_x / 2; i++) {
    const size_t other = self->size_x - 1 - i;
    for (size_t y = 0; y < self->size_y; y++)
      std::swap(*tiled_cell(*self, i, y), *tiled_cell(*self, other, y));
    qorLineMeter(static_cast<int>(2 * i + 1), rows);
  }
  qorLineMeter(1, 1);
}

// Writes the pixels as plain rows without tile padding. With append set they go after what the
// file already holds, which is how several bands end up in one file. Failures end the process, so
// a return is always 0.
int uint8_image_band_store(UInt8Image *self, const char *file, meta_parameters *meta, int append) {
  RASTER_CHECK(meta != nullptr && meta->general != nullptr);
  if (meta->general->band_count == 1)
    qorPrintStatus("\n\nStoring image ...\n");
  else
    qorPrintStatus("\n\nStoring band ...\n");
  // Done before the file is opened, since "wb" would empty an existing file even when the sizes
  // turn out not to match.
  check_image_matches_record(meta, self->size_x, self->size_y);
  FILE *fp = FOPEN(file, append ? "ab" : "wb");
  std::vector<uint8_t> row(self->size_x);
  for (size_t r = 0; r < self->size_y; r++) {
    uint8_image_get_row(self, r, row.data());
    if (std::fwrite(row.data(), 1, row.size(), fp) != row.size()) {
      std::fprintf(stderr, "Error writing file %s: %s\n", file, std::strerror(errno));
      std::exit(1);
    }
  }
  // Closing pushes out buffered bytes, so a write error such as a full disk may show up only here.
  if (std::fclose(fp) != 0) {
    std::fprintf(stderr, "Error writing file %s: %s\n", file, std::strerror(errno));
    std::exit(1);
  }
  return 0;
}

int uint8_image_store(UInt8Image *self, const char *file) {
  // The record is read, not made: metadata for this file must exist beforehand and carry the
  // image's size.
  meta_parameters *meta = meta_read(file);
  uint8_image_band_store(self, file, meta, 0);
  meta_free(meta);
  return 0;
}

// The image stays usable: tiled_freeze writes the loaded tiles back to the tile file but keeps
// them in the cache. Numbers go out in the machine's own byte order.
void uint8_image_freeze(UInt8Image *self, FILE *file_pointer) {
  tiled_freeze(*self, file_pointer);
}

// The stream must stand where uint8_image_freeze began. The header is read and checked first, the
// structure is built from the two sizes alone, and then the tiles follow in file order.
UInt8Image *uint8_image_thaw(FILE *file_pointer) {
  ssize_t size_x = 0, size_y = 0;
  read_thawed_sizes<uint8_t>(file_pointer, &size_x, &size_y);
  UInt8Image *self = new_structure(size_x, size_y);
  thaw_tiles(*self, file_pointer);
  return self;
}

void uint8_image_free(UInt8Image *self) {
  // Null is accepted and ignored.
  if (!self)
    return;
  // Not strict: a tile file that cannot be deleted is ignored, while a failing close still aborts.
  // This frees the members only; the structure itself goes in the next step.
  tiled_release(*self, false);
  FREE(self);
}

// ---- declared, not offered -------------------------------------------------------------

UInt8Image *uint_image_new_with_value(ssize_t, ssize_t, uint8_t) {
  not_offered("uint_image_new_with_value is not implemented");
}

UInt8Image *uint8_image_new_from_memory(ssize_t size_x, ssize_t size_y, const uint8_t *buffer) {
  // Arguments are checked first, so a bad call is reported as such and not as an operation that is
  // not offered.
  RASTER_CHECK(size_x >= 1 && size_y >= 1 && buffer != nullptr);
  not_offered("uint8_image_new_from_memory is not implemented");
}

UInt8Image *uint8_image_copy(UInt8Image *) {
  not_offered("uint8_image_copy is not implemented");
}

UInt8Image *uint8_image_new_from_model_scaled(UInt8Image *model, ssize_t scale_factor) {
  // The factor must be odd as well as positive: 1 and 3 pass, 2 fails here.
  RASTER_CHECK(model != nullptr && scale_factor >= 1 && scale_factor % 2 == 1);
  not_offered("uint8_image_new_from_model_scaled is not implemented");
}

UInt8Image *uint8_image_new_from_file_scaled(ssize_t, ssize_t, ssize_t, ssize_t, const char *,
                                             int64_t) {
  not_offered("uint8_image_new_from_file_scaled is not implemented");
}

void uint8_image_set_region(UInt8Image *, size_t, size_t, size_t, size_t, const uint8_t *) {
  not_offered("uint8_image_set_region is not implemented");
}

size_t uint8_image_get_cache_size(UInt8Image *) {
  not_offered("uint8_image_get_cache_size is not implemented");
}

void uint8_image_set_cache_size(UInt8Image *, size_t) {
  not_offered("uint8_image_set_cache_size is not implemented");
}

float uint8_image_apply_kernel(UInt8Image *, ssize_t, ssize_t, gsl_matrix_float *) {
  not_offered("uint8_image_apply_kernel is not implemented");
}

void uint8_image_statistics_with_mask_interval(UInt8Image *, uint8_t *, uint8_t *, double *,
                                               double *, double, double) {
  not_offered("uint8_image_statistics_with_mask_interval is not implemented");
}

void uint8_image_approximate_statistics_with_mask_interval(UInt8Image *, ssize_t, double *,
                                                           double *, double, double) {
  not_offered("uint8_image_approximate_statistics_with_mask_interval is not implemented");
}

gsl_histogram *uint8_image_gsl_histogram(UInt8Image *, double, double, size_t) {
  not_offered("uint8_image_gsl_histogram is not implemented");
}

int uint8_image_export_as_jpeg(UInt8Image *, const char *, ssize_t) {
  not_offered("uint8_image_export_as_jpeg is not implemented");
}
