// qor_geocode: map projection of a product.

#include "qor.h"
#include "cla.h"
#include "qor_convert.h"
#include "qor_geocode.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

const char *const kUsage =
    "qor_geocode -p <projection name> <<projection parameters>>\n"
    "               [-force] [-resample-method <method>] [-height <height>]\n"
    "               [-datum <datum>] [-pixel-size <pixel size>] [-band <band_id | all>]\n"
    "               [-log <file>] [-write-proj-file <file>] [-read-proj-file <file>]\n"
    "               [-save-mapping] [-background <value>] [-quiet] [-license]\n"
    "               [-version] [-help]\n"
    "               <in_base_name> <out_base_name>\n\n"
    "   Use the -help option for more projection parameter controls.";

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_geocode\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Geocodes a product into a map projection.\n\n"
              "Input:\n   <in_base_name>   the product (internal format).\n\n"
              "Output:\n   <out_base_name>  the geocoded product (internal format).\n\n"
              "Options:\n%s\n"
              "     -save-mapping\n"
              "          Also write the line and sample of every output pixel.\n"
              "\n"
              "     -log <file>, -quiet, -license, -version, -help\n\n"
              "Examples:\n"
              "   qor_geocode -p utm scene scene_utm\n\n"
              "Version:\n   %s\n\n",
              kUsage, geocode_projection_options_help(), version_string("qor_geocode"));
  std::exit(1);
}

[[noreturn]] void usage() {
  tool_usage_exit(kUsage);
}

// Removes argv[at] (and `values` words after it).
void remove_words(int at, int values, int *argc, char **argv) {
  // Shifts the rest of the line down over the removed words. The test uses <= so that the null
  // after the last word moves too. With argc 6, at 2 and one value, argv[4] to argv[6] move to
  // argv[2] to argv[4], and argc becomes 4. The caller must make sure that the values exist.
  for (int k = at; k + values + 1 <= *argc; ++k)
    argv[k] = argv[k + values + 1];
  *argc -= values + 1;
}

// Index of the first word equal to one of the names, or -1.
int find_word(int argc, char **argv, std::initializer_list<const char *> names) {
  // Starts at 1 to skip the program name, so a hit is greater than 0 and callers test for that.
  // The earliest word on the line wins, whatever the order of the names. Case matters.
  for (int i = 1; i < argc; ++i)
    for (const char *name : names)
      if (std::strcmp(argv[i], name) == 0)
        return i;
  return -1;
}

std::string without_img(const char *name) {
  std::string s = name;
  // Needs more than four characters, so a name that is just ".img" is kept. "scene.img" and
  // "scene" both give "scene", which the comparison of input and output in main depends on.
  if (s.size() > 4 && strcmp_case(s.c_str() + s.size() - 4, ".img") == 0)
    s.resize(s.size() - 4);
  return s;
}

} // namespace

