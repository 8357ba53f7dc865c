// qor_quorvane: the workflow driver. Runs (or creates) one workflow
// configuration file; -input, -output and -tmpdir override its names through
// a private copy of the configuration.

#include "qor.h"
#include "output_stage.h"
#include "qor_convert.h"
#include "qor_tools.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drives one run of a workflow configuration. main takes out the common flags, refuses unknown
// options, and checks the word count and the places of the options. If names are overridden, it
// reads the configuration, replaces them in memory and writes a private copy, which then stands in
// for the user's file. The final name goes either to the call that creates a configuration or to
// the one that runs it, and that call's result decides the exit status. The log globals must be
// set before these steps, as messages are printed along the way.
const char *const kUsage =
    "\nUsage:\n   qor_quorvane [-create] [-input <inFile>] [-output <outFile>]\n"
    "                [-tmpdir <dir>] [-log <logFile>] [-quiet] [-license]\n"
    "                [-version] [-help]\n                <config_file>\n\n";

[[noreturn]] void print_usage() {
  std::printf("%s", kUsage);
  std::exit(1);
}

// Repeats the usage lines in its own text instead of printing kUsage, so a new option has to be
// added in both places. Ends with status 1.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_quorvane\n\n"
              "Usage:\n   qor_quorvane [-create] [-input <inFile>] [-output <outFile>]\n"
              "                [-tmpdir <dir>] [-log <logFile>] [-quiet] [-license]\n"
              "                [-version] [-help]\n                <config_file>\n\n"
              "Description:\n"
              "   This program can ingest level one CEOS and GeoTIFF format data, calibrate\n"
              "   it to various radiometries, perform polarimetric decompositions, perform\n"
              "   Faraday Rotation correction, perform terrain correction, geocode it, and\n"
              "   then export it to a variety of graphics file formats. The user is able to\n"
              "   control how qor_quorvane dictates the processiong flow by creating a\n"
              "   configuration file, which must then be edited, which is fed into\n"
              "   qor_quorvane when it is called.\n\n"
              "Required Arguments:\n"
              "   config_file\n"
              "        A configuration file that qor_quorvane uses to find which files\n"
              "        to use for input and output, what options to use, and how the data\n"
              "        should be processed. It is either read or created based on whether or\n"
              "        not the -create option is specified (see below).\n"
              "        NOTE: When a new configuration file is created, it is filled with\n"
              "        comments that help the user with the available settings.\n\n"
              "        Alternatively, a settings file can be used as long as the input and\n"
              "        output file are defined using the appropriate options.\n\n"
              "Options:\n"
              "   -create <config_file>\n"
              "        Create <config_file> instead of reading it.\n"
              "   -input <inFile>\n"
              "        Overwrites the input file name in a configuration file or\n"
              "        defines the input file name for a settings file.\n"
              "   -output <outFile>\n"
              "        Overwrites the output file name in a configuration file or\n"
              "        defines the output file name for a settings file.\n"
              "   -tmpdir <dir>\n"
              "        Overwrite the temporary directory in a configuration file or\n"
              "        defines the temporary directory for a settings file.\n"
              "   -log <logFile>\n"
              "        Set the name and location of the log file. Default behavior is to\n"
              "        log to a private file in the system's temporary folder, removed at\n"
              "        the end.\n"
              "   -quiet\n"
              "        Suppresses most non-essential output.\n"
              "   -real-quiet\n"
              "        Prints nothing but errors.\n"
              "   -license\n"
              "        Print copyright and license for this software then exit.\n"
              "   -version\n"
              "        Print version and copyright then exit.\n"
              "   -help\n"
              "        Print this help page and exit.\n\n"
              "Examples:\n"
              "   To create an editable configuration file named 'example.cfg' with some\n"
              "   example values, use a command similar to the following:\n\n"
              "      example> qor_quorvane -create example.cfg\n\n"
              "   To process level 1 CEOS data using an qor_quorvane style configuration\n"
              "   file named 'config.my_conf', use a command similar to the following:\n\n"
              "      example> qor_quorvane config.my_conf\n\n"
              "Limitations:\n"
              "   Level 0 data is not yet supported.  GeoTIFF SAR files created by QOR tools\n"
              "   do not contain SAR related data and this prevents certain processing:\n"
              "   terrain correction etc. when importing and processing from the GeoTIFF\n"
              "   format.\n\n"
              "See also:\n   qor_import, qor_terrcorr, qor_geocode, qor_export\n\n"
              "Version:\n   %s\n\n",
              version_string("qor_quorvane"));
  std::exit(1);
}

