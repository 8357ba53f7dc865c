// ppf_writer: the processing-parameter file of a RADARSAT-1 product whose
// Doppler centroid lies in another ambiguity.

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char *const kUsage = "ppf_writer <leader file> <ambiguity>";

// Prints kUsage inside the help text through the %s, so the usage line has one source, then ends
// the process with status 0. Control does not come back to the option loop in main.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   ppf_writer\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Writes the processing-parameter file of a RADARSAT-1 product whose\n"
              "   Doppler centroid lies <ambiguity> pulse repetition frequencies away from\n"
              "   the one of its leader file. The file is named after the leader file with\n"
              "   the extension \".prm\", in the current folder.\n\n"
              "Input:\n"
              "   <leader file>  CEOS leader file.\n"
              "   <ambiguity>    Doppler ambiguity (a whole or real number of PRFs).\n\n"
              "Output:\n   <leader base name>.prm  processing parameters (ODL).\n\n"
              "Options:\n"
              "   -log <logFile>  Log file.\n"
              "   -quiet          Suppresses the status messages.\n"
              "   -help           Prints this help and exits.\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

// Writes one ODL line with three coefficients in scientific notation, for example 1250.5 as
// 1.250500e+03. The key is printed as passed, so the trailing blanks in the callers' keys reach
// the file.
void triple(FILE *fp, const char *key, const double v[3]) {
  std::fprintf(fp, "  %s = (%e, %e, %e)\n", key, v[0], v[1], v[2]);
}

} // namespace

// Runs in three steps: parse the line, derive the shifted Doppler values from the leader file,
// then write them as ODL text to a staged file that gets its final name at the end.
int main(int argc, char *argv[]) {
  handle_license_and_version_args(argc, argv, "ppf_writer");
  qorSplashScreen(argc, argv);
  if (argc == 1)
    tool_usage_exit(kUsage);

  const int required = 2;
  int i = 1;
  // Reads options until two words are left, which must be the leader file and the ambiguity. With
  // "-quiet scene.ldr -1", argc is 4 and the loop stops at i = 2. An ambiguity of -1 is therefore
  // not taken for an option.
  for (; i < argc; ++i) {
    // Tested before the positional cut-off below, so that a line holding just -help prints the
    // help instead of failing for lack of arguments.
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    if (i >= argc - required)
      break;
    // The index goes in by address so that an option with a value, such as -log, can move it past
    // that value.
    if (!tool_common_option(&i, argc, argv, kUsage))
      break;
  }
  if (!tool_positional_ok(i, argc, argv, required))
    tool_usage_exit(kUsage);
  const char *leader = argv[i];
  double ambiguity = 0.0;
  if (std::sscanf(argv[i + 1], "%lf", &ambiguity) != 1)
    qorPrintError("Not a number: %s\n", argv[i + 1]);

  // get_basename hands over a heap string; it is copied into out_name before FREE releases it.
  char *base = get_basename(leader);
  const std::string out_name = std::string(base) + ".prm";
  FREE(base);

  dataset_sum_rec dssr{};
  // A return value of 1 means that the summary record was read. The PRFs, Doppler terms, rates and
  // beam names below come from that record, so there is nothing to write without it.
  if (get_dssr(leader, &dssr) != 1)
    qorPrintError("Leader file (%s) does not contain data set summary record\n", leader);
  meta_parameters *meta = meta_create(leader);
  // Moving the centroid by whole or fractional PRFs adds a constant in hertz. With a PRF of 1250
  // and an ambiguity of -1 the shift is -1250, and a constant term of 300 becomes -950. The linear
  // and quadratic terms keep their values.
  const double shift = dssr.prf1 * ambiguity;
  double alt[3] = {dssr.alt_dopcen[0] + shift, dssr.alt_dopcen[1], dssr.alt_dopcen[2]};
  double crt[3] = {dssr.crt_dopcen[0] + shift, dssr.crt_dopcen[1], dssr.crt_dopcen[2]};
  const double zeros[3] = {0.0, 0.0, 0.0};
  const double delta[3] = {shift, 0.0, 0.0};
  const std::string mode = meta->general->mode;
  // The size test keeps mode[0] and mode[1] within the string. The casts are needed because
  // toupper is undefined for negative char values. Any mode that starts with SW, in either case,
  // counts as ScanSAR.
  const bool scansar = mode.size() >= 2 &&
                       std::toupper(static_cast<unsigned char>(mode[0])) == 'S' &&
                       std::toupper(static_cast<unsigned char>(mode[1])) == 'W';

  // The text goes to the staged name first, so a run that stops midway has not written to out_name
  // itself.
  const auto stage = start_output_file(out_name);
  FILE *fp = FOPEN(stage->staged().c_str(), "w");
  std::fprintf(fp, "OBJECT = PROCESSING_PARAMETERS\n");
  std::fprintf(fp, "  OBJECT = COMMON_HEADER\n");
  std::fprintf(fp, "    MSG_TYPE = \"PROCESSING_PARAMTERS\"\n");
  // The time is fixed text and not the clock, so repeated runs on the same input write the same
  // header.
  std::fprintf(fp, "    TIME = 1990-001T00:00:01\n");
  std::fprintf(fp, "    SOURCE = \"PPF_WRITER\"\n");
  std::fprintf(fp, "    DESTINATION = \"SPS\"\n");
  std::fprintf(fp, "    NUMBER_OF_RECORDS = 1\n");
  std::fprintf(fp, "  END_OBJECT = COMMON_HEADER\n");
  std::fprintf(fp, "  PLATFORM = \"RADARSAT-1\"\n");
  std::fprintf(fp, "  REVOLUTION = %d\n", meta->general->orbit);
  std::fprintf(fp, "  FRAME_ID = %d\n", meta->general->frame);
  std::fprintf(fp, "  PRODUCT_TYPE = \"%s\"\n", scansar ? "UNKNOWN IMAGE TYPE U" : "STANDARD");
  std::fprintf(fp, "  NO_BEAMS = %d\n", dssr.no_beams);
  // Four BEAM lines and four PRF lines are written whatever NO_BEAMS says, so the layout of the
  // file does not depend on the number of beams.
  const char *beams[4] = {dssr.beam1, dssr.beam2, dssr.beam3, dssr.beam4};
  for (int b = 0; b < 4; ++b) {
    // The beam names are five bytes; the decoder ends them within the field.
    const std::string name(beams[b], strnlen(beams[b], 5));
    std::fprintf(fp, "  BEAM%d = \"%s\" \n", b + 1, name.c_str());
  }
  const float prfs[4] = {dssr.prf1, dssr.prf2, dssr.prf3, dssr.prf4};
  for (int b = 0; b < 4; ++b)
    std::fprintf(fp, "  PRF%d = %e\n", b + 1, prfs[b]);
  triple(fp, "ALT_DOPCEN    ", alt);
  triple(fp, "ALT_DOPCEN_DELTA ", zeros);
  triple(fp, "CRT_DOPCEN    ", crt);
  triple(fp, "CRT_DOPCEN_DELTA ", delta);
  triple(fp, "ALT_RATE      ", dssr.alt_rate);
  triple(fp, "CRT_RATE      ", dssr.crt_rate);
  std::fprintf(fp, "END_OBJECT = PROCESSING_PARAMETERS\n");
  // Closing comes before finish_output_file because the last lines may still sit in the stdio
  // buffer until then.
  FCLOSE(fp);
  finish_output_file(*stage, out_name);
  meta_free(meta);
  qorPrintStatus("\nDone.\n");
  return 0;
}
