// Legacy metadata: LAS DDR files, the old-style ".meta" text and their
// mapping into the record; DDR helpers (packed degrees, spheroids, pixel
// formats, record to DDR).

#include "qor_meta.h"

#include <gtest/gtest.h>

#include "test_temp_dir.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A scratch directory per test.
using TempDir = qor_test::TempDir;

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk when
// the function returns and a reader can open the path at once. Binary mode keeps the bytes
// unchanged, which the hand-built DDR records depend on.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- DDR files built byte by byte ------------------------------------------------

struct DdrSpec {
  // Picks the byte order that ddr_bytes uses for the doubles. At most 12 characters fit, because
  // the units start at byte 12 of the text area.
  std::string system = "ieee-std";
  std::string units = "METERS";
  // Eighteen 32-bit values make 72 bytes, the second length in the DDRINT header. Changing the
  // array size means changing that header too. Tests override ints[3], the pixel format.
  int32_t ints[18] = {3,  4,  1,  4,             // lines, samples, bands, dtype
                      11, 21,                    // master line and sample
                      1,  1,  1,  1, 1, 1, 1, 1, // validity flags
                      1,  6,  12, 0};            // projection, zone, datum, spare
  // Twenty-seven 8-byte values make 216 bytes, the length announced by the DDRDUB header.
  double doubles[27] = {};
  // The corners agree with the 3 lines and 4 samples in ints and with the pixel distances: 90 m
  // from left to right over 3 sample steps is 30, and -60 m from top to bottom over 2 line steps
  // is -30. Change one of these and the perX and perY expectations move with it. Coefficients 2 to
  // 14 stay zero.
  DdrSpec() {
    doubles[0] = 64.5;     // coefficient 0 (centre latitude for UTM)
    doubles[1] = -147.5;   // coefficient 1
    // Each corner is a pair with y before x, so index 0 of a corner is the northing and index 1
    // the easting.
    doubles[15] = 7000000; // upper-left y
    doubles[16] = 400000;  // upper-left x
    doubles[17] = 6999940; // lower-left
    doubles[18] = 400000;
    doubles[19] = 7000000; // upper-right
    doubles[20] = 400090;
    doubles[21] = 6999940; // lower-right y
    doubles[22] = 400090;  // lower-right x
    doubles[23] = 30;      // pixel distance y
    doubles[24] = 30;      // pixel distance x
    doubles[25] = 1;       // increments
    doubles[26] = 1;
  }
};

// Builds the 32-byte header in front of each record: the lengths from byte 0, the key from byte
// 16, blanks elsewhere. Replacing as many characters as are put in keeps the size at 32. The
// lengths text must stay within 16 characters, or the key overwrites its end.
std::string ls_header(const std::string &lengths, const std::string &key) {
  std::string h(32, ' ');
  h.replace(0, lengths.size(), lengths);
  h.replace(16, key.size(), key);
  return h;
}

// Lays out two records: a header with 47 text bytes and 72 integer bytes (151 in total), then a
// header with 216 bytes of doubles (248). A complete file is therefore 399 bytes, the size the
// truncation test counts from.
std::string ddr_bytes(const DdrSpec &s) {
  // The NUL fill ends each text inside its field: "ieee-std" takes 8 of its 12 bytes and the rest
  // stay zero.
  std::string chars(47, '\0');
  chars.replace(0, s.system.size(), s.system);
  chars.replace(12, s.units.size(), s.units);
  std::string ints;
  for (int32_t v : s.ints) {
    // The integers are written high byte first whatever the system text says, so 11 becomes 00 00
    // 00 0b. Going through an unsigned type keeps the shifts well defined for negative values.
    uint32_t u = static_cast<uint32_t>(v);
    for (int b = 3; b >= 0; --b)
      ints.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
  }
  // Governs the doubles alone. A system text other than "ieee-std" gives little-endian doubles.
  bool big = s.system == "ieee-std";
  std::string dbl;
  for (double d : s.doubles) {
    uint64_t u;
    // Copying the bits into an integer lets the shifts below pick bytes by value, so the output
    // does not depend on the byte order of the machine running the test.
    memcpy(&u, &d, 8);
    for (int b = 0; b < 8; ++b) {
      // For the first byte, b = 0, a big-endian file takes shift 56, the top byte, and a
      // little-endian one shift 0, the lowest.
      int shift = big ? 8 * (7 - b) : 8 * b;
      dbl.push_back(static_cast<char>((u >> shift) & 0xff));
    }
  }
  return ls_header("47/72 BYTE", "DDRINT") + chars + ints + ls_header("0/216 R8", "DDRDUB") + dbl;
}

