// JERS-1 and ALOS: header packings, 3-bit unpacking, STC segments, and CEOS
// level-0 products judged by python3.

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

TEST(Level0Jers, HeaderPackings) {
  EXPECT_EQ(deInterlace(0x55, 0x55), 0xFF);
  EXPECT_EQ(deInterlace(0xAA, 0xAA), 0x00);
  EXPECT_EQ(deInterlace(0x41, 0x14), 0x96); // 1001 0110: a bits 6,0 and b bits 4,2
  const unsigned char eight[8] = {7, 0, 7, 0, 1, 2, 3, 4};
  unsigned char three[3];
  threeOfEight(eight, three);
  // 111 000 111 000 001 010 011 100
  EXPECT_EQ(three[0], 0xE3);
  EXPECT_EQ(three[1], 0x82);
  EXPECT_EQ(three[2], 0x9C);

  // header byte 0 = 0x0C: PRF code 6 and no PRF; window and STC from byte 2; AGC two ways
  const struct {
    unsigned char aux[12];
    int prf_code;
    double prf;
    int dwp_code, stc, agc;
  } cases[] = {
      {{0x0C, 0, 0x47, 0x15, 0, 0, 0, 0, 0, 1, 2, 3}, 6, -99.0, 7, 2, 5},
      {{0x04, 0, 0x1F, 0x80, 0x0A, 0, 0, 0, 0, 0, 0, 0}, 2, 1555.2, 31, 0, 26},
  };
  for (const auto &c : cases) {
    JRS_aux h;
    JRS_auxDecode(c.aux, &h);
    EXPECT_EQ(h.prfCode, c.prf_code);
    EXPECT_DOUBLE_EQ(h.prf, c.prf);
    EXPECT_EQ(h.dwpCode, c.dwp_code);
    EXPECT_DOUBLE_EQ(h.dwp, (c.dwp_code + 1) * 1e-5 - 1.3e-5);
    EXPECT_EQ(JRS_auxStc(&h), 10 * c.stc);
    EXPECT_EQ(h.agc, c.agc);
  }
}

TEST(Level0Jers, UnpackingTable) {
  const struct {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF}, {132, 132, 132, 132, 132, 132, 132, 132}},
      {{0x00, 0x00, 0x00}, {125, 125, 125, 125, 125, 125, 125, 125}},
      {{0xA8, 0x00, 0x00}, {132, 125, 125, 125, 125, 125, 125, 125}}, // group 101010
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> out(8);
    EXPECT_EQ(JERS_unpackBytes(c.in.data(), 3, out.data()), out.data() + 8);
    EXPECT_EQ(out, c.out);
  }
  // against the bit writer: I = g5 g3 g1, Q = g4 g2 g0
  const std::vector<uint8_t> iq = random_values(64, 3, 3);
  BitWriter bw;
  for (std::size_t k = 0; k < iq.size(); k += 2)
    for (int b = 2; b >= 0; --b) {
      bw.put((iq[k] >> b) & 1u, 1);
      bw.put((iq[k + 1] >> b) & 1u, 1);
    }
  std::vector<uint8_t> out(iq.size());
  JERS_unpackBytes(bw.bytes().data(), static_cast<int>(bw.bytes().size()), out.data());
  for (std::size_t k = 0; k < iq.size(); ++k)
    EXPECT_EQ(out[k], iq[k] + 125) << k;
}

TEST(Level0Jers, StcSegments) {
  bin_state *s = new_bin_state();
  JRS_init(s);
  s->iBias = s->qBias = 0;
  std::vector<uint8_t> line(2 * 6144, 1);
  JRS_stcCompensate(s, 0, line.data());
  // segment 0 up to sample 852 by 10, segment 1 from 853 to 1023 by 10 * 10^(1/20),
  // segment 9 (1 dB) cut at 6143: segment 10 starts past the line
  const struct {
    int sample, value;
  } cases[] = {{0, 10}, {852, 10}, {853, 11}, {1023, 11}, {1024, 12}, {6143, 11}};
  for (const auto &c : cases) {
    EXPECT_EQ(line[2 * c.sample], c.value) << c.sample;
    EXPECT_EQ(line[2 * c.sample + 1], c.value) << c.sample;
  }
  // an offset moves the segments: at 370 us only segment 10 (factor 10, 130 us) is left
  std::vector<uint8_t> late(2 * 6144, 1);
  JRS_stcCompensate(s, 370, late.data());
  EXPECT_EQ(late[0], 10);
  EXPECT_EQ(late[2 * 2218], 10);
  EXPECT_EQ(late[2 * 2219], 1);
  delete_bin_state(s);
}

