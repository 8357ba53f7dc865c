// LAS label services, number formats and keyed messages.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One label-services record: 32-byte header then the body.
std::string ls_record(const std::string &lengths, const std::string &key, const std::string &body) {
  // The lengths and type start at byte 0 and the key at byte 16, the rest being blanks. Replacing
  // equal lengths keeps the header at 32 bytes as long as neither text is longer than 16. In "3/2
  // BYTE" the body has 3 characters and then 2 data bytes, with nothing between them.
  std::string h(32, ' ');
  h.replace(0, lengths.size(), lengths);
  h.replace(16, key.size(), key);
  return h + body;
}

// The process id keeps test runs going on at the same time from sharing a file.
std::string temp_path(const std::string &name) {
  return (fs::temp_directory_path() / ("qor_las_" + std::to_string(getpid()) + "_" + name))
      .string();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh file with three records: one marked DELETED, one with both characters
// and data, and one with data only. The order matters, because the reads move forward through the
// file.
class LabelServices : public ::testing::Test {
protected:
  void SetUp() override {
    path = temp_path("ls.ddr");
    write_file(path, ls_record("3/2 BYTE", "DELETED", "abcxy") +
                         ls_record("47/4 BYTE", "DDRINT", std::string(47, 'c') + "DDDD") +
                         ls_record("8 R8", "DDRDUB", "01234567"));
  }
  void TearDown() override { fs::remove(path); }
  std::string path;
};

TEST_F(LabelServices, FindsRecordsPastDeletedOnesAndReportsRoomAndAbsence) {
  FILE *fp = nullptr;
  ASSERT_EQ(c_lsopen(&fp, path.c_str(), 0), 0);
  char cbuf[64];
  unsigned char dbuf[16];
  char type[LAS_TYPE_WORD_SIZE];

  // Room for exactly 47 characters is not enough: the terminator needs one more.
  int clen = 47, dlen = 2;
  // The lengths go in as the room available and come out as the size needed. 47 characters plus
  // the terminator make 48, while the data bytes need no terminator and give 4.
  EXPECT_EQ(c_lsread(fp, "DDRINT", &clen, &dlen, cbuf, dbuf, type), -3);
  EXPECT_EQ(clen, 48);
  EXPECT_EQ(dlen, 4);
  // The stream is back at the header: the next call succeeds.
  EXPECT_EQ(c_lsread(fp, "DDRINT", &clen, &dlen, cbuf, dbuf, type), 0);
  EXPECT_EQ(clen, 47);
  EXPECT_EQ(dlen, 4);
  EXPECT_EQ(std::string(cbuf), std::string(47, 'c'));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(dbuf), 4), "DDDD");
  EXPECT_STREQ(type, "BYTE");

  // A header without '/' has no character part.
  clen = 0;
  dlen = 16;
  // This record comes after the one just read, so no rewind is needed. With no characters to
  // store, the character buffer may be null.
  EXPECT_EQ(c_lsread(fp, "DDRDUB", &clen, &dlen, nullptr, dbuf, type), 0);
  EXPECT_EQ(clen, 0);
  EXPECT_EQ(dlen, 8);
  EXPECT_STREQ(type, "R8");

  // The search runs forward from the current position, and the last record has just been read, so
  // each further search starts with a rewind.
  rewind(fp);
  clen = 64;
  dlen = 16;
  // The record is in the file, yet a deleted one is passed over even when asked for by name. -2 is
  // the answer when the key is not found.
  EXPECT_EQ(c_lsread(fp, "DELETED", &clen, &dlen, cbuf, dbuf, type), -2);
  rewind(fp);
  // An empty key takes the next live record.
  EXPECT_EQ(c_lsread(fp, "", &clen, &dlen, cbuf, dbuf, type), 0);
  EXPECT_EQ(clen, 47);
  EXPECT_EQ(c_lsclos(fp, path.c_str(), 0), 0);
}

