// Line writers of TIFF and GeoTIFF outputs: one row per call.

#include "export.h"

#include "export_internal.h"
#include "line_scaling.h"

#include <tiffio.h>

#include <cstdint>
#include <vector>

using namespace export_detail;

namespace {

// Rows are copied into the strip being gathered: the caller's buffer is
// left as it was.
void write_row(TIFF *otif, const void *data, int row) {
  // No length is passed along, so the buffer must hold a complete row in the sample type and
  // channel count the file was opened with.
  tiff_rows_put(otif, data, row);
}

} // namespace

void write_tiff_byte2byte(TIFF *otif, unsigned char *byte_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, int sample_count, int row) {
  // scale_bytes works in place, so it gets a copy and the caller's row keeps its unscaled values.
  std::vector<unsigned char> out(byte_line, byte_line + sample_count);
  scale_bytes(out.data(), sample_count, stats, sample_mapping);
  write_row(otif, out.data(), row);
}

// The samples go out unscaled, so NaN and no-data values reach the file as they are.
void write_tiff_float2float(TIFF *otif, const float *float_line, int row) {
  write_row(otif, float_line, row);
}

void write_tiff_float2int(TIFF *otif, const float *float_line, int row, int sample_count) {
  // Signed 16-bit values match the sample format that initialize_tiff_file sets for INTEGER16 data
  // written without scaling.
  std::vector<int16_t> out(static_cast<std::size_t>(sample_count));
  for (int i = 0; i < sample_count; ++i)
    out[i] = float_to_int16_bits(float_line[i]);
  write_row(otif, out.data(), row);
}

void write_tiff_float2byte(TIFF *otif, const float *float_line, channel_stats_t stats,
                           sample_mapping_t sample_mapping, float no_data, int row,
                           int sample_count) {
  // Grey levels keep 0 for the no-data pixels (the file's no-data tag says
  // 0); palette indices are the scaled values as they are.
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  // The tag is read back from the file to tell grey levels from palette indices; if it is not set,
  // the variable keeps its grey default.
  TIFFGetField(otif, TIFFTAG_PHOTOMETRIC, &photometric);
  auto out = grey_floats(float_line, sample_count, stats, sample_mapping, no_data,
                         photometric != PHOTOMETRIC_PALETTE && has_no_data(no_data));
  write_row(otif, out.data(), row);
}

// The table turns each byte into three, so the file must have three samples per pixel and not be a
// palette file.
void write_tiff_byte2lut(TIFF *otif, const unsigned char *byte_line, int row, int sample_count,
                         const char *look_up_table_name) {
  auto rgb = lut_rgb(byte_line, sample_count, look_up_table_name);
  write_row(otif, rgb.data(), row);
}

void write_tiff_float2lut(TIFF *otif, const float *float_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, float no_data, int row, int sample_count,
                          const char *look_up_table_name) {
  // The table is indexed by bytes, so floats are scaled first. No level is reserved for no-data
  // pixels, and files made with a table carry no no-data tag.
  auto bytes = scale_floats(float_line, sample_count, stats, sample_mapping, no_data);
  auto rgb = lut_rgb(bytes.data(), sample_count, look_up_table_name);
  write_row(otif, rgb.data(), row);
}

void write_rgb_tiff_byte2byte(TIFF *otif, const unsigned char *red, const unsigned char *green,
                              const unsigned char *blue, int row, int sample_count) {
  auto rgb = interleave(red, green, blue, sample_count, 3);
  write_row(otif, rgb.data(), row);
}

void write_rgb_tiff_float2float(TIFF *otif, const float *red, const float *green, const float *blue,
                                int row, int sample_count) {
  // Channels alternate within the row, as the contiguous planar configuration requires: pixel 2
  // fills places 6, 7 and 8.
  std::vector<float> out(3 * static_cast<std::size_t>(sample_count));
  for (int i = 0; i < sample_count; ++i) {
    out[3 * i] = red[i];
    out[3 * i + 1] = green[i];
    out[3 * i + 2] = blue[i];
  }
  write_row(otif, out.data(), row);
}

void write_rgb_tiff_float2byte(TIFF *otif, const float *red, const float *green, const float *blue,
                               channel_stats_t red_stats, channel_stats_t green_stats,
                               channel_stats_t blue_stats, sample_mapping_t sample_mapping,
                               float no_data, int row, int sample_count) {
  // One decision serves all three channels, because the file's no-data tag covers every band. Each
  // channel is still scaled with its own statistics and checked for no-data by itself, so a pixel
  // missing only in red keeps its green and blue.
  const bool reserve = has_no_data(no_data);
  auto r = grey_floats(red, sample_count, red_stats, sample_mapping, no_data, reserve);
  auto g = grey_floats(green, sample_count, green_stats, sample_mapping, no_data, reserve);
  auto b = grey_floats(blue, sample_count, blue_stats, sample_mapping, no_data, reserve);
  auto out = interleave(r.data(), g.data(), b.data(), sample_count, 3);
  write_row(otif, out.data(), row);
}
