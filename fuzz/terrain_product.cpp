// The terrain and geocoding steps on a product from outside (geoid_correct,
// slant_to_ground, to_slant, qor_geocode, the workflow's terrain and
// geocoding steps): each reads the product's ".meta" and ".img" as a user
// hands them. The first input byte picks the step (its value modulo 7: the
// geoid added to a DEM, a DEM's holes filled, slant to ground range, ground
// to slant range, any geometry to slant range, geocoding to latitude and
// longitude, geocoding to the UTM zone of the scene), and the next factor
// of 2 the geocoder's force flag; the ".meta" text and the raster follow,
// cut at a line "--".

#include "fuzz_support.h"

#include "dem_holes.h"
#include "qor.h"
#include "qor_geocode.h"
#include "range_geometry.h"

#include <cmath>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string share = [] {
    const std::string dir = qor_fuzz::scratch_share_dir({});
    qor_fuzz::link_share_files({"WW15MGH.DAC"});
    return dir;
  }();
  if (size < 1)
    return 0;
  const int step = data[0] % 7;
  const int force = data[0] / 7 % 2;
  std::string_view parts[2];
  qor_fuzz::split_input(data + 1, size - 1, parts, 2);
  const std::string meta = qor_fuzz::write_file("in.meta", parts[0]);
  qor_fuzz::write_file("in.img", parts[1]);
  const std::string in = meta.substr(0, meta.size() - 5);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] {
    switch (step) {
    case 0:
      geoid_correct(in.c_str(), out.c_str());
      break;
    case 1:
      interp_dem_holes_file(in.c_str(), out.c_str(), -900.0f, 0);
      break;
    case 2:
      slant_to_ground(in.c_str(), out.c_str());
      break;
    case 3:
      gr2sr(in.c_str(), out.c_str());
      break;
    case 4:
      to_slant(in.c_str(), out.c_str());
      break;
    case 5: {
      project_parameters_t pps{};
      qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, force, RESAMPLE_BILINEAR, 0.0, WGS84_DATUM, -1,
                  nullptr, in.c_str(), out.c_str(), 0.0f, 0);
      break;
    }
    default: {
      // The zone and its origin from the scene, as qor_geocode_utm takes them.
      project_parameters_t pps{};
      pps.utm.zone = META_UNSET_INT;
      pps.utm.lat0 = pps.utm.lon0 = pps.utm.false_easting = pps.utm.false_northing =
          pps.utm.scale_factor = NAN;
      qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, force, RESAMPLE_BILINEAR, 0.0, WGS84_DATUM,
                  -1, nullptr, in.c_str(), out.c_str(), 0.0f, 0);
    }
    }
  });
  qor_fuzz::clear_scratch({}, {"in.meta", "in.img"});
  return 0;
}
