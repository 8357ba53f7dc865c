// reproject_cli: converts a list of points from one map projection (or
// latitude/longitude, "latlon") into another.

#include "point_convert.h"
#include "cla.h"
#include "point_file.h"

#include "qor.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace {

// Exits with status 1, the same status main() returns when no point could be converted.
[[noreturn]] void usage() {
  std::printf(
      "Usage:\n     reproject_cli <source proj file> <target proj file> <infile> <outfile>\n\n"
      "The projection files are searched for in the current directory first, then\n"
      "in the share directory. Use \"latlon\" for the latitude/longitude projection\n"
      "(latitude first, in degrees).\n\n"
      "The output file is created by the tool; use \"stdout\" to send the output to\n"
      "standard output.\n\n"
      "The input file may use comma, semicolon, or whitespace to separate values.\n"
      "The input file should contain one point (2 or 3 values, as below) per line.\n"
      "The input file can use 2 or 3 values per line, the third value is the\n"
      "height, 0 is used if only 2 values are present.\n"
      "Lines starting with # and empty lines are copied to the output unchanged.\n\n"
      "Examples:\n"
      "     64.5 -147.5\n"
      "     64.5,-147.5,120\n"
      "     475982.06;7152827.05\n\n");
  std::exit(1);
}

// Returns a projection that is ready for PointConverter::begin(). The name "latlon", in any case,
// is taken before any file is looked for, so a projection file of that name is not reached.
point_projection read_projection(const char *name) {
  point_projection p{};
  if (strcasecmp(name, "latlon") == 0) {
    p.type = LAT_LONG_PSEUDO_PROJECTION;
    p.datum = WGS84_DATUM;
    return p;
  }
  // Set before the parser gets its address, so WGS84 remains when the parser writes no datum.
  p.datum = WGS84_DATUM;
  spheroid_type_t spheroid = UNKNOWN_SPHEROID;
  char *err = nullptr;
  if (!parse_proj_args_file(name, &p.params, &p.type, &p.datum, &spheroid, &err)) {
    // The message is copied so that err can be released before qorPrintError, after which the
    // function does not expect to go on.
    const std::string message = err ? err : "Cannot read the projection file.";
    FREE(err);
    qorPrintError("%s\n", message.c_str());
  }
  // Null is passed for both functions because only the answer whether the type is supported
  // matters. Asking here stops the run before any output is begun.
  if (!point_convert::projection_functions(p.type, nullptr, nullptr)) {
    char *type = proj2str(p.type);
    const std::string text = type;
    FREE(type);
    qorPrintError("Projection file %s: the projection type %s cannot be used for converting "
                  "points.\n",
                  name, text.c_str());
  }
  return p;
}

} // namespace

int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  if (real_quiet)
    quietflag = 2;
  if (argc != 5)
    usage();
  const char *in_file = argv[3], *out_file = argv[4];
  const point_projection source = read_projection(argv[1]);
  const point_projection target = read_projection(argv[2]);
  // Tested before the output is staged, so a mistyped input name leaves an existing output as it
  // was.
  if (!fileExists(in_file))
    qorPrintError("Input file not found: %s\n", in_file);

  point_convert::PointConverter converter;
  converter.begin(source, target);
  FILE *in = FOPEN(in_file, "r");
  const bool to_stdout = strcasecmp(out_file, "stdout") == 0;
  // A file is written under a private name beside it and moved into place
  // when complete.
  std::unique_ptr<OutputStage> stage;
  if (!to_stdout)
    stage = start_output_file(out_file);
  FILE *out = to_stdout ? stdout : FOPEN(stage->staged().c_str(), "w");
  const int converted = convert_point_file(converter, in, out);
  FCLOSE(in);
  if (to_stdout) {
    // Standard output is flushed but not closed, as it was not opened here.
    std::fflush(stdout);
  } else {
    // Closing comes first, so that buffered text is in the staged file before it is moved into
    // place.
    FCLOSE(out);
    finish_output_file(*stage, out_file);
  }
  // A list without a single valid point gives status 1, although its copied lines have already
  // been written to the output.
  if (converted > 0) {
    qorPrintStatus("Done.  Projected %d point%s from %s.\n", converted, converted == 1 ? "" : "s",
                   in_file);
    return 0;
  }
  qorPrintStatus("No valid lines found in %s.\n", in_file);
  return 1;
}
