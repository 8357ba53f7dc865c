// RADARSAT-1: header fields, beams, replica file and a CEOS level-0 product
// judged by python3.

#include "import_ceos.h"
#include "level0.h"
#include "qor_meta.h"

#include "../../common/test_temp_dir.h"
#include "level0_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace level0_test;

namespace {

// The unpacked values of one header; a test changes only the fields it is about. The defaults
// describe a single beam, no replica and a window of 6 * (291 + 1) = 1752 samples. Nothing clips
// the values, so each must fit the bits rsat_header gives it: adc 0 to 3, win_start and win_len up
// to 4095, rx_agc up to 63, ms and frac up to 1023. A larger one would spill into its neighbour or
// lose its top bits.
struct RsatHeader {
  int beams_minus_1 = 0, adc = 1, pri = 2365, beam_pos = 0, win_start = 100, win_len = 291;
  int beam_seq = 5, replica = 0, rx_agc = 3, imaging = 4;
  int seconds = 4000, ms = 500, frac = 512;
};

std::vector<uint8_t> rsat_header(const RsatHeader &h) {
  std::vector<uint8_t> b(50, 0);
  b[8] = static_cast<uint8_t>(h.imaging << 5);
  put_be(b, 18, static_cast<uint32_t>(h.beam_seq), 2);
  b[22] = static_cast<uint8_t>((h.beams_minus_1 << 6) | (h.adc << 4));
  // The PRI code takes 13 bits over two bytes: 2365 = 73 * 32 + 29, so byte 25 is 73 and byte 26
  // is 29 << 3 = 0xE8, with the beam position below it.
  b[25] = static_cast<uint8_t>(h.pri / 32);
  b[26] = static_cast<uint8_t>(((h.pri % 32) << 3) | (h.beam_pos << 1));
  b[27] = static_cast<uint8_t>(h.win_start / 16);
  b[28] = static_cast<uint8_t>((h.win_start % 16) << 4);
  b[29] = static_cast<uint8_t>(h.win_len / 16);
  b[30] = static_cast<uint8_t>((h.win_len % 16) << 4);
  // The time runs over bytes 44 to 48 without gaps: 17 bits of seconds (a day has 86400), 10 of
  // milliseconds and 10 of 1/1024 ms. The defaults 4000, 500 and 512 give 0x00, 0xFA, 0x07, 0xD2,
  // 0x00.
  b[44] = static_cast<uint8_t>(h.seconds >> 12);
  b[45] = static_cast<uint8_t>(h.seconds >> 4);
  b[46] = static_cast<uint8_t>(((h.seconds & 0xF) << 4) | (h.ms >> 6));
  b[47] = static_cast<uint8_t>(((h.ms & 0x3F) << 2) | (h.frac >> 8));
  b[48] = static_cast<uint8_t>(h.frac);
  // The replica flag lands on bit 0x40, the bit the python judge tests to find where the echo
  // starts.
  b[49] = static_cast<uint8_t>((h.replica << 6) | h.rx_agc);
  return b;
}

} // namespace

