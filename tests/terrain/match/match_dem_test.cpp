// DEM matching: the simulated image of a geolocated scene found again when
// the SAR image is that image shifted, the geolocation refinement, the
// failure paths of the matching and the end-to-end correction.

#include "terrain_correct.h"

#include "caplib.h"
#include "match_fixtures.h"
#include "qor_geocode.h"
#include "range/range_fixtures.h"
#include "terrain_mask.h"
#include "trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

// Drives DEM matching on synthetic scenes: a SAR record and a DEM are written to a temporary
// directory, match_dem simulates the image from them, and a shifted copy of that simulation serves
// as the SAR image whose offset is known. The tests exchange state through product files, so the
// metadata on disk matters as much as the record in memory, and a refined sar.meta has to be
// rewritten before it is used as a fresh start. Further tests call the seed laying, offset
// refinement and DEM clipping directly. The last test carries an index image through correction
// and geocoding and has sarsen judge the geometry.
struct TmpDirScope {
  explicit TmpDirScope(const std::string &dir) { set_qor_tmp_dir(dir.c_str()); }
  // The directory is a process-wide setting, so it is put back for the tests that follow.
  ~TmpDirScope() { set_qor_tmp_dir("."); }
};

// Each test gets its own directory with a blank "sar" product and a DEM around it. A test that
// changes the scene must rebuild the record and both products, because SetUp has already written
// them for the default size.
class MatchDem : public ::testing::Test {
protected:
  TempDir dir{"qor_match_"};
  // Declared after dir because it is built from dir's path; being destroyed first, it resets the
  // temporary directory setting before dir goes away.
  TmpDirScope tmp{dir.path().string()};
  match_test::Scene scene;
  MetaPtr sar;
  std::string out_dir;

  void SetUp() override {
    out_dir = dir.path().string() + "/";
    sar = match_test::sar_record(scene);
    // The pixels are all zero: until simulate_and_shift stores an image, only the geometry in the
    // metadata is of use.
    qor_test::write_product(dir / "sar", sar.get(),
                            std::vector<float>(static_cast<size_t>(scene.lines) * scene.samples));
    match_test::write_dem(dir / "dem", sar.get(), 4000.0);
  }

  std::string p(const std::string &name) const { return dir / name; }

  // Runs the matching (with the diagnostic corner matching) on the "sar"
  // product.
  int match(MetaPtr &meta, int no_matching, int single_pass, int fallback, double *dt, double *dr,
            int verify = 1) {
    // The two nullptr arguments are the places for a mask and its clipped copy, and the two 0.0
    // are the offsets in metres that apply when matching is off. Tests needing any of these call
    // match_dem themselves.
    return match_dem(meta.get(), p("sar").c_str(), p("dem.img").c_str(), p("sar").c_str(),
                     out_dir.c_str(), nullptr, p("sim_trim").c_str(), p("slant_trim").c_str(),
                     p("ground").c_str(), nullptr, 20, 1, verify, single_pass, 1, 1, 0, 1,
                     no_matching, 1, fallback, 0.0, 0.0, dt, dr);
  }

  // The simulated image of the scene, with the SAR image set to it moved by
  // (right, down) pixels.
  std::vector<float> simulate_and_shift(int right, int down) {
    // A fresh record is read from disk, so the call works on a copy and the fixture's sar stays
    // unrefined.
    MetaPtr meta(meta_read(p("sar.meta").c_str()));
    double dt = 0, dr = 0;
    // Matching is off here, so whatever pixels "sar" holds at this point do not influence the
    // geolocation; the run is made for its simulated image and its DEMs.
    EXPECT_EQ(match(meta, 1, 0, 0, &dt, &dr), 0);
    std::vector<float> sim = qor_test::read_product(p("sim_trim"));
    EXPECT_EQ(sim.size(), static_cast<size_t>(scene.lines) * scene.samples);
    std::vector<float> img(sim.size(), 0.0f);
    for (int l = 0; l < scene.lines; ++l)
      for (int s = 0; s < scene.samples; ++s) {
        const int sl = l - down, ss = s - right;
        if (sl >= 0 && sl < scene.lines && ss >= 0 && ss < scene.samples)
          img[static_cast<size_t>(l) * scene.samples + s] =
              sim[static_cast<size_t>(sl) * scene.samples + ss];
      }
    // This writes sar.meta again along with the pixels, from the unrefined record, so the next
    // match starts with no shift in its geolocation.
    qor_test::write_product(p("sar"), sar.get(), img);
    return sim;
  }
};

