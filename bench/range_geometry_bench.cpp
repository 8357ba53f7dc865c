// Slant range to ground range and map-projected to slant range of a square
// REAL32 product. Each run is a child process, so that its wall time and peak
// resident size are its own.
//
// Usage: range_geometry_bench [SIZE (default 10000)] [WORK DIRECTORY (default /tmp)]

#include "range_geometry.h"

#include "bench_support.h"
#include "geolocate.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qor_bench;

int main(int argc, char **argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string work =
      std::string(argc > 2 ? argv[2] : "/tmp") + "/range_geometry_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(work);
  quietflag = 2;

  // An ERS-like slant-range product.
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr slant = slant_scene(orbit, size);
  slant->sar->satellite_height = 7078137.0;
  write_product(work + "/slant", slant.get(),
                [](int l, int s) { return static_cast<float>(1 + (l * 7 + s * 3) % 1000); });

  // A UTM product of 10 m pixels around the scene the orbit sees, carrying
  // the orbit ('P').
  geo_test::MetaPtr seen = geo_test::slant_record(orbit, 1000, 1000);
  double lat = 0, lon = 0;
  meta_get_latLon(seen.get(), 500, 500, 0.0, &lat, &lon);
  const int zone = static_cast<int>((lon + 180) / 6) + 1;
  double cx = 0, cy = 0;
  latLon2UTM_zone(lat, lon, 0.0, zone, &cx, &cy);
  geo_test::MetaPtr map = geo_test::slant_record(orbit, size, size);
  map->general->band_count = 1;
  map->general->data_type = REAL32;
  map->general->x_pixel_size = map->general->y_pixel_size = 10.0;
  map->general->center_latitude = lat;
  map->general->center_longitude = lon;
  map->sar->image_type = 'P';
  map->sar->azimuth_time_per_pixel = 0.0015;
  map->projection = meta_projection_init();
  meta_projection *p = map->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->startX = cx - 5.0 * size;
  p->startY = cy + 5.0 * size;
  p->perX = 10.0;
  p->perY = -10.0;
  std::snprintf(p->units, sizeof p->units, "meters");
  p->hem = lat > 0 ? 'N' : 'S';
  p->datum = WGS84_DATUM;
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245;
  p->height = 0;
  p->param.utm.zone = zone;
  p->param.utm.false_easting = 500000;
  p->param.utm.false_northing = lat > 0 ? 0 : 10000000;
  p->param.utm.lat0 = 0;
  p->param.utm.lon0 = (zone - 1) * 6.0 - 177.0;
  p->param.utm.scale_factor = 0.9996;
  write_product(work + "/map", map.get(),
                [](int l, int s) { return static_cast<float>(1 + (l * 5 + s * 11) % 1000); });

  std::printf("range_geometry_bench: %d x %d REAL32\n", size, size);
  report("slant_to_ground (12.5 m)", in_child([&] {
           return slant_to_ground_pixsiz((work + "/slant").c_str(), (work + "/ground").c_str(),
                                         12.5f) == 1
                      ? 0
                      : 1;
         }));
  report("to_slant (UTM, 10 m)", in_child([&] {
           return to_slant((work + "/map").c_str(), (work + "/back").c_str());
         }));
  std::filesystem::remove_all(work);
  return 0;
}