// Both rounds expect the same numbers from files that differ in their system text and in the byte
// order of the doubles. A reader that ignored the system text would get the integers right and the
// coordinates wrong.
TEST(Ddr, ReadsBigAndLittleEndianSystems) {
  for (const char *system : {"ieee-std", "ieee-lil"}) {
    SCOPED_TRACE(system);
    TempDir dir;
    DdrSpec spec;
    spec.system = system;
    // The file is scene.ddr while the call below asks for scene.img, so c_getddr has to find the
    // DDR by replacing the extension.
    write_file(dir.file("scene.ddr"), ddr_bytes(spec));
    DDR ddr;
    c_intddr(&ddr);
    // An assertion, because the fields below mean nothing if the read failed.
    ASSERT_EQ(c_getddr(dir.file("scene.img").c_str(), &ddr), 0);
    EXPECT_EQ(ddr.nl, 3);
    EXPECT_EQ(ddr.ns, 4);
    EXPECT_EQ(ddr.dtype, 4);
    // c_getddr hands the position over as stored, 1-based. The shift to a 0-based start belongs to
    // ddr2meta.
    EXPECT_EQ(ddr.master_line, 11);
    EXPECT_EQ(ddr.zone_code, 6);
    EXPECT_STREQ(ddr.system, system);
    EXPECT_STREQ(ddr.proj_units, "meters"); // lower-cased
    EXPECT_DOUBLE_EQ(ddr.proj_coef[1], -147.5);
    EXPECT_DOUBLE_EQ(ddr.upleft[0], 7000000.0);
    EXPECT_DOUBLE_EQ(ddr.loright[1], 400090.0);
    EXPECT_DOUBLE_EQ(ddr.pdist_x, 30.0);
    EXPECT_DOUBLE_EQ(ddr.sample_inc, 1.0);
  }
}

TEST(Ddr, BrokenRecordsAreReported) {
  TempDir dir;
  // A DDRINT record of the wrong size.
  write_file(dir.file("short.ddr"), ls_header("40/72 BYTE", "DDRINT") + std::string(112, '\0'));
  DDR ddr;
  // One capture spans both failing reads, so the searches at the end look through their joined
  // output and do not say which read printed which message.
  testing::internal::CaptureStdout();
  // The record is complete, with 40 + 72 = 112 bytes behind its header, so what must be rejected
  // is the text length of 40 where 47 is expected.
  EXPECT_EQ(c_getddr(dir.file("short").c_str(), &ddr), -1);
  // A DDRDUB record that claims more bytes than the file holds.
  std::string bytes = ddr_bytes(DdrSpec());
  // Leaves 299 of 399 bytes: the DDRINT record is whole, and 116 of the 216 bytes of doubles
  // follow the second header. The failure thus comes in the second record, after the first was
  // read.
  bytes.resize(bytes.size() - 100);
  write_file(dir.file("cut.ddr"), bytes);
  EXPECT_EQ(c_getddr(dir.file("cut").c_str(), &ddr), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[getddr-read] Error reading record 1 of associated DDR file"),
            std::string::npos);
  EXPECT_NE(out.find("[getddr-call] Error returned from lsread"), std::string::npos);
}

// A missing file ends the process with code 99, while a broken one returns -1 to the caller.
// EXPECT_EXIT runs the call in a child process, so the test program survives it.
TEST(DdrDeathTest, MissingDdrFileEndsWith99) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DDR ddr;
  EXPECT_EXIT(c_getddr("/nonexistent/scene", &ddr), testing::ExitedWithCode(99),
              "Couldn't open DDR file named '/nonexistent/scene.ddr'.\nDoes the file exist\\?");
}

TEST(DdrMapping, LoneDdrGivesTheRecord) {
  TempDir dir;
  DdrSpec spec;
  write_file(dir.file("scene.ddr"), ddr_bytes(spec));
  meta_parameters *meta = raw_init();
  meta_read_only_ddr(meta, dir.file("scene.ddr").c_str());
  const meta_general *g = meta->general;
  EXPECT_EQ(g->line_count, 3);
  EXPECT_EQ(g->sample_count, 4);
  EXPECT_EQ(g->band_count, 1);
  EXPECT_EQ(g->start_line, 10);
  EXPECT_EQ(g->start_sample, 20);
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 30.0);
  // Stops the test here if no projection block was made, since p is dereferenced below.
  ASSERT_NE(meta->projection, nullptr);
  const meta_projection *p = meta->projection;
  EXPECT_EQ(p->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(p->param.utm.zone, 6);
  EXPECT_STREQ(p->units, "meters");
  // The hemisphere stays unknown although the first coefficient, 64.5, lies in the north.
  EXPECT_EQ(p->hem, '?');
  EXPECT_DOUBLE_EQ(p->re_major, 6378137.0); // datum code 12, WGS 84
  EXPECT_DOUBLE_EQ(p->re_minor, 6356752.314245);
  EXPECT_DOUBLE_EQ(p->startX, 400000.0);
  EXPECT_DOUBLE_EQ(p->startY, 7000000.0);
  EXPECT_DOUBLE_EQ(p->perX, 30.0);  // 90 m over 3 sample steps
  EXPECT_DOUBLE_EQ(p->perY, -30.0); // -60 m over 2 line steps
  EXPECT_EQ(meta->sar, nullptr);
  meta_free(meta);
}