TEST_F(MatchDem, ShiftedSimulationIsFoundAndTheGeolocationRefined) {
  simulate_and_shift(3, -2);
  float dx = 0, dy = 0, cert = 0;
  // The shift is first measured directly between the two images, which shows that the correlation
  // can find it before match_dem has to rely on it.
  fft_offset_matchQ(p("sar").c_str(), p("sim_trim").c_str(), &dx, &dy, &cert);
  EXPECT_NEAR(dx, 3.0, 0.1);
  EXPECT_NEAR(dy, -2.0, 0.1);
  EXPECT_GT(cert, 0.4);

  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  double dt = 0, dr = 0;
  // Full matching: no single pass and no fallback, so a failed verification would end the process
  // instead of returning zero offsets.
  ASSERT_EQ(match(meta, 0, 0, 0, &dt, &dr), 0);
  // Moving the image 2 lines up and 3 samples right: later time, nearer range.
  const double atpp = sar->sar->azimuth_time_per_pixel, xps = sar->general->x_pixel_size;
  EXPECT_NEAR(dt, 2.0 * atpp, 0.1 * atpp);
  EXPECT_NEAR(dr, -3.0 * xps, 0.1 * xps);
  // Later steps read the geolocation from sar.meta, so the shifts have to be in the file and not
  // just in the returned values.
  MetaPtr written(meta_read(p("sar.meta").c_str()));
  EXPECT_NEAR(written->sar->time_shift, dt, 1e-9);
  EXPECT_NEAR(written->sar->slant_shift, dr, 1e-6);

  // After the refinement the simulation lines up with the image.
  fft_offset_matchQ(p("sar").c_str(), p("sim_trim").c_str(), &dx, &dy, &cert);
  // Half a pixel is allowed here, against a tenth above, as this compares the image with a new
  // simulation made from the refined geolocation.
  EXPECT_NEAR(dx, 0.0, 0.5);
  EXPECT_NEAR(dy, 0.0, 0.5);

  // The corrected scene: heights in the slant-range DEM, a mask of the
  // known codes, the image sampled over the scene.
  MetaPtr slant(meta_read(p("slant_trim.meta").c_str()));
  // The slant-range DEM is 400 samples wider than the image. The image is padded to the same width
  // below, so that deskew_dem gets inputs of one size.
  EXPECT_EQ(slant->general->sample_count, scene.samples + 400);
  ASSERT_EQ(trim(p("sar").c_str(), p("sar_pad").c_str(), 0, 0, scene.samples + 400, scene.lines),
            0);
  deskew_dem(p("slant_trim.img").c_str(), p("ground.img").c_str(), p("tc").c_str(),
             p("sar_pad").c_str(), 0, nullptr, p("tc_mask").c_str(), 0, 0, 1, 0);
  const std::vector<float> tc = qor_test::read_product(p("tc"));
  const std::vector<float> mask = qor_test::read_product(p("tc_mask"));
  ASSERT_EQ(mask.size(), tc.size());
  long normal = 0, nonzero = 0;
  for (size_t k = 0; k < mask.size(); ++k) {
    EXPECT_TRUE(mask[k] == 1 || mask[k] == 3 || mask[k] == 4 || mask[k] == 5) << mask[k];
    // The comparisons add 1 or 0, so these are counts of pixels with code 1 and of pixels that
    // received image data.
    normal += mask[k] == 1;
    nonzero += tc[k] != 0;
  }
  EXPECT_GT(normal, static_cast<long>(mask.size()) / 2);
  EXPECT_GT(nonzero, static_cast<long>(mask.size()) / 2);
}

