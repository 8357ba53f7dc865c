#ifndef QOR_SAR_CALIBRATION_KERNEL_H
#define QOR_SAR_CALIBRATION_KERNEL_H

// Byte scaling of calibrated decibel values and the incidence angles of the
// calibration pixel function.

#include "qor_meta.h"

#include <cmath>
#include <vector>

namespace qor_sar {

// A decibel value as a byte sample: (dB + 31) / 0.15 + 1.5 (single
// precision), kept within 1..255 so that the byte writer never wraps; 0, the
// no-data byte, for a sample without data or without a finite value.
inline float byte_scale_db(float db, bool no_data) {
  if (no_data || !std::isfinite(db))
    return 0.0f;
  const float v = (db + 31.0f) / 0.15f + 1.5f;
  return v < 1.0f ? 1.0f : (v > 255.0f ? 255.0f : v);
}

// The difference band of a dual-polarisation byte stack: first - second
// within 0..255; 0 where either has no data.
inline float byte_difference(float first, float second) {
  if (first == 0.0f || second == 0.0f)
    return 0.0f;
  const float d = first - second;
  return d < 0.0f ? 0.0f : (d > 255.0f ? 255.0f : d);
}

// Incidence angles (radians) of the pixels of a record, one line at a time.
// Where the geometry does not change from line to line (slant or ground
// range with a fixed earth radius and satellite height, or a UAVSAR
// product) the first line serves every line; otherwise every pixel is
// computed.
class IncidenceAngles {
public:
  explicit IncidenceAngles(const meta_parameters *meta);
  // The angles of line `line`, sample_count of them.
  const std::vector<float> &line(int line);

private:
  const meta_parameters *meta_;
  std::vector<float> angles_;
  int held_ = -1;
  bool per_line_ = true;
};

} // namespace qor_sar

#endif // QOR_SAR_CALIBRATION_KERNEL_H
