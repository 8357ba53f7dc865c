// Dotted-path XML getters and the safe loader.

#include "xml_util.h"

#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// xmlFreeDoc releases the whole tree, so a test that leaves early on a failed ASSERT still frees
// its document. unique_ptr skips the deleter when it holds null, so a refused parse needs no extra
// care.
struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Takes ownership of the tree the loader returns. A null result means the text was refused, and
// because Doc tests as a bool, callers can write ASSERT_TRUE(doc) or EXPECT_FALSE(parse(...)).
Doc parse(const std::string &text) {
  return Doc(xml_load_memory(text.data(), text.size()));
}

// Each child serves some case: two B elements for indexes, count="12abc" and the D texts for
// numbers followed by words, E to tell empty from missing, F for a value beyond 32 bits, and G for
// text mixed with CDATA and a child element. Changing one shifts expected values and child counts
// in several tests.
const char *kSmall = R"(<?xml version="1.0"?>
<A>
  <B unit="m">x</B>
  <B unit="km" count="12abc">y</B>
  <C><D>  42.5 metres</D><D>-17 apples</D><E></E><F>9999999999</F></C>
  <G>text<![CDATA[ & <more>]]><H>inner</H> tail</G>
</A>
)";

} // namespace

TEST(XmlPath, ElementsIndexesAndMissing) {
  Doc doc = parse(kSmall);
  ASSERT_TRUE(doc);
  struct Case {
    const char *path;
    const char *expected;
  } cases[] = {
      {"A.B", "x"},
      {"A.B[0]", "x"},
      {"A.B[1]", "y"},
      {"A.B[2]", "???"},
      {"A.Z", "???"},
      {"A.C.D[1]", "-17 apples"},
      {"A.C.E", ""},
      {"A.C.E.F", "???"},
      {"A.B[x]", "???"},
      {"A.B[1", "???"},
      {"A.B[-1]", "???"},
      {"A.G", "text & <more> tail"},
      {"A.C.D[99999999999999999999]", "???"},
  };
  // The getter takes a printf format, so a path from the table goes in as an argument to "%s" and
  // not as the format itself.
  for (const auto &c : cases)
    EXPECT_STREQ(xml_get_string_value(doc.get(), "%s", c.path), c.expected) << c.path;

  // A path that does not start at the root answers with the root's own text,
  // here the white space between its children.
  std::string root = xml_get_string_value(doc.get(), "Q.B");
  // Both checks are needed: find_first_not_of also returns npos for an empty string, so the second
  // alone would pass if no text came back.
  EXPECT_FALSE(root.empty());
  EXPECT_EQ(root.find_first_not_of(" \n"), std::string::npos);

  // printf-style indexes.
  EXPECT_STREQ(xml_get_string_value(doc.get(), "A.B[%d]", 1), "y");
  // An argument may hold several steps: the format expands to A.C.D[0]. Leading blanks stay in the
  // string result; only the numeric getters skip them.
  EXPECT_STREQ(xml_get_string_value(doc.get(), "%s.%s[%d]", "A", "C.D", 0), "  42.5 metres");

  // Only elements count as children. The white-space text between them is left out, or A would
  // give more than 4.
  EXPECT_EQ(xml_get_children_count(doc.get(), "A"), 4); // B, B, C, G
  EXPECT_EQ(xml_get_children_count(doc.get(), "A.C"), 4);
  // A count of 0 is given both for an element without children and for a missing one;
  // xml_get_element_exists tells the two apart.
  EXPECT_EQ(xml_get_children_count(doc.get(), "A.C.E"), 0);
  EXPECT_EQ(xml_get_children_count(doc.get(), "A.Z"), 0);

  EXPECT_EQ(xml_get_element_exists(doc.get(), "A.C.E"), 1);
  EXPECT_EQ(xml_get_element_exists(doc.get(), "A.B[1]"), 1);
  EXPECT_EQ(xml_get_element_exists(doc.get(), "A.Z"), 0);
  EXPECT_EQ(xml_get_element_exists(doc.get(), "A.B[2]"), 0);
  // Existence is stricter than the string getter: a path with the wrong root name is answered with
  // 0, not with the root.
  EXPECT_EQ(xml_get_element_exists(doc.get(), "Q"), 0);
}