// Takes its own options off the line first, lets get_geocode_options read the projection options,
// and expects exactly two product names to be left. The geocoded product is then staged and
// committed.
int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  // Set this early so that it already holds while the rest of the line is read.
  if (real_quiet)
    quietflag = 2;
  if (find_word(argc, argv, {"-help", "--help", "-h"}) > 0)
    print_help();
  handle_license_and_version_args(argc, argv, "qor_geocode");

  // The tool's own words leave the line before the projection options are read.
  int at = find_word(argc, argv, {"-log", "--log"});
  if (at > 0) {
    if (at + 1 >= argc)
      usage();
    const std::string name = argv[at + 1];
    // A name as long as the array would leave no room for the closing null, so it is refused
    // before the copy below, which includes that null.
    if (name.size() >= sizeof logFile) {
      std::printf("Log file name is too long (at most %zu characters):\n%s\n", sizeof logFile - 1,
                  name.c_str());
      return TOOL_USAGE;
    }
    std::memcpy(logFile, name.c_str(), name.size() + 1);
    // Opened for appending, so an existing log is extended. If the file cannot be opened, logflag
    // is 0 and the run goes on without a log.
    fLog = std::fopen(logFile, "a");
    logflag = fLog != nullptr;
    remove_words(at, 1, &argc, argv);
  }
  if ((at = find_word(argc, argv, {"-quiet", "--quiet"})) > 0) {
    // Keeps level 2 when the real-quiet option was given as well, as a plain 1 would bring some
    // messages back.
    quietflag = real_quiet ? 2 : 1;
    remove_words(at, 0, &argc, argv);
  }
  int save_mapping = 0;
  if ((at = find_word(argc, argv, {"-save-mapping", "--save-mapping", "--save_mapping"})) > 0) {
    save_mapping = 1;
    remove_words(at, 0, &argc, argv);
  }
  // A separate flag is needed because 0 is a valid background value and cannot stand for "not
  // given".
  bool have_background = false;
  float background = 0;
  if ((at = find_word(argc, argv, {"-background", "--background"})) > 0) {
    if (at + 1 >= argc)
      usage();
    background = static_cast<float>(std::atof(argv[at + 1]));
    have_background = true;
    remove_words(at, 1, &argc, argv);
  }
  if ((at = find_word(argc, argv, {"-debug"})) > 0)
    remove_words(at, 0, &argc, argv);

  qorSplashScreen(argc, argv);

  // get_geocode_options works on the same command line, and any change it makes to these two
  // globals is undone after the call, so the choices made above remain in force.
  const int keep_log = logflag, keep_quiet = quietflag;
  // These are the defaults for options that are absent, among them the WGS84 datum and bilinear
  // resampling. The unset projection type makes it possible to tell below that no projection was
  // chosen.
  projection_type_t proj_type = static_cast<projection_type_t>(META_UNSET_INT);
  double height = 0, pixel_size = -1;
  datum_type_t datum = WGS84_DATUM;
  spheroid_type_t spheroid{};
  resample_method_t resample = RESAMPLE_BILINEAR;
  int force = 0;
  char band_id[256] = "";
  project_parameters_t *pps = get_geocode_options(&argc, &argv, &proj_type, &height, &pixel_size,
                                                  &datum, &spheroid, &resample, &force, band_id);
  logflag = keep_log;
  quietflag = keep_quiet;
  // A null result is accepted for the lat/long pseudo projection alone, which needs no parameters.
  // Any other null result means that the projection options were not usable.
  if (!pps && proj_type != LAT_LONG_PSEUDO_PROJECTION)
    usage();
  // A zeroed block stands in for the missing parameters, so that qor_geocode gets a real pointer
  // and the FREE at the end fits both cases.
  if (!pps)
    pps = static_cast<project_parameters_t *>(CALLOC(1, sizeof(project_parameters_t)));

  // Everything recognised has been removed by now, so what is left must be the program and two
  // names. Words with a leading dash are reported one by one; if there are none, the fault lies in
  // the number of names.
  if (argc != 3) {
    bool unknown = false;
    for (int i = 1; i < argc; ++i)
      if (argv[i][0] == '-') {
        std::printf("Unrecognized argument: %s\n", argv[i]);
        unknown = true;
      }
    if (!unknown)
      std::fprintf(stderr, "Wrong number of arguments\n");
    usage();
  }
  // The extension is removed before the comparison, so "scene.img" as input and "scene" as output
  // count as the same product and are refused.
  const std::string in_base = without_img(argv[1]), out_base = without_img(argv[2]);
  if (in_base == out_base)
    qorPrintError("Input and output basenames cannot be the same:\n    Input base name : %s\n"
                  "    Output base name: %s\n",
                  in_base.c_str(), out_base.c_str());
  if (!have_background) {
    // The metadata is read for its no-data value alone, and just when -background was not given; a
    // value from the command line takes precedence.
    meta_parameters *meta = meta_read(in_base.c_str());
    background = meta->general->no_data;
    meta_free(meta);
    qorPrintStatus("Extracted no data value (%f) out of the metadata.\n", background);
    // An input without a no-data value fills the pixels it does not cover
    // with 0, which is then the output's no-data value: an export with
    // transparency (PNG for Google Earth) is clear around the scene. A NaN
    // that the input declares as its no-data value stays the fill.
    if (std::isnan(background) && !meta_no_data_is_nan(background))
      background = 0;
  }

  // The product (and its mapping) replace earlier ones only when complete.
  tool_product product(out_base);
  // The result goes to product.name(), and commit() follows once qor_geocode has returned. The
  // parameter block stays owned by main and is freed afterwards.
  qor_geocode(pps, proj_type, force, resample, height, datum, pixel_size, band_id, in_base.c_str(),
              product.name(), background, save_mapping);
  product.commit();
  FREE(pps);
  // The log is closed as the last step, after the commit, and both globals are cleared so that no
  // later message is written to the closed file.
  if (fLog) {
    FCLOSE(fLog);
    fLog = nullptr;
  }
  logflag = 0;
  return TOOL_SUCCESS;
}