TEST(Level0Rsat, HeaderExamples) {
  RsatHeader rh;
  rh.replica = 1;
  std::vector<uint8_t> bytes = rsat_header(rh);
  // The packed bytes are checked before the decoder sees them, so that an error in rsat_header
  // shows up here and not as a wrong decoded value.
  EXPECT_EQ(bytes[22], 0x10);
  EXPECT_EQ(bytes[25], 73);
  EXPECT_EQ(bytes[26], 0xE8);
  EXPECT_EQ(bytes[29], 0x12);
  EXPECT_EQ(bytes[30], 0x30);
  RSAT_aux h;
  h.period = 0;
  RSAT_decodeAux(bytes.data(), &h);
  // The pulse period is 6 * 2365 + 12 = 14202 sample times of about 54.15 ns, or 769.05
  // microseconds.
  EXPECT_NEAR(h.prf, 1.0 / ((6 * 2365 + 12) * 5.415094033107885e-8), 1e-9);
  EXPECT_NEAR(h.prf, 1300.30, 0.01);
  EXPECT_EQ(h.rxLen, 1752);
  // A frac of 512 is half a millisecond, which makes the time 4000.5005 s.
  EXPECT_NEAR(h.timeOfDay, 4000 + (500 + 0.5) / 1000, 1e-9);
  bin_state *s = new_bin_state();
  RSAT_init(s);
  RSAT_auxUpdate(&h, s);
  EXPECT_EQ(s->nSamples, 1752);
  EXPECT_EQ(s->nValidSamples, 930);
  EXPECT_EQ(s->pulsesInAir, 8);
  EXPECT_STREQ(s->beamMode, "ST5");
  // With 8 pulses in the air, the echo in the window belongs to a pulse sent 8 periods earlier, so
  // 8 / prf (about 6.15 ms) is added to the window's start.
  EXPECT_DOUBLE_EQ(s->rangeGate, h.rxStart + 8 / h.prf - 4.04e-6);
  EXPECT_EQ(s->nLooks, 3);
  EXPECT_DOUBLE_EQ(s->chirpSlope, -416190000000.0);
  // the long beam name fits the state
  rh.beam_seq = 11;
  // The same state is updated a second time, so the longer name has to replace "ST5".
  bytes = rsat_header(rh);
  RSAT_decodeAux(bytes.data(), &h);
  RSAT_auxUpdate(&h, s);
  EXPECT_STREQ(s->beamMode, "WD2_Recorded");
  EXPECT_EQ(s->nBeams, 1);
  delete_bin_state(s);

  // sample conversion: two's complement to offset binary, CEOS bytes by their low 4 bits
  const unsigned char in[3] = {0x7F, 0x80, 0x1F};
  unsigned char out[6];
  // Each byte gives two samples, the high nibble first, and conversion flips a nibble's top bit:
  // 0x7F splits into 7 and 15, which become 15 and 7.
  RSAT_unpackBytes(in, 3, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{15, 7, 0, 8, 9, 7}));
  // One sample per byte this time, so only the first three elements of out are rewritten and
  // compared.
  RSAT_unpackCeosBytes(in, 3, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{7, 8, 7}));
}