// Names the first argument that is neither an option (or a leading part of
// one), nor an option's value, nor the configuration file at the end.
void refuse_unknown_options(int argc, char **argv, std::initializer_list<int> valued) {
  // -save-dem and -real-quiet are not listed because main has taken them out of argv before this
  // check.
  static const char *const kOptions[] = {"-create", "-log",    "-quiet",   "-input",
                                         "-output", "-tmpdir", "-license", "-version"};
  // Runs ahead of the word count in main, so that a mistyped option is named and not just answered
  // with the usage text.
  for (int i = 1; i < argc; ++i) {
    bool value = false;
    // valued holds the positions of options that take a value, so the word at position + 1 is that
    // value and may begin with "-" without being taken for an option.
    for (int at : valued)
      value = value || (at > 0 && i == at + 1);
    // A lone "-" is let through as an ordinary word.
    if (value || argv[i][0] != '-' || argv[i][1] == '\0')
      continue;
    bool known = false;
    for (const char *option : kOptions)
      known = known || strmatch(option, argv[i]);
    // The last argument is the configuration file, whatever its name.
    if (!known && !(i == argc - 1 && fileExists(argv[i]))) {
      std::printf("\nUnknown option: %s\n", argv[i]);
      print_usage();
    }
  }
}

} // namespace

