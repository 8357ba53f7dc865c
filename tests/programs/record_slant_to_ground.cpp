// slant_to_ground with its library call replaced by a record of the
// arguments.

#include <cstdio>

#define slant_to_ground_pixsiz record_slant_to_ground_pixsiz
#include "../../src/tools/slant_to_ground/main.cpp"
#undef slant_to_ground_pixsiz

int record_slant_to_ground_pixsiz(const char *infile, const char *outfile, float size) {
  std::printf("slant_to_ground_pixsiz(%s, %s, %g)\n", infile, output_shown_name(outfile).c_str(),
              size);
  return 1;
}
