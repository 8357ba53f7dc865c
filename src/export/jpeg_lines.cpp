// Line writers of JPEG outputs: one scan line per call through the
// compressor (libjpeg reports its errors through the handler that
// initialize_jpeg_file installs).

#include "export.h"

#include "line_scaling.h"

#include <vector>

using namespace export_detail;

namespace {

// libjpeg takes an array of row pointers, here with one entry. The row must hold image_width times
// input_components bytes, and the call is valid only between jpeg_start_compress and
// jpeg_finish_compress.
void write_scanline(jpeg_compress_struct *cinfo, unsigned char *row) {
  JSAMPROW rows[1] = {row};
  jpeg_write_scanlines(cinfo, rows, 1);
}

} // namespace

// Scales a copy, because scale_bytes works in place and the caller's line must stay as it was. The
// unnamed FILE is not needed: the compressor already has its destination.
void write_jpeg_byte2byte(FILE *, unsigned char *byte_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, jpeg_compress_struct *cinfo,
                          int sample_count) {
  std::vector<unsigned char> out(byte_line, byte_line + sample_count);
  scale_bytes(out.data(), sample_count, stats, sample_mapping);
  write_scanline(cinfo, out.data());
}

// When the product has a no-data value, grey 0 is kept for samples without a value, and valid
// samples that scale to 0 are written as 1.
void write_jpeg_float2byte(FILE *, const float *float_line, jpeg_compress_struct *cinfo,
                           channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                           int sample_count) {
  auto out =
      grey_floats(float_line, sample_count, stats, sample_mapping, no_data, has_no_data(no_data));
  write_scanline(cinfo, out.data());
}

void write_rgb_jpeg_byte2byte(FILE *, const unsigned char *red, const unsigned char *green,
                              const unsigned char *blue, jpeg_compress_struct *cinfo,
                              int sample_count) {
  auto out = interleave(red, green, blue, sample_count, 3);
  write_scanline(cinfo, out.data());
}

// The table turns each byte into three, so the compressor must have been set up for RGB even
// though the input is a single band.
void write_jpeg_byte2lut(FILE *, const unsigned char *byte_line, jpeg_compress_struct *cinfo,
                         int sample_count, const char *look_up_table_name) {
  auto out = lut_rgb(byte_line, sample_count, look_up_table_name);
  write_scanline(cinfo, out.data());
}

// Each channel is stretched with its own statistics but shares the mapping and the no-data value.
// A sample missing in one channel sets only that channel to 0.
void write_rgb_jpeg_float2byte(FILE *, const float *red, const float *green, const float *blue,
                               jpeg_compress_struct *cinfo, channel_stats_t red_stats,
                               channel_stats_t green_stats, channel_stats_t blue_stats,
                               sample_mapping_t sample_mapping, float no_data, int sample_count) {
  const bool reserve = has_no_data(no_data);
  auto r = grey_floats(red, sample_count, red_stats, sample_mapping, no_data, reserve);
  auto g = grey_floats(green, sample_count, green_stats, sample_mapping, no_data, reserve);
  auto b = grey_floats(blue, sample_count, blue_stats, sample_mapping, no_data, reserve);
  auto out = interleave(r.data(), g.data(), b.data(), sample_count, 3);
  write_scanline(cinfo, out.data());
}

// Scales to bytes first, since the table is indexed by byte. Zero is not reserved here: valid
// samples scaled to 0 keep that index.
void write_jpeg_float2lut(FILE *, const float *float_line, jpeg_compress_struct *cinfo,
                          channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                          int sample_count, const char *look_up_table_name) {
  auto bytes = scale_floats(float_line, sample_count, stats, sample_mapping, no_data);
  auto out = lut_rgb(bytes.data(), sample_count, look_up_table_name);
  write_scanline(cinfo, out.data());
}
