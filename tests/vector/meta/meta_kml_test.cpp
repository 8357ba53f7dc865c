// Metadata, CEOS and STF products to KML, the format checks of each, list
// mode, and CEOS leaders to native metadata.

#include "meta_vector_fixture.h"

#include "../../import/level0/level0_fixture.h"
#include "../../metadata/ceos/ceos_leader_fixture.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

using namespace meta_vector_test;

namespace {

// An ERS STF parameter file of the SKY processor: a circular orbit of radius
// 7150 km through latitude 45 at 10:00:00, vectors 30 s apart.
std::string stf_par(int lines) {
  std::ostringstream o;
  // Seventeen significant digits let a double survive the trip through text, so the reader gets
  // back the same orbit that is computed below.
  o.precision(17);
  o << "ss_block {\n  instrument: AMI SAR\n  processor_name: SKY\n}\n";
  // The frame count is tied to the line count at 29 frames a line: the three lines written by
  // stf() give 87. Both have to follow the number of lines really put in the data file.
  o << "prep_block {\n  satellite: ERS-2\n  number_lines: " << lines
    << "\n  number_frames: " << 29 * lines << "\n  first_date: 19960315100000000\n"
    << "  last_date: 19960315100000002\n  OrbitNr: 4711\n  clock_angle: 90\n"
    << "  ellipsoid_name: WGS84\n";
  o << "  sensor {\n    beam {\n      PRF: 1819.1\n      nr_of_samples: 5616\n"
    << "      sampling_freq: 18962468.0\n      chirp_rate: 4.19e11\n"
    << "      DopplerCentroidParameters {\n        doppler_centroid_coefficients {\n"
    << "          reference_first_dimension: 850000\n          reference_second_dimension: 0\n"
    << "          number_of_coefficients_first_dimension: 1\n"
    << "          number_of_coefficients_second_dimension: 1\n          a00: 123.5\n"
    << "        }\n      }\n    }\n    ephemeris {\n      sv_block {\n";
  // Circular orbit speed is sqrt(GM / r), here about 7466 m/s; dividing by r once more turns it
  // into the angular rate, about 0.001044 rad/s or 0.0598 degrees per second.
  const double r = 7150000.0, omega = std::sqrt(3.986004418e14 / r) / r;
  const double l = -116.0 * M_PI / 180.0;
  const char *const dates[] = {"095900", "095930", "100000", "100030", "100100"};
  for (int k = 0; k < 5; ++k) {
    // The angle falls with time, which makes this a descending pass. The offsets run from -60 to
    // 60 s, so k = 0 lies near latitude 48.6, k = 2 exactly at 45 and k = 4 near 41.4; the entry
    // of `dates` with the same index must name the same moment.
    const double u = M_PI / 4 - omega * (-60.0 + 30.0 * k);
    // The velocities are the time derivatives of the positions with u decreasing at omega: the
    // derivative of cos(u) is omega * sin(u), that of sin(u) is -omega * cos(u). Changing the sign
    // of omega in the angle means changing all three velocity signs too.
    o << "        state_vector {\n          x: " << r * std::cos(u) * std::cos(l)
      << "\n          y: " << r * std::cos(u) * std::sin(l) << "\n          z: " << r * std::sin(u)
      << "\n          xv: " << r * omega * std::sin(u) * std::cos(l)
      << "\n          yv: " << r * omega * std::sin(u) * std::sin(l)
      << "\n          zv: " << -r * omega * std::cos(u) << "\n          Date: 19960315" << dates[k]
      << "000\n        }\n";
  }
  o << "      }\n    }\n  }\n";
  for (int k = 0; k < lines; ++k)
    o << "  location {\n    line: " << k << "\n    line_date: 1996031510000" << k
      << "000\n    near_range: 850000\n    first_pixel_ll: " << 45.0 - 0.05 * k << " -116.5\n  }\n";
  o << "}\n";
  return o.str();
}

// Each product helper writes its files into `tmp` and returns the one path a user would hand to
// the converter; kml() then runs the conversion. GoogleTest builds a new fixture object for each
// test, so products and out.kml are not shared between tests.
class MetaKml : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_meta2kml_"};