namespace {

// python3: a JERS-1 line (samples 0..7 as I, Q pairs) with the offset and the
// STC gains for an offset S in microseconds, as byte values.
const char *kJersPy = R"PY(
import numpy as np
def jers_line(iq, S):
    f32 = np.float32
    fs, T = 17076000.0, [0, 50, 60, 80, 110, 150, 260, 300, 330, 350, 370, 500]
    G = [0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0]
    v = ((np.asarray(iq, np.int64) + 125) % 256).astype(np.float64).reshape(-1, 2)
    out = v.copy()
    for j in range(11):
        e = int(fs * (T[j + 1] - S) * 1e-6)
        if e < 0: continue
        s = int(fs * (T[j] - S) * 1e-6)
        if s > 6144: continue
        s, e = max(s, 0), min(e, 6144)
        g = float(f32(10) * f32(np.sqrt(np.exp(G[j] / 10 * 2.302585092994046))))
        for k, b in enumerate((127.845, 127.557)):
            out[s:e, k] = np.trunc(b + g * (v[s:e, k] - b))
    return (out.astype(np.int64) & 0xFF).astype(np.uint8).reshape(-1)
)PY";

constexpr int kJersLineBytes = 400 + 2 * 6144;

// Header bytes 0-8 spread as 3-bit values over line data 108-131, the first
// value in the top bits of each three bytes.
void put_ceos_header(unsigned char *line, const unsigned char aux[9]) {
  for (int g = 0; g < 3; ++g) {
    const unsigned w =
        (unsigned(aux[3 * g]) << 16) | (unsigned(aux[3 * g + 1]) << 8) | aux[3 * g + 2];
    for (int v = 0; v < 8; ++v)
      line[108 + 8 * g + v] = static_cast<unsigned char>((w >> (21 - 3 * v)) & 7u);
  }
}

class JersCeos : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_level0_jers_"};
  std::string base_ = dir_ / "scene";
  std::string out_ = dir_ / "out";

  void write(const std::string &mission, int records) {
    LeaderSpec l;
    l.mission = mission;
    write_leader(base_ + ".L", l);
    write_level0_data(
        base_ + ".D", records, kJersLineBytes, records, [](int r, unsigned char *line) {
          // PRF code 2, window code 9, STC offset 1 (10 us), AGC 4 + r dB
          const unsigned char aux[9] = {0x04,
                                        0,
                                        static_cast<unsigned char>(0x20 | 9),
                                        static_cast<unsigned char>(((4 + r) << 2) | 1),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
          put_ceos_header(line, aux);
          const std::vector<uint8_t> v = random_values(2 * 6144, 3, 300 + static_cast<unsigned>(r));
          std::copy(v.begin(), v.end(), line + 400);
        });
  }

  void import() {
    import_ceos(base_.c_str(), out_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
  }

  int judge(int lines, bool alos) {
    const std::string script = std::string(kJersPy) + R"PY(
import sys
d = np.fromfile(sys.argv[1], np.uint8)
img = np.fromfile(sys.argv[2], np.uint8).reshape(-1, 2 * 6144)
lines, alos = int(sys.argv[3]), sys.argv[4] == '1'
assert img.shape[0] == lines, img.shape
pos = int.from_bytes(d[8:12].tobytes(), 'big')
for l in range(lines):
    n = int.from_bytes(d[pos + 8:pos + 12].tobytes(), 'big')
    raw = d[pos + 592:pos + 592 + 2 * 6144]
    pos += n
    exp = raw if alos else jers_line(raw, 10)
    assert np.array_equal(img[l], exp), np.nonzero(img[l] != exp)[0][:5]
)PY";
    write_file(dir_ / "judge.py", script);
    return std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + base_ + ".D " + out_ +
                        ".img " + std::to_string(lines) + (alos ? " 1" : " 0"))
                           .c_str());
  }
};

} // namespace

TEST_F(JersCeos, JersProduct) {
  write("JERS-1", 3);
  import();
  EXPECT_EQ(judge(3, false), 0);
  // AGC 4, 5, 6 dB: under 3 dB apart, each change writes a row
  const std::string fmt = slurp_text(out_ + ".fmt");
  EXPECT_EQ(fmt.substr(0, fmt.find('\n')), "12288 0       ! Bytes per line, bytes per header.");
  EXPECT_NE(fmt.find("127.845000 127.557000"), std::string::npos);
  int rows = 0;
  for (std::size_t p = fmt.find("AGC Scaling\n"); (p = fmt.find('\n', p + 1)) != std::string::npos;)
    rows += p + 1 < fmt.size();
  EXPECT_EQ(rows, 3) << fmt;
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_STREQ(meta->general->sensor, "JERS1");
  EXPECT_EQ(meta->general->sample_count, 6144);
  meta_free(meta);
}

