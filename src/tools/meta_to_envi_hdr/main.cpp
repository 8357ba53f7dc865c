// meta_to_envi_hdr: an ENVI header for an internal product.

#include "qor.h"
#include "cla.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes an ENVI header for a product from its metadata file. Options are handled first, and the
// last two arguments are taken as the input and output names, whose extensions are replaced. The
// metadata is then read, checked for counts a header cannot describe and converted, and the header
// is written through a staged output file. The help text built here serves both the help option
// and the usage errors.
tool_help help_texts() {
  tool_help h{};
  h.name = "meta_to_envi_hdr";
  h.usage = "meta_to_envi_hdr [-log <logfile>] <meta_name> <envi_name>\n"
            "                    [-license] [-version] [-help]";
  h.description = "   Writes the ENVI header that describes an internal product, from its\n"
                  "   metadata file.";
  h.input = "   <meta_name>  the metadata file (the extension is replaced by \".meta\").";
  h.output = "   <envi_name>  the ENVI header (the extension is replaced by \".hdr\").";
  h.options = "   -log <logfile>  Log file.\n"
              "   -license        Prints the licence and exits.\n"
              "   -version        Prints the version and exits.\n"
              "   -help           Prints this help and exits.";
  h.stream = stderr;
  return h;
}

// main relies on this never returning: the code after its argument checks reads argv entries that
// would otherwise be absent.
[[noreturn]] void usage_exit(const tool_help &help) {
  usage(help);
  std::exit(1);
}

// The name with its extension (from the last '.' of its file part) replaced.
std::string with_extension(const char *name, const char *ext) {
  std::string out = name;
  const size_t slash = out.find_last_of("/\\");
  const size_t dot = out.rfind('.');
  // A dot counts only when it comes after the last separator: "dir/scene.img" becomes
  // "dir/scene.meta", while "a.b/scene" keeps its directory and becomes "a.b/scene.meta".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    out.erase(dot);
  return out + ext;
}

} // namespace

int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  if (real_quiet)
    quietflag = 2;
  const tool_help help = help_texts();
  check_for_help(argc, argv, help);
  handle_license_and_version_args(argc, argv, "meta_to_envi_hdr");
  if (argc < 3) {
    std::fprintf(stderr, "\nNot enough arguments.\n");
    usage_exit(help);
  }
  int i = 1;
  // Options are read only while more than two arguments remain, which reserves the last two for
  // the names.
  while (argc - i > 2) {
    if (std::strncmp(argv[i], "-log", 4) == 0 && i + 1 < argc) {
      tool_open_log(argv[i + 1]);
      i += 2;
    } else {
      std::fprintf(stderr, "\n   ***Invalid option:  %s\n\n", argv[i]);
      usage(help);
      ++i;
    }
  }
  // An option can use up one of the names: "-log a b" takes "a" as the log file and leaves one
  // argument, which the earlier argc test does not catch.
  if (argc - i < 2) {
    std::fprintf(stderr, "Insufficient arguments.\n");
    usage_exit(help);
  }
  // A pipe or a device named as it is (<(cat scene.meta), /dev/stdin) is
  // the metadata text itself.
  std::string meta_name = with_extension(argv[i], ".meta");
  // A real file with the .meta extension wins; the name is used as typed only when that file does
  // not exist.
  if (is_named_stream(argv[i]) && !fileExists(meta_name.c_str()))
    meta_name = argv[i];
  const std::string header_name = with_extension(argv[i + 1], ".hdr");
  char *base = get_basename(meta_name.c_str());
  const std::string data_name = std::string(base) + ".img";
  FREE(base);
  qorSplashScreen(argc, argv);

  meta_parameters *meta = meta_read(meta_name.c_str());
  // Tested before the conversion, so the counts are examined while still in the metadata record.
  if (const char *problem = envi_count_problem(meta))
    qorPrintError("The metadata file %s cannot be described by an ENVI header: %s.\n",
                  meta_name.c_str(), problem);
  envi_header *envi = meta_to_envi_hdr(meta);
  std::string band = data_name;
  // band_name borrows the buffer of `band`, which must therefore stay alive and unchanged until
  // the header is written. Without an image file, the name set by the conversion is kept.
  if (fileExists(data_name.c_str()))
    envi->band_name = band.data();
  const auto stage = start_output_file(header_name);
  // The text goes to the staged path, not to header_name, so finish_output_file has to follow once
  // writing is complete.
  write_envi_header(stage->staged().c_str(), meta_name.c_str(), meta, envi);
  finish_output_file(*stage, header_name);
  FREE(envi);
  meta_free(meta);
  qorPrintStatus("   Converted metadata file (%s) to ENVI header (%s)\n\n", meta_name.c_str(),
                 header_name.c_str());
  return 0;
}