  std::string native(const std::string &name) {
    MetaPtr m = sar_record();
    // The basename and the file stem get the same name, which lets the tests look for that name
    // both in the document and in the status lines.
    PUT(m->general->basename, name);
    const std::string path = tmp / (name + ".meta");
    meta_write(m.get(), path.c_str());
    return path;
  }
  // A CEOS precision image: leader (summary, platform positions, facility
  // record) and data file.
  std::string ceos(const std::string &name, const std::string &orbit = "4711") {
    const std::string base = tmp / name;
    CeosFileWriter w;
    ceos_fixture::add_descriptor(w);
    // The chained calls fill in fields of the summary record just added. The orbit is the one
    // value a caller can vary, which is how two otherwise equal products are told apart.
    ceos_fixture::add_dssr(w, "ESRIN", "ERS-2", "SAR PRECISION IMAGE")
        .A(444, 8, orbit)
        .A(36, 32, "E2_12345_STD_F_XXX2655")
        .A(100, 16, "DESCENDING")
        .F(1766, 16, 5.5)
        .A(1814, 24, "15-MAR-1996 09:59:58.000");
    ceos_fixture::add_ppdr(w);
    w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
    w.write(base + ".L");
    ceos_fixture::write_data_file(base + ".D", 100, 80);
    return base + ".L";
  }
  // A CEOS level-0 product: leader with platform positions, data file of
  // ERS signal records whose range window opens after `dwp_code` time units
  // (3500: a first slant range of about 850 km, on the ground).
  std::string ceos_raw(const std::string &name, int dwp_code = 3500) {
    const std::string base = tmp / name;
    level0_test::write_leader(base + ".L", {});
    // A line is a 220-byte header followed by 5616 samples of two bytes, 11452 bytes in all. The
    // sample count agrees with the random values copied in below.
    constexpr int kLineBytes = 220 + 2 * 5616;
    // The callback builds one line in place: the header goes to the front and the samples start at
    // byte 220. The header must not be longer than that, or the second copy would overwrite its
    // end.
    level0_test::write_level0_data(
        base + ".D", 4, kLineBytes, 4, [dwp_code](int r, unsigned char *line) {
          level0_test::ErsHeader h;
          // The counter moves on by one per line, 1000 for the first and 1003 for the fourth, so
          // that the lines carry distinct, rising times.
          h.binary_time = 1000u + static_cast<uint32_t>(r);
          h.dwp_code = dwp_code;
          const std::vector<uint8_t> hdr = level0_test::ers_header(h);
          std::copy(hdr.begin(), hdr.end(), line);
          const std::vector<uint8_t> v =
              level0_test::random_values(2 * 5616, 5, 100 + static_cast<unsigned>(r));
          std::copy(v.begin(), v.end(), line + 220);
        });
    return base + ".L";
  }
  // An ERS STF product: raw frames and the SKY parameter file.
  std::string stf(const std::string &name) {
    // The parameter file's name is the data file's full name plus .par, so "stf" gives stf.000 and
    // stf.000.par. The parameter file is what the caller gets back.
    const std::string data = tmp / (name + ".000");
    std::vector<uint8_t> file;
    level0_test::ErsHeader h;
    h.dwp_code = 3500;
    // The three lines here must agree with the 3 passed to stf_par(), and 11232 values are the
    // 5616 two-byte samples which that file announces.
    for (int line = 0; line < 3; ++line)
      level0_test::append_ers_stf_line(file, h, level0_test::random_values(11232, 5, 70 + line));
    level0_test::write_file(data, file);
    level0_test::write_file(data + ".par", stf_par(3));
    return data + ".par";
  }
  std::string kml(const std::string &format, const std::string &input, int list = 0,
                  std::string *status = nullptr) {
    // The output name is fixed, so a second call in the same test converts onto the document of
    // the first. Tests that inspect the file itself rely on this name.
    const std::string out = tmp / "out.kml";
    // This is an EXPECT because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string. With a null `status` the standard output stays uncaptured,
    // which the death tests need.
    EXPECT_EQ(convert(format, "KML", input, out, list, "", status), 1);
    return read_text(out);
  }
};

int count(const std::string &text, const std::string &what) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches count as well: "aa"
  // occurs twice in "aaa". For a tag such as <Placemark> this makes no difference.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST_F(MetaKml, NativeCeosAndStfProducts) {
  // The directory is set outside the fixture object and would outlast this test, hence the reset
  // to "." at the end.
  set_qor_tmp_dir(tmp.path().c_str());
  const struct {
    const char *format;
    std::string input, name;
  } cases[] = {
      {"META", native("scene_1"), "<name>scene_1</name>"},
      {"CEOS", ceos("ceos"), "<name>"},
      {"CEOS", ceos_raw("raw"), "<name>"}, // read as level-0 data
      {"STF", stf("stf"), "<name>"},
  };
  // Every pass overwrites out.kml, so the lint has to run before the next conversion. The exact
  // name is checked for the native product alone; for the others a <name> element is enough.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    const std::string text = kml(c.format, c.input);
    EXPECT_EQ(xmllint_errors(tmp / "out.kml"), "");
    EXPECT_EQ(count(text, "<Placemark>"), 1) << text;
    EXPECT_NE(text.find(c.name), std::string::npos);
    EXPECT_NE(text.find("<coordinates>"), std::string::npos);
    // A coordinate that was never filled in would print as nan and still be well-formed XML, which
    // the lint would accept.
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  }
  set_qor_tmp_dir(".");
}