TEST_F(JersCeos, AlosKeepsSampleBytes) {
  write("ALOS", 2);
  import();
  EXPECT_EQ(judge(2, true), 0);
  EXPECT_NE(slurp_text(out_ + ".fmt").find("15.500000 15.500000"), std::string::npos);
}

namespace {

// Spreads the four bits of a nibble over bits 6, 4, 2 and 0.
uint32_t spread(unsigned n) {
  return ((n & 8u) << 3) | ((n & 4u) << 2) | ((n & 2u) << 1) | (n & 1u);
}

// A JERS-1 STF frame: header bytes 0-8 interleaved from bit 60, twelve sample
// blocks of 1024 values from bit 252, 6 bits apart. Header bytes 9-11 stay 0
// (their bits share frame bits with header byte 8's low half, also 0).
std::vector<uint8_t> jers_frame(const unsigned char aux[9], const std::vector<uint8_t> &iq) {
  BitWriter bw;
  bw.put(0, 30);
  bw.put(0, 30);
  for (int i = 0; i < 9; ++i) {
    bw.put(spread(aux[i] >> 4), 8);
    bw.put(spread(aux[i] & 15u), 8);
  }
  bw.put(0, 24);
  bw.put(0, 24);
  for (int k = 0; k < 12; ++k) {
    for (int v = 0; v < 512; ++v) {
      const unsigned i = iq[1024 * k + 2 * v], q = iq[1024 * k + 2 * v + 1];
      for (int b = 2; b >= 0; --b) {
        bw.put((i >> b) & 1u, 1);
        bw.put((q >> b) & 1u, 1);
      }
    }
    bw.put(0, 6);
  }
  std::vector<uint8_t> f = bw.bytes();
  f.resize(4660, 0);
  return f;
}

} // namespace

TEST(Level0Jers, StfFramesMatchPython) {
  qor_test::TempDir dir{"qor_level0_jstf_"};
  const std::string raw = dir / "scene";
  write_file(raw + ".par",
             std::string("prep_block {\n  sensor {\n    beam {\n      PRF: 1530.1\n"
                         "    }\n  }\n  location {\n    line: 0\n    range_gate: 0.0055\n"
                         "  }\n}\n"));
  std::vector<uint8_t> file, values;
  for (int l = 0; l < 3; ++l) {
    // PRF code 6 (no PRF: the parameter file gives it), window 9, STC offset 2, AGC 5 dB
    const unsigned char aux[9] = {0x0C, 0, 0x40 | 9, (5 << 2) | 1, 0, 0, 0, 0, 0x30};
    const std::vector<uint8_t> iq = random_values(2 * 6144, 3, 40 + l);
    const std::vector<uint8_t> f = jers_frame(aux, iq);
    file.insert(file.end(), f.begin(), f.end());
    values.insert(values.end(), iq.begin(), iq.end());
  }
  file.resize(file.size() + 1000, 0); // a cut frame ends the data
  write_file(raw, file);
  write_file(dir / "values", values);
  readPulseFunc reader = nullptr;
  bin_state *s = JRS_decoder_init(raw.c_str(), (dir / "out.meta").c_str(), &reader);
  EXPECT_DOUBLE_EQ(s->prf, 1530.1);
  EXPECT_DOUBLE_EQ(s->rangeGate, 0.0055);
  EXPECT_EQ(s->dwpCode, 9);
  std::vector<uint8_t> line(2 * 6144), img;
  int lines = 0;
  while (reader(s, line.data(), nullptr, nullptr)) {
    img.insert(img.end(), line.begin(), line.end());
    ++lines;
  }
  EXPECT_EQ(lines, 3);
  delete_bin_state(s);
  write_file(dir / "out.img", img);
  const std::string script = std::string(kJersPy) + R"PY(
import sys
iq = np.fromfile(sys.argv[1], np.uint8).reshape(3, -1)
img = np.fromfile(sys.argv[2], np.uint8).reshape(3, -1)
for l in range(3):
    assert np.array_equal(img[l], jers_line(iq[l], 20)), l
)PY";
  write_file(dir / "judge.py", script);
  EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir / "judge.py") + " " + (dir / "values") + " " +
                         (dir / "out.img"))
                            .c_str()),
            0);
}

