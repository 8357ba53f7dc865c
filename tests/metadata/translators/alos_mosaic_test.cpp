// ALOS PALSAR mosaic header to the metadata record. Map coordinates were
// worked out with cs2cs: WGS84 latitude/longitude to UTM zone 54 on the
// ellipsoid the projection library gives ITRF97 UTM grids (a = 6378136 m,
// 1/f = 298.2528076171875).

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct MetaFree {
  // The tests own the records that alos_mosaic2meta returns; this frees them on every way out of a
  // test.
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// N is deduced from the array, so the size cannot disagree with the field. A shorter text is
// followed by zeros, and a longer one is cut at N characters.
template <std::size_t N> void put(char (&field)[N], const char *text) {
  // A text that fills its field has no terminator, as the header reader
  // may leave it.
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// A 4500 x 4500 tile of 25 m pixels in UTM zone 54 whose first corner lies
// at 35.5N 139.2E.
alos_mosaic_header tile() {
  alos_mosaic_header h{};
  put(h.basename, "N36E139_07_MOS");
  put(h.acquisition_date, "20070701");
  put(h.mode, "FBDHH");
  put(h.sensor, "ALOS");
  put(h.sensor_name, "PALSAR");
  h.pixel_size = 25.0;
  put(h.orbit_direction, "Ascending");
  // Corners 1 and 2 share the northern latitude and 3 and 4 the southern one, going round the tile
  // from the west, so 4 lies below 1.
  h.corner1_lat = 35.5, h.corner1_lon = 139.2;
  h.corner2_lat = 35.5, h.corner2_lon = 139.6;
  h.corner3_lat = 35.1, h.corner3_lon = 139.6;
  h.corner4_lat = 35.1, h.corner4_lon = 139.2;
  put(h.projection, "UTM");
  h.utm_lat0 = 0.0, h.utm_lon0 = 141.0;
  h.ps_slat = -71.0, h.ps_slon = 0.0;
  put(h.hemisphere, "NORTH");
  h.utm_zone = 54;
  h.std_parallel1 = 30.0, h.std_parallel2 = 40.0;
  h.pixel_spacing_x = 25.0, h.pixel_spacing_y = 25.0;
  put(h.datum, "ITRF97");
  put(h.ellipsoid, "GRS80");
  // The axes are in kilometres here and in metres in the record.
  h.semi_major_km = 6378.137;
  h.semi_minor_km = 6356.7523141;
  h.cal_factor = -83.0;
  h.sample_count = 4500;
  h.line_count = 4500;
  put(h.processor, "JAXA EORC");
  return h;
}

TEST(AlosMosaic, UtmTile) {
  alos_mosaic_header h = tile();
  Meta meta(alos_mosaic2meta(&h));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "N36E139_07_MOS");
  EXPECT_STREQ(g->sensor, "ALOS");
  EXPECT_STREQ(g->sensor_name, "PALSAR");
  // Only the first three letters of "FBDHH" are kept as the mode.
  EXPECT_STREQ(g->mode, "FBD");
  EXPECT_STREQ(g->processor, "JAXA EORC");
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->image_data_type, MOSAIC);
  EXPECT_EQ(g->radiometry, r_AMP);
  EXPECT_STREQ(g->acquisition_date, "20070701");
  EXPECT_EQ(g->orbit_direction, 'A');
  EXPECT_EQ(g->band_count, 1);
  EXPECT_STREQ(g->bands, "MOSAIC");
  EXPECT_EQ(g->line_count, 4500);
  EXPECT_EQ(g->sample_count, 4500);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 25.0);
  EXPECT_DOUBLE_EQ(g->re_major, 6378137.0);
  // Compared with a tolerance because the step from kilometres to metres is a multiplication that
  // can round in the last digits.
  EXPECT_NEAR(g->re_minor, 6356752.3141, 1e-6);
  EXPECT_EQ(meta->sar, nullptr);

  const meta_location *l = meta->location;
  EXPECT_DOUBLE_EQ(l->lat_start_near_range, 35.5);
  EXPECT_DOUBLE_EQ(l->lon_start_far_range, 139.6);
  EXPECT_DOUBLE_EQ(l->lat_end_far_range, 35.1);   // line 23
  EXPECT_DOUBLE_EQ(l->lon_end_near_range, 139.2); // line 26

  ASSERT_NE(meta->calibration, nullptr);
  EXPECT_EQ(meta->calibration->type, alos_cal);
  ASSERT_NE(meta->calibration->alos, nullptr);
  EXPECT_DOUBLE_EQ(meta->calibration->alos->cf_hh, -83.0);
  // The header has one calibration factor. It goes to HH alone, and the other polarizations stay
  // NaN so they cannot pass for calibrated ones.
  EXPECT_TRUE(std::isnan(meta->calibration->alos->cf_hv));
  EXPECT_TRUE(std::isnan(meta->calibration->alos->cf_vv));

  const meta_projection *p = meta->projection;
  // Ends the test on a missing block, before the pointer is used below.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(p->param.utm.zone, 54);
  EXPECT_DOUBLE_EQ(p->param.utm.scale_factor, 0.9996);
  EXPECT_DOUBLE_EQ(p->param.utm.lon0, 141.0);
  EXPECT_DOUBLE_EQ(p->param.utm.false_northing, 0.0);
  EXPECT_DOUBLE_EQ(p->perX, 25.0);
  // Negative because the line number grows southward while the northing falls.
  EXPECT_DOUBLE_EQ(p->perY, -25.0);
  EXPECT_STREQ(p->units, "meters");
  EXPECT_EQ(p->hem, 'N');
  EXPECT_EQ(p->datum, ITRF97_DATUM);
  EXPECT_EQ(p->spheroid, GRS1980_SPHEROID);
  EXPECT_DOUBLE_EQ(p->height, 0.0);
  // Map position in metres of corner 1, 35.5N 139.2E, accepted to within a millimetre.
  EXPECT_NEAR(p->startX, 336743.623765, 0.001);
  EXPECT_NEAR(p->startY, 3929981.975209, 0.001);
  // Centre: 2250 pixels right and down of the first corner.
  EXPECT_NEAR(g->center_latitude, 35.000556414, 1e-8);
  // Half the tile is 2250 x 25 m = 56250 m, so the centre is at x = 336743.62 + 56250 = 392993.62
  // and y = 3929981.98 - 56250 = 3873731.98 before it is turned back into degrees.
  EXPECT_NEAR(g->center_longitude, 139.827368784, 1e-8);
}

