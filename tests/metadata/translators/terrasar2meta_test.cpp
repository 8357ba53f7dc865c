// TerraSAR-X annotations: the product record read from a hand-made
// annotation and the metadata record translated from it. Expected values
// were worked out by hand and by tests/data/terrasar/orbit.py.

#include "qor_meta.h"
#include "real_data.h"
#include "sar_annotation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace sar_test;

const std::string kFixture = fixture_path("terrasar/TSX1_SSC_scene.xml");

// Orbit of the fixture (orbit.py 6892000 97.4 125 0 ...), earth-fixed, at
// 15 s after the scene start.
constexpr double kPos15[3] = {-4046770.784, -714175.544, 5532925.403};
constexpr double kOrbitRadius = 6892000.0;

terrasar_meta *read_text_annotation(const ScratchDir &dir, const std::string &text) {
  return read_terrasar_meta(dir.file("annotation.xml", text).c_str());
}

TEST(TerrasarRead, ProductRecordFromTheAnnotation) {
  terrasar_meta *t = read_terrasar_meta(kFixture.c_str());
  EXPECT_STREQ(t->filename, "TSX1_SSC_scene.xml");
  EXPECT_STREQ(t->mission, "TSX-1");
  EXPECT_STREQ(t->sensor, "SAR");
  EXPECT_STREQ(t->imagingMode, "SM");
  EXPECT_STREQ(t->elevationBeamConfiguration, "strip_005");
  EXPECT_STREQ(t->imageDataType, "COMPLEX");
  EXPECT_EQ(t->imageDataDepth, 16);
  EXPECT_STREQ(t->imageDataFormat, "COSAR");
  EXPECT_EQ(t->absOrbit, 10421);
  EXPECT_STREQ(t->orbitDirection, "DESCENDING");
  EXPECT_EQ(t->numberOfLayers, 2);
  EXPECT_STREQ(t->bands, "HH,VV");
  EXPECT_EQ(t->numberOfRows, 3000);
  EXPECT_EQ(t->numberOfColumns, 2000);
  EXPECT_DOUBLE_EQ(t->rangeResolution, 0.909); // projected slant-range spacing
  EXPECT_DOUBLE_EQ(t->azimuthResolution, 1.9);
  EXPECT_DOUBLE_EQ(t->rowSpacing, 1.6e-4);
  EXPECT_DOUBLE_EQ(t->columnSpacing, 6.0e-9);
  EXPECT_DOUBLE_EQ(t->rangeTimeFirstPixel, 4.0e-3);
  EXPECT_DOUBLE_EQ(t->rangeTimeLastPixel, 4.012e-3);
  EXPECT_DOUBLE_EQ(t->centerFrequency, 9.65e9);
  EXPECT_DOUBLE_EQ(t->prf, 3800.0);
  EXPECT_DOUBLE_EQ(t->rsf, 1.6483e8);
  EXPECT_DOUBLE_EQ(t->pulseLength, 4.5e-5);
  EXPECT_DOUBLE_EQ(t->totalProcessedAzimuthBandwidth, 2765.0);
  EXPECT_STREQ(t->startTimeUTC, "2009-03-05T14:03:27.000000Z");
  EXPECT_STREQ(t->stopTimeUTC, "2009-03-05T14:03:42.000000Z");
  EXPECT_DOUBLE_EQ(t->sceneCornerCoord1Lat, 52.61);
  EXPECT_DOUBLE_EQ(t->sceneCornerCoord2Lon, 13.52);
  EXPECT_DOUBLE_EQ(t->sceneCornerCoord3Lat, 52.36);
  EXPECT_DOUBLE_EQ(t->sceneCornerCoord4Lon, 13.58);
  EXPECT_DOUBLE_EQ(t->calFactor, 1.2e-5);

  // Doppler estimates, timed from the first one (14:03:28.25 on day 64).
  ASSERT_NE(t->doppler, nullptr);
  EXPECT_EQ(t->doppler->type, tsx_doppler);
  const tsx_doppler_params *d = t->doppler->tsx;
  ASSERT_EQ(d->doppler_count, 3);
  EXPECT_EQ(d->year, 2009);
  EXPECT_EQ(d->julDay, 64);
  EXPECT_DOUBLE_EQ(d->second, 50608.25);
  EXPECT_NEAR(d->dop[0].time, 0.0, 1e-9);
  EXPECT_NEAR(d->dop[1].time, 8.0, 1e-6);
  EXPECT_NEAR(d->dop[2].time, 13.0, 1e-6);
  EXPECT_DOUBLE_EQ(d->dop[0].first_range_time, 4.0e-3);
  EXPECT_DOUBLE_EQ(d->dop[0].reference_time, 4.006e-3);
  ASSERT_EQ(d->dop[0].poly_degree, 1);
  EXPECT_DOUBLE_EQ(d->dop[0].coefficient[0], 35.5);
  EXPECT_DOUBLE_EQ(d->dop[0].coefficient[1], -1.25e5);
  ASSERT_EQ(d->dop[1].poly_degree, 2); // "2.0" read as a real
  EXPECT_DOUBLE_EQ(d->dop[1].coefficient[2], 2.0e7);
  // No degree given: no polynomial.
  EXPECT_EQ(d->dop[2].poly_degree, META_UNSET_INT);
  EXPECT_EQ(d->dop[2].coefficient, nullptr);
  EXPECT_DOUBLE_EQ(d->dop[2].reference_time, 4.008e-3);

  // State vectors timed from the scene start.
  const meta_state_vectors *sv = t->state_vectors;
  ASSERT_EQ(sv->vector_count, 4);
  EXPECT_EQ(sv->year, 2009);
  EXPECT_EQ(sv->julDay, 64);
  EXPECT_DOUBLE_EQ(sv->second, 50607.0);
  const double times[4] = {-10.0, 0.0, 10.0, 20.0};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(sv->vecs[i].time, times[i], 1e-6) << i;
  EXPECT_DOUBLE_EQ(sv->vecs[1].vec.pos.x, -3953088.799);
  EXPECT_DOUBLE_EQ(sv->vecs[3].vec.vel.z, -4460.959713);
  free_untranslated(t);
}