TEST_F(LabelServices, CompactionDropsDeletedRecords) {
  FILE *fp = nullptr;
  ASSERT_EQ(c_lsopen(&fp, path.c_str(), 0), 0);
  // The last argument asks for compaction: the live records are kept byte for byte and in order.
  // The existence check below makes sure that no temporary copy stays beside the file.
  ASSERT_EQ(c_lsclos(fp, path.c_str(), 1), 0);
  EXPECT_EQ(read_file(path), ls_record("47/4 BYTE", "DDRINT", std::string(47, 'c') + "DDDD") +
                                 ls_record("8 R8", "DDRDUB", "01234567"));
  EXPECT_FALSE(fs::exists(path + "_temp"));
}

TEST(LabelServicesHeaders, NegativeOrOversizedLengthsAreRefused) {
  std::string path = temp_path("bad.ddr");
  // The body has only 7 bytes. The cases are a negative character length, a negative data length,
  // a length far past the end of the file, and two lengths whose sum, 3 + 2147483647, does not fit
  // in a 32-bit int.
  for (const std::string lengths : {"-5/4", "4/-9", "999999999", "3/2147483647"}) {
    SCOPED_TRACE(lengths);
    write_file(path, ls_record(lengths, "DDRINT", "abcdefg"));
    FILE *fp = nullptr;
    ASSERT_EQ(c_lsopen(&fp, path.c_str(), 0), 0);
    char cbuf[16];
    unsigned char dbuf[16];
    int clen = 16, dlen = 16;
    testing::internal::CaptureStdout();
    // The key asked for is not the one in the file, so the reader has to use the lengths to step
    // over the body. It must answer -1 here, not the -2 of a key that is not found.
    EXPECT_EQ(c_lsread(fp, "DDRDUB", &clen, &dlen, cbuf, dbuf, nullptr), -1);
    testing::internal::GetCapturedStdout();
    fclose(fp);
  }
  fs::remove(path);
}

