// The metadata record: start values, unset markers, queries, deep copy,
// release and the DDR registry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>

#include "qor_meta.h"

namespace {

// Lets std::unique_ptr release a record through meta_free, so the blocks hanging off it go with
// it. This also covers a test that returns early on a failed ASSERT. std::unique_ptr skips the
// deleter for a null pointer, so meta_free(nullptr) needs a test of its own.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

TEST(MetaRecord, RawInitHasOnlyAGeneralBlockWithStartValues) {
  MetaPtr meta(raw_init());
  // ASSERT rather than EXPECT, because the checks below read through this pointer and must not run
  // if it is null.
  ASSERT_NE(meta->general, nullptr);
  EXPECT_EQ(meta->meta_version, 3.5);
  const meta_general *g = meta->general;
  EXPECT_EQ(g->band_count, 1);
  EXPECT_EQ(g->radiometry, r_AMP);
  EXPECT_EQ(g->line_scaling, 1.0);
  EXPECT_EQ(g->sample_scaling, 1.0);
  EXPECT_STREQ(g->basename, "???");
  EXPECT_STREQ(g->bands, "???");
  // Enum fields carry the same unset marker as plain integers. The marker is compared as an int,
  // so the field is cast first.
  EXPECT_EQ(static_cast<int>(g->data_type), META_UNSET_INT);
  EXPECT_EQ(static_cast<int>(g->image_data_type), META_UNSET_INT);
  EXPECT_EQ(g->orbit_direction, '?');
  // Unset doubles are NaN, which compares unequal even to itself, so these fields need isnan
  // instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(g->x_pixel_size));
  EXPECT_TRUE(std::isnan(g->no_data));
  EXPECT_EQ(g->missing_lines, META_UNSET_INT);

  meta_parameters *m = meta.get();
  // The block pointers have different types; storing them as const void pointers lets one loop
  // check them all.
  const void *others[] = {m->sar,         m->optical,  m->thermal, m->projection,    m->transform,
                          m->airsar,      m->uavsar,   m->stats,   m->state_vectors, m->location,
                          m->calibration, m->colormap, m->doppler, m->insar,         m->dem,
                          m->latlon,      m->stVec,    m->geo,     m->ifm,           m->info};
  for (const void *block : others)
    EXPECT_EQ(block, nullptr);
}

// Each block is built on its own, outside a record, so the test releases it with a single FREE.
// That is enough here because the nested pointers checked in the colormap, calibration and Doppler
// blocks start out null.
TEST(MetaRecord, BlockConstructorsSetTheirStartValues) {
  meta_sar *sar = meta_sar_init();
  EXPECT_EQ(sar->image_type, '?');
  EXPECT_EQ(sar->line_increment, 1.0);
  // Doppler coefficients start at a usable zero, whereas the incidence angle coefficients below
  // start as unset NaN.
  EXPECT_EQ(sar->range_doppler_coefficients[2], 0.0);
  EXPECT_EQ(sar->azimuth_doppler_coefficients[0], 0.0);
  EXPECT_TRUE(std::isnan(sar->incid_a[5]));
  EXPECT_STREQ(sar->polarization, "???");
  FREE(sar);

  meta_projection *proj = meta_projection_init();
  EXPECT_EQ(static_cast<int>(proj->type), META_UNSET_INT);
  EXPECT_EQ(proj->spheroid, UNKNOWN_SPHEROID);
  EXPECT_EQ(proj->datum, UNKNOWN_DATUM);
  EXPECT_EQ(proj->height, 0.0);
  EXPECT_EQ(proj->param.utm.zone, META_UNSET_INT);
  EXPECT_TRUE(std::isnan(proj->param.albers.std_parallel1));
  EXPECT_TRUE(std::isnan(proj->param.cea.sphere));
  FREE(proj);

  meta_colormap *cm = meta_colormap_init();
  EXPECT_STREQ(cm->look_up_table, "???");
  EXPECT_STREQ(cm->band_id, "???");
  EXPECT_EQ(cm->num_elements, META_UNSET_INT);
  EXPECT_EQ(cm->rgb, nullptr);
  FREE(cm);

  meta_insar *insar = meta_insar_init();
  EXPECT_EQ(insar->baseline_temporal, META_UNSET_INT);
  EXPECT_STREQ(insar->baseline_critical_units, "???");
  FREE(insar);

  meta_calibration *cal = meta_calibration_init();
  EXPECT_EQ(cal->type, unknown_cal);
  EXPECT_EQ(cal->r2, nullptr);
  FREE(cal);

  meta_doppler *dop = meta_doppler_init();
  EXPECT_EQ(dop->type, unknown_doppler);
  EXPECT_EQ(dop->tsx, nullptr);
  FREE(dop);
}

// A count below zero must give an empty block, not a huge or wrapped allocation size: -3 bands are
// stored as 0, and -1 vectors as 0 in both count fields.
TEST(MetaRecord, CountedBlocksTakeNegativeCountsAsZero) {
  meta_statistics *stats = meta_statistics_init(-3);
  EXPECT_EQ(stats->band_count, 0);
  FREE(stats);
  meta_state_vectors *sv = meta_state_vectors_init(-1);
  EXPECT_EQ(sv->vector_count, 0);
  // The state vector block keeps its count in two fields, vector_count and num, which the
  // constructor has to set alike.
  EXPECT_EQ(sv->num, 0);
  FREE(sv);

  sv = meta_state_vectors_init(3);
  EXPECT_EQ(sv->vector_count, 3);
  EXPECT_EQ(sv->num, 3);
  EXPECT_EQ(sv->year, META_UNSET_INT);
  // With three vectors the last valid index is 2, so this shows that the initialisation reaches
  // the end of the array.
  EXPECT_TRUE(std::isnan(sv->vecs[2].vec.vel.z));
  FREE(sv);
}

TEST(MetaRecord, UnsetMarkerTests) {
  const double inf = std::numeric_limits<double>::infinity();
  // Anything not finite counts as unset, so infinities are rejected along with NaN. The smallest
  // denormal is still accepted, so validity does not depend on magnitude.
  EXPECT_EQ(meta_is_valid_double(std::nan("")), 0);
  EXPECT_EQ(meta_is_valid_double(inf), 0);
  EXPECT_EQ(meta_is_valid_double(-inf), 0);
  EXPECT_EQ(meta_is_valid_double(0.0), 1);
  EXPECT_EQ(meta_is_valid_double(std::numeric_limits<double>::denorm_min()), 1);

  // Only the exact three-character marker is unset. The empty string, a shorter run and a longer
  // run of question marks are all valid, which rules out a prefix comparison. The valid cases only
  // promise a nonzero result.
  EXPECT_EQ(meta_is_valid_string("???"), 0);
  EXPECT_NE(meta_is_valid_string(""), 0);
  EXPECT_NE(meta_is_valid_string("??"), 0);
  EXPECT_NE(meta_is_valid_string("????"), 0);

  // Negative integers are ordinary values; only the marker -999999999 is refused.
  EXPECT_EQ(meta_is_valid_int(-1), 1);
  EXPECT_EQ(meta_is_valid_int(-999999999), 0);
  EXPECT_EQ(meta_is_valid_char('?'), 0);
  EXPECT_EQ(meta_is_valid_char('A'), 1);
}

TEST(MetaRecord, MapProjectedAndLatLonPseudo) {
  MetaPtr meta(raw_init());
  // A record without a projection block answers 0 to both queries, so callers need not check the
  // pointer first.
  EXPECT_EQ(is_map_projected(meta.get()), 0);
  EXPECT_EQ(is_lat_lon_pseudo(meta.get()), 0);
  // From here the record owns the block, and MetaPtr releases it at the end of the test.
  meta->projection = meta_projection_init();
  EXPECT_EQ(is_map_projected(meta.get()), 0); // type still unset

  // The type is held as an int so that the table can include 16, which is listed without an
  // enumerator name and must count as not projected.
  struct Case {
    int type;
    int projected;
    int pseudo;
  };
  // Having a projection block is not enough: the ScanSAR and unknown types give 0. The pseudo
  // lat/lon type is the one row that answers 1 to both queries, so it also counts as map
  // projected.
  const Case cases[] = {{SCANSAR_PROJECTION, 0, 0},
                        {UNKNOWN_PROJECTION, 0, 0},
                        {STATE_PLANE, 1, 0},
                        {LAT_LONG_PSEUDO_PROJECTION, 1, 1},
                        {UNIVERSAL_TRANSVERSE_MERCATOR, 1, 0},
                        {EASE_GRID_GLOBAL, 1, 0},
                        {16, 0, 0}};
  for (const Case &c : cases) {
    meta->projection->type = static_cast<projection_type_t>(c.type);
    // Streaming the type names the failing row, since all rows share these two lines.
    EXPECT_EQ(is_map_projected(meta.get()), c.projected) << c.type;
    EXPECT_EQ(is_lat_lon_pseudo(meta.get()), c.pseudo) << c.type;
  }
}

TEST(MetaRecord, PolarComplexMapping) {
  struct Case {
    int in, to_complex, to_polar;
  };
  // A value already in the wanted form comes back unchanged: COMPLEX_BYTE stays COMPLEX_BYTE in
  // the first direction and becomes QOR_BYTE in the second. Out-of-range input gives -1 in one
  // direction only: -2 and 0 fail towards complex but pass through towards polar, while 11 does
  // the reverse.
  const Case cases[] = {{-2, -1, -2},
                        {0, -1, 0},
                        {QOR_BYTE, COMPLEX_BYTE, QOR_BYTE},
                        {REAL64, COMPLEX_REAL64, REAL64},
                        {COMPLEX_BYTE, COMPLEX_BYTE, QOR_BYTE},
                        {COMPLEX_REAL32, COMPLEX_REAL32, REAL32},
                        {11, 11, -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(meta_polar2complex(c.in), c.to_complex) << c.in;
    EXPECT_EQ(meta_complex2polar(c.in), c.to_polar) << c.in;
  }
}

// A record with every block that meta_copy carries, plus Doppler and latlon.
meta_parameters *full_record() {
  meta_parameters *meta = raw_init();
  snprintf(meta->general->basename, sizeof(meta->general->basename), "scene");
  meta->sar = meta_sar_init();
  // Recognisable values are planted in several blocks so that the copy test can tell copied data
  // from freshly initialised start values.
  meta->sar->prf = 1679.9;
  meta->optical = meta_optical_init();
  meta->thermal = meta_thermal_init();
  meta->projection = meta_projection_init();
  meta->projection->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  meta->projection->param.utm.zone = 33;
  meta->transform = meta_transform_init();
  meta->airsar = meta_airsar_init();
  meta->uavsar = meta_uavsar_init();
  meta->insar = meta_insar_init();
  meta->dem = meta_dem_init();
  meta->location = meta_location_init();
  meta->stats = meta_statistics_init(3);
  // Each band gets its own name and mean (band0 with 0, band1 with 10, band2 with 20), so a copy
  // that repeats or swaps entries is noticed.
  for (int i = 0; i < 3; ++i) {
    snprintf(meta->stats->band_stats[i].band_id, 64, "band%d", i);
    meta->stats->band_stats[i].mean = 10.0 * i;
  }
  meta->state_vectors = meta_state_vectors_init(2);
  // The value goes into the second vector, so copying only the first one would not be enough.
  meta->state_vectors->vecs[1].vec.pos.x = 7000000.0;
  meta->calibration = meta_calibration_init();
  meta->calibration->type = alos_cal;
  // Only the alos and esa parameter blocks are attached. The others stay null, which lets the copy
  // test check that absent blocks stay absent.
  meta->calibration->alos = static_cast<alos_cal_params *>(CALLOC(1, sizeof(alos_cal_params)));
  meta->calibration->alos->cf_hh = -83.0;
  meta->calibration->esa = static_cast<esa_cal_params *>(CALLOC(1, sizeof(esa_cal_params)));
  meta->colormap = meta_colormap_init();
  meta->colormap->num_elements = 2;
  // The array length has to agree with num_elements, set just above, because the array itself
  // carries no size.
  meta->colormap->rgb = static_cast<meta_rgb *>(CALLOC(2, sizeof(meta_rgb)));
  meta->colormap->rgb[1] = {7, 0, 255};
  meta->doppler = meta_doppler_init();
  meta->doppler->type = tsx_doppler;
  meta->doppler->tsx = static_cast<tsx_doppler_params *>(CALLOC(1, sizeof(tsx_doppler_params)));
  meta->doppler->tsx->doppler_count = 2;
  // The Doppler data is nested three deep: the tsx block, its array of two entries, and a
  // coefficient array in each entry. Releasing the record has to walk all of them.
  meta->doppler->tsx->dop = static_cast<tsx_doppler_t *>(CALLOC(2, sizeof(tsx_doppler_t)));
  for (int i = 0; i < 2; ++i) {
    meta->doppler->tsx->dop[i].poly_degree = 1;
    // A polynomial of degree 1 has two coefficients, hence degree + 1 elements.
    meta->doppler->tsx->dop[i].coefficient = static_cast<double *>(CALLOC(2, sizeof(double)));
  }
  meta->latlon = meta_latlon_init(2, 3);
  // The caller takes ownership and has to release the record with meta_free.
  return meta;
}

TEST(MetaRecord, CopyIsDeepAndDropsDopplerAndLatLon) {
  MetaPtr src(full_record());
  MetaPtr copy(meta_copy(src.get()));

  EXPECT_EQ(copy->doppler, nullptr);
  EXPECT_EQ(copy->latlon, nullptr);
  EXPECT_EQ(copy->stVec, nullptr);

  // Every carried block is a block of its own with the source's values.
  const void *pairs[][2] = {{src->general, copy->general},
                            {src->sar, copy->sar},
                            {src->optical, copy->optical},
                            {src->thermal, copy->thermal},
                            {src->projection, copy->projection},
                            {src->transform, copy->transform},
                            {src->airsar, copy->airsar},
                            {src->uavsar, copy->uavsar},
                            {src->insar, copy->insar},
                            {src->dem, copy->dem},
                            {src->location, copy->location},
                            {src->stats, copy->stats},
                            {src->state_vectors, copy->state_vectors},
                            {src->calibration, copy->calibration},
                            {src->colormap, copy->colormap}};
  for (const auto &p : pairs) {
    // The null check is needed besides the inequality below, since a block missing from the copy
    // would also differ from the source pointer.
    ASSERT_NE(p[1], nullptr);
    EXPECT_NE(p[0], p[1]);
  }
  EXPECT_STREQ(copy->general->basename, "scene");
  EXPECT_EQ(copy->sar->prf, 1679.9);
  EXPECT_EQ(copy->projection->param.utm.zone, 33);
  // The count is asserted first because the loop below indexes the copied array up to it.
  ASSERT_EQ(copy->stats->band_count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(copy->stats->band_stats[i].band_id, src->stats->band_stats[i].band_id);
    EXPECT_EQ(copy->stats->band_stats[i].mean, 10.0 * i);
  }
  ASSERT_EQ(copy->state_vectors->vector_count, 2);
  EXPECT_EQ(copy->state_vectors->vecs[1].vec.pos.x, 7000000.0);
  ASSERT_NE(copy->calibration->alos, nullptr);
  // Parameter blocks sit one level below the calibration block, so a plain structure copy would
  // share them; the addresses must differ here too.
  EXPECT_NE(copy->calibration->alos, src->calibration->alos);
  EXPECT_EQ(copy->calibration->alos->cf_hh, -83.0);
  EXPECT_NE(copy->calibration->esa, src->calibration->esa);
  EXPECT_EQ(copy->calibration->qor, nullptr);
  ASSERT_NE(copy->colormap->rgb, nullptr);
  EXPECT_NE(copy->colormap->rgb, src->colormap->rgb);
  // Reads the last of the two colours, so an array copied one element short would fail.
  EXPECT_EQ(copy->colormap->rgb[1].blue, 255);

  // Releasing the source first leaves the copy intact (the sanitizer build
  // reports any shared block as a double release or a leak).
  src.reset();
  EXPECT_EQ(copy->calibration->alos->cf_hh, -83.0);
}

TEST(MetaRecord, CopyOfARecordWithoutGeneralBlockHasNone) {
  MetaPtr src(raw_init());
  FREE(src->general);
  // The pointer must be cleared after the FREE, otherwise meta_copy would read released memory and
  // the deleter would release the block a second time.
  src->general = nullptr;
  MetaPtr copy(meta_copy(src.get()));
  EXPECT_EQ(copy->general, nullptr);
}

TEST(MetaRecord, FreeAcceptsNull) {
  // Called directly because a null MetaPtr would never reach the deleter.
  meta_free(nullptr);
}

// The registry is process-wide: this test empties it first and again at the end.
TEST(MetaRecord, DdrRegistry) {
  // Clearing a slot only forgets its pointers; no record is released by it.
  for (meta_ddr_struct &slot : meta_ddr_structs)
    slot = meta_ddr_struct{};

  MetaPtr meta(raw_init());
  add_meta_ddr_struct("dir/scene0.img", meta.get(), nullptr);
  // Names are matched without their extension, so an entry added as .img is found as .meta.
  EXPECT_EQ(get_meta_ddr_struct_index("dir/scene0.meta"), 0);
  // Registering the same base name again updates its slot.
  DDR *ddr = reinterpret_cast<DDR *>(&meta); // an opaque, never dereferenced pointer
  testing::internal::CaptureStdout();
  add_meta_ddr_struct("dir/scene0.ddr", nullptr, ddr);
  // Together with scene0 these nine names fill ten slots. An entry takes a slot even when both of
  // its pointers are null.
  for (int i = 1; i < 10; ++i)
    add_meta_ddr_struct(("dir/other" + std::to_string(i) + ".img").c_str(), nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The second registration passed a null record, and the one stored earlier is still there: null
  // arguments do not erase what a slot holds.
  EXPECT_EQ(meta_ddr_structs[0].meta, meta.get());
  EXPECT_EQ(meta_ddr_structs[0].ddr, ddr);
  EXPECT_EQ(get_meta_ddr_struct_index("dir/other9"), 9);

  testing::internal::CaptureStdout();
  // With ten names registered, a new one is refused: a warning goes to standard output and the
  // lookup gives -1.
  add_meta_ddr_struct("dir/eleventh.img", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nWARNING: * qor_meta library function add_meta_ddr_struct() failed.\n"
            "         * Metadata may not be properly updated when written to file.\n");
  EXPECT_EQ(get_meta_ddr_struct_index("dir/eleventh.img"), -1);

  // Releasing a registered record frees its slot for a new name.
  meta.reset();
  EXPECT_EQ(get_meta_ddr_struct_index("dir/scene0.img"), -1);
  EXPECT_EQ(meta_ddr_structs[0].ddr, ddr);
  testing::internal::CaptureStdout();
  add_meta_ddr_struct("dir/eleventh.img", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(get_meta_ddr_struct_index("dir/eleventh.img"), 0);

  // Slot 0 still holds the made-up DDR pointer to a local variable, which must not outlive this
  // test.
  for (meta_ddr_struct &slot : meta_ddr_structs)
    slot = meta_ddr_struct{};
}

TEST(MetaRecordDeathTest, ErrDieWritesItsPrefixAndExitsWithOne) {
  // In this style the death test child re-executes the test binary instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against standard error. Its anchors require the prefix at the start and
  // nothing after the formatted message.
  EXPECT_EXIT(err_die("bad version %d\n", 7), testing::ExitedWithCode(1),
              "^in qor_meta library call: bad version 7\n$");
}

} // namespace

namespace {

// Every owned allocation of every block, released once: the sanitizer build
// reports a leak or a double release.
TEST(MetaRecord, FreeReleasesEveryOwnedAllocation) {
  // A raw pointer, because the test releases this record itself before the copy made from it.
  meta_parameters *meta = raw_init();
  meta->doppler = meta_doppler_init();
  meta->doppler->type = radarsat2_doppler;
  meta->doppler->r2 =
      static_cast<radarsat2_doppler_params *>(CALLOC(1, sizeof(radarsat2_doppler_params)));
  meta->doppler->r2->doppler_count = 3;
  meta->doppler->r2->centroid = static_cast<double *>(CALLOC(3, sizeof(double)));
  meta->doppler->r2->rate = static_cast<double *>(CALLOC(3, sizeof(double)));
  meta->calibration = meta_calibration_init();
  meta_calibration *c = meta->calibration;
  // All eight parameter blocks are attached at once, regardless of the calibration type, so that
  // each release path is exercised in one run.
  c->qor = static_cast<qor_cal_params *>(CALLOC(1, sizeof(qor_cal_params)));
  c->qor_scansar = static_cast<qor_scansar_cal_params *>(CALLOC(1, sizeof(qor_scansar_cal_params)));
  c->esa = static_cast<esa_cal_params *>(CALLOC(1, sizeof(esa_cal_params)));
  c->rsat = static_cast<rsat_cal_params *>(CALLOC(1, sizeof(rsat_cal_params)));
  c->alos = static_cast<alos_cal_params *>(CALLOC(1, sizeof(alos_cal_params)));
  c->tsx = static_cast<tsx_cal_params *>(CALLOC(1, sizeof(tsx_cal_params)));
  c->r2 = static_cast<r2_cal_params *>(CALLOC(1, sizeof(r2_cal_params)));
  c->uavsar = static_cast<uavsar_cal_params *>(CALLOC(1, sizeof(uavsar_cal_params)));
  meta->latlon = meta_latlon_init(4, 5);
  // Four lines by five samples make 20 values, so index 19 is the last one; an array allocated too
  // small would show up here under the sanitizer.
  meta->latlon->lat[19] = 1.0f; // the arrays hold line count x sample count values
  meta->latlon->lon[19] = 2.0f;
  meta->colormap = meta_colormap_init();
  meta->stats = meta_statistics_init(2);
  meta->state_vectors = meta_state_vectors_init(4);
  meta->sar = meta_sar_init();
  meta->optical = meta_optical_init();
  meta->thermal = meta_thermal_init();
  meta->projection = meta_projection_init();
  meta->transform = meta_transform_init();
  meta->airsar = meta_airsar_init();
  meta->uavsar = meta_uavsar_init();
  meta->location = meta_location_init();
  meta->insar = meta_insar_init();
  meta->dem = meta_dem_init();

  // Copying comes before the release, so any block shared between the two records would be
  // released twice, once below and once by MetaPtr.
  MetaPtr copy(meta_copy(meta));
  meta_free(meta);
  ASSERT_NE(copy->calibration->uavsar, nullptr);
  EXPECT_EQ(copy->doppler, nullptr);
}

TEST(MetaRecord, DdrRegistryCutsLongNamesToTheSlot) {
  for (meta_ddr_struct &slot : meta_ddr_structs)
    slot = meta_ddr_struct{};
  const std::string long_name = "dir/" + std::string(3000, 'n') + ".img";
  add_meta_ddr_struct(long_name.c_str(), nullptr, nullptr);
  // The stored name fills the slot except for the terminating zero, so an overlong name is cut
  // rather than written past the end.
  EXPECT_EQ(std::strlen(meta_ddr_structs[0].base_name), sizeof(meta_ddr_structs[0].base_name) - 1);
  // Looking up the full name still succeeds, so the lookup must allow for the cut and cannot
  // simply compare the whole name.
  EXPECT_EQ(get_meta_ddr_struct_index(long_name.c_str()), 0);
  for (meta_ddr_struct &slot : meta_ddr_structs)
    slot = meta_ddr_struct{};
}

} // namespace
