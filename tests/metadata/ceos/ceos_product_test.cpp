// One synthetic CEOS product, written record by record, through naming,
// record access, description, the general and SAR blocks, state vectors and
// the projection and location blocks.

#include <gtest/gtest.h>
#include "test_temp_dir.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "qor_meta.h"

namespace fs = std::filesystem;

namespace {

// Writes the most significant byte first on any host, as the binary header fields need: 392
// (0x188) becomes 00 00 01 88. The caller must leave four bytes of room at `at`.
void put_be32(std::vector<unsigned char> &b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<unsigned char>(v >> 24);
  b[at + 1] = static_cast<unsigned char>(v >> 16);
  b[at + 2] = static_cast<unsigned char>(v >> 8);
  b[at + 3] = static_cast<unsigned char>(v);
}

// The first `length` bytes of a record, with its sequence number.
std::vector<unsigned char> bytes_of(CeosRecordBuilder &r, std::size_t length, std::uint32_t seq) {
  // The number goes into the copy, so the builder itself is unchanged. `length` must not exceed
  // what the builder holds.
  std::vector<unsigned char> out(r.data(), r.data() + length);
  put_be32(out, 0, seq);
  return out;
}

// Text fields that are never written then read as blanks, while the 12 header bytes keep what the
// builder put there. `length` must be at least 12, or the unsigned subtraction wraps.
CeosRecordBuilder blank(std::size_t length, int type) {
  CeosRecordBuilder r(length, type);
  r.fill(12, length - 12, ' ');
  return r;
}

// base() carries no extension. The tests add .L or .D themselves or leave the library to find both
// files.
struct Product {
  fs::path dir;
  std::string base() const { return (dir / "scene").string(); }
};

constexpr std::size_t kDssrLength = 1886;
// Room for exactly three points of six 22-character values each, 782 bytes in all.
constexpr std::size_t kPpdrLength = 386 + 132 * 3;
constexpr std::size_t kMpdrLength = 1620;
constexpr std::size_t kRecLen = 392; // 12 header + 180 prefix + 100 samples x 2 bytes

// The parameters are the texts the classification depends on. Values are in the record's units,
// and the tests expect them scaled: axes in kilometres become metres, 18.96 becomes 18.96e6 and
// 37.12 becomes 37.12e-6.
CeosRecordBuilder dssr_record(const std::string &fac, const std::string &product_type,
                              const std::string &asc_des) {
  CeosRecordBuilder r = blank(kDssrLength, 10);
  r.A(68, 32, "19960110103000500").A(100, 16, asc_des);
  r.F(116, 16, 45.5, 4).F(132, 16, -120.25, 4);
  r.A(164, 16, "GEM06").F(180, 16, 6378.144, 3).F(196, 16, 6356.759, 3);
  r.F(324, 8, 500.0, 1).F(332, 8, 50.0, 1);
  r.A(396, 16, "ERS2").A(444, 8, "  3950").F(452, 8, 45.0, 2).F(476, 8, 90.0, 1);
  r.F(484, 8, 23.0, 2).F(500, 16, 0.0565646, 7).F(646, 16, 417790000000.0, 1);
  r.F(710, 16, 18.96, 3).F(742, 16, 37.12, 3).F(934, 16, 1679.9, 3);
  r.A(982, 16, "1234 5678").A(998, 32, "19960110 clock");
  r.A(1046, 16, fac).A(1062, 8, "VMP").A(1070, 8, "VMP6.8").A(1110, 32, product_type);
  r.F(1190, 16, 1.0, 1).F(1238, 16, 1378.0, 1);
  r.F(1414, 16, 200.5, 3).F(1430, 16, 0.1, 3).F(1446, 16, 0.001, 4);
  r.F(1686, 16, 12.5, 2).F(1702, 16, 12.5, 2);
  // This first-line time lies 8.5 s before the centre time at 68 (10:30:00.500). The azimuth time
  // per line and the state vector times expected below all rest on that difference, so change the
  // two together.
  r.A(1814, 24, "10-JAN-1996 10:29:52.000");
  return r;
}

CeosRecordBuilder ppdr_record() {
  CeosRecordBuilder r = blank(kPpdrLength, 30);
  // Three points from second 37700 of the day, 60 s apart, which is 10:28:20, 10:29:20 and
  // 10:30:20. They bracket the image start at 10:29:52.
  r.I(140, 4, 3).I(144, 4, 1996).I(148, 4, 1).I(152, 4, 10).I(156, 4, 10);
  r.F(160, 22, 37700.0, 3).F(182, 22, 60.0, 3).A(204, 64, "EARTH CENTERED ROTATING");
  r.F(268, 22, -99.0, 1);
  for (int k = 0; k < 3; ++k) {
    // kilometres and kilometres per second
    const double pv[6] = {-2000.0 + k, 4000.0, 5400.0 + k, 1.5, -6.0, 4.0};
    for (int j = 0; j < 6; ++j)
      r.F(386 + 132 * k + 22 * j, 22, pv[j], 6);
  }
  return r;
}

CeosRecordBuilder mpdr_record() {
  CeosRecordBuilder r = blank(kMpdrLength, 20);
  r.A(28, 32, "GEOCODED UTM").I(60, 16, 100).I(76, 16, 2).F(92, 16, 12.5, 2);
  r.F(108, 16, 12.5, 2).A(236, 32, "WGS 84").A(412, 32, "UTM").A(476, 4, "10");
  r.F(480, 16, 500000.0, 1).F(496, 16, 0.0, 1).F(512, 16, -123.0, 1).F(528, 16, 0.0, 1);
  r.F(576, 16, 0.9996, 4);
  // Corners are northing then easting, and they agree with the size and spacing above: 600000 +
  // 100 * 12.5 = 601250 and 5040000 - 2 * 12.5 = 5039975.
  r.F(944, 16, 5040000.0, 1).F(960, 16, 600000.0, 1).F(976, 16, 5040000.0, 1);
  r.F(992, 16, 601250.0, 1).F(1040, 16, 5039975.0, 1).F(1056, 16, 600000.0, 1);
  return r;
}

// Gives each test a directory of its own, so tests may overwrite or delete product files freely.
// Nothing is written until a test calls write() or write_product().
class CeosProduct : public testing::Test {
protected:
  void SetUp() override { p_.dir = qor_test::make_temp_dir("ceos_product_"); }
  void TearDown() override {
    // With an error code, remove_all reports a failed cleanup through `ec` instead of throwing out
    // of TearDown.
    std::error_code ec;
    fs::remove_all(p_.dir, ec);
  }

