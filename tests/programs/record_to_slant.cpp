// to_slant with its library calls replaced by a record of the arguments.

#include <cstdio>

#define to_slant record_to_slant
#define to_slant_pixsiz record_to_slant_pixsiz
#include "../../src/tools/to_slant/main.cpp"
#undef to_slant
#undef to_slant_pixsiz

int record_to_slant(const char *infile, const char *outfile) {
  std::printf("to_slant(%s, %s)\n", infile, output_shown_name(outfile).c_str());
  return 0;
}
int record_to_slant_pixsiz(const char *infile, const char *outfile, double pixel_size) {
  std::printf("to_slant_pixsiz(%s, %s, %g)\n", infile, output_shown_name(outfile).c_str(),
              pixel_size);
  return 0;
}