TEST(Level0Rsat, RefusedTimingHeaders) {
  const struct {
    int adc, beam_seq;
    const char *message;
  } cases[] = {{3, 5, "unknown ADC rate"}, {1, 25, "names beam 25"}};
  for (const auto &c : cases) {
    RsatHeader rh;
    rh.adc = c.adc;
    rh.beam_seq = c.beam_seq;
    const std::vector<uint8_t> bytes = rsat_header(rh);
    // The death test matches its pattern against stderr alone, so the child points stdout there to
    // have printed messages seen. The flush comes first; otherwise text still buffered from the
    // parent would go to stderr too.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          RSAT_aux h;
          h.period = 0;
          RSAT_decodeAux(bytes.data(), &h);
          bin_state *s = new_bin_state();
          RSAT_auxUpdate(&h, s);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

namespace {

class RsatCeos : public ::testing::Test {
protected:
  // Declared before base_ and out_, whose initialisers use it: members are initialised in the
  // order of declaration.
  qor_test::TempDir dir_{"qor_level0_rsat_"};
  std::string base_ = dir_ / "scene";
  std::string out_ = dir_ / "out";
  static constexpr int kReplicaBytes = 2 * 822; // ADC rate 1
  // 50 + 1644 + 3504 = 5198 bytes for every record. In record 0, which has no replica, the echo
  // starts right after the header and the last 1644 bytes are left over.
  static constexpr int kLineBytes = 50 + kReplicaBytes + 2 * 1752;

  // records 1 and 2 carry a replica whose first three samples sit on the bias
  void write(int beams_minus_1 = 0) {
    LeaderSpec l;
    l.mission = "RSAT-1";
    write_leader(base_ + ".L", l);
    write_level0_data(base_ + ".D", 3, kLineBytes, 3, [beams_minus_1](int r, unsigned char *line) {
      RsatHeader h;
      h.beams_minus_1 = beams_minus_1;
      h.replica = r >= 1;
      h.rx_agc = 2 + r;
      const std::vector<uint8_t> hdr = rsat_header(h);
      std::copy(hdr.begin(), hdr.end(), line);
      const std::vector<uint8_t> v = random_values(kReplicaBytes + 2 * 1752, 4, 500 + r);
      std::copy(v.begin(), v.end(), line + 50);
      // Less the bias of 7.5 these samples are 0.5 and -0.5, within the judge's limit of 1. The
      // fourth sample is random and may fall there as well, so the judge looks for the first
      // sample to keep instead of assuming three dropped.
      for (int k = 0; k < 6; ++k)
        line[50 + k] = k % 2 ? 15 : 0; // converted: 7 and 8
      // This is the Q byte of the fourth sample. Conversion must use its low 4 bits only, since
      // the judge's table has 16 entries.
      line[50 + 7] |= 0x30;            // high bits past the table
    });
  }

  void import() {
    import_ceos(base_.c_str(), out_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
  }
};

} // namespace

TEST_F(RsatCeos, ProductWithReplica) {
  write();
  import();
  // The judge steps over the first record by its big-endian length and takes the samples of the
  // next three from byte 192 on. It compares each image line with its own conversion, then the
  // replica file with the replica of record 1, the first that carries one.
  const std::string script = R"PY(
import numpy as np, sys
d = np.fromfile(sys.argv[1], np.uint8)
img = np.fromfile(sys.argv[2], np.uint8).reshape(-1, 2 * 1752)
cv = np.array([8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7], np.uint8)
pos = int.from_bytes(d[8:12].tobytes(), 'big')
recs = []
for _ in range(3):
    n = int.from_bytes(d[pos + 8:pos + 12].tobytes(), 'big'); recs.append(d[pos + 192:pos + n]); pos += n
assert img.shape[0] == 3
for l, r in enumerate(recs):
    start = 50 + (2 * 822 if r[49] & 0x40 else 0)
    assert np.array_equal(img[l], cv[r[start:start + 2 * 1752] & 15]), l
rep = cv[recs[1][50:50 + 2 * 822] & 15].astype(float).reshape(-1, 2) - 7.5
keep = np.argmax(~((abs(rep[:, 0]) < 1) & (abs(rep[:, 1]) < 1)))
lines = open(sys.argv[3]).read().splitlines()
assert int(lines[0].split()[0]) == 822 - keep, (lines[0], keep)
got = np.array([[float(x) for x in t.split('\t')] for t in lines[1:]])
assert np.array_equal(got, rep[keep:])
)PY";
  write_file(dir_ / "judge.py", script);
  // A failed assert makes python exit with a nonzero status, so 0 means that every check passed.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + base_ + ".D " + out_ +
                         ".img " + out_ + ".replica")
                            .c_str()),
            0);
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_STREQ(meta->general->sensor, "RSAT1");
  EXPECT_STREQ(meta->general->mode, "ST5");
  EXPECT_EQ(meta->general->sample_count, 1752);
  meta_free(meta);
}

TEST_F(RsatCeos, ScanSarIsRefused) {
  // One more beam than the default in every header makes the product ScanSAR.
  write(1);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import();
      },
      testing::ExitedWithCode(1), "Unable to import level 0 ScanSAR data");
}

TEST_F(RsatCeos, ReplicaWriterScalesTheValues) {
  write();
  import(); // the set-up's replica, at scale 1
  bin_state *s = new_bin_state();
  RSAT_init(s);
  // Set by hand because this state has not gone through an import; it is the sampling rate of ADC
  // rate 1, as in the headers written above.
  s->fs = 1.0 / 5.415094033107885e-8;
  s->inFile = openCeos(base_.c_str(), out_.c_str(), s);
  // The replica file takes its name from the metadata name: half.meta leads to half.replica, which
  // the judge reads.
  RSAT_writeCeosReplica(s, base_.c_str(), (dir_ / "half.meta").c_str(), 0.5f);
  delete_bin_state(s);
  // Scaling may change the values but not which samples are kept, so the sample counts must agree
  // and each value must be half of the first file's.
  const std::string judge = R"PY(
import sys
a = open(sys.argv[1]).read().splitlines()
b = open(sys.argv[2]).read().splitlines()
assert a[0] == b[0], (a[0], b[0])
for x, y in zip(a[1:], b[1:]):
    fx = [float(v) for v in x.split('\t')]
    fy = [float(v) for v in y.split('\t')]
    assert all(abs(0.5 * p - q) < 1e-6 for p, q in zip(fx, fy)), (x, y)
assert len(a) == len(b) == 1 + int(a[0].split()[0])
)PY";
  write_file(dir_ / "judge.py", judge);
  EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + out_ + ".replica " +
                         (dir_ / "half.replica"))
                            .c_str()),
            0);
}