// Master positions are 1-based; the unset marker plus one (what a record
// without a start writes) reads back as unset, and so does anything below
// it, the lowest integer included, which once overflowed.
TEST(DdrMapping, MasterPositionsBelowTheUnsetMarkerReadAsUnset) {
  // One 1-based master position as the DDR stores it, and the 0-based start the record must hold.
  struct Case {
    int32_t master;
    int start;
  } cases[] = {{1, 0},
               {11, 10},
               {META_UNSET_INT + 1, META_UNSET_INT},
               {META_UNSET_INT, META_UNSET_INT},
               {INT32_MIN, META_UNSET_INT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.master);
    DDR ddr;
    c_intddr(&ddr);
    // ddr2meta ends the process on a pixel format it cannot map, so a usable one is set although
    // the pixels do not matter here.
    ddr.dtype = 1;
    ddr.master_line = c.master;
    // Line and sample get the same value, so both conversions are checked against one expectation.
    ddr.master_sample = c.master;
    meta_parameters *meta = raw_init();
    ddr2meta(&ddr, meta);
    EXPECT_EQ(meta->general->start_line, c.start);
    EXPECT_EQ(meta->general->start_sample, c.start);
    meta_free(meta);
  }
}

// Runs ddr2meta three times on one DDR to show how the validity flags and the projection code
// decide what reaches the record. Each run has its own record, so nothing is left over from the
// run before.
TEST(DdrMapping, FlagsProjectionCodesAndOneLineRasters) {
  DDR ddr;
  c_intddr(&ddr);
  ddr.nl = 1;
  ddr.ns = 1;
  ddr.dtype = 1;
  // Flags are honoured one by one: with the datum flag not set to VALID, the radii stay NaN while
  // zone 33 comes through.
  ddr.valid[DDZCV] = VALID; // zone valid, datum not
  ddr.valid[DDPCV] = VALID;
  ddr.valid[DDPPV] = VALID;
  ddr.valid[DDCCV] = VALID;
  ddr.proj_code = 1;
  ddr.zone_code = 33;
  ddr.upleft[0] = 5.0;
  ddr.upleft[1] = 7.0;
  meta_parameters *meta = raw_init();
  // The block must exist beforehand for the image type to have a place. A lone DDR does not create
  // one, as LoneDdrGivesTheRecord shows.
  meta->sar = meta_sar_init();
  ddr2meta(&ddr, meta);
  EXPECT_EQ(meta->projection->param.utm.zone, 33);
  EXPECT_TRUE(std::isnan(meta->projection->re_major));
  // One line and one sample: no corner span, no pixel distance: unset steps.
  EXPECT_TRUE(std::isnan(meta->projection->perX));
  EXPECT_TRUE(std::isnan(meta->projection->perY));
  EXPECT_EQ(meta->sar->image_type, 'P');
  meta_free(meta);

  // An unsupported projection code keeps type 63 and is no map projection.
  ddr.proj_code = 2;
  meta = raw_init();
  meta->sar = meta_sar_init();
  testing::internal::CaptureStdout();
  ddr2meta(&ddr, meta);
  // Compares the complete output, so a second warning or a changed word fails as well.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: DDR projection code '2' not supported by meta file\n");
  EXPECT_EQ(static_cast<int>(meta->projection->type), 63);
  // The projection block exists in this case too, so code that needs a map projection has to ask
  // is_map_projected and not just test the pointer.
  EXPECT_EQ(meta->sar->image_type, '?');
  EXPECT_EQ(is_map_projected(meta), 0);
  meta_free(meta);

  // No valid projection flag: no projection block.
  c_intddr(&ddr);
  // The fresh initialization just above dropped the VALID flags set earlier, which is why no
  // projection is expected even though the DDR was used before.
  ddr.dtype = 2;
  meta = raw_init();
  ddr2meta(&ddr, meta);
  EXPECT_EQ(meta->projection, nullptr);
  EXPECT_EQ(meta->general->data_type, INTEGER16);
  meta_free(meta);
}

TEST(DdrMappingDeathTest, UnknownDataType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Death tests match standard error, but this message goes to standard output. The child
  // therefore joins the two with dup2, flushing first so that text buffered earlier does not land
  // in the matched stream.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        DDR ddr;
        c_intddr(&ddr);
        ddr.dtype = 7;
        ddr2meta(&ddr, raw_init());
      },
      testing::ExitedWithCode(1),
      "ERROR in meta_read_only_ddr\\(\\): Unrecognized DDR data type \\(7\\)\\.\\.\\. Exit "
      "program\\.");
}

// ---- record to DDR -------------------------------------------------------------------