TEST(LabelServicesModes, InvalidOpenModeIsReported) {
  FILE *fp = nullptr;
  testing::internal::CaptureStdout();
  // An unknown mode is refused with -1 and a message that repeats the number given.
  EXPECT_EQ(c_lsopen(&fp, "whatever", 7), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r[lsopen-mode] Invalid open mode specified: 7\n");
}

// ---- number formats ----------------------------------------------------------

float as_float(const unsigned char *b) {
  // Copied with memcpy because a byte buffer need not be aligned for a float, and reading it
  // through a cast pointer would break the aliasing rules.
  float f;
  memcpy(&f, b, 4);
  return f;
}
double as_double(const unsigned char *b) {
  double d;
  memcpy(&d, b, 8);
  return d;
}

TEST(NumberFormats, DecodersOnKnownBytePatterns) {
  // In the IBM format the exponent is a power of 16 with bias 64. For C2 76 A0 00 the sign is set,
  // 0x42 - 64 = 2, and the fraction 0x76A000 / 2^24 times 16^2 gives 118.625.
  struct Case4 {
    void (*fn)(unsigned char *, int);
    unsigned char bytes[4];
    float want;
  } cases4[] = {
      {ieee_r4_conv, {0x3F, 0x80, 0x00, 0x00}, 1.0f},
      {ieee_r4_conv, {0xC0, 0x20, 0x00, 0x00}, -2.5f},
      {ieee_r4_conv, {0x00, 0x00, 0x00, 0x01}, 0.0f}, // subnormal
      {ibm_r4_conv, {0x41, 0x10, 0x00, 0x00}, 1.0f},
      {ibm_r4_conv, {0xC2, 0x76, 0xA0, 0x00}, -118.625f},
      {ibm_r4_conv, {0x00, 0x00, 0x00, 0x00}, 0.0f},
  };
  // The decoders work in place, so the loop takes each case by non-const reference and then reads
  // the result from the same bytes.
  for (auto &c : cases4) {
    c.fn(c.bytes, 1);
    EXPECT_EQ(as_float(c.bytes), c.want);
  }
  // A Cray word has a 15-bit exponent with bias 0x4000 and a fraction below one. C0 02 A0 gives
  // exponent 2 and fraction 0.625, so -0.625 * 4 = -2.5. The IBM value 0x80 has only its sign bit
  // set and compares equal to 0.0.
  struct Case8 {
    void (*fn)(unsigned char *, int);
    unsigned char bytes[8];
    double want;
  } cases8[] = {
      {ieee_r8_conv, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 1.0},
      {ieee_r8_conv, {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, -3.141592653589793},
      {ibm_r8_conv, {0x41, 0x10, 0, 0, 0, 0, 0, 0}, 1.0},
      {ibm_r8_conv, {0xC2, 0x76, 0xA0, 0, 0, 0, 0, 0}, -118.625},
      {ibm_r8_conv, {0x80, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {cray_r8_conv, {0x40, 0x01, 0x80, 0, 0, 0, 0, 0}, 1.0},
      {cray_r8_conv, {0xC0, 0x02, 0xA0, 0, 0, 0, 0, 0}, -2.5},
      {cray_r8_conv, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
  };
  for (auto &c : cases8) {
    c.fn(c.bytes, 1);
    EXPECT_EQ(as_double(c.bytes), c.want);
  }
}

TEST(NumberFormats, PxsysConvertsFromEachSystemToTheLocalOne) {
  int code = -1;
  ASSERT_EQ(c_sysset("ieee-std", &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(c_sysset("vax", &code), -1);
  // The local system must be little-endian IEEE; the swapped and untouched results below depend on
  // it.
  EXPECT_STREQ(c_getsys(), "ieee-lil");

  // Big-endian IEEE doubles are byte-swapped, little-endian ones untouched.
  unsigned char be[16] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0x04, 0, 0, 0, 0, 0, 0};
  // The last argument counts values, not bytes: 2 covers all 16 bytes. The conversion overwrites
  // the buffer.
  ASSERT_EQ(c_pxsys(LAS_IEEE_STD, be, LAS_PX_R8, 2), 0);
  EXPECT_EQ(as_double(be), 1.0);
  EXPECT_EQ(as_double(be + 8), -2.5);
  double lil[2] = {1.5, -7.25};
  ASSERT_EQ(c_pxsys(LAS_IEEE_LIL, reinterpret_cast<unsigned char *>(lil), LAS_PX_R8, 2), 0);
  EXPECT_EQ(lil[0], 1.5);
  EXPECT_EQ(lil[1], -7.25);

  // IBM and Cray values decode from their original big-endian bytes.
  unsigned char ibm[8] = {0x41, 0x10, 0, 0, 0xC2, 0x76, 0xA0, 0x00};
  ASSERT_EQ(c_pxsys(LAS_IBM_MVS, ibm, LAS_PX_R4, 2), 0);
  EXPECT_EQ(as_float(ibm), 1.0f);
  EXPECT_EQ(as_float(ibm + 4), -118.625f);
  unsigned char cray[8] = {0x40, 0x01, 0x80, 0, 0, 0, 0, 0};
  ASSERT_EQ(c_pxsys(LAS_CRAY_UNICOS, cray, LAS_PX_R8, 1), 0);
  EXPECT_EQ(as_double(cray), 1.0);

  // Integers only change byte order.
  unsigned char i4[4] = {0x00, 0x00, 0x01, 0x02};
  // Reversing the four bytes makes the local integer 0x0102, which is 258.
  ASSERT_EQ(c_pxsys(LAS_IEEE_STD, i4, LAS_PX_I4, 1), 0);
  int32_t v;
  memcpy(&v, i4, 4);
  EXPECT_EQ(v, 0x0102);

  testing::internal::CaptureStdout();
  // An unsupported system or type returns -1 with a message and lets the program go on, unlike the
  // fatal cases at the end of this test suite.
  EXPECT_EQ(c_pxsys(LAS_OTHER_MSC, i4, LAS_PX_R8, 1), -1);
  EXPECT_EQ(c_pxsys(LAS_IEEE_STD, i4, 9, 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r[pxsys-badinsys] Input computer system <4> not supported\n"
            "\r[pxsys-badtype] Invalid data type, dtype = 9\n");
}

TEST(NumberFormats, BigEndianIntegerArrays) {
  // Read with the high byte first, FF FF FF FE is -2 and 00 00 01 00 is 256. Converting back must
  // restore the same eight bytes.
  const unsigned char bytes[8] = {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x00};
  int32_t ints[2];
  byte2intArr(bytes, ints, 2);
  EXPECT_EQ(ints[0], -2);
  EXPECT_EQ(ints[1], 256);
  unsigned char back[8];
  int2byteArr(ints, back, 2);
  EXPECT_EQ(memcmp(back, bytes, 8), 0);
}

// ---- texts and messages ----------------------------------------------------------

TEST(LasTexts, SqueezeAndLowerCase) {
  // The second argument is the width of the field. Trailing blanks are dropped, and the result is
  // a new string that the caller frees.
  char *s = squeeze("DDRINT         ", 15);
  EXPECT_STREQ(s, "DDRINT");
  free(s);
  // The text is shorter than the width given, so copying has to stop at the terminator.
  s = squeeze("abc", 15);
  EXPECT_STREQ(s, "abc");
  free(s);
  char units[] = "METERS";
  // Only the first three characters are changed, as the count says; the rest keeps its case.
  c_up2low(units, 3);
  EXPECT_STREQ(units, "metERS");
}

TEST(LasMessages, KeyedAndWrappedLines) {
  testing::internal::CaptureStdout();
  // The key decides the form of the line. A normal key is printed with the text, "unix" prints the
  // third argument as an error code, a key starting with a blank is shown as informational, and an
  // empty key prints a fixed line in place of the text.
  c_errmsg("Error reading from label services file", "lsread-read", 1);
  c_errmsg("ignored", "unix", 5);
  c_errmsg("shown", " blank", 2);
  c_errmsg("ignored", "", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r[lsread-read] Error reading from label services file\n"
            "\r[ERROR-UNIX]  UNIX  error code 5.\n"
            "\r[informational] shown\n"
            "\r[ERROR-NONFATAL] Non-fatal error encountered.\n");

  // 77 - 3 = 74 characters fit after a key of three; longer texts break
  // after the last blank, else after '/', '.' or ']', else at the limit.
  std::string words = std::string(70, 'a') + " " + std::string(10, 'b');
  std::string path = std::string(60, 'p') + "/" + std::string(30, 'q');
  // With no blank or other break character in it, this text is cut by length alone, into 75 and 5
  // characters. In the first two texts the break character stays at the end of its line, and each
  // continuation line repeats the key.
  std::string solid(80, 'x');
  testing::internal::CaptureStdout();
  print_mes(words.c_str(), "key");
  print_mes(path.c_str(), "key");
  print_mes(solid.c_str(), "key");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r[key] " + std::string(70, 'a') + " \n\r[key] " + std::string(10, 'b') + "\n" +
                "\r[key] " + std::string(60, 'p') + "/\n\r[key] " + std::string(30, 'q') + "\n" +
                "\r[key] " + std::string(75, 'x') + "\n\r[key] " + std::string(5, 'x') + "\n");
}

TEST(LasMessagesDeathTest, FatalSeveritiesEndTheProcess) {
  // This style starts the child by running the test program again, and it must be set before the
  // first EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Three bytes per entity cannot be swapped in pairs, so the call ends the process and does not
  // return an error.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        unsigned char b[6] = {0};
        c_pxswap(b, 2, 3);
      },
      testing::ExitedWithCode(255), "\\[pxswap-oddnum\\] Odd number of bytes per entity specified");
  // Severity 0 is fatal, while severity 1 with the same empty key returned in the test above. The
  // empty key again replaces the text with a fixed line.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        c_errmsg("not printed", "", 0);
      },
      testing::ExitedWithCode(255), "\\[ERROR-FATAL\\] Fatal error encountered\\.");
  // Cray is a supported system and 32-bit reals a supported type, but the two together are fatal,
  // where an unknown system or type only returns -1.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        unsigned char b[8] = {0};
        c_pxsys(LAS_CRAY_UNICOS, b, LAS_PX_R4, 1);
      },
      testing::ExitedWithCode(255), "\\[pxsys\\] ERROR! Cray had no 32-bit type!");
}

} // namespace
