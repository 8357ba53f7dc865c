// The column catalogue: section rules, column lines, duplicates, the
// shipped catalogue and the comma helpers.

#include "vector_fixture.h"

#include "../../../src/vector/vector_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace vector_test;

namespace {

class Catalogue : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_cat_"};

  struct Read {
    int result;
    std::vector<column_def> columns;
  };
  // Writes the text to a file and reads one section of it. The columns are copied into the result
  // and the library's list is freed here, so callers own nothing that needs freeing.
  Read read(const std::string &text, const char *format) {
    const std::string path = tmp / "header.lst";
    write_text(path, text);
    column_def *list = reinterpret_cast<column_def *>(0x1); // must be replaced
    int count = -7;
    Read r;
    r.result = read_header_config_ext(format, &list, &count, path.c_str());
    if (count > 0)
      r.columns.assign(list, list + count);
    // An empty result must come with a null list and a non-empty one with a real list. The bogus
    // starting pointer makes the first half fail if the call leaves list alone, and the next line
    // then avoids freeing it.
    EXPECT_TRUE(count == 0 ? list == nullptr : list != nullptr);
    FREE(count > 0 ? list : nullptr);
    return r;
  }
};

// Puts the columns on one line for comparison, each followed by a space, with # before a hidden
// one. The types show as numbers: in the table below STRING gives 1, DOUBLE 2 and INTEGER 3.
std::string describe(const std::vector<column_def> &cols) {
  std::string s;
  for (const column_def &c : cols)
    s += std::string(c.visible ? "" : "#") + c.name + ":" + std::to_string(c.type) + " ";
  return s;
}

TEST_F(Catalogue, SectionsAndColumnLines) {
  struct Case {
    const char *text;
    const char *format;
    int result;
    const char *columns;
  };
  // The result tells whether the section was found, not whether it has columns: a bare [META]
  // gives 1, a file with only [AUIG] gives 0. Types are recognised by their beginning in either
  // case, so Double_precision is 2, while a missing or unknown type such as TEXT falls back to 1.
  const Case cases[] = {
      {"[META]\na = STRING\n", "meta", 1, "a:1 "},
      {"[AUIG]\na = STRING\n", "META", 0, ""},
      {"", "META", 0, ""},
      {"[META]\n", "META", 1, ""},
      {"[META]\n\n# a comment\n[AUIG]\nb = INTEGER\n", "META", 1, ""},
      // Lower-case header: starts the section and ends it on the same line.
      {"[meta]\na = STRING\n", "META", 1, ""},
      // A longer header starts (or continues) the section.
      {"[METADATA]\na = STRING\n", "META", 1, "a:1 "},
      {"[META]\na = STRING\n[METADATA]\nb = INTEGER\n[AUIG]\nc = DOUBLE\n", "META", 1, "a:1 b:3 "},
      {"[META]\nORBIT=INTEGER\n", "META", 1, "ORBI:3 "},
      {"[META]\n# Cloud_Cover = INTEGER\n#\tx = DOUBLE\n", "META", 1, "#Cloud_Cover:3 #x:2 "},
      {"[META]\nd = Double_precision\ni = integer\ns =\nt = TEXT\n", "META", 1, "d:2 i:3 s:1 t:1 "},
      {"[META]\r\na = DOUBLE\r\n[HAP]\r\n", "META", 1, "a:2 "},
      // Two SCN_RULAT columns: the second is the right-down latitude.
      {"[AUIG]\nSCN_RULAT = DOUBLE\nSCN_RULAT = DOUBLE\n", "AUIG", 1, "SCN_RULAT:2 SCN_RDLAT:2 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = read(c.text, c.format);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(describe(r.columns), c.columns);
  }
  column_def *list = nullptr;
  int count = 3;
  // A null format has to return before the file is opened, since a missing file ends the process,
  // as the next test shows. The count is still reset from 3 to 0.
  EXPECT_EQ(read_header_config_ext(nullptr, &list, &count, "unused"), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(Catalogue, DuplicateColumnsAndMissingFileEndTheProcess) {
  const std::string path = tmp / "dup.lst";
  // The name alone makes a duplicate: the two a columns differ in type and are still refused. The
  // message counts columns from 0, so they are 0 and 2.
  write_text(path, "[META]\na = STRING\nb = STRING\na = DOUBLE\n");
  column_def *list = nullptr;
  int count = 0;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_header_config_ext("META", &list, &count, path.c_str());
      },
      testing::ExitedWithCode(1),
      "Duplicate header name - don't know how to handle that.\n  Column 0 header: a\n"
      "  Column 2 header: a");
  // Two SCN_RULAT lines are accepted because the second is renamed; the third has no such way out
  // and counts as a duplicate.
  write_text(path, "[AUIG]\nSCN_RULAT = DOUBLE\nSCN_RULAT = DOUBLE\nSCN_RULAT = DOUBLE\n");
  EXPECT_EXIT(read_header_config_ext("AUIG", &list, &count, path.c_str()),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(read_header_config_ext("META", &list, &count, (tmp / "none.lst").c_str()),
              testing::ExitedWithCode(203), "Cannot Open File");
  write_text(path, "[META]\n" + std::string(300, 'n') + " = STRING\n");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_header_config_ext("META", &list, &count, path.c_str());
      },
      testing::ExitedWithCode(1), "Column name longer than 255 characters");
}

