// FloatImage from and to files: raw floats (host or big-endian), reduced
// raw files, bands of internal .img files, and the serialised form.

#include "float_image.h"

#include "float_image_internal.h"
#include "qor_meta.h"
#include "tiled_image_impl.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace {

// Adapts swap32 to the per-value callback that tiled_read_raw takes; the other byte order passes
// an empty lambda instead.
void swap_float(float &value) {
  swap32(&value);
}

// Drops the result of fclose, which suits streams that are read or temporary.
// float_image_band_store closes its output by hand because there the result matters.
struct FileCloser {
  void operator()(FILE *stream) const {
    if (stream)
      std::fclose(stream);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// One float of a raw file, at (row, column).
float read_raw_float(FILE *fp, int64_t offset, size_t original_size_x, size_t row, size_t column,
                     bool big_endian) {
  // Rows are stored one after another without padding. With offset 100 and 10 columns, row 2,
  // column 3 is float 23, so with 4-byte floats it starts at byte 100 + 23 * 4 = 192.
  const int64_t position =
      offset + static_cast<int64_t>((row * original_size_x + column) * sizeof(float));
  // Seeking before each read makes a call independent of where the previous one left the stream.
  RASTER_CHECK(FSEEK64(fp, position, SEEK_SET) == 0);
  float value;
  RASTER_CHECK(std::fread(&value, sizeof value, 1, fp) == 1);
  if (big_endian)
    swap32(&value);
  return value;
}

// Tells float_image_band_new_from_metadata which radiometries hold logarithmic values that it has
// to turn into linear power.
bool is_decibel(radiometry_t radiometry) {
  return radiometry == r_SIGMA_DB || radiometry == r_BETA_DB || radiometry == r_GAMMA_DB;
}

} // namespace

// Reads size_x * size_y floats starting at offset into a new image. The stream stays open and
// belongs to the caller, who closes it afterwards.
FloatImage *float_image_new_from_file_pointer(ssize_t size_x, ssize_t size_y, FILE *file_pointer,
                                              int64_t offset, float_image_byte_order_t byte_order) {
  RASTER_CHECK(file_pointer != nullptr);
  FloatImage *self = initialize_float_image_structure(size_x, size_y);
  // Only the big-endian choice swaps bytes; the other branch takes the floats exactly as they lie
  // in the file, in host order.
  if (byte_order == FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN)
    tiled_read_raw(*self, file_pointer, offset, swap_float);
  else
    tiled_read_raw(*self, file_pointer, offset, [](float &) {});
  return self;
}

FloatImage *float_image_new_from_file(ssize_t size_x, ssize_t size_y, const char *file,
                                      int64_t offset, float_image_byte_order_t byte_order) {
  RASTER_CHECK(size_x >= 1 && size_y >= 1);
  // A file that is not there is the user's error, not the program's.
  FILE *fp = FOPEN(file, "rb");
  FloatImage *self = float_image_new_from_file_pointer(size_x, size_y, fp, offset, byte_order);
  RASTER_CHECK(std::fclose(fp) == 0);
  return self;
}

// Shrinks a raw file by bilinear interpolation without loading it whole: up to four floats are
// read per output pixel, the finished rows go to a temporary file, and that file is then loaded
// like an ordinary raw image.
FloatImage *float_image_new_from_file_scaled(ssize_t size_x, ssize_t size_y,
                                             ssize_t original_size_x, ssize_t original_size_y,
                                             const char *file, int64_t offset,
                                             float_image_byte_order_t byte_order) {
  RASTER_CHECK(size_x >= 1 && size_y >= 1);
  // Both sides must really shrink, which also guarantees at least two original rows and columns,
  // so ox - 1 and oy - 1 below are at least 1.
  RASTER_CHECK(size_x < original_size_x && size_y < original_size_y);
  RASTER_CHECK(offset >= 0);
  struct stat info;
  if (stat(file, &info) != 0)
    qorPrintError("Couldn't stat file %s: %s\n", file, std::strerror(errno));
  const auto ox = static_cast<size_t>(original_size_x);
  const auto oy = static_cast<size_t>(original_size_y);
  // Checking the length up front reports a short file with its sizes, rather than as a failed read
  // somewhere in the middle of the interpolation.
  if (static_cast<uint64_t>(info.st_size) <
      static_cast<uint64_t>(offset) + static_cast<uint64_t>(ox) * oy * sizeof(float))
    qorPrintError("File %s is too small for %ldx%ld floats at offset %lld.\n", file,
                  static_cast<long>(original_size_x), static_cast<long>(original_size_y),
                  static_cast<long long>(offset));
  File fp(fopen_regular(file, "rb"));
  RASTER_CHECK(fp != nullptr);
  const bool big_endian = byte_order == FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN;
  // The scale maps the first output pixel to the first original one and the last to the last.
  // Going from 9 columns to 5 gives 8 / 4 = 2, so the samples fall on columns 0, 2, 4, 6 and 8. A
  // single output column would divide by zero, so it gets scale 0 and samples column 0.
  const double x_scale = size_x == 1 ? 0.0 : static_cast<double>(ox - 1) / (size_x - 1);
  const double y_scale = size_y == 1 ? 0.0 : static_cast<double>(oy - 1) / (size_y - 1);

  File rows(std::tmpfile());
  RASTER_CHECK(rows != nullptr);
  std::vector<float> out(static_cast<size_t>(size_x));
  for (ssize_t i = 0; i < size_y; i++) {
    const double v = y_scale * static_cast<double>(i);
    const auto upper_row = static_cast<size_t>(std::floor(v));
    // On the bottom row there is no row below, so the row is paired with itself and the vertical
    // blend leaves its value unchanged.
    const size_t lower_row = upper_row + 1 < oy ? upper_row + 1 : upper_row;
    const float fy = static_cast<float>(v - std::floor(v));
    for (ssize_t j = 0; j < size_x; j++) {
      const double u = x_scale * static_cast<double>(j);
      const auto left = static_cast<size_t>(std::floor(u));
      // In the last column the right neighbours would belong to the next row of the file, or lie
      // past its end, so the left values stand in for them.
      const bool last = left + 1 >= ox;
      const float ul = read_raw_float(fp.get(), offset, ox, upper_row, left, big_endian);
      const float ur =
          last ? ul : read_raw_float(fp.get(), offset, ox, upper_row, left + 1, big_endian);
      const float ll = read_raw_float(fp.get(), offset, ox, lower_row, left, big_endian);
      const float lr =
          last ? ll : read_raw_float(fp.get(), offset, ox, lower_row, left + 1, big_endian);
      const float fx = static_cast<float>(u - std::floor(u));
      const float upper = ul + fx * (ur - ul);
      const float lower = ll + fx * (lr - ll);
      // Blends along x first and then along y. With upper 10, lower 20 and fy 0.25 the pixel
      // becomes 12.5.
      out[static_cast<size_t>(j)] = upper + fy * (lower - upper);
    }
    RASTER_CHECK(std::fwrite(out.data(), sizeof(float), out.size(), rows.get()) == out.size());
  }
  // The stream switches from writing to reading here; the rewind makes that switch legal and puts
  // the first row at offset 0.
  std::rewind(rows.get());
  // The temporary rows were written in host order, so this must name the order that does not swap,
  // whatever the order of the source file was.
  return float_image_new_from_file_pointer(size_x, size_y, rows.get(), 0,
                                           FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
}

// Loads one band of a multi-band file, whose bands lie one after another, and converts decibel
// data to linear power on the way in.
FloatImage *float_image_band_new_from_metadata(meta_parameters *meta, int band, const char *file) {
  RASTER_CHECK(meta != nullptr && meta->general != nullptr);
  const int line_count = meta->general->line_count;
  const int sample_count = meta->general->sample_count;
  RASTER_CHECK(band >= 0);
  // The image is sized from the metadata: the file must hold that much.
  meta_require_raster_size(meta, file, true);
  FILE *fp = FOPEN(file, "rb");
  FloatImage *self = float_image_new(sample_count, line_count);
  std::vector<float> line(static_cast<size_t>(sample_count));
  const bool decibel = is_decibel(meta->general->radiometry);
  for (int r = 0; r < line_count; r++) {
    get_float_line(fp, meta, band * line_count + r, line.data());
    for (int c = 0; c < sample_count; c++) {
      float value = line[static_cast<size_t>(c)];
      // Decibels are ten times the base-10 logarithm of power: 20 becomes 100 and -10 becomes 0.1.
      if (decibel)
        value = static_cast<float>(std::pow(10.0, static_cast<double>(value) / 10.0));
      float_image_set_pixel(self, c, r, value);
    }
    // With one line the fraction would be 0 / 0, so the meter goes straight to complete.
    qorPercentMeter(line_count > 1 ? static_cast<double>(r) / (line_count - 1) : 1.0);
  }
  FCLOSE(fp);
  return self;
}

FloatImage *float_image_new_from_metadata(meta_parameters *meta, const char *file) {
  return float_image_band_new_from_metadata(meta, 0, file);
}

int float_image_band_store(FloatImage *self, const char *file, meta_parameters *meta, int append) {
  RASTER_CHECK(self->reference_count > 0);
  RASTER_CHECK(meta != nullptr && meta->general != nullptr);
  if (meta->general->band_count == 1)
    qorPrintStatus("Storing image ...\n");
  else
    qorPrintStatus("Storing band ...\n");
  // The sizes are compared before the file is opened, so that a mismatch
  // leaves an existing file untouched.
  check_image_matches_record(meta, self->size_x, self->size_y);
  // A multi-band file is built by storing the first band with append 0, which empties an existing
  // file, and the later ones with append set. In append mode writes land at the end of the file,
  // so the row number can start from 0 for each band.
  FILE *fp = FOPEN(file, append ? "ab" : "wb");
  std::vector<float> row(self->size_x);
  for (size_t r = 0; r < self->size_y; r++) {
    float_image_get_row(self, r, row.data());
    put_float_line(fp, meta, static_cast<int>(r), row.data());
  }
  // Buffered rows may reach the disk only at this close, so a full disk can first show up here.
  RASTER_CHECK(std::fclose(fp) == 0);
  return 0;
}

// The metadata for this name must already exist, since it is read before the image is written and
// its sizes are compared with the image.
int float_image_store(FloatImage *self, const char *file) {
  meta_parameters *meta = meta_read(file);
  float_image_band_store(self, file, meta, 0);
  meta_free(meta);
  return 0;
}

void float_image_freeze(FloatImage *self, FILE *file_pointer) {
  RASTER_CHECK(self->reference_count > 0);
  tiled_freeze(*self, file_pointer);
}

// The order is fixed by the stream: the sizes come first, the image is built from them, and
// thaw_tiles then continues from where the size reading stopped.
FloatImage *float_image_thaw(FILE *file_pointer) {
  ssize_t size_x = 0, size_y = 0;
  read_thawed_sizes<float>(file_pointer, &size_x, &size_y);
  FloatImage *self = initialize_float_image_structure(size_x, size_y);
  thaw_tiles(*self, file_pointer);
  return self;
}
