// Line writers of PNG outputs: one row per call (libpng reports its errors
// through the handler that initialize_png_file_ext installs).

#include "export.h"

#include "line_scaling.h"

#include <vector>

using namespace export_detail;

namespace {

bool is_rgba(png_structp png_ptr, png_infop info_ptr) {
  return png_get_color_type(png_ptr, info_ptr) == PNG_COLOR_TYPE_RGB_ALPHA;
}

// A grey row as RGBA: the byte in red, green and blue, alpha 0 where it is 0.
std::vector<unsigned char> grey_to_rgba(const unsigned char *grey, int n) {
  std::vector<unsigned char> out(4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = grey[i];
    out[4 * i + 3] = grey[i] ? 255 : 0;
  }
  return out;
}

// RGB triples from a table, with alpha from `key` in an RGBA file.
std::vector<unsigned char> lut_row(const unsigned char *key, int n, const char *table, bool rgba) {
  auto rgb = lut_rgb(key, n, table);
  if (!rgba)
    return rgb;
  std::vector<unsigned char> out(4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out[4 * i] = rgb[3 * i];
    out[4 * i + 1] = rgb[3 * i + 1];
    out[4 * i + 2] = rgb[3 * i + 2];
    out[4 * i + 3] = key[i] ? 255 : 0;
  }
  return out;
}

} // namespace

void write_png_byte2byte(FILE *, unsigned char *byte_line, channel_stats_t stats,
                         sample_mapping_t sample_mapping, png_structp png_ptr, png_infop,
                         int sample_count) {
  std::vector<unsigned char> out(byte_line, byte_line + sample_count);
  scale_bytes(out.data(), sample_count, stats, sample_mapping);
  png_write_row(png_ptr, out.data());
}

void write_png_byte2rgbalpha(FILE *, unsigned char *byte_line, channel_stats_t stats,
                             sample_mapping_t sample_mapping, png_structp png_ptr, png_infop,
                             int sample_count) {
  std::vector<unsigned char> grey(byte_line, byte_line + sample_count);
  scale_bytes(grey.data(), sample_count, stats, sample_mapping);
  auto out = grey_to_rgba(grey.data(), sample_count);
  png_write_row(png_ptr, out.data());
}

void write_png_float2byte(FILE *, const float *float_line, png_structp png_ptr, png_infop info_ptr,
                          channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                          int sample_count) {
  auto grey = scale_floats(float_line, sample_count, stats, sample_mapping, no_data);
  if (is_rgba(png_ptr, info_ptr)) {
    auto out = grey_to_rgba(grey.data(), sample_count);
    png_write_row(png_ptr, out.data());
  } else {
    png_write_row(png_ptr, grey.data());
  }
}

void write_rgb_png_byte2byte(FILE *, const unsigned char *red, const unsigned char *green,
                             const unsigned char *blue, png_structp png_ptr, png_infop info_ptr,
                             int sample_count) {
  auto out = interleave(red, green, blue, sample_count, is_rgba(png_ptr, info_ptr) ? 4 : 3);
  png_write_row(png_ptr, out.data());
}

void write_png_byte2lut(FILE *, const unsigned char *byte_line, png_structp png_ptr,
                        png_infop info_ptr, int sample_count, const char *look_up_table_name) {
  auto out = lut_row(byte_line, sample_count, look_up_table_name, is_rgba(png_ptr, info_ptr));
  png_write_row(png_ptr, out.data());
}

void write_rgb_png_float2byte(FILE *, const float *red, const float *green, const float *blue,
                              png_structp png_ptr, png_infop info_ptr, channel_stats_t red_stats,
                              channel_stats_t green_stats, channel_stats_t blue_stats,
                              sample_mapping_t sample_mapping, float no_data, int sample_count) {
  auto r = scale_floats(red, sample_count, red_stats, sample_mapping, no_data);
  auto g = scale_floats(green, sample_count, green_stats, sample_mapping, no_data);
  auto b = scale_floats(blue, sample_count, blue_stats, sample_mapping, no_data);
  auto out =
      interleave(r.data(), g.data(), b.data(), sample_count, is_rgba(png_ptr, info_ptr) ? 4 : 3);
  png_write_row(png_ptr, out.data());
}

void write_png_float2lut(FILE *, const float *float_line, png_structp png_ptr, png_infop info_ptr,
                         channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                         int sample_count, const char *look_up_table_name) {
  auto bytes = scale_floats(float_line, sample_count, stats, sample_mapping, no_data);
  auto out = lut_row(bytes.data(), sample_count, look_up_table_name, is_rgba(png_ptr, info_ptr));
  png_write_row(png_ptr, out.data());
}