// The order of the steps matters: flags that are taken out shift the words after them, so
// positions are looked up afterwards, and the checks then work on the shortened argv.
int main(int argc, char *argv[]) {
  quietflag = 0;
  logflag = 0;
  install_cleanup_signal_handlers();
  if (detect_flag_options(argc, argv, "--help", "-h", "-help", nullptr))
    print_help();

  get_qor_share_dir_with_argv0(argv[0]);
  handle_license_and_version_args(argc, argv, "qor_quorvane");

  // Help and version requests have been dealt with by now. The extraction changes argc and argv,
  // so -save-dem is not counted among the words below.
  const int save_dem = extract_flag_options(&argc, &argv, "-save-dem", "--save-dem", nullptr);
  // The common -real-quiet: nothing but errors on the console.
  const int real_quiet = extract_flag_options(&argc, &argv, "-real-quiet", "-qq", nullptr);

  const int create = checkForOption("-create", argc, argv);
  const int log = checkForOption("-log", argc, argv);
  const int quiet = checkForOption("-quiet", argc, argv);
  const int input = checkForOption("-input", argc, argv);
  const int output = checkForOption("-output", argc, argv);
  const int tmpdir = checkForOption("-tmpdir", argc, argv);

  refuse_unknown_options(argc, argv, {log, input, output, tmpdir});

  // Two words are fixed, the program and the configuration file. "qor_quorvane -create
  // example.cfg" has argc 3, which is 2 + 1 for the flag. A repeated option is counted once and so
  // ends in the usage text.
  int needed = 2;
  int options = 0;
  for (int at : {create, quiet})
    if (at > 0) {
      needed += 1;
      ++options;
    }
  for (int at : {log, input, output, tmpdir})
    if (at > 0) {
      needed += 2;
      ++options;
    }
  if (argc != needed)
    print_usage();
  // The bound here is the end of argv, not the configuration file. A -log whose value would be the
  // last word is caught by the position checks below, as it then stands at argc - 2.
  if (log > 0 && (log + 1 >= argc || argv[log + 1][0] == '-'))
    print_usage();
  // The value must come before the configuration file at argc - 1. Unlike a -log value, these
  // names may begin with "-".
  for (int at : {input, output, tmpdir})
    if (at > 0 && (at + 1 >= argc - 1))
      print_usage();
  const int option_positions[] = {create, log, quiet, input, output, tmpdir};
  // A single option must be the first word, so "example.cfg -quiet" is refused: -quiet stands at
  // 2.
  if (options == 1) {
    for (int at : option_positions)
      if (at > 0 && at != 1)
        print_usage();
  } else if (options > 1) {
    // With several options, none may stand in the last two words. In "-quiet -input a.img x.cfg"
    // argc is 5, and the positions 1 and 2 are below 3.
    for (int at : option_positions)
      if (at > 0 && at >= argc - 2)
        print_usage();
  }

  if (log > 0) {
    std::snprintf(logFile, sizeof logFile, "%s", argv[log + 1]);
    // snprintf has cut a name that is too long by now, but the program returns before the
    // shortened name is opened.
    if (std::strlen(argv[log + 1]) >= sizeof logFile) {
      std::fprintf(stderr, "Log file name too long: %s\n", argv[log + 1]);
      return 1;
    }
  } else {
    std::snprintf(logFile, sizeof logFile, "%s", private_file("qor_quorvane", ".log").c_str());
  }
  fLog = FOPEN(logFile, "a");
  logflag = 1;
  // -real-quiet takes precedence over -quiet, which takes precedence over normal output.
  quietflag = real_quiet ? 2 : quiet > 0 ? 1 : 0;

  std::string config = argv[argc - 1];
  // Without an override this block is skipped and the user's file is passed on directly. With one,
  // the file is read but not written to; the changes go into the private copy.
  if (input > 0 || output > 0 || tmpdir > 0) {
    convert_config *cfg = read_convert_config(config.c_str());
    // A configuration that cannot be read ends the run with status 1 before a copy is made.
    if (!cfg) {
      qorPrintStatus("Couldn't find config file: %s\n", config.c_str());
      return 1;
    }
    cfg->general->short_config = 1;
    // Takes the pointer by reference so that the field in the configuration itself changes. The
    // old text is released first, and the new one is a heap copy: a pointer into argv must not be
    // stored, as these fields are released with FREE.
    auto replace = [](char *&field, const char *value) {
      FREE(field);
      field = STRDUP(value);
    };
    if (input > 0)
      replace(cfg->general->in_name, argv[input + 1]);
    if (output > 0)
      replace(cfg->general->out_name, argv[output + 1]);
    if (tmpdir > 0)
      replace(cfg->general->tmp_dir, argv[tmpdir + 1]);
    // From here config names the private copy, so the later steps use it without knowing about the
    // override. The copy has to be written before cfg is released.
    config = private_file("qor_quorvane", ".cfg");
    write_convert_config(config.c_str(), cfg);
    free_convert_config(cfg);
  }
  qorSplashScreen(argc, argv);

  // Built after the override block, so that it holds the name finally chosen. The buffer gives the
  // workflow calls writable text, and the NUL must be added because a vector does not supply one.
  std::vector<char> config_name(config.begin(), config.end());
  config_name.push_back('\0');
  // The names given here are taken as they are: the configuration file
  // written above trims the blanks around its values.
  const auto given = [&](int at) { return at > 0 ? argv[at + 1] : nullptr; };
  // Creating passes just the file name and the DEM flag. Running also passes the three names
  // straight from argv, null where the option was not given, so that blanks at their ends are
  // kept.
  const int result = create > 0 ? qor_convert_ext(1, config_name.data(), save_dem)
                                : qor_convert_with_names(config_name.data(), save_dem, given(input),
                                                         given(output), given(tmpdir));

  // The log is closed after the workflow has returned, and the globals are cleared so that nothing
  // writes to it afterwards.
  if (fLog) {
    FCLOSE(fLog);
    fLog = nullptr;
  }
  logflag = 0;
  // A result of 1 becomes exit status 1; other values give 0.
  return result == 1 ? 1 : 0;
}