// An offset below the refinement's threshold is taken by moving the DEMs
// onto the image: the ground-range DEM, on which the layover/shadow mask is
// classified, moves with the slant-range DEM (both are in the image's frame).
TEST_F(MatchDem, SmallOffsetMovesTheGroundRangeDemWithTheSlantRangeDem) {
  // An unshifted run supplies the reference DEMs. They must be read now, because the next calls
  // write to the same file names.
  simulate_and_shift(0, 0);
  const std::vector<float> slant0 = qor_test::read_product(p("slant_trim"));
  const std::vector<float> ground0 = qor_test::read_product(p("ground"));
  // The simulation is repeated from the same unrefined record, so the image is the only thing that
  // differs when matching starts: it is moved 1 right and 1 up.
  simulate_and_shift(1, -1);
  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  double dt = 0, dr = 0;
  ASSERT_EQ(match(meta, 0, 0, 0, &dt, &dr), 0);
  EXPECT_EQ(dt, 0.0); // no refinement: the DEMs were moved
  const std::vector<float> slant = qor_test::read_product(p("slant_trim"));
  const std::vector<float> ground = qor_test::read_product(p("ground"));
  ASSERT_EQ(slant.size(), slant0.size());
  ASSERT_EQ(ground.size(), ground0.size());
  // Both DEMs carry the 400 extra samples, so indexes into them use this width and not
  // scene.samples.
  const int w = scene.samples + 400, n = scene.lines;
  int moved_slant = 0, moved_ground = 0, compared = 0;
  for (int l = 0; l + 1 < n; ++l)
    for (int s = 1; s < w; ++s) {
      const size_t k = static_cast<size_t>(l) * w + s,
                   from = static_cast<size_t>(l + 1) * w + s - 1;
      // Places where either reference holds 0 are skipped, so matching zeros cannot pass for moved
      // heights.
      if (slant0[from] == 0.0f || ground0[from] == 0.0f)
        continue;
      ++compared;
      moved_slant += slant[k] == slant0[from];
      moved_ground += ground[k] == ground0[from];
    }
  // Without this floor, two DEMs full of zeros would satisfy the equalities below with nothing
  // compared.
  EXPECT_GT(compared, n * w / 2);
  // Equality is exact because a move by whole pixels carries the heights over without
  // interpolating them.
  EXPECT_EQ(moved_slant, compared);
  EXPECT_EQ(moved_ground, compared);
  EXPECT_FALSE(std::filesystem::exists(p("dem_ground_trim.hdr")));
}

TEST_F(MatchDem, SeedRegionsUnderAMaskFindTheShift) {
  simulate_and_shift(3, -2);
  // A mask on the DEM's grid with a masked strip across it.
  MetaPtr dm(meta_read(p("dem.meta").c_str()));
  // The DEM's own record is reused for the mask, which gives both the same grid; 1 is unmasked and
  // the 40 lines from the middle down are set to 0.
  const int nl = dm->general->line_count, ns = dm->general->sample_count;
  std::vector<float> mask(static_cast<size_t>(nl) * ns, 1.0f);
  for (int l = nl / 2; l < nl / 2 + 40; ++l)
    for (int s = 0; s < ns; ++s)
      mask[static_cast<size_t>(l) * ns + s] = 0.0f;
  dm->general->image_data_type = MASK;
  qor_test::write_product(p("mask"), dm.get(), mask);

  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  double dt = 0, dr = 0;
  // Compared with match(), this passes a mask and a name for its clipped copy, sets the flag that
  // is 0 there just before the matching options, and leaves the corner matching out.
  ASSERT_EQ(match_dem(meta.get(), p("sar").c_str(), p("dem.img").c_str(), p("sar").c_str(),
                      out_dir.c_str(), p("mask.img").c_str(), p("sim_trim").c_str(),
                      p("slant_trim").c_str(), p("ground").c_str(), p("mask_clip").c_str(), 20, 0,
                      1, 0, 1, 1, 1, 1, 0, 1, 0, 0.0, 0.0, &dt, &dr),
            0);
  const double atpp = sar->sar->azimuth_time_per_pixel, xps = sar->general->x_pixel_size;
  EXPECT_NEAR(dt, 2.0 * atpp, 0.1 * atpp);
  EXPECT_NEAR(dr, -3.0 * xps, 0.1 * xps);
  MetaPtr clip(meta_read(p("mask_clip.meta").c_str()));
  // The clipped mask has the image's line count, not the DEM's.
  EXPECT_EQ(clip->general->line_count, scene.lines);

  // With matching off, the given offsets (metres) move the geolocation as
  // the same pixel offsets would.
  meta_write(sar.get(), p("sar.meta").c_str());
  // Read after the unrefined record was written back; otherwise the shift found above would still
  // be in the geolocation and add to the given one.
  MetaPtr again(meta_read(p("sar.meta").c_str()));
  double t_given = 0, r_given = 0, t_ref = 0, r_ref = 0;
  // Matching is off and the offsets are in metres: 2 pixel sizes across and -2 line sizes down,
  // which is the pixel offset (2, -2) handed to refine_offset below.
  ASSERT_EQ(match_dem(again.get(), p("sar").c_str(), p("dem.img").c_str(), p("sar").c_str(),
                      out_dir.c_str(), nullptr, p("sim_trim").c_str(), p("slant_trim").c_str(),
                      p("ground").c_str(), nullptr, 20, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 2.0 * xps,
                      -2.0 * sar->general->y_pixel_size, &t_given, &r_given),
            0);
  refine_offset(2.0, -2.0, sar.get(), &t_ref, &r_ref);
  EXPECT_NEAR(t_given, t_ref, 0.01 * atpp);
  EXPECT_NEAR(r_given, r_ref, 0.01 * xps);
  MetaPtr written(meta_read(p("sar.meta").c_str()));
  EXPECT_NEAR(written->sar->time_shift, t_given, 1e-9);
}