// The frame counter of the header (bytes 9-11, interleaved from frame bit
// 198): each line tells it, and the look-ahead the next frame's without
// taking that frame.
TEST(Level0Jers, StfLineCounterAndLookAhead) {
  qor_test::TempDir dir{"qor_level0_jcount_"};
  const std::string raw = dir / "scene";
  write_file(raw + ".par", std::string("prep_block {\n  sensor {\n    beam {\n      PRF: 1530.1\n"
                                       "    }\n  }\n}\n"));
  const uint32_t counters[] = {0xFFFFFE, 0xFFFFFF, 1};
  std::vector<uint8_t> file;
  for (const uint32_t c : counters) {
    const unsigned char aux[9] = {0x04, 0, 9, 1, 0, 0, 0, 0, 0};
    std::vector<uint8_t> f = jers_frame(aux, random_values(2 * 6144, 3, 5));
    BitWriter bw;
    for (int k = 2; k >= 0; --k) {
      const unsigned byte = (c >> (8 * k)) & 0xFFu;
      bw.put(spread(byte >> 4), 8);
      bw.put(spread(byte & 15u), 8);
    }
    for (int b = 0; b < 48; ++b) { // the 48 bits at frame bit 198
      const int bit = (bw.bytes()[std::size_t(b / 8)] >> (7 - b % 8)) & 1;
      uint8_t &dst = f[std::size_t((198 + b) / 8)];
      const uint8_t mask = static_cast<uint8_t>(0x80u >> ((198 + b) % 8));
      dst = static_cast<uint8_t>(bit ? dst | mask : dst & ~mask);
    }
    file.insert(file.end(), f.begin(), f.end());
  }
  write_file(raw, file);
  readPulseFunc reader = nullptr;
  bin_state *s = JRS_decoder_init(raw.c_str(), (dir / "out.meta").c_str(), &reader);
  std::vector<uint8_t> line(2 * 6144);
  const int64_t next[] = {0xFFFFFF, 1, -1};
  for (int l = 0; l < 3; ++l) {
    ASSERT_EQ(reader(s, line.data(), nullptr, nullptr), 1);
    EXPECT_EQ(s->lineCounter, counters[l]);
    EXPECT_EQ(s->counterWrap, int64_t{1} << 24);
    ASSERT_NE(s->peekLineCounter, nullptr);
    EXPECT_EQ(s->peekLineCounter(s), next[l]);
  }
  EXPECT_EQ(reader(s, line.data(), nullptr, nullptr), 0);
  delete_bin_state(s);
}

TEST(Level0Jers, PulseDecodeWithoutGainsAndDiagnosticPrint) {
  const unsigned char aux[9] = {0x0C, 0, 0x40 | 9, (5 << 2) | 1, 0, 0, 0, 0, 0x30};
  const std::vector<uint8_t> iq = random_values(2 * 6144, 3, 77);
  const std::vector<uint8_t> f = jers_frame(aux, iq);
  std::vector<uint8_t> line(2 * 6144);
  EXPECT_EQ(decodePulse(f.data(), line.data()), line.data() + line.size());
  for (std::size_t k = 0; k < iq.size(); ++k)
    ASSERT_EQ(line[k], iq[k] + 125) << k;

  // the compensation of a shorter line stops at its own end
  bin_state *s = new_bin_state();
  JRS_init(s);
  s->iBias = s->qBias = 0;
  std::vector<uint8_t> ones(2 * 1000 + 2, 1);
  JRS_stcCompensate(s, 0, ones.data(), 1000);
  EXPECT_EQ(ones[2 * 852], 10);
  EXPECT_EQ(ones[2 * 999], 11);
  EXPECT_EQ(ones[2 * 1000], 1); // past the line: untouched
  delete_bin_state(s);

  unsigned char header[12] = {0x0C, 0, 0x40 | 9, (5 << 2) | 1, 0, 0, 0, 0, 0x30, 0, 0, 12};
  JRS_aux h{};
  JRS_auxDecode(header, &h);
  char text[256] = {};
  FILE *out = fmemopen(text, sizeof text, "w");
  JRS_auxPrint(&h, out);
  std::fclose(out);
  EXPECT_STREQ(text, "\ndwp_code=9,prf_code=6,dwp=0.000087,prf=-99.000000\n"
                     "stcOffset=2, agc=5, frame counter=12\n");
}