// A settled file (not written just now) is read once for all its sections
// and all the calls that ask for them, with the columns of a fresh read.
TEST_F(Catalogue, SettledFileIsReadOnceWithTheSameColumns) {
  const std::string text = "[META]\na = STRING\n# b = DOUBLE\n[AUIG]\nSCN_RULAT = DOUBLE\n"
                           "SCN_RULAT = DOUBLE\nx = INTEGER\n[HAP]\n";
  // VORN does not occur in the text, so the kept copy must also answer for a missing section
  // without another read.
  const char *formats[] = {"META", "AUIG", "HAP", "VORN"};
  std::vector<Read> fresh;
  for (const char *format : formats)
    fresh.push_back(read(text, format));
  const std::string settled = tmp / "settled.lst";
  write_text(settled, text);
  // The single read checked below is promised only for a settled file, so this belongs after the
  // write and before the first call.
  settle_file(settled);
  // Earlier calls may already have raised this counter, so only its growth is compared: two passes
  // over four formats make eight calls and one read.
  const int before = vector_detail::catalogue_file_reads();
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t f = 0; f < std::size(formats); ++f) {
      column_def *list = nullptr;
      int count = -1;
      EXPECT_EQ(read_header_config_ext(formats[f], &list, &count, settled.c_str()), fresh[f].result)
          << formats[f];
      EXPECT_EQ(describe(std::vector<column_def>(list, list + count)), describe(fresh[f].columns))
          << formats[f];
      // Each list belongs to the caller. Freeing it in the first pass must leave the kept columns
      // whole for the second.
      FREE(list);
    }
  EXPECT_EQ(vector_detail::catalogue_file_reads() - before, 1);
}

