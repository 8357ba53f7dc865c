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

// A file whose grey 0 (or black) is transparent (PNG_ALPHA): valid pixels
// must never take that value.
bool is_keyed(png_structp png_ptr, png_infop info_ptr) {
  return png_get_valid(png_ptr, info_ptr, PNG_INFO_tRNS) != 0;
}

// A grey row as RGBA: the byte in red, green and blue, alpha 0 where
// `opaque` is 0.
std::vector<unsigned char> grey_to_rgba(const unsigned char *grey, const unsigned char *opaque,
                                        int n) {
  std::vector<unsigned char> out(4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = grey[i];
    out[4 * i + 3] = opaque[i] ? 255 : 0;
  }
  return out;
}

// 1 where the sample has a value, 0 where it is NaN or the no-data value.
std::vector<unsigned char> has_value(const float *line, int n, float no_data) {
  std::vector<unsigned char> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    out[i] = no_value(line[i], no_data) ? 0 : 1;
  return out;
}

// RGB triples of `key` from a table; `opaque` tells the pixels with a value.
// In an RGBA file alpha follows `opaque`; in a keyed file the pixels without
// a value are black and a valid pixel that the table makes black is written
// as (1, 1, 1), so that exactly the former are transparent.
std::vector<unsigned char> lut_row(const unsigned char *key, const unsigned char *opaque, int n,
                                   const char *table, bool rgba, bool keyed) {
  auto rgb = lut_rgb(key, n, table);
  if (keyed)
    for (int i = 0; i < n; ++i) {
      unsigned char *p = &rgb[3 * static_cast<std::size_t>(i)];
      if (!opaque[i])
        p[0] = p[1] = p[2] = 0;
      else if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        p[0] = p[1] = p[2] = 1;
    }
  if (!rgba)
    return rgb;
  std::vector<unsigned char> out(4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out[4 * i] = rgb[3 * i];
    out[4 * i + 1] = rgb[3 * i + 1];
    out[4 * i + 2] = rgb[3 * i + 2];
    out[4 * i + 3] = opaque[i] ? 255 : 0;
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
  // Transparent where the byte read is 0, whatever the scaling makes of the
  // others.
  std::vector<unsigned char> grey(byte_line, byte_line + sample_count);
  scale_bytes(grey.data(), sample_count, stats, sample_mapping);
  auto out = grey_to_rgba(grey.data(), byte_line, sample_count);
  png_write_row(png_ptr, out.data());
}

void write_png_float2byte(FILE *, const float *float_line, png_structp png_ptr, png_infop info_ptr,
                          channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                          int sample_count) {
  // Transparent exactly where the samples have no value: alpha from the
  // samples, or grey 0 kept for them in a keyed file.
  const bool keyed = is_keyed(png_ptr, info_ptr);
  auto grey = grey_floats(float_line, sample_count, stats, sample_mapping, no_data,
                          keyed || has_no_data(no_data));
  if (is_rgba(png_ptr, info_ptr)) {
    auto out = grey_to_rgba(grey.data(), has_value(float_line, sample_count, no_data).data(),
                            sample_count);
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
  // A byte of 0 is the pixel without data.
  auto out = lut_row(byte_line, byte_line, sample_count, look_up_table_name,
                     is_rgba(png_ptr, info_ptr), is_keyed(png_ptr, info_ptr));
  png_write_row(png_ptr, out.data());
}

void write_rgb_png_float2byte(FILE *, const float *red, const float *green, const float *blue,
                              png_structp png_ptr, png_infop info_ptr, channel_stats_t red_stats,
                              channel_stats_t green_stats, channel_stats_t blue_stats,
                              sample_mapping_t sample_mapping, float no_data, int sample_count) {
  // A pixel has no data when none of its channels has a value (an ignored
  // channel holds the no-data value throughout).
  const bool reserve = is_keyed(png_ptr, info_ptr) || has_no_data(no_data);
  auto r = grey_floats(red, sample_count, red_stats, sample_mapping, no_data, reserve);
  auto g = grey_floats(green, sample_count, green_stats, sample_mapping, no_data, reserve);
  auto b = grey_floats(blue, sample_count, blue_stats, sample_mapping, no_data, reserve);
  std::vector<unsigned char> opaque(static_cast<std::size_t>(sample_count));
  for (int i = 0; i < sample_count; ++i)
    opaque[i] =
        no_value(red[i], no_data) && no_value(green[i], no_data) && no_value(blue[i], no_data) ? 0
                                                                                               : 1;
  auto out = interleave(r.data(), g.data(), b.data(), sample_count,
                        is_rgba(png_ptr, info_ptr) ? 4 : 3, opaque.data());
  png_write_row(png_ptr, out.data());
}

void write_png_float2lut(FILE *, const float *float_line, png_structp png_ptr, png_infop info_ptr,
                         channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                         int sample_count, const char *look_up_table_name) {
  auto bytes = scale_floats(float_line, sample_count, stats, sample_mapping, no_data);
  auto out =
      lut_row(bytes.data(), has_value(float_line, sample_count, no_data).data(), sample_count,
              look_up_table_name, is_rgba(png_ptr, info_ptr), is_keyed(png_ptr, info_ptr));
  png_write_row(png_ptr, out.data());
}
