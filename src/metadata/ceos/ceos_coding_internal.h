#ifndef QOR_CEOS_CODING_INTERNAL_H
#define QOR_CEOS_CODING_INTERNAL_H

// The field walker the record coders are written with, and the bounds that
// keep a record's own counts inside the structures and the record.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "ceos_records.h"

namespace qor_ceos_detail {

// Record length from the header (bytes 8-11, big-endian).
inline long header_length(const unsigned char *bf) {
  return static_cast<long>((static_cast<unsigned long>(bf[8]) << 24) |
                           (static_cast<unsigned long>(bf[9]) << 16) |
                           (static_cast<unsigned long>(bf[10]) << 8) | bf[11]);
}

// The bytes that belong to the record: its header length, or the smallest
// record buffer when the header gives no usable length.
inline long record_extent(const unsigned char *bf) {
  const long length = header_length(bf);
  return length < 12 ? CEOS_MIN_RECORD_BUFFER : length;
}

// The bytes the buffer is known to hold (the getters never hand out less).
inline long buffer_extent(const unsigned char *bf) {
  return std::max<long>(CEOS_MIN_RECORD_BUFFER, header_length(bf));
}

// A count from a record cut to `capacity` entries and to the entries of
// `entry` bytes from `start` on that end inside the record, with `tail`
// further bytes (a part that follows the entries) still inside the buffer.
// A count of 0 or less stays as it is: it converts no entry.
inline int clip_count(int count, int capacity, long start, long entry, const unsigned char *bf,
                      long tail = 0) {
  if (count <= 0)
    return count;
  const long in_record = (record_extent(bf) - start) / entry;
  const long in_buffer = (buffer_extent(bf) - start - tail) / entry;
  const long room = std::max(0L, std::min(in_record, in_buffer));
  return static_cast<int>(std::min<long>({count, capacity, room}));
}

// Converts the fields of one layout: `dir` 1 (nonzero) decodes, 0 encodes.
// Fields that would end beyond `limit` bytes are skipped; the width of every
// text field is checked against its member at compile time.
class FieldCoder {
public:
  FieldCoder(unsigned char *bf, int dir, long limit = LONG_MAX)
      : bf_(bf), dir_(dir), limit_(limit) {}

  bool decoding() const { return dir_ != 0; }
  int dir() const { return dir_; }
  unsigned char *at(long pos) const { return bf_ + pos; }

  template <int W> void I(long pos, int &value) {
    if (fits(pos, W))
      long2asc(&value, bf_ + pos, W, dir_);
  }
  template <int W> void I(long pos, short &value) {
    if (fits(pos, W))
      shrt2asc(&value, bf_ + pos, W, dir_);
  }
  template <int W> void F(long pos, double &value) {
    if (fits(pos, W))
      flt2asc(&value, bf_ + pos, W, dir_);
  }
  template <int W> void F(long pos, float &value) {
    if (fits(pos, W))
      sng2asc(&value, bf_ + pos, W, dir_);
  }
  // An text into a member of at least n+1 characters (terminated).
  template <int W, std::size_t N> void A(long pos, char (&text)[N]) {
    static_assert(N >= W + 1, "text member too short for its field");
    if (fits(pos, W))
      str2asc(text, bf_ + pos, W, dir_);
  }
  // Text of exactly the member's width, without terminator.
  template <std::size_t N> void X(long pos, char (&text)[N]) {
    if (!fits(pos, static_cast<long>(N)))
      return;
    if (decoding()) {
      std::memcpy(text, bf_ + pos, N);
    } else {
      std::size_t n = 0;
      while (n < N && text[n] != '\0')
        ++n;
      std::memcpy(bf_ + pos, text, n);
      std::memset(bf_ + pos + n, ' ', N - n);
    }
  }
  // `count` reals of width W, the first at `pos`, one every `step` bytes.
  template <int W, std::size_t N>
  void Fs(long pos, long step, double (&values)[N], int count = static_cast<int>(N)) {
    for (int k = 0; k < count && k < static_cast<int>(N); ++k)
      F<W>(pos + step * k, values[k]);
  }
  template <int W, std::size_t N>
  void Is(long pos, long step, int (&values)[N], int count = static_cast<int>(N)) {
    for (int k = 0; k < count && k < static_cast<int>(N); ++k)
      I<W>(pos + step * k, values[k]);
  }
  template <int W, std::size_t N>
  void Is(long pos, long step, short (&values)[N], int count = static_cast<int>(N)) {
    for (int k = 0; k < count && k < static_cast<int>(N); ++k)
      I<W>(pos + step * k, values[k]);
  }

private:
  bool fits(long pos, long width) const { return pos >= 0 && pos + width <= limit_; }

  unsigned char *bf_;
  int dir_;
  long limit_;
};

} // namespace qor_ceos_detail

#endif // QOR_CEOS_CODING_INTERNAL_H