// A kept file that changes is read again, however little of what the file
// system tells about it changed: rewritten in place at the same size with its
// modification time put back (cp -p, touch -r), removed and made anew at the
// same size and second (which may reuse the inode number), or written with a
// modification time that differs in nanoseconds only.
TEST_F(Catalogue, ChangedFileIsReadAgainWhateverItsTimesSay) {
  const std::string path = tmp / "kept.lst";
  // Both versions have the same length, so the file size never gives the change away.
  const std::string v1 = "[TEST]\nalpha = STRING\n", v2 = "[TEST]\nomega = STRING\n";
  auto first_name = [&] {
    column_def *list = nullptr;
    int count = 0;
    read_header_config_ext("TEST", &list, &count, path.c_str());
    const std::string name = count > 0 ? list[0].name : "(none)";
    FREE(list);
    return name;
  };
  // Sets the access and modification times only. The change time cannot be put back this way, as
  // the call itself moves it on.
  auto set_mtime = [&](timespec t) {
    const timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const struct {
    const char *name;
    std::function<void(timespec)> change; // given the kept file's mtime
  } cases[] = {
      {"in place, mtime put back",
       [&](timespec old) {
         write_text(path, v2);
         set_mtime(old);
       }},
      {"removed and made anew in the same second",
       [&](timespec old) {
         std::filesystem::remove(path);
         write_text(path, v2);
         set_mtime(old);
       }},
      {"in place, mtime a few nanoseconds on",
       [&](timespec old) {
         write_text(path, v2);
         // The remainder keeps the nanoseconds below 1000000000 without carrying into the seconds:
         // 999999998 becomes 3. The second therefore stays the same in every case.
         set_mtime({old.tv_sec, (old.tv_nsec + 5) % 1000000000});
       }},
      {"in place, mtime left as the write set it", [&](timespec) { write_text(path, v2); }},
  };
  for (const auto &c : cases) {
    write_text(path, v1);
    settle_file(path);
    struct stat st {};
    // Taken after settling, so that the time put back later is the one the file had when it was
    // first read.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Two calls with one read prove that the file is being kept. Without this check, a reader that
    // kept nothing would pass the omega test below.
    const int before = vector_detail::catalogue_file_reads();
    EXPECT_EQ(first_name(), "alpha") << c.name;
    EXPECT_EQ(first_name(), "alpha") << c.name;
    EXPECT_EQ(vector_detail::catalogue_file_reads() - before, 1) << c.name << ": not kept";
    c.change(st.st_mtim);
    EXPECT_EQ(first_name(), "omega") << c.name;
  }
}

TEST_F(Catalogue, ShippedCatalogueNamesTheConvertersColumns) {
  const struct {
    const char *section;
    // Every row needs four names: a shorter one would leave null pointers, which the string
    // comparison below cannot take.
    const char *names[4];
  } sections[] = {
      {"META",
       {"meta.general.basename", "meta.sar.look_count", "meta.state.vectors",
        "meta.transform.incid_a"}},
      {"AUIG", {"SCNID", "SCN_RDLAT", "OFFNADIR", "SENSOR"}},
      {"GEOTIFF", {"ID", "FORMAT", "LAT", "LON"}},
      {"VORN", {"Granule_Name", "Beam_Mode", "Far_End_Lon", "Faraday_Rotation"}},
      {"DATAPOOL", {"Granule_Name", "Url", "Size", "Orbit_Direction"}},
      {"HAP", {"Filename", "Upper_Left_Lat", "Lower_Right_Lon", "Comments"}},
  };
  for (const auto &s : sections) {
    column_def *list = nullptr;
    int count = 0;
    ASSERT_EQ(read_header_config(s.section, &list, &count), 1) << s.section;
    for (const char *name : s.names) {
      bool found = false;
      for (int i = 0; i < count; ++i)
        found = found || std::string(list[i].name) == name;
      EXPECT_TRUE(found) << s.section << " " << name;
    }
    FREE(list);
  }
  column_def *list = nullptr;
  int count = 0;
  ASSERT_EQ(read_header_config("AUIG", &list, &count), 1);
  // Hidden columns are part of the list, so adding or removing any column of the shipped section
  // changes this number. A 0 from isVisible does not tell a hidden column from an unknown name,
  // and names must match in case.
  EXPECT_EQ(count, 98);
  EXPECT_EQ(isVisible(list, count, "SCNID"), 1);
  EXPECT_EQ(isVisible(list, count, "scnid"), 0);
  EXPECT_EQ(isVisible(list, count, "REC_RBAND"), 0); // hidden
  FREE(list);
}

TEST(CommaHelpers, ColumnsAndCounts) {
  // One trailing comma is cut off in the caller's text before counting: "a,b," becomes "a,b" with
  // 2 columns, and "a,b,," becomes "a,b," with 3, the last of them empty and reported by the
  // message.
  const struct {
    const char *line;
    int count;
    const char *after; // the caller's text afterwards
    bool message;
  } counts[] = {{"a,b,", 2, "a,b", false},
                {"a,,b", 3, "a,,b", false},
                {"a,b,,", 3, "a,b,", true},
                {"", 1, "", true},
                {"a", 1, "a", false}};
  for (const auto &c : counts) {
    std::string text = c.line;
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_number_columns(text.data()), c.count) << c.line;
    const std::string out = testing::internal::GetCapturedStdout();
    // The comma is overwritten with a terminator while the std::string keeps its old size, so the
    // comparison has to go through c_str().
    EXPECT_EQ(text.c_str(), std::string(c.after));
    EXPECT_EQ(out == "  --> Unexpected end of string\n", c.message) << c.line << out;
  }
  EXPECT_EQ(get_number_columns(nullptr), 0);

  // An index past the end gives the last field, as 5 does in "a,b". Unlike the counting function,
  // this one leaves the caller's text alone, trailing comma included.
  const struct {
    const char *line;
    int index;
    const char *field;
    bool message;
  } columns[] = {{"a,b", 5, "b", false},
                 {"a,b", 0, "a", false},
                 {"a,,b", 1, "", false},
                 {"a,b,", 2, "", true},
                 {"", 0, "", true}};
  for (const auto &c : columns) {
    std::string text = c.line;
    testing::internal::CaptureStdout();
    char *field = get_column(text.data(), c.index);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(field, c.field) << c.line << " " << c.index;
    EXPECT_EQ(out.empty(), !c.message);
    EXPECT_EQ(text, c.line);
    FREE(field);
  }
  // A field is silently cut to 255 characters, where the catalogue reader ends the process over a
  // column name that long. The returned field is the caller's to free.
  std::string wide = std::string(300, 'w') + ",x";
  char *field = get_column(wide.data(), 0);
  EXPECT_EQ(std::string(field), std::string(255, 'w'));
  FREE(field);
}

} // namespace
