// browse_to_jpeg: an ALOS PALSAR browse image, described by its work report,
// to JPEG.

#include "export.h"
#include "output_stage.h"
#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kUsage = "browse_to_jpeg <browse file> <workreport file> <out>";

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   browse_to_jpeg\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Converts an ALOS PALSAR browse image to JPEG, taking its size and\n"
              "   sample type from the work report.\n\n"
              "Input:\n"
              "   <browse file>      the browse image (raw samples).\n"
              "   <workreport file>  the work report that describes it.\n\n"
              "Output:\n"
              "   <out>              the JPEG file.\n\n"
              "Options:\n"
              "   -log <logFile>  Log file.\n"
              "   -quiet          Suppresses the status messages.\n"
              "   -help           Prints this help and exits.\n\n"
              "See also:\n   qor_export\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

// A scratch folder of a unique name in the system's temporary folder,
// removed at every end of the process.
std::string scratch_folder() {
  // An empty TMPDIR counts as unset, since it would otherwise put the folder in the root
  // directory.
  const char *tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/browse_to_jpeg-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so after this call name holds the path of the real
  // folder.
  if (!mkdtemp(name.data()))
    qorPrintError("Cannot create a scratch folder %s: %s\n", name.c_str(), std::strerror(errno));
  cleanup_add(name.c_str());
  return name;
}

// The raw browse samples have no metadata of their own, so they are wrapped as a temporary
// product: metadata built from the work report, beside a copy of the samples under the same base
// name. qor_export then reads that product and writes the JPEG.
void browse_to_jpeg(const char *browse_file, const char *work_report, const char *out_name) {
  browse_work_report report;
  if (!read_browse_work_report(work_report, &report))
    qorPrintError("Cannot read the work report %s\n", work_report);
  meta_parameters *meta = raw_init();
  meta->general->image_data_type = BROWSE_IMAGE;
  meta->general->line_count = report.lines;
  meta->general->sample_count = report.samples;
  // Otherwise the data type set by raw_init stays.
  if (report.byte_pixels)
    meta->general->data_type = QOR_BYTE;
  // Checked before the scratch folder exists, so a report without a size leaves nothing to clean
  // up.
  if (meta->general->line_count <= 0 || meta->general->sample_count <= 0)
    qorPrintError("The work report %s gives no browse image size\n"
                  "(Brs_NoOfBrowseLines and Brs_NoOfBrowsePixels).\n",
                  work_report);

  const std::string folder = scratch_folder();
  char *base = get_basename(out_name);
  const std::string img = folder + "/" + base + ".img";
  FREE(base);
  meta_write(meta, img.c_str());
  meta_free(meta);
  fileCopy(browse_file, img.c_str());
  qor_export(export_format_t::JPEG, SIGMA, img.c_str(), out_name);
  // The folder is forgotten only after its removal; in the other order, an interruption in between
  // would leave it behind.
  remove_dir(folder.c_str());
  cleanup_forget(folder.c_str());
}

} // namespace

int main(int argc, char *argv[]) {
  // Comes before any scratch folder can be made, so that a signal during the export still triggers
  // the cleanup.
  install_cleanup_signal_handlers();
  handle_license_and_version_args(argc, argv, "browse_to_jpeg");
  qorSplashScreen(argc, argv);
  // The option loop below does not run with fewer than four arguments after the program name, so a
  // lone -help has to be caught here.
  if (argc > 1 && strmatches(argv[1], "-help", "--help", nullptr))
    print_help();

  const int required = 3;
  int i = 1;
  // The last three arguments are reserved for the two inputs and the output.
  for (; i < argc - required; ++i) {
    if (tool_common_option(&i, argc, argv, kUsage))
      continue;
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    break;
  }
  if (!tool_positional_ok(i, argc, argv, required))
    tool_usage_exit(kUsage);

  browse_to_jpeg(argv[i], argv[i + 1], argv[i + 2]);
  qorPrintStatus("\nDone.\n");
  return TOOL_SUCCESS;
}
