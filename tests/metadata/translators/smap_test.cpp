// SMAP metadata attributes to the metadata record.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Translates hand-filled SMAP attribute records with smap2meta and checks the resulting metadata
// record. The granule function supplies a complete baseline for a given time range, and tests
// overwrite single attributes with put before translating. The unique_ptr alias calls meta_free
// when a record leaves scope, so the tests need no clean-up of their own. The smap_meta itself is
// a plain local that the translation only takes by address.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Copies a text into a field without a terminator when it fills the field,
// as the HDF5 attributes of fixed length arrive.
template <std::size_t N> void put(char (&field)[N], const char *text) {
  // Clearing first removes what an earlier, longer text left behind: "Both" over "Ascending" would
  // otherwise read "Bothnding". A text of N or more characters is cut to N and has no terminator,
  // so readers of the field must stop at its width.
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

smap_meta granule(const char *begin_date, const char *begin_time, const char *end_date,
                  const char *end_time) {
  // Attributes not set below stay zero.
  smap_meta m{};
  put(m.granule_name, "SMAP_L1C_S0_HIRES_00869_A_20150413T120000_R12170_001.h5");
  put(m.project_id, "SMAP");
  put(m.short_name, "SPL1CS0");
  put(m.range_beginning_date, begin_date);
  put(m.range_beginning_time, begin_time);
  put(m.range_ending_date, end_date);
  put(m.range_ending_time, end_time);
  m.start_orbit_number = 869;
  put(m.orbit_direction, "Ascending");
  m.grid_spacing = 3.0f;
  return m;
}

TEST(Smap, GranuleRecord) {
  smap_meta m = granule("2015-04-13", "12:00:00.000Z", "2015-04-13", "12:49:20.000Z");
  Meta meta(smap2meta(&m));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "SMAP_L1C_S0_HIRES_00869_A_20150413T120000_R12170_001.h5");
  EXPECT_STREQ(g->sensor, "SMAP");
  EXPECT_STREQ(g->sensor_name, "L-band radar");
  EXPECT_STREQ(g->mode, "SPL1CS0");
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(g->radiometry, r_SIGMA_DB);
  // The middle of the range: 12:00:00 to 12:49:20 is 2960 s, and half of it is 24 min 40 s.
  EXPECT_STREQ(g->acquisition_date, "13-Apr-2015 12:24:40");
  EXPECT_EQ(g->orbit, 869);
  EXPECT_EQ(g->orbit_direction, 'A');
  EXPECT_EQ(g->frame, -1);
  EXPECT_EQ(g->start_line, 0);
  EXPECT_DOUBLE_EQ(g->line_scaling, 1.0);
  // The grid spacing is given in kilometres, the pixel size in metres.
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 3000.0);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 3000.0);
  // Both axes are equal: the record describes a sphere, not an ellipsoid.
  EXPECT_DOUBLE_EQ(g->re_major, 6371228.0);
  EXPECT_DOUBLE_EQ(g->re_minor, 6371228.0);
  EXPECT_EQ(g->line_count, META_UNSET_INT); // left to the importer
  const meta_sar *s = meta->sar;
  EXPECT_EQ(s->image_type, 'P');
  EXPECT_EQ(s->look_direction, 'R');
  EXPECT_EQ(s->deskewed, 1);
  EXPECT_DOUBLE_EQ(s->wavelength, 0.23793);
  EXPECT_STREQ(s->polarization, "HH,HV,VV");
  EXPECT_EQ(s->multilook, 1);
  EXPECT_EQ(meta->location, nullptr);
}

TEST(Smap, MidPointTextsAndDirections) {
  // The second range has its middle at 10:15:29.5 and rounds up to 30; the third, 5 ms earlier,
  // rounds down to 29. The last has its middle at 23:59:59.7 and carries into the new year. A
  // spacing of 3.9 gives 3000 m, not 3900. Directions match in either case, and an unknown one
  // gives '?'.
  struct Case {
    const char *begin_date, *begin_time, *end_date, *end_time, *direction;
    float spacing;
    const char *date;
    char orbit_direction;
    double pixel;
  };
  const Case cases[] = {
      // 29.6 s rounds to 30; never "60" seconds, the minute carries instead.
      {"2015-04-13", "00:00:00.000Z", "2015-04-13", "00:00:59.200Z", "DESCENDING", 3.9f,
       "13-Apr-2015 00:00:30", 'D', 3000.0},
      {"2015-04-13", "10:14:59.000Z", "2015-04-13", "10:16:00.000Z", "descending", 9.0f,
       "13-Apr-2015 10:15:30", 'D', 9000.0},
      {"2015-04-13", "10:14:59.000Z", "2015-04-13", "10:15:59.990Z", "Both", 1.0f,
       "13-Apr-2015 10:15:29", '?', 1000.0},
      {"2015-12-31", "23:59:58.800Z", "2016-01-01", "00:00:00.600Z", "ASCENDING", 36.0f,
       "01-Jan-2016 00:00:00", 'A', 36000.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.date);
    smap_meta m = granule(c.begin_date, c.begin_time, c.end_date, c.end_time);
    put(m.orbit_direction, c.direction);
    m.grid_spacing = c.spacing;
    Meta meta(smap2meta(&m));
    EXPECT_STREQ(meta->general->acquisition_date, c.date);
    EXPECT_EQ(meta->general->orbit_direction, c.orbit_direction);
    EXPECT_DOUBLE_EQ(meta->general->x_pixel_size, c.pixel);
  }
}

TEST(Smap, UnreadableRangeLeavesTheDateUnset) {
  // Only the beginning time is unreadable, yet without it there is no middle to compute.
  smap_meta m = granule("2015-04-13", "not a time", "2015-04-13", "12:49:20.000Z");
  testing::internal::CaptureStdout();
  Meta meta(smap2meta(&m));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("acquisition date is left unset"), std::string::npos) << out;
  // The text of an unset date; the translation still returns a record.
  EXPECT_STREQ(meta->general->acquisition_date, "???");
}

} // namespace