TEST(AlosMosaic, ProjectionCodes) {
  struct Case {
    const char *code;
    int type;
  };
  // The mixed case shows that the codes are compared without regard to case.
  const Case cases[] = {{"ps", POLAR_STEREOGRAPHIC},
                        {"LCC", LAMBERT_CONFORMAL_CONIC},
                        {"MER", MERCATOR},
                        {"eqr", EQUI_RECTANGULAR}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    alos_mosaic_header h = tile();
    put(h.projection, c.code);
    // The warning about a projection that cannot be evaluated goes to standard output. Capturing
    // ends right after the conversion, so a failed check below cannot leave it switched on.
    testing::internal::CaptureStdout();
    Meta meta(alos_mosaic2meta(&h));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(meta->projection, nullptr);
    const meta_projection *p = meta->projection;
    EXPECT_EQ(p->type, c.type);
    // The first switch checks whether a map origin could be worked out, the second which header
    // fields reached the parameters. The projection block exists in both outcomes, so its
    // parameters are checked even when startX is NaN.
    switch (c.type) {
    case POLAR_STEREOGRAPHIC:
    case LAMBERT_CONFORMAL_CONIC:
      // No ITRF97 form of these projections: warned about, no map origin.
      EXPECT_NE(out.find("cannot be evaluated"), std::string::npos) << out;
      EXPECT_TRUE(std::isnan(p->startX));
      EXPECT_TRUE(std::isnan(meta->general->center_latitude));
      break;
    default:
      EXPECT_TRUE(std::isfinite(p->startX));
      EXPECT_TRUE(std::isfinite(meta->general->center_latitude));
      break;
    }
    switch (c.type) {
    case POLAR_STEREOGRAPHIC:
      EXPECT_DOUBLE_EQ(p->param.ps.slat, -71.0);
      // South pole, in line with the standard parallel of -71, although the hemisphere text of the
      // tile is NORTH.
      EXPECT_EQ(p->param.ps.is_north_pole, 0);
      break;
    case LAMBERT_CONFORMAL_CONIC:
      EXPECT_DOUBLE_EQ(p->param.lamcc.plat1, 30.0);
      EXPECT_DOUBLE_EQ(p->param.lamcc.plat2, 40.0);
      // The central meridian is the 141 of utm_lon0, which Mercator uses as well.
      EXPECT_DOUBLE_EQ(p->param.lamcc.lon0, 141.0);
      EXPECT_DOUBLE_EQ(p->param.lamcc.scale_factor, 1.0);
      break;
    case MERCATOR:
      // Mercator has a single standard parallel and takes the first of the two, 30 and not 40.
      EXPECT_DOUBLE_EQ(p->param.mer.standard_parallel, 30.0);
      EXPECT_DOUBLE_EQ(p->param.mer.central_meridian, 141.0);
      break;
    default:
      EXPECT_DOUBLE_EQ(p->param.eqr.orig_latitude, 0.0);
      // Unlike the two cases above, the central meridian is 0 here and not 141.
      EXPECT_DOUBLE_EQ(p->param.eqr.central_meridian, 0.0);
      break;
    }
  }
}

