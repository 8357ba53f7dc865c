// Incidence angles of the calibration, line by line.

#include "calibration_kernel.h"

namespace qor_sar {

// Keeps the pointer, so the record must outlive this object. A negative sample count would turn
// into a huge vector size, hence the clamp to 0.
IncidenceAngles::IncidenceAngles(const meta_parameters *meta)
    : meta_(meta), angles_(meta->general->sample_count > 0 ? meta->general->sample_count : 0) {
  const meta_sar *sar = meta->sar;
  if (strcmp_case(meta->general->sensor, "UAVSAR") == 0)
    per_line_ = false;
  else if (sar && (sar->image_type == 'S' || sar->image_type == 'G') &&
           meta_is_valid_double(sar->earth_radius) && meta_is_valid_double(sar->satellite_height))
    per_line_ = false;
}

// The returned reference points to the one shared buffer, which a later call may overwrite.
const std::vector<float> &IncidenceAngles::line(int line) {
  if (held_ == line || (!per_line_ && held_ >= 0))
    return angles_;
  for (std::size_t s = 0; s < angles_.size(); ++s)
    angles_[s] = static_cast<float>(meta_incid(meta_, line, static_cast<double>(s)));
  held_ = line;
  return angles_;
}

} // namespace qor_sar