TEST(TerrasarTranslate, SlantRangeComplexDescending) {
  terrasar_meta *t = read_terrasar_meta(kFixture.c_str());
  meta_parameters *meta = terrasar2meta(t);
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "TSX1_SSC_scene.xml");
  EXPECT_STREQ(g->sensor, "TSX-1");
  EXPECT_STREQ(g->sensor_name, "SAR");
  EXPECT_STREQ(g->mode, "strip_005");
  EXPECT_STREQ(g->processor, "");
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->image_data_type, COMPLEX_IMAGE);
  EXPECT_EQ(g->radiometry, r_AMP);
  EXPECT_STREQ(g->acquisition_date, "05-Mar-2009 14:03:35"); // 34.6 s rounded
  EXPECT_EQ(g->orbit, 10421);
  EXPECT_EQ(g->orbit_direction, 'D');
  EXPECT_EQ(g->band_count, 2);
  EXPECT_EQ(g->line_count, 3000);
  EXPECT_EQ(g->sample_count, 2000);
  EXPECT_EQ(g->start_line, 0);
  EXPECT_EQ(g->start_sample, 0);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 0.909);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 1.9);
  EXPECT_DOUBLE_EQ(g->center_latitude, 52.5);
  EXPECT_DOUBLE_EQ(g->center_longitude, 13.4);
  EXPECT_DOUBLE_EQ(g->re_major, 6378137.0);
  EXPECT_DOUBLE_EQ(g->re_minor, 6356752.314);

  const meta_sar *sar = meta->sar;
  EXPECT_EQ(sar->image_type, 'S');
  EXPECT_EQ(sar->look_direction, 'R');
  EXPECT_EQ(sar->azimuth_look_count, 1);
  EXPECT_EQ(sar->range_look_count, 1);
  EXPECT_EQ(sar->deskewed, 1);
  EXPECT_EQ(sar->original_line_count, 3000);
  EXPECT_EQ(sar->original_sample_count, 2000);
  EXPECT_DOUBLE_EQ(sar->range_time_per_pixel, 6.0e-9);
  EXPECT_DOUBLE_EQ(sar->azimuth_time_per_pixel, 1.6e-4);
  EXPECT_DOUBLE_EQ(sar->slant_range_first_pixel, 599584.9124);
  EXPECT_DOUBLE_EQ(sar->slant_shift, 0.0);
  EXPECT_DOUBLE_EQ(sar->time_shift, 0.0);
  EXPECT_DOUBLE_EQ(sar->wavelength, 0.031066575772020724);
  EXPECT_DOUBLE_EQ(sar->prf, 3800.0);
  EXPECT_NEAR(sar->earth_radius, 6364652.165138508, 1e-6);
  EXPECT_DOUBLE_EQ(sar->azimuth_processing_bandwidth, 2765.0);
  EXPECT_DOUBLE_EQ(sar->pulse_duration, 4.5e-5);
  EXPECT_DOUBLE_EQ(sar->range_sampling_rate, 1.6483e8);
  EXPECT_STREQ(sar->polarization, "TWIN");
  EXPECT_EQ(sar->multilook, 0);
  // Distance from the earth's centre at mid-scene on a circular orbit.
  EXPECT_NEAR(sar->satellite_height, kOrbitRadius, 5.0);

  // The product's blocks now belong to the metadata record; the state
  // vectors were propagated over the 15 s scene: 3 vectors 7.5 s apart.
  EXPECT_EQ(meta->doppler, t->doppler);
  EXPECT_EQ(meta->state_vectors, t->state_vectors);
  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_EQ(sv->vector_count, 3);
  EXPECT_EQ(sv->year, 2009);
  EXPECT_EQ(sv->julDay, 64);
  EXPECT_NEAR(sv->second, 50607.0, 1e-6);
  EXPECT_DOUBLE_EQ(sv->vecs[1].time, 7.5);
  EXPECT_NEAR(sv->vecs[0].vec.pos.x, -3953088.799, 0.01);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((&sv->vecs[2].vec.pos.x)[k], kPos15[k], 5.0) << k;

  // Doppler of the first pixel: line 0 lies before the first estimate, so
  // that estimate holds: 35.5 - 1.25e5 * (4.0e-3 - 4.006e-3) = 36.25 Hz.
  EXPECT_NEAR(meta_get_dop(meta, 0.0, 0.0), 36.25, 1e-9);

  const meta_location *loc = meta->location;
  EXPECT_DOUBLE_EQ(loc->lat_start_near_range, 52.61);
  EXPECT_DOUBLE_EQ(loc->lon_start_near_range, 13.21);
  EXPECT_DOUBLE_EQ(loc->lat_start_far_range, 52.64);
  EXPECT_DOUBLE_EQ(loc->lon_start_far_range, 13.52);
  EXPECT_DOUBLE_EQ(loc->lat_end_near_range, 52.36);
  EXPECT_DOUBLE_EQ(loc->lon_end_near_range, 13.27);
  EXPECT_DOUBLE_EQ(loc->lat_end_far_range, 52.39);
  EXPECT_DOUBLE_EQ(loc->lon_end_far_range, 13.58);
  EXPECT_EQ(meta->projection, nullptr);
  EXPECT_EQ(meta->optical, nullptr);

  meta_free(meta);
  FREE(t); // its blocks went with the metadata record
}

