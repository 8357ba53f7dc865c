#ifndef QOR_TESTS_LEVEL0_FIXTURE_H
#define QOR_TESTS_LEVEL0_FIXTURE_H

// Level-0 inputs for the tests, written from the downlink layouts with a bit
// writer of their own: ERS STF frames and CEOS level-0 products (leader with
// descriptor, summary and platform position; data file of signal records).

#include "../../metadata/ceos/ceos_leader_fixture.h"

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace level0_test {

// Appends values most significant bit first.
class BitWriter {
public:
  // Up to 32 bits.
  void put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (nbits_ % 8 == 0)
        bytes_.push_back(0);
      if ((value >> b) & 1u)
        bytes_.back() |= static_cast<uint8_t>(0x80u >> (nbits_ % 8));
      ++nbits_;
    }
  }
  const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
  long nbits_ = 0;
};

inline void put_be(std::vector<uint8_t> &b, std::size_t pos, uint32_t v, int nbytes) {
  for (int k = 0; k < nbytes; ++k)
    b[pos + k] = static_cast<uint8_t>(v >> (8 * (nbytes - 1 - k)));
}

// The 230-byte ERS echo header.
struct ErsHeader {
  uint32_t binary_time = 123456;
  uint32_t format_counter = 0; // one count a line
  int dwp_code = 256;
  int prf_code = 2604;
  int rf_atten = 30;
};

inline std::vector<uint8_t> ers_header(const ErsHeader &h) {
  std::vector<uint8_t> b(230, 0);
  put_be(b, 12, h.binary_time, 4);
  put_be(b, 18, h.format_counter, 4);
  put_be(b, 22, static_cast<uint32_t>(h.dwp_code), 2);
  put_be(b, 24, static_cast<uint32_t>(h.prf_code), 2);
  b[27] = static_cast<uint8_t>(h.rf_atten);
  return b;
}

// One ERS STF line: a header frame and 28 echo frames carrying `values`
// (11232 five-bit values, I and Q alternating).
inline void append_ers_stf_line(std::vector<uint8_t> &file, const ErsHeader &h,
                                const std::vector<uint8_t> &values, int bad_echo_frame = -1) {
  BitWriter bw;
  for (uint8_t v : values)
    bw.put(v, 5);
  const std::vector<uint8_t> &echo = bw.bytes(); // 7020 bytes
  std::vector<uint8_t> f(256, 0);
  f[0] = 0xFA, f[1] = 0xF3, f[2] = 0x20;
  f[3] = 128;
  const std::vector<uint8_t> hdr = ers_header(h);
  std::copy(hdr.begin(), hdr.end(), f.begin() + 6);
  std::copy(echo.begin(), echo.begin() + 20, f.begin() + 236);
  file.insert(file.end(), f.begin(), f.end());
  for (int k = 0; k < 28; ++k) {
    std::vector<uint8_t> e(256, 0);
    e[3] = static_cast<uint8_t>(k == bad_echo_frame ? 128 : 129 + k);
    std::copy(echo.begin() + 20 + 250 * k, echo.begin() + 20 + 250 * (k + 1), e.begin() + 6);
    file.insert(file.end(), e.begin(), e.end());
  }
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::vector<uint8_t> random_values(std::size_t n, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &x : v)
    x = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
  return v;
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A CEOS level-0 leader: descriptor, summary (mission, cross-track Doppler
// terms in Hz, sensor identifier) and a platform position record.
struct LeaderSpec {
  std::string mission = "ERS-1";
  double dop[3] = {100.0, 0.01, 0.0};
  std::string sensor_id = "";
  std::string sys_id = "PGS";
};

inline void write_leader(const std::string &path, const LeaderSpec &l) {
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  CeosRecordBuilder &d = ceos_fixture::add_dssr(w, "ESRIN", l.mission, "SAR RAW SIGNAL");
  d.A(412, 32, l.sensor_id).A(1062, 8, l.sys_id).A(100, 16, "DESCENDING");
  d.A(1814, 24, "15-MAR-1996 09:59:58.000");
  for (int k = 0; k < 3; ++k)
    d.F(1478 + 16 * k, 16, l.dop[k], 6);
  ceos_fixture::add_ppdr(w);
  w.write(path);
}

// A CEOS level-0 data file of one signal record for each of `numbers` (its
// CEOS line number, record bytes 12-15; 0 leaves it out), each `line_bytes`
// bytes after the 192-byte prefix, filled by `fill(record index, line data)`.
template <class Fill>
void write_level0_records(const std::string &path, const std::vector<uint32_t> &numbers,
                          int line_bytes, int declared_lines, Fill fill) {
  CeosFileWriter w;
  const int reclen = 192 + line_bytes;
  CeosRecordBuilder &iof = w.add(720, 192);
  iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
  iof.I(180, 6, declared_lines).I(186, 6, reclen);
  iof.I(216, 4, 8).I(220, 4, 2).I(224, 4, 2).I(244, 4, 0).I(256, 4, 0);
  iof.I(276, 4, 192).I(288, 4, 0).A(400, 28, "COMPLEX INTEGER*2");
  for (std::size_t r = 0; r < numbers.size(); ++r) {
    CeosRecordBuilder &rec = w.add(static_cast<std::size_t>(reclen), 10);
    for (int k = 0; k < 4; ++k)
      rec.data()[12 + k] = static_cast<unsigned char>(numbers[r] >> (24 - 8 * k));
    fill(static_cast<int>(r), rec.data() + 192);
  }
  w.write(path);
}

// The same with `records` records without line numbers.
template <class Fill>
void write_level0_data(const std::string &path, int records, int line_bytes, int declared_lines,
                       Fill fill) {
  write_level0_records(path, std::vector<uint32_t>(static_cast<std::size_t>(records), 0),
                       line_bytes, declared_lines, fill);
}

inline std::vector<uint8_t> slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string slurp_text(const std::string &path) {
  std::vector<uint8_t> b = slurp(path);
  return {b.begin(), b.end()};
}

} // namespace level0_test

#endif // QOR_TESTS_LEVEL0_FIXTURE_H
