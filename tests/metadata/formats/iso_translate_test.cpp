// Translation between the ISO-style metadata tree and the metadata record.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "iso_fixture.h"

namespace {

namespace fs = std::filesystem;

// The reader takes a path, so the text goes through a temporary file. That file is removed as soon
// as iso_meta_read returns, and the tests use the tree after that. The caller owns the tree and
// releases it with iso_meta_free.
iso_meta *read_document(const std::string &doc) {
  std::string path = iso_test::write_temp("translate.xml", doc);
  iso_meta *iso = iso_meta_read(path.c_str());
  fs::remove(path);
  return iso;
}

TEST(Iso2Meta, RecordFromTheTree) {
  iso_meta *iso = read_document(iso_test::document());
  meta_parameters *meta = iso2meta(iso);
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "scene.h5.xml");
  EXPECT_STREQ(g->sensor, "SEASAT");
  EXPECT_STREQ(g->sensor_name, "SAR");
  EXPECT_STREQ(g->mode, "STD");
  EXPECT_STREQ(g->receiving_station, "FAIRBANKS");
  EXPECT_STREQ(g->processor, "Quorvane 3.2.1");
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(g->radiometry, r_AMP);
  // The date text has whole seconds only, so the azimuth time 16:21:03.6 is rounded up to 04.
  EXPECT_STREQ(g->acquisition_date, "07-JUL-1978 16:21:04");
  EXPECT_EQ(g->orbit, 1234);
  EXPECT_EQ(g->orbit_direction, 'D');
  EXPECT_EQ(g->frame, 7);
  EXPECT_EQ(g->band_count, 1);
  EXPECT_STREQ(g->bands, "HH");
  EXPECT_EQ(g->line_count, 100);
  EXPECT_EQ(g->sample_count, 80);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 12.5);
  EXPECT_DOUBLE_EQ(g->center_latitude, 64.5);
  EXPECT_DOUBLE_EQ(g->re_major, 6378137.0);
  EXPECT_EQ(g->missing_lines, 3);
  EXPECT_FLOAT_EQ(g->no_data, 0.0f);

  const meta_sar *sar = meta->sar;
  EXPECT_EQ(sar->image_type, 'G');
  EXPECT_EQ(sar->look_direction, 'R');
  EXPECT_EQ(sar->azimuth_look_count, 4);
  EXPECT_EQ(sar->range_look_count, 1);
  EXPECT_EQ(sar->deskewed, 0);
  EXPECT_DOUBLE_EQ(sar->azimuth_time_per_pixel, 0.0006);
  EXPECT_DOUBLE_EQ(sar->slant_shift, 12.0);
  EXPECT_DOUBLE_EQ(sar->slant_range_first_pixel, 850000.0);
  // Derived from the centre frequency: 299792456.2 / 1.275e9 is about 0.2351 m. The comparison
  // allows only a few units in the last place, so both sides need the same constant for the speed
  // of light.
  EXPECT_DOUBLE_EQ(sar->wavelength, 299792456.2 / 1.275e9);
  EXPECT_DOUBLE_EQ(sar->prf, 1647.0);
  EXPECT_DOUBLE_EQ(sar->range_doppler_coefficients[1], -0.5);
  EXPECT_DOUBLE_EQ(sar->range_doppler_coefficients[2], 0.001);
  EXPECT_DOUBLE_EQ(sar->azimuth_doppler_coefficients[0], 100.0);
  EXPECT_DOUBLE_EQ(sar->chirp_rate, 5.6e11);
  EXPECT_STREQ(sar->polarization, "SINGLE");
  EXPECT_EQ(sar->multilook, 0);
  EXPECT_DOUBLE_EQ(sar->heading_angle, -165.0);
  EXPECT_DOUBLE_EQ(sar->incid_a[0], 22.75);
  EXPECT_DOUBLE_EQ(sar->time_shift, 0.0);

  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_EQ(sv->vector_count, 3);
  EXPECT_EQ(sv->year, 1978);
  // Day of the year, counted from 1: the six months before July 1978 have 181 days, and 181 + 7 =
  // 188.
  EXPECT_EQ(sv->julDay, 188);
  // Seconds since midnight, 58863 here. The vector times below are offsets from this moment, which
  // is why the first one is 0.
  EXPECT_DOUBLE_EQ(sv->second, 16 * 3600 + 21 * 60 + 3.0);
  EXPECT_DOUBLE_EQ(sv->vecs[0].time, 0.0);
  EXPECT_DOUBLE_EQ(sv->vecs[2].time, 20.0);
  EXPECT_DOUBLE_EQ(sv->vecs[2].vec.pos.x, 3000.0);
  EXPECT_DOUBLE_EQ(sv->vecs[1].vec.vel.z, 6999.0);

  // Corners by reference pixel; (100, 79) is not a corner.
  const meta_location *loc = meta->location;
  EXPECT_DOUBLE_EQ(loc->lat_start_near_range, 64.0);
  EXPECT_DOUBLE_EQ(loc->lat_start_far_range, 64.1);
  EXPECT_DOUBLE_EQ(loc->lon_end_near_range, -148.1);
  // A corner without a matching reference pixel stays NaN. It needs isnan because NaN compares
  // unequal even to itself.
  EXPECT_TRUE(std::isnan(loc->lat_end_far_range));
  meta_free(meta);
  iso_meta_free(iso);
}

