// Band-name lists: splitting, lookups by name and number, channel choice.

#include "band_names.h"

#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::TempDir;

// Takes over an array of allocated strings: copies each slot into the result, then frees the
// strings and the array. The count must equal the number of slots, since a smaller one leaks the
// remaining strings and a larger one reads past the end. A null array gives an empty vector.
std::vector<std::string> take(char **names, int count) {
  std::vector<std::string> out;
  if (!names)
    return out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(names[i] ? names[i] : "<null>");
    FREE(names[i]);
  }
  FREE(names);
  return out;
}

// Copies one allocated string and frees it. Null turns into "<null>", so an expectation can tell a
// missing string from an empty one.
std::string take(char *text) {
  std::string out = text ? text : "<null>";
  FREE(text);
  return out;
}

using V = std::vector<std::string>;

TEST(BandNames, ExtractSplitsAtRunsOfCommasAndPadsWithUnset) {
  EXPECT_EQ(take(extract_band_names("AMP-HH,AMP-HV", 3), 3), (V{"AMP-HH", "AMP-HV", "???"}));
  // Empty pieces are dropped wherever they occur: the leading, doubled and trailing commas of
  // ",A,,B," still leave just A and B.
  EXPECT_EQ(take(extract_band_names(",A,,B,", 2), 2), (V{"A", "B"}));
  EXPECT_EQ(take(extract_band_names("A,B,C", 2), 2), (V{"A", "B"}));
  EXPECT_EQ(take(extract_band_names(" A , B", 2), 2), (V{" A ", " B"}));
  EXPECT_EQ(extract_band_names("", 1), nullptr);
  EXPECT_EQ(extract_band_names("A", 0), nullptr);
  EXPECT_EQ(take(extract_band_names("", 2), 2), (V{"???", "???"}));
}

