#ifndef QOR_TESTS_CEOS_PRODUCT_WRITER_H
#define QOR_TESTS_CEOS_PRODUCT_WRITER_H

// Writes small CEOS files for tests: records built by position with
// CeosRecordBuilder, put one after another with their sequence numbers, each
// exactly as long as its header says.

#include <cstdint>
#include <fstream>
#include <string>
#include <deque>

#include "ceos_record_builder.h"

class CeosFileWriter {
public:
  // A record of `length` bytes and type code `type` (sub-type bytes 4, 6, 7
  // as producers write them); fill it through the returned builder.
  CeosRecordBuilder &add(std::size_t length, int type) {
    records_.emplace_back(length, type);
    CeosRecordBuilder &r = records_.back();
    r.data()[4] = 0x3f;
    r.data()[6] = 0x12;
    r.data()[7] = 0x12;
    return r;
  }

  void write(const std::string &path) {
    std::ofstream out(path, std::ios::binary);
    std::uint32_t seq = 1;
    for (CeosRecordBuilder &r : records_) {
      unsigned char *b = r.data();
      b[0] = static_cast<unsigned char>(seq >> 24);
      b[1] = static_cast<unsigned char>(seq >> 16);
      b[2] = static_cast<unsigned char>(seq >> 8);
      b[3] = static_cast<unsigned char>(seq);
      ++seq;
      const std::size_t length = (std::size_t(b[8]) << 24) | (std::size_t(b[9]) << 16) |
                                 (std::size_t(b[10]) << 8) | std::size_t(b[11]);
      out.write(reinterpret_cast<const char *>(b), static_cast<std::streamsize>(length));
    }
  }

  std::deque<CeosRecordBuilder> &records() { return records_; }

private:
  std::deque<CeosRecordBuilder> records_;
};

#endif // QOR_TESTS_CEOS_PRODUCT_WRITER_H
