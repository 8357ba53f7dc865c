#ifndef QOR_TESTS_CEOS_LEADER_FIXTURE_H
#define QOR_TESTS_CEOS_LEADER_FIXTURE_H

// Leader records for product-level tests, written by position as the
// record layouts give them: a leader file descriptor and a data set summary
// record with plausible common values; each test adds what it needs.

#include <cmath>
#include <string>

#include "ceos_product_writer.h"

namespace ceos_fixture {

// The leader's own file descriptor (type 192), 720 bytes.
inline CeosRecordBuilder &add_descriptor(CeosFileWriter &w) {
  CeosRecordBuilder &r = w.add(720, 192);
  r.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
  return r;
}

// A data set summary record (type 10) of `length` bytes with the given
// facility, mission and product type.
inline CeosRecordBuilder &add_dssr(CeosFileWriter &w, const std::string &fac_id,
                                   const std::string &mission, const std::string &product_type,
                                   std::size_t length = 4096) {
  CeosRecordBuilder &r = w.add(length, 10);
  r.I(12, 4, 1)
      .I(16, 4, 1)
      .A(20, 16, "PRODUCT")
      .A(68, 32, "19960315100000000")
      .F(116, 16, 45.0)
      .F(132, 16, -120.0)
      .F(180, 16, 6378.137)
      .F(196, 16, 6356.7523)
      .F(324, 8, 500.0, 1)
      .F(332, 8, 400.0, 1)
      .I(388, 4, 1)
      .A(396, 16, mission)
      .A(444, 8, "4711")
      .F(452, 8, 45.0, 3)
      .F(476, 8, 90.0, 3)
      .F(484, 8, 23.0, 3)
      .F(500, 16, 0.0566)
      .F(710, 16, 18.96)
      .F(726, 16, 5.5)
      .F(934, 16, 1679.9)
      .A(1046, 16, fac_id)
      .A(1062, 8, "PGS")
      .A(1070, 8, "VERS1.0")
      .A(1110, 32, product_type)
      .F(1174, 16, 1.0)
      .F(1190, 16, 1.0)
      .F(1686, 16, 12.5)
      .F(1702, 16, 12.5);
  return r;
}

// A platform position record of a circular orbit of radius 7150 km in the
// earth-fixed frame, descending through latitude 45 degrees on the meridian
// `lon` at 10:00:00 of 15 March 1996: `count` vectors 30 s apart, the first
// `before` seconds before that time.
inline CeosRecordBuilder &add_ppdr(CeosFileWriter &w, double lon = -116.0, int count = 9,
                                   double before = 120.0) {
  constexpr double kRadius = 7150000.0;
  const double omega = std::sqrt(3.986004418e14 / kRadius) / kRadius;
  CeosRecordBuilder &r = w.add(386 + 132 * count + 200, 30);
  r.I(140, 4, count)
      .I(144, 4, 1996)
      .I(148, 4, 3)
      .I(152, 4, 15)
      .I(156, 4, 75)
      .F(160, 22, 36000.0 - before, 6)
      .F(182, 22, 30.0, 6)
      .A(204, 64, "EARTH CENTERED ROTATING")
      .F(268, 22, 0.0);
  const double l = lon * M_PI / 180.0;
  for (int k = 0; k < count; ++k) {
    const double t = -before + 30.0 * k;
    const double u = M_PI / 4 - omega * t; // latitude falls: descending
    const double pv[6] = {kRadius * std::cos(u) * std::cos(l),
                          kRadius * std::cos(u) * std::sin(l),
                          kRadius * std::sin(u),
                          kRadius * omega * std::sin(u) * std::cos(l),
                          kRadius * omega * std::sin(u) * std::sin(l),
                          -kRadius * omega * std::cos(u)};
    for (int j = 0; j < 6; ++j)
      r.F(386 + 132 * k + 22 * j, 22, pv[j], 6);
  }
  return r;
}

// The data file: an imagery options record for `lines` lines of `samples`
// 16-bit amplitudes behind 192 prefix bytes, and the first line's record,
// whose prefix gives its time of day (ms) at byte 44 and the chirp rate at
// byte 76.
inline void write_data_file(const std::string &path, int lines = 1000, int samples = 800,
                            int first_ms = 35998000) {
  CeosFileWriter w;
  const int reclen = 192 + 2 * samples;
  CeosRecordBuilder &iof = w.add(720, 192);
  iof.A(12, 2, "A")
      .I(180, 6, lines)
      .I(186, 6, reclen)
      .I(216, 4, 16)
      .I(220, 4, 1)
      .I(224, 4, 2)
      .I(244, 4, 0)
      .I(256, 4, 0)
      .I(276, 4, 192)
      .I(288, 4, 0)
      .A(400, 28, "UNSIGNED INTEGER*2");
  CeosRecordBuilder &line = w.add(static_cast<std::size_t>(reclen), 10);
  unsigned char *b = line.data();
  const unsigned ms = static_cast<unsigned>(first_ms);
  b[44] = static_cast<unsigned char>(ms >> 24);
  b[45] = static_cast<unsigned char>(ms >> 16);
  b[46] = static_cast<unsigned char>(ms >> 8);
  b[47] = static_cast<unsigned char>(ms);
  b[77] = 7; // chirp rate
  w.write(path);
}

} // namespace ceos_fixture

#endif // QOR_TESTS_CEOS_LEADER_FIXTURE_H