TEST(Meta2Ddr, UtmAndPolarStereographic) {
  // Fills one record and converts it three times, changing the projection type in between. Starts
  // go from 0-based to 1-based, so start_sample 5 gives master_sample 6.
  meta_parameters *meta = raw_init();
  meta->general->line_count = 100;
  meta->general->sample_count = 200;
  meta->general->start_line = 0;
  meta->general->start_sample = 5;
  meta->general->data_type = REAL32;
  meta->general->x_pixel_size = 30;
  meta->general->y_pixel_size = 30;
  meta->general->center_latitude = 64.5;
  meta->general->center_longitude = -147.5;
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->param.utm.zone = 6;
  p->startX = 400000;
  p->startY = 7000000;
  p->perX = 30;
  p->perY = -30;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245;
  snprintf(p->units, sizeof p->units, "%s", "meters");
  DDR ddr;
  meta2ddr(meta, &ddr);
  EXPECT_EQ(ddr.proj_code, 1);
  EXPECT_EQ(ddr.zone_code, 6);
  EXPECT_DOUBLE_EQ(ddr.proj_coef[0], 64.5);
  EXPECT_DOUBLE_EQ(ddr.proj_coef[1], -147.5);
  // Codes do not survive a round trip: code 12 reads as these same radii, yet looking the radii up
  // yields 8.
  EXPECT_EQ(ddr.datum_code, 8); // the GRS 1980 entry comes first
  EXPECT_EQ(ddr.master_sample, 6);
  EXPECT_EQ(ddr.dtype, 4);
  EXPECT_STREQ(ddr.system, "ieee-lil");
  // The lower-right corner is start plus count times step over the full count: 100 lines of -30
  // give -3000, and 200 samples of 30 give 6000.
  EXPECT_DOUBLE_EQ(ddr.loright[0], 7000000.0 - 3000.0);
  EXPECT_DOUBLE_EQ(ddr.loright[1], 400000.0 + 6000.0);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ddr.valid[i], VALID) << i;

  p->type = POLAR_STEREOGRAPHIC;
  p->param.ps.slat = 70.0;
  p->param.ps.slon = -45.5;
  meta2ddr(meta, &ddr);
  EXPECT_EQ(ddr.proj_code, 6);
  // 62 takes the place of a UTM zone once the projection is not UTM.
  EXPECT_EQ(ddr.zone_code, 62);
  // The meaning of a coefficient depends on the projection: index 0 was the centre latitude for
  // UTM and is the major axis here.
  EXPECT_DOUBLE_EQ(ddr.proj_coef[0], 6378137.0);
  // The longitude is packed as degrees times 1000000 plus minutes times 1000 plus seconds. -45.5
  // is 45 degrees 30 minutes with the sign on the whole, so -45030000.
  EXPECT_NEAR(ddr.proj_coef[4], -45030000.0, 1e-6);
  EXPECT_NEAR(ddr.proj_coef[5], 70000000.0, 1e-6);

  // This projection cannot be expressed in a DDR. The conversion still returns and marks the code
  // as unknown and the coefficients as invalid, so readers must look at the flags first.
  p->type = SCANSAR_PROJECTION;
  meta2ddr(meta, &ddr);
  EXPECT_EQ(ddr.valid[DDPCV], UNKNOW);
  EXPECT_EQ(ddr.valid[DDCCV], INVAL);
  meta_free(meta);
}

// ---- helpers ------------------------------------------------------------------------------

TEST(DdrHelpers, PackedDegreesSpheroidsAndPixelFormats) {
  EXPECT_NEAR(packed_deg(45.5), 45030000.0, 1e-6);
  // 0.99999999 degrees is 59 minutes 59.999964 seconds. The seconds round up and the carry has to
  // run through the minutes into the degrees, giving exactly 11 degrees.
  EXPECT_EQ(packed_deg(10.99999999), 11000000.0);
  // With zero degrees the sign has no degree part to sit on, so it must be applied to the packed
  // number as a whole.
  EXPECT_NEAR(packed_deg(-0.5), -30000.0, 1e-6);
  EXPECT_NEAR(unpacked_deg(45030000.0), 45.5, 1e-12);
  EXPECT_NEAR(unpacked_deg(-30000.0), -0.5, 1e-12);
  // 70 minutes is no valid minute count, and 400 degrees below is out of range. Both are answered
  // with -1.
  EXPECT_EQ(unpacked_deg(45070000.0), -1.0);
  EXPECT_EQ(unpacked_deg(400000000.0), -1.0);
  // Seconds keep their fraction in the packed form: -78.123456 is 78 degrees 7 minutes 24.4416
  // seconds, packed as -78007024.4416.
  for (double deg : {12.25, -78.123456, 0.0, 179.999}) {
    EXPECT_NEAR(unpacked_deg(packed_deg(deg)), deg, 1e-6) << deg;
  }

  // The lookup needs a known pair of radii. A pair that matches no entry, such as the round
  // numbers two lines down, gives -1.
  EXPECT_EQ(earth_radius2datum(6378206.4, 6356583.8), 0);
  EXPECT_EQ(earth_radius2datum(6378137.0, 6356752.314245), 8);
  EXPECT_EQ(earth_radius2datum(6378000.0, 6356000.0), -1);
  double a = 0, b = 0;
  // Code 19 is a sphere, so both radii come back equal.
  datum2earth_radius(19, &a, &b);
  EXPECT_EQ(a, 6370997.0);
  EXPECT_EQ(b, 6370997.0);

  const char *text = nullptr;
  EXPECT_EQ(dtype2dsize(10, &text), 8);
  EXPECT_STREQ(text, "Complex pixels (2x 4-byte IEEE).\n");
  // The text is optional: callers that want just the size may pass null.
  EXPECT_EQ(dtype2dsize(2, nullptr), 2);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        dtype2dsize(6, nullptr);
      },
      testing::ExitedWithCode(1), "Fatal Error: Unrecognized pixel format code '6' in DDR.");
}