TEST(AlosMosaic, HemisphereDatumAndUnknownCode) {
  struct Case {
    const char *hemisphere;
    double lat;
    char hem;
  };
  // The hemisphere text decides, in either case, even against the latitude: "SOUTH" at 35.5 gives
  // S and "north" at -10 gives N. When the text is empty or unknown the sign of the corner 1
  // latitude decides, and 0 counts as north.
  const Case cases[] = {
      {"SOUTH", 35.5, 'S'}, {"north", -10.0, 'N'}, {"", -10.0, 'S'}, {"?", 0.0, 'N'}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hemisphere);
    alos_mosaic_header h = tile();
    put(h.hemisphere, c.hemisphere);
    h.corner1_lat = c.lat;
    // The conversion records this datum text as UNKNOWN_DATUM. The UTM origin then cannot be
    // computed, so startY is NaN, but the rest of the projection block is still filled.
    put(h.datum, "WGS84");
    put(h.ellipsoid, "WGS84");
    put(h.orbit_direction, "DESCENDING");
    testing::internal::CaptureStdout();
    Meta meta(alos_mosaic2meta(&h));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot be evaluated"),
              std::string::npos);
    EXPECT_TRUE(std::isnan(meta->projection->startY));
    EXPECT_EQ(meta->projection->hem, c.hem);
    EXPECT_EQ(meta->projection->datum, UNKNOWN_DATUM);
    EXPECT_EQ(meta->projection->spheroid, UNKNOWN_SPHEROID);
    EXPECT_EQ(meta->general->orbit_direction, 'D');
  }

  alos_mosaic_header h = tile();
  // An unknown code leaves out the projection block altogether, and without it there is no centre.
  // This is not an error: the rest of the record, such as the calibration, is still built.
  put(h.projection, "GEO");
  Meta meta(alos_mosaic2meta(&h));
  EXPECT_EQ(meta->projection, nullptr);
  EXPECT_TRUE(std::isnan(meta->general->center_latitude));
  EXPECT_TRUE(std::isnan(meta->general->center_longitude));
  EXPECT_NE(meta->calibration, nullptr);
}

} // namespace
