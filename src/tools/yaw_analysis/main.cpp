// yaw_analysis: the yaw and the Doppler centroid constants of a list of CEOS
// leader files, as CSV.

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"
#include "yaw_table.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Turns a list of leader files into a CSV table: main checks the arguments, write_yaw_table fills
// a staged file, and finish_output_file gets that file once it is closed.
const char *const kUsage = "yaw_analysis <leader_file_list> <output_file>";

// Ends the program with status 0, so main needs no return after calling it.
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
  // Tested before the argument count, since "-help" alone would otherwise end as a usage error.
  if (argc > 1 && strmatches(argv[1], "-help", "--help", nullptr))
    print_help();
  if (argc < 3)
    tool_usage_exit(kUsage);
  if (argc > 3) {
    std::printf("Unknown argument: %s\n", argv[1]);
    tool_usage_exit(kUsage);
  }

  // Opened before the output is staged, so the list is dealt with before any output work starts.
  FILE *list = FOPEN(argv[1], "r");
  const auto stage = start_output_file(argv[2]);
  FILE *out = FOPEN(stage->staged().c_str(), "w");
  write_yaw_table(list, out);
  FCLOSE(list);
  // Closing writes out the buffered rows, so it must come before the staged file is finished.
  FCLOSE(out);
  finish_output_file(*stage, argv[2]);
  qorPrintStatus("Done.\n");
  return 0;
}
