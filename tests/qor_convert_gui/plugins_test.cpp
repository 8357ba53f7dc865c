// Plug-in definitions: reading "plugins.cfg", validation, formats, and the
// command line with the entered values.
#include "workbench_core.h"

#include "child_process.h"
#include "cla.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// One parse of a configuration text. The parser runs in the constructor's body, when the command
// slots and the warning list it fills already exist; count is its return value, and the stored
// plug-ins start at slot 0.
struct Parsed {
  ExternalCommand commands[kMaxExternalCommands];
  std::vector<std::string> warnings;
  int count;
  explicit Parsed(const std::string &text) { count = parse_external_commands(text, commands, &warnings); }
  // Looks for a part of a warning, so that a test can name just the words it cares about and leave
  // out the rest of the message.
  bool warned(const std::string &part) const {
    for (const std::string &w : warnings)
      if (w.find(part) != std::string::npos)
        return true;
    return false;
  }
};

TEST(Plugins, ShippedFileHoldsOnlyAComment) {
  // The file is read from the source tree. Without the assertion a missing file would give an
  // empty text, and the expectation of no plug-ins would pass for the wrong reason.
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/share/plugins.cfg");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  Parsed p(text.str());
  EXPECT_EQ(p.count, 0);
  EXPECT_TRUE(p.warnings.empty());
  // The commented example is a complete plug-in once uncommented.
  std::string example;
  std::istringstream lines(text.str());
  // A line counts as part of the example when it begins with "# " and holds " = ", so "# Name = x"
  // becomes "Name = x" and prose lines stay out. Prose in the shipped comment must therefore avoid
  // " = ".
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("# ", 0) == 0 && line.find(" = ") != std::string::npos)
      example += line.substr(2) + "\n";
  Parsed e(example);
  EXPECT_EQ(e.count, 1);
  EXPECT_TRUE(e.warnings.empty());
}

TEST(Plugins, FileCases) {
  // The first plug-in lacks {Output}: dropped and named; the second is
  // stored in slot 0.
  Parsed two("Name = First\nCommand = tool {Input}\n\nName = Second\n"
             "Command = tool {Input} {Output} $P1\nComment = does things\n"
             "P1 = int, required, -size %d, Size\n");
  EXPECT_EQ(two.count, 1);
  EXPECT_STREQ(two.commands[0].name, "Second");
  EXPECT_STREQ(two.commands[0].comment, "does things");
  EXPECT_EQ(two.commands[0].num_args, 1);
  EXPECT_TRUE(two.warned("{Output} placeholder"));
  EXPECT_TRUE(two.warned("*** Plugin 'First' was not added!"));

  // Each text is a whole file, and the line numbers in the warnings count from 1 within it. A
  // count of 0 means that the fault drops the plug-in, 1 that it survives: an unknown type such as
  // "long" drops it, an unknown flag such as "maybe" does not. The order matters too: Name comes
  // first, and a P1 line ahead of its Command is reported as not in the command string, although
  // $P1 follows on the next line.
  const struct {
    std::string text;
    int count;
    std::string warning;
  } cases[] = {
      {"Command = a {Input} {Output}\nName = x\n", 0, "\"Name\" is not first specified field!"},
      {"Name = x\nP1 = int, required, %d, N\nCommand = a {Input} {Output} $P1\n", 0,
       "P1 specified on line 2 is not in the command string (no $P1)."},
      {"Name = x\nCommand = a {Input} {Output} $P5\nP5 = int, required, %d, N\n", 1,
       "the maximum number of args is 4, arg 5 on line 3"},
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = int, required, %d\n", 0,
       "Did not find 4 columns on line 3."},
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = long, required, %d, N\n", 0,
       "Invalid type entry on line 3: long"},
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = int, maybe, %d, N\n", 1,
       "Invalid required/optional flag on line 3: maybe"},
      {"Name = x\nCommand = a {Input} {Output}\np1 = int, required, %d, N\n", 1,
       "Invalid key found on line 3: p1"},
      {"Name = x\nCommand = a {Input} {Output}\nCommand = b {Input} {Output}\n", 1,
       "Multiple command entries found! (line 3)."},
      {"Name = " + std::string(40, 'n') + "\nCommand = a {Input} {Output}\n", 1,
       "Maximum 32 characters.  (Line 1)"},
      {"Name = x\nCommand = a {Input}\n", 0, "{Output} placeholder"},
      {"Name = x\n", 0, "Command field not found for plugin ending on line 1."},
      // Formats that do not take exactly one value of the type are refused.
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = int, required, %s, N\n", 0,
       "does not fit a value of type int"},
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = string, required, %s %s, N\n", 0,
       "does not fit"},
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = double, required, %n, N\n", 0,
       "does not fit"},
      {"Name = x\nCommand = a {Input} {Output} $P1\nP1 = int, required, %*d, N\n", 0,
       "does not fit"},
  };
  for (const auto &c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(p.count, c.count) << c.text;
    EXPECT_TRUE(p.warned(c.warning)) << c.text << "\nwarnings:\n"
                                     << testing::PrintToString(p.warnings);
  }
  // Of 40 characters 31 are kept; with the closing NUL they make the 32 that the warning names.
  Parsed long_name("Name = " + std::string(40, 'n') + "\nCommand = a {Input} {Output}\n");
  EXPECT_EQ(std::string(long_name.commands[0].name), std::string(31, 'n'));
}

