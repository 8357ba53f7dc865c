// Runs one vector conversion from a configuration file, as the KML overlay
// does in its own process: the tests judge the exit status, the messages and
// the files a conversion leaves.
//
//   vector_convert_run CONFIG   0 when the conversion succeeded, 3 when
//                               CONFIG cannot be read, 1 otherwise

#include "qor.h"
#include "qor_vector.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vector_convert_run CONFIG\n");
    return 2;
  }
  vector_convert_config *cfg = read_vector_convert_config(argv[1]);
  if (!cfg) {
    std::fprintf(stderr, "Cannot read the configuration file %s\n", argv[1]);
    return 3;
  }
  const int result = vector_convert(cfg);
  FREE(cfg);
  return result == 1 ? 0 : 1;
}
