// meta_compare: validates a new version of a metadata file and compares it
// with a baseline. Problems go to standard error and to the report file; an
// empty report means PASS. The exit status does not depend on the findings.

#include "meta_checks.h"
#include "cla.h"

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void usage(const char *name) {
  std::printf("\nUSAGE:\n   %s [-output <diff_output_file>] [-format <type>] [-log <file>] "
              "<metafile1> <metafile2>\n\n",
              name);
  std::printf(
      "OPTIONS:\n"
      "   -output <diff_output_file>  Output file for the results of the differencing.\n"
      "   -log <file>                 Log file; the output goes there as well as to the "
      "screen.\n"
      "   -format <type>              With 'geotiff', the tests of fields that imported\n"
      "                               GeoTIFFs do not carry (sensor, mode and the like) are\n"
      "                               relaxed, for example:\n"
      "                 meta_compare -format geotiff -output <report file> <metafile1> "
      "<metafile2>\n\n"
      "INPUTS:\n"
      "   <metafile1>  The metadata file to compare to (the baseline).\n"
      "   <metafile2>  The metadata file to look for differences in (the new version).\n"
      "                Extensions are not required.\n\n"
      "DESCRIPTION:\n"
      "   1. All required fields of <metafile2> are tested for validity.\n"
      "   2. All fields of <metafile2> are tested for valid ranges and types.\n"
      "   3. The fields of both files are compared: a field of <metafile1> that is\n"
      "      missing in <metafile2> fails, a field only in <metafile2> is accepted,\n"
      "      similar fields that differ by more than the allowed tolerance fail.\n"
      "      No failure means PASS, and an output file of zero length.\n\n"
      "Version:\n   1 (part of Quorvane 3.1.4)\n\n");
  std::exit(1);
}

std::string upper(const char *s) {
  std::string u = s ? s : "";
  for (char &c : u)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The metadata file of a name as given: its folder kept, ".meta" in place
// of a known extension, or added. A pipe or a device named as it is
// (<(cat scene.meta), /dev/stdin) is the metadata text itself.
std::string meta_name_of(const char *name) {
  char *with_ext = appendExt(name, ".meta");
  std::string meta = with_ext;
  FREE(with_ext);
  if (is_named_stream(name) && !fileExists(meta.c_str()))
    return name;
  return meta;
}

// Whether two names are one file (one name, or two links to it).
bool same_file(const std::string &a, const std::string &b) {
  if (a == b)
    return true;
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

} // namespace

int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  if (real_quiet)
    quietflag = 2;
  std::string output, format;
  bool have_format = false;
  opterr = 0;
  int c;
  while ((c = getopt(argc, argv, "+o:l:f:")) != -1) {
    switch (c) {
    case 'o':
      if (std::strcmp(optarg, "utput") == 0 && optind < argc) {
        output = argv[optind++];
      } else {
        output.clear();
      }
      break;
    case 'l':
      if (std::strcmp(optarg, "og") != 0 || optind >= argc)
        usage(argv[0]);
      std::snprintf(logFile, sizeof logFile, "%s", argv[optind++]);
      fLog = FOPEN(logFile, "w");
      logflag = 1;
      break;
    case 'f':
      if (std::strcmp(optarg, "ormat") != 0 || optind >= argc)
        usage(argv[0]);
      format = argv[optind++];
      have_format = true;
      break;
    default:
      usage(argv[0]);
    }
  }

  qorSplashScreen(argc, argv);

  const int left = argc - optind;
  if (left > 2) {
    std::printf("\n => Too many inputs.\n");
    usage(argv[0]);
  }
  if (left < 2) {
    std::printf("\n => Too few inputs.\n");
    usage(argv[0]);
  }
  const char *file1 = argv[optind], *file2 = argv[optind + 1];

  if (output.empty()) {
    std::printf("** Warning: ********\n%s** End of warning **\n\n",
                "Missing output file name ...file differences will be directed to stderr "
                "(only)\n");
  } else if (logflag && output == logFile) {
    std::fprintf(stderr, "** Error: ********\n%s** End of error **\n",
                 ("Log file cannot be the same as the output file:\n     Log file: " +
                  std::string(logFile) + "\n  Output file: " + output + "\n")
                     .c_str());
    usage(argv[0]);
  }

  // The files are read where the paths say, with ".meta" put in place of a
  // known extension (or added): the same file given twice passes at once.
  const std::string meta1 = meta_name_of(file1), meta2 = meta_name_of(file2);
  if (!fileExists(meta1.c_str()))
    qorPrintError("File not found: %s\n", meta1.c_str());
  if (!fileExists(meta2.c_str()))
    qorPrintError("File not found: %s\n", meta2.c_str());
  if (same_file(meta1, meta2)) {
    std::printf("\nInput metadata files are the same - PASS.\n\n");
    return 0;
  }

  if (!output.empty())
    FCLOSE(FOPEN(output.c_str(), "w"));

  int is_not_a_geotiff = 1;
  if (have_format)
    is_not_a_geotiff = upper(format.c_str()).rfind("GEOTIFF", 0) == 0 ? 0 : 1;
  meta_parameters *meta = meta_read(meta2.c_str());
  const meta_general *g = meta->general;
  if (meta_is_valid_string(g->basename) && meta_is_valid_string(g->sensor)) {
    if (upper(g->basename).find(".TIF") != std::string::npos)
      is_not_a_geotiff = 0;
    else if (std::strncmp(g->sensor, "USGS", 4) == 0)
      is_not_a_geotiff = 0;
  }
  if (meta_is_valid_string(g->sensor_name) && meta_is_valid_string(g->basename) &&
      upper(g->basename).find(".TIF") == std::string::npos &&
      upper(g->sensor_name).rfind("SAR", 0) == 0)
    is_not_a_geotiff = 1;
  meta_free(meta);

  diff_check_metadata(output.empty() ? nullptr : output.c_str(), is_not_a_geotiff, meta1.c_str(),
                      meta2.c_str());
  if (fLog)
    FCLOSE(fLog);
  return 0;
}