TEST(TerrasarTranslate, GroundRangeDetectedAscending) {
  ScratchDir dir;
  std::string text = read_text(kFixture);
  text =
      replaced(text, "<projection>SLANTRANGE</projection>", "<projection>GROUNDRANGE</projection>");
  text = replaced(text, "<imageDataType>COMPLEX</imageDataType>",
                  "<imageDataType>DETECTED</imageDataType>");
  text = replaced(text, "<orbitDirection>DESCENDING</orbitDirection>",
                  "<orbitDirection>ascending</orbitDirection>");
  text = replaced(text, "<rowSpacing units=\"s\">1.6e-04</rowSpacing>",
                  "<rowSpacing>1.25</rowSpacing>");
  text = replaced(text, "<columnSpacing units=\"s\">6.0e-09</columnSpacing>",
                  "<columnSpacing>1.5</columnSpacing>");
  terrasar_meta *t = read_text_annotation(dir, text);
  EXPECT_DOUBLE_EQ(t->rangeResolution, 2.2); // the ground-range resolution
  meta_parameters *meta = terrasar2meta(t);
  EXPECT_EQ(meta->general->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(meta->general->orbit_direction, 'A');
  EXPECT_EQ(meta->sar->image_type, 'G');
  EXPECT_EQ(meta->sar->multilook, 1);
  EXPECT_DOUBLE_EQ(meta->general->x_pixel_size, 1.5);
  EXPECT_DOUBLE_EQ(meta->general->y_pixel_size, 1.25);
  EXPECT_NEAR(meta->sar->range_time_per_pixel, 0.012e-3 / 2000, 1e-20);
  // 15 s over 3000 lines, negative for an ascending scene stored flipped.
  EXPECT_NEAR(meta->sar->azimuth_time_per_pixel, -15.0 / 3000, 1e-12);
  EXPECT_NEAR(meta->sar->time_shift, 15.0, 1e-6);
  meta_free(meta);
  FREE(t);
}

// Scene length -> number and spacing of the propagated state vectors.
TEST(TerrasarTranslate, PropagationScheduleFollowsSceneLength) {
  struct Case {
    const char *stop;
    int count;
    double interval;
  } cases[] = {
      {"14:03:42.000000", 3, 7.5}, {"14:03:57.000000", 5, 7.5}, {"14:05:07.000000", 17, 6.25}};
  for (const Case &c : cases) {
    ScratchDir dir;
    std::string text = replaced(read_text(kFixture), "14:03:42.000000", c.stop);
    terrasar_meta *t = read_text_annotation(dir, text);
    meta_parameters *meta = terrasar2meta(t);
    const meta_state_vectors *sv = meta->state_vectors;
    ASSERT_EQ(sv->vector_count, c.count) << c.stop;
    EXPECT_DOUBLE_EQ(sv->vecs[1].time, c.interval) << c.stop;
    EXPECT_DOUBLE_EQ(sv->vecs[c.count - 1].time, (c.count - 1) * c.interval) << c.stop;
    EXPECT_NEAR(meta->sar->satellite_height, kOrbitRadius, 50.0) << c.stop;
    meta_free(meta);
    FREE(t);
  }
}

// A scene whose stop time equals its start time has no span to propagate
// over: the annotation's vectors stay as they are, at distinct times.
TEST(TerrasarTranslate, SceneWithoutDurationKeepsItsVectors) {
  ScratchDir dir;
  std::string text = replaced(read_text(kFixture), "14:03:42.000000", "14:03:27.000000");
  terrasar_meta *t = read_text_annotation(dir, text);
  const int read = t->state_vectors->vector_count;
  ASSERT_GE(read, 2);
  const double first = t->state_vectors->vecs[0].time, last = t->state_vectors->vecs[read - 1].time;
  meta_parameters *meta = terrasar2meta(t);
  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_EQ(sv->vector_count, read);
  EXPECT_DOUBLE_EQ(sv->vecs[0].time, first);
  EXPECT_DOUBLE_EQ(sv->vecs[read - 1].time, last);
  EXPECT_LT(first, last);
  meta_free(meta);
  FREE(t);
}

// A state vector that is no state of the satellite near the scene (years
// away, faster than the escape speed, inside the earth) is left out before
// the propagation, which then starts from the next plausible vector: the
// orbit comes out the same. Integrating across the gap instead took seconds
// for each year.
TEST(TerrasarTranslate, ImplausibleStateVectorsAreLeftOut) {
  const std::string nearest = "<timeUTC>2009-03-05T14:03:27.000000Z</timeUTC>\n"
                              "        <posX>-3953088.799</posX><posY>-727127.891</posY>"
                              "<posZ>5598574.638</posZ>\n"
                              "        <velX>-6282.631776</velX>";
  struct Case {
    const char *what, *replacement;
  } cases[] = {
      {"a year later", "<timeUTC>2010-03-05T14:03:27.000000Z</timeUTC>\n"
                       "        <posX>-3953088.799</posX><posY>-727127.891</posY>"
                       "<posZ>5598574.638</posZ>\n"
                       "        <velX>-6282.631776</velX>"},
      {"faster than escape", "<timeUTC>2009-03-05T14:03:27.000000Z</timeUTC>\n"
                             "        <posX>-3953088.799</posX><posY>-727127.891</posY>"
                             "<posZ>5598574.638</posZ>\n"
                             "        <velX>-12000</velX>"},
      {"inside the earth", "<timeUTC>2009-03-05T14:03:27.000000Z</timeUTC>\n"
                           "        <posX>1</posX><posY>2</posY><posZ>3</posZ>\n"
                           "        <velX>-6282.631776</velX>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    terrasar_meta *t =
        read_text_annotation(dir, replaced(read_text(kFixture), nearest, c.replacement));
    meta_parameters *meta = terrasar2meta(t);
    const meta_state_vectors *sv = meta->state_vectors;
    ASSERT_EQ(sv->vector_count, 3);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR((&sv->vecs[2].vec.pos.x)[k], kPos15[k], 5.0) << k;
    EXPECT_NEAR(meta->sar->satellite_height, kOrbitRadius, 50.0);
    meta_free(meta);
    FREE(t);
  }
}

TEST(TerrasarRead, PolarisationLayersByMode) {
  const std::string quad_list =
      "<polLayer>HH</polLayer>\n        "
      "<polLayer>VV</polLayer><polLayer>HV</polLayer><polLayer>VH</polLayer>";
  struct Case {
    const char *mode;
    bool quad_list;
    const char *bands;
  } cases[] = {{"SINGLE", false, "HH"},
               {"DUAL", false, "HH,VV"},
               {"twin", false, "HH,VV"},
               {"QUAD", true, "HH,VV,HV,VH"},
               {"STAR", false, "???"}};
  for (const Case &c : cases) {
    ScratchDir dir;
    std::string text = replaced(read_text(kFixture), "<polarisationMode>TWIN</polarisationMode>",
                                std::string("<polarisationMode>") + c.mode + "</polarisationMode>");
    if (c.quad_list)
      text = replaced(text, "<polLayer>HH</polLayer>\n        <polLayer>VV</polLayer>", quad_list);
    terrasar_meta *t = read_text_annotation(dir, text);
    EXPECT_STREQ(t->bands, c.bands) << c.mode;
    free_untranslated(t);
  }
}

TEST(TerrasarTranslate, AcquisitionDateRoundsSecondsWithCarry) {
  struct Case {
    const char *time;
    const char *date;
  } cases[] = {
      {"2009-03-05T14:03:34.400000Z", "05-Mar-2009 14:03:34"},
      {"2009-03-05T14:59:59.500000Z", "05-Mar-2009 15:00:00"},
      {"2008-02-28T23:59:59.900000Z", "29-Feb-2008 00:00:00"},
      {"2009-12-31T23:59:59.700000Z", "01-Jan-2010 00:00:00"},
      {"2009-03-05T14:03:34.6Z", "05-Mar-2009 14:03:35"}, // short fraction
      {"not a time", "???"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    std::string text = replaced(read_text(kFixture), "2009-03-05T14:03:34.600000Z", c.time);
    terrasar_meta *t = read_text_annotation(dir, text);
    meta_parameters *meta = terrasar2meta(t);
    EXPECT_STREQ(meta->general->acquisition_date, c.date) << c.time;
    meta_free(meta);
    FREE(t);
  }
}

TEST(TerrasarRead, UncalibratedProductHasNoCalibrationFactor) {
  ScratchDir dir;
  std::string text = replaced(read_text(kFixture), "<radiometricCorrection>CALIBRATED",
                              "<radiometricCorrection>NOTCALIBRATED");
  terrasar_meta *t = read_text_annotation(dir, text);
  EXPECT_TRUE(std::isnan(t->calFactor));
  free_untranslated(t);
}

// Counts and degrees larger than what the annotation holds never size an
// allocation: the elements present are used, with a warning.
TEST(TerrasarRead, CountsBeyondTheElementsPresentAreCut) {
  ScratchDir dir;
  std::string text = read_text(kFixture);
  text = replaced(text, "<numberOfDopplerRecords>3<", "<numberOfDopplerRecords>2000000000<");
  text = replaced(text, "<numStateVectors>4<", "<numStateVectors>999999999<");
  text = replaced(text, "<polynomialDegree>1<", "<polynomialDegree>1e300<");
  terrasar_meta *t = nullptr;
  std::string out = captured_stdout([&] { t = read_text_annotation(dir, text); });
  EXPECT_NE(out.find("announces 2000000000 Doppler estimates but gives 3"), std::string::npos)
      << out;
  EXPECT_NE(out.find("announces 999999999 state vectors but gives 4"), std::string::npos) << out;
  EXPECT_EQ(t->doppler->tsx->doppler_count, 3);
  EXPECT_EQ(t->doppler->tsx->dop[0].poly_degree, 1); // the two coefficients given
  EXPECT_DOUBLE_EQ(t->doppler->tsx->dop[0].coefficient[1], -1.25e5);
  EXPECT_EQ(t->state_vectors->vector_count, 4);
  free_untranslated(t);
}

// A record without times or orbit still translates: nothing is propagated
// and the dependent values stay unset.
// Tens of thousands of Doppler estimates all read, each with its own values:
// the elements of a parent are indexed once, where a walk from the root for
// each estimate made reading them quadratic (tens of seconds).
TEST(TerrasarRead, ManyDopplerEstimatesReadInOnePass) {
  constexpr int kEstimates = 30000;
  std::string estimates;
  for (int i = 0; i < kEstimates; ++i)
    estimates += "<dopplerEstimate><timeUTC>2009-03-05T14:03:28.250000Z</timeUTC><combinedDoppler>"
                 "<referencePoint>4.006e-03</referencePoint><polynomialDegree>0</polynomialDegree>"
                 "<coefficient>" +
                 std::to_string(i) + "</coefficient></combinedDoppler></dopplerEstimate>";
  std::string text = read_text(kFixture);
  text = replaced(text, "<numberOfDopplerRecords>3</numberOfDopplerRecords>",
                  "<numberOfDopplerRecords>" + std::to_string(kEstimates + 3) +
                      "</numberOfDopplerRecords>" + estimates);
  ScratchDir dir;
  terrasar_meta *t = read_text_annotation(dir, text);
  const tsx_doppler_params *d = t->doppler->tsx;
  ASSERT_EQ(d->doppler_count, kEstimates + 3);
  for (int i : {0, 1, kEstimates / 2, kEstimates - 1}) {
    ASSERT_EQ(d->dop[i].poly_degree, 0) << i;
    EXPECT_DOUBLE_EQ(d->dop[i].coefficient[0], i) << i;
  }
  EXPECT_DOUBLE_EQ(d->dop[kEstimates].coefficient[0], 35.5); // the fixture's first estimate
  free_untranslated(t);
}

TEST(TerrasarTranslate, MissingTimesAndOrbitLeaveValuesUnset) {
  ScratchDir dir;
  terrasar_meta *t = read_text_annotation(dir, "<level1Product><productInfo/></level1Product>");
  EXPECT_EQ(t->numberOfRows, META_UNSET_INT);
  EXPECT_STREQ(t->bands, "???");
  meta_parameters *meta = terrasar2meta(t);
  EXPECT_EQ(meta->state_vectors->vector_count, 0);
  EXPECT_TRUE(std::isnan(meta->sar->satellite_height));
  EXPECT_EQ(meta->sar->image_type, '?');
  EXPECT_STREQ(meta->general->acquisition_date, "???");
  EXPECT_EQ(meta->general->orbit_direction, '?');
  meta_free(meta);
  FREE(t);
}

TEST(TerrasarRead, LongTextsAreCutToTheFieldWidths) {
  ScratchDir dir;
  std::string text = replaced(read_text(kFixture), "<mission>TSX-1</mission>",
                              "<mission>" + std::string(40, 'M') + "</mission>");
  text = replaced(text, "<imagingMode>SM</imagingMode>", "<imagingMode>SPOTLIGHT</imagingMode>");
  terrasar_meta *t = read_text_annotation(dir, text);
  EXPECT_EQ(std::string(t->mission), std::string(19, 'M'));
  EXPECT_STREQ(t->imagingMode, "SPOT");
  EXPECT_STREQ(t->sensor, "SAR"); // the next field is untouched
  free_untranslated(t);
}

TEST(TerrasarBrowse, PathInsideTheProductFolder) {
  char *path = get_terrasar_browse_file(kFixture.c_str());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), fixture_path("terrasar/PREVIEW/BROWSE.tif"));
  FREE(path);

  ScratchDir dir;
  std::string bare =
      dir.file("bare.xml", replaced(read_text(kFixture), "<path>PREVIEW</path>", ""));
  path = get_terrasar_browse_file(bare.c_str());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), (dir.path() / "BROWSE.tif").string());
  FREE(path);
}

