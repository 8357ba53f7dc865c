// Decoder tables, the raw-format rows and the processor parameter file.

#include "level0.h"

#include "caplib.h"
#include "log.h"

#include "../../common/test_temp_dir.h"
#include "level0_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace level0_test;
using qor_test::TempDir;

namespace {

// Holds the level-0 import to hand-worked values, to the fixture's own bit writer and to Python
// scripts whose exit status is the verdict. Inputs are built in memory or written to a temporary
// directory, then go through the decoding helpers, the format and parameter file writers or the
// ERS STF reader. A bin_state carries the settings between these calls. Its linesWritten is set by
// the caller and becomes the line number of a format row, and writeTIRVOformat() has to come
// before the calls that add rows. Fatal exits are tested in a child process.
std::vector<uint8_t> ers_unpack(std::vector<uint8_t> in) {
  // Five bytes carry eight five-bit values, so 500 bytes in give 800 out. The input size has to be
  // a multiple of five.
  std::vector<uint8_t> out(in.size() * 8 / 5);
  unsigned char *end = ERS_unpackBytes(in.data(), static_cast<int>(in.size()), out.data());
  // The unpacking returns the position after the last value it wrote, which shows that it filled
  // the output exactly.
  EXPECT_EQ(end, out.data() + out.size());
  return out;
}

} // namespace

TEST(Level0Decoders, ErsUnpackingTable) {
  // The first row counts up so that swapped or misaligned values show: 0x00 0x44 0x32 0x14 0xC7
  // splits into 00000 00001 00010 00011 and so on up to 00111.
  const struct {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0x00, 0x44, 0x32, 0x14, 0xC7}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {31, 31, 31, 31, 31, 31, 31, 31}},
      {{0x08, 0x42, 0x10, 0x84, 0x21}, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ers_unpack(c.in), c.out);
  // against the test's own bit writer over a longer run
  const std::vector<uint8_t> values = random_values(800, 5, 7);
  // 800 values of five bits make 4000 bits, exactly 500 bytes, so the writer leaves no padding
  // bits and the unpacked run has the same length as the values.
  BitWriter bw;
  for (uint8_t v : values)
    bw.put(v, 5);
  EXPECT_EQ(ers_unpack(bw.bytes()), values);
}

TEST(Level0Decoders, ErsUnpackCountNotMultipleOfFiveIsFatal) {
  unsigned char in[6] = {}, out[16];
  // EXPECT_EXIT matches its pattern against the child's stderr, while the message goes to stdout.
  // The flush empties what is already buffered before dup2 joins stdout to stderr.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        ERS_unpackBytes(in, 6, out);
      },
      testing::ExitedWithCode(1), "Asked to convert 6 bytes, which is not divisble by 5!");
}

TEST(Level0Decoders, ErsHeaderExamples) {
  ErsHeader h;
  // The codes are big-endian two-byte fields in the header: 0x0100 reads back as 256 and 0x0A2C as
  // 2604. Swapped bytes would give 1 for the first.
  h.dwp_code = 0x0100;
  h.prf_code = 0x0A2C;
  const std::vector<uint8_t> bytes = ers_header(h);
  ERS_aux a;
  ERS_decodeAux(bytes.data(), &a);
  EXPECT_EQ(a.dwpCode, 256);
  // The window code counts steps of 2.1094e-7 s, so 256 of them give 5.40006e-5 s.
  EXPECT_NEAR(a.dwp, 5.40006e-5, 1e-10);
  EXPECT_EQ(a.prfCode, 2604);
  EXPECT_NEAR(a.prf, 1819.1, 0.05);
  EXPECT_DOUBLE_EQ(a.binaryTime, 123456.0);

  // The attenuation byte tells the two satellites apart: 30 means ERS1, the other three values
  // ERS2, each with its own delay to subtract from the range gate.
  const struct {
    int atten;
    const char *name;
    double offset;
  } sats[] = {
      {30, "ERS1", 7.8e-6}, {36, "ERS2", 6.4e-6}, {38, "ERS2", 6.4e-6}, {31, "ERS2", 6.4e-6}};
  for (const auto &c : sats) {
    a.rfAtten = c.atten;
    // A fresh state for each row keeps a name set by the row before from passing the check.
    bin_state *s = new_bin_state();
    ERS_init(s);
    ERS_auxUpdate(&a, s);
    EXPECT_STREQ(s->satName, c.name) << c.atten;
    // The echo belongs to a pulse sent nine pulse intervals earlier. For ERS1 this gives 5.400e-5
    // + 9 / 1819.1 - 7.8e-6, about 4.994e-3 s.
    EXPECT_NEAR(s->rangeGate, a.dwp + 9 / a.prf - c.offset, 1e-15);
    delete_bin_state(s);
  }
}