TEST_F(MatchDem, CornerMatchingSkipsImagesSmallerThanAChip) {
  // 200 lines are fewer than the 256 of one chip. Record, image and DEM are all rebuilt, since
  // they were made for the original line count.
  scene.lines = 200;
  sar = match_test::sar_record(scene);
  qor_test::write_product(dir / "sar", sar.get(),
                          std::vector<float>(static_cast<size_t>(scene.lines) * scene.samples));
  match_test::write_dem(dir / "dem", sar.get(), 4000.0);
  simulate_and_shift(0, 0);
  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  // Starting at 1 shows that match_dem itself stores the zeros checked at the end.
  double dt = 1, dr = 1;
  testing::internal::CaptureStdout();
  // Verification is off in this call, and a small image must still be a success: the corner
  // matching is skipped with a message and the result stays 0.
  const int result = match(meta, 0, 0, 0, &dt, &dr, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 0);
  EXPECT_NE(out.find("Image smaller than one 256x256 chip: no corner matching."),
            std::string::npos);
  EXPECT_EQ(dt, 0.0);
  EXPECT_EQ(dr, 0.0);
}

// The offset is returned as a time and a slant-range shift with opposite signs to the pixels:
// (-7.5, 4.25) gives -4.25 line times and +7.5 pixel sizes.
TEST_F(MatchDem, RefineOffsetMovesByThePixelOffset) {
  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  const double atpp = meta->sar->azimuth_time_per_pixel, xps = meta->general->x_pixel_size;
  const struct { double dx, dy; } cases[] = {{3.0, -2.0}, {0.0, 0.0}, {-7.5, 4.25}};
  for (const auto &c : cases) {
    double dt = 1, dr = 1;
    refine_offset(c.dx, c.dy, meta.get(), &dt, &dr);
    EXPECT_NEAR(dt, -c.dy * atpp, 0.01 * atpp) << c.dx << "," << c.dy;
    EXPECT_NEAR(dr, -c.dx * xps, 0.01 * xps) << c.dx << "," << c.dy;
    // The record must come back unshifted. The cases share it, so a shift left behind by one would
    // also falsify the next.
    EXPECT_EQ(meta->sar->time_shift, 0.0);
    EXPECT_EQ(meta->sar->slant_shift, 0.0);
  }
}