  // Records follow each other with no gap, so a reader has to step by the length in each header.
  // Opening truncates, which lets a test replace a file written earlier under the same name.
  void write(const std::string &name, const std::vector<std::vector<unsigned char>> &records) {
    std::ofstream out(p_.dir / name, std::ios::binary);
    for (const auto &r : records)
      out.write(reinterpret_cast<const char *>(r.data()), static_cast<std::streamsize>(r.size()));
  }

  void write_product(const std::string &fac = "ESRIN", bool with_mpdr = false) {
    CeosRecordBuilder fdr = blank(720, 192);
    CeosRecordBuilder dssr = dssr_record(fac, "SAR PRECISION IMAGE", "D");
    CeosRecordBuilder ppdr = ppdr_record();
    CeosRecordBuilder rad = blank(1000, 50);
    CeosRecordBuilder fac200 = blank(1000, 200);
    std::vector<std::vector<unsigned char>> leader = {
        bytes_of(fdr, 720, 1), bytes_of(dssr, kDssrLength, 2), bytes_of(ppdr, kPpdrLength, 3),
        bytes_of(rad, 1000, 4), bytes_of(fac200, 1000, 5)};
    if (with_mpdr) {
      CeosRecordBuilder mpdr = mpdr_record();
      // The map projection record goes after the descriptor and the summary, ahead of the platform
      // positions.
      leader.insert(leader.begin() + 2, bytes_of(mpdr, kMpdrLength, 3));
    }
    write("scene.L", leader);

    CeosRecordBuilder iof = blank(720, 192);
    // The sample count follows from these fields: (392 - 192) bytes at 2 bytes per sample gives
    // the 100 samples expected in the general block.
    iof.I(180, 6, 2).I(186, 6, kRecLen).I(216, 4, 16).I(220, 4, 1).I(224, 4, 2);
    iof.I(244, 4, 0).I(256, 4, 0).I(276, 4, 192).I(288, 4, 0).A(400, 28, "INTEGER*2");
    std::vector<std::vector<unsigned char>> data = {bytes_of(iof, 720, 1)};
    for (int line = 0; line < 2; ++line) {
      // Not blanked like the text records: the line prefix holds binary numbers, and four spaces
      // would read as 0x20202020.
      CeosRecordBuilder rec(kRecLen, 10);
      std::vector<unsigned char> b = bytes_of(rec, kRecLen, 2 + line);
      // Prefix offsets count from the end of the 12-byte header. 37792000 ms is 10:29:52, the
      // first-line time in the summary, and the second line is 125 ms later.
      put_be32(b, 12 + 32, 37792000 + 125 * line); // time of day, ms
      b[12 + 41] = 1;                              // V transmitted
      b[12 + 43] = 0;                              // H received
      put_be32(b, 12 + 4, 7);                      // band number
      data.push_back(b);
    }
    write("scene.D", data);
  }