TEST(TerrasarBrowse, PathsLeavingTheProductFolderAreRefused) {
  const char *unsafe[][2] = {{"<path>../../etc</path>", "<filename>BROWSE.tif</filename>"},
                             {"<path>/tmp</path>", "<filename>BROWSE.tif</filename>"},
                             {"<path>PREVIEW</path>", "<filename>../../secret.tif</filename>"},
                             {"<path>PREVIEW\\..\\..</path>", "<filename>BROWSE.tif</filename>"}};
  for (const auto &u : unsafe) {
    ScratchDir dir;
    std::string text = replaced(read_text(kFixture), "<path>PREVIEW</path>", u[0]);
    text = replaced(text, "<filename>BROWSE.tif</filename>", u[1]);
    std::string xml = dir.file("browse.xml", text);
    char *path = reinterpret_cast<char *>(1);
    std::string out = captured_stdout([&] { path = get_terrasar_browse_file(xml.c_str()); });
    EXPECT_EQ(path, nullptr) << u[0] << u[1];
    EXPECT_NE(out.find("not inside the product folder"), std::string::npos) << out;
  }
}

TEST(TerrasarBrowse, UnreadableAnnotationWarnsAndGivesNone) {
  ScratchDir dir;
  std::string xml = dir.file("broken.xml", "<level1Product><unclosed>");
  char *path = reinterpret_cast<char *>(1);
  std::string out = captured_stdout([&] { path = get_terrasar_browse_file(xml.c_str()); });
  EXPECT_EQ(path, nullptr);
  EXPECT_NE(out.find("Could not parse file " + xml), std::string::npos) << out;
}