TEST_F(MatchDem, FailedVerificationIsFatalOrFallsBackToZeroOffsets) {
  // An image that matches nothing: noise.
  std::mt19937 rng(7);
  // The generator has a fixed seed, so every run correlates the same noise.
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> noise(static_cast<size_t>(scene.lines) * scene.samples);
  for (float &v : noise)
    v = u(rng);
  qor_test::write_product(p("sar"), sar.get(), noise);
  {
    MetaPtr meta(meta_read(p("sar.meta").c_str()));
    double dt = 0, dr = 0;
    // The fatal path runs in a child process, so dt, dr and meta here are untouched by it, whereas
    // files it writes stay. In the pattern, (.|\n)* lets the expected messages lie several lines
    // apart.
    EXPECT_FATAL(match(meta, 0, 1, 0, &dt, &dr),
                 "Correlated images failed to match!(.|\n)*Original fft_offset_match offset: "
                 "\\(dx,dy\\) =(.|\n)*After shift, offset is(.|\n)*Use the -no-match option");
  }
  // The failed child wrote its adjusted metadata: start again from the
  // scene's own.
  meta_write(sar.get(), p("sar.meta").c_str());
  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  double dt = 1, dr = 1;
  // The same noise with the fallback on: the call succeeds and overwrites the starting 1s with
  // zero offsets.
  ASSERT_EQ(match(meta, 0, 1, 1, &dt, &dr), 0);
  EXPECT_EQ(dt, 0.0);
  EXPECT_EQ(dr, 0.0);
  // The fallback has to hold on disk too, so that no part of the rejected offset remains in the
  // geolocation.
  MetaPtr written(meta_read(p("sar.meta").c_str()));
  EXPECT_EQ(written->sar->time_shift, 0.0);
  EXPECT_EQ(written->sar->slant_shift, 0.0);
}

TEST_F(MatchDem, DemMissingTheSceneLeavesOverlapKml) {
  // The last argument displaces this DEM far enough that it shares no ground with the scene.
  match_test::write_dem(dir / "far_dem", sar.get(), 1000.0, 300000.0);
  MetaPtr meta(meta_read(p("sar.meta").c_str()));
  int lines = 0;
  // clip_dem is called directly because the overlap is tested there, before any matching could
  // begin.
  EXPECT_FATAL(clip_dem(meta.get(), p("sar").c_str(), p("far_dem.img").c_str(), p("clip").c_str(),
                        "DEM", nullptr, nullptr, nullptr, out_dir.c_str(), 20, 1, &lines),
               "DEM and SAR images do not overlap!\n  \\(created overlap.kml\\)");
  const std::string listing = dir / "ogrinfo.txt";
  // The child process has ended, but overlap.kml is still in the test's directory. Reading it with
  // ogrinfo also proves it to be a file that GDAL can open, with two features in it.
  ASSERT_EQ(geocode_test::run_tool({"ogrinfo", "-al", "-so", p("overlap.kml")}, "", listing), 0);
  std::ifstream in(listing);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("Feature Count: 2"), std::string::npos) << text;
}

TEST(LaySeeds, SeedsRepeatAndStayMostlyUnmasked) {
  const int w = 900, h = 700;
  std::vector<float> mask(static_cast<size_t>(w) * h, 1.0f);
  // Water over the left third and a masked band across the middle.
  for (int l = 0; l < h; ++l)
    for (int s = 0; s < w; ++s)
      if (s < w / 3 || (l > 300 && l < 340))
        mask[static_cast<size_t>(l) * w + s] = 0.0f;
  int a[5][MASK_SEED_POINTS], b[5][MASK_SEED_POINTS];
  float ga[MASK_SEED_POINTS], gb[MASK_SEED_POINTS];
  // Two calls with identical input must lay identical regions, or matching under a mask would vary
  // from run to run.
  ASSERT_EQ(lay_seeds(MASK_SEED_POINTS, mask.data(), w, h, a[0], a[1], a[2], a[3], ga), 0);
  ASSERT_EQ(lay_seeds(MASK_SEED_POINTS, mask.data(), w, h, b[0], b[1], b[2], b[3], gb), 0);
  int laid = 0;
  for (int k = 0; k < MASK_SEED_POINTS; ++k) {
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(a[c][k], b[c][k]);
    EXPECT_EQ(ga[k], gb[k]);
    // A value of 0 marks a slot without a region, so its corner coordinates are not examined.
    if (ga[k] == 0)
      continue;
    ++laid;
    const int x0 = a[0][k], y0 = a[1][k], x1 = a[2][k], y1 = a[3][k];
    // A region has to cover more than 65536 pixels, the area of 256 by 256; the cast makes the
    // product a long.
    EXPECT_GT(static_cast<long>(x1 - x0) * (y1 - y0), 65536L);
    long masked = 0;
    for (int l = y0; l < y1; ++l)
      for (int s = x0; s < x1; ++s)
        masked += mask[static_cast<size_t>(l) * w + s] == 0.0f;
    // A fifth of the region may be masked, plus two pixels for each step along its width and
    // height. For 300 by 300 that is 18000 + 1200 = 19200 of 90000 pixels.
    EXPECT_LE(masked, 0.2 * (x1 - x0) * (y1 - y0) + 2 * (x1 - x0 + y1 - y0));
    EXPECT_GE(ga[k], 0.8f);
  }
  EXPECT_GT(laid, 0);

  // At most 65535 pixels: no seeds at all.
  std::vector<float> small(255 * 257, 1.0f);
  // 255 by 257 is 65535 pixels, one fewer than 256 by 256, so even a fully unmasked image yields
  // the result 1.
  EXPECT_EQ(lay_seeds(MASK_SEED_POINTS, small.data(), 255, 257, a[0], a[1], a[2], a[3], ga), 1);
  // Everything masked.
  std::fill(mask.begin(), mask.end(), 0.0f);
  EXPECT_EQ(lay_seeds(MASK_SEED_POINTS, mask.data(), w, h, a[0], a[1], a[2], a[3], ga), 1);
}

} // namespace