// Writes float lines in each storage format and reads them back, then checks the byte order and
// the values that an integer format cannot hold.
TEST(DdrHelpers, LasLinesRoundTrip) {
  TempDir dir;
  DDR ddr;
  c_intddr(&ddr);
  ddr.nl = 2;
  ddr.ns = 3;
  for (int dtype : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(dtype);
    ddr.dtype = dtype;
    // Opened for writing and reading, as the line is read back through the same handle. The mode
    // also empties the file, so no bytes of the previous format remain.
    FILE *f = fopen(dir.file("las.img").c_str(), "w+b");
    const float line0[3] = {1.0f, 2.9f, 100.0f};
    const float line1[3] = {-0.0f, 7.5f, 255.0f};
    putFloatLine(f, &ddr, 0, line0);
    putFloatLine_mb(f, &ddr, 1, 0, line1);
    float got[3];
    getFloatLine(f, &ddr, 1, got);
    if (dtype >= 4) {
      EXPECT_FLOAT_EQ(got[1], 7.5f);
    } else {
      EXPECT_FLOAT_EQ(got[1], 7.0f); // truncated toward zero
    }
    EXPECT_FLOAT_EQ(got[2], 255.0f);
    EXPECT_EQ(seekLoc(&ddr, 1, 0), 3LL * dtype2dsize(dtype, nullptr));
    fclose(f);
  }
  // Big-endian storage of a 16-bit value.
  ddr.dtype = 2;
  // 258 is 0x0102, so its two bytes differ and their order in the file can be told: 1 comes first.
  FILE *f = fopen(dir.file("be.img").c_str(), "w+b");
  const float v[3] = {258.0f, 0, 0};
  putFloatLine(f, &ddr, 0, v);
  fclose(f);
  std::ifstream in(dir.file("be.img"), std::ios::binary);
  unsigned char b[2];
  in.read(reinterpret_cast<char *>(b), 2);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 2);

  // Values no integer format holds: NaN is stored as 0, values beyond any
  // integer saturate before they wrap, in-range values wrap as before.
  for (int dtype : {1, 2, 3}) {
    SCOPED_TRACE(dtype);
    ddr.dtype = dtype;
    FILE *out = fopen(dir.file("range.img").c_str(), "w+b");
    const float odd[3] = {NAN, 1e30f, 65537.0f};
    putFloatLine(out, &ddr, 0, odd);
    float back[3];
    getFloatLine(out, &ddr, 0, back);
    fclose(out);
    EXPECT_FLOAT_EQ(back[0], 0.0f);
    // INT64_MAX ends in one-bits: its low byte is 255 in the unsigned 8-bit format, and its low 16
    // or 32 bits are -1 in the signed ones.
    const float saturated[] = {255.0f, -1.0f, -1.0f}; // low bits of INT64_MAX
    EXPECT_FLOAT_EQ(back[1], saturated[dtype - 1]);
    // 65537 is 0x10001. Its low byte and its low 16 bits are both 1, and the 32-bit format holds
    // it whole.
    const float wrapped[] = {1.0f, 1.0f, 65537.0f};
    EXPECT_FLOAT_EQ(back[2], wrapped[dtype - 1]);
  }
}

// ---- old-style ".meta" texts --------------------------------------------------------------

std::string old_meta(double version, bool projected, const std::string &extra, int vectors,
                     double vz = -10.0) {
  // Assembles an old-style text. Tests cut and replace pieces of it by literal search, among them
  // "number: 2", the wavelength line and "type: P" before startX, so spelling and indentation here
  // are part of those tests.
  std::string s = "meta_version: " + std::to_string(version) + "\n";
  s += "geo {                             # Begin geolocation\n";
  s += std::string("    type: ") + (projected ? "P" : "S") + "\n";
  if (projected) {
    // This inner type names the projection, while the one above names the image. Both read "P"
    // here.
    s += "    proj {\n        type: P\n        startX: 100\n        startY: 200\n"
         "        perX: 25\n        perY: -25\n        hem: N\n"
         "        re_major: 6378137\n        re_minor: 6356752.3\n"
         "        ps_lat: 70\n        ps_lon: -45\n    }\n";
  }
  s += "    lookDir: R\n    deskew: 1\n    xPix: 12.5\n    yPix: 12.5\n"
       "    rngPixTime: 5e-08\n    azPixTime: 0.0006\n    slantShift: 0\n    timeShift: 0\n"
       "    slantFirst: 850000\n    wavelength: 0.0566\n"
       "    dopRangeCen: 100\n    dopRangeLin: -0.5\n    dopRangeQuad: 0.001\n"
       "    dopAzCen: 0\n    dopAzLin: 0\n    dopAzQuad: 0\n}\n";
  s += "ifm {\n    er: 6360000\n    ht: 7170000\n    nLooks: 5\n"
       "    orig_lines: 1000\n    orig_samples: 800\n}\n";
  // A negative count leaves the state block out, whereas zero writes a block that announces no
  // vectors. The reader must cope with both.
  if (vectors >= 0) {
    s += "state {\n    year: 1995\n    day: 100\n    second: 3600.5\n    number: " +
         std::to_string(vectors) + "\n";
    // Times run 0, 10, 20 and so on, so a test can tell which vector landed in which slot. The
    // sign of vz decides the orbit direction.
    for (int i = 0; i < vectors; ++i) {
      s += "    vector {\n        time: " + std::to_string(10 * i) +
           "\n        x: 1\n        y: 2\n        z: 3\n        vx: 4\n        vy: 5\n"
           "        vz: " +
           std::to_string(vz) + "\n    }\n";
    }
    s += "}\n";
  }
  s += extra;
  return s;
}