TEST(XmlPath, NumbersTakeTheLeadingNumber) {
  Doc doc = parse(kSmall);
  ASSERT_TRUE(doc);
  // From "  42.5 metres" the leading blanks are skipped and reading stops at the blank before the
  // unit. The int getter then drops the fraction and gives 42.
  EXPECT_DOUBLE_EQ(xml_get_double_value(doc.get(), "A.C.D"), 42.5);
  EXPECT_EQ(xml_get_int_value(doc.get(), "A.C.D"), 42);
  EXPECT_EQ(xml_get_int_value(doc.get(), "A.C.D[1]"), -17);
  EXPECT_EQ(xml_get_long_value(doc.get(), "A.C.D[1]"), -17L);
  EXPECT_EQ(xml_get_int_value(doc.get(), "A.C.E"), 0); // empty element
  // The text "x" holds no leading number and counts as zero, just as an empty element does. Only a
  // missing element gives the unset values checked further down.
  EXPECT_EQ(xml_get_double_value(doc.get(), "A.B"), 0.0);
  // The value needs more than 32 bits, so this check relies on a 64-bit long.
  EXPECT_EQ(xml_get_long_value(doc.get(), "A.C.F"), 9999999999L);
  EXPECT_EQ(xml_get_int_value(doc.get(), "A.C.F"), 2147483647); // saturates

  // Missing has its own value for each type, -999999999 for the integers and NaN for double, so
  // that it differs from a real zero. NaN compares unequal even to itself, hence isnan below.
  EXPECT_EQ(xml_get_int_value(doc.get(), "A.B[2]"), -999999999);
  EXPECT_EQ(xml_get_long_value(doc.get(), "A.B[2]"), -999999999L);
  EXPECT_TRUE(std::isnan(xml_get_double_value(doc.get(), "A.B[2]")));

  // These texts go straight to the converter, without a document. "--1" has no number after its
  // first sign and gives 0.0, 1e999 overflows to HUGE_VAL and 1e-999 underflows to zero.
  struct Case {
    const char *text;
    double value;
  } cases[] = {{"1e3x", 1000.0}, {"+2.5", 2.5}, {"-.5", -0.5},       {"  7", 7.0},   {"abc", 0.0},
               {"", 0.0},        {"--1", 0.0},  {"1e999", HUGE_VAL}, {"1e-999", 0.0}};
  // Exact comparison works here: the finite values are exactly representable, and infinity equals
  // itself, whereas a difference of two infinities would be NaN.
  for (const auto &c : cases)
    EXPECT_EQ(xml_text_to_double(c.text), c.value) << c.text;
  // The marker for a missing text becomes NaN and not the 0.0 that "abc" gives, so a value stays
  // recognisable as missing after conversion.
  EXPECT_TRUE(std::isnan(xml_text_to_double("???")));
  EXPECT_EQ(xml_text_to_int("12.9"), 12);
  // Values below the int range saturate at the lowest int. It is written as a subtraction because
  // 2147483648 does not fit in an int.
  EXPECT_EQ(xml_text_to_int("-99999999999"), -2147483647 - 1);
}

TEST(XmlPath, Attributes) {
  Doc doc = parse(kSmall);
  ASSERT_TRUE(doc);
  // The last step names an attribute; the steps before it choose the element, with the same index
  // rules as above.
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "A.B.unit"), "m");
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "A.B[%d].unit", 1), "km");
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "A.B.nothing"), "???");
  // A missing element and a missing attribute give the same answer, so the caller cannot tell
  // which of the two was absent.
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "A.B[5].unit"), "???");
  EXPECT_EQ(xml_get_int_attribute(doc.get(), "A.B[1].count"), 12);
  EXPECT_EQ(xml_get_long_attribute(doc.get(), "A.B[1].count"), 12L);
  EXPECT_DOUBLE_EQ(xml_get_double_attribute(doc.get(), "A.B[1].count"), 12.0);
  // Only the second B has a count. Its "12abc" reads as 12, and the first B gives the same unset
  // values as a missing element.
  EXPECT_EQ(xml_get_int_attribute(doc.get(), "A.B.count"), -999999999);
  EXPECT_TRUE(std::isnan(xml_get_double_attribute(doc.get(), "A.B.count")));
}

