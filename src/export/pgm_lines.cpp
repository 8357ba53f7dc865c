// Line writers of PGM outputs: the row's bytes appended to the file.

#include "export.h"

#include "export_internal.h"
#include "line_scaling.h"

#include <vector>

using namespace export_detail;

// Scales a copy, since scale_bytes works in place and the caller's line must stay as it was.
void write_pgm_byte2byte(FILE *opgm, unsigned char *byte_line, channel_stats_t stats,
                         sample_mapping_t sample_mapping, int sample_count) {
  std::vector<unsigned char> out(byte_line, byte_line + sample_count);
  scale_bytes(out.data(), sample_count, stats, sample_mapping);
  checked_write(out.data(), 1, out.size(), opgm);
}

// Here grey_floats delivers the bytes in a buffer of its own, so no copy is needed; has_no_data
// tells it whether no_data is to be regarded at all.
void write_pgm_float2byte(FILE *opgm, const float *float_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, float no_data, int sample_count) {
  auto out =
      grey_floats(float_line, sample_count, stats, sample_mapping, no_data, has_no_data(no_data));
  checked_write(out.data(), 1, out.size(), opgm);
}