TEST(Plugins, AnEleventhPluginIsWarnedAboutNotStored) {
  std::string text;
  // There are no blank lines between the entries, so each new Name line has to end the plug-in
  // before it. The names run from tool0 to tool10, eleven in all.
  for (int i = 0; i < 11; ++i)
    text += "Name = tool" + std::to_string(i) + "\nCommand = t {Input} {Output}\n";
  Parsed p(text);
  EXPECT_EQ(p.count, kMaxExternalCommands);
  // The last slot still holds the tenth plug-in: the surplus one neither overwrites it nor is
  // written past the array.
  EXPECT_STREQ(p.commands[9].name, "tool9");
  EXPECT_TRUE(p.warned("Plugin 'tool10' ignored"));
}

TEST(Plugins, FormatFits) {
  // The cases show type 1 as a floating-point value, 2 as an integer and 3 as a string. A format
  // must consume exactly one value of its type: "%%" consumes none, so "100%% %d" fits, while
  // "%*s" takes an extra int for the width, "%n" writes through a pointer and "%ls" expects wide
  // characters.
  const struct {
    int type;
    const char *format;
    int fits;
  } cases[] = {{2, "-size %d", 1},  {2, "%i", 1},       {2, "%5d", 1},     {2, "%s", 0},
               {2, "%d %d", 0},     {2, "no value", 0}, {2, "100%% %d", 1}, {1, "%f", 1},
               {1, "%.3e", 1},      {1, "%g", 1},       {1, "%d", 0},      {3, "-o %s", 1},
               {3, "%n", 0},        {3, "%*s", 0},      {3, "%", 0},       {3, "%ls", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(external_format_fits(c.type, c.format), c.fits) << c.format;
  // A value text holds 63 characters: a width or a precision beyond that
  // only makes the formatting work (or allocate) for what is cut,
  // gigabytes for "%.999999999f".
  const struct {
    int type;
    const char *format;
    int fits;
  } bounded[] = {{1, "%.63f", 1},
                 {1, "%-63.63e", 1},
                 {2, "%063d", 1},
                 {3, "%.63s", 1},
                 {1, "%.64f", 0},
                 {2, "%64d", 0},
                 {3, "%.64s", 0},
                 {1, "%.999999999f", 0},
                 {2, "%2147483647d", 0},
                 {1, "%.00001392018788f", 0},
                 {1, "%99999999999999999999g", 0}};
  for (const auto &c : bounded)
    EXPECT_EQ(external_format_fits(c.type, c.format), c.fits) << c.format;
}

// A format of a huge precision or width is refused with its line; the
// plug-in stays valid without the parameter only where the command has no
// marker for it, so here it is dropped too. A width or precision that fits
// gives a value of at most 63 characters.
TEST(Plugins, FormatsBeyondTheValueTextAreRefusedByLine) {
  Parsed huge("Name = Wide\nCommand = filt $P1 {Input} {Output}\n"
              "P1 = double, required, %.999999999f, Scale\n");
  EXPECT_EQ(huge.count, 0);
  EXPECT_TRUE(huge.warned("The format on line 3 of plugins.cfg gives a width or precision beyond "
                          "the 63 characters of a value: %.999999999f"))
      << testing::PrintToString(huge.warnings);
  // Refusing the format leaves the command with a $P1 that no parameter defines, so a second
  // warning follows, and that one drops the plug-in.
  EXPECT_TRUE(huge.warned("$P1 not specified for command ending on line 3."));
  Parsed wide("Name = Wide\nCommand = filt $P1 {Input} {Output}\n"
              "P1 = int, required, %2147483647d, Window\n");
  EXPECT_TRUE(wide.warned("line 3 of plugins.cfg gives a width or precision beyond"));
  Parsed fits("Name = Fits\nCommand = filt $P1 {Input} {Output}\n"
              "P1 = double, required, %-63.60f, Scale\n");
  // An assertion rather than an expectation, because the lines below use slot 0.
  ASSERT_EQ(fits.count, 1) << testing::PrintToString(fits.warnings);
  // -1e300 with "%-63.60f" needs 363 characters: a sign, 301 digits, the point and 60 decimals. It
  // is cut to 63, so the whole line has 5 + 63 + 17 = 85 characters.
  const std::string line = external_command_line(fits.commands[0], {"-1e300"});
  EXPECT_EQ(line.substr(0, 5), "filt ");
  EXPECT_EQ(line.size(), 5 + 63 + std::string(" {Input} {Output}").size()) << line;
}

TEST(Plugins, CommandLines) {
  Parsed p("Name = x\nCommand = tool {Input} {Output} $P1 $P2 $P3 $P1\n"
           "P1 = int, optional, -size %d, Size\nP2 = double, required, -t %.1f, T\n"
           "P3 = string, optional, -name %s, Name\n");
  ASSERT_EQ(p.count, 1) << testing::PrintToString(p.warnings);
  const ExternalCommand &c = p.commands[0];
  // $P1 stands twice in the command and is replaced in both places. 2.25 is exact in binary, so
  // "%.1f" meets a tie and rounds to the even digit, 2.2. The empty P3 leaves the blanks on both
  // sides of its marker, hence the two blanks before the last "-size".
  EXPECT_EQ(external_command_line(c, {"12", "2.25", ""}),
            "tool {Input} {Output} -size 12 -t 2.2  -size 12");
  // An empty optional value gives nothing; an empty required one 0.
  EXPECT_EQ(external_command_line(c, {"", "", ""}), "tool {Input} {Output}  -t 0.0  ");
  // A string with blanks and quotes stays one argument of the driver's split.
  const std::string line = external_command_line(c, {"", "1", "my \"odd\" name"});
  // The words are tool, {Input}, {Output}, -t, 1.0, -name and the quoted name, seven in all. The
  // empty $P1 at both places adds no word, which puts "-name" at index 5.
  const std::vector<std::string> words = qor_split_words(line);
  ASSERT_GE(words.size(), 7u) << line;
  EXPECT_EQ(words[5], "-name");
  EXPECT_EQ(words[6], "my \"odd\" name");
  // Blanks around a field are trimmed, a comma inside quotes does not split, and a doubled quote
  // inside quotes stands for one.
  EXPECT_EQ(split_quoted_fields(" a , \"b, \"\"c\"\"\" ,d"),
            (std::vector<std::string>{"a", "b, \"c\"", "d"}));
}

} // namespace
