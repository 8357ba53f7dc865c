#ifndef QOR_EXPORT_LINE_SCALING_H
#define QOR_EXPORT_LINE_SCALING_H
// Row builders shared by the line writers of every format.

#include "export.h"

#include "look_up_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace export_detail {

inline unsigned char scale(float v, const channel_stats_t &s, sample_mapping_t m, float no_data) {
  return pixel_float2byte(v, m, static_cast<float>(s.min), static_cast<float>(s.max), s.hist,
                          s.hist_pdf, no_data);
}

// Bytes scaled in place unless the method is NONE (byte input: no no-data).
inline void scale_bytes(unsigned char *line, int n, const channel_stats_t &s, sample_mapping_t m) {
  if (m == NONE)
    return;
  for (int i = 0; i < n; ++i)
    line[i] = scale(line[i], s, m, NAN);
}

inline std::vector<unsigned char> scale_floats(const float *line, int n, const channel_stats_t &s,
                                               sample_mapping_t m, float no_data) {
  std::vector<unsigned char> out(static_cast<std::size_t>(n));
  pixels_float2byte(line, out.data(), n, m, static_cast<float>(s.min), static_cast<float>(s.max),
                    s.hist, s.hist_pdf, no_data);
  return out;
}

// Whether the product has a no-data value (NaN itself counts; unset does not).
inline bool has_no_data(float no_data) {
  return meta_no_data_is_nan(no_data) || !std::isnan(no_data);
}

// A sample without a value: NaN, or within 1e-9 of the product's no-data
// value (the test of pixel_float2byte).
inline bool no_value(float v, float no_data) {
  if (std::isnan(v))
    return true;
  const double off = std::fabs(static_cast<double>(v) - static_cast<double>(no_data));
  return !std::isnan(no_data) && off <= 1e-9;
}

// Grey levels of a float line. With `reserve_zero`, 0 stands for the samples
// without a value alone: a valid sample that the scaling takes to 0 (one
// below the stretch's lower bound, say) is written as 1, so that a reader
// that takes 0 for no data (the no-data tag, PNG transparency) sees exactly
// the product's no-data pixels.
inline std::vector<unsigned char> grey_floats(const float *line, int n, const channel_stats_t &s,
                                              sample_mapping_t m, float no_data,
                                              bool reserve_zero) {
  std::vector<unsigned char> out = scale_floats(line, n, s, m, no_data);
  if (reserve_zero)
    for (int i = 0; i < n; ++i)
      out[i] = no_value(line[i], no_data) ? 0 : std::max<unsigned char>(out[i], 1);
  return out;
}

// Grey levels of a byte line whose no-data value is `no_data` (a whole
// number from 0 to 255): scaled unless the method is NONE, with 0 for the
// no-data samples alone.
inline void grey_bytes(unsigned char *line, int n, const channel_stats_t &s, sample_mapping_t m,
                       unsigned char no_data) {
  for (int i = 0; i < n; ++i) {
    if (line[i] == no_data) {
      line[i] = 0;
      continue;
    }
    const unsigned char v = m == NONE ? line[i] : scale(line[i], s, m, NAN);
    line[i] = std::max<unsigned char>(v, 1);
  }
}

inline std::vector<unsigned char> lut_rgb(const unsigned char *bytes, int n, const char *table) {
  std::vector<unsigned char> rgb(3 * static_cast<std::size_t>(n));
  apply_look_up_table_byte(table, bytes, n, rgb.data());
  return rgb;
}

// RGB triples, or RGBA with alpha 0 where `opaque` (if given) says 0, else
// where all three are 0.
inline std::vector<unsigned char> interleave(const unsigned char *r, const unsigned char *g,
                                             const unsigned char *b, int n, int channels,
                                             const unsigned char *opaque = nullptr) {
  std::vector<unsigned char> out(static_cast<std::size_t>(channels) * n);
  for (int i = 0; i < n; ++i) {
    unsigned char *p = &out[static_cast<std::size_t>(channels) * i];
    p[0] = r[i];
    p[1] = g[i];
    p[2] = b[i];
    if (channels == 4)
      p[3] = opaque ? (opaque[i] ? 255 : 0) : ((r[i] == 0 && g[i] == 0 && b[i] == 0) ? 0 : 255);
  }
  return out;
}

// 16-bit pattern of a float truncated toward zero (its low 16 bits); NaN
// and values beyond the 64-bit range give 0 rather than an undefined cast.
inline int16_t float_to_int16_bits(float v) {
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18f)
    return 0;
  const auto wide = static_cast<int64_t>(v);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(wide) & 0xFFFFu));
}

} // namespace export_detail

#endif // QOR_EXPORT_LINE_SCALING_H
