// Runs one AVNIR-2, SMAP or Seasat import, so that tests can watch its
// output streams, exit status, working directory and temporary directory.
//
//   import_hdf5_avnir_child avnir IN OUT
//   import_hdf5_avnir_child smap IN OUT [UL_LAT UL_LON LR_LAT LR_LON]
//   import_hdf5_avnir_child seasat IN OUT

#include "import_avnir.h"
#include "import_hdf5.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  if (argc < 4)
    return 2;
  const char *kind = argv[1];
  if (std::strcmp(kind, "avnir") == 0) {
    import_jaxa_L0(argv[2], argv[3]);
  } else if (std::strcmp(kind, "smap") == 0) {
    float c[4] = {NAN, NAN, NAN, NAN};
    for (int i = 0; i < 4 && 4 + i < argc; ++i)
      c[i] = std::strtof(argv[4 + i], nullptr);
    import_smap(argv[2], argv[3], c[0], c[1], c[2], c[3]);
  } else if (std::strcmp(kind, "seasat") == 0) {
    import_seasat_h5(argv[2], argv[3]);
  } else {
    return 2;
  }
  return 0;
}
