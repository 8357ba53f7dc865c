// Point lists of the projection point converter: every line through the
// line grammar and, when it parses, through a conversion from latitude/
// longitude into UTM (zone from the first point) and from Albers back to
// latitude/longitude.

#include "fuzz_support.h"

#include "point_convert.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  qor_fuzz::guarded([&] {
    point_projection latlon{}, utm{}, albers{};
    latlon.type = LAT_LONG_PSEUDO_PROJECTION;
    latlon.datum = WGS84_DATUM;
    utm.type = UNIVERSAL_TRANSVERSE_MERCATOR;
    utm.datum = WGS84_DATUM;
    albers.type = ALBERS_EQUAL_AREA;
    albers.datum = NAD83_DATUM;
    albers.params.albers = {29.5, 45.5, -96.0, 23.0, 0.0, 0.0};
    point_convert::PointConverter to_utm, from_albers;
    to_utm.begin(latlon, utm);
    from_albers.begin(albers, latlon);
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos)
        nl = text.size();
      const std::string line = text.substr(pos, nl - pos);
      pos = nl + 1;
      double a = 0, b = 0, c = 0;
      if (!point_convert::parse_point_line(line.c_str(), &a, &b, &c))
        continue;
      int zone = 0;
      to_utm.convert(a, b, c, &zone);
      from_albers.convert(a, b, c, nullptr);
    }
  });
  return 0;
}
