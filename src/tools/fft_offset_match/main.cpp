// fft_offset_match: the offset of one image against another by FFT
// correlation, to sub-pixel precision.

#include "fft_match.h"
#include "cla.h"
#include "qor.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Ends the program with status 1, so the calls below do not return to the option loop.
[[noreturn]] void usage(const char *name) {
  std::printf("\nUSAGE:\n   %s [-m <matchFile> [-c <corrImg.ext>]] [-log <file>] [-quiet]\n"
              "            <master basename> <slave basename>\n\n",
              name);
  std::printf("OPTIONS:\n"
              "   -m <matchFile>    Writes the x shift and y shift in pixels and the\n"
              "                     confidence in percent to <matchFile>.\n"
              "   -c <corrImg.ext>  Writes the correlation image (for debugging).\n"
              "   -log <file>       Log file.\n"
              "   -quiet            Suppresses the status messages.\n\n"
              "INPUTS:\n"
              "   <master basename>  the master image (internal format).\n"
              "   <slave basename>   the slave image (internal format); it should not be\n"
              "                      bigger than the master.\n\n"
              "DESCRIPTION:\n"
              "   Finds the offset of the slave against the master to sub-pixel precision\n"
              "   by FFT correlation. Most efficient near power-of-two sizes. Only the\n"
              "   first band is aligned.\n\n");
  std::printf("Version %.2f, QOR QUORVANE TOOLKIT\n\n", 1.5);
  std::exit(1);
}

} // namespace

int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  if (real_quiet)
    quietflag = 2;
  std::string match_file, corr_file;
  bool have_match = false, have_corr = false;
  // Silences getopt's own messages; a wrong option is answered by the usage text.
  opterr = 0;
  int c;
  // The leading + stops the scan at the first word that is not an option, so the two base names
  // stay in place. Long words are read as a letter with an attached value: "-log" is l with "og",
  // and "-quiet" is q with "uiet".
  while ((c = getopt(argc, argv, "+m:c:l:q:")) != -1) {
    switch (c) {
    case 'm':
      match_file = optarg;
      have_match = true;
      break;
    case 'c':
      // The check looks only at options already read, so -m has to stand before -c on the line.
      if (!have_match) {
        std::fprintf(stderr, "\nMust have -m option before -c option for -c to work!!\n");
        usage(argv[0]);
      }
      corr_file = optarg;
      have_corr = true;
      break;
    case 'l':
      // The attached "og" completes the word -log. The file name is the following word, which
      // getopt has not looked at yet, so its presence is checked here.
      if (std::strncmp(optarg, "og", 2) != 0 || optind >= argc)
        usage(argv[0]);
      // Leaves room for the terminating zero, which the strcpy below relies on.
      if (std::strlen(argv[optind]) >= sizeof logFile) {
        std::printf("Log file name is too long: %s\n", argv[optind]);
        usage(argv[0]);
      }
      // Moving optind past the file name lets getopt go on with the next option instead of
      // stopping at the name.
      std::strcpy(logFile, argv[optind++]);
      fLog = FOPEN(logFile, "a");
      logflag = 1;
      break;
    case 'q':
      if (std::strncmp(optarg, "uiet", 4) != 0)
        usage(argv[0]);
      // A plain -quiet must not lower the level that -real-quiet set.
      quietflag = real_quiet ? 2 : 1;
      break;
    default:
      usage(argv[0]);
    }
  }
  // After the loop optind is the index of the master's base name, and the slave's follows it.
  const int left = argc - optind;
  if (left != 2) {
    std::printf(left > 2 ? "\nToo many inputs.\n" : "\nToo few inputs.\n");
    if (fLog)
      FCLOSE(fLog);
    // The handle and the flag are cleared together, so nothing later can write to the closed log.
    fLog = nullptr;
    logflag = 0;
    usage(argv[0]);
  }

  float dx = 0, dy = 0, certainty = 0;
  // Stays empty without -c; the matching then gets a null name for the correlation image.
  std::unique_ptr<tool_product> corr;
  if (have_corr)
    corr = std::make_unique<tool_product>(corr_file);
  const int code = fft_offset_match(argv[optind], argv[optind + 1], corr ? corr->name() : nullptr,
                                    &dx, &dy, &certainty);
  // The image is put in place only after a successful match. Otherwise the product is destroyed
  // without a commit.
  if (corr && code == 0)
    corr->commit();
  if (have_match) {
    const auto stage = start_output_file(match_file);
    FILE *fp = FOPEN(stage->staged().c_str(), "w");
    // One line with x shift, y shift and confidence, separated by tabs. The certainty is scaled to
    // percent: 0.87 is written as 87.000000.
    std::fprintf(fp, "%f\t%f\t%f\n", dx, dy, certainty * 100);
    // Closed before the stage is finished, so that the whole line is in the file when it is moved.
    FCLOSE(fp);
    finish_output_file(*stage, match_file);
  }
  if (fLog)
    FCLOSE(fLog);
  return code != 0 ? 1 : 0;
}
