// What every tool does at start-up: its usage when started with its name
// only, the version and licence texts from anywhere in the line without a
// banner, the banner's layout, and the help words of each style.

#include "tools_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

class StartUp : public ToolTest {};

// Whether a text has the shape of a pattern: '9' any digit, 'A' an upper-case
// letter, 'a' a lower-case letter, anything else itself.
bool matches(const std::string &text, const std::string &pattern) {
  if (text.size() != pattern.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool ok = pattern[i] == '9'   ? std::isdigit(c) != 0
                    : pattern[i] == 'A' ? std::isupper(c) != 0
                    : pattern[i] == 'a' ? std::islower(c) != 0
                                        : text[i] == pattern[i];
    if (!ok)
      return false;
  }
  return true;
}

struct ToolUsage {
  const char *tool;
  const char *usage; // a piece of the usage text
};

const ToolUsage kTools[] = {
    {"qor_import",
     "\nUsage:\n   qor_import [-amplitude | -sigma | -gamma | -beta | -power] [-db]\n"},
    {"qor_export", "\nUsage:\n   qor_export [-format <output_format>] [-byte <sample mapping "
                   "option>]\n"},
    {"browse_to_jpeg", "Insufficient arguments.\n\nUsage:\n   browse_to_jpeg <browse file> "
                       "<workreport file> <out>\n\n"},
    {"qor_geocode", "\nUsage:\n   qor_geocode -p <projection name> <<projection parameters>>\n"},
    {"to_slant", "**Not enough arguments\n\nUsage:\n   to_slant [-p <pixsize>] <infile> <outfile> "
                 "[-license] [-version] [-help]\n\n"},
    {"slant_to_ground", "\nUsage:\n   slant_to_ground <infile> <outfile> <pixel size> [-license] "
                        "[-version] [-help]\n\n"},
    {"geoloc_shift", "Insufficient arguments.\n\nUsage:\n   geoloc_shift [-log <logfile>] [-quiet] "
                     "[-update | -copy-image]\n"},
    {"geoid_correct", "\nUsage:\n   geoid_correct <input dem> <output dem>\n\n"},
    {"qor_terrcorr", "Insufficient arguments.\n\nUsage:\n   qor_terrcorr [-log <logfile>] "
                     "[-quiet] [-keep (-k)]\n"},
    {"geoloc_refine", "Insufficient arguments.\n\nUsage:\n   geoloc_refine [-log <logfile>] "
                      "[-quiet] [-update]\n"},
    {"latlon_to_linesamp", "latlon_to_linesamp <image file> <lat> <lon> [height]\n"
                           "   image file     Name of a CEOS or QOR Internal file\n"},
};

TEST_F(StartUp, NameOnlyShowsTheUsageWithStatusOne) {
  for (const ToolUsage &t : kTools) {
    const ChildResult r = run(t.tool, {});
    EXPECT_EQ(r.status, 1) << t.tool << r.out << r.err;
    EXPECT_NE(r.out.find(t.usage), std::string::npos) << t.tool << "\n" << r.out;
  }
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

TEST_F(StartUp, VersionAndLicenseAnywhereEndWithStatusZeroAndNoBanner) {
  for (const ToolUsage &t : kTools) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-version"},
                                                 {"a", "b", "--version"},
                                                 {"-log", "x", "-version"}}) {
      const ChildResult r = run(t.tool, args);
      EXPECT_EQ(r.status, 0) << t.tool << " " << args.back() << r.out << r.err;
      EXPECT_EQ(r.out.rfind(std::string(t.tool) + ", part of Quorvane 3.2.1\n", 0), 0u)
          << t.tool << "\n"
          << r.out;
      EXPECT_NE(r.out.find("Copyright"), std::string::npos) << t.tool;
      EXPECT_EQ(r.out.find("Command line:"), std::string::npos) << t.tool;
    }
    const ChildResult lic = run(t.tool, {"in", "-license", "out"});
    EXPECT_EQ(lic.status, 0) << t.tool << lic.out << lic.err;
    EXPECT_NE(lic.out.find("Copyright"), std::string::npos) << t.tool;
    EXPECT_EQ(lic.out.find("Command line:"), std::string::npos) << t.tool;
  }
  // Nothing was opened or written: not even the log named after "-log".
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// The banner, line by line, of a leading-loop tool; it reaches the screen
// even with -quiet, which is not yet in force when it is printed.
TEST_F(StartUp, BannerLayout) {
  const std::string program = tool_path("browse_to_jpeg");
  const ChildResult r = run("browse_to_jpeg", {"-quiet", "only one"});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  std::string rest = r.out;
  for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1))
    lines.push_back(rest.substr(0, nl));
  ASSERT_GE(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Command line:");
  EXPECT_EQ(lines[2], " " + program + " -quiet only one");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(matches(lines[4], "Date: 99-Aaa-9999, 99:99:99")) << lines[4];
  EXPECT_EQ(lines[5].rfind("PID:  ", 0), 0u) << lines[5];
  EXPECT_TRUE(lines[5].size() > 6 && lines[5][6] != '0' &&
              matches(lines[5].substr(6), std::string(lines[5].size() - 6, '9')))
      << lines[5];
  EXPECT_EQ(lines[6], "Version: " + program + ", part of Quorvane 3.2.1");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Insufficient arguments.");
}

