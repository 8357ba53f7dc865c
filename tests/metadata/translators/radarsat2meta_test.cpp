// RADARSAT-2 annotations: the product record read from a hand-made
// product.xml with its look-up tables, and the metadata record translated
// from it. Expected values were worked out by hand and by the scripts beside
// the fixtures (tests/data/terrasar/orbit.py, tests/data/radarsat2/centre.py).

#include "qor_meta.h"
#include "sar_annotation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace sar_test;

// Checks two steps on a hand-made product: read_radarsat2_meta turns product.xml and its look-up
// tables into a radarsat2_meta, and radarsat2meta turns that into a meta_parameters record.
// Variants edit the fixture text with replaced and read it from a scratch folder. Translation
// hands the state vectors and the Doppler block to the metadata record, while the gain tables stay
// behind. Tests that translate therefore call meta_free, then release the gains and the product
// record themselves; tests that only read use free_untranslated. The last tests cover single
// tables, the Doppler initialiser and fatal input.
const std::string kProduct = fixture_path("radarsat2/product.xml");

// orbit.py 7171000 98.6 140 30 ..., earth-fixed, 8 s after the first line.
constexpr double kPos8[3] = {-5130317.473, 2177729.539, 4512269.682};
// centre.py
constexpr double kCentreLat = 49.2451353551;
// Together with the latitude this is the expected scene centre. It lies close to, but not exactly
// at, the plain mean of the four corners, whose latitude is 49.245.
constexpr double kCentreLon = -123.1450817858;
// Metres. The satellite height test adds this to the altitude, because the record holds the
// distance from the earth's centre.
constexpr double kEarthRadius = 6365839.689737;

// A copy of the product folder in which product.xml can be edited.
struct ProductCopy {
  // Removes the folder when the ProductCopy goes out of scope, so xml names an existing file only
  // while the object lives.
  ScratchDir dir;
  std::string xml;
  explicit ProductCopy(const std::string &text) {
    // The tables are copied unchanged next to the edited annotation, because it names them by bare
    // file name and they are looked up in its own folder.
    for (const char *lut : {"lutBeta.xml", "lutSigma.xml", "lutGamma.xml"})
      dir.file(lut, read_text(fixture_path(std::string("radarsat2/") + lut)));
    xml = dir.file("product.xml", text);
  }
};

// Reads the fixture afresh on each call, so one test's edits cannot reach another.
std::string product_text() {
  return read_text(kProduct);
}

