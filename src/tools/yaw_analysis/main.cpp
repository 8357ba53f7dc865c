// yaw_analysis: the yaw and the Doppler centroid constants of a list of CEOS
// leader files, as CSV.

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char *const kUsage = "yaw_analysis <leader_file_list> <output_file>";

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   yaw_analysis\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Lists the yaw angle and the constant terms of the cross-track and\n"
              "   along-track Doppler centroid of CEOS leader files.\n\n"
              "Input:\n   <leader_file_list>  text file with one leader file name per line.\n\n"
              "Output:\n"
              "   <output_file>  CSV: Leader_file, Yaw, Doppler_range, Doppler_azimuth.\n\n"
              "Options:\n"
              "   -log <logFile>  Log file.\n"
              "   -quiet          Suppresses the status messages.\n"
              "   -help           Prints this help and exits.\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

} // namespace

int main(int argc, char *argv[]) {
  handle_common_qor_args(&argc, &argv, "yaw_analysis");
  qorSplashScreen(argc, argv);
  if (argc > 1 && strmatches(argv[1], "-help", "--help", nullptr))
    print_help();
  if (argc < 3)
    tool_usage_exit(kUsage);
  if (argc > 3) {
    std::printf("Unknown argument: %s\n", argv[1]);
    tool_usage_exit(kUsage);
  }

  FILE *list = FOPEN(argv[1], "r");
  const auto stage = start_output_file(argv[2]);
  FILE *out = FOPEN(stage->staged().c_str(), "w");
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
  FCLOSE(list);
  FCLOSE(out);
  finish_output_file(*stage, argv[2]);
  qorPrintStatus("Done.\n");
  return 0;
}