// The help words of each style and the status after the help text.
TEST_F(StartUp, HelpWordsAndStatusAfterHelp) {
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    int status;
    const char *section; // a line of the help text
  } cases[] = {
      {"qor_import", {"-help"}, 1, "Tool name:\n   qor_import\n"},
      {"qor_export", {"in", "--help"}, 1, "Tool name:\n   qor_export\n"},
      {"browse_to_jpeg", {"-help"}, 0, "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n"},
      {"browse_to_jpeg", {"--help", "a", "b", "c"}, 0, "Tool name:\n   browse_to_jpeg\n"},
      {"qor_geocode", {"-p", "utm", "-h", "a", "b"}, 1, "Projection Parameter Options"},
      {"to_slant", {"-h"}, 0, "See Also:\n   slant_to_ground\n\nto_slant, part of Quorvane"},
      {"slant_to_ground", {"a", "--help"}, 0, "Tool name:\n   slant_to_ground\n"},
      {"geoloc_shift", {"-help"}, 0, "Version:\n   geoloc_shift, part of Quorvane 3.2.1\n"},
      {"geoid_correct", {"--help"}, 0, "Tool name:\n   geoid_correct\n"},
      // The help-module and whole-line tools take leading parts of the
      // help words too.
      {"qor_import", {"-hel"}, 1, "Tool name:\n   qor_import\n"},
      {"qor_export", {"in", "--he"}, 1, "Tool name:\n   qor_export\n"},
      {"slant_to_ground", {"a", "-he"}, 0, "Tool name:\n   slant_to_ground\n"},
      {"to_slant", {"--h"}, 0, "Tool name:\n   to_slant\n"},
  };
  for (const Case &c : cases) {
    const ChildResult r = run(c.tool, c.args);
    EXPECT_EQ(r.status, c.status) << c.tool << " " << c.args[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.section), std::string::npos) << c.tool << "\n" << r.out;
    EXPECT_EQ(r.out.find("Contact"), std::string::npos) << c.tool;
  }
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// The demo's scene generator takes no option for a folder: -help prints its
// usage, another dashed word is refused with it, and neither writes a scene.
TEST_F(StartUp, DemoSceneGeneratorHelp) {
  const std::string program = tool_path("demo/make_demo_scene");
  ChildResult r = run_path(program, {"-help"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("Usage: " + program + " FOLDER [LINES SAMPLES]\n", 0), 0u) << r.out;
  r = run_path(program, {"--scene", "100", "100"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("unknown option --scene\nUsage: "), std::string::npos) << r.err;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// A lone "-" or "--" is a name (or the end of the options), and so is a word
// that only begins like a help word: the tool goes on with it as its input
// (and fails on it), it never shows the help and reports success.
TEST_F(StartUp, LoneDashesAndPartsOfHelpWordsAreNames) {
  struct Case {
    const char *tool;
    std::vector<std::string> args;
  } cases[] = {
      {"to_slant", {"--", "out"}},
      {"to_slant", {"-", "out"}},
      {"slant_to_ground", {"-helper", "out", "10"}},
      {"to_slant", {"--", "-h", "out"}},
      {"meta_to_envi_hdr", {"-", "out"}},
      {"qor_import", {"-", "out"}},
      {"qor_export", {"--", "out"}},
  };
  for (const Case &c : cases) {
    const ChildResult r = run(c.tool, c.args);
    EXPECT_NE(r.status, 0) << c.tool << " " << c.args[0] << "\n" << r.out << r.err;
    EXPECT_LT(r.status, 128) << c.tool; // no signal
    EXPECT_EQ((r.out + r.err).find("Tool name:"), std::string::npos) << c.tool << "\n" << r.out;
  }
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

} // namespace