TEST(BandNames, GetBandNumberFollowsTrimmingCaseAndCalibratedNames) {
  struct Case {
    const char *list;
    int count;
    const char *name;
    int expected;
  };
  // The expected value is a zero-based index, or -1 for no match. Leading zeros don't matter: "2"
  // finds "02" at index 1.
  const Case cases[] = {
      {"SIGMA-AMP-HH,SIGMA-AMP-HV", 2, "HV", 1}, // through "SIGMA-AMP-%s"
      {"AMP-HH,SIGMA-HH", 2, "HH", 0},           // "AMP-%s" is tried first
      {"SIGMA_DB-AMP-HH,GAMMA_DB-AMP-VV", 2, "VV", 1},
      {"BETA-HV,BETA-AMP-HH", 2, "HH", 1},
      {"01,02,03", 3, "2", 1},
      {"01,02,03", 3, " 03 ", 2},
      {"0,00,1", 3, "00", 1}, // zeros alone keep their zeros
      {"hh,hv", 2, "HH", -1}, // several bands: case matters
      {"hh", 1, "HH", 0},     // one band: it does not
      {"SIGMA-AMP-HH", 1, "hh", 0},
      {"SIGMA-AMP-HH", 1, "HV", -1},
      {"AMP-HH", 1, " AMP-HH", -1}, // one band: no trimming
      {"AMP-HH,AMP-HV", 2, "VV", -1},
      {"A,B,C", 2, "C", -1}, // beyond the count
      {"A,B", 0, "A", -1},
      {"A,B", 2, "", -1},
      {"A,B", 2, "  ", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(get_band_number(c.list, c.count, c.name), c.expected)
        << c.list << " / " << c.count << " / '" << c.name << "'";
}

TEST(BandNames, ChannelTrimSplit3AndGetBandName) {
  EXPECT_EQ(take(channel_trim(" 07 ")), "7");
  EXPECT_EQ(take(channel_trim("010")), "10");
  EXPECT_EQ(take(channel_trim("HH")), "HH");
  EXPECT_EQ(take(channel_trim("000")), "000");
  // When nothing but blanks and zeros is present, the text comes back unchanged, leading blank
  // included, whereas " 07 " loses both its blanks and its zero.
  EXPECT_EQ(take(channel_trim(" 0")), " 0");
  EXPECT_EQ(channel_trim("   "), nullptr);
  EXPECT_EQ(channel_trim(""), nullptr);
  EXPECT_EQ(channel_trim(nullptr), nullptr);

  char *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(split3("HH,HV,VV,X", &a, &b, &c, ','), 1);
  EXPECT_EQ(take(a), "HH");
  EXPECT_EQ(take(b), "HV");
  // The split stops at the second separator, so the third part keeps later commas.
  EXPECT_EQ(take(c), "VV,X");
  ASSERT_EQ(split3(",,", &a, &b, &c, ','), 1);
  // The parts must be empty strings and not null, because take() would add "<null>" for a null
  // pointer.
  EXPECT_EQ(take(a) + take(b) + take(c), "");
  // take() has freed the three strings. Clearing the pointers drops the stale addresses and lets
  // the last check see that a failed split leaves the first pointer null.
  a = b = c = nullptr;
  EXPECT_EQ(split3("HH,HV", &a, &b, &c, ','), 0);
  EXPECT_EQ(split3("", &a, &b, &c, ','), 0);
  EXPECT_EQ(split3(nullptr, &a, &b, &c, ','), 0);
  EXPECT_EQ(a, nullptr);

  EXPECT_EQ(take(get_band_name("A,B", 2, 1)), "B");
  EXPECT_EQ(get_band_name("A,B", 2, 2), nullptr);
  EXPECT_EQ(get_band_name("A,B", 2, -1), nullptr);
  EXPECT_EQ(get_band_name("", 1, 0), nullptr);
}

class BandProducts : public ::testing::Test {
protected:
  TempDir dir;
  // Writes a metadata record without image data and returns the path without its extension.
  std::string product(const std::string &name, const std::string &bands, int count) {
    auto meta = qor_test::make_record(1, 1, count, REAL32, bands);
    meta_write(meta.get(), dir.file(name + ".meta").c_str());
    return dir.file(name);
  }
};

TEST_F(BandProducts, FindBandsAndFindSingleBandReadTheRecord) {
  const std::string base = product("dual", "AMP-HH,AMP-HV", 2);
  int count = -1;
  // The array has 50 slots whatever the count. "ignored" names no band of the product, yet it is
  // accepted as "Ignored" and counted.
  V slots = take(find_bands(base.c_str(), 1, "HV", "ignored", "AMP-HH", &count), 50);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(V(slots.begin(), slots.begin() + 4), (V{"HV", "Ignored", "AMP-HH", ""}));
  EXPECT_EQ(slots[49], "");
  // With ".meta" given, and without the RGB flag a missing channel is skipped.
  slots = take(find_bands((base + ".meta").c_str(), 0, "VV", "HH", "", &count), 50);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(slots[0], "HH");

  EXPECT_EQ(take(find_single_band(base.c_str(), "all", &count), 2), (V{"AMP-HH", "AMP-HV"}));
  EXPECT_EQ(count, 2);
  // The result has one slot per band of the product. The name comes back as it was asked for, "HV"
  // and not "AMP-HV", and the unused second slot is null.
  EXPECT_EQ(take(find_single_band(base.c_str(), "HV", &count), 2), (V{"HV", "<null>"}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(take(find_single_band(base.c_str(), "VV", &count), 2), (V{"", "<null>"}));
  EXPECT_EQ(count, 0);

  const std::string unset = product("unset", "", 1);
  // With no band names in the record, even the RGB flag doesn't make the missing channels fatal;
  // the count is simply 0.
  slots = take(find_bands(unset.c_str(), 1, "HH", "HV", "VV", &count), 50);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(take(find_single_band(unset.c_str(), "HH", &count), 1), (V{""}));
  EXPECT_EQ(count, 0);
}

TEST_F(BandProducts, FindBandsWithTheRgbFlagRefusesAMissingChannel) {
  const std::string base = product("dual", "AMP-HH,AMP-HV", 2);
  int count = 0;
  QOR_EXPECT_FATAL(find_bands(base.c_str(), 1, "HH", "VV", "HV", &count),
                   "Channel specified for GREEN \\(\"VV\"\\) not found in image file.\n"
                   "Available channels are AMP-HH,AMP-HV");
}

} // namespace