namespace {

// A scene whose image holds its own slant-range and azimuth index, terrain
// corrected over a smooth hill and geocoded onto UTM: every pixel carries
// the indexes that sarsen's backward geocoding finds for its point of the
// DEM surface.
TEST(TerrainGeometry, AgreesWithSarsenBackwardGeocoding) {
  TempDir dir("qor_sarsen_");
  TmpDirScope tmp(dir.path().string());
  match_test::Scene scene;
  scene.lines = 240;
  scene.samples = 320;
  MetaPtr sar = match_test::sar_record(scene);
  sar->general->band_count = 2;
  std::snprintf(sar->general->bands, sizeof sar->general->bands, "%s", "RANGE,AZIMUTH");
  std::vector<float> v(static_cast<size_t>(2) * scene.lines * scene.samples);
  for (int l = 0; l < scene.lines; ++l)
    for (int s = 0; s < scene.samples; ++s) {
      v[static_cast<size_t>(l) * scene.samples + s] = static_cast<float>(s);
      v[(static_cast<size_t>(scene.lines) + l) * scene.samples + s] = static_cast<float>(l);
    }
  qor_test::write_product(dir / "sar", sar.get(), v);

  // The hill under the scene centre.
  double clat = 0, clon = 0, hx = 0, hy = 0;
  meta_get_latLon(sar.get(), scene.lines / 2, scene.samples / 2, 0.0, &clat, &clon);
  int zone = 0;
  {
    double lat[4], lon[4];
    const int L = scene.lines - 1, S = scene.samples - 1;
    const int ls[4][2] = {{0, 0}, {0, S}, {L, 0}, {L, S}};
    for (int c = 0; c < 4; ++c)
      meta_get_latLon(sar.get(), ls[c][0], ls[c][1], 0.0, &lat[c], &lon[c]);
    // One zone, taken from the middle of two opposite corners, is used for every point, so all
    // coordinates lie in a single grid even if the scene touches a zone boundary.
    zone = utm_zone((lon[0] + lon[3]) / 2);
    latLon2UTM_zone(clat, clon, 0.0, zone, &hx, &hy);
    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (int c = 0; c < 4; ++c) {
      double x, y;
      latLon2UTM_zone(lat[c], lon[c], 0.0, zone, &x, &y);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const double per = 30.0;
    // The upper-left corner moves out by 3000 m and then to a multiple of 30: 400010 becomes
    // 397010 and then 396990. The opposite margin is added in the size below.
    x0 = std::floor((x0 - 3000) / per) * per;
    y1 = std::ceil((y1 + 3000) / per) * per;
    const int ns = static_cast<int>((x1 - x0 + 3000) / per) + 1;
    const int nl = static_cast<int>((y1 - y0 + 3000) / per) + 1;
    geocode_test::write_utm_product(
        dir / "dem", zone, clat >= 0, x0, y1, per, nl, ns, 1,
        [&](int, int l, int s) {
          // Coordinates relative to the hill's top. The height is 1000 m there, about 725 m at a
          // distance of 2500 m, and levels off to 300 m.
          const double x = x0 + s * per - hx, y = y1 - l * per - hy;
          return static_cast<float>(300.0 +
                                    700.0 * std::exp(-(x * x + y * y) / (2 * 2500.0 * 2500.0)));
        },
        "", DEM);
  }

  const std::string out_dir = dir.path().string() + "/";
  MetaPtr meta(meta_read((dir / "sar.meta").c_str()));
  double dt = 0, dr = 0;
  // Matching and verification are off and the offsets are zero, so the orbit geometry alone places
  // the DEM; an image of indexes has no terrain pattern to correlate with.
  ASSERT_EQ(match_dem(meta.get(), (dir / "sar").c_str(), (dir / "dem.img").c_str(),
                      (dir / "sar").c_str(), out_dir.c_str(), nullptr, (dir / "sim_trim").c_str(),
                      (dir / "slant_trim").c_str(), (dir / "ground").c_str(), nullptr, 20, 0, 0, 0,
                      1, 1, 0, 1, 1, 1, 0, 0.0, 0.0, &dt, &dr),
            0);
  ASSERT_EQ(trim((dir / "sar").c_str(), (dir / "sar_pad").c_str(), 0, 0, scene.samples + 400,
                 scene.lines),
            0);
  deskew_dem((dir / "slant_trim.img").c_str(), (dir / "ground.img").c_str(), (dir / "tc").c_str(),
             (dir / "sar_pad").c_str(), 0, nullptr, (dir / "tc_mask").c_str(), 1, 0, 1, 0);
  project_parameters_t pps = geocode_test::utm_params(zone, clat >= 0);
  // Bilinear resampling suits this image: interpolating between neighbouring indexes gives a
  // fractional index, which can be compared to a part of a pixel.
  ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 1, RESAMPLE_BILINEAR, 0.0, WGS84_DATUM,
                        30.0, nullptr, (dir / "tc").c_str(), (dir / "geo").c_str(), 0.0f, 0),
            0);
  // A smooth hill: no layover, no shadow.
  for (float code : qor_test::read_product(dir / "tc_mask"))
    ASSERT_TRUE(code == QOR_LAYOVER_MASK_NORMAL || code == QOR_LAYOVER_MASK_INVALID) << code;
  MetaPtr geo(meta_read((dir / "geo.meta").c_str()));
  ASSERT_EQ(geo->general->band_count, 2);