TEST(TerrasarReadDeathTest, MissingOrUnreadableAnnotationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const std::string missing = (dir.path() / "missing.xml").string();
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_terrasar_meta(missing.c_str())), ::testing::ExitedWithCode(1),
              "Metadata file \\(.*/missing.xml\\) does not exist!");
  const std::string broken = dir.file("broken.xml", "<level1Product><a></level1Product>");
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_terrasar_meta(broken.c_str())), ::testing::ExitedWithCode(1),
              "Could not parse file .*/broken.xml");
}

TEST(TerrasarReadDeathTest, DocumentOfAnotherKindIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  // Well-formed XML of another product (and a look-alike whose root is one
  // level down) names the file and the root element it found.
  const std::string other = dir.file("product.xml", "<product><sourceAttributes/></product>");
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_terrasar_meta(other.c_str())), ::testing::ExitedWithCode(1),
              ".*/product.xml is not a TerraSAR-X level-1 annotation: its root element is "
              "<product>, not <level1Product>");
  const std::string wrapped = dir.file(
      "wrapped.xml", "<archive>" +
                         read_text(kFixture).substr(read_text(kFixture).find("<level1Product")) +
                         "</archive>");
  EXPECT_EXIT(QOR_BOTH_STREAMS(read_terrasar_meta(wrapped.c_str())), ::testing::ExitedWithCode(1),
              "root element is <archive>");
}