TEST(Radarsat2Read, ProductRecordFromTheAnnotation) {
  radarsat2_meta *r = read_radarsat2_meta(kProduct.c_str());
  EXPECT_STREQ(r->satellite, "RADARSAT-2");
  EXPECT_STREQ(r->sensor, "SAR");
  EXPECT_STREQ(r->beamModeMnemonic, "FQ2");
  EXPECT_STREQ(r->acquisitionType, "Fine Quad Polarization");
  EXPECT_STREQ(r->productType, "SLC");
  EXPECT_STREQ(r->dataType, "Complex");
  EXPECT_STREQ(r->zeroDopplerAzimuthTime, "2009-06-15T02:10:34.250000Z");
  EXPECT_STREQ(r->processingFacility, "MDA");
  EXPECT_STREQ(r->softwareVersion, "3.8.4");
  EXPECT_EQ(r->bitsPerSample, 16);
  // Zero is kept as read here; the translation turns it into META_UNSET_INT.
  EXPECT_EQ(r->absOrbit, 0);
  EXPECT_STREQ(r->passDirection, "Descending");
  // The annotation separates the polarizations with blanks; the record joins them with commas.
  EXPECT_STREQ(r->polarizations, "HH,VV,HV,VH");
  // Counts polarizations, not output bands: each of the four has an amplitude and a phase name in
  // bands, and the translated record counts eight.
  EXPECT_EQ(r->band_count, 4);
  EXPECT_STREQ(r->filename, "imagery_HH.tif,imagery_VV.tif,imagery_HV.tif,imagery_VH.tif");
  EXPECT_STREQ(r->bands, "AMP-HH,PHASE-HH,AMP-VV,PHASE-VV,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH");
  EXPECT_EQ(r->numberOfLines, 400);
  EXPECT_EQ(r->numberOfSamplesPerLine, 8);
  EXPECT_DOUBLE_EQ(r->sampledPixelSpacing, 4.73);
  EXPECT_DOUBLE_EQ(r->sampledLineSpacing, 4.96);
  EXPECT_DOUBLE_EQ(r->semiMinorAxis, 6356752.314245);
  EXPECT_STREQ(r->lineTimeOrdering, "Increasing");
  EXPECT_STREQ(r->antennaPointing, "Right");
  EXPECT_DOUBLE_EQ(r->slantRangeNearEdge, 850000.125);
  EXPECT_DOUBLE_EQ(r->radarCenterFrequency, 5.405e9);
  EXPECT_DOUBLE_EQ(r->pulseRepetitionFrequency, 1234.5);
  EXPECT_DOUBLE_EQ(r->satelliteHeight, 798000.0);
  EXPECT_DOUBLE_EQ(r->pulseLength, 4.2e-5);
  EXPECT_DOUBLE_EQ(r->adcSamplingRate, 3.2e7);
  EXPECT_TRUE(std::isnan(r->offset));

  // Doppler: three centroid values; the single rate value is repeated.
  ASSERT_NE(r->doppler, nullptr);
  // The type tells which pointer of the Doppler block is filled, here r2.
  EXPECT_EQ(r->doppler->type, radarsat2_doppler);
  const radarsat2_doppler_params *d = r->doppler->r2;
  ASSERT_EQ(d->doppler_count, 3);
  EXPECT_DOUBLE_EQ(d->centroid[0], -12.0);
  EXPECT_DOUBLE_EQ(d->centroid[1], 3.4e5);
  EXPECT_DOUBLE_EQ(d->centroid[2], -5.6e7);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(d->rate[i], -1.8e3) << i;
  // The three times differ by only 1e-5 s, so exchanging any two of them would show.
  EXPECT_DOUBLE_EQ(d->ref_time_centroid, 5.67e-3);
  EXPECT_DOUBLE_EQ(d->ref_time_rate, 5.68e-3);
  EXPECT_DOUBLE_EQ(d->time_first_sample, 5.66e-3);

  // Five of the six state vectors, timed from the first line (02:10:30.25).
  const meta_state_vectors *sv = r->state_vectors;
  ASSERT_EQ(sv->vector_count, 5);
  EXPECT_EQ(sv->year, 2009);
  EXPECT_EQ(sv->julDay, 166);
  // Seconds of the day: 2 * 3600 + 10 * 60 + 30.25 = 7830.25. Day 166 is 15 June, 151 days having
  // passed by the end of May.
  EXPECT_DOUBLE_EQ(sv->second, 7830.25);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(sv->vecs[i].time, -20.0 + 10.0 * i, 1e-6) << i;
  // The vector at time 0, that is, at the first line.
  EXPECT_DOUBLE_EQ(sv->vecs[2].vec.pos.x, -5101977.768);
  EXPECT_DOUBLE_EQ(sv->vecs[4].vec.vel.z, -5744.359937);

  // Corners from the tie points at the image corners (399.9, 7.5 truncates
  // to the last line and sample); the walk ends at the negative line, so the
  // tie point after it changes nothing.
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord1Lat, 49.35);
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord1Lon, -123.30);
  // Corners 1 and 2 are the near and far range ends of the first line, 3 and 4 those of the last
  // line; the location block of the translated record relies on this order.
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord2Lat, 49.37);
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord2Lon, -122.95);
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord3Lat, 49.12);
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord3Lon, -123.34);
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord4Lat, 49.14);
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord4Lon, -122.99);

  // The look-up tables, by their incidence-angle correction.
  ASSERT_NE(r->gains_beta, nullptr);
  ASSERT_NE(r->gains_sigma, nullptr);
  ASSERT_NE(r->gains_gamma, nullptr);
  // Every table follows its own formula, so a table stored under the wrong correction fails:
  // sample 1 is 1010 in beta, 2020.5 in sigma and 3001.25 in gamma.
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(r->gains_beta[i], 1000.0 + 10 * i) << i;
    EXPECT_DOUBLE_EQ(r->gains_sigma[i], 2000.5 + 20 * i) << i;
    EXPECT_DOUBLE_EQ(r->gains_gamma[i], 3000.25 + i) << i;
  }
  // Nothing was translated, so the record still owns its Doppler block and state vectors as well
  // as the gains.
  free_untranslated(r);
}