TEST(Level0Rsat, StfReplicaOverThreeFrames) {
  qor_test::TempDir dir{"qor_level0_rstf_"};
  // one line's frames: a first frame carrying the header and 261 replica
  // bytes, then two middle frames of 311 bytes each (883 >= 822 bytes)
  RsatHeader rh;
  rh.replica = 1;
  const std::vector<uint8_t> hdr = rsat_header(rh);
  const std::vector<uint8_t> stream = random_values(883, 8, 9);
  // Each frame of 323 bytes holds its data in bytes 10 to 320. The 50 header bytes take the start
  // of the first frame's data, which leaves 311 - 50 = 261 for the replica.
  std::vector<uint8_t> file(3 * 323, 0);
  for (int k = 0; k < 3; ++k) {
    uint8_t *fr = file.data() + 323 * k;
    fr[9] = 1;                               // a data frame
    fr[5] = static_cast<uint8_t>(k ? 4 : 0); // first, then middle frames
  }
  std::copy(hdr.begin(), hdr.end(), file.begin() + 10);
  std::vector<uint8_t> rep(stream);
  rep[0] = 0xF0; // converts to 7 and 8: on the bias, dropped
  rep[1] = 0x33; // 11 and 11: kept
  // The replica is cut at 261 and 572 = 261 + 311, so the writer has to join the pieces across
  // frames without a lost or doubled byte. The last 61 of the 883 bytes are beyond the 822 it
  // needs.
  std::copy(rep.begin(), rep.begin() + 261, file.begin() + 60);
  std::copy(rep.begin() + 261, rep.begin() + 572, file.begin() + 323 + 10);
  std::copy(rep.begin() + 572, rep.end(), file.begin() + 646 + 10);
  write_file(dir / "scene.raw", file);

  bin_state *s = new_bin_state();
  RSAT_init(s);
  s->fs = 1.0 / 5.415094033107885e-8; // 822 replica samples
  openBinary(s, (dir / "scene.raw").c_str());
  RSAT_writeReplica(s, (dir / "scene.raw").c_str(), (dir / "out.meta").c_str(), 2.0f);
  delete_bin_state(s);
  const std::string judge = R"PY(
import numpy as np, sys
cv = np.array([8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7])
d = np.fromfile(sys.argv[1], np.uint8)
stream = np.concatenate([d[60:321], d[323 + 10:323 + 321], d[646 + 10:646 + 321]])[:822]
iq = np.stack([cv[stream >> 4], cv[stream & 15]], 1).astype(float) - 7.5
lines = open(sys.argv[2]).read().splitlines()
assert lines[0] == '821   ! Number of samples in reference function; I and Q data follow.', lines[0]
got = np.array([[float(v) for v in t.split('\t')] for t in lines[1:]])
assert np.allclose(got, 2 * iq[1:]), (got[:3], iq[1:4])
)PY";
  write_file(dir / "judge.py", judge);
  EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir / "judge.py") + " " + (dir / "scene.raw") +
                         " " + (dir / "out.replica"))
                            .c_str()),
            0);
  unsigned char two[2];
  // The returned pointer is just past the two values written, so calls can be chained along a
  // buffer.
  EXPECT_EQ(RSAT_convertSignalBytes(0x7F, two), two + 2);
  EXPECT_EQ(two[0], 15);
  EXPECT_EQ(two[1], 7);
}