  Product p_;
};

TEST_F(CeosProduct, NamesRecordsAndDescription) {
  write_product();
  char base[600] = "";
  char **data = nullptr, **meta = nullptr;
  int count = 0, trailer = 0;
  // Given the path of the data file, the lookup must also find the leader beside it. The two name
  // lists belong to the caller and go back through free_ceos_names.
  EXPECT_EQ(get_ceos_names((p_.base() + ".D").c_str(), base, &data, &meta, &count, &trailer),
            CEOS_D_L_PAIR);
  free_ceos_names(data, meta);

  unsigned char *buf = nullptr;
  // A return of 1 hands over a buffer that the caller must free, and -1 means no such record. Byte
  // 5 of the header holds the record type.
  ASSERT_EQ(getCeosRecord(p_.base().c_str(), 10, 1, &buf), 1);
  EXPECT_EQ(buf[5], 10);
  FREE(buf);
  EXPECT_EQ(getCeosRecord(p_.base().c_str(), 70, 1, &buf), -1);
  ASSERT_EQ(getCeosRecord(p_.base().c_str(), 220, 1, &buf), 1); // answered by the type-200 record
  FREE(buf);
  // Both files open with a type-192 record. The leader's is blank at this position, so the '2'
  // proves which of them was returned.
  EXPECT_EQ(getCeosRecord(p_.base().c_str(), 192, 1, &buf), 1); // the data file's descriptor
  EXPECT_EQ(buf[186 + 5], '2');                                 // reclen "   392"
  FREE(buf);
  EXPECT_EQ(firstRecordLen((p_.base() + ".D").c_str()), 720);

  data_histogram_rec dhr{};
  // The leader has no histogram record, which is reported by the return value.
  EXPECT_EQ(get_dhr(p_.base().c_str(), &dhr), -1);

  testing::internal::CaptureStdout();
  ceos_description *d = get_ceos_description(p_.base().c_str(), REPORT_LEVEL_STATUS);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("   Data set processed by ESA\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Product: PRI\n"), std::string::npos) << out;
  EXPECT_EQ(d->satellite, ERS);
  EXPECT_EQ(d->sensor, SAR);
  EXPECT_EQ(d->facility, ESA);
  EXPECT_EQ(d->product, PRI);
  // The number is taken from the text "VMP6.8" in the summary.
  EXPECT_DOUBLE_EQ(d->version, 6.8);
  EXPECT_EQ(d->ceos_data_type, CEOS_AMP_DATA);
  FREE(d);

  testing::internal::CaptureStdout();
  d = get_ceos_description_ext(p_.base().c_str(), REPORT_LEVEL_NONE, 1);
  // The same product that printed status lines above must print nothing at this report level.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  FREE(d);

  char *pol = get_polarization((p_.base() + ".D").c_str());
  // Transmit comes first: prefix byte 41 is 1 for V and byte 43 is 0 for H.
  EXPECT_STREQ(pol, "VH");
  FREE(pol);
  EXPECT_EQ(get_alos_band_number((p_.base() + ".D").c_str()), 7);
  EXPECT_DOUBLE_EQ(get_firstTime((p_.base() + ".D").c_str()), 37792.0);
  // For two lines the centre is the second line's time, 37792000 + 125 ms.
  EXPECT_DOUBLE_EQ(get_alos_centerTime((p_.base() + ".D").c_str(), 2), 37792.125);
}