// Holds the fields of every version under test, so what stays unset in the record was skipped
// because of the version and not because the text lacks it.
const char *kExtra = "extra {\n    sensor: ERS1\n    mode: STD\n    processor: PP 2.0\n"
                     "    orbit: 4321\n    bitErrorRate: 0.001\n    satBinTime: 12345\n"
                     "    satClkTime: 67890\n    prf: 1679.9\n}\n";

TEST(OldMeta, VersionsReadTheirFieldsWithDefaults) {
  struct Case {
    double version;
    // Whether this version reads the field. Version 0.6 takes none of the three, 0.7 adds the
    // looks and the processor, 0.8 adds the mode, and the orbit and prf follow the mode.
    bool nLooks, processor, mode;
  } cases[] = {{0.6, false, false, false}, {0.7, true, true, false}, {0.8, true, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    std::string path = dir.file("old.meta");
    write_file(path, old_meta(c.version, false, kExtra, 2));
    meta_parameters *meta = raw_init();
    meta_read_old(meta, path.c_str());
    const meta_general *g = meta->general;
    const meta_sar *sar = meta->sar;
    ASSERT_NE(sar, nullptr);
    EXPECT_DOUBLE_EQ(meta->meta_version, c.version);
    EXPECT_EQ(sar->image_type, 'S');
    EXPECT_EQ(sar->look_direction, 'R');
    EXPECT_EQ(sar->deskewed, 1);
    EXPECT_DOUBLE_EQ(g->x_pixel_size, 12.5);
    EXPECT_DOUBLE_EQ(sar->range_doppler_coefficients[2], 0.001);
    EXPECT_DOUBLE_EQ(sar->earth_radius, 6360000.0);
    EXPECT_EQ(sar->original_line_count, 1000);
    EXPECT_EQ(sar->azimuth_look_count, c.nLooks ? 5 : META_UNSET_INT);
    EXPECT_STREQ(g->sensor, "ERS1");
    EXPECT_STREQ(g->processor, c.processor ? "PP 2.0" : "???");
    EXPECT_STREQ(g->mode, c.mode ? "STD" : "???");
    EXPECT_EQ(g->orbit, c.mode ? 4321 : META_UNSET_INT);
    if (c.mode)
      EXPECT_DOUBLE_EQ(sar->prf, 1679.9);
    else
      EXPECT_TRUE(std::isnan(sar->prf));
    // Presets and defaults.
    EXPECT_EQ(g->frame, 0);
    EXPECT_EQ(g->band_count, 1);
    EXPECT_TRUE(std::isnan(g->center_latitude));
    // The text has no projection and so gives no radii, which is why these defaults apply.
    EXPECT_DOUBLE_EQ(g->re_major, 6378144.0);
    EXPECT_DOUBLE_EQ(g->re_minor, 6356754.9);
    ASSERT_NE(meta->state_vectors, nullptr);
    EXPECT_EQ(meta->state_vectors->vector_count, 2);
    EXPECT_EQ(meta->state_vectors->num, 2);
    EXPECT_EQ(meta->state_vectors->julDay, 100);
    EXPECT_DOUBLE_EQ(meta->state_vectors->vecs[1].time, 10.0);
    // The vectors carry vz = -10, and a negative z velocity means descending.
    EXPECT_EQ(g->orbit_direction, 'D');
    meta_free(meta);
  }
}

// The same text is read as version 0.8 and as 0.85. Both contain re_major 6378137, but the earlier
// one must ignore it and use the default 6378144.
TEST(OldMeta, ProjectionRadiiByVersionAndTheDdrBeside) {
  for (double version : {0.8, 0.85}) {
    SCOPED_TRACE(version);
    TempDir dir;
    std::string path = dir.file("old.meta");
    write_file(path, old_meta(version, true, "", -1));
    DdrSpec spec;
    spec.ints[3] = 10; // complex pixels
    // Same base name as the text, which is how meta_read_old comes to pick it up.
    write_file(dir.file("old.ddr"), ddr_bytes(spec));
    meta_parameters *meta = raw_init();
    meta_read_old(meta, path.c_str());
    const meta_projection *p = meta->projection;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, POLAR_STEREOGRAPHIC);
    EXPECT_DOUBLE_EQ(p->param.ps.slat, 70.0);
    // The position comes from the text: the DDR beside it says 7000000. Sizes, starts, data type
    // and units come from the DDR.
    EXPECT_DOUBLE_EQ(p->startY, 200.0);
    EXPECT_EQ(p->hem, 'N');
    double major = version > 0.8 ? 6378137.0 : 6378144.0;
    EXPECT_DOUBLE_EQ(p->re_major, major);
    EXPECT_DOUBLE_EQ(meta->general->re_major, major);
    // From the DDR.
    EXPECT_EQ(meta->general->line_count, 3);
    EXPECT_EQ(meta->general->start_sample, 20);
    EXPECT_EQ(meta->general->data_type, COMPLEX_REAL32);
    EXPECT_STREQ(p->units, "meters");
    EXPECT_EQ(meta->state_vectors, nullptr);
    EXPECT_EQ(meta->general->orbit_direction, '?');
    meta_free(meta);
  }
}

