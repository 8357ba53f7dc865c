// The terrain-correction driver end to end on a synthetic slant-range scene
// whose image is the simulation of its DEM moved by a known offset: the
// offset found, the geometric and radiometric correction with their side
// products, the geolocation refinement with and without update, the DEM
// cut to the scene, the intermediates and the refusals.

#include "terrain_correct.h"

#include "../match/match_fixtures.h"
#include "caplib.h"
#include "geolocate.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qor_test::MetaPtr;
using qor_test::TempDir;

std::vector<std::string> entries(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TerrCorr : public ::testing::Test {
protected:
  TempDir dir{"qor_terrcorr_"};
  match_test::Scene scene;
  MetaPtr sar;
  fs::path in_dir, out_dir;

  // The scene's image: the simulation of its DEM moved 3 samples right and
  // 2 lines up; input and DEM in one folder, the output in another.
  void SetUp() override {
    scene.lines = 256;
    scene.samples = 256;
    in_dir = dir.path() / "in";
    out_dir = dir.path() / "out";
    fs::create_directories(in_dir);
    fs::create_directories(out_dir);
    sar = match_test::sar_record(scene);
    const std::string sim_dir = (dir.path() / "sim").string() + "/";
    fs::create_directories(sim_dir);
    qor_test::write_product(sim_dir + "sar", sar.get(),
                            std::vector<float>(static_cast<size_t>(scene.lines) * scene.samples));
    match_test::write_dem(in("dem"), sar.get(), 4000.0);
    // The DEM's heights lie at pixel centres, half a pixel from the start
    // that a projected product keeps: the simulation reads them there.
    fs::copy_file(in("dem.img"), sim_dir + "dem.img");
    MetaPtr centred(meta_read(in("dem.meta").c_str()));
    centred->projection->startX += 0.5 * centred->projection->perX;
    centred->projection->startY += 0.5 * centred->projection->perY;
    meta_write(centred.get(), (sim_dir + "dem.meta").c_str());
    set_qor_tmp_dir(sim_dir.c_str());
    MetaPtr meta(meta_read((sim_dir + "sar.meta").c_str()));
    double dt = 0, dr = 0;
    ASSERT_EQ(match_dem(meta.get(), (sim_dir + "sar").c_str(), (sim_dir + "dem.img").c_str(),
                        (sim_dir + "sar").c_str(), sim_dir.c_str(), nullptr,
                        (sim_dir + "sim").c_str(), (sim_dir + "slant").c_str(), nullptr, nullptr,
                        20, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0.0, 0.0, &dt, &dr),
              0);
    set_qor_tmp_dir(".");
    const std::vector<float> sim = qor_test::read_product(sim_dir + "sim");
    std::vector<float> img(sim.size(), 0.0f);
    for (int l = 0; l < scene.lines; ++l)
      for (int s = 0; s < scene.samples; ++s) {
        const int sl = l + 2, ss = s - 3;
        if (sl >= 0 && sl < scene.lines && ss >= 0 && ss < scene.samples)
          img[static_cast<size_t>(l) * scene.samples + s] =
              sim[static_cast<size_t>(sl) * scene.samples + ss] + 1.0f;
      }
    qor_test::write_product(in("sar"), sar.get(), img);
  }

  std::string in(const std::string &name) const { return (in_dir / name).string(); }
  std::string out(const std::string &name) const { return (out_dir / name).string(); }

  int run(int do_radiometric, int clean, int save_clipped_dem = 0, int tc = 1) {
    return qor_terrcorr_ext(in("sar").c_str(), in("dem.img").c_str(), "", out("tc").c_str(), -1,
                            clean, 1, 0, 1, 1, 20, tc, 0, 0, save_clipped_dem, 0, 1.0f,
                            do_radiometric, 0, nullptr, 0, 0.0, 0.0, 0, 1, 0, 0, 1, 0);
  }
};

TEST_F(TerrCorr, CorrectsGeometryAndRadiometryLeavingTheInputAlone) {
  const std::vector<std::string> inputs = entries(in_dir);
  ASSERT_EQ(run(1, 1, 1), 0);
  // Nothing was written beside the input; the input keeps its geolocation.
  EXPECT_EQ(entries(in_dir), inputs);
  MetaPtr input(meta_read(in("sar.meta").c_str()));
  EXPECT_EQ(input->sar->time_shift, 0.0);

  MetaPtr tc(meta_read(out("tc.meta").c_str()));
  EXPECT_EQ(tc->sar->image_type, 'G');
  EXPECT_EQ(tc->general->radiometry, r_AMP);
  // The found offset went into the corrected product's geolocation: 2 lines
  // later, 3 samples nearer.
  const double atpp = sar->sar->azimuth_time_per_pixel, xps = sar->general->x_pixel_size;
  EXPECT_NEAR(tc->sar->time_shift, 2.0 * atpp, 0.15 * atpp);
  EXPECT_NEAR(tc->sar->slant_shift, -3.0 * xps, 0.15 * xps);

  MetaPtr mask(meta_read(out("tc_mask.meta").c_str()));
  EXPECT_STREQ(mask->general->bands, "LAYOVER_MASK");
  EXPECT_EQ(mask->general->sample_count, tc->general->sample_count);
  MetaPtr side(meta_read(out("terrcorr_side_products.meta").c_str()));
  EXPECT_STREQ(side->general->bands,
               "INCIDENCE_ANGLE_ELLIPSOID,INCIDENCE_ANGLE_LOCAL,RADIOMETRIC_CORRECTION,COS_PHI");
  EXPECT_EQ(side->general->sample_count, tc->general->sample_count);

  // The radiometric correction changed the values by its factors.
  const std::vector<float> before = qor_test::read_product(out("tc_before_rtc"));
  const std::vector<float> after = qor_test::read_product(out("tc"));
  const std::vector<float> sp = qor_test::read_product(out("terrcorr_side_products"));
  const size_t n = after.size();
  long checked = 0;
  for (size_t k = 0; k < n; ++k)
    if (before[k] > 0) {
      EXPECT_NEAR(after[k], before[k] * std::sqrt(sp[2 * n + k]), 1e-3 * before[k]);
      ++checked;
    }
  EXPECT_GT(checked, static_cast<long>(n / 2));

  // The DEM cut to the scene covers the corrected image's corners.
  MetaPtr cut(meta_read(out("dem_cut.meta").c_str()));
  MetaPtr dem(meta_read(in("dem.meta").c_str()));
  EXPECT_LT(cut->general->line_count, dem->general->line_count);
  for (int l : {0, tc->general->line_count - 1})
    for (int s : {0, tc->general->sample_count - 1}) {
      double lat = 0, lon = 0, cl = 0, cs = 0;
      ASSERT_EQ(meta_get_latLon(tc.get(), l, s, 0.0, &lat, &lon), 0);
      ASSERT_EQ(meta_get_lineSamp(cut.get(), lat, lon, 0.0, &cl, &cs), 0);
      EXPECT_TRUE(cl > -1 && cl < cut->general->line_count && cs > -1 &&
                  cs < cut->general->sample_count)
          << cl << "," << cs;
    }

  // What the clean-up leaves: products, the geometric result, the DEMs made
  // for the radiometry, the cut.
  const std::vector<std::string> left = entries(out_dir);
  for (const std::string &name : left)
    EXPECT_TRUE(name.rfind("tc", 0) == 0 || name.rfind("terrcorr_side_products", 0) == 0 ||
                name.rfind("dem_gr", 0) == 0 || name.rfind("dem_cut", 0) == 0)
        << name;
}

TEST_F(TerrCorr, GeolocationRefinedWithAndWithoutUpdate) {
  ASSERT_EQ(geoloc_refine(in("sar").c_str(), in("dem.img").c_str(), nullptr, out("ref").c_str(), 0,
                          0, 1.0f, 1, nullptr),
            0);
  MetaPtr ref(meta_read(out("ref.meta").c_str()));
  const double atpp = sar->sar->azimuth_time_per_pixel;
  EXPECT_NEAR(ref->sar->time_shift, 2.0 * atpp, 0.15 * atpp);
  EXPECT_EQ(qor_test::read_product(out("ref")), qor_test::read_product(in("sar")));
  MetaPtr input(meta_read(in("sar.meta").c_str()));
  EXPECT_EQ(input->sar->time_shift, 0.0);
  EXPECT_EQ(entries(out_dir), (std::vector<std::string>{"ref.img", "ref.meta"}));

  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  ASSERT_EQ(geoloc_refine(in("sar").c_str(), in("dem.img").c_str(), nullptr, out("ref").c_str(), 1,
                          0, 1.0f, 1, nullptr),
            0);
  MetaPtr updated(meta_read(in("sar.meta").c_str()));
  EXPECT_NEAR(updated->sar->time_shift, 2.0 * atpp, 0.15 * atpp);
  EXPECT_TRUE(entries(out_dir).empty()) << ::testing::PrintToString(entries(out_dir));
}

// An image not yet at zero Doppler is deskewed into the output's folder,
// and that copy goes with the other intermediates.
TEST_F(TerrCorr, DeskewedCopyLiesBesideTheOutputAndIsRemoved) {
  sar->sar->deskewed = 0;
  meta_write(sar.get(), in("sar.meta").c_str());
  const std::vector<std::string> inputs = entries(in_dir);
  ASSERT_EQ(run(0, 1), 0);
  EXPECT_EQ(entries(in_dir), inputs);
  EXPECT_EQ(entries(out_dir),
            (std::vector<std::string>{"tc.img", "tc.meta", "tc_mask.img", "tc_mask.meta",
                                      "terrcorr_side_products.img",
                                      "terrcorr_side_products.meta"}));
}

TEST_F(TerrCorr, RefusesWhatItCannotCorrect) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *what;
    void (*change)(meta_parameters *);
    int radiometric;
    const char *message;
  };
  const Case cases[] = {
      {"sigma", [](meta_parameters *m) { m->general->radiometry = r_SIGMA; }, 0,
       "Amplitude data required for terrain correction."},
      {"segmentation",
       [](meta_parameters *m) { m->general->image_data_type = POLARIMETRIC_SEGMENTATION; }, 1,
       "Polarimetric segmentations can't be radiometrically terrain corrected!"},
      {"no SAR block",
       [](meta_parameters *m) {
         meta_sar *s = m->sar;
         m->sar = nullptr;
         FREE(s);
       },
       0, "No SAR block found."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MetaPtr m(meta_copy(sar.get()));
    c.change(m.get());
    meta_write(m.get(), in("sar.meta").c_str());
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          run(c.radiometric, 1);
        },
        ::testing::ExitedWithCode(1), c.message);
    EXPECT_TRUE(entries(out_dir).empty());
  }
}

} // namespace
