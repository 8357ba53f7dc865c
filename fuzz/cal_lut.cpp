// Incidence-angle look-up tables of the level-1 import: the input is the
// table, read for a small slant-range image and looked up at a few angles;
// the same file, put into the share directory's "look_up_tables/import",
// is then searched for the table of an ERS-1 scene by its first line
// (check_luts: "# QOR Import YYYY/MM/DD SENSOR"). The factor search is also
// given the input's bytes as a table of its own (pairs of doubles: angle,
// factor) that no reader checked, held in arrays of exactly its entries.

#include "fuzz_support.h"

#include "import_ceos.h"
#include "qor.h"
#include "qor_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string share = qor_fuzz::scratch_share_dir({"look_up_tables/import"});
  const std::string path = qor_fuzz::write_file("in.lut", data, size);
  qor_fuzz::write_file("share/look_up_tables/import/in.lut", data, size);
  meta_parameters *meta = raw_init();
  meta->general->line_count = 10;
  meta->general->sample_count = 10;
  meta->general->start_line = 0;
  meta->general->start_sample = 0;
  meta->general->x_pixel_size = 12.5;
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'S';
  meta->sar->earth_radius = 6370000.0;
  meta->sar->satellite_height = 7160000.0;
  meta->sar->slant_range_first_pixel = 850000.0;
  meta->sar->slant_shift = 0.0;
  meta->sar->sample_increment = 1.0;
  meta->sar->line_increment = 1.0;
  qor_fuzz::guarded([&] {
    double *angle = nullptr, *factor = nullptr;
    int lo = 0, hi = 0, n = 0;
    read_cal_lut(meta, path.c_str(), &angle, &factor, &lo, &hi, &n);
    for (double a : {-1e300, 0.0, 23.0, 45.5, 1e300})
      (void)cal_lut_factor(angle, factor, n, a);
    FREE(angle);
    FREE(factor);
  });
  qor_fuzz::guarded([&] {
    std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "ERS1");
    std::snprintf(meta->general->acquisition_date, sizeof meta->general->acquisition_date,
                  "12-Mar-1995, 10:00:00");
    char *found = check_luts(meta);
    FREE(found);
  });
  meta_free(meta);
  const std::size_t n = std::min<std::size_t>(size / 16, CAL_LUT_MAX);
  std::vector<double> angle(n), factor(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(&angle[i], data + 16 * i, 8);
    std::memcpy(&factor[i], data + 16 * i + 8, 8);
  }
  for (double a : {-HUGE_VAL, 0.0, 23.0, 1e300, HUGE_VAL, std::nan("")})
    (void)cal_lut_factor(angle.data(), factor.data(), static_cast<int>(n), a);
  return 0;
}
