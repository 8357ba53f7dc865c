// reproject_cli's point file loop: the input is a projection parameter file
// (".proj" text), then after a line "--" the point list, converted from
// latitude/longitude into that projection; an input whose first byte is odd
// converts from the projection back to latitude/longitude.

#include "fuzz_support.h"

#include "point_file.h"

#include "libqor_proj.h"
#include "qor.h"
#include "qor_meta.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string proj = qor_fuzz::write_file("map.proj", parts[0]);
  const std::string points = qor_fuzz::write_file("points.txt", parts[1]);
  const std::string out_name = qor_fuzz::scratch_dir() + "/points.out";
  const bool backwards = size > 0 && (data[0] & 1);
  qor_fuzz::guarded([&] {
    point_projection map{};
    map.datum = WGS84_DATUM;
    spheroid_type_t spheroid = UNKNOWN_SPHEROID;
    char *err = nullptr;
    const bool read = parse_proj_args_file(proj.c_str(), &map.params, &map.type, &map.datum,
                                           &spheroid, &err) != 0;
    FREE(err);
    if (!read || !point_convert::projection_functions(map.type, nullptr, nullptr))
      return;
    point_projection latlon{};
    latlon.type = LAT_LONG_PSEUDO_PROJECTION;
    latlon.datum = WGS84_DATUM;
    point_convert::PointConverter converter;
    if (!(backwards ? converter.begin(map, latlon) : converter.begin(latlon, map)))
      return;
    FILE *in = FOPEN(points.c_str(), "r");
    FILE *out = FOPEN(out_name.c_str(), "w");
    convert_point_file(converter, in, out);
    FCLOSE(in);
    FCLOSE(out);
  });
  return 0;
}