// ---- the shared real annotations ----------------------------------------------------

// A real TanDEM-X annotation of the shared samples, or empty (the test then
// skips) when they are not beside the tree.
std::string real_annotation(const std::string &kind) {
  const std::string dir = qor_test::real_data("terrasar");
  if (dir.empty())
    return {};
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("TDX1_SAR__" + kind, 0) == 0)
      return e.path().string();
  return {};
}

// Distance on the WGS 84 ellipsoid between two points at the same height,
// as the chord between their earth-fixed positions (metres; the chord and
// the arc agree to millimetres at these distances).
double ground_distance(double lat1, double lon1, double lat2, double lon2, double h) {
  auto ecef = [h](double lat, double lon, double out[3]) {
    const double a = 6378137.0, e2 = 6.69437999014e-3;
    const double la = lat * M_PI / 180.0, lo = lon * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(la) * std::sin(la));
    out[0] = (n + h) * std::cos(la) * std::cos(lo);
    out[1] = (n + h) * std::cos(la) * std::sin(lo);
    out[2] = (n * (1.0 - e2) + h) * std::sin(la);
  };
  double p[3], q[3];
  ecef(lat1, lon1, p);
  ecef(lat2, lon2, q);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

TEST(TerrasarRealProduct, SlantRangeCornersWhereTheAnnotationPutsThem) {
  const std::string xml = real_annotation("SSC");
  if (xml.empty())
    GTEST_SKIP() << "the shared TanDEM-X SSC annotation is not beside the tree";
  terrasar_meta *t = read_terrasar_meta(xml.c_str());
  // Kept for the corner comparison: the location block holds them too.
  const double corners[4][2] = {{t->sceneCornerCoord1Lat, t->sceneCornerCoord1Lon},
                                {t->sceneCornerCoord2Lat, t->sceneCornerCoord2Lon},
                                {t->sceneCornerCoord3Lat, t->sceneCornerCoord3Lon},
                                {t->sceneCornerCoord4Lat, t->sceneCornerCoord4Lon}};
  meta_parameters *meta = terrasar2meta(t);
  const meta_general *g = meta->general;
  const meta_sar *sar = meta->sar;
  ASSERT_EQ(sar->image_type, 'S');
  ASSERT_EQ(g->line_count, 29475);
  ASSERT_EQ(g->sample_count, 20748);
  // The 8 s scene over its 29475 lines, and the range window over its
  // 20748 samples: the annotation's rowSpacing is the range sampling
  // interval here, its columnSpacing the line time.
  EXPECT_DOUBLE_EQ(sar->azimuth_time_per_pixel, 2.71408280636550457e-04);
  EXPECT_DOUBLE_EQ(sar->range_time_per_pixel, 6.06688753211173243e-09);
  EXPECT_NEAR(sar->azimuth_time_per_pixel * (g->line_count - 1), 7.999487, 1e-5);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 9.09403562830665146e-01);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 1.93062793357391671e+00); // not the 3.3 m resolution
  EXPECT_EQ(meta->projection, nullptr);

  // Every corner by range and zero Doppler from the annotation's own orbit
  // lands where the annotation says. The annotation places its corners on
  // the terrain (between 500 and 1100 m in this scene) and gives no height
  // for them: a height moves the point across the track only, so each
  // corner is placed at the height that brings it closest, which must lie
  // on the terrain of the scene.
  const double at[4][2] = {{0.0, 0.0},
                           {0.0, g->sample_count - 1.0},
                           {g->line_count - 1.0, 0.0},
                           {g->line_count - 1.0, g->sample_count - 1.0}};
  for (int k = 0; k < 4; ++k) {
    auto miss = [&](double height) {
      double lat = NAN, lon = NAN;
      EXPECT_EQ(meta_get_latLon(meta, at[k][0], at[k][1], height, &lat, &lon), 0) << k;
      return ground_distance(lat, lon, corners[k][0], corners[k][1], height);
    };
    // Golden-section search for the closest height.
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = -500.0, hi = 3000.0;
    double x1 = hi - r * (hi - lo), x2 = lo + r * (hi - lo);
    double f1 = miss(x1), f2 = miss(x2);
    for (int i = 0; i < 40; ++i) {
      if (f1 < f2) {
        hi = x2;
        x2 = x1;
        f2 = f1;
        x1 = hi - r * (hi - lo);
        f1 = miss(x1);
      } else {
        lo = x1;
        x1 = x2;
        f1 = f2;
        x2 = lo + r * (hi - lo);
        f2 = miss(x2);
      }
    }
    const double height = (lo + hi) / 2.0;
    EXPECT_LT(miss(height), 20.0) << "corner " << k + 1;
    EXPECT_GT(height, 0.0) << "corner " << k + 1;
    EXPECT_LT(height, 2000.0) << "corner " << k + 1;
  }
  meta_free(meta);
  FREE(t);
}