TEST(Radarsat2Translate, QuadPolarisationSlc) {
  radarsat2_meta *r = read_radarsat2_meta(kProduct.c_str());
  meta_parameters *meta = radarsat2meta(r);
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "imagery_HH.tif,imagery_VV.tif,imagery_HV.tif,imagery_VH.tif");
  EXPECT_STREQ(g->sensor, "RADARSAT-2");
  EXPECT_STREQ(g->sensor_name, "SAR");
  EXPECT_STREQ(g->mode, "FQ2");
  EXPECT_STREQ(g->processor, "MDA 3.8.4");
  // Complex input is described as real-valued bands, an amplitude and a phase for each
  // polarization, which is why band_count below is 8 for four images.
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->image_data_type, POLARIMETRIC_IMAGE);
  EXPECT_EQ(g->radiometry, r_AMP);
  EXPECT_STREQ(g->acquisition_date, "15-Jun-2009 02:10:34");
  // The fixture's orbit number 0 counts as not given.
  EXPECT_EQ(g->orbit, META_UNSET_INT);
  EXPECT_EQ(g->orbit_direction, 'D');
  EXPECT_EQ(g->band_count, 8);
  EXPECT_STREQ(g->bands, "AMP-HH,PHASE-HH,AMP-VV,PHASE-VV,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH");
  EXPECT_EQ(g->line_count, 400);
  EXPECT_EQ(g->sample_count, 8);
  EXPECT_EQ(g->start_line, 0);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 4.73);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 4.96);
  EXPECT_DOUBLE_EQ(g->re_major, 6378137.0);
  EXPECT_DOUBLE_EQ(g->re_minor, 6356752.314245);
  // A tolerance of 1e-7 degrees is about one centimetre on the ground.
  EXPECT_NEAR(g->center_latitude, kCentreLat, 1e-7);
  EXPECT_NEAR(g->center_longitude, kCentreLon, 1e-7);

  const meta_sar *sar = meta->sar;
  EXPECT_EQ(sar->image_type, 'S');
  EXPECT_EQ(sar->look_direction, 'R');
  EXPECT_EQ(sar->azimuth_look_count, 1);
  EXPECT_EQ(sar->range_look_count, 1);
  EXPECT_EQ(sar->deskewed, 1);
  EXPECT_EQ(sar->original_line_count, 400);
  EXPECT_EQ(sar->original_sample_count, 8);
  // The first and last line times are 8 s apart, and the span is divided by the line count, not by
  // the count less one: 8 / 400 = 0.02 s.
  EXPECT_NEAR(sar->azimuth_time_per_pixel, 8.0 / 400, 1e-12);
  // Two-way travel time over one slant-range pixel: 2 * 4.73 m at the speed of light, about
  // 3.16e-8 s.
  EXPECT_DOUBLE_EQ(sar->range_time_per_pixel, 2 * 4.73 / 299792458.0);
  EXPECT_DOUBLE_EQ(sar->slant_range_first_pixel, 850000.125);
  EXPECT_DOUBLE_EQ(sar->slant_shift, 0.0);
  EXPECT_DOUBLE_EQ(sar->time_shift, 0.0);
  EXPECT_DOUBLE_EQ(sar->wavelength, 299792456.2 / 5.405e9);
  EXPECT_DOUBLE_EQ(sar->prf, 1234.5);
  EXPECT_DOUBLE_EQ(sar->azimuth_processing_bandwidth, 900.0);
  EXPECT_DOUBLE_EQ(sar->pulse_duration, 4.2e-5);
  EXPECT_DOUBLE_EQ(sar->range_sampling_rate, 3.2e7);
  EXPECT_STREQ(sar->polarization, "quad-pol");
  EXPECT_EQ(sar->multilook, 0);
  EXPECT_NEAR(sar->earth_radius, kEarthRadius, 1e-3);
  // Despite the field's name this is measured from the earth's centre: 798000 + 6365839.69 =
  // 7163839.69 m.
  EXPECT_NEAR(sar->satellite_height, 798000.0 + kEarthRadius, 1e-3);

  // Propagated over the 8 s scene: 3 vectors 4 s apart.
  EXPECT_EQ(meta->state_vectors, r->state_vectors);
  // Equal pointers show that the blocks were handed over, not copied. The propagated vectors are
  // therefore also what r->state_vectors points to, in place of the five that were read.
  EXPECT_EQ(meta->doppler, r->doppler);
  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_EQ(sv->vector_count, 3);
  EXPECT_DOUBLE_EQ(sv->vecs[1].time, 4.0);
  // Steps through x, y and z as consecutive doubles. The last vector, 8 s after the first line,
  // must lie within 5 m of the orbit computed by the script.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((&sv->vecs[2].vec.pos.x)[k], kPos8[k], 5.0) << k;

  // Doppler centroid of the first sample: tau - ref = 5.66e-3 - 5.67e-3 =
  // -1e-5 s; -12 + 3.4e5 * -1e-5 - 5.6e7 * 1e-10 = -15.4056 Hz.
  EXPECT_NEAR(meta_get_dop(meta, 0.0, 0.0), -15.4056, 1e-9);

  // One value from each corner is enough to show the mapping: corner 1 to start near, 2 to start
  // far, 3 to end near, 4 to end far.
  const meta_location *loc = meta->location;
  EXPECT_DOUBLE_EQ(loc->lat_start_near_range, 49.35);
  EXPECT_DOUBLE_EQ(loc->lon_start_far_range, -122.95);
  EXPECT_DOUBLE_EQ(loc->lat_end_near_range, 49.12);
  EXPECT_DOUBLE_EQ(loc->lon_end_far_range, -122.99);

  // This also releases the state vectors and the Doppler block that r still points to. Calling
  // free_untranslated on r afterwards would free them twice.
  meta_free(meta);
  FREE(r->gains_beta); // the gain tables stay with the product record
  FREE(r->gains_sigma);
  FREE(r->gains_gamma);
  FREE(r);
}