TEST_F(CeosProduct, GeneralSarBlocksAndStateVectors) {
  write_product();
  ceos_description *d = get_ceos_description_ext(p_.base().c_str(), REPORT_LEVEL_NONE, 1);
  meta_parameters *meta = raw_init();
  ceos_init_sar_general(d, p_.base().c_str(), meta, 0);
  const meta_general *g = meta->general;
  const meta_sar *s = meta->sar;
  EXPECT_STREQ(g->basename, "scene");
  EXPECT_STREQ(g->sensor, "ERS2");
  EXPECT_STREQ(g->sensor_name, "SAR");
  EXPECT_STREQ(g->processor, "ESRIN/VMP/VMP6.8");
  EXPECT_EQ(g->data_type, INTEGER16);
  // The summary's centre time is 10:30:00.500; the text form drops the half second.
  EXPECT_STREQ(g->acquisition_date, "10-Jan-1996, 10:30:00");
  EXPECT_EQ(g->orbit, 3950);
  EXPECT_EQ(g->orbit_direction, 'D');
  EXPECT_EQ(g->line_count, 2);
  EXPECT_EQ(g->sample_count, 100);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 12.5);
  EXPECT_DOUBLE_EQ(g->center_latitude, 45.5);
  EXPECT_DOUBLE_EQ(g->center_longitude, -120.25);
  EXPECT_DOUBLE_EQ(g->re_major, 6378144.0);
  EXPECT_DOUBLE_EQ(g->re_minor, 6356759.0);
  EXPECT_TRUE(std::isnan(g->no_data));
  EXPECT_EQ(s->look_direction, 'R');
  EXPECT_EQ(s->original_line_count, 2);
  // Range time per pixel is the inverse of the sampling rate, once 18.96 has been scaled to hertz.
  EXPECT_DOUBLE_EQ(s->range_time_per_pixel, 1.0 / 18.96e6);
  // first line 10:29:52.000 from the summary's first-line time; centre 10:30:00.500
  EXPECT_DOUBLE_EQ(s->azimuth_time_per_pixel, 8.5);
  EXPECT_DOUBLE_EQ(s->time_shift, 0.0);
  EXPECT_NEAR(s->wavelength, 0.0565646, 1e-12);
  EXPECT_NEAR(s->prf, 1679.9, 1e-9);
  // The field holds "1234 5678", and only its first word is kept.
  EXPECT_STREQ(s->satellite_binary_time, "1234");
  EXPECT_DOUBLE_EQ(s->azimuth_doppler_coefficients[0], 200.5);
  EXPECT_DOUBLE_EQ(s->chirp_rate, 417790000000.0);
  EXPECT_NEAR(s->pulse_duration, 37.12e-6, 1e-15);
  EXPECT_NEAR(s->range_sampling_rate, 18.96e6, 1e-6);
  EXPECT_DOUBLE_EQ(s->incid_a[0], 23.0);

  // State vectors: kilometres become metres, times count from the image
  // start (10:29:52), as does the block's reference.
  ceos_init_stVec(p_.base().c_str(), d, meta);
  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_EQ(sv->vector_count, 3);
  EXPECT_EQ(sv->year, 1996);
  EXPECT_EQ(sv->julDay, 10);
  EXPECT_DOUBLE_EQ(sv->second, 37792.0);
  // The first point is at 37700 - 37792 = -92 s and the third at 37700 + 120 - 37792 = 28 s.
  EXPECT_DOUBLE_EQ(sv->vecs[0].time, -92.0);
  EXPECT_DOUBLE_EQ(sv->vecs[2].time, 28.0);
  // Point 1 has x = -2000 + 1 = -1999 km. The x values differ from point to point, so a mix-up in
  // their order would show.
  EXPECT_DOUBLE_EQ(sv->vecs[1].vec.pos.x, -1999000.0);
  EXPECT_DOUBLE_EQ(sv->vecs[1].vec.vel.y, -6000.0);

  // A processor that propagates: half the scene (8.5 s) below 15 s gives
  // three vectors 8.5 s apart from the image start.
  d->processor = SP3;
  ceos_init_stVec(p_.base().c_str(), d, meta);
  // Read through meta again, because `sv` still holds the address taken before the second call.
  ASSERT_EQ(meta->state_vectors->vector_count, 3);
  EXPECT_DOUBLE_EQ(meta->state_vectors->vecs[0].time, 0.0);
  EXPECT_DOUBLE_EQ(meta->state_vectors->vecs[2].time, 17.0);
  FREE(d);
  meta_free(meta);
}