TEST(TerrasarRealProduct, MapProjectedProductCarriesItsUtmGrid) {
  const std::string xml = real_annotation("EEC");
  if (xml.empty())
    GTEST_SKIP() << "the shared TanDEM-X EEC annotation is not beside the tree";
  terrasar_meta *t = read_terrasar_meta(xml.c_str());
  meta_parameters *meta = terrasar2meta(t);
  const meta_general *g = meta->general;
  ASSERT_EQ(meta->sar->image_type, 'P');
  ASSERT_NE(meta->projection, nullptr);
  const meta_projection *p = meta->projection;
  // The annotation's frame: upper left 483000 E, 5408000 N in zone 53 north,
  // 3 m pixels, 14000 columns east and 21500 rows south.
  EXPECT_EQ(p->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(p->param.utm.zone, 53);
  EXPECT_EQ(p->hem, 'N');
  EXPECT_EQ(p->datum, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(p->param.utm.false_easting, 500000.0);
  EXPECT_DOUBLE_EQ(p->param.utm.false_northing, 0.0);
  EXPECT_DOUBLE_EQ(p->param.utm.lon0, 135.0);
  EXPECT_DOUBLE_EQ(p->param.utm.scale_factor, 0.9996);
  EXPECT_DOUBLE_EQ(p->startX, 483000.0);
  EXPECT_DOUBLE_EQ(p->startY, 5408000.0);
  EXPECT_DOUBLE_EQ(p->perX, 3.0);
  EXPECT_DOUBLE_EQ(p->perY, -3.0);
  EXPECT_STREQ(p->units, "meters");
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 3.0);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 3.0);
  ASSERT_EQ(g->sample_count, 14000);
  ASSERT_EQ(g->line_count, 21500);
  EXPECT_DOUBLE_EQ(p->startX + g->sample_count * p->perX, 525000.0);
  EXPECT_DOUBLE_EQ(p->startY + g->line_count * p->perY, 5343500.0);

  // The grid's corners, located through the record, are the annotation's
  // geographic frame corners (given to about 1e-7 degrees).
  const struct {
    double line, sample, lat, lon;
  } frame[] = {{0, 0, 4.88247479153831989E+01, 1.34768388478672989E+02},
               {0, 14000, 4.88244774200561977E+01, 1.35340603444007002E+02},
               {21500, 14000, 4.82442231741217995E+01, 1.35336733416248990E+02},
               {21500, 0, 4.82444882403204005E+01, 1.34771020143377996E+02}};
  for (const auto &c : frame) {
    double lat = NAN, lon = NAN;
    ASSERT_EQ(meta_get_latLon(meta, c.line, c.sample, 0.0, &lat, &lon), 0);
    EXPECT_LT(ground_distance(lat, lon, c.lat, c.lon, 0.0), 0.05) << c.line << " " << c.sample;
  }
  meta_free(meta);
  FREE(t);
}