TEST(Radarsat2Translate, PolarisationsAndDataTypes) {
  // The edits change the polarization list and data type but not the image entries, so the
  // expected names keep the order HH, VV even for "HH HV". Detected data gives one band and leaves
  // the image type unset. The four polarizations in another order still give 8 bands, but the list
  // is kept instead of "quad-pol" and the image is COMPLEX_IMAGE, not POLARIMETRIC_IMAGE. A null
  // band_names skips that check.
  struct Case {
    const char *polarizations;
    const char *data_type;
    int bands;
    int meta_bands;
    const char *band_names;
    const char *polarization;
    int image_data_type;
  } cases[] = {
      {"HH HV", "Complex", 2, 4, "AMP-HH,PHASE-HH,AMP-VV,PHASE-VV", "HH,HV", COMPLEX_IMAGE},
      {"HH", "Magnitude Detected", 1, 1, "AMP-HH,PHASE-HH", "HH", META_UNSET_INT},
      {"VV VH HH HV", "COMPLEX", 4, 8, nullptr, "VV,VH,HH,HV", COMPLEX_IMAGE},
  };
  for (const Case &c : cases) {
    // The opening bracket of the closing tag is part of the pattern, so only the complete element
    // text matches; replaced fails the test if the fixture no longer contains it.
    std::string text = replaced(product_text(), "<polarizations>HH VV HV VH<",
                                std::string("<polarizations>") + c.polarizations + "<");
    text = replaced(text, "<dataType>Complex<", std::string("<dataType>") + c.data_type + "<");
    // A new folder for each case, removed at the end of the pass.
    ProductCopy product(text);
    radarsat2_meta *r = read_radarsat2_meta(product.xml.c_str());
    EXPECT_EQ(r->band_count, c.bands) << c.polarizations;
    if (c.band_names) {
      EXPECT_STREQ(r->bands, c.band_names) << c.polarizations;
    }
    meta_parameters *meta = radarsat2meta(r);
    EXPECT_EQ(meta->general->band_count, c.meta_bands) << c.polarizations;
    EXPECT_STREQ(meta->sar->polarization, c.polarization) << c.polarizations;
    EXPECT_EQ(meta->general->image_data_type, c.image_data_type) << c.polarizations;
    meta_free(meta);
    FREE(r->gains_beta);
    FREE(r->gains_sigma);
    FREE(r->gains_gamma);
    FREE(r);
  }
}

