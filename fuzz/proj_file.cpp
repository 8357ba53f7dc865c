// Projection parameter files through both readers.

#include "fuzz_support.h"

#include "libqor_proj.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.proj", data, size);
  qor_fuzz::guarded([&] {
    project_parameters_t pps;
    projection_type_t type;
    datum_type_t datum = WGS84_DATUM;
    spheroid_type_t spheroid = WGS84_SPHEROID;
    char *err = nullptr;
    parse_proj_args_file(path.c_str(), &pps, &type, &datum, &spheroid, &err);
    FREE(err);
  });
  qor_fuzz::guarded([&] {
    project_parameters_t pps;
    projection_type_t type;
    datum_type_t datum = WGS84_DATUM;
    spheroid_type_t spheroid = WGS84_SPHEROID;
    read_proj_file(path.c_str(), &pps, &type, &datum, &spheroid);
  });
  return 0;
}