TEST(TerrasarTranslate, SpacingsOfASlantRangeProductFollowTheSceneTiming) {
  // The fixture scene: 15 s over 3000 lines, a range window of 12 us over
  // 2000 samples. Whichever name the annotation gives the line time, the
  // record gets the one that fits the scene.
  const struct {
    const char *row, *column;
    double azimuth, range;
  } cases[] = {
      {"5.0e-03", "6.0e-09", 5.0e-3, 6.0e-9},
      {"6.0e-09", "5.0e-03", 5.0e-3, 6.0e-9},
      {"6.1e-09", "4.9e-03", 4.9e-3, 6.1e-9}, // off by 2 %: still placed, with a warning
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    std::string text = read_text(kFixture);
    text = replaced(text, "<rowSpacing units=\"s\">1.6e-04</rowSpacing>",
                    std::string("<rowSpacing units=\"s\">") + c.row + "</rowSpacing>");
    text = replaced(text, "<columnSpacing units=\"s\">6.0e-09</columnSpacing>",
                    std::string("<columnSpacing units=\"s\">") + c.column + "</columnSpacing>");
    terrasar_meta *t = read_text_annotation(dir, text);
    meta_parameters *meta = terrasar2meta(t);
    EXPECT_DOUBLE_EQ(meta->sar->azimuth_time_per_pixel, c.azimuth) << c.row;
    EXPECT_DOUBLE_EQ(meta->sar->range_time_per_pixel, c.range) << c.row;
    meta_free(meta);
    FREE(t);
  }
}

TEST(TerrasarDoppler, InitGivesUnsetEstimates) {
  tsx_doppler_params *d = tsx_doppler_init(2);
  EXPECT_EQ(d->doppler_count, 2);
  EXPECT_EQ(d->year, META_UNSET_INT);
  EXPECT_TRUE(std::isnan(d->second));
  EXPECT_TRUE(std::isnan(d->dop[1].first_range_time));
  EXPECT_EQ(d->dop[1].poly_degree, META_UNSET_INT);
  EXPECT_EQ(d->dop[1].coefficient, nullptr);
  FREE(d->dop);
  FREE(d);
  d = tsx_doppler_init(-4);
  EXPECT_EQ(d->doppler_count, 0);
  FREE(d->dop);
  FREE(d);
}

// The translated record survives the native metadata format.
TEST(TerrasarTranslate, RecordRoundTripsThroughMetaFile) {
  ScratchDir dir;
  terrasar_meta *t = read_terrasar_meta(kFixture.c_str());
  meta_parameters *meta = terrasar2meta(t);
  const std::string base = (dir.path() / "scene").string();
  meta_write(meta, (base + ".meta").c_str());
  meta_parameters *back = meta_read((base + ".meta").c_str());
  EXPECT_EQ(back->general->line_count, 3000);
  EXPECT_NEAR(back->sar->wavelength, meta->sar->wavelength, 1e-12);
  ASSERT_NE(back->doppler, nullptr);
  ASSERT_NE(back->doppler->tsx, nullptr);
  EXPECT_EQ(back->doppler->tsx->doppler_count, 3);
  EXPECT_DOUBLE_EQ(back->doppler->tsx->dop[1].coefficient[2], 2.0e7);
  EXPECT_EQ(back->state_vectors->vector_count, 3);
  EXPECT_DOUBLE_EQ(back->location->lon_end_far_range, 13.58);
  meta_free(back);
  meta_free(meta);
  FREE(t);
}

} // namespace