TEST_F(CeosProduct, ProjectionAndLocationBlocksOfAGeocodedProduct) {
  write_product("ESRIN", true);
  ceos_description *d = get_ceos_description_ext(p_.base().c_str(), REPORT_LEVEL_NONE, 1);
  meta_parameters *meta = raw_init();
  ceos_init_sar_general(d, p_.base().c_str(), meta, 0);
  map_proj_data_rec mpdr{};
  ASSERT_EQ(get_mpdr(p_.base().c_str(), &mpdr), 1);
  // The general and SAR blocks must be filled first, as above. The projection draws on both
  // records, the summary in `d` and the map projection record.
  ceos_init_proj(meta, &d->dssr, &mpdr, nullptr, nullptr);
  const meta_projection *p = meta->projection;
  EXPECT_EQ(meta->sar->image_type, 'P');
  EXPECT_EQ(p->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(p->param.utm.zone, 10);
  EXPECT_DOUBLE_EQ(p->startX, 600000.0);
  EXPECT_DOUBLE_EQ(p->startY, 5040000.0);
  EXPECT_DOUBLE_EQ(p->perX, 12.5);
  // Negative because northing falls from line to line, from 5040000 to 5039975.
  EXPECT_DOUBLE_EQ(p->perY, -12.5);
  EXPECT_EQ(p->hem, 'N');
  // Spheroid and datum answer to different records: GEM06 and its axes stand in the summary, WGS
  // 84 in the map projection record.
  EXPECT_EQ(p->spheroid, GEM6_SPHEROID);
  EXPECT_EQ(p->datum, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(p->re_major, 6378144.0);

  // Works from meta alone, so the projection has to be in place before this call.
  ceos_init_location_block(meta);
  double lat = 0, lon = 0;
  ASSERT_EQ(proj_to_latlon(p, 600000.0, 5040000.0, 0.0, &lat, &lon, nullptr), 1);
  // proj_to_latlon returns radians and the location block holds degrees, hence the conversion.
  EXPECT_NEAR(meta->location->lat_start_near_range, lat * 180 / M_PI, 1e-9);
  EXPECT_NEAR(meta->location->lon_start_near_range, lon * 180 / M_PI, 1e-9);
  // The far end corner lies a full 100 samples and 2 lines from the start, not 99 and 1.
  ASSERT_EQ(proj_to_latlon(p, 601250.0, 5039975.0, 0.0, &lat, &lon, nullptr), 1);
  EXPECT_NEAR(meta->location->lat_end_far_range, lat * 180 / M_PI, 1e-9);
  EXPECT_NEAR(meta->location->lon_end_far_range, lon * 180 / M_PI, 1e-9);
  FREE(d);
  meta_free(meta);
}

TEST_F(CeosProduct, RecordLengthsTheFileCannotHoldEndTheScan) {
  // A leader whose second record claims more bytes than the file has, and
  // one that claims fewer than a header: neither loops nor is returned.
  CeosRecordBuilder fdr = blank(720, 192);
  CeosRecordBuilder dssr = dssr_record("ESRIN", "SAR PRECISION IMAGE", "D");
  // 4 is less than the 12-byte header, so stepping by it would land inside the same record.
  // 0x7fffffff reaches far past the end of the file and is the largest signed 32-bit value.
  for (std::uint32_t bad : {4u, 0x7fffffffu}) {
    SCOPED_TRACE(bad);
    std::vector<unsigned char> d = bytes_of(dssr, kDssrLength, 2);
    // The record length is the big-endian number at byte 8 of the header.
    put_be32(d, 8, bad);
    write("scene.L", {bytes_of(fdr, 720, 1), d});
    unsigned char *buf = nullptr;
    // Both streams are captured and searched together, so the check doesn't depend on which one
    // carries the message.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(getCeosRecord(p_.base().c_str(), 10, 1, &buf), -1);
    const std::string said =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(said.find("which the file cannot hold"), std::string::npos) << said;
  }
}

TEST_F(CeosProduct, LeaderOnlyProductIsStillDescribed) {
  write_product();
  fs::remove(p_.dir / "scene.D");
  ceos_description *d = get_ceos_description(p_.base().c_str(), REPORT_LEVEL_NONE);
  EXPECT_EQ(d->facility, ESA);
  // Without a data file there is no descriptor to take the sample type from, and the result must
  // still be amplitude data.
  EXPECT_EQ(d->ceos_data_type, CEOS_AMP_DATA);
  FREE(d);
}

TEST_F(CeosProduct, ClassificationTable) {
  struct Case {
    const char *fac;
    const char *sys;
    const char *type;
    ceos_facility_t facility;
    ceos_processor_t processor;
    ceos_product_t product;
    const char *line; // status line expected, or null for none
  };
  // Leading blanks in the facility and type are accepted. One type text can mean different
  // products: "SAR GEOREF EXTRA FINE" is SGF for RSI but SGX for CDPF. An unknown facility leaves
  // even a raw signal product unknown.
  const Case cases[] = {
      {"  ESRIN", "VMP", "SAR RAW SIGNAL", ESA, unknownProcessor, RAW, "   Product: RAW\n"},
      {"QOR", "PREX", "FUL RES", QOR, PREC, HI_REZ, "   Product: HI_REZ\n"},
      {"QOR", "SKY", "LOW RES", QOR, LZP, RAW, nullptr},
      {"QOR", "PC", "FULL RESOLUTION", QOR, PREC, HI_REZ, "   Product: HI_REZ\n"},
      {"QOR", "PC", "SCANSAR WIDE", QOR, SP3, SCANSAR, nullptr},
      {"RSI", "X", "SAR GEOREF EXTRA FINE", RSI, unknownProcessor, SGF, "   Product: SGF\n"},
      {"CDPF", "X", "SAR GEOREF EXTRA FINE", CDPF, unknownProcessor, SGX, "   Product: SGX\n"},
      {"CSTARS", "FOCUS", "SYSTEMATIC  GEOCODED UTM", CSTARS, FOCUS, SSG, "   Product: SSG\n"},
      {"TRNS", "X", "SAR RAW DATA", TROMSO, unknownProcessor, unknownProduct, nullptr},
      {"DERA", "X", "  PRI", DERA, unknownProcessor, PRI, "   Product: PRI\n"},
      {"NOWHERE", "X", "SAR RAW SIGNAL", unknownFacility, unknownProcessor, unknownProduct,
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fac) + "/" + c.sys + "/" + c.type);
    CeosRecordBuilder fdr = blank(720, 192);
    CeosRecordBuilder dssr = dssr_record(c.fac, c.type, "D");
    // Replaces the "VMP" that dssr_record puts in the same field.
    dssr.A(1062, 8, c.sys);
    write("scene.L", {bytes_of(fdr, 720, 1), bytes_of(dssr, kDssrLength, 2)});
    testing::internal::CaptureStdout();
    ceos_description *d = get_ceos_description_ext(p_.base().c_str(), REPORT_LEVEL_STATUS, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d->facility, c.facility);
    EXPECT_EQ(d->processor, c.processor);
    EXPECT_EQ(d->product, c.product);
    // A null line demands that no product line appears at all, even where the product is known, as
    // in the LZP row, which yields RAW silently.
    if (c.line)
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("Product:"), std::string::npos) << out;
    FREE(d);
  }
}

