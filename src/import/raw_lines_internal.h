#ifndef QOR_IMPORT_RAW_LINES_INTERNAL_H
#define QOR_IMPORT_RAW_LINES_INTERNAL_H

// Shared by the GAMMA, ROI_PAC and ALOS mosaic imports: the raw lines of an
// input turned into float bands of the output a block of lines at a time
// (one read and one write a block instead of one of each a line), and the
// per-sample conversions they use, written so that the compiler can
// vectorise them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>

#include "qor_meta.h"

namespace qor_products {

inline std::uint32_t load_u32(const unsigned char *p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  return u;
}

inline std::uint32_t to_big(std::uint32_t u) {
  if constexpr (std::endian::native == std::endian::little)
    return __builtin_bswap32(u);
  return u;
}

inline std::uint32_t to_little(std::uint32_t u) {
  if constexpr (std::endian::native == std::endian::big)
    return __builtin_bswap32(u);
  return u;
}

inline float load_be_float(const unsigned char *p) {
  return std::bit_cast<float>(to_big(load_u32(p)));
}

inline float load_le_float(const unsigned char *p) {
  return std::bit_cast<float>(to_little(load_u32(p)));
}

inline void store_be_float(float v, unsigned char *p) {
  const std::uint32_t u = to_big(std::bit_cast<std::uint32_t>(v));
  std::memcpy(p, &u, 4);
}

// Turns `count` raw input lines into `count` stored output lines of each
// band: band i's lines at stored + i * count * (sample_count * 4), as
// big-endian floats.
using raw_block_converter =
    std::function<void(const unsigned char *raw, int count, unsigned char *stored)>;

// The output's line_count lines of each of `bands` (a REAL32 record) from
// as many raw lines of `in_line_bytes` bytes read in order from the current
// position of `in`. A block is written while the next one is read and
// converted, unless convert_can_fail says that `convert` may end the
// process: a conversion that ends the process (or returns to a recovery
// point) must not leave a write going on. A read or write failure ends the
// process as FREAD and FWRITE do, with no output claimed.
void convert_raw_lines(FILE *in, std::size_t in_line_bytes, FILE *out_fp,
                       const meta_parameters *out, std::span<const int> bands,
                       const raw_block_converter &convert, bool convert_can_fail = false);

// n host floats to big-endian bytes.
void store_be_floats(const float *values, std::size_t n, unsigned char *out);

// n big-endian floats to the big-endian bytes of their square roots (in
// float; a negative value gives NaN).
void be_float_sqrt(const unsigned char *in, std::size_t n, unsigned char *out);

// n little-endian (real, imaginary) float pairs to the big-endian bytes of
// their magnitudes, exactly as std::hypot in double rounded to float gives
// them.
void le_pair_magnitudes(const unsigned char *in, std::size_t n, unsigned char *out);

// n little-endian unsigned 16-bit numbers to big-endian float bytes.
void le_u16_to_be_floats(const unsigned char *in, std::size_t n, unsigned char *out);

} // namespace qor_products

#endif // QOR_IMPORT_RAW_LINES_INTERNAL_H
