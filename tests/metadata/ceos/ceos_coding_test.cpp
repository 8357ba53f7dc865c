// Value coders of CEOS records: decoding and encoding of every field kind.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "test_temp_dir.h"

namespace {

std::vector<unsigned char> field_bytes(const std::string &text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

constexpr double kKept = -4242.0; // the member's value before decoding

struct DecodeCase {
  std::string field; // exactly the field's bytes
  char kind;         // 'I' integer, 'F' real, 'S' short
  double expected;   // kKept: the member keeps its value
};

TEST(CeosValueCoders, DecodeEveryFieldKind) {
  const DecodeCase cases[] = {
      {"      ", 'I', 0},                  // blanks
      {"    12", 'I', 12},                 // right-justified
      {"  -7  ", 'I', -7},                 // blanks around a sign
      {"abcdef", 'I', kKept},              // letters
      {"12.5  ", 'I', 12},                 // text after the number
      {std::string(6, '\0'), 'I', kKept},  // NUL bytes: neither blank nor a number
      {"  +42 ", 'I', 42},                 // explicit sign
      {"  12a3", 'I', 12},                 // bad digit ends the number
      {"1.234D+02       ", 'F', 123.4},    // D exponent
      {"   -1.5E-03", 'F', -0.0015},       // E exponent
      {"      2.5e2", 'F', 250.0},         // lower-case exponent
      {"                ", 'F', 0.0},      // blanks
      {"  3.25xyz       ", 'F', 3.25},     // text after the number
      {"--1.0           ", 'F', kKept},    // no number
      {std::string(16, '\0'), 'F', kKept}, // NUL bytes
      {"  70000", 'S', 70000 - 65536},     // a short keeps the low 16 bits
      {"     -3", 'S', -3},
      {"12345678901234", 'S', static_cast<short>(12345678901234LL & 0xFFFF)},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE("field '" + c.field + "'");
    auto bytes = field_bytes(c.field);
    const int width = static_cast<int>(bytes.size());
    if (c.kind == 'I') {
      int v = static_cast<int>(kKept);
      long2asc(&v, bytes.data(), width, 1);
      EXPECT_EQ(v, static_cast<int>(c.expected));
      int w = static_cast<int>(kKept);
      int2asc(&w, bytes.data(), width, 1);
      EXPECT_EQ(w, v);
    } else if (c.kind == 'S') {
      short v = 1;
      shrt2asc(&v, bytes.data(), width, 1);
      EXPECT_EQ(v, static_cast<short>(c.expected));
    } else {
      double v = kKept;
      flt2asc(&v, bytes.data(), width, 1);
      EXPECT_DOUBLE_EQ(v, c.expected);
      float f = static_cast<float>(kKept);
      sng2asc(&f, bytes.data(), width, 1);
      EXPECT_EQ(f, static_cast<float>(c.expected));
    }
  }
}

// The workbench runs with the user's locale, where the decimal separator may
// be a comma; record fields always have a point.
TEST(CeosValueCoders, RealsKeepTheirDecimalPointUnderACommaLocale) {
  qor_test::TempDir dir;
  if (!qor_test::use_comma_locale(dir.file("locales")))
    GTEST_SKIP() << "no locale with a decimal comma available";
  auto bytes = field_bytes("        1234.625");
  double v = 0;
  flt2asc(&v, bytes.data(), 16, 1);
  double half = 3.5;
  flt2asc(&half, bytes.data(), 16, 0);
  qor_test::restore_c_numeric();
  EXPECT_DOUBLE_EQ(v, 1234.625);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3.5000000000000 ");
}

TEST(CeosValueCoders, TextFieldsKeepEveryByte) {
  char text[9];
  std::memset(text, 'x', sizeof text);
  auto bytes = field_bytes(" AB  C  ");
  str2asc(text, bytes.data(), 8, 1);
  EXPECT_EQ(std::string(text, 9), std::string(" AB  C  \0", 9));
  auto nul = std::vector<unsigned char>(8, 0);
  str2asc(text, nul.data(), 8, 1);
  EXPECT_STREQ(text, "");
}

struct EncodeCase {
  char kind; // 'F' real, 'I' integer, 'A' text
  double number;
  const char *text;
  int width;
  std::string expected;
};

TEST(CeosValueCoders, EncodeEveryFieldKind) {
  const EncodeCase cases[] = {
      {'F', 3.5, nullptr, 16, "3.5000000000000 "},
      {'F', -0.25, nullptr, 14, "-0.25000000000"},
      {'F', 64.5, nullptr, 8, "64.50000"},
      {'F', 1.5, nullptr, 22, "1.5000000000000000000 "},
      {'F', 1.5, nullptr, 17, "1.50000000000000 "},
      {'F', 2.0, nullptr, 24, "2.00000000000000000000  "},
      {'F', 1e300, nullptr, 16, "1000000000000000"}, // a long text is cut, never overruns
      {'I', 12, nullptr, 6, "    12"},
      {'I', -7, nullptr, 4, "  -7"},
      {'I', 1234567, nullptr, 6, "123456"},
      {'A', 0, "ERS-1", 8, "ERS-1   "},
      {'A', 0, "TOO LONG TEXT", 4, "TOO "},
  };
  for (const EncodeCase &c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<unsigned char> field(c.width + 1, '#'); // one guard byte
    if (c.kind == 'F') {
      double v = c.number;
      flt2asc(&v, field.data(), c.width, 0);
    } else if (c.kind == 'I') {
      int v = static_cast<int>(c.number);
      long2asc(&v, field.data(), c.width, 0);
    } else {
      std::string text = c.text;
      str2asc(text.data(), field.data(), c.width, 0);
    }
    EXPECT_EQ(std::string(field.begin(), field.begin() + c.width), c.expected);
    EXPECT_EQ(field[c.width], '#');
  }
}

TEST(CeosValueCoders, SingleAndShortMembersEncodeTheirValue) {
  std::vector<unsigned char> field(8, '#');
  float f = 0.5f;
  sng2asc(&f, field.data(), 8, 0);
  EXPECT_EQ(std::string(field.begin(), field.end()), "0.500000");
  short s = -12;
  shrt2asc(&s, field.data(), 4, 0);
  EXPECT_EQ(std::string(field.begin(), field.begin() + 4), " -12");
}

TEST(CeosValueCoders, RightJustifyMovesTextToTheFieldEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"12    ", "    12"}, {" 3 4  ", "   3 4"}, {"      ", "      "}, {"abcdef", "abcdef"}};
  for (const auto &[before, after] : cases) {
    auto bytes = field_bytes(before);
    right_justify(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), after);
  }
}

} // namespace