TEST(Level0Decoders, SharedHelpers) {
  // extractBits at a bit offset, most significant bit first
  const unsigned char src[] = {0x12, 0x34, 0x56, 0x78};
  unsigned char dst[2];
  // Skipping four bits drops the leading digit 1, so the two output bytes take 2, 3, 4 and 5 and
  // draw on three source bytes.
  extractBits(src, 4, 2, dst);
  EXPECT_EQ(dst[0], 0x23);
  EXPECT_EQ(dst[1], 0x45);
  extractBits(src, 8, 2, dst);
  EXPECT_EQ(dst[0], 0x34);
  EXPECT_EQ(dst[1], 0x56);

  // Decibels turn into an amplitude factor, 10^(dB/20), so 20 dB is 10 and not the 100 of a power
  // ratio.
  EXPECT_NEAR(db2amp(20.0f), 10.0f, 1e-5);
  EXPECT_NEAR(db2amp(1.0f), std::pow(10.0, 0.05), 1e-6);

  // 132 around the bias 127.845 by 10 gives trunc(127.845 + 41.55) = 169
  bin_state *s = new_bin_state();
  s->iBias = 127.845;
  s->qBias = 127.557;
  unsigned char line[4] = {132, 125, 127, 128};
  scaleSamples(s, line, 0, 2, 10.0);
  EXPECT_EQ(line[0], 169);
  EXPECT_EQ(line[1], static_cast<unsigned char>(static_cast<int>(127.557 + 10 * (125 - 127.557))));
  EXPECT_EQ(line[2], static_cast<unsigned char>(static_cast<int>(127.845 + 10 * (127 - 127.845))));
  delete_bin_state(s);
}