// A record whose location block is unset takes its corners from the
// geolocation, as the shapefile writer does: both footprints hold the same
// corners as ogrinfo reads them, the start corner where cs2cs puts the
// projection's start. A product that can be neither located nor geolocated
// (level-0 data without a range window) is refused and leaves no document.
TEST_F(MetaKml, UnsetLocationBlockFallsBackToTheGeolocation) {
  MetaPtr m = utm_record();
  m->location = meta_location_init();
  const std::string in = tmp / "utm.meta";
  meta_write(m.get(), in.c_str());
  const std::string text = kml("META", in);
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  ASSERT_EQ(convert("META", "SHAPE", in, tmp / "utm", 0, ""), 1);
  // The (longitude, latitude) pairs of the footprint as ogrinfo reads it.
  auto corners = [](const std::string &file) {
    const std::string info = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", file});
    const std::size_t open = info.find("((");
    EXPECT_NE(open, std::string::npos) << info;
    std::istringstream ring(info.substr(open + 2, info.find("))") - open - 2));
    std::set<std::pair<long, long>> pairs;
    std::string vertex;
    while (std::getline(ring, vertex, ',')) {
      std::istringstream v(vertex);
      // A vertex with a number missing, such as a lone "15", leaves the latitude at NAN, and the
      // check below catches it.
      double lon = NAN, lat = NAN;
      v >> lon >> lat;
      EXPECT_TRUE(std::isfinite(lon) && std::isfinite(lat)) << vertex;
      pairs.emplace(std::lround(lon * 1e6), std::lround(lat * 1e6));
    }
    return pairs;
  };
  const auto from_kml = corners(tmp / "out.kml");
  EXPECT_EQ(from_kml.size(), 4u);
  // The shapefile is written in the product's map projection: ogr2ogr takes
  // it to degrees.
  tool({"/usr/bin/ogr2ogr", "-t_srs", "EPSG:4326", tmp / "utm_deg.shp", tmp / "utm.shp"});
  const auto from_shape = corners(tmp / "utm_deg.shp");
  // Equal sizes are a precondition of the loop below, which steps both iterators but tests just
  // one for the end.
  ASSERT_EQ(from_shape.size(), from_kml.size());
  for (auto k = from_kml.begin(), s = from_shape.begin(); k != from_kml.end(); ++k, ++s) {
    // One unit is a millionth of a degree: two nearly equal values may round to neighbouring
    // integers.
    EXPECT_LE(std::labs(k->first - s->first), 1);
    EXPECT_LE(std::labs(k->second - s->second), 1);
  }
  // Easting 500000 is the central meridian of zone 33, so the expected longitude is 15 degrees;
  // the northing puts the point near latitude 45.
  const std::string script =
      "import subprocess,sys\n"
      "r=subprocess.run(['/usr/bin/cs2cs','-f','%.7f','+proj=utm','+zone=33',"
      "'+datum=WGS84','+to','+proj=longlat','+datum=WGS84'],"
      "input='500000 4985000\\n',capture_output=True,text=True)\n"
      "print(r.stdout.split()[0],r.stdout.split()[1])\n";
  std::istringstream judged(tool({"/usr/bin/python3", "-c", script}));
  double lon = NAN, lat = NAN;
  judged >> lon >> lat;
  // The start corner may stand anywhere in the sorted set, so one match is enough. The integers
  // are scaled back to degrees, and 2e-4 degrees is about 22 m of latitude.
  bool near = false;
  for (const auto &[x, y] : from_kml)
    near = near || (std::fabs(x * 1e-6 - lon) < 2e-4 && std::fabs(y * 1e-6 - lat) < 2e-4);
  EXPECT_TRUE(near) << "no corner near " << lon << ", " << lat;

  // The document of the first conversion has to go, or the directory scan at the end would find it
  // and blame the refused one.
  std::filesystem::remove(tmp / "out.kml");
  set_qor_tmp_dir(tmp.path().c_str());
  const std::string raw = ceos_raw("raw", 256); // a range window that ends above the ground
  // The death test matches standard error alone, so the child process sends its standard output
  // there as well. The flush comes first: otherwise text still buffered from the parent would land
  // in the matched output.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        kml("CEOS", raw);
      },
      testing::ExitedWithCode(1),
      "Could not geolocate the image corner at line 0, sample 0 of raw");
  // The name is searched as a substring, so a temporary file such as out.kml.tmp would fail the
  // test just as out.kml would.
  for (const auto &e : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().find("out.kml"), std::string::npos) << e.path();
  set_qor_tmp_dir(".");
}