TEST(OldMeta, StateVectorEdgeCasesAndProjectionTypes) {
  TempDir dir;
  std::string path = dir.file("old.meta");
  // number 0: no block; a zero z velocity leaves the direction unknown.
  write_file(path, old_meta(0.9, false, "", 0));
  meta_parameters *meta = raw_init();
  meta_read_old(meta, path.c_str());
  EXPECT_EQ(meta->state_vectors, nullptr);
  EXPECT_STREQ(meta->general->sensor, "???");
  meta_free(meta);
  write_file(path, old_meta(0.9, false, "", 1, 0.0));
  meta = raw_init();
  meta_read_old(meta, path.c_str());
  EXPECT_EQ(meta->general->orbit_direction, '?');
  meta_free(meta);

  // A "number:" above the vector blocks present reads only those: the
  // wrapping field search must not hand out the first vectors again.
  std::string more = old_meta(0.9, false, "", 2);
  // Replaces exactly the 9 characters of "number: 2", leaving two vector blocks under an announced
  // count of 4.
  more.replace(more.find("number: 2"), 9, "number: 4");
  write_file(path, more);
  meta = raw_init();
  meta_read_old(meta, path.c_str());
  ASSERT_NE(meta->state_vectors, nullptr);
  EXPECT_EQ(meta->state_vectors->vector_count, 2);
  EXPECT_EQ(meta->state_vectors->num, 2);
  // The last vector kept must be the second block, with time 10, and not a repeat of the first
  // with time 0.
  EXPECT_DOUBLE_EQ(meta->state_vectors->vecs[1].time, 10.0);
  meta_free(meta);

  // "G" is the lat/long pseudo projection; unknown texts are no projection type.
  for (auto [text, type] :
       {std::pair<const char *, int>{"G", LAT_LONG_PSEUDO_PROJECTION}, {"MERCATOR_X", -1}}) {
    std::string s = old_meta(0.9, true, "", -1);
    // The search includes startX because the image type above also reads "type: P". Only the
    // projection's own type is followed by that line.
    size_t at = s.find("type: P\n        startX");
    s.replace(at, 7, std::string("type: ") + text);
    write_file(path, s);
    meta = raw_init();
    meta_read_old(meta, path.c_str());
    EXPECT_EQ(static_cast<int>(meta->projection->type), type) << text;
    // The text does hold ps_lat 70, but it belongs to the polar stereographic type and must not be
    // taken for another.
    EXPECT_TRUE(std::isnan(meta->projection->param.ps.slat)) << text; // not read
    meta_free(meta);
  }
}

TEST(OldMetaDeathTest, MissingFieldEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::string path = dir.file("old.meta");
  std::string s = old_meta(0.9, false, "", -1);
  // The wavelength line is 23 characters long with its indentation and line end, so the
  // neighbouring fields stay intact.
  s.erase(s.find("    wavelength: 0.0566\n"), 23);
  write_file(path, s);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        meta_read_old(raw_init(), path.c_str());
      },
      testing::ExitedWithCode(1), "ERROR!\nCouldn't find field 'geo.wavelength:' in\nconi file");

  // A DDR beside the text whose pixel format has no data type.
  write_file(path, old_meta(0.9, false, "", -1));
  DdrSpec spec;
  // The text itself is complete again. The process ends because of the pixel format in the DDR,
  // and the message names meta_read_old instead of the lone-DDR reader.
  spec.ints[3] = 11;
  write_file(dir.file("old.ddr"), ddr_bytes(spec));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        meta_read_old(raw_init(), path.c_str());
      },
      testing::ExitedWithCode(1),
      "ERROR in meta_read_old\\(\\): Unrecognized DDR data type: \\(code 11\\)\\.\\.\\. Exit "
      "program\\.");
}

// ---- through meta_read ------------------------------------------------------------------