// Lines stored latest first: the state vectors are timed from the last
// line, the earlier of the two times.
TEST(Radarsat2Read, DecreasingLineTimesTakeTheLastLineAsEpoch) {
  // Written in capitals, where the fixture has "Increasing", so the comparison must not depend on
  // case.
  std::string text =
      replaced(product_text(), "<lineTimeOrdering>Increasing<", "<lineTimeOrdering>DECREASING<");
  // The two times are exchanged. Each pattern includes its tag, so the second edit cannot undo the
  // first although both now involve the same time.
  text = replaced(text, "<zeroDopplerTimeFirstLine>2009-06-15T02:10:30.250000Z",
                  "<zeroDopplerTimeFirstLine>2009-06-15T02:10:38.250000Z");
  text = replaced(text, "<zeroDopplerTimeLastLine>2009-06-15T02:10:38.250000Z",
                  "<zeroDopplerTimeLastLine>2009-06-15T02:10:30.250000Z");
  ProductCopy product(text);
  radarsat2_meta *r = read_radarsat2_meta(product.xml.c_str());
  // The same epoch as in the unedited product: the earlier time is now that of the last line, and
  // the third vector stays at 0.
  EXPECT_DOUBLE_EQ(r->state_vectors->second, 7830.25);
  EXPECT_NEAR(r->state_vectors->vecs[2].time, 0.0, 1e-6);
  meta_parameters *meta = radarsat2meta(r);
  // The line time stays positive although the lines run backwards in time.
  EXPECT_NEAR(meta->sar->azimuth_time_per_pixel, 8.0 / 400, 1e-12);
  meta_free(meta);
  FREE(r->gains_beta);
  FREE(r->gains_sigma);
  FREE(r->gains_gamma);
  FREE(r);
}

TEST(Radarsat2Translate, CornerWithoutTiePointStaysUnset) {
  std::string text = replaced(product_text(), "<line>399.9</line><pixel>7.5</pixel>",
                              "<line>398.0</line><pixel>7.5</pixel>");
  ProductCopy product(text);
  radarsat2_meta *r = read_radarsat2_meta(product.xml.c_str());
  EXPECT_TRUE(std::isnan(r->sceneCornerCoord4Lat));
  EXPECT_TRUE(std::isnan(r->sceneCornerCoord4Lon));
  EXPECT_DOUBLE_EQ(r->sceneCornerCoord3Lat, 49.12);
  meta_parameters *meta = radarsat2meta(r);
  EXPECT_TRUE(std::isnan(meta->location->lat_end_far_range));
  // Without all four corners there is no centre and no earth radius.
  EXPECT_TRUE(std::isnan(meta->general->center_latitude));
  // The gap spreads: an unset corner makes the centre NaN, and the radius with it.
  EXPECT_TRUE(std::isnan(meta->sar->earth_radius));
  meta_free(meta);
  FREE(r->gains_beta);
  FREE(r->gains_sigma);
  FREE(r->gains_gamma);
  FREE(r);
}

// A scene across the date line: the mean of the corner longitudes must
// stay near 180 degrees, not fall to 0.
TEST(Radarsat2Translate, CentreOfASceneAcrossTheDateLine) {
  // The edits keep the corners' spacing and only shift them. Their plain mean is (179.90 - 179.75
  // + 179.86 - 179.79) / 4 = 0.055 degrees, on the wrong side of the earth; counted across the
  // line it is 180.055, that is -179.945.
  std::string text = product_text();
  text = replaced(text, "<longitude>-123.30<", "<longitude>179.90<");
  text = replaced(text, "<longitude>-122.95<", "<longitude>-179.75<");
  text = replaced(text, "<longitude>-123.34<", "<longitude>179.86<");
  text = replaced(text, "<longitude>-122.99<", "<longitude>-179.79<");
  ProductCopy product(text);
  radarsat2_meta *r = read_radarsat2_meta(product.xml.c_str());
  meta_parameters *meta = radarsat2meta(r);
  // The absolute value accepts either sign, since the centre may be expressed from either side of
  // the line.
  EXPECT_GT(std::fabs(meta->general->center_longitude), 179.8);
  EXPECT_NEAR(meta->general->center_latitude, 49.245, 0.01);
  meta_free(meta);
  FREE(r->gains_beta);
  FREE(r->gains_sigma);
  FREE(r->gains_gamma);
  FREE(r);
}

