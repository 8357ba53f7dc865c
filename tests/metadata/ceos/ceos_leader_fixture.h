#ifndef QOR_TESTS_CEOS_LEADER_FIXTURE_H
#define QOR_TESTS_CEOS_LEADER_FIXTURE_H

// Leader records for product-level tests, written by position as the
// record layouts give them: a leader file descriptor and a data set summary
// record with plausible common values; each test adds what it needs.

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
      .A(68, 32, "1996-03-15T10:00:00.000")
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

} // namespace ceos_fixture

#endif // QOR_TESTS_CEOS_LEADER_FIXTURE_H