TEST(LegacyMetaRead, LoneDdrAndOldStyleTextsReadThroughMetaRead) {
  TempDir dir;
  write_file(dir.file("lone.ddr"), ddr_bytes(DdrSpec()));
  // Neither lone.img nor lone.meta exists: the name just gives the base, and the .ddr is what
  // remains to read from.
  meta_parameters *meta = meta_read(dir.file("lone.img").c_str());
  EXPECT_EQ(meta->general->line_count, 3);
  EXPECT_EQ(meta->general->sample_count, 4);
  EXPECT_EQ(meta->general->start_line, 10);
  EXPECT_EQ(meta->general->data_type, REAL32);
  ASSERT_NE(meta->projection, nullptr);
  EXPECT_EQ(meta->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(meta->projection->param.utm.zone, 6);
  EXPECT_DOUBLE_EQ(meta->projection->perY, -30.0);
  EXPECT_EQ(meta->sar, nullptr);
  meta_free(meta);

  write_file(dir.file("old.meta"), old_meta(0.9, false, kExtra, 1, 12.0));
  write_file(dir.file("old.ddr"), ddr_bytes(DdrSpec()));
  meta = meta_read(dir.file("old.img").c_str());
  // The DDRs read on the way lived on the reader's stack: none of this
  // product's stays registered (other tests' callers register their own).
  const std::string mine = dir.file("old");
  // The table is global, so entries of other tests may be present. An entry counts as ours if its
  // name is a prefix of our path. Empty names are skipped, because they would be a prefix of any
  // path.
  for (const meta_ddr_struct &slot : meta_ddr_structs) {
    const std::string name = slot.base_name;
    if (!name.empty() && mine.rfind(name, 0) == 0) {
      EXPECT_EQ(slot.ddr, nullptr) << name;
    }
  }
  EXPECT_DOUBLE_EQ(meta->meta_version, 0.9);
  EXPECT_STREQ(meta->general->sensor, "ERS1");
  // The single vector has vz = 12, and a positive z velocity means ascending.
  EXPECT_EQ(meta->general->orbit_direction, 'A');
  EXPECT_DOUBLE_EQ(meta->sar->wavelength, 0.0566);
  meta_free(meta);
}

TEST(LegacyMetaRead, DdrOfANewStyleMetaComesFromTheRecord) {
  TempDir dir;
  meta_parameters *meta = raw_init();
  meta->general->line_count = 7;
  meta->general->sample_count = 9;
  meta->general->start_line = 0;
  meta->general->start_sample = 0;
  meta->general->data_type = INTEGER16;
  meta_write(meta, dir.file("new.meta").c_str());
  // Freed before the DDR is asked for, so the values below must come from the file written.
  meta_free(meta);
  DDR ddr;
  ASSERT_EQ(c_getddr(dir.file("new").c_str(), &ddr), 0);
  EXPECT_EQ(ddr.nl, 7);
  EXPECT_EQ(ddr.ns, 9);
  EXPECT_EQ(ddr.dtype, 2);
  EXPECT_EQ(ddr.master_line, 1);
}

TEST(LegacyBlocks, NewToOldCopiesIntoTheLegacyBlocks) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'G';
  meta->sar->wavelength = 0.0566;
  meta->sar->range_doppler_coefficients[1] = -0.5;
  meta->sar->azimuth_look_count = 5;
  meta->sar->prf = 1679.9;
  meta->general->x_pixel_size = 12.5;
  meta->general->orbit = 4321;
  snprintf(meta->general->sensor, sizeof meta->general->sensor, "%s", "ERS1");
  meta->state_vectors = meta_state_vectors_init(2);
  // The caller has to supply geo and ifm before meta_new2old can fill them. The info block is not
  // allocated here, yet must be there after the call.
  meta->geo = static_cast<geo_parameters *>(CALLOC(1, sizeof(geo_parameters)));
  meta->ifm = static_cast<ifm_parameters *>(CALLOC(1, sizeof(ifm_parameters)));
  meta_new2old(meta);
  EXPECT_EQ(meta->geo->type, 'G');
  EXPECT_DOUBLE_EQ(meta->geo->wavelen, 0.0566);
  EXPECT_DOUBLE_EQ(meta->geo->dopRange[1], -0.5);
  EXPECT_DOUBLE_EQ(meta->geo->xPix, 12.5);
  EXPECT_EQ(meta->ifm->nLooks, 5);
  // The legacy pointer refers to the very same vectors, so it must not be freed as a block of its
  // own.
  EXPECT_EQ(meta->stVec, meta->state_vectors);
  ASSERT_NE(meta->info, nullptr);
  EXPECT_STREQ(meta->info->sensor, "ERS1");
  EXPECT_EQ(meta->info->orbit, 4321);
  EXPECT_DOUBLE_EQ(meta->info->prf, 1679.9);
  // The record does not own its legacy blocks.
  FREE(meta->geo);
  FREE(meta->ifm);
  FREE(meta->info);
  meta_free(meta);
}

} // namespace