TEST(XmlPath, NamespacedDocumentsUseLocalNames) {
  // The default namespace covers the nested elements too, yet the path needs neither prefix nor
  // namespace name.
  Doc doc = parse(R"(<product xmlns="http://www.example.invalid/schema">
    <sourceAttributes><satellite>RADARSAT-2</satellite></sourceAttributes></product>)");
  ASSERT_TRUE(doc);
  EXPECT_STREQ(xml_get_string_value(doc.get(), "product.sourceAttributes.satellite"), "RADARSAT-2");
}

TEST(XmlPath, NullAndBrokenDocuments) {
  // A null document is answered like a missing element, so the null from a failed load can be
  // passed on to these getters.
  EXPECT_STREQ(xml_get_string_value(nullptr, "A.B"), "???");
  EXPECT_EQ(xml_get_children_count(nullptr, "A"), 0);
  EXPECT_EQ(xml_get_element_exists(nullptr, "A"), 0);
  // B is still open when A ends, so the text is not well-formed and no partial tree comes back.
  EXPECT_FALSE(parse("<A><B></A>"));
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(xml_load_file("/nonexistent/dir/file.xml"));
  EXPECT_FALSE(xml_load_file(""));
}

TEST(XmlPath, InternalEntitiesAreExpandedButBounded) {
  Doc doc = parse(R"(<?xml version="1.0"?>
<!DOCTYPE A [ <!ENTITY who "world"> <!ENTITY greet "hello &who;"> ]>
<A><B>&greet;!</B></A>)");
  ASSERT_TRUE(doc);
  EXPECT_STREQ(xml_get_string_value(doc.get(), "A.B"), "hello world!");

  // Exponential entity expansion is refused by the parser or cut, never
  // blown up in memory.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE A [ <!ENTITY a0 \"xxxxxxxxxx\">\n";
  // Each entity refers ten times to the one before it. a0 has 10 characters, so a9 stands for 10 *
  // 10^9 = 10^10 characters.
  for (int i = 1; i < 10; ++i)
    bomb += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k)
        s += "&a" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">\n";
  bomb += "]>\n<A><B>&a9;</B></A>\n";
  // Entities that expand to nothing cannot make the text walk exponential.
  std::string empty_bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE A [ <!ENTITY e0 \"\">\n";
  // e0 is empty, so a limit on text length alone would never stop the walk: e11 stands for 10^11
  // visits to e0 that add no characters.
  for (int i = 1; i < 12; ++i) {
    empty_bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k)
      empty_bomb += "&e" + std::to_string(i - 1) + ";";
    empty_bomb += "\">\n";
  }
  empty_bomb += "]>\n<A><B>&e11;x</B></A>\n";
  Doc eb = parse(empty_bomb);
  // The parser may refuse the document or load it, and both are accepted. If it loads, at most the
  // final "x" may come back.
  if (eb) {
    EXPECT_LE(std::strlen(xml_get_string_value(eb.get(), "A.B")), 1u);
  }

  Doc b = parse(bomb);
  if (b) {
    EXPECT_LE(std::strlen(xml_get_string_value(b.get(), "A.B")), 99998u);
  }
}

TEST(XmlPath, LongTextsAndPathsAreCut) {
  std::string text(150000, 'z');
  Doc doc = parse("<A><B>" + text + "</B></A>");
  ASSERT_TRUE(doc);
  // 99998 characters is the longest text the getter returns; the rest of the 150000 is dropped
  // without an error.
  EXPECT_EQ(std::strlen(xml_get_string_value(doc.get(), "A.B")), 99998u);
  std::string longpath = "A." + std::string(200000, 'q');
  EXPECT_STREQ(xml_get_string_value(doc.get(), "%s", longpath.c_str()), "???");
}