  // Dense state vectors of the same orbit for sarsen's linear interpolation.
  {
    geo_test::SyntheticOrbit orbit;
    std::ofstream f(dir / "vectors.txt");
    f.precision(17);
    // The vectors reach 2 s beyond the scene at both ends, so the interpolation has neighbours at
    // the first and last lines: for 240 lines, from -2 to about 14 in steps of 0.01.
    for (double t = -2.0; t <= scene.lines * 0.05 + 2.0; t += 0.01) {
      const stateVector st = orbit.at(t);
      f << t << ' ' << st.pos.x << ' ' << st.pos.y << ' ' << st.pos.z << ' ' << st.vel.x << ' '
        << st.vel.y << ' ' << st.vel.z << '\n';
    }
  }
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/terrain/correct/sarsen_check.py");
  const std::string script{std::istreambuf_iterator<char>(in), {}};
  // Seventeen significant digits preserve a double exactly; std::to_string would cut it to six
  // decimals.
  auto num = [](double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", d);
    return std::string(b);
  };
  const meta_projection *pr = geo->projection;
  // The script receives these by position, so their order here is part of its interface.
  const std::vector<std::string> args = {dir / "geo.img",
                                         std::to_string(geo->general->line_count),
                                         std::to_string(geo->general->sample_count),
                                         num(pr->startX),
                                         num(pr->startY),
                                         num(pr->perX),
                                         num(pr->perY),
                                         std::to_string(zone),
                                         clat >= 0 ? "1" : "0",
                                         dir / "vectors.txt",
                                         num(sar->sar->slant_range_first_pixel),
                                         num(sar->general->x_pixel_size),
                                         num(sar->sar->azimuth_time_per_pixel),
                                         num(hx),
                                         num(hy)};
  auto r = range_test::run_python(dir, script, args);
  // Requires a substantial number of compared pixels, so the maxima below cannot pass on a nearly
  // empty overlap.
  EXPECT_GT(r["compared"], 10000);
  // The bands hold sample and line numbers, so both limits mean a fifth of a pixel at the worst
  // point, not on average.
  EXPECT_LT(r["max_range_diff"], 0.2) << "mean " << r["mean_range_diff"];
  EXPECT_LT(r["max_azimuth_diff"], 0.2) << "mean " << r["mean_azimuth_diff"];
}

} // namespace
