// Random and truncated records of every kind through every coder: nothing
// may be read or written outside the record buffer or the structure (the
// test suite runs under the address and undefined-behaviour sanitizers).

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../fuzz/ceos_records_input.h"
#include "ceos_record_check.h"

namespace {

// Characters that make numbers: most fields then hold a count or a value.
constexpr char kNumberish[] = "0123456789 9999999 -+.ED";

// A record buffer as the getters hand it out: max(16920, header length)
// bytes, the record's content up to its length and zeros after it.
std::vector<unsigned char> random_record(std::mt19937 &rng, int round) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kNumberish - 2);
  std::size_t length;
  switch (round % 4) {
  case 0:
    length = 0;
    break; // no length
  case 1:
    length = std::uniform_int_distribution<std::size_t>(1, 600)(rng);
    break; // truncated
  case 2:
    length = std::uniform_int_distribution<std::size_t>(600, 16920)(rng);
    break;
  default:
    length = std::uniform_int_distribution<std::size_t>(16920, 40000)(rng);
    break;
  }
  std::vector<unsigned char> record(std::max<std::size_t>(length, CEOS_MIN_RECORD_BUFFER), 0);
  const std::size_t content = length ? length : record.size();
  const bool numbers = round % 3 != 0;
  for (std::size_t i = 12; i < content; ++i)
    record[i] = numbers ? static_cast<unsigned char>(kNumberish[pick(rng)])
                        : static_cast<unsigned char>(byte(rng));
  // Large counts at the positions where the coders find them.
  if (numbers)
    for (std::size_t pos : {12, 20, 60, 140, 164, 240, 927, 1107, 2006, 2228, 2704, 4882})
      if (pos + 8 <= content && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        std::memcpy(record.data() + pos, "99999999", 8);
  record[8] = static_cast<unsigned char>(length >> 24);
  record[9] = static_cast<unsigned char>(length >> 16);
  record[10] = static_cast<unsigned char>(length >> 8);
  record[11] = static_cast<unsigned char>(length);
  return record;
}

TEST(CeosRecordsFuzz, RandomAndTruncatedRecordsThroughEveryCoder) {
  std::mt19937 rng(20261217);
  for (unsigned coder = 0; coder < qor_fuzz_ceos::CODERS; ++coder) {
    if (coder == qor_fuzz_ceos::JAXA_CODER)
      continue; // below, with buffers of the record's own length
    SCOPED_TRACE(coder);
    for (int round = 0; round < 200; ++round) {
      std::vector<unsigned char> record = random_record(rng, round);
      qor_fuzz_ceos::run_coder(coder, record.data(), record.size());
    }
  }
}

TEST(CeosRecordsFuzz, JaxaFacilityRecordsOfAnyLengthStayInsideTheirBuffer) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // The buffer has exactly the record's length.
    const std::size_t length = round < 8 ? static_cast<std::size_t>(round) * 500
                                         : std::uniform_int_distribution<std::size_t>(0, 4000)(rng);
    std::vector<unsigned char> record(length);
    for (auto &b : record)
      b = static_cast<unsigned char>(kNumberish[rng() % (sizeof kNumberish - 1)]);
    qor_fuzz_ceos::run_jaxa_coder(record.data(), record.size());
  }
  jaxa_facility_rec q{};
  Code_JAXA_FACDR(nullptr, &q, 1, 0); // nothing to read
}

TEST(CeosRecordsFuzz, ValueCodersOfAnyTextAndWidth) {
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; ++round) {
    const int width = static_cast<int>(rng() % 300) + 1;
    std::vector<unsigned char> field(static_cast<std::size_t>(width));
    for (auto &b : field)
      b = round % 2 ? static_cast<unsigned char>(rng())
                    : static_cast<unsigned char>(kNumberish[rng() % (sizeof kNumberish - 1)]);
    double d = 0;
    float f = 0;
    int i = 0;
    short s = 0;
    flt2asc(&d, field.data(), width, 1);
    sng2asc(&f, field.data(), width, 1);
    long2asc(&i, field.data(), width, 1);
    shrt2asc(&s, field.data(), width, 1);
    flt2asc(&d, field.data(), width, 0);
    sng2asc(&f, field.data(), width, 0);
    long2asc(&i, field.data(), width, 0);
    shrt2asc(&s, field.data(), width, 0);
    right_justify(field.data(), width);
  }
  for (double v : {1e308, -1e308, 1e-300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<unsigned char> field(24, 0);
    for (int width : {8, 14, 16, 17, 22, 24}) {
      double d = v;
      flt2asc(&d, field.data(), width, 0);
      float f = 0;
      sng2asc(&f, field.data(), width, 1);
    }
  }
}

} // namespace
