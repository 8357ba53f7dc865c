// reproject_cli: converts a list of points from one map projection (or
// latitude/longitude, "latlon") into another.

#include "point_convert.h"

#include "qor.h"
#include "qor_meta.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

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

point_projection read_projection(const char *name) {
  point_projection p{};
  if (strcasecmp(name, "latlon") == 0) {
    p.type = LAT_LONG_PSEUDO_PROJECTION;
    p.datum = WGS84_DATUM;
    return p;
  }
  p.datum = WGS84_DATUM;
  spheroid_type_t spheroid = UNKNOWN_SPHEROID;
  char *err = nullptr;
  if (!parse_proj_args_file(name, &p.params, &p.type, &p.datum, &spheroid, &err)) {
    const std::string message = err ? err : "Cannot read the projection file.";
    FREE(err);
    qorPrintError("%s\n", message.c_str());
  }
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

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc != 5)
    usage();
  const char *in_file = argv[3], *out_file = argv[4];
  const point_projection source = read_projection(argv[1]);
  const point_projection target = read_projection(argv[2]);
  if (!fileExists(in_file))
    qorPrintError("Input file not found: %s\n", in_file);

  point_convert::PointConverter converter;
  converter.begin(source, target);
  FILE *in = FOPEN(in_file, "r");
  const bool to_stdout = strcasecmp(out_file, "stdout") == 0;
  // A file is written under a temporary name and renamed when complete.
  const std::string tmp_name = std::string(out_file) + ".tmp";
  FILE *out = to_stdout ? stdout : FOPEN(tmp_name.c_str(), "w");

  std::string line;
  int line_number = 0, converted = 0;
  while (qor_read_line(in, line)) {
    ++line_number;
    while (!line.empty() && is_space(line.back()))
      line.pop_back();
    double a = 0, b = 0, c = 0;
    if (line.size() > 200) {
      qorPrintStatus("Lengthy line %d ignored.\n", line_number);
      std::fprintf(out, "%s\n", line.c_str());
    } else if (line.empty() || line[0] == '#') {
      std::fprintf(out, "%s\n", line.c_str());
    } else if (!point_convert::parse_point_line(line.c_str(), &a, &b, &c)) {
      qorPrintStatus("Invalid line %d ignored.\n", line_number);
      std::fprintf(out, "%s\n", line.c_str());
    } else {
      int zone = 0;
      const std::string point = converter.convert(a, b, c, &zone);
      if (zone)
        qorPrintStatus("Zone: %d\n", zone);
      std::fputs(point.c_str(), out);
      ++converted;
    }
  }
  FCLOSE(in);
  if (to_stdout) {
    std::fflush(stdout);
  } else {
    if (std::fflush(out) != 0 || std::ferror(out)) {
      std::fclose(out);
      std::remove(tmp_name.c_str());
      qorPrintError("Cannot write the output file %s.\n", out_file);
    }
    FCLOSE(out);
    if (std::rename(tmp_name.c_str(), out_file) != 0) {
      std::remove(tmp_name.c_str());
      qorPrintError("Cannot write the output file %s.\n", out_file);
    }
  }
  if (converted > 0) {
    qorPrintStatus("Done.  Projected %d point%s from %s.\n", converted, converted == 1 ? "" : "s",
                   in_file);
    return 0;
  }
  qorPrintStatus("No valid lines found in %s.\n", in_file);
  return 1;
}
