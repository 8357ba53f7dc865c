// CEOS record coders. The first input byte picks the coder; the rest is the
// record from its first header byte on, handed over as the record getters do:
// in a zero-filled buffer of max(16920, header length) bytes (the header
// length is held below 128 KiB so that a buffer can be made for it), or, for
// the JAXA facility record, in a buffer of exactly the record's bytes. Every
// decoded structure is encoded again and its lists are released. The coders
// never end the process, so no exit guard is needed.

#include "ceos_records_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const unsigned which = data[0];
  const uint8_t *record = data + 1;
  const std::size_t content = size - 1;
  if (which % qor_fuzz_ceos::CODERS == qor_fuzz_ceos::JAXA_CODER) {
    std::vector<unsigned char> exact(record, record + content);
    qor_fuzz_ceos::run_jaxa_coder(exact.data(), exact.size());
    return 0;
  }
  unsigned char header[12] = {};
  std::memcpy(header, record, std::min<std::size_t>(12, content));
  unsigned long length = (static_cast<unsigned long>(header[8]) << 24) |
                         (static_cast<unsigned long>(header[9]) << 16) |
                         (static_cast<unsigned long>(header[10]) << 8) | header[11];
  if (length >= (1UL << 17)) {
    length &= (1UL << 17) - 1;
    header[8] = 0;
    header[9] = static_cast<unsigned char>(length >> 16);
    header[10] = static_cast<unsigned char>(length >> 8);
    header[11] = static_cast<unsigned char>(length);
  }
  std::vector<unsigned char> buffer(std::max<std::size_t>(CEOS_MIN_RECORD_BUFFER, length), 0);
  std::memcpy(buffer.data(), record, std::min(content, buffer.size()));
  std::memcpy(buffer.data(), header, 12);
  qor_fuzz_ceos::run_coder(which, buffer.data(), buffer.size());
  return 0;
}
