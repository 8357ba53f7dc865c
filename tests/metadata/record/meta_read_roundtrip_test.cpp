// Round trip of the native metadata text: every record the writer produces
// reads back field for field, with LF and with CRLF line ends and under a
// locale whose decimal separator is a comma.

#include <gtest/gtest.h>

#include "test_temp_dir.h"

#include "comma_locale.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "qor_meta.h"

namespace {

namespace fs = std::filesystem;

// A function object rather than a function pointer, so MetaPtr stays the size of a plain pointer.
// unique_ptr calls it only for a non-null record, also when a failed ASSERT or a skip leaves a
// test early.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// One row of the parameter table. The rows below are brace lists matched by position, so a member
// added or moved here has to be added or moved in each row too.
struct RoundTripCase {
  // Used both as the base name of the files in the temporary directory and as the test's name
  // suffix. GoogleTest needs it to be unique in the table and made of letters, digits and
  // underscores only.
  const char *label;
  projection_type_t projection;
  cal_type calibration;
  doppler_type doppler;
  data_type_t data_type;
  image_data_type_t image_data_type;
  // Number of x, y, s and l entries that full_record fills. The value 25 also switches on the four
  // origin fields, and 0 leaves the lists empty.
  int transform_parameters;
};

// N is deduced from the array, so a plain char pointer does not compile here. snprintf cuts text
// at N - 1 characters and still ends it with a zero byte; passing the text through "%s" keeps a
// percent sign in it literal. A cut is silent, and a test that compares the written record with
// the read one would not notice it.
template <size_t N> void put(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// A record with every block the writer writes, each field holding a value
// that its written form keeps exactly.
MetaPtr full_record(const RoundTripCase &c) {
  // raw_init already supplies the general block, which is filled straight away. Each other block
  // starts from its own init function and is hung on the record, so the single MetaPtr carries the
  // whole tree back to the caller.
  MetaPtr m(raw_init());
  meta_general *g = m->general;
  put(g->basename, "scene_001");
  put(g->sensor, "ERS-2");
  put(g->sensor_name, "123");               // a text that reads as a number
  put(g->mode, "ABCDEFGHIJKLMNOPQRSTUVWX"); // 24 characters, the limit
  put(g->receiving_station, "Kiruna");
  put(g->processor, "Quorvane 3.2.1");
  g->data_type = c.data_type;
  g->image_data_type = c.image_data_type;
  g->radiometry = r_SIGMA_DB;
  put(g->acquisition_date, "12-Jan-2003, 10:11:12");
  g->orbit = 40123;
  g->orbit_direction = 'D';
  g->frame = -1;
  g->band_count = 2;
  put(g->bands, "01,02");
  g->line_count = 3000;
  g->sample_count = 2500;
  g->start_line = 10;
  // Negative on purpose beside the positive start_line, so a lost sign shows up in the comparison.
  g->start_sample = -20;
  g->line_scaling = 0.5;
  g->sample_scaling = 2.25;
  g->x_pixel_size = 12.5;
  // Eleven significant digits. Written with six decimals this would come back as 4.000000 and fail
  // the exact comparison.
  g->y_pixel_size = 3.9999999999;
  g->center_latitude = 64.1234;
  g->center_longitude = -147.5678;
  g->re_major = 6378137.125;
  g->re_minor = 6356752.314;
  // With six fixed decimals this would be written as 0.000000, so it holds only if the text form
  // keeps small exponents.
  g->bit_error_rate = 1.5e-07;
  g->missing_lines = 7;
  // Half steps are exact in binary, so the float literal and its double value are the same number
  // and can be compared with ==.
  g->no_data = -9999.5f;

  meta_sar *s = m->sar = meta_sar_init();
  put(s->polarization, "HH");
  s->image_type = 'G';
  s->look_direction = 'R';
  s->azimuth_look_count = 5;
  s->range_look_count = 1;
  s->multilook = 1;
  s->deskewed = 0;
  s->original_line_count = 26000;
  s->original_sample_count = 5000;
  s->line_increment = 5;
  s->sample_increment = 1;
  // Another value with eleven significant digits, this time with a small exponent, so both the
  // digits and the exponent have to survive.
  s->range_time_per_pixel = 5.2083333333e-08;
  s->azimuth_time_per_pixel = 0.00059538;
  s->slant_range_first_pixel = 826542.125;
  s->slant_shift = -12.5;
  s->time_shift = 0.0125;
  s->wavelength = 0.056565;
  s->prf = 1679.902;
  s->earth_radius = 6362442.75;
  s->satellite_height = 7163345.5;
  s->earth_radius_pp = 6362000.5;
  put(s->satellite_binary_time, "1234567890");
  put(s->satellite_clock_time, "20030112101112345");
  s->range_doppler_coefficients[0] = 123.25;
  s->range_doppler_coefficients[1] = -0.0125;
  s->range_doppler_coefficients[2] = 1.25e-06;
  s->azimuth_doppler_coefficients[0] = 1.5;
  s->azimuth_doppler_coefficients[1] = -2.5e-05;
  s->azimuth_doppler_coefficients[2] = 3.5e-09;
  s->pitch = 0.25;
  s->roll = -0.5;
  s->yaw = 3.75;
  s->azimuth_processing_bandwidth = 1378;
  // Larger than a 32-bit integer can hold, while a double represents this whole number exactly.
  s->chirp_rate = 418910000000;
  s->pulse_duration = 3.71e-05;
  s->range_sampling_rate = 18962468;
  // Gives 0.5, 1.015625 and so on up to 3.078125 for i = 5. Sixty-fourths end after at most six
  // decimals, so the text can hold them exactly, and the six values differ, so swapped entries are
  // noticed. The divisor has to be 64.0, since i / 64 in integers would be 0 for each i.
  for (int i = 0; i < 6; ++i)
    s->incid_a[i] = 0.5 * (i + 1) + i / 64.0;

  // The type decides which parameter structure is attached. Anything but tsx_doppler takes the
  // else branch, so the unknown_doppler row also carries the r2 structure; expect_same_record then
  // compares only the type for it.
  meta_doppler *d = m->doppler = meta_doppler_init();
  d->type = c.doppler;
  if (c.doppler == tsx_doppler) {
    auto *t = static_cast<tsx_doppler_params *>(CALLOC(1, sizeof(tsx_doppler_params)));
    t->year = 2008;
    t->julDay = 45;
    t->second = 3725.125;
    t->doppler_count = 2;
    // The array length has to equal doppler_count, because the comparison walks the array by that
    // count.
    t->dop = static_cast<tsx_doppler_t *>(CALLOC(2, sizeof(tsx_doppler_t)));
    for (int i = 0; i < 2; ++i) {
      tsx_doppler_t &e = t->dop[i];
      e.time = 1.5 * i;
      e.first_range_time = 0.0045 + i * 1e-6;
      e.reference_time = 0.0046;
      // The two entries differ in degree so that the coefficient lists differ in length: degree 2
      // gives three coefficients and degree 0 gives one. A reader that assumed a fixed length
      // would fail on the second entry.
      e.poly_degree = i == 0 ? 2 : 0;
      // A polynomial of degree n has n + 1 coefficients, hence the + 1 here and the <= in the
      // loop. Entry 0 gets 10.5, 21 and 31.5, and entry 1 gets 11.5.
      e.coefficient = static_cast<double *>(CALLOC(e.poly_degree + 1, sizeof(double)));
      for (int k = 0; k <= e.poly_degree; ++k)
        e.coefficient[k] = 10.5 * (k + 1) + i;
    }
    d->tsx = t;
  } else {
    auto *r = static_cast<radarsat2_doppler_params *>(CALLOC(1, sizeof(radarsat2_doppler_params)));
    r->ref_time_centroid = 0.0051;
    r->ref_time_rate = 0.0052;
    r->doppler_count = 3;
    r->centroid = static_cast<double *>(CALLOC(3, sizeof(double)));
    r->rate = static_cast<double *>(CALLOC(3, sizeof(double)));
    // Fills -25.5, -24.5, -23.5 and -2170.25, -4340.5, -6510.75. The two lists share no value, so
    // a mix-up between them cannot go unseen.
    for (int i = 0; i < 3; ++i) {
      r->centroid[i] = -25.5 + i;
      r->rate[i] = -2170.25 * (i + 1);
    }
    r->time_first_sample = 0.0053;
    d->r2 = r;
  }

  meta_optical *o = m->optical = meta_optical_init();
  put(o->pointing_direction, "Forward");
  o->off_nadir_angle = 34.1234;
  put(o->correction_level, "G");
  o->cloud_percentage = 12.5;
  o->sun_azimuth_angle = 160.1234;
  o->sun_elevation_angle = 35.4321;

  // The count goes in through the init call and is not assigned here. The comparison checks it on
  // both records and also checks that the read record's num agrees with it.
  meta_state_vectors *sv = m->state_vectors = meta_state_vectors_init(3);
  sv->year = 2003;
  sv->julDay = 12;
  sv->second = 36672.125;
  // Only time, pos.x and vel.y change with i, which is enough to tell the three vectors apart if
  // their order is lost.
  for (int i = 0; i < 3; ++i) {
    state_loc &v = sv->vecs[i];
    v.time = 10.0 * i;
    v.vec.pos = {1234567.125 + i, -2345678.25, 6543210.5};
    v.vec.vel = {-1234.125, 2345.25 + i, 6543.5};
  }

  meta_projection *p = m->projection = meta_projection_init();
  p->type = c.projection;
  // The grid's start and spacing read back exactly, also where six decimals
  // or eleven digits would not hold them (a degree grid of 1/3 seconds).
  p->startX = 123456.123456 + 1.0 / 7200.0;
  // One seventh has no finite form in decimal or binary, so the sum uses the full precision of a
  // double. Reading back the identical value can take up to 17 significant digits.
  p->startY = -7654321.654321 - 1.0 / 7.0;
  // A third of an arc second in degrees, 1 / (3 * 3600), about 0.0000925926. Six decimals would
  // leave 0.000093, an error of about 0.4 percent in the spacing.
  p->perX = 1.0 / 10800.0;
  p->perY = -1.0 / 3.0;
  put(p->units, "meters");
  p->hem = 'S';
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314;
  p->datum = WGS84_DATUM;
  p->height = 125.5;
  project_parameters_t &pp = p->param;
  // Only the parameter member that belongs to the projection type is filled, and
  // expect_same_record selects the member by the same type. A new projection needs a case in both
  // switches; without one it falls to default and its parameters go untested, as is right for the
  // lat/long and unknown rows, which fill none.
  switch (c.projection) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    // The empty braces clear the whole member first, so anything not named below starts at zero
    // instead of keeping an earlier value.
    pp.utm = {};
    pp.utm.zone = 33;
    pp.utm.false_easting = 500000;
    pp.utm.false_northing = 10000000;
    pp.utm.lat0 = 0;
    pp.utm.lon0 = 15.1234;
    pp.utm.scale_factor = 0.9996;
    break;
  case POLAR_STEREOGRAPHIC:
    pp.ps = {};
    pp.ps.slat = 70;
    pp.ps.slon = -45;
    pp.ps.is_north_pole = 1;
    pp.ps.false_easting = 1.5;
    pp.ps.false_northing = -2.5;
    break;
  case ALBERS_EQUAL_AREA:
    // The values go in by the order in which the structure declares its members. Reordering the
    // members would move the numbers without a compiler message, and the round trip would still
    // pass, because both records would be shifted alike.
    pp.albers = {29.5, 45.5, -96.1234, 23.25, 100.125, 200.25};
    break;
  case LAMBERT_CONFORMAL_CONIC:
    pp.lamcc = {33, 45, 39.5, -96.25, 1000.5, 2000.25, 0.9999};
    break;
  // These three projections share the lamaz parameters, and the comparison groups the same three
  // cases.
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
  case EASE_GRID_NORTH:
  case EASE_GRID_SOUTH:
    pp.lamaz = {-135.1234, 90, 11.125, 22.25};
    break;
  case STATE_PLANE:
    pp.state = {};
    pp.state.zone = 5010;
    break;
  case SCANSAR_PROJECTION:
    pp.atct = {6371000.125, -12.1234, 33.4321, 170.5};
    break;
  case MERCATOR:
    pp.mer = {};
    pp.mer.standard_parallel = 20.5;
    pp.mer.central_meridian = -10.25;
    pp.mer.orig_latitude = 1.125;
    pp.mer.false_easting = 10.5;
    pp.mer.false_northing = 20.125;
    break;
  case EQUI_RECTANGULAR:
    pp.eqr = {12.5, -33.25, 100.125, 200.5};
    break;
  case EQUIDISTANT:
    pp.eqc = {12.5, -33.25};
    break;
  case SINUSOIDAL:
    pp.sin = {};
    pp.sin.longitude_center = 10.5;
    pp.sin.false_easting = 1.125;
    pp.sin.false_northing = 2.25;
    break;
  case EASE_GRID_GLOBAL:
    pp.cea = {};
    pp.cea.standard_parallel = 30;
    pp.cea.central_meridian = -0.5;
    pp.cea.false_easting = 3.125;
    pp.cea.false_northing = 4.25;
    break;
  default:
    break;
  }

  meta_transform *t = m->transform = meta_transform_init();
  put(t->type, "slant");
  t->source_pixel_size = 12.5;
  t->target_pixel_size = 25;
  t->parameter_count = c.transform_parameters;
  // Division by powers of two gives decimals that end: for i = 24, y is 0.0244140625 and x is
  // -0.006103515625, which takes ten significant digits. The opposite signs and different divisors
  // keep the lists distinguishable.
  for (int i = 0; i < c.transform_parameters; ++i) {
    t->y[i] = (i + 1) / 1024.0;
    t->x[i] = -(i + 1) / 4096.0;
    t->s[i] = 3.125 * i;
    t->l[i] = -4.5 * i;
  }
  // The origin fields are set only for 25 parameters, and the comparison tests the same number
  // before it looks at them. Both conditions have to change together.
  if (c.transform_parameters == 25) {
    t->origin_pixel = 1250.5;
    t->origin_line = 3000.25;
    t->origin_lat = 64.125;
    t->origin_lon = -147.25;
  }
  // These ten entries are filled for each case, whatever parameter_count says, and the comparison
  // reads ten as well.
  for (int i = 0; i < 10; ++i) {
    t->map2ls_a[i] = 0.5 * i;
    t->map2ls_b[i] = -0.25 * i;
  }

  meta_airsar *a = m->airsar = meta_airsar_init();
  a->scale_factor = 0.0125;
  a->gps_altitude = 8012.125;
  a->lat_peg_point = 34.1234;
  a->lon_peg_point = -118.4321;
  a->head_peg_point = 123.5;
  a->along_track_offset = -1234.5;
  a->cross_track_offset = 2345.25;

  // Separate from the uavsar calibration parameters set further down: this block is attached for
  // each case, the calibration only when the row asks for uavsar_cal.
  meta_uavsar *u = m->uavsar = meta_uavsar_init();
  put(u->id, "uavsar_line_12");
  u->scale_factor = 0.5;
  u->gps_altitude = 12500.125;
  u->lat_peg_point = 34.5;
  u->lon_peg_point = -118.25;
  u->head_peg_point = -12.5;
  u->along_track_offset = 1.1234;
  u->cross_track_offset = -2.2345;

  meta_dem *dm = m->dem = meta_dem_init();
  put(dm->source, "SRTM");
  put(dm->format, "GeoTIFF");
  put(dm->tiles, "N64W148");
  dm->min_value = -12.5;
  dm->max_value = 4321.25;
  dm->mean_value = 1234.125;
  dm->standard_deviation = 321.5;
  put(dm->unit_type, "meters");
  // The smallest 16-bit signed integer, which a double holds exactly.
  dm->no_data = -32768;

  meta_statistics *st = m->stats = meta_statistics_init(3);
  // Each band gets its own name, minimum and maximum (band0 with -0.5 and 100.25, band2 with -2.5
  // and 102.25); the other values are equal across bands. The first three are what shows a change
  // of band order.
  for (int i = 0; i < 3; ++i) {
    meta_stats &b = st->band_stats[i];
    std::snprintf(b.band_id, sizeof b.band_id, "band%d", i);
    b.min = -i - 0.5;
    b.max = 100.25 + i;
    b.mean = 50.125;
    b.rmse = 0.75;
    b.std_deviation = 12.5;
    b.mask = -9999;
  }

  meta_location *l = m->location = meta_location_init();
  l->lat_start_near_range = 64.1234;
  l->lon_start_near_range = -147.1234;
  l->lat_start_far_range = 64.2345;
  l->lon_start_far_range = -146.2345;
  l->lat_end_near_range = 63.3456;
  l->lon_end_near_range = -147.3456;
  l->lat_end_far_range = 63.4567;
  l->lon_end_far_range = -146.4567;

  meta_calibration *cal = m->calibration = meta_calibration_init();
  // The type tells which of the calibration pointers is filled. With unknown_cal the switch falls
  // to default and no parameter structure is attached, so only the type is left to compare.
  cal->type = c.calibration;
  switch (c.calibration) {
  case qor_cal: {
    auto *q = cal->qor = static_cast<qor_cal_params *>(CALLOC(1, sizeof(qor_cal_params)));
    q->a0 = 1.5;
    q->a1 = -2.25;
    q->a2 = 3.125;
    q->sample_count = 2500;
    // The noise table has a fixed length of 256 with no count beside it, and the comparison uses
    // the same constant. The values run from 0 to 127.5 in steps of one half.
    for (int i = 0; i < 256; ++i)
      q->noise[i] = 0.5 * i;
    break;
  }
  case qor_scansar_cal: {
    auto *q = cal->qor_scansar =
        static_cast<qor_scansar_cal_params *>(CALLOC(1, sizeof(qor_scansar_cal_params)));
    q->a0 = 1.25;
    q->a1 = -2.5;
    q->a2 = 3.75;
    // Negative and with half the step of the qor_cal table, ending at -63.75, so the two kinds of
    // table cannot pass for each other.
    for (int i = 0; i < 256; ++i)
      q->noise[i] = -0.25 * i;
    break;
  }
  case esa_cal:
    cal->esa = static_cast<esa_cal_params *>(CALLOC(1, sizeof(esa_cal_params)));
    cal->esa->k = 12345.5;
    cal->esa->ref_incid = 23.25;
    break;
  case rsat_cal: {
    auto *r = cal->rsat = static_cast<rsat_cal_params *>(CALLOC(1, sizeof(rsat_cal_params)));
    // Tells how many lut entries are in use. The loop below fills exactly these, 1000.5 to 1004.5,
    // and the comparison stops at the same count.
    r->n = 5;
    for (int i = 0; i < 5; ++i)
      r->lut[i] = 1000.5 + i;
    r->samp_inc = 8;
    r->a3 = -0.125;
    r->slc = 1;
    r->focus = 0;
    break;
  }
  case alos_cal:
    cal->alos = static_cast<alos_cal_params *>(CALLOC(1, sizeof(alos_cal_params)));
    cal->alos->cf_hh = -83.25;
    cal->alos->cf_hv = NAN; // not written; reads back unset
    cal->alos->cf_vh = -83.5;
    cal->alos->cf_vv = -83.125;
    break;
  case tsx_cal:
    cal->tsx = static_cast<tsx_cal_params *>(CALLOC(1, sizeof(tsx_cal_params)));
    cal->tsx->k = 1.25e-05;
    break;
  case r2_cal: {
    auto *r = cal->r2 = static_cast<r2_cal_params *>(CALLOC(1, sizeof(r2_cal_params)));
    // The number of gain entries in each of the three lists. Their fractions differ (.5, .25 and
    // .125), so a value that lands in the wrong list is recognisable.
    r->num_elements = 4;
    for (int i = 0; i < 4; ++i) {
      r->a_beta[i] = 1.5 + i;
      r->a_gamma[i] = 2.25 + i;
      r->a_sigma[i] = 3.125 + i;
    }
    r->b = 13; // read back rounded to a whole number, so whole here
    r->slc = 1;
    break;
  }
  case uavsar_cal:
    // The braces below again fill by declaration order; the comparison names the eight fields,
    // which is the place to look when matching a number to its field.
    cal->uavsar = static_cast<uavsar_cal_params *>(CALLOC(1, sizeof(uavsar_cal_params)));
    *cal->uavsar = {6378137, 13450.5, 1.66551366, 0.6, 0.125, -0.5, 12495.25, 150.5};
    break;
  default:
    break;
  }

  meta_colormap *cm = m->colormap = meta_colormap_init();
  put(cm->look_up_table, "dem.lut");
  put(cm->band_id, "01");
  // Has to equal the length allocated for rgb on the next line, since the comparison reads that
  // many entries.
  cm->num_elements = 4;
  cm->rgb = static_cast<meta_rgb *>(CALLOC(4, sizeof(meta_rgb)));
  // Includes 0 and 255, the two ends of a byte's range, and differs in each channel, so exchanged
  // channels are noticed.
  cm->rgb[0] = {7, 0, 255};
  cm->rgb[1] = {1, 2, 3};
  cm->rgb[2] = {100, 200, 250};
  cm->rgb[3] = {255, 255, 255};

  meta_insar *in = m->insar = meta_insar_init();
  put(in->processor, "GAMMA");
  put(in->master_image, "master.slc");
  put(in->slave_image, "slave.slc");
  put(in->master_acquisition_date, "2003-01-12");
  put(in->slave_acquisition_date, "2003-02-16");
  in->center_look_angle = 23.1234;
  in->doppler = 12.5;
  in->doppler_rate = -0.0125;
  in->baseline_length = 123.5;
  in->baseline_parallel = -45.5;
  in->baseline_parallel_rate = 0.00125;
  in->baseline_perpendicular = 110.5;
  in->baseline_perpendicular_rate = -0.0025;
  // Agrees with the two dates above: 12 January to 16 February is 35 days. It is compared as an
  // integer, unlike the other baseline fields.
  in->baseline_temporal = 35;
  in->baseline_critical = 1100.5;
  return m;
}

// ---- field comparison -------------------------------------------------------

bool same(double a, double b) {
  // NaN never equals itself, so two unset values need the first test; the alos case depends on it
  // for cf_hv. Otherwise the values must be identical, with no tolerance. Zero and minus zero
  // count as equal, which matters because products such as -4.5 * 0 in full_record give minus
  // zero.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The macros expect pointers named a and b in the enclosing scope, a for the written and b for the
// read record. The field argument may be any member expression, such as vecs[i].vec.pos.x. It is
// printed as spelled, so a failure message shows "noise[i]" and not the value of i. The checks are
// EXPECTs, so one run reports all differing fields it reaches.
#define SAME_NUM(block, field) EXPECT_PRED2(same, a->field, b->field) << #block "." #field
// Also serves enums and single characters, where exact equality is wanted and NaN cannot occur.
#define SAME_INT(block, field) EXPECT_EQ(a->field, b->field) << #block "." #field
// Compares the characters up to the zero byte. Plain equality on two char arrays would compare
// their addresses.
#define SAME_TEXT(block, field) EXPECT_STREQ(a->field, b->field) << #block "." #field

// Compares every field the writer writes; fields it does not write keep the
// constructors' start values and are compared against those.
void expect_same_record(const meta_parameters *wa, const meta_parameters *wb) {
  // full_record does not set the version, so this checks that the reader arrives at the value
  // raw_init gave.
  EXPECT_EQ(wa->meta_version, wb->meta_version);
  {
    const meta_general *a = wa->general, *b = wb->general;
    SAME_TEXT(general, basename);
    SAME_TEXT(general, sensor);
    SAME_TEXT(general, sensor_name);
    SAME_TEXT(general, mode);
    SAME_TEXT(general, receiving_station);
    SAME_TEXT(general, processor);
    SAME_INT(general, data_type);
    SAME_INT(general, image_data_type);
    SAME_INT(general, radiometry);
    SAME_TEXT(general, acquisition_date);
    SAME_INT(general, orbit);
    SAME_INT(general, orbit_direction);
    SAME_INT(general, frame);
    SAME_INT(general, band_count);
    SAME_TEXT(general, bands);
    SAME_INT(general, line_count);
    SAME_INT(general, sample_count);
    SAME_INT(general, start_line);
    SAME_INT(general, start_sample);
    SAME_NUM(general, line_scaling);
    SAME_NUM(general, sample_scaling);
    SAME_NUM(general, x_pixel_size);
    SAME_NUM(general, y_pixel_size);
    SAME_NUM(general, center_latitude);
    SAME_NUM(general, center_longitude);
    SAME_NUM(general, re_major);
    SAME_NUM(general, re_minor);
    SAME_NUM(general, bit_error_rate);
    SAME_INT(general, missing_lines);
    SAME_NUM(general, no_data);
  }
  // The ! turns each pointer into a bool, so this asks whether both records have the block or both
  // lack it. It is an ASSERT because the code below follows both pointers after testing only the
  // written one. The optional blocks further down repeat this pattern.
  ASSERT_EQ(!wa->sar, !wb->sar);
  if (wa->sar) {
    const meta_sar *a = wa->sar, *b = wb->sar;
    SAME_TEXT(sar, polarization);
    SAME_INT(sar, image_type);
    SAME_INT(sar, look_direction);
    SAME_INT(sar, azimuth_look_count);
    SAME_INT(sar, range_look_count);
    SAME_INT(sar, multilook);
    SAME_INT(sar, deskewed);
    SAME_INT(sar, original_line_count);
    SAME_INT(sar, original_sample_count);
    SAME_NUM(sar, line_increment);
    SAME_NUM(sar, sample_increment);
    SAME_NUM(sar, range_time_per_pixel);
    SAME_NUM(sar, azimuth_time_per_pixel);
    SAME_NUM(sar, slant_range_first_pixel);
    SAME_NUM(sar, slant_shift);
    SAME_NUM(sar, time_shift);
    SAME_NUM(sar, wavelength);
    SAME_NUM(sar, prf);
    SAME_NUM(sar, earth_radius);
    SAME_NUM(sar, earth_radius_pp);
    SAME_NUM(sar, satellite_height);
    SAME_TEXT(sar, satellite_binary_time);
    SAME_TEXT(sar, satellite_clock_time);
    for (int i = 0; i < 3; ++i) {
      SAME_NUM(sar, range_doppler_coefficients[i]);
      SAME_NUM(sar, azimuth_doppler_coefficients[i]);
    }
    SAME_NUM(sar, pitch);
    SAME_NUM(sar, roll);
    SAME_NUM(sar, yaw);
    SAME_NUM(sar, azimuth_processing_bandwidth);
    SAME_NUM(sar, chirp_rate);
    SAME_NUM(sar, pulse_duration);
    SAME_NUM(sar, range_sampling_rate);
    for (int i = 0; i < 6; ++i)
      SAME_NUM(sar, incid_a[i]);
  }
  ASSERT_EQ(!wa->doppler, !wb->doppler);
  if (wa->doppler) {
    const meta_doppler *a = wa->doppler, *b = wb->doppler;
    SAME_INT(doppler, type);
    // The branch follows the written record's type. A type mismatch has only been noted by an
    // EXPECT at this point, so the null check on the read side is what stops the function before
    // it follows a missing structure.
    if (a->type == tsx_doppler) {
      ASSERT_NE(b->tsx, nullptr);
      const tsx_doppler_params *ta = a->tsx, *tb = b->tsx;
      EXPECT_EQ(ta->year, tb->year);
      EXPECT_EQ(ta->julDay, tb->julDay);
      EXPECT_PRED2(same, ta->second, tb->second);
      // Counts are asserted before the loop because the loop runs to the written count; a shorter
      // list on the read side would otherwise be read past its end. The same holds for the other
      // lists of variable length below.
      ASSERT_EQ(ta->doppler_count, tb->doppler_count);
      for (int i = 0; i < ta->doppler_count; ++i) {
        const tsx_doppler_t &ea = ta->dop[i], &eb = tb->dop[i];
        EXPECT_PRED2(same, ea.time, eb.time);
        EXPECT_PRED2(same, ea.first_range_time, eb.first_range_time);
        EXPECT_PRED2(same, ea.reference_time, eb.reference_time);
        ASSERT_EQ(ea.poly_degree, eb.poly_degree);
        // Runs up to and including the degree, matching the poly_degree + 1 coefficients allocated
        // in full_record.
        for (int k = 0; k <= ea.poly_degree; ++k)
          EXPECT_PRED2(same, ea.coefficient[k], eb.coefficient[k]);
      }
    } else if (a->type == radarsat2_doppler) {
      ASSERT_NE(b->r2, nullptr);
      const radarsat2_doppler_params *ra = a->r2, *rb = b->r2;
      EXPECT_PRED2(same, ra->ref_time_centroid, rb->ref_time_centroid);
      EXPECT_PRED2(same, ra->ref_time_rate, rb->ref_time_rate);
      EXPECT_PRED2(same, ra->time_first_sample, rb->time_first_sample);
      ASSERT_EQ(ra->doppler_count, rb->doppler_count);
      for (int i = 0; i < ra->doppler_count; ++i) {
        EXPECT_PRED2(same, ra->centroid[i], rb->centroid[i]);
        EXPECT_PRED2(same, ra->rate[i], rb->rate[i]);
      }
    }
  }
  ASSERT_EQ(!wa->optical, !wb->optical);
  if (wa->optical) {
    const meta_optical *a = wa->optical, *b = wb->optical;
    SAME_TEXT(optical, pointing_direction);
    SAME_NUM(optical, off_nadir_angle);
    SAME_TEXT(optical, correction_level);
    SAME_NUM(optical, cloud_percentage);
    SAME_NUM(optical, sun_azimuth_angle);
    SAME_NUM(optical, sun_elevation_angle);
  }
  ASSERT_EQ(!wa->state_vectors, !wb->state_vectors);
  if (wa->state_vectors) {
    const meta_state_vectors *a = wa->state_vectors, *b = wb->state_vectors;
    SAME_INT(state, year);
    SAME_INT(state, julDay);
    SAME_NUM(state, second);
    ASSERT_EQ(a->vector_count, b->vector_count);
    // Only the read record is checked here: the reader has to leave its two counters in agreement.
    EXPECT_EQ(b->num, b->vector_count);
    for (int i = 0; i < a->vector_count; ++i) {
      SAME_NUM(vector, vecs[i].time);
      SAME_NUM(vector, vecs[i].vec.pos.x);
      SAME_NUM(vector, vecs[i].vec.pos.y);
      SAME_NUM(vector, vecs[i].vec.pos.z);
      SAME_NUM(vector, vecs[i].vec.vel.x);
      SAME_NUM(vector, vecs[i].vec.vel.y);
      SAME_NUM(vector, vecs[i].vec.vel.z);
    }
  }
  ASSERT_EQ(!wa->projection, !wb->projection);
  if (wa->projection) {
    const meta_projection *a = wa->projection, *b = wb->projection;
    SAME_INT(projection, type);
    SAME_NUM(projection, startX);
    SAME_NUM(projection, startY);
    SAME_NUM(projection, perX);
    SAME_NUM(projection, perY);
    SAME_TEXT(projection, units);
    SAME_INT(projection, hem);
    SAME_INT(projection, spheroid);
    SAME_NUM(projection, re_major);
    SAME_NUM(projection, re_minor);
    SAME_INT(projection, datum);
    SAME_NUM(projection, height);
    // Mirrors the switch in full_record, so only parameters that were set there are compared.
    switch (a->type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      SAME_INT(utm, param.utm.zone);
      SAME_NUM(utm, param.utm.false_easting);
      SAME_NUM(utm, param.utm.false_northing);
      SAME_NUM(utm, param.utm.lat0);
      SAME_NUM(utm, param.utm.lon0);
      SAME_NUM(utm, param.utm.scale_factor);
      break;
    case POLAR_STEREOGRAPHIC:
      SAME_NUM(ps, param.ps.slat);
      SAME_NUM(ps, param.ps.slon);
      SAME_INT(ps, param.ps.is_north_pole);
      SAME_NUM(ps, param.ps.false_easting);
      SAME_NUM(ps, param.ps.false_northing);
      break;
    case ALBERS_EQUAL_AREA:
      SAME_NUM(albers, param.albers.std_parallel1);
      SAME_NUM(albers, param.albers.std_parallel2);
      SAME_NUM(albers, param.albers.center_meridian);
      SAME_NUM(albers, param.albers.orig_latitude);
      SAME_NUM(albers, param.albers.false_easting);
      SAME_NUM(albers, param.albers.false_northing);
      break;
    case LAMBERT_CONFORMAL_CONIC:
      SAME_NUM(lamcc, param.lamcc.plat1);
      SAME_NUM(lamcc, param.lamcc.plat2);
      SAME_NUM(lamcc, param.lamcc.lat0);
      SAME_NUM(lamcc, param.lamcc.lon0);
      SAME_NUM(lamcc, param.lamcc.false_easting);
      SAME_NUM(lamcc, param.lamcc.false_northing);
      SAME_NUM(lamcc, param.lamcc.scale_factor);
      break;
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    case EASE_GRID_NORTH:
    case EASE_GRID_SOUTH:
      SAME_NUM(lamaz, param.lamaz.center_lon);
      SAME_NUM(lamaz, param.lamaz.center_lat);
      SAME_NUM(lamaz, param.lamaz.false_easting);
      SAME_NUM(lamaz, param.lamaz.false_northing);
      break;
    case STATE_PLANE:
      SAME_INT(state, param.state.zone);
      break;
    case SCANSAR_PROJECTION:
      SAME_NUM(atct, param.atct.rlocal);
      SAME_NUM(atct, param.atct.alpha1);
      SAME_NUM(atct, param.atct.alpha2);
      SAME_NUM(atct, param.atct.alpha3);
      break;
    case MERCATOR:
      SAME_NUM(mer, param.mer.standard_parallel);
      SAME_NUM(mer, param.mer.central_meridian);
      SAME_NUM(mer, param.mer.orig_latitude);
      SAME_NUM(mer, param.mer.false_easting);
      SAME_NUM(mer, param.mer.false_northing);
      break;
    case EQUI_RECTANGULAR:
      SAME_NUM(eqr, param.eqr.central_meridian);
      SAME_NUM(eqr, param.eqr.orig_latitude);
      SAME_NUM(eqr, param.eqr.false_easting);
      SAME_NUM(eqr, param.eqr.false_northing);
      break;
    case EQUIDISTANT:
      SAME_NUM(eqc, param.eqc.central_meridian);
      SAME_NUM(eqc, param.eqc.orig_latitude);
      break;
    case SINUSOIDAL:
      SAME_NUM(sin, param.sin.longitude_center);
      SAME_NUM(sin, param.sin.false_easting);
      SAME_NUM(sin, param.sin.false_northing);
      break;
    case EASE_GRID_GLOBAL:
      SAME_NUM(cea, param.cea.standard_parallel);
      SAME_NUM(cea, param.cea.central_meridian);
      SAME_NUM(cea, param.cea.false_easting);
      SAME_NUM(cea, param.cea.false_northing);
      break;
    // Lat/long and unknown projections have no parameters in full_record; the common fields above
    // are their whole check.
    default:
      break;
    }
  }
  ASSERT_EQ(!wa->transform, !wb->transform);
  if (wa->transform) {
    const meta_transform *a = wa->transform, *b = wb->transform;
    SAME_TEXT(transform, type);
    SAME_NUM(transform, source_pixel_size);
    SAME_NUM(transform, target_pixel_size);
    SAME_INT(transform, parameter_count);
    for (int i = 0; i < a->parameter_count; ++i) {
      SAME_NUM(transform, x[i]);
      SAME_NUM(transform, y[i]);
      SAME_NUM(transform, s[i]);
      SAME_NUM(transform, l[i]);
    }
    // For other counts the origin fields were never set, so there is nothing to compare.
    if (a->parameter_count == 25) {
      SAME_NUM(transform, origin_pixel);
      SAME_NUM(transform, origin_line);
      SAME_NUM(transform, origin_lat);
      SAME_NUM(transform, origin_lon);
    }
    for (int i = 0; i < 10; ++i) {
      SAME_NUM(transform, map2ls_a[i]);
      SAME_NUM(transform, map2ls_b[i]);
    }
  }
  ASSERT_EQ(!wa->airsar, !wb->airsar);
  if (wa->airsar) {
    const meta_airsar *a = wa->airsar, *b = wb->airsar;
    SAME_NUM(airsar, scale_factor);
    SAME_NUM(airsar, gps_altitude);
    SAME_NUM(airsar, lat_peg_point);
    SAME_NUM(airsar, lon_peg_point);
    SAME_NUM(airsar, head_peg_point);
    SAME_NUM(airsar, along_track_offset);
    SAME_NUM(airsar, cross_track_offset);
  }
  ASSERT_EQ(!wa->uavsar, !wb->uavsar);
  if (wa->uavsar) {
    const meta_uavsar *a = wa->uavsar, *b = wb->uavsar;
    SAME_TEXT(uavsar, id);
    SAME_NUM(uavsar, scale_factor);
    SAME_NUM(uavsar, gps_altitude);
    SAME_NUM(uavsar, lat_peg_point);
    SAME_NUM(uavsar, lon_peg_point);
    SAME_NUM(uavsar, head_peg_point);
    SAME_NUM(uavsar, along_track_offset);
    SAME_NUM(uavsar, cross_track_offset);
  }
  ASSERT_EQ(!wa->dem, !wb->dem);
  if (wa->dem) {
    const meta_dem *a = wa->dem, *b = wb->dem;
    SAME_TEXT(dem, source);
    SAME_TEXT(dem, format);
    SAME_TEXT(dem, tiles);
    SAME_NUM(dem, min_value);
    SAME_NUM(dem, max_value);
    SAME_NUM(dem, mean_value);
    SAME_NUM(dem, standard_deviation);
    SAME_TEXT(dem, unit_type);
    SAME_NUM(dem, no_data);
  }
  ASSERT_EQ(!wa->stats, !wb->stats);
  if (wa->stats) {
    const meta_statistics *a = wa->stats, *b = wb->stats;
    ASSERT_EQ(a->band_count, b->band_count);
    for (int i = 0; i < a->band_count; ++i) {
      SAME_TEXT(band_stats, band_stats[i].band_id);
      SAME_NUM(band_stats, band_stats[i].min);
      SAME_NUM(band_stats, band_stats[i].max);
      SAME_NUM(band_stats, band_stats[i].mean);
      SAME_NUM(band_stats, band_stats[i].rmse);
      SAME_NUM(band_stats, band_stats[i].std_deviation);
      SAME_NUM(band_stats, band_stats[i].mask);
    }
  }
  ASSERT_EQ(!wa->location, !wb->location);
  if (wa->location) {
    const meta_location *a = wa->location, *b = wb->location;
    SAME_NUM(location, lat_start_near_range);
    SAME_NUM(location, lon_start_near_range);
    SAME_NUM(location, lat_start_far_range);
    SAME_NUM(location, lon_start_far_range);
    SAME_NUM(location, lat_end_near_range);
    SAME_NUM(location, lon_end_near_range);
    SAME_NUM(location, lat_end_far_range);
    SAME_NUM(location, lon_end_far_range);
  }
  ASSERT_EQ(!wa->calibration, !wb->calibration);
  if (wa->calibration) {
    const meta_calibration *ca = wa->calibration, *cb = wb->calibration;
    // An ASSERT, because the written type alone chooses which pointer is followed in both records.
    ASSERT_EQ(ca->type, cb->type);
    switch (ca->type) {
    case qor_cal: {
      const qor_cal_params *a = ca->qor, *b = cb->qor;
      ASSERT_NE(b, nullptr);
      SAME_NUM(qor, a0);
      SAME_NUM(qor, a1);
      SAME_NUM(qor, a2);
      SAME_INT(qor, sample_count);
      for (int i = 0; i < 256; ++i)
        SAME_NUM(qor, noise[i]);
      break;
    }
    case qor_scansar_cal: {
      const qor_scansar_cal_params *a = ca->qor_scansar, *b = cb->qor_scansar;
      ASSERT_NE(b, nullptr);
      SAME_NUM(qor_scansar, a0);
      SAME_NUM(qor_scansar, a1);
      SAME_NUM(qor_scansar, a2);
      for (int i = 0; i < 256; ++i)
        SAME_NUM(qor_scansar, noise[i]);
      break;
    }
    case esa_cal: {
      const esa_cal_params *a = ca->esa, *b = cb->esa;
      ASSERT_NE(b, nullptr);
      SAME_NUM(esa, k);
      SAME_NUM(esa, ref_incid);
      break;
    }
    case rsat_cal: {
      const rsat_cal_params *a = ca->rsat, *b = cb->rsat;
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(a->n, b->n);
      for (int i = 0; i < a->n; ++i)
        SAME_NUM(rsat, lut[i]);
      SAME_INT(rsat, samp_inc);
      SAME_NUM(rsat, a3);
      SAME_INT(rsat, slc);
      SAME_INT(rsat, focus);
      break;
    }
    case alos_cal: {
      const alos_cal_params *a = ca->alos, *b = cb->alos;
      ASSERT_NE(b, nullptr);
      SAME_NUM(alos, cf_hh);
      // Both sides are expected to be NaN here, which passes only because same() treats two NaNs
      // as equal.
      SAME_NUM(alos, cf_hv);
      SAME_NUM(alos, cf_vh);
      SAME_NUM(alos, cf_vv);
      break;
    }
    case tsx_cal: {
      const tsx_cal_params *a = ca->tsx, *b = cb->tsx;
      ASSERT_NE(b, nullptr);
      SAME_NUM(tsx, k);
      break;
    }
    case r2_cal: {
      const r2_cal_params *a = ca->r2, *b = cb->r2;
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(a->num_elements, b->num_elements);
      for (int i = 0; i < a->num_elements; ++i) {
        SAME_NUM(r2, a_beta[i]);
        SAME_NUM(r2, a_gamma[i]);
        SAME_NUM(r2, a_sigma[i]);
      }
      // The argument b is the member's name here, so this expands to a->b and b->b: the first b in
      // the second expression is the local pointer.
      SAME_NUM(r2, b);
      SAME_INT(r2, slc);
      break;
    }
    case uavsar_cal: {
      const uavsar_cal_params *a = ca->uavsar, *b = cb->uavsar;
      ASSERT_NE(b, nullptr);
      SAME_NUM(uavsar_cal, semi_major);
      SAME_NUM(uavsar_cal, slant_range_first_pixel);
      SAME_NUM(uavsar_cal, range_spacing);
      SAME_NUM(uavsar_cal, azimuth_spacing);
      SAME_NUM(uavsar_cal, pitch);
      SAME_NUM(uavsar_cal, steering_angle);
      SAME_NUM(uavsar_cal, altitude);
      SAME_NUM(uavsar_cal, terrain_height);
      break;
    }
    default:
      break;
    }
  }
  ASSERT_EQ(!wa->colormap, !wb->colormap);
  if (wa->colormap) {
    const meta_colormap *a = wa->colormap, *b = wb->colormap;
    SAME_TEXT(colormap, look_up_table);
    SAME_TEXT(colormap, band_id);
    ASSERT_EQ(a->num_elements, b->num_elements);
    for (int i = 0; i < a->num_elements; ++i) {
      SAME_INT(colormap, rgb[i].red);
      SAME_INT(colormap, rgb[i].green);
      SAME_INT(colormap, rgb[i].blue);
    }
  }
  ASSERT_EQ(!wa->insar, !wb->insar);
  if (wa->insar) {
    const meta_insar *a = wa->insar, *b = wb->insar;
    SAME_TEXT(insar, processor);
    SAME_TEXT(insar, master_image);
    SAME_TEXT(insar, slave_image);
    SAME_TEXT(insar, master_acquisition_date);
    SAME_TEXT(insar, slave_acquisition_date);
    SAME_NUM(insar, center_look_angle);
    SAME_NUM(insar, doppler);
    SAME_NUM(insar, doppler_rate);
    SAME_NUM(insar, baseline_length);
    SAME_NUM(insar, baseline_parallel);
    SAME_NUM(insar, baseline_parallel_rate);
    SAME_NUM(insar, baseline_perpendicular);
    SAME_NUM(insar, baseline_perpendicular_rate);
    SAME_INT(insar, baseline_temporal);
    SAME_NUM(insar, baseline_critical);
  }
  // full_record attaches neither of these blocks, so the reader must not create them on its own.
  EXPECT_EQ(wb->thermal, nullptr);
  EXPECT_EQ(wb->latlon, nullptr);
}

using TempDir = qor_test::TempDir;

// Binary mode keeps carriage returns as they are on platforms that translate line ends, which the
// search for them below relies on. A file that cannot be opened gives an empty string rather than
// an error.
std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binary mode prevents a second carriage return from being added to text that already has CRLF
// ends. The stream is flushed and closed when the function returns, so the file is complete before
// meta_read opens it.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Puts a carriage return before each line feed, so "a\nb\n" grows from 4 to 6 characters. The
// input has to have plain LF ends; an existing CRLF would become CR CR LF.
std::string to_crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Between them the rows reach each projection and calibration case named in the switches of
// full_record, with both doppler layouts and transform counts of 25, 10, 4 and 0. The last row
// takes the unknown value for projection, calibration and doppler. The locale test uses the first
// row by index, so moving the rows changes what that test covers.
const RoundTripCase round_trip_cases[] = {
    {"utm_qor_tsx", UNIVERSAL_TRANSVERSE_MERCATOR, qor_cal, tsx_doppler, REAL32, AMPLITUDE_IMAGE,
     25},
    {"ps_scansar_r2", POLAR_STEREOGRAPHIC, qor_scansar_cal, radarsat2_doppler, QOR_BYTE,
     SIGMA_IMAGE, 10},
    {"albers_esa", ALBERS_EQUAL_AREA, esa_cal, tsx_doppler, INTEGER16, INCIDENCE_ANGLE, 4},
    {"lamcc_rsat", LAMBERT_CONFORMAL_CONIC, rsat_cal, radarsat2_doppler, INTEGER32, LAYOVER_MASK,
     25},
    {"lamaz_alos", LAMBERT_AZIMUTHAL_EQUAL_AREA, alos_cal, tsx_doppler, REAL64,
     POLARIMETRIC_C3_MATRIX, 10},
    {"state_plane_tsx", STATE_PLANE, tsx_cal, radarsat2_doppler, COMPLEX_BYTE, COMPLEX_IMAGE, 25},
    {"atct_r2", SCANSAR_PROJECTION, r2_cal, tsx_doppler, COMPLEX_INTEGER16, RAW_IMAGE, 10},
    {"latlong_uavsar", LAT_LONG_PSEUDO_PROJECTION, uavsar_cal, radarsat2_doppler, COMPLEX_INTEGER32,
     DEM, 25},
    {"mercator", MERCATOR, qor_cal, tsx_doppler, COMPLEX_REAL32, MOSAIC, 10},
    {"equirectangular", EQUI_RECTANGULAR, esa_cal, radarsat2_doppler, COMPLEX_REAL64, MASK, 25},
    {"equidistant", EQUIDISTANT, rsat_cal, tsx_doppler, REAL32, IMAGE_LAYER_STACK, 4},
    {"sinusoidal", SINUSOIDAL, alos_cal, radarsat2_doppler, REAL32, RGB_STACK, 25},
    {"ease_north", EASE_GRID_NORTH, tsx_cal, tsx_doppler, REAL32, BROWSE_IMAGE, 10},
    {"ease_south", EASE_GRID_SOUTH, r2_cal, radarsat2_doppler, REAL32, SIMULATED_IMAGE, 25},
    {"ease_global", EASE_GRID_GLOBAL, uavsar_cal, tsx_doppler, REAL32, IMAGE, 10},
    {"unknown_projection", UNKNOWN_PROJECTION, unknown_cal, unknown_doppler, REAL32, GEOCODED_IMAGE,
     0},
};

// Holds no state of its own. Each case creates its own temporary directory and records, so cases
// can run in any order.
class MetaRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(MetaRoundTrip, EveryWrittenFieldReadsBackEqual) {
  const RoundTripCase &c = GetParam();
  TempDir dir;
  MetaPtr written = full_record(c);
  const std::string base = dir.file(c.label);
  // The name is passed with .img, yet the text is picked up below under .meta. This relies on the
  // writer replacing the extension; other calls pass a bare name or .meta and end up at the same
  // kind of file.
  meta_write(written.get(), (base + ".img").c_str());

  // Opened by the bare base name, while the CRLF copy below is opened by its full .meta name, so
  // both ways of naming the file are used.
  MetaPtr read(meta_read(base.c_str()));
  {
    // The extra braces end the trace with this comparison, so a failure in the second one is not
    // labelled with both line-end kinds.
    SCOPED_TRACE("LF line ends");
    expect_same_record(written.get(), read.get());
  }

  // The same file with CRLF line ends, as written on the original platform.
  const std::string crlf_base = dir.file(std::string(c.label) + "_crlf");
  // Goes to a file of its own because the LF file is still needed for the text comparison at the
  // end.
  write_text(crlf_base + ".meta", to_crlf(read_text(base + ".meta")));
  MetaPtr read_crlf(meta_read((crlf_base + ".meta").c_str()));
  {
    SCOPED_TRACE("CRLF line ends");
    expect_same_record(written.get(), read_crlf.get());
  }

  // Writing what was read gives the same text again.
  meta_write(read.get(), (base + "_again.meta").c_str());
  // Stricter than the field checks: it also notices a sign lost on a zero, or a written field that
  // expect_same_record does not look at.
  EXPECT_EQ(read_text(base + ".meta"), read_text(base + "_again.meta"));
}

INSTANTIATE_TEST_SUITE_P(AllBlocks, MetaRoundTrip, testing::ValuesIn(round_trip_cases),
                         [](const testing::TestParamInfo<RoundTripCase> &info) {
                           // Makes the label the last part of the test name, so one case can be
                           // picked with a filter such as *utm_qor_tsx instead of by its index.
                           return std::string(info.param.label);
                         });

// A band list may fill its whole field (1023 characters, a stack of a few
// hundred bands): the writer stores it whole, and so must the reader.
TEST(MetaRoundTripLongText, FullBandListReadsBackWhole) {
  TempDir dir;
  MetaPtr written(raw_init());
  std::string bands;
  int count = 0;
  // Five is the longest piece, a comma plus "B000"; the first piece has no comma and takes four.
  // After n names the length is 5n - 1, so the loop ends at 204 names and 1019 characters, where
  // another five would pass 1023.
  while (bands.size() + 5 <= sizeof(written->general->bands) - 1) {
    char name[8];
    // The remainder keeps the number to three digits, so the longest piece needs six bytes with
    // its zero byte and fits in name.
    std::snprintf(name, sizeof name, "%sB%03d", bands.empty() ? "" : ",", count++ % 1000);
    bands += name;
  }
  // Adds the four characters still free, which makes the last name "B203XXXX". No comma is added,
  // so count still matches the number of names.
  bands.append(sizeof(written->general->bands) - 1 - bands.size(), 'X');
  // Ties the test to a field of 1024 bytes. If the size of bands changes, this stops the test and
  // points at the number to update.
  ASSERT_EQ(bands.size(), 1023u);
  put(written->general->bands, bands.c_str());
  // Set to the number of names in the list, 204, so that the count and the list agree in the file.
  written->general->band_count = count;
  const std::string base = dir.file("long_bands");
  meta_write(written.get(), base.c_str());

  MetaPtr read(meta_read(base.c_str()));
  // Compared with the local string rather than the written record, so a cut made by put would be
  // noticed too.
  EXPECT_EQ(std::string(read->general->bands), bands);
  EXPECT_EQ(read->general->band_count, count);
}

// A text copied from a product header may hold line breaks; the file must
// still read (a stray line would end the reading process).
TEST(MetaRoundTripLongText, LineBreaksInsideATextAreWrittenAsBlanks) {
  TempDir dir;
  MetaPtr written(raw_init());
  // Holds both kinds of break, a lone LF and a CR LF pair, which lead to different numbers of
  // blanks below.
  put(written->general->processor, "Processor 2.1\nbuild 7\r\nlevel 1");
  const std::string base = dir.file("line_breaks");
  meta_write(written.get(), base.c_str());
  const std::string text = read_text(base + ".meta");
  // Looks for the break together with the word after it, because the file has many legitimate line
  // feeds. A carriage return should not occur at all, so the next check searches for it alone.
  // Both are ASSERTs placed before meta_read, so a failure ends the test before the reader meets a
  // stray line.
  ASSERT_EQ(text.find("\nbuild"), std::string::npos) << text;
  ASSERT_EQ(text.find('\r'), std::string::npos) << text;

  MetaPtr read(meta_read(base.c_str()));
  // Each break character becomes one blank: the LF after 2.1 gives one, and the CR LF after 7
  // gives two. The double blank is therefore expected.
  EXPECT_STREQ(read->general->processor, "Processor 2.1 build 7  level 1");
}

// Numbers are read the same whatever the process locale says (the workbench
// runs with the user's locale, where the decimal separator may be a comma).
TEST(MetaRoundTripLocale, DecimalCommaLocaleReadsTheSameNumbers) {
  TempDir dir;
  // Where such a locale cannot be set up, the test is reported as skipped instead of passing
  // without having tested anything.
  if (!qor_test::use_comma_locale(dir.file("locales")))
    GTEST_SKIP() << "no locale with a decimal comma available";
  char probe[16];
  // Shows that the locale really is active for the C formatting functions. Without this check the
  // test could pass under a decimal point and prove nothing about commas.
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  EXPECT_STREQ(probe, "2,5");

  // Building the record under the comma locale does no harm: its numbers are compiled constants,
  // and its snprintf calls format only text and integers.
  MetaPtr written = full_record(round_trip_cases[0]);
  const std::string base = dir.file("locale");
  meta_write(written.get(), base.c_str());
  MetaPtr read(meta_read(base.c_str()));
  // Has to come after both the write and the read, which are what is being tested, and before the
  // comparison, so that failure messages and later tests use the decimal point again. The locale
  // belongs to the whole process, so no ASSERT should be added between switching it and this line:
  // its early return would skip the reset.
  qor_test::restore_c_numeric();
  expect_same_record(written.get(), read.get());
}

} // namespace