// The translated record survives the native metadata format.
TEST(Radarsat2Translate, RecordRoundTripsThroughMetaFile) {
  ScratchDir dir;
  radarsat2_meta *r = read_radarsat2_meta(kProduct.c_str());
  meta_parameters *meta = radarsat2meta(r);
  const std::string file = (dir.path() / "scene.meta").string();
  meta_write(meta, file.c_str());
  meta_parameters *back = meta_read(file.c_str());
  // The file must carry the count of the translated record, not the four polarizations of the
  // product.
  EXPECT_EQ(back->general->band_count, 8);
  EXPECT_STREQ(back->general->bands, meta->general->bands);
  EXPECT_EQ(back->general->image_data_type, POLARIMETRIC_IMAGE);
  EXPECT_NEAR(back->general->center_latitude, kCentreLat, 1e-4); // written to 4 decimals
  // The block and its r2 part are asserted first, because the checks below dereference both.
  ASSERT_NE(back->doppler, nullptr);
  ASSERT_NE(back->doppler->r2, nullptr);
  EXPECT_EQ(back->doppler->r2->doppler_count, 3);
  EXPECT_DOUBLE_EQ(back->doppler->r2->centroid[1], 3.4e5);
  EXPECT_DOUBLE_EQ(back->doppler->r2->rate[2], -1.8e3);
  // Three propagated vectors are written, not the five that were read.
  EXPECT_EQ(back->state_vectors->vector_count, 3);
  // The record read back has blocks of its own, so both records are freed.
  meta_free(back);
  meta_free(meta);
  FREE(r->gains_beta);
  FREE(r->gains_sigma);
  FREE(r->gains_gamma);
  FREE(r);
}

// A table of real length (well over 100000 bytes of text) is read whole.
TEST(Radarsat2Lut, LongTableIsReadWhole) {
  ScratchDir dir;
  const int n = 20000;
  std::string gains;
  for (int i = 0; i < n; ++i) {
    char v[32];
    // Each value takes 13 characters with its blank, so 20000 of them make 260000. Steps of 0.5 up
    // to 10999.5 fit into six decimals without rounding, which permits the exact comparisons
    // below.
    std::snprintf(v, sizeof v, "%.6e ", 1000.0 + 0.5 * i);
    gains += v;
  }
  ASSERT_GT(gains.size(), 200000u);
  std::string lut =
      dir.file("lut.xml", "<lut><offset>0</offset><gains>" + gains + "</gains></lut>");
  double *values = read_radarsat2_lut(lut.c_str(), n);
  ASSERT_NE(values, nullptr);
  EXPECT_DOUBLE_EQ(values[0], 1000.0);
  // A value from the middle and the very last one show that nothing was dropped or shifted on the
  // way.
  EXPECT_DOUBLE_EQ(values[12345], 1000.0 + 0.5 * 12345);
  EXPECT_DOUBLE_EQ(values[n - 1], 1000.0 + 0.5 * (n - 1));
  FREE(values);
}

// A table with at least one gain is returned even if it is short. One without gains, an unreadable
// file or a count out of range gives null. Every case must also print its warning.
TEST(Radarsat2Lut, ShortOrBrokenTablesWarn) {
  ScratchDir dir;
  struct Case {
    const char *text; // null: no file
    int count;
    // Whether a table is expected back rather than null. In the row with "oops", reading stops at
    // the first text that is no number, so the 4.5 after it is not counted.
    bool table;
    const char *warning;
  } cases[] = {
      {"<lut><gains>1.5 2.5 3.5</gains></lut>", 5, true, "holds 3 gains for 5 samples per line"},
      {"<lut><gains>1.5 2.5 oops 4.5</gains></lut>", 4, true,
       "holds 2 gains for 4 samples per line"},
      {"<lut><gains></gains></lut>", 4, false, "holds no gains"},
      {"<lut><offset>0</offset></lut>", 4, false, "holds no gains"},
      {"<lut><gains>1 2", 2, false, "Could not read the look-up table"},
      {nullptr, 2, false, "Could not read the look-up table"},
      {"<lut><gains>1 2</gains></lut>", 0, false, "out of range"},
      {"<lut><gains>1 2</gains></lut>", 2000000000, false, "out of range"},
  };
  for (const Case &c : cases) {
    std::string path = c.text ? dir.file("lut.xml", c.text) : (dir.path() / "none.xml").string();
    double *values = nullptr;
    std::string out = captured_stdout([&] { values = read_radarsat2_lut(path.c_str(), c.count); });
    EXPECT_NE(out.find(c.warning), std::string::npos) << out;
    EXPECT_EQ(values != nullptr, c.table) << (c.text ? c.text : "no file");
    // Only the first case asks for five samples: its three gains fill indices 0 to 2, and the rest
    // must be padded.
    if (values && c.count == 5) {
      EXPECT_DOUBLE_EQ(values[2], 3.5);
      EXPECT_DOUBLE_EQ(values[4], 3.5); // the last gain repeated
    }
    FREE(values);
  }
}

