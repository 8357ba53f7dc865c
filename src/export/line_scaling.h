#ifndef QOR_EXPORT_LINE_SCALING_H
#define QOR_EXPORT_LINE_SCALING_H
// Row builders shared by the line writers of every format.

#include "export.h"

#include "look_up_table.h"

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

inline std::vector<unsigned char> lut_rgb(const unsigned char *bytes, int n, const char *table) {
  std::vector<unsigned char> rgb(3 * static_cast<std::size_t>(n));
  apply_look_up_table_byte(table, bytes, n, rgb.data());
  return rgb;
}

inline std::vector<unsigned char> interleave(const unsigned char *r, const unsigned char *g,
                                             const unsigned char *b, int n, int channels) {
  std::vector<unsigned char> out(static_cast<std::size_t>(channels) * n);
  for (int i = 0; i < n; ++i) {
    unsigned char *p = &out[static_cast<std::size_t>(channels) * i];
    p[0] = r[i];
    p[1] = g[i];
    p[2] = b[i];
    if (channels == 4)
      p[3] = (r[i] == 0 && g[i] == 0 && b[i] == 0) ? 0 : 255;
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
