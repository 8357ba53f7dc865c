// String helpers and delimited-text fields.

#include "qor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes ownership of a new text.
std::string own(char *s) {
  // The holder frees the text on leaving, after the copy for the caller has been made. A null
  // pointer becomes "(null)", so a comparison with real text fails readably instead of crashing,
  // and the holder does not call free for it.
  std::unique_ptr<char, decltype(&std::free)> holder(s, &std::free);
  return s ? std::string(s) : std::string("(null)");
}

// The flush moves text still waiting in the stdio buffer into the capture before it is read back.
template <typename F> std::string stdout_of(F f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(Strings, CaseHelpers) {
  EXPECT_STREQ(uc("Abc-9z"), "ABC-9Z");
  EXPECT_STREQ(lc("Abc-9Z"), "abc-9z");
  // The result is limited to 1023 characters: 2000 letters go in and the rest is dropped without a
  // sign.
  EXPECT_EQ(std::string(uc(std::string(2000, 'a').c_str())), std::string(1023, 'A'));
  EXPECT_STREQ(uc(nullptr), "");

  EXPECT_LT(strcmp_case("abc", "ABD"), 0);
  EXPECT_EQ(strcmp_case("abc", "ABC"), 0);
  EXPECT_GT(strcmp_case("abd", "ABC"), 0);
  // A null on either side gives -1, so swapping the arguments does not swap the sign; an ordering
  // built on this must keep nulls out.
  EXPECT_EQ(strcmp_case(nullptr, "x"), -1);
  EXPECT_EQ(strcmp_case("x", nullptr), -1);
  EXPECT_EQ(strncmp_case("abcX", "ABCy", 3), 0);
  EXPECT_NE(strncmp_case("abcX", "ABCy", 4), 0);
  // A length of 0 does not count as equal here, unlike with the standard strncmp.
  EXPECT_NE(strncmp_case("abcX", "ABCy", 0), 0);
  EXPECT_NE(strncmp_case("b", "a", 1), 0);

  const char *hay = "Hello World";
  // The result points into the text that was searched, at offset 6, and not at a converted copy.
  EXPECT_EQ(strstr_case(hay, "WORLD"), hay + 6);
  EXPECT_EQ(strstr_case(hay, ""), hay);
  EXPECT_EQ(strstr_case("", "a"), nullptr);
  EXPECT_EQ(strstr_case(hay, "worlds"), nullptr);

  EXPECT_EQ(endsWith("image.TIF", ".tif"), 1);
  EXPECT_EQ(endsWith("tif", ".tif"), 0);
  EXPECT_EQ(endsWith("x", ""), 1);
  EXPECT_EQ(count_char("a,b,,c", ','), 3);
  EXPECT_EQ(count_char(nullptr, ','), 0);
}

TEST(Strings, NewTexts) {
  struct Trim {
    const char *in, *out;
  };
  for (const Trim &t : {Trim{"  a b  ", "a b"}, Trim{"x", "x"}, Trim{" \t x\r\n", "x"},
                        Trim{" \t\n ", ""}, Trim{"", ""}})
    EXPECT_EQ(own(trim_spaces(t.in)), t.out) << '"' << t.in << '"';

  struct Replace {
    const char *text, *pattern, *replacement, *out;
  };
  // Matches are taken from left to right and do not overlap: "aaaa" holds two of "aa" and becomes
  // "bb", while removing "aa" from "aaa" leaves the last "a".
  for (const Replace &r :
       {Replace{"aXbXc", "X", "YY", "aYYbYYc"}, Replace{"abc", "X", "Y", "abc"},
        Replace{"aaaa", "aa", "b", "bb"}, Replace{"aaa", "aa", "", "a"},
        Replace{"XabX", "X", "", "ab"}, Replace{"abc", "", "Z", "abc"}, Replace{"", "a", "b", ""}})
    EXPECT_EQ(own(qor_strReplace(r.text, r.pattern, r.replacement)), r.out)
        << r.text << '/' << r.pattern;

  EXPECT_EQ(own(appendStr("ab", "cd")), "abcd");
  char *left = nullptr, *right = nullptr;
  // Both halves are new texts, trimmed of blanks and owned by the caller. They are freed through
  // own before the second call overwrites the pointers.
  split2("key = v", '=', &left, &right);
  EXPECT_EQ(own(left), "key");
  EXPECT_EQ(own(right), "v");
  split2(" novalue ", '=', &left, &right);
  EXPECT_EQ(own(left), "novalue");
  EXPECT_EQ(own(right), "");

  char buf[4];
  EXPECT_STREQ(strncpy_safe(buf, "abcdef", sizeof buf), "abc");
  char line[] = "text\r\n";
  // Only a line end in last place is removed. The carriage return stays, and a second call changes
  // nothing.
  chomp(line);
  EXPECT_STREQ(line, "text\r");
  chomp(line);
  EXPECT_STREQ(line, "text\r");
}

TEST(Strings, Tokeniser) {
  char text[] = ",,a,b;;c,";
  char *save = nullptr;
  std::vector<std::string> tokens;
  // The text is passed on the first call only; later calls pass null and go on from save.
  // Separators in a row or at either end give no empty tokens, unlike the fields of
  // split_into_array.
  for (char *t = STRTOK_R(text, ",;", &save); t; t = STRTOK_R(nullptr, ",;", &save))
    tokens.emplace_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_NE(save, nullptr);
  EXPECT_STREQ(save, "");
}

// The fields are copied before free_char_array releases them; it takes the array's address and
// sets the pointer to null.
std::vector<std::string> split(const char *text, char delimiter = ',') {
  int n = 0;
  char **arr = nullptr;
  split_into_array(text, delimiter, &n, &arr);
  std::vector<std::string> out(arr, arr + n);
  free_char_array(&arr, n);
  EXPECT_EQ(arr, nullptr);
  return out;
}

TEST(Csv, FieldsOfALine) {
  struct Case {
    const char *line;
    char delimiter;
    std::vector<std::string> fields;
  };
  // A delimiter inside quotes is text, a doubled quote stands for one, and blanks around a field
  // are dropped. A delimiter at the end adds one more empty field, so "a,b," has three. A tab used
  // as delimiter is not dropped as a blank.
  const Case cases[] = {
      {"a,\"b,c\" ,\"d\"\"e\",, f ", ',', {"a", "b,c", "d\"e", "", "f"}},
      {"", ',', {""}},
      {"a,b,", ',', {"a", "b", ""}},
      {"\"open, never closed", ',', {"open, never closed"}},
      {"x,\"last\"", ',', {"x", "last"}},
      {"a\t\tb", '\t', {"a", "", "b"}},
      {"\"\"\"\"", ',', {"\""}},
      {"  spaced  ;x", ';', {"spaced", "x"}},
  };
  for (const Case &c : cases) {
    std::string out = stdout_of([&] { EXPECT_EQ(split(c.line, c.delimiter), c.fields) << c.line; });
    EXPECT_EQ(out, "") << c.line;
  }
}

TEST(Csv, LineMessagesOnlyWithALineNumber) {
  const char line[] = "\"x\" y,next";
  char field[32];
  const char *rest = nullptr;
  // The quoted part ends after x, so " y" is left over: it is reported and skipped, and rest
  // points behind the comma. With line number 0 the same input is parsed silently.
  std::string out =
      stdout_of([&] { rest = quoted_string_parse(line, field, sizeof field, 7, ','); });
  EXPECT_EQ(out, "Line 7: Column entry has extra characters\n");
  EXPECT_STREQ(field, "x");
  EXPECT_STREQ(rest, "next");

  out = stdout_of([&] { rest = quoted_string_parse(line, field, sizeof field, 0, ','); });
  EXPECT_EQ(out, "");

  out = stdout_of([&] {
    rest = quoted_string_parse(static_cast<const char *>(nullptr), field, sizeof field, 3, ',');
  });
  EXPECT_EQ(out, "Line 3: Not enough data columns.\n");
  EXPECT_STREQ(field, "");
  EXPECT_EQ(rest, nullptr);

  // A null rest after the last column is the normal end and prints nothing. Only asking for
  // another column from that null gives the "Not enough data columns" message checked above.
  out =
      stdout_of([&] { rest = quoted_string_parse("\"ends here\"", field, sizeof field, 5, ','); });
  EXPECT_EQ(out, "");
  EXPECT_STREQ(field, "ends here");
  EXPECT_EQ(rest, nullptr);

  // Fields are cut to the caller's size.
  quoted_string_parse("abcdefgh,z", field, 4, 0, ',');
  EXPECT_STREQ(field, "abc");
  quoted_string_parse("\"abcdefgh\",z", field, 4, 0, ',');
  EXPECT_STREQ(field, "abc");
}

TEST(Csv, Getters) {
  const char *line = "12, 3.5e2 ,x,,\"q,r\"";
  EXPECT_STREQ(get_str(line, 4), "q,r");
  EXPECT_STREQ(get_str(line, 5), "");
  EXPECT_STREQ(get_str(line, -1), "");
  EXPECT_EQ(get_int(line, 0), 12);
  EXPECT_EQ(get_long(line, 0), 12L);
  EXPECT_DOUBLE_EQ(get_double(line, 1), 350.0);
  // Text that is no number reads as 0, just like a real 0. The get_req forms tell missing columns
  // apart through found, which is 0 for an empty column and for one past the end.
  EXPECT_EQ(get_int(line, 2), 0);
  EXPECT_EQ(get_char(line, 2), 'x');
  EXPECT_EQ(get_char(line, 3), '?');
  EXPECT_EQ(get_char(line, -2), '?');

  int found = -1;
  EXPECT_DOUBLE_EQ(get_req_double(line, 1, &found), 350.0);
  EXPECT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(get_req_double("a,b,c", 5, &found), 0.0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(get_req_int(line, 3, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(get_req_long(line, 0, &found), 12L);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(get_req_char(line, 3, &found), '?');
  EXPECT_EQ(found, 0);

  EXPECT_EQ(find_str("Lat,Lon,Latitude", "lat"), 0);
  // The result is a column number counted from 0, while the occurrence is counted from 1. "lat"
  // matches Lat in column 0 and the start of Latitude in column 2, regardless of case, so a third
  // match gives -1.
  EXPECT_EQ(find_2nd_str("Lat,Lon,Latitude", "lat"), 2);
  EXPECT_EQ(find_nth_str("Lat,Lon,Latitude", "lat", 3), -1);
  EXPECT_EQ(find_str("Lat,Lon", "height"), -1);
}

} // namespace