TEST_F(MetaKml, FormatMismatchesNameTheChosenFormat) {
  const std::string leader = ceos("ceos");
  const std::string par = stf("stf");
  // Each product is offered under the other's format. The messages are regular expressions, hence
  // the escaped parentheses around the format and file names.
  const struct {
    const char *format;
    std::string input;
    const char *message;
  } cases[] = {
      {"CEOS", par,
       "Chosen file format \\(CEOS\\) does not match provided file \\(.*stf.000.par\\)"},
      {"STF", leader, "Chosen file format \\(STF\\) does not match provided file \\(.*ceos.L\\)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          kml(c.format, c.input);
        },
        testing::ExitedWithCode(1), c.message);
    EXPECT_FALSE(std::filesystem::exists(tmp / "out.kml"));
  }
}

// Three products in list order with their status lines; a list that stops
// at a mismatch leaves no unfinished document and keeps an earlier one.
TEST_F(MetaKml, ListsAndAMismatchInTheMiddle) {
  const std::string list = tmp / "list.txt";
  // The blanks after the second path have to be stripped by the list reader: the status check
  // below expects the bare path followed directly by two newlines.
  write_text(list, native("a") + "\n" + native("b") + " \t\n" + native("c") + "\n");
  std::string status;
  const std::string text = kml("META", list, 1, &status);
  EXPECT_EQ(xmllint_errors(tmp / "out.kml"), "");
  const std::size_t a = text.find("<name>a</name>"), b = text.find("<name>b</name>"),
                    c = text.find("<name>c</name>");
  // Checking the last name suffices. A missing name gives npos, the largest value, so a lost "a"
  // fails a < b and a lost "b" fails b < c.
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  std::size_t at = 0;
  for (const char *name : {"a", "b", "c"}) {
    // Each search starts at the previous hit, so the status lines must come in list order and not
    // merely be present.
    at = status.find("File: " + tmp / (std::string(name) + ".meta") + "\n\n", at);
    EXPECT_NE(at, std::string::npos) << name << "\n" << status;
  }

  const std::string bad = tmp / "bad.txt";
  write_text(bad, ceos("x") + "\n" + stf("y") + "\n");
  // The pattern wants the status line of the good first product before the complaint about the
  // second, which shows that the list had already been started. The group (.|\n)* spans the lines
  // in between.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        kml("CEOS", bad, 1);
      },
      testing::ExitedWithCode(1), "File: .*x.L(.|\n)*Chosen file format \\(CEOS\\)");
  EXPECT_EQ(read_text(tmp / "out.kml"), text);
  // The trailing dot matters: the finished out.kml is meant to stay here, and just names that
  // continue after it are leftovers.
  for (const auto &e : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().string().find("out.kml."), std::string::npos) << e.path();
}

// CEOS products reach the CSV and shapefile converters through the leader
// reader.
TEST_F(MetaKml, CeosProductsToCsvAndShapefile) {
  const std::string leader = ceos("ceos");
  const std::string cat = catalogue(tmp, "meta.general.sensor = STRING\n"
                                         "meta.general.orbit = INTEGER\n"
                                         "meta.sar.image_type = STRING\n");
  const std::string csv = tmp / "ceos.csv";
  ASSERT_EQ(convert("CEOS", "CSV", leader, csv, 0, cat), 1);
  // The sensor is quoted but the image type is not, although the catalogue calls both STRING.
  EXPECT_EQ(read_text(csv), "Sensor,Orbit,Image_type\n\"ERS-2\",4711,G\n");
  const std::string shp = tmp / "ceos";
  ASSERT_EQ(convert("CEOS", "SHAPE", leader, shp, 0, cat), 1);
  const std::string values = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", shp + ".shp"});
  EXPECT_NE(values.find("  Sensor (String) = ERS-2\n  Orbit (Integer) = 4711\n"),
            std::string::npos)
      << values;
  EXPECT_NE(values.find("POLYGON (("), std::string::npos) << values;
}

TEST_F(MetaKml, LeaderToMetaKeepsTheLastListedProduct) {
  const std::string first = ceos("first");
  const std::string second = ceos("second", "9999");
  const std::string list = tmp / "leaders.txt";
  write_text(list, first + "\n" + second + "\n");
  const std::string out = tmp / "out.meta";
  // The output holds a single record, so the orbit number shows which of the two leaders was kept.
  ASSERT_EQ(convert("CEOS", "META", list, out, 1, ""), 1);
  MetaPtr m(meta_read(out.c_str()));
  EXPECT_EQ(m->general->orbit, 9999);
  // The same output path is used again, so the 9999 from the list must be replaced and not
  // survive.
  ASSERT_EQ(convert("CEOS", "META", first, out, 0, ""), 1);
  MetaPtr one(meta_read(out.c_str()));
  EXPECT_EQ(one->general->orbit, 4711);
}

} // namespace