TEST(Radarsat2Read, LookUpTablesOutsideTheProductFolderAreLeftOut) {
  // A step up, an absolute path, and backslashes: the last name shows that they count as
  // separators too, since split at slashes alone it would seem to stay in the folder.
  for (const char *name : {"../lutBeta.xml", "/etc/passwd", "sub/..\\..\\lutBeta.xml"}) {
    std::string text = replaced(product_text(), ">lutBeta.xml<", std::string(">") + name + "<");
    ProductCopy product(text);
    radarsat2_meta *r = nullptr;
    std::string out = captured_stdout([&] { r = read_radarsat2_meta(product.xml.c_str()); });
    EXPECT_EQ(r->gains_beta, nullptr) << name;
    // Only the table with the refused name is dropped; reading goes on with the others.
    EXPECT_NE(r->gains_sigma, nullptr) << name;
    EXPECT_NE(out.find("not inside the product folder"), std::string::npos) << out;
    free_untranslated(r);
  }
}

TEST(Radarsat2Read, MissingLookUpTableIsLeftOutWithAWarning) {
  ProductCopy product(product_text());
  // Removed after the copy was made, so the annotation still names a table that no longer exists.
  // Unlike a missing annotation, this does not end the program.
  std::filesystem::remove(product.dir.path() / "lutGamma.xml");
  radarsat2_meta *r = nullptr;
  std::string out = captured_stdout([&] { r = read_radarsat2_meta(product.xml.c_str()); });
  EXPECT_EQ(r->gains_gamma, nullptr);
  EXPECT_NE(r->gains_beta, nullptr);
  EXPECT_NE(out.find("Could not read the look-up table"), std::string::npos) << out;
  free_untranslated(r);
}

TEST(Radarsat2Doppler, InitGivesUnsetCoefficients) {
  radarsat2_doppler_params *d = radarsat2_doppler_init(3);
  EXPECT_EQ(d->doppler_count, 3);
  // NaN rather than 0, so a coefficient that was never filled in cannot pass for a real one.
  EXPECT_TRUE(std::isnan(d->centroid[2]));
  EXPECT_TRUE(std::isnan(d->rate[0]));
  EXPECT_TRUE(std::isnan(d->time_first_sample));
  FREE(d->centroid);
  FREE(d->rate);
  FREE(d);
  // A negative count is treated as zero and still gives a valid record to release.
  d = radarsat2_doppler_init(-1);
  EXPECT_EQ(d->doppler_count, 0);
  FREE(d->centroid);
  FREE(d->rate);
  FREE(d);
}

TEST(Radarsat2ReadDeathTest, UnsafeImageNameOrMissingAnnotationIsFatal) {
  // The threadsafe style runs the test binary again for each death test, so the child goes through
  // the set-up below itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  std::string text =
      replaced(product_text(), ">imagery_VV.tif<", ">../../elsewhere/imagery_VV.tif<");
  const std::string xml = dir.file("product.xml", text);
  // The message is matched against standard error only, so the macro sends standard output there
  // as well. A refused image name is fatal, where a refused look-up table only gives a warning.
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_radarsat2_meta(xml.c_str())), ::testing::ExitedWithCode(1),
              "The image file ../../elsewhere/imagery_VV.tif named in .*product.xml is not inside "
              "the product folder");
  const std::string missing = (dir.path() / "nothing.xml").string();
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_radarsat2_meta(missing.c_str())), ::testing::ExitedWithCode(1),
              "Metadata file \\(.*/nothing.xml\\) does not exist!");
  // Not well-formed: the element a is never closed.
  const std::string broken = dir.file("broken.xml", "<product><a></product>");
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_radarsat2_meta(broken.c_str())), ::testing::ExitedWithCode(1),
              "Could not parse file .*/broken.xml");
}

} // namespace