TEST(Iso2Meta, DataTypesLayersAndRoundedDates) {
  // The edits are made in the text before it is parsed, so the reader's handling of these values
  // is covered together with the conversion.
  std::string doc = iso_test::document();
  iso_test::replace(doc, "<imageDataType>DETECTED</imageDataType>",
                    "<imageDataType>COMPLEX</imageDataType>");
  iso_test::replace(doc, "<annotation><type>MAIN</type>", "<annotation><type>OTHER</type>");
  iso_test::replace(doc, "16:21:03.6Z</azimuthTimeUTC>", "23:59:59.6Z</azimuthTimeUTC>");
  iso_meta *iso = read_document(doc);
  iso->productComponents->imageData[0].polLayer = HH_POL;
  meta_parameters *meta = iso2meta(iso);
  EXPECT_EQ(meta->general->data_type, COMPLEX_REAL32);
  EXPECT_EQ(meta->general->image_data_type, COMPLEX_IMAGE);
  EXPECT_STREQ(meta->general->basename, "???"); // no MAIN annotation
  // Rounding carries into the next day rather than writing 60 seconds.
  EXPECT_STREQ(meta->general->acquisition_date, "08-JUL-1978 00:00:00");
  meta_free(meta);

  // The same tree is converted a second time with two fields changed. Detected data of depth 32
  // gave REAL32 in the first test; depth 12 has no matching data type, so data_type stays unset
  // while the image type is still known.
  iso->productInfo->imageDataInfo.imageDataType = DETECTED_DATA_TYPE;
  iso->productInfo->imageDataInfo.imageDataDepth = 12;
  meta = iso2meta(iso);
  EXPECT_EQ(meta->general->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(meta->general->data_type, META_UNSET_INT);
  meta_free(meta);
  iso_meta_free(iso);

  // Two layers give the joined band list.
  iso = iso_meta_init();
  // numLayers has to agree with the length of the array allocated next, since the array carries no
  // length of its own.
  iso->productComponents->numLayers = 2;
  iso->productComponents->imageData = static_cast<iso_layer *>(CALLOC(2, sizeof(iso_layer)));
  iso->productComponents->imageData[0].polLayer = HH_POL;
  iso->productComponents->imageData[1].polLayer = HV_POL;
  meta = iso2meta(iso);
  EXPECT_STREQ(meta->general->bands, "HH, HV");
  // A tree without state vectors still gives a record with that block present and a count of 0, so
  // the pointer can be followed.
  EXPECT_EQ(meta->state_vectors->vector_count, 0);
  meta_free(meta);
  iso_meta_free(iso);
}

TEST(PolLayer, Names) {
  const struct {
    int code;
    const char *text;
  } cases[] = {{1, "HH"}, {2, "HV"}, {3, "VH"}, {4, "VV"}, {5, "UNDEFINED"}, {0, ""}, {9, ""}};
  // Code 5 has a text of its own, while 0 and 9 lie outside the named codes and give an empty
  // string, not null. Each result is a heap string that the caller must release with FREE.
  for (const auto &c : cases) {
    char *s = polLayer2str(static_cast<iso_polLayer_t>(c.code));
    EXPECT_STREQ(s, c.text);
    FREE(s);
  }
}

TEST(Meta2Iso, TreeFromASeasatRecordAndBack) {
  iso_meta *iso = read_document(iso_test::document());
  meta_parameters *meta = iso2meta(iso);
  // The tree goes away here while the record is used to the end of the test, so the record must
  // not point into the tree.
  iso_meta_free(iso);
  // The record's name was "scene.h5.xml" after reading. A bare name makes the file names derived
  // from it below, scene.xml and scene.h5, easy to tell apart.
  snprintf(meta->general->basename, sizeof meta->general->basename, "%s", "scene");

  iso_meta *back = meta2iso(meta);
  EXPECT_STREQ(back->generalHeader->itemName, "LEVEL 1 PRODUCT");
  EXPECT_STREQ(back->generalHeader->mission, "SEASAT");
  EXPECT_STREQ(back->generalHeader->revision, "OPERATIONAL");
  EXPECT_STREQ(back->productComponents->annotation[0].file.filename, "scene.xml");
  EXPECT_STREQ(back->productComponents->imageData[0].file.filename, "scene.h5");
  EXPECT_EQ(back->productComponents->imageData[0].polLayer, HH_POL);
  const iso_productInfo *p = back->productInfo;
  EXPECT_EQ(p->missionInfo.numOrbitsInCycle, 43);
  // The absolute orbit is split by the 43 orbits of a cycle: 1234 = 28 * 43 + 30, which gives
  // cycle 29, counted from 1, and relative orbit 30.
  EXPECT_EQ(p->missionInfo.orbitCycle, 1234 / 43 + 1);
  EXPECT_EQ(p->missionInfo.relOrbit, 1234 % 43);
  EXPECT_EQ(p->missionInfo.orbitDirection, DESC_ORBIT);
  EXPECT_EQ(p->productVariantInfo.productVariant, STD_PRODUCT);
  EXPECT_EQ(p->imageDataInfo.imageDataType, DETECTED_DATA_TYPE);
  EXPECT_EQ(p->imageDataInfo.imageDataDepth, 32);
  EXPECT_EQ(p->imageDataInfo.imageRaster.numberOfRows, 100);
  // The row spacing is the azimuth time per pixel, not a length in metres; the 12.5 m pixel size
  // shows up in the ground range resolution instead.
  EXPECT_FLOAT_EQ(static_cast<float>(p->imageDataInfo.imageRaster.rowSpacing), 0.0006f);
  EXPECT_DOUBLE_EQ(p->imageDataInfo.imageRaster.groundRangeResolution, 12.5);
  // Scene start is the state-vector reference time; stop 100 lines later.
  EXPECT_EQ(p->sceneInfo.start.year, 1978);
  EXPECT_EQ(p->sceneInfo.start.month, 7);
  EXPECT_EQ(p->sceneInfo.start.day, 7);
  EXPECT_NEAR(p->sceneInfo.start.second, 3.0, 1e-9);
  // 100 lines of 0.0006 s take 0.06 s, which moves the stop from 3.0 to 3.06 s.
  EXPECT_NEAR(p->sceneInfo.stop.second, 3.06, 1e-9);
  EXPECT_EQ(back->setup->numProcessingSteps, 2);
  EXPECT_STREQ(back->setup->processingSteps[1].softwareVersion, "3.2.1");
  EXPECT_EQ(back->setup->projection, GROUNDRANGE_PROJ);
  EXPECT_EQ(back->processing->detectedFlag, 1);
  EXPECT_DOUBLE_EQ(back->processing->dopplerCentroid[0].coefficient[1], -0.5);
  // The record keeps the wavelength only, so the frequency is computed back from it and may differ
  // from 1.275e9 by rounding.
  EXPECT_NEAR(back->instrument->centerFrequency, 1.275e9, 1e-3);
  EXPECT_EQ(back->platform->numStateVectors, 3);
  EXPECT_DOUBLE_EQ(back->platform->stateVectorTimeSpacing, 10.0);
  // Vector times turn from offsets back into dates: 3 s at the reference time plus 20 s gives 23
  // s.
  EXPECT_NEAR(back->platform->stateVec[2].timeUTC.second, 23.0, 1e-9);
  EXPECT_DOUBLE_EQ(back->platform->stateVec[2].posX, 3000.0);
  EXPECT_EQ(back->productQuality->imageDataQuality[0].missingLines, 3);
  EXPECT_EQ(back->productQuality->gapDefinition, 8);

  // And the tree gives the record again.
  meta_parameters *again = iso2meta(back);
  EXPECT_EQ(again->general->line_count, 100);
  EXPECT_EQ(again->general->data_type, REAL32);
  EXPECT_EQ(again->sar->image_type, 'G');
  // Compared with the first record, not with a literal, so meta has to stay alive until the end of
  // the test.
  EXPECT_DOUBLE_EQ(again->sar->wavelength, meta->sar->wavelength);
  EXPECT_DOUBLE_EQ(again->state_vectors->vecs[2].time, 20.0);
  meta_free(again);
  iso_meta_free(back);
  meta_free(meta);
}

// With a SAR block present the missing state vectors are reported. With neither block the SAR
// message appears, so the SAR check has to come first.
TEST(Meta2IsoDeathTest, RecordsWithoutSarOrStateVectors) {
  // This style runs the test binary anew for the child process instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](bool withSar) {
    fflush(stdout);
    // Death tests match what the child writes to stderr, so stdout is pointed there to catch
    // messages printed on it. The flush comes first so that text already buffered does not end up
    // in the matched output.
    dup2(2, 1);
    meta_parameters *meta = raw_init();
    if (withSar)
      meta->sar = meta_sar_init();
    meta2iso(meta);
  };
  EXPECT_EXIT(run(true), testing::ExitedWithCode(1),
              "Missing state vector block. Cant't generate ISO metadata");
  EXPECT_EXIT(run(false), testing::ExitedWithCode(1),
              "Missing SAR block. Can't generate ISO metadata");
}

} // namespace