TEST(Level0Decoders, SyncAndBitErrorDiagnostics) {
  // a 5-byte ERS group as one call of the unpacking
  const unsigned char group[5] = {0x08, 0x42, 0x10, 0x84, 0x21};
  unsigned char v[8];
  // The return value is the next free output position, eight values on, so calls can be chained
  // group after group.
  EXPECT_EQ(ERS_convertSignalBytes(group, v), v + 8);
  for (unsigned char x : v)
    EXPECT_EQ(x, 1);

  EXPECT_EQ(num_bit_errors(0x0F, 0xF0), 8);
  EXPECT_EQ(num_bit_errors(0xA5, 0xA5), 0);
  EXPECT_EQ(num_bit_errors(0x01, 0x03), 1);
  unsigned char *table = createBitErrorTable();
  // The table is indexed by one byte times 256 plus the other and holds the count of differing
  // bits: 0x01 and 0x03 differ in one. The caller frees it.
  EXPECT_EQ(table[0x0F * 256 + 0xF0], 8);
  EXPECT_EQ(table[0x01 * 256 + 0x03], 1);
  EXPECT_EQ(table[0xFF * 256 + 0xFF], 0);
  FREE(table);

  for (int i = 0; i < 100; ++i) {
    const double r = realRand();
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
  }

  // two of four bytes differ: each reported, the count returned
  const unsigned char expected[4] = {0xFA, 0xF3, 0x20, 0x00};
  const unsigned char got[4] = {0xFA, 0xF2, 0x20, 0x01};
  testing::internal::CaptureStdout();
  // The differing bytes are the second and the fourth. The messages give them in hex without
  // leading zeros, hence "Expected sync 0, got 1".
  EXPECT_EQ(check_sync(got, 4, expected), 2);
  EXPECT_EQ(check_sync(expected, 4, expected), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("   Expected sync f3, got f2!  ("), std::string::npos) << out;
  EXPECT_NE(out.find("   Expected sync 0, got 1!  ("), std::string::npos) << out;

  // the satellite by the first sync byte
  qor_test::TempDir dir{"qor_level0_sync_"};
  // 0x42 stands for a code that matches no satellite: the answer is then 10, along with an error
  // line naming the first three bytes.
  const struct {
    unsigned char first;
    int satellite;
  } cases[] = {{0xFA, 11}, {0xFF, 12}, {0x1A, 13}, {0x42, 10}};
  for (const auto &c : cases) {
    const std::vector<uint8_t> bytes = {c.first, 0xF3, 0x20, 0x00};
    write_file(dir / "sync.raw", bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(determine_satellite((dir / "sync.raw").c_str()), c.satellite);
    const std::string said = testing::internal::GetCapturedStdout();
    if (c.satellite == 10) {
      EXPECT_NE(said.find("   ERROR! Unknown satellite sync code 42 f3 20 found!\n"),
                std::string::npos)
          << said;
    }
  }
  // ERS headers have no print
  ERS_aux h{};
  FILE *f = std::tmpfile();
  ERS_auxPrint(&h, f);
  // A position of 0 in the new temporary file shows that nothing was written.
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

TEST(Level0Framework, RawFormatRows) {
  TempDir dir;
  const std::string out = dir / "scene.meta";
  bin_state *s = new_bin_state();
  s->nSamples = 100;
  s->iBias = s->qBias = 15.5;
  // The format file takes the output's base name, scene.fmt for scene.meta, and has to exist with
  // its header before rows are added.
  writeTIRVOformat(s, out.c_str());
  // the first call writes a row; AGC 1.0 -> 1.5 (3.5 dB) writes none, 1.0 -> 1.2 one;
  // a window change writes one
  s->linesWritten = 0;
  updateAGC_window(s, 1.0f, 10.0f);
  s->linesWritten = 1;
  updateAGC_window(s, 1.5f, 10.0f);
  s->linesWritten = 2;
  updateAGC_window(s, 1.2f, 10.0f);
  s->linesWritten = 3;
  updateAGC_window(s, 1.2f, 10.0f);
  s->linesWritten = 4;
  updateAGC_window(s, 1.2f, 12.5f);
  const std::string text = slurp_text(dir / "scene.fmt");
  EXPECT_EQ(text, "200 0       ! Bytes per line, bytes per header.\n"
                  "15.500000 15.500000      ! i,q bias\n"
                  "n          ! Flip i/q?\n"
                  "! Starting line #, Window Shift (pixels), AGC Scaling\n"
                  "0              10.000          1\n"
                  "2              10.000        1.2\n"
                  "4              12.500        1.2\n");
  // a second file for the same output holds its header and starts its rows anew
  writeTIRVOformat(s, out.c_str());
  const std::string header = slurp_text(dir / "scene.fmt");
  // The column heading sits at the same offset in both files, so the header before it has kept its
  // length.
  EXPECT_EQ(header.find("! Starting line #"), text.find("! Starting line #"));
  EXPECT_EQ(header.find("\n0 "), std::string::npos);
  s->linesWritten = 0;
  // Window and AGC equal those of the last row in the old file. A row still appears, because
  // writing the header anew also forgets the values last written.
  updateAGC_window(s, 1.2f, 12.5f);
  EXPECT_NE(slurp_text(dir / "scene.fmt").find("\n0              12.500"), std::string::npos);
  delete_bin_state(s);
}

TEST(Level0Framework, ParameterFileAgainstNumpy) {
  TempDir dir;
  const std::string out = dir / "scene.meta";
  bin_state *s = new_bin_state();
  // Fills in the ERS values that the script repeats as constants. The fields set below come after
  // it so that they are not overwritten.
  ERS_init(s);
  s->prf = 1679.9;
  s->rangeGate = 5.5e-3;
  s->earthRadius = 6371000.0;
  s->height = 785000.0;
  s->velocity = 7450.0;
  // The Doppler terms go in as Hz and are written divided by the PRF: 100 / 1679.9 is about
  // 0.0595.
  writeTIRVOparams(s, out.c_str(), 100.0, 0.5, 0.001);
  const std::string text = slurp_text(dir / "scene.in");
  // The script repeats the calculation with the same float32 roundings, since a cut to an integer
  // could otherwise differ by one. Here n is 772, and 4096 - 772 = 3324 falls to 3320, the next
  // lower multiple of the 5 looks.
  const std::string script = R"PY(
import numpy as np, sys
f = np.float32
lines = open(sys.argv[1]).read().splitlines()
assert lines[0] == 'TIRVO2.5 SAR Processing Parameter File (qor_import)', lines[0]
c = 299792458.0
prf, rg, re, h, v = 1679.9, 5.5e-3, 6371000.0, 785000.0, 7450.0
fs, nvalid, nlooks, azres, fc = 18962468.0, 4800, 5, 8.0, 5299963899.938125
vs = f(v * re / (re + h)); lam = f(c / fc)
k = f(lam / (2 * azres * vs / prf)); r0 = f(rg * c * 0.5)
rfar = f(r0 + c / (2 * fs) * nvalid)
n = int(np.float64(k) * np.float64(rfar))
lpp = nlooks * int((4096 - n) / nlooks)
vals = [l.split('!')[0].split() for l in lines[1:]]
assert int(vals[4][0]) == lpp, (vals[4], lpp)
assert vals[6] == ['0', str(nvalid)]
d = [float(x) for x in vals[7]]
assert abs(d[0] - 100 / prf) < 1e-7 and abs(d[1] - 0.5 / prf) < 1e-9, d
assert abs(float(vals[11][0]) - r0) < 1e-3
assert abs(float(vals[19][0]) - lam) < 1e-6
print('ok')
)PY";
  const std::string py = dir / "check.py";
  write_file(py, script);
  // A failed assert makes Python exit with a nonzero status, so 0 means that all of them held.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + py + " " + (dir / "scene.in")).c_str()), 0) << text;
  // no constant term: the predicted value (0 when skipped) and -99 twice
  writeTIRVOparams(s, out.c_str(), 0.0, 0.5, 0.001);
  EXPECT_NE(slurp_text(dir / "scene.in").find("0.00000000 -99.0000000000 -99.0000000000"),
            std::string::npos);
  delete_bin_state(s);
}

TEST(Level0Framework, DopplerTermRules) {
  // A constant term of 16000 or 20000 is dropped to 0, one of 100 is kept. With setup 1, a linear
  // term of 2 is refused and both higher terms become -99 times the second argument, so dividing
  // by that argument gives -99 again. With setup 0 the same terms pass unchanged.
  const struct {
    double crt[3];
    int setup;
    double out[3];
  } cases[] = {
      {{16000, 0.1, 0.0}, 1, {0, -99, -99}},
      {{100, 2, 0.5}, 1, {100, -99 * 1000.0, -99 * 1000.0}},
      {{100, 0.5, 0.25}, 1, {100, 0.5, 0.25}},
      {{100, 2, 0.5}, 0, {100, 2, 0.5}},
      {{20000, 2, 0.5}, 0, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    double out[3];
    ceos_doppler_terms(c.crt, 1000.0, c.setup, out);
    for (int k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(out[k], c.out[k]) << c.crt[0] << " " << c.setup << " " << k;
  }
}

TEST(Level0Framework, DeleteMarksTheState) {
  bin_state *s = new_bin_state();
  // The values compared are those a fresh state holds before a decoder has filled it.
  EXPECT_STREQ(s->satName, "Unknown");
  EXPECT_STREQ(s->beamMode, "STD");
  EXPECT_EQ(s->nBeams, 1);
  EXPECT_EQ(s->prfCode, -1);
  EXPECT_EQ(s->lookDir, 'R');
  delete_bin_state(s);
}

TEST(Level0Ers, StfLinesMatchPythonDecode) {
  TempDir dir;
  std::vector<uint8_t> file;
  ErsHeader h;
  // The second line has its sixth echo frame numbered 128, the number of a header frame, instead
  // of 134. Its data are intact, so the line must still decode in full and not be split there.
  for (int line = 0; line < 3; ++line)
    append_ers_stf_line(file, h, random_values(11232, 5, 10 + line), line == 1 ? 5 : -1);
  // a cut line at the end: not written
  file.resize(file.size() + 256 * 4, 0);
  const std::string raw = dir / "ers.raw";
  write_file(raw, file);
  readPulseFunc reader = nullptr;
  bin_state *s = ERS_decoder_init(raw.c_str(), (dir / "out.meta").c_str(), &reader);
  EXPECT_STREQ(s->satName, "ERS1");
  EXPECT_EQ(reader, &ERS_readNextPulse);
  // Has to precede the reading loop, because the reader adds its window rows to this file.
  writeTIRVOformat(s, (dir / "out.meta").c_str());
  std::vector<uint8_t> line(2 * static_cast<size_t>(s->nSamples));
  std::vector<uint8_t> img;
  s->linesWritten = 0;
  while (reader(s, line.data(), nullptr, nullptr)) {
    img.insert(img.end(), line.begin(), line.end());
    s->linesWritten++;
  }
  EXPECT_EQ(s->linesWritten, 3);
  delete_bin_state(s);
  write_file(dir / "out.img", img);
  // Each line takes 20 bytes from its header frame and 250 from each of 28 echo frames: 7020
  // bytes, or 11232 five-bit values, compared without any scaling.
  const std::string script = R"PY(
import numpy as np, sys
raw = np.fromfile(sys.argv[1], np.uint8)
img = np.fromfile(sys.argv[2], np.uint8)
out = []
for l in range(3):
    fr = raw[l * 29 * 256:(l + 1) * 29 * 256].reshape(29, 256)
    b = np.concatenate([fr[0, 236:256]] + [fr[k, 6:256] for k in range(1, 29)])
    bits = np.unpackbits(b).reshape(-1, 5)
    out.append((bits * [16, 8, 4, 2, 1]).sum(1).astype(np.uint8))
assert np.array_equal(np.concatenate(out), img)
)PY";
  write_file(dir / "check.py", script);
  EXPECT_EQ(
      std::system(
          ("/usr/bin/python3 " + (dir / "check.py") + " " + raw + " " + (dir / "out.img")).c_str()),
      0);
  // ERS rows come only at window changes: one row for an unchanged window
  const std::string fmt = slurp_text(dir / "out.fmt");
  char row[64];
  // The window start in pixels is 256 * 2.1094e-7 * 18962468, about 1023.985. The pass through
  // float gives the same rounding as the stored value.
  std::snprintf(row, sizeof row, "\n%-8d %12.3f %10.5g\n", 0,
                double(static_cast<float>(256 * 2.1094e-7 * 18962468.0)), 1.0);
  EXPECT_NE(fmt.find(row), std::string::npos) << fmt;
  EXPECT_EQ(fmt.find("\n1 "), std::string::npos) << fmt;
}

TEST(Level0Ers, StfWithoutHeaderFrameStops) {
  TempDir dir;
  // 0x81 is 129, the number of a first echo frame, so no frame carries the 128 of a header. The
  // search fails in the decoder's setup, before a pulse is read.
  write_file(dir / "empty.raw", std::vector<uint8_t>(256 * 3, 0x81));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        readPulseFunc reader;
        ERS_decoder_init((dir / "empty.raw").c_str(), (dir / "o.meta").c_str(), &reader);
      },
      testing::ExitedWithCode(1), "holds no header frame");
}
