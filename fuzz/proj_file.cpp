// Projection parameter files through both readers, and through the
// command-line option that reads one ("-read-proj-file") together with the
// option that writes the parameters back out ("-write-proj-file"), whose
// file is read again; then its datum and its spheroid alone, as the
// workbench takes them from a projection file it offers.

#include "fuzz_support.h"

#include "libqor_proj.h"
#include "qor_meta.h"

#include <cstdio>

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
  const std::string written = qor_fuzz::scratch_dir() + "/out.proj";
  qor_fuzz::guarded([&] {
    std::string args[] = {"prog", "-read-proj-file", path, "-write-proj-file", written, "x"};
    char *argv_storage[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                            args[4].data(), args[5].data(), nullptr};
    int argc = 6;
    char **argv = argv_storage;
    projection_type_t type;
    datum_type_t datum = WGS84_DATUM;
    spheroid_type_t spheroid = WGS84_SPHEROID;
    int wrote = 0;
    project_parameters_t *pps =
        parse_projection_options(&argc, &argv, &type, &datum, &spheroid, &wrote);
    FREE(pps);
    if (wrote) {
      project_parameters_t back;
      char *err = nullptr;
      parse_proj_args_file(written.c_str(), &back, &type, &datum, &spheroid, &err);
      FREE(err);
    }
  });
  for (bool spheroid : {false, true})
    qor_fuzz::guarded([&] {
      FILE *fp = std::fopen(path.c_str(), "r");
      if (!fp)
        return;
      if (spheroid)
        (void)get_spheroid(fp);
      else
        (void)get_datum(fp);
      std::fclose(fp);
    });
  qor_fuzz::remove_file("out.proj");
  return 0;
}