TEST(XmlPath, ResultTextIsPerThread) {
  Doc doc = parse(kSmall);
  ASSERT_TRUE(doc);
  // This pointer is kept while the workers make their own calls. With one buffer shared by all
  // threads it could end up showing a worker's text.
  const char *mine = xml_get_string_value(doc.get(), "A.B");
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  // The threads only read the shared document. t is captured by value because the loop goes on
  // changing it, and each thread writes its own slot of good, so no lock is needed.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      int ok = 0;
      for (int i = 0; i < 500; ++i) {
        // t + i alternates between the two B elements, and neighbouring threads want different
        // texts at the same step, so a mixed-up buffer would show. Two checks in each of 500
        // rounds make the 1000 expected below.
        std::string v = xml_get_string_value(doc.get(), "A.B[%d]", (t + i) % 2);
        ok += v == ((t + i) % 2 ? "y" : "x");
        ok += xml_find_string(doc.get(), "A.C.D[1]").value_or("") == "-17 apples";
      }
      good[t] = ok;
    });
  for (auto &th : threads)
    th.join();
  for (int g : good)
    EXPECT_EQ(g, 1000);
  EXPECT_STREQ(mine, "x");
}

// A product file must not pull a local file into a field nor reach a host.
TEST(XmlLoader, HostileDocumentLeaksNothingAndOpensNoConnection) {
  fs::path dir = fs::temp_directory_path() / ("qor_xml_hostile_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path secret = dir / "secret.txt";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // parser runs.
  std::ofstream(secret) << "TOPSECRET";
  fs::path secret_dtd = dir / "secret.dtd";
  std::ofstream(secret_dtd) << "<!ENTITY leak \"TOPSECRET\">";

  // Non-blocking, so that accept at the end returns at once when nothing is waiting, which is the
  // expected outcome.
  int srv = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one, and getsockname reads it back for
  // the URLs. Listening has to start before the parse, or a connection attempt would be refused
  // and leave no trace.
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(srv, 8), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(srv, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  std::string host = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // Each reference tries another way out: an external DTD, a file and a remote entity, two
  // parameter entities and an XInclude. &leak; is defined only in the local DTD, so D shows
  // whether that file was read.
  std::string doc_text = "<?xml version=\"1.0\"?>\n<!DOCTYPE A SYSTEM \"" + host +
                         "/a.dtd\" [\n"
                         "  <!ENTITY file SYSTEM \"file://" +
                         secret.string() +
                         "\">\n"
                         "  <!ENTITY remote SYSTEM \"" +
                         host +
                         "/e.txt\">\n"
                         "  <!ENTITY % local SYSTEM \"file://" +
                         secret_dtd.string() +
                         "\">\n"
                         "  %local;\n"
                         "  <!ENTITY % net SYSTEM \"" +
                         host +
                         "/p.dtd\">\n"
                         "  %net;\n"
                         "]>\n"
                         "<A><B>[&file;]</B><C>[&remote;]</C><D>[&leak;]</D>"
                         "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" +
                         secret.string() + "\" parse=\"text\"/></A>\n";
  fs::path hostile = dir / "hostile.xml";
  std::ofstream(hostile) << doc_text;

  Doc doc(xml_load_file(hostile.c_str()));
  ASSERT_TRUE(doc); // well-formed: it must load, just without the outside world
  {
    // "A" is in the list because an expanded XInclude would put the file's text directly into the
    // root. "A.include" finds the element by its local name.
    for (const char *p : {"A", "A.B", "A.C", "A.D", "A.include"}) {
      std::string v = xml_get_string_value(doc.get(), "%s", p);
      EXPECT_EQ(v.find("TOPSECRET"), std::string::npos) << p << ": " << v;
    }
    // The brackets in the document surround the reference, so "[]" shows that the element was read
    // and the entity gave nothing.
    EXPECT_STREQ(xml_get_string_value(doc.get(), "A.B"), "[]");
  }
  Doc mem = parse(doc_text);
  ASSERT_TRUE(mem);
  EXPECT_EQ(std::string(xml_get_string_value(mem.get(), "A.B")).find("TOPSECRET"),
            std::string::npos);

  // Any connection attempt made while parsing would wait in the backlog now.
  int conn = accept(srv, nullptr, nullptr);
  // errno is saved at once, since the checks that follow may make calls that change it.
  int err = errno;
  EXPECT_LT(conn, 0) << "the parser connected to " << host;
  EXPECT_TRUE(err == EAGAIN || err == EWOULDBLOCK);
  if (conn >= 0)
    close(conn);
  close(srv);
  fs::remove_all(dir);
}

// The self-test's lookups: a match is silent; a mismatch names the key (the
// path with its indexes filled in), the value expected and the value found.
TEST(XmlSelfTestLookups, MatchesAreSilentAndMismatchesNamed) {
  Doc doc = parse(kSmall);
  ASSERT_TRUE(doc);
  const double unset = std::nan("");
  // Each case gives a lookup and its exact output. 42.500004 differs from 42.5 by 0.000004 and
  // still matches, and two NaN values count as a match although they compare unequal.
  struct Case {
    const char *name;
    // std::function gives the lambdas one common type. They hold doc by reference, so they must
    // run while it is alive, as they do in the loop below.
    std::function<int()> lookup;
    const char *printed; // empty: a match
  } cases[] = {
      {"text", [&] { return test_string(doc.get(), "A.B", "x"); }, ""},
      {"text, wrong", [&] { return test_string(doc.get(), "A.B", "z"); },
       "WRONG!  for key: A.B\n  Expected: z\n       Got: x\n"},
      {"one index", [&] { return test_string2(doc.get(), "A.B[%d]", 1, "y"); }, ""},
      {"one index past the last", [&] { return test_string2(doc.get(), "A.B[%d]", 2, "y"); },
       "WRONG!  for key: A.B[2]\n  Expected: y\n       Got: ???\n"},
      {"two indexes", [&] { return test_string3(doc.get(), "A.C[%d].D[%d]", 0, 1, "-17 apples"); },
       ""},
      {"two indexes, wrong",
       [&] { return test_string3(doc.get(), "A.C[%d].D[%d]", 0, 0, "-17 apples"); },
       "WRONG!  for key: A.C[0].D[0]\n  Expected: -17 apples\n       Got:   42.5 metres\n"},
      {"attribute", [&] { return test_string_attr(doc.get(), "A.B[1].unit", "km"); }, ""},
      {"attribute missing", [&] { return test_string_attr(doc.get(), "A.B.colour", "red"); },
       "WRONG!  for key: A.B.colour\n  Expected: red\n       Got: ???\n"},
      {"int", [&] { return test_int(doc.get(), "A.C.D[1]", -17); }, ""},
      {"int, wrong", [&] { return test_int(doc.get(), "A.C.D[1]", 17); },
       "WRONG!  for key: A.C.D[1]\n  Expected: 17\n       Got: -17\n"},
      {"double within 0.00001", [&] { return test_double(doc.get(), "A.C.D", 42.500004); }, ""},
      {"double, wrong", [&] { return test_double(doc.get(), "A.C.D", 42.6); },
       "WRONG!  for key: A.C.D\n  Expected: 42.600000\n       Got: 42.500000\n"},
      {"both unset", [&] { return test_double(doc.get(), "A.Z", unset); }, ""},
      {"unset expected, found", [&] { return test_double(doc.get(), "A.C.D", unset); },
       "WRONG!  for key: A.C.D\n  Expected: nan\n       Got: 42.500000\n"},
      {"double attribute", [&] { return test_double_attr(doc.get(), "A.B[1].count", 12.0); }, ""},
      {"double attribute missing", [&] { return test_double_attr(doc.get(), "A.B.count", 0.0); },
       "WRONG!  for key: A.B.count\n  Expected: 0.000000\n       Got: nan\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    const int matched = c.lookup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    // An empty expected output stands for a match, so the same field also gives the wanted return
    // value: 1 for a match, 0 for a mismatch.
    EXPECT_EQ(matched, c.printed[0] ? 0 : 1);
  }
}

TEST(XmlPathDeathTest, SelfTestPassesAndCleansUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = qor_test::make_temp_dir("qor_xml_selftest_");
  // Death tests match what the child writes to stderr, so stdout is sent there first. If chdir
  // fails, the block ends without exiting and the test fails.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        if (chdir(dir.c_str()) == 0)
          xml_test();
      },
      testing::ExitedWithCode(0), "Number ok: 19\n");
  EXPECT_FALSE(fs::exists(dir / "test.xml"));
  fs::remove_all(dir);
}
