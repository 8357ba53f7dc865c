/*
 * Builds metadata records with known georeferencing and writes them with samples whose value tells
 * their band, line and sample. A test takes a record from a builder, fills its general block with
 * name_bands, changes single fields and then calls write, which sizes the samples from the
 * finished record. Changes to the image type must follow name_bands, which overwrites it. Exported
 * files are read back with slurp.
 */
#ifndef QOR_TESTS_EXPORT_FORMATS_FIXTURE_H
#define QOR_TESTS_EXPORT_FORMATS_FIXTURE_H

// Products for the ENVI, PolSARpro, netCDF and HDF5 export tests: a
// map-projected record of each kind and slant-range records over a synthetic
// orbit placed where a test needs the scene.

#include "../geolocation/geo_fixtures.h"
#include "export_fixture.h"
#include "export_formats.h"
#include "geolocate.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace formats_test {

using geo_test::MetaPtr;

// Reads in binary so that sample files compare byte for byte. A file that cannot be opened gives
// an empty string and no failure.
inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The count must agree with the number of names in the list, as nothing here compares them.
inline void name_bands(meta_parameters *m, int bands, const std::string &list,
                       data_type_t type = REAL32) {
  meta_general *g = m->general;
  g->band_count = bands;
  g->data_type = type;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  // A list longer than the field is cut to fit and still ends in a null.
  std::snprintf(g->bands, sizeof g->bands, "%s", list.c_str());
  std::snprintf(g->sensor, sizeof g->sensor, "%s", "ERS-2");
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "%s", "SAR");
  std::snprintf(g->mode, sizeof g->mode, "%s", "STD");
  std::snprintf(g->basename, sizeof g->basename, "%s", "scene");
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%s", "15-Mar-2010, 10:20:30");
  g->orbit_direction = 'D';
}

// A UTM zone 33 north product (WGS84) of lines x samples with 30 m pixels.
inline MetaPtr utm_record(int lines, int samples, char hem = 'N') {
  MetaPtr m =
      geo_test::projected_record(UNIVERSAL_TRANSVERSE_MERCATOR, 400000.0,
                                 hem == 'N' ? 5500000.0 : 6000000.0, 30.0, -30.0, lines, samples);
  meta_projection *p = m->projection;
  p->hem = hem;
  p->param.utm.zone = 33;
  // The central meridian of a zone is 6 x zone - 183 degrees, which is 15 for zone 33.
  p->param.utm.lon0 = 15.0;
  p->param.utm.lat0 = 0.0;
  p->param.utm.scale_factor = 0.9996;
  p->param.utm.false_easting = 500000.0;
  // Less this offset, the southern corner northing of 6000000 lies 4000 km south of the equator.
  p->param.utm.false_northing = hem == 'N' ? 0.0 : 10000000.0;
  m->general->center_latitude = hem == 'N' ? 49.6 : -35.0;
  return m;
}

// The corner lies 200 km from the pole along both axes, so a small product stays close to it.
inline MetaPtr ps_record(int lines, int samples, bool north) {
  MetaPtr m = geo_test::projected_record(POLAR_STEREOGRAPHIC, -200000.0, 200000.0, 100.0, -100.0,
                                         lines, samples);
  meta_projection *p = m->projection;
  p->hem = north ? 'N' : 'S';
  p->param.ps.slat = north ? 70.0 : -71.0;
  p->param.ps.slon = north ? -45.0 : 0.0;
  p->param.ps.is_north_pole = north ? 1 : 0;
  p->param.ps.false_easting = 0.0;
  p->param.ps.false_northing = 0.0;
  return m;
}

inline MetaPtr albers_record(int lines, int samples) {
  MetaPtr m = geo_test::projected_record(ALBERS_EQUAL_AREA, -100000.0, 1200000.0, 50.0, -50.0,
                                         lines, samples);
  meta_projection *p = m->projection;
  p->hem = 'N';
  p->param.albers.std_parallel1 = 29.5;
  p->param.albers.std_parallel2 = 45.5;
  p->param.albers.center_meridian = -96.0;
  p->param.albers.orig_latitude = 23.0;
  p->param.albers.false_easting = 0.0;
  p->param.albers.false_northing = 0.0;
  return m;
}

// Samples 1000 x band + 10 x line + sample.
inline std::vector<float> ramp(const meta_parameters *m) {
  const meta_general *g = m->general;
  std::vector<float> v;
  // Whole bands follow one another, and the sample index runs fastest.
  for (int b = 0; b < g->band_count; ++b)
    for (int l = 0; l < g->line_count; ++l)
      for (int s = 0; s < g->sample_count; ++s)
        v.push_back(static_cast<float>(1000 * b + 10 * l + s));
  return v;
}

inline void write(const std::string &base, const meta_parameters *m) {
  qor_test::write_product(base, m, ramp(m));
}

// A slant-range record over the synthetic orbit whose scene centre lies at
// the given latitude and longitude (approximately), on an ascending pass.
inline MetaPtr slant_record_at(double lat, double lon, int lines = 120, int samples = 90) {
  geo_test::SyntheticOrbit orbit;
  // On a circular orbit sin(latitude) = sin(inclination) x sin(u0), so the latitude must not
  // exceed what the inclination reaches, or asin gives NaN.
  orbit.u0 = std::asin(std::sin(lat * geo_test::kD2R) / std::sin(orbit.inclination));
  MetaPtr m = geo_test::slant_record(orbit, lines, samples);
  m->sar->azimuth_time_per_pixel = 0.1;
  double la = 0, lo = 0;
  meta_get_latLon(m.get(), lines / 2.0, samples / 2.0, 0.0, &la, &lo);
  // The first record serves to measure how far its centre misses the target. The node takes up the
  // longitude error and u0 the latitude error, and the record is then built again.
  orbit.node += (lon - lo) * geo_test::kD2R;
  orbit.u0 -= (la - lat) * geo_test::kD2R;
  m = geo_test::slant_record(orbit, lines, samples);
  // The second record is a new one, so the pixel time has to be set again.
  m->sar->azimuth_time_per_pixel = 0.1;
  return m;
}

} // namespace formats_test

#endif // QOR_TESTS_EXPORT_FORMATS_FIXTURE_H
