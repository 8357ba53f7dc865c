#ifndef QOR_TESTS_CEOS_RECORD_CHECK_H
#define QOR_TESTS_CEOS_RECORD_CHECK_H

// Checks shared by the CEOS record tests.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ceos_record_builder.h"

// A structure of the kind a caller passes: every byte set to `fill`, so that
// members a coder must leave alone are recognisable.
template <typename Rec> Rec filled_record(unsigned char fill = 0) {
  static_assert(std::is_trivially_copyable_v<Rec>);
  Rec rec;
  std::memset(static_cast<void *>(&rec), fill, sizeof rec);
  return rec;
}

// Decodes the record, encodes the structure into a blank buffer with the
// same header and decodes that again: the encoder writes every field where
// the decoder reads it, so both structures are equal byte for byte.
template <typename Rec, typename Code>
void expect_reencodes_identically(CeosRecordBuilder &record, Code code) {
  Rec first = filled_record<Rec>();
  code(record.data(), &first, 1);
  CeosRecordBuilder copy(0, 0, record.size());
  std::memcpy(copy.data(), record.data(), 12);
  code(copy.data(), &first, 0);
  Rec second = filled_record<Rec>();
  code(copy.data(), &second, 1);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof(Rec)), 0)
      << "re-encoded record decodes differently";
}

// A text member of exactly `width` characters (no terminator).
inline std::string exact(const char *member, std::size_t width) {
  return std::string(member, width);
}

// One field of a layout as the record documentation gives it: position,
// width, kind and the member it lands in.
template <typename Rec> struct LayoutField {
  long pos;
  int width;
  char kind; // 'I', 'F' or 'A'
  std::function<double(const Rec &)> number;
  std::function<std::string(const Rec &)> text;
};

#define CEOS_I(pos, width, member)                                                                 \
  LayoutField<R> {                                                                                 \
    pos, width, 'I', [](const R &q) -> double { return q.member; }, {}                             \
  }
#define CEOS_F(pos, width, member)                                                                 \
  LayoutField<R> {                                                                                 \
    pos, width, 'F', [](const R &q) -> double { return q.member; }, {}                             \
  }
#define CEOS_A(pos, width, member)                                                                 \
  LayoutField<R> {                                                                                 \
    pos, width, 'A', {}, [](const R &q) { return std::string(q.member); }                          \
  }

// A distinct value for field `index` that fits its width.
inline long long layout_int(std::size_t index, int width) {
  if (width == 1)
    return static_cast<long long>(index % 9 + 1);
  if (width == 2)
    return static_cast<long long>(10 + index % 89);
  return static_cast<long long>(100 + index);
}
inline double layout_real(std::size_t index) {
  return static_cast<double>(index) + 0.5;
}
inline std::string layout_text(std::size_t index, int width) {
  std::string text = "T" + std::to_string(index);
  return text.substr(0, static_cast<std::size_t>(width));
}

// Writes a distinct value into every field of `fields` (the rest of the
// record stays as built).
template <typename Rec>
void put_layout(CeosRecordBuilder &record, const std::vector<LayoutField<Rec>> &fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const LayoutField<Rec> &f = fields[i];
    if (f.kind == 'I')
      record.I(f.pos, f.width, layout_int(i, f.width));
    else if (f.kind == 'F')
      record.F(f.pos, f.width, layout_real(i), 1);
    else
      record.A(f.pos, f.width, layout_text(i, f.width));
  }
}

// Every field of `fields` holds the value put_layout wrote for it.
template <typename Rec>
void expect_layout(const Rec &rec, const std::vector<LayoutField<Rec>> &fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const LayoutField<Rec> &f = fields[i];
    SCOPED_TRACE("field at position " + std::to_string(f.pos));
    if (f.kind == 'I')
      EXPECT_EQ(f.number(rec), static_cast<double>(layout_int(i, f.width)));
    else if (f.kind == 'F')
      EXPECT_EQ(f.number(rec), layout_real(i));
    else {
      std::string expected = layout_text(i, f.width);
      expected.resize(static_cast<std::size_t>(f.width), ' ');
      EXPECT_EQ(f.text(rec), expected);
    }
  }
}

// A record of `length` bytes whose body is all blanks (blank text fields,
// blank numbers), of record type `type`.
inline CeosRecordBuilder blank_record(std::size_t length, int type) {
  CeosRecordBuilder record(length, type);
  record.fill(12, length - 12, ' ');
  return record;
}

#endif // QOR_TESTS_CEOS_RECORD_CHECK_H