TEST_F(CeosProduct, SampleTypeFromTheImageryOptions) {
  struct Case {
    int bits, samples, group;
    const char *format;
    ceos_data_type_t type;
  };
  const Case cases[] = {{16, 2, 4, "COMPLEX INTEGER*2", CEOS_SLC_DATA_INT},
                        {32, 1, 8, "COMPLEX REAL*8", CEOS_SLC_DATA_INT},
                        {8, 1, 1, "INTEGER*1", CEOS_AMP_DATA},
                        {16, 2, 2, "COMPLEX BYTE", CEOS_RAW_DATA}};
  // Supplies the leader once. Each case then replaces only scene.D with a lone descriptor, since
  // the sample type needs no image lines.
  write_product();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    CeosRecordBuilder iof = blank(720, 192);
    iof.I(180, 6, 0).I(186, 6, 100).I(216, 4, c.bits).I(220, 4, c.samples).I(224, 4, c.group);
    iof.A(400, 28, c.format);
    write("scene.D", {bytes_of(iof, 720, 1)});
    ceos_description *d = get_ceos_description(p_.base().c_str(), REPORT_LEVEL_NONE);
    EXPECT_EQ(d->ceos_data_type, c.type);
    FREE(d);
  }
}

// The result is the power of a thousand that brings the first value near the second: 18.96 * 1e6 =
// 1.896e7 against 1.8e7, and 7.0e9 * 0.001 = 7000000. Zero and negative values have no such factor
// and give 1.
TEST(CeosUnits, PowersOfAThousand) {
  EXPECT_DOUBLE_EQ(get_units(7000, 7000000), 1000);
  EXPECT_DOUBLE_EQ(get_units(7000000, 7000000), 1);
  EXPECT_DOUBLE_EQ(get_units(0, 7500), 1);
  EXPECT_DOUBLE_EQ(get_units(-7000, 7000000), 1);
  EXPECT_DOUBLE_EQ(get_units(18.96, 1.8e7), 1e6);
  EXPECT_DOUBLE_EQ(get_units(7.0e9, 7000000), 0.001);
}

