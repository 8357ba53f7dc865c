// Mask values and the water mask made from a DEM.

#include "../../raster/raster_product.h"
#include "qor.h"
#include "terrain_mask.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Pins the threshold between masked and unmasked values, then runs dem_to_mask on a small two-band
// DEM in a temporary directory and reads the resulting byte mask back from disk.
TEST(MaskValues, MaskedBelowOneThousandth) {
  EXPECT_EQ(masked_value(), 0.0f);
  EXPECT_EQ(unmasked_value(), 1.0f);
  // Magnitude decides, not sign: -0.0005 is masked while -0.001 is not. NaN counts as unmasked.
  const struct {
    double value;
    int masked;
  } cases[] = {{0.0, 1}, {0.0005, 1}, {-0.0005, 1}, {0.001, 0}, {-0.001, 0},
               {1.0, 0}, {2.0, 0},    {NAN, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(is_masked(c.value), c.masked) << c.value;
  EXPECT_EQ(is_masked(masked_value()), 1);
  EXPECT_EQ(is_masked(unmasked_value()), 0);
}

TEST(WaterMask, HeightsAtOrBelowTheCutoffAreMasked) {
  qor_test::TempDir dir;
  // Two bands: only the first is read.
  qor_test::MetaPtr meta = qor_test::make_record(2, 5, 2, REAL32, "HEIGHT,OTHER");
  meta->general->image_data_type = DEM;
  const std::vector<float> v = {-1.0f, 0.0f,  0.5f,   NAN,    100.0f, // line 0
                                0.49f, 0.51f, -900.f, 0.501f, 8848.f, // line 1
                                -5, -5, -5, -5, -5, -5, -5, -5, -5, -5};
  qor_test::write_product(dir / "dem", meta.get(), v);
  ASSERT_EQ(dem_to_mask((dir / "dem").c_str(), (dir / "mask").c_str(), 0.5f), 0);

  qor_test::MetaPtr m(meta_read((dir / "mask.meta").c_str()));
  EXPECT_EQ(m->general->data_type, QOR_BYTE);
  EXPECT_EQ(m->general->line_count, 2);
  EXPECT_EQ(m->general->sample_count, 5);
  EXPECT_EQ(m->general->band_count, 1);
  EXPECT_EQ(fileSize((dir / "mask.img").c_str()), 10);
  // With the cutoff 0.5, the height 0.5 itself gives 0, 0.501 gives 1 and NaN stays 1. Ten bytes
  // are 2 lines of 5 one-byte pixels, so the -5 values of the second band leave no trace.
  const std::vector<float> expected = {0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
  EXPECT_EQ(qor_test::read_product(dir / "mask"), expected);
}
