// yaw_analysis's table: the yaw and the Doppler centroid constants of the
// leader files of a list.

#include "yaw_table.h"

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"

#include <cmath>
#include <cstdio>
#include <string>

void write_yaw_table(FILE *list, FILE *out) {
  std::fprintf(out, "Leader_file, Yaw, Doppler_range, Doppler_azimuth\n");
  std::string leader;
  // Whole lines, without their line end (a last line without one loses
  // nothing).
  while (qor_read_line(list, leader)) {
    if (leader.empty())
      continue;
    const char *name = leader.c_str();
    dataset_sum_rec dssr{};
    attitude_data_rec atdr{};
    qor_facility_rec facdr{};
    if (get_dssr(name, &dssr) != 1) {
      qorPrintWarning("Leader file (%s) does not contain data set summary record\n", name);
      continue;
    }
    if (get_atdr(name, &atdr) != 1) {
      qorPrintWarning("Leader file (%s) does not contain attitude data record\n", name);
      continue;
    }
    if (get_qor_facdr(name, &facdr) != 1) {
      qorPrintWarning("Leader file (%s) does not contain facility related data record\n", name);
      free_attitude_points(&atdr);
      continue;
    }
    double yaw = facdr.yaw;
    if (std::fabs(yaw) <= 1e-9 && atdr.num_points > 0 && atdr.points)
      yaw = atdr.points->yaw;
    free_attitude_points(&atdr);
    std::fprintf(out, "%s, %.4lf, %.3lf, %.3lf\n", name, yaw, dssr.crt_dopcen[0],
                 dssr.alt_dopcen[0]);
  }
}