TEST(CeosFrames, NearestFrameCentre) {
  struct Case {
    const char *sensor;
    float lat;
    char dir;
    int frame;
  };
  // Direction matters as well as latitude: at 0.1 degrees a descending pass is frame 450 and an
  // ascending one 900. At 84.5 both directions meet in frame 225. The ALOS row expects -1.
  const Case cases[] = {
      {"ERS-1", 0.1f, 'D', 450},   {"ERS-1", 0.1f, 'A', 900},   {"ALOS", 0.1f, 'A', -1},
      {"RSAT-1", 84.5f, 'A', 225}, {"JERS-1", 84.5f, 'D', 225}, {"ERS-2", -84.3f, 'A', 675},
      {"ERS-2", -84.3f, 'D', 674}, {"ERS-2", 2.0f, 'A', 5},     {"ERS-2", 83.89f, 'A', 220}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sensor) + " " + std::to_string(c.lat) + c.dir);
    EXPECT_EQ(qor_frame_calc(c.sensor, c.lat, c.dir), c.frame);
  }
}

TEST(CeosWorkreport, NameOrderAndLastVersionLine) {
  const fs::path dir = qor_test::make_temp_dir("workreport_");
  // The unnamed stream closes at the end of the statement, so the file is complete before anything
  // reads it.
  std::ofstream(dir / "workreport") << "Ver_PSR_CorPrcSigmaSAR=\"9.01\"\n";
  // Holds two version lines with a line without quotes between them, all ending in CR LF. The last
  // version, 9.02, must win, and the middle line must do no harm.
  std::ofstream(dir / "ALPSRP0123-H1.1__A.txt")
      << "Ver_PSR_CorPrcSigmaSAR=\"8.00\"\r\nnoquote line\r\nVer_PSR_CorPrcSigmaSAR=\"9.02\"\r\n";
  double version = -1;
  testing::internal::CaptureStdout();
  // The name tried drops "LED-" and adds ".txt". The plain workreport exists too, so this also
  // shows that the scene's own file is preferred. The caller closes the handle.
  FILE *fp = fopen_workreport((dir / "LED-ALPSRP0123-H1.1__A").string().c_str());
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_NE(fp, nullptr);
  std::fclose(fp);
  EXPECT_NE(said.find("workreport file found as: ALPSRP0123-H1.1__A.txt"), std::string::npos);
  EXPECT_EQ(get_alos_processor_version((dir / "LED-ALPSRP0123-H1.1__A").string().c_str(), &version),
            1);
  EXPECT_DOUBLE_EQ(version, 9.02);
  // No text file matches this scene, so the general workreport answers with 9.01.
  EXPECT_EQ(get_alos_processor_version((dir / "LED-OTHER").string().c_str(), &version), 1);
  EXPECT_DOUBLE_EQ(version, 9.01);
  fs::remove(dir / "workreport");
  // With neither file left, the call returns 0 and sets the version to 0.0, so the 9.01 from the
  // call before does not survive.
  EXPECT_EQ(get_alos_processor_version((dir / "LED-OTHER").string().c_str(), &version), 0);
  EXPECT_DOUBLE_EQ(version, 0.0);
  fs::remove_all(dir);
}

} // namespace
