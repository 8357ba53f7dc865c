// Byte-order conversions for big-endian rasters and binary records. All of
// them work on bytes, so no alignment is assumed.

#include "qor.h"

#include <algorithm>

namespace {

// Reverses values in place and converts integers to and from byte sequences of a fixed order. The
// swap functions reverse unconditionally, whatever the order of the host. The lil and big
// functions build values with shifts, lowest or highest byte first, so their results do not depend
// on the host; the _out functions are their inverses. Callers must supply as many bytes as the
// width in the name.
template <int N> inline void reverse_bytes(void *address) {
  auto *b = static_cast<unsigned char *>(address);
  std::reverse(b, b + N);
}

inline const unsigned char *bytes_of(const void *p) {
  return static_cast<const unsigned char *>(p);
}

} // namespace

void swap16(void *address) {
  reverse_bytes<2>(address);
}
void swap32(void *address) {
  reverse_bytes<4>(address);
}
void swap64(void *address) {
  reverse_bytes<8>(address);
}

unsigned short lilInt16(const void *bytes) {
  const unsigned char *b = bytes_of(bytes);
  // The bytes 0x34 0x12 give 0x1234; bigInt16 reads the same bytes as 0x3412.
  return static_cast<unsigned short>(b[0] | (b[1] << 8));
}

unsigned short bigInt16(const void *bytes) {
  const unsigned char *b = bytes_of(bytes);
  return static_cast<unsigned short>((b[0] << 8) | b[1]);
}

int lilInt32(const void *bytes) {
  const unsigned char *b = bytes_of(bytes);
  // Each byte is widened to unsigned first, since shifting a high byte into the sign bit of an int
  // is a trap to avoid.
  std::uint32_t v = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                    (std::uint32_t(b[3]) << 24);
  return static_cast<int>(v);
}

int bigInt32(const void *bytes) {
  const unsigned char *b = bytes_of(bytes);
  std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                    (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
  return static_cast<int>(v);
}

void lilInt16_out(int value, void *bytes) {
  auto *b = static_cast<unsigned char *>(bytes);
  // Only the low 16 bits are stored: 0x12345 writes 0x45, then 0x23.
  b[0] = static_cast<unsigned char>(value & 0xff);
  b[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

void bigInt16_out(int value, void *bytes) {
  auto *b = static_cast<unsigned char *>(bytes);
  b[0] = static_cast<unsigned char>((value >> 8) & 0xff);
  b[1] = static_cast<unsigned char>(value & 0xff);
}

void lilInt32_out(int value, void *bytes) {
  auto *b = static_cast<unsigned char *>(bytes);
  std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

void bigInt32_out(int value, void *bytes) {
  auto *b = static_cast<unsigned char *>(bytes);
  std::uint32_t v = static_cast<std::uint32_t>(value);
  // The lowest byte goes to the last position, so 0x01020304 is written as 01 02 03 04.
  for (int i = 0; i < 4; ++i)
    b[3 - i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}
