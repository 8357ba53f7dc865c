// Precision orbits: arcs of an arclist, nine vectors from an ODR file judged
// by cs2cs (positions) and numpy (velocities), the settings key, PRC files.

#include "import_ceos.h"

#include "date_time.h"
#include "qor.h"
#include "qor_meta.h"

#include "base_util_child.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks that precise orbit data replaces or supplies a satellite's state vectors, using small
// synthetic files built in a temporary directory. The first helpers write big-endian ODR binaries
// and product metadata around one shared scene middle, so the records, the product and the
// expected times must change together. The tests then run arc selection, the nine-vector update,
// its refusals and the settings lookup, with cs2cs and numpy as independent references. A second
// group writes fixed-width PRC text files and follows them from choosing the file, through picking
// the closest vector, to decoding and printing the fields. Fatal paths run in child processes
// because they end the process.
void put_be32(std::string &s, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  s += static_cast<char>(u >> 24);
  s += static_cast<char>(u >> 16);
  s += static_cast<char>(u >> 8);
  s += static_cast<char>(u);
}

// Binary mode keeps "\r\n" and raw ODR bytes exactly as given. The stream is a temporary, closed
// at the end of the statement, so the content is on file before the code under test opens it. An
// existing file is replaced.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One 16-byte ODR record, its members in the order write_odr stores them. Latitude 450000000
// stands for 45 degrees and height 790000000 for 790 km; both fit in 32 bits.
struct OdrRec {
  int32_t t, lat, lon, h; // s since 1985, 1e-7 deg, 1e-7 deg, mm
};

// An ODR file; `count` overrides the header's record count.
void write_odr(const std::string &path, const std::vector<OdrRec> &recs, int count = -1,
               const char *type = "xODR") {
  // Copies exactly four characters, so a caller's type must have at least that many. "yODR" is
  // used to provoke the unsupported type message.
  std::string s(type, 4);
  // The name field is eight bytes wide, hence the padding blanks. With the type and five integers
  // the header comes to 4 + 8 + 20 = 32 bytes, and the records follow directly.
  s += std::string("ERS-2   ", 8);
  put_be32(s, 1);
  put_be32(s, 2);
  put_be32(s, 3);
  // Any negative count means the true number of records; 21 for twenty records makes a file that
  // is shorter than its header claims.
  put_be32(s, count < 0 ? static_cast<int32_t>(recs.size()) : count);
  put_be32(s, 0);
  for (const OdrRec &r : recs) {
    put_be32(s, r.t);
    put_be32(s, r.lat);
    put_be32(s, r.lon);
    put_be32(s, r.h);
  }
  write_text(path, s);
}

// An ERS-2 product whose three state vectors put the scene middle at 10 s
// after 1995-01-03 10:00:00.
void write_product_meta(const std::string &base) {
  meta_parameters *meta = raw_init();
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "E2");
  std::snprintf(meta->general->acquisition_date, sizeof meta->general->acquisition_date,
                "03-Jan-1995, 10:00:00");
  meta->state_vectors = meta_state_vectors_init(3);
  // Day 3 of 1995 at 36000 s is 3 January 10:00:00, the same instant as the acquisition date
  // above. Vector times count from this epoch: 0, 10 and 20 s, so the middle one lies at 10 s.
  meta->state_vectors->year = 1995;
  meta->state_vectors->julDay = 3;
  meta->state_vectors->second = 36000.0;
  for (int i = 0; i < 3; ++i)
    meta->state_vectors->vecs[i].time = 10.0 * i;
  meta_write(meta, (base + ".meta").c_str());
  meta_free(meta);
}

// Absolute seconds of the scene middle: 36000 s for 10:00:00 plus the 10 s of the middle vector.
// It must follow any change to the times in write_product_meta.
double scene_middle() {
  ordinal_date d{1995, 3};
  return date2seconds(&d, 36010.0);
}

// Twenty records a minute apart; record 10 is 7 s from the scene middle.
std::vector<OdrRec> orbit_records(double middle) {
  // Record k lies 7 + 60 (k - 10) s from the middle, so record 9 is 53 s before it and record 10
  // is the closest at 7 s after. Latitude is 10 + 3.5 k degrees, reaching 76.5 at k = 19, so the
  // track stays clear of the pole. Height grows by 100 m a record.
  std::vector<OdrRec> r;
  for (int k = 0; k < 20; ++k)
    r.push_back({static_cast<int32_t>(std::lround(middle)) + 7 + 60 * (k - 10),
                 100000000 + 35000000 * k, 200000000 + 2300000 * k, 790000000 + 100000 * k});
  return r;
}

// GoogleTest builds a new fixture object for each test, so files written to dir_ by one test are
// not seen by another.
class PreciseOrbits : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_orbits_"};
};

} // namespace

TEST_F(PreciseOrbits, ArcsAreChosenByStrictDatesWithTwoDigitYears) {
  const std::string arclist = dir_ / "arclist";
  // The list mixes line endings and ends with an entry that has no dates, which must not upset the
  // arcs before it. Arc numbers appear in file names padded to three digits: 12 gives ODR.012 and
  // 7 gives ODR.007.
  write_text(arclist, "ERS-2 arcs\r\n"
                      "12  950101 00:00 - 950105 00:00\r\n"
                      "7  500101 00:00 - 500110 00:00\n"
                      "8  510101 00:00 - 510110 00:00\n"
                      "9  broken\n");
  const std::string d = dir_.path().string() + "/";
  // Both end dates are excluded by day, not by time: 1 January 10:00 is later than the arc's 00:00
  // start and still finds nothing. Year 50 is read as 2050 and 51 as 1951, so January 1950 matches
  // no arc. A date without an arc gives an empty string, not a null pointer.
  const struct {
    const char *date;
    std::string odr;
  } cases[] = {{"03-Jan-1995, 10:00:00", d + "ODR.012"},
               {"01-Jan-1995, 10:00:00", ""},
               {"05-Jan-1995, 10:00:00", ""},
               {"05-Jan-2050, 00:00:00", d + "ODR.007"},
               {"05-Jan-1951, 00:00:00", d + "ODR.008"},
               {"05-Jan-1950, 00:00:00", ""}};
  for (const auto &c : cases) {
    char *odr = findInArcList(c.date, arclist.c_str());
    EXPECT_EQ(odr, c.odr) << c.date;
    FREE(odr);
  }
}

TEST_F(PreciseOrbits, NineVectorsMatchCs2csAndNumpy) {
  const std::string base = dir_ / "scene";
  write_product_meta(base);
  write_text(dir_ / "arclist", "ERS-2\n12  950101 00:00 - 950105 00:00\n");
  const std::vector<OdrRec> recs = orbit_records(scene_middle());
  write_odr(dir_ / "ODR.012", recs);

  // A return of 1 means the vectors in the metadata were replaced. The directory is passed here,
  // so the ODR file has to be found through its arclist.
  ASSERT_EQ(update_state_vectors(base.c_str(), dir_.path().c_str()), 1);
  meta_parameters *meta = meta_read((base + ".meta").c_str());
  ASSERT_NE(meta->state_vectors, nullptr);
  ASSERT_EQ(meta->state_vectors->vector_count, 9);
  // The epoch of the product is kept; the new vectors are timed relative to it instead of moving
  // it.
  EXPECT_EQ(meta->state_vectors->year, 1995);
  EXPECT_EQ(meta->state_vectors->julDay, 3);
  ordinal_date epoch{1995, 3};
  const double epoch_s = date2seconds(&epoch, 36000.0);

  // positions: geodetic to geocentric on the ellipsoid of the orbit files
  std::ostringstream in;
  in.precision(12);
  // Records 6 to 14 are the closest record, 10, with four on either side. Longitude goes first
  // because that is the order cs2cs takes for this longlat input; heights are turned from
  // millimetres to metres.
  for (int k = 6; k <= 14; ++k)
    in << recs[k].lon * 1e-7 << " " << recs[k].lat * 1e-7 << " " << recs[k].h * 1e-3 << "\n";
  write_text(dir_ / "ll.txt", in.str());
  const std::string ell = "+a=6378137 +b=6356752.2982";
  qor_test::ChildResult cs = qor_test::run_child(
      {"/usr/bin/cs2cs", "-f", "%.6f", "+proj=longlat", "+a=6378137", "+b=6356752.2982", "+to",
       "+proj=geocent", "+a=6378137", "+b=6356752.2982", dir_ / "ll.txt"});
  ASSERT_EQ(cs.status, 0) << cs.err;
  std::istringstream xyz(cs.out);
  std::vector<double> pos;
  for (int j = 0; j < 9; ++j) {
    double x, y, z;
    ASSERT_TRUE(xyz >> x >> y >> z);
    // Output vector j comes from record 6 + j. Record 10 gives j = 4 at 17 s from the epoch, 10 s
    // to the scene middle plus 7 s; the first vector is then at -223 s and the last at 257 s.
    const state_loc &v = meta->state_vectors->vecs[j];
    EXPECT_NEAR(v.vec.pos.x, x, 1e-3) << j;
    EXPECT_NEAR(v.vec.pos.y, y, 1e-3) << j;
    EXPECT_NEAR(v.vec.pos.z, z, 1e-3) << j;
    EXPECT_DOUBLE_EQ(v.time, recs[6 + j].t - epoch_s) << j;
    pos.insert(pos.end(), {x, y, z});
  }

  // velocities: the degree-8 polynomial through the nine positions,
  // differenced over one second
  std::ostringstream py;
  // Seventeen significant digits carry a double through text unchanged, so the differencing in
  // numpy starts from the same positions that were compared above.
  py.precision(17);
  py << "import numpy as np\nt=np.array([";
  for (int k = 6; k <= 14; ++k)
    py << recs[k].t - recs[6].t << ",";
  py << "],float)\np=np.array([";
  for (double v : pos)
    py << v << ",";
  // The nine records span 8 x 60 = 480 s, so dividing by 480 maps time to 0..1 and keeps the
  // degree-8 fit well conditioned. Nine points determine that polynomial exactly. The difference
  // between half a second after and half a second before covers one second, so it is already in
  // metres per second.
  py << "]).reshape(9,3)\n"
        "for tj in t:\n"
        "  v=[np.polyval(np.polyfit(t/480.0,p[:,i],8),(tj+0.5)/480.0)-"
        "np.polyval(np.polyfit(t/480.0,p[:,i],8),(tj-0.5)/480.0) for i in range(3)]\n"
        "  print('%.9f %.9f %.9f'%tuple(v))\n";
  write_text(dir_ / "vel.py", py.str());
  qor_test::ChildResult np = qor_test::run_child({"/usr/bin/python3", dir_ / "vel.py"});
  ASSERT_EQ(np.status, 0) << np.err;
  std::istringstream vel(np.out);
  for (int j = 0; j < 9; ++j) {
    double vx, vy, vz;
    ASSERT_TRUE(vel >> vx >> vy >> vz);
    const state_loc &v = meta->state_vectors->vecs[j];
    EXPECT_NEAR(v.vec.vel.x, vx, 1e-3) << j;
    EXPECT_NEAR(v.vec.vel.y, vy, 1e-3) << j;
    EXPECT_NEAR(v.vec.vel.z, vz, 1e-3) << j;
  }
  meta_free(meta);
}

TEST_F(PreciseOrbits, NoNineRecordWindowLeavesTheProductAlone) {
  const std::string base = dir_ / "scene";
  write_product_meta(base);
  std::vector<OdrRec> recs = orbit_records(scene_middle());
  // closest record third from the start, third from the end, first, and none
  // within 100 days
  const std::vector<std::vector<OdrRec>> cases = {{recs.begin() + 8, recs.end()},
                                                  {recs.begin(), recs.begin() + 13},
                                                  {recs.begin() + 10, recs.end()},
                                                  {}};
  int n = 0;
  // The window needs four records on each side of the closest one. Starting at record 8 leaves two
  // before record 10, ending at record 12 leaves two after it, and starting at record 10 leaves
  // none before it. A file with no records must be refused in the same way.
  for (const auto &c : cases) {
    const std::string odr = dir_ / ("ODR." + std::to_string(n++));
    write_odr(odr, c);
    // The path names the ODR file itself, so no arclist is needed. The product is shared by the
    // whole loop, which works only because a refused update does not write to it.
    EXPECT_EQ(update_state_vectors(base.c_str(), odr.c_str()), 0) << odr;
  }
  std::vector<OdrRec> far = recs;
  for (OdrRec &r : far)
    r.t += 8640001;
  write_odr(dir_ / "ODR.far", far);
  EXPECT_EQ(update_state_vectors(base.c_str(), (dir_ / "ODR.far").c_str()), 0);
  meta_parameters *meta = meta_read((base + ".meta").c_str());
  // Still the three vectors of write_product_meta, checked once after all the refusals.
  EXPECT_EQ(meta->state_vectors->vector_count, 3);
  meta_free(meta);
}

TEST_F(PreciseOrbits, OtherSensorsPassUnchanged) {
  const std::string base = dir_ / "scene";
  meta_parameters *meta = raw_init();
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "RSAT-1");
  meta_write(meta, (base + ".meta").c_str());
  meta_free(meta);
  // A missing location is a fatal error for an ERS product, as FatalTexts shows. A return of 0
  // here means the sensor is tested before the location is looked at.
  EXPECT_EQ(update_state_vectors(base.c_str(), "/nonexistent"), 0);
}

// The settings file of the share directory names the orbit location; the
// share directory is read once per process, so each case runs in a child.
TEST_F(PreciseOrbits, SettingsKeySelectsTheLocation) {
  // In this style the child starts the test program afresh and runs this test up to the tested
  // statement, so the share directory is read anew for each settings text.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string base = dir_ / "scene";
  write_product_meta(base);
  write_text(dir_ / "arclist", "ERS-2\n12  950101 00:00 - 950105 00:00\n");
  write_odr(dir_ / "ODR.012", orbit_records(scene_middle()));
  const std::string share = dir_ / "share";
  std::filesystem::create_directories(share);
  // Expects the product to be left alone: the value returned by update_state_vectors becomes the
  // child's exit code, here 0. The null location makes the function turn to the settings file.
  auto run = [&](const std::string &settings) {
    write_text(share + "/quorvane_settings.cfg", settings);
    EXPECT_EXIT(
        {
          setenv("QOR_SHARE_DIR", share.c_str(), 1);
          std::exit(update_state_vectors(base.c_str(), nullptr));
        },
        ::testing::ExitedWithCode(0), "")
        << settings;
  };
  // The counterpart of run, for settings that do name a location: a return of 1, for replaced
  // vectors, becomes the exit code.
  auto run1 = [&](const std::string &settings) {
    write_text(share + "/quorvane_settings.cfg", settings);
    EXPECT_EXIT(
        {
          setenv("QOR_SHARE_DIR", share.c_str(), 1);
          std::exit(update_state_vectors(base.c_str(), nullptr));
        },
        ::testing::ExitedWithCode(1), "")
        << settings;
  };
  // An ERS-1 key does not serve an ERS-2 product, and the text in angle brackets counts as no
  // location at all.
  run("precise orbits ERS-1 = " + dir_.path().string() + "\r\n");
  run("precise orbits ERS-2 = <Location of arclist file>  \r\n");
  // The value may have blanks around it, a closing slash and a carriage return, and comment lines
  // may come before it. The next case names the arclist file instead of its directory and has no
  // blanks around the equals sign.
  run1("# orbits\nprecise orbits ERS-2 =   " + dir_.path().string() + "/  \r\n");
  run1("precise orbits ERS-2=" + (dir_ / "arclist") + "\n");
}

// ---- PRC ----------------------------------------------------------------------

namespace {

// Right-aligns a number in a fixed column. The width is only a minimum: a longer number would push
// the later columns along, so values must fit.
std::string field(long long v, int width) {
  char b[64];
  std::snprintf(b, sizeof b, "%*lld", width, v);
  return b;
}

std::string prc_record(const std::string &key, long long days10, long long micro, long long x,
                       long long y, long long z, long long vx, long long vy, long long vz) {
  // The columns take 6 + 7 + 1 + 6 + 11 + 3 x 12 + 3 x 11 = 100 characters, and blanks fill the
  // record to 130. Days are in tenths, so 36000 is day 3600.0; positions are in millimetres and
  // velocities in micrometres per second.
  std::string r = key + std::string(6 - key.size(), ' ');
  r += field(2, 7) + "P" + field(days10, 6) + field(micro, 11);
  r += field(x, 12) + field(y, 12) + field(z, 12) + field(vx, 11) + field(vy, 11) + field(vz, 11);
  r += std::string(130 - r.size(), ' ');
  return r;
}

// A PRC file: identification, header (TDT - UTC 64.184 s), two other
// records, then earth-fixed records every 30 s from 0:00 TDT of day 3600.
void write_prc(const std::string &path, int count) {
  std::string s = std::string("PRCID ") + std::string(124, ' ');
  // The 41 blanks cover the header columns between the key and TDT - UTC, which is given in
  // milliseconds: 64184 is 64.184 s.
  std::string h = "HEADER" + std::string(41, ' ') + field(64184, 5);
  s += h + std::string(130 - h.size(), ' ');
  s += prc_record("STTINR", 36000, 0, 1, 1, 1, 1, 1, 1);
  s += prc_record("STTINR", 36000, 0, 1, 1, 1, 1, 1, 1);
  // The record number is written into the data: x is 7000000000 + k mm and the x velocity k m/s,
  // so a test can tell from a returned vector which record it came from.
  for (int k = 0; k < count; ++k)
    s += prc_record("STTERR", 36000, 30000000LL * k, 7000000000LL + k, -1234567LL, 3000000LL,
                    1000000LL * k, -2, 7500000123LL);
  write_text(path, s);
}

} // namespace

// Seven digits follow "O0", so orbit 200 becomes PRC_ERS2.O00000200.
static std::string prc_name(int orbit) {
  char b[32];
  std::snprintf(b, sizeof b, "PRC_ERS2.O0%07d", orbit);
  return b;
}

TEST_F(PreciseOrbits, PrcVectorClosestToTheSeekTime) {
  const std::string prc = dir_ / "prc";
  std::filesystem::create_directories(prc);
  // The neighbouring files are empty. For orbit 250 only file 200 holds records, so a wrong choice
  // of file could not give the expected vector.
  for (int orbit : {100, 300})
    write_text(prc + "/" + prc_name(orbit), "");
  write_prc(prc + "/" + prc_name(200), 400);
  // record k lies 30 k seconds after the start of the records (in UTC)
  const struct {
    double offset; // seconds after the day's start in UTC terms
    int record;
    // With records every 30 s, 100 s lies nearest record 3 at 90 s, 10 s earlier. A seek time of
    // 105 s is equally far from records 3 and 4, and the later one is taken. At 11965 s the answer
    // is record 399, the last, at 11970 s.
    double delta;
  } cases[] = {{100.0, 3, -10.0}, {110.0, 4, 10.0},    {105.0, 4, 15.0},
               {0.0, 0, 0.0},     {11940.0, 398, 0.0}, {11965.0, 399, 5.0}};
  for (const auto &c : cases) {
    calendar_date d{2000, 1, 1};
    clock_time t{12, 0, 0.0};
    // Record times are in TDT, which runs 64.184 s ahead of UTC in this file. Taking that off
    // makes an offset of 0 fall exactly on record 0.
    add_time(3600.0 * 86400.0 - 64.184 + c.offset, &d, &t);
    stateVector sv{};
    calendar_date od;
    clock_time ot;
    ASSERT_EQ(fetch_prc_stvec(prc.c_str(), &d, &t, &sv, &od, &ot, 250), 1);
    EXPECT_DOUBLE_EQ(sv.pos.x, (7000000000.0 + c.record) / 1000.0) << c.offset;
    EXPECT_DOUBLE_EQ(sv.pos.y, -1234.567);
    EXPECT_DOUBLE_EQ(sv.vel.x, c.record * 1.0) << c.offset;
    EXPECT_DOUBLE_EQ(sv.vel.z, 7500.000123);
    calendar_date ed = d;
    clock_time et = t;
    // The time handed back is that of the record, not the seek time, so it must differ from the
    // request by delta: -10 s for the first case.
    add_time(c.delta, &ed, &et);
    EXPECT_EQ(od.day, ed.day);
    EXPECT_NEAR(date_hms2sec(&ot), date_hms2sec(&et), 1e-6) << c.offset;
  }
}

TEST_F(PreciseOrbits, PrcFileIsTheLargestNumberBelowTheOrbit) {
  const std::string prc = dir_ / "prc";
  std::filesystem::create_directories(prc);
  for (int orbit : {100, 200, 300})
    write_text(prc + "/" + prc_name(orbit), "");
  write_text(prc + "/README", "");
  // Closer, but a pipe and a folder: passed over (a pipe would wait for a
  // writer when read).
  ASSERT_EQ(mkfifo((prc + "/" + prc_name(240)).c_str(), 0600), 0);
  std::filesystem::create_directory(prc + "/" + prc_name(245));
  // The match is strictly below the orbit: 200 gives file 100 although file 200 exists. Gaps do
  // not matter, so 1000 falls back to 300, and README is ignored.
  const struct {
    int orbit;
    const char *file;
  } cases[] = {{250, "PRC_ERS2.O00000200"},
               {201, "PRC_ERS2.O00000200"},
               {200, "PRC_ERS2.O00000100"},
               {1000, "PRC_ERS2.O00000300"}};
  for (const auto &c : cases) {
    char *path = find_prc_file(prc.c_str(), c.orbit);
    EXPECT_EQ(std::string(path), prc + "/" + c.file) << c.orbit;
    FREE(path);
  }
}

TEST_F(PreciseOrbits, FatalTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string base = dir_ / "scene";
  write_product_meta(base);
  const std::string empty = dir_ / "empty";
  std::filesystem::create_directories(empty);
  const std::string arcs = dir_ / "arcs";
  std::filesystem::create_directories(arcs);
  // This arc is in February, so the scene of 3 January finds no file, and the expected message
  // shows an empty name between the parentheses.
  write_text(arcs + "/arclist", "ERS-2\n12  950201 00:00 - 950205 00:00\n");
  const std::vector<OdrRec> recs = orbit_records(scene_middle());
  write_odr(dir_ / "ODR.type", recs, -1, "yODR");
  // Twenty records under a header that counts 21.
  write_odr(dir_ / "ODR.count", recs, 21);
  const std::string prc = dir_ / "prc";
  std::filesystem::create_directories(prc);
  write_prc(prc + "/" + prc_name(200), 10);
  const struct {
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {[&] { update_state_vectors(base.c_str(), (dir_ / "nothing").c_str()); },
       "Not found: .*/nothing"},
      {[&] { update_state_vectors(base.c_str(), empty.c_str()); },
       "No arclist file found in .*/empty"},
      {[&] { update_state_vectors(base.c_str(), arcs.c_str()); },
       "Precision state vector file \\(\\) does not exist!"},
      {[&] { update_state_vectors(base.c_str(), (dir_ / "ODR.type").c_str()); },
       "Unsupported precision state vector file \\(.*ODR.type\\) type"},
      {[&] { update_state_vectors(base.c_str(), (dir_ / "ODR.count").c_str()); },
       "holds fewer records than its header counts \\(21\\)"},
      {[&] { find_prc_file((dir_ / "ODR.type").c_str(), 250); }, "is not a directory"},
      {[&] { find_prc_file(prc.c_str(), 200); }, "No PRC file for orbit 200"},
      {[&] {
         calendar_date d{2000, 1, 1};
         clock_time t{12, 0, 0.0};
         // The ten records reach only 270 s past the start of the day in TDT, while this seek time
         // lies 400 + 64.184 s past it, so the search runs off the end of the file.
         add_time(3600.0 * 86400.0 + 400.0, &d, &t);
         stateVector sv;
         calendar_date od;
         clock_time ot;
         fetch_prc_stvec(prc.c_str(), &d, &t, &sv, &od, &ot, 300);
       },
       "No state vector found - read past end of file"},
  };
  // Death tests match only stderr, so stdout is pointed there to catch messages printed to it;
  // flushing first keeps earlier output out of the match. If a call returns instead of failing,
  // the exit code 0 fails the case.
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          c.run();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.message;
}

TEST_F(PreciseOrbits, PrcRecordsReadAndPrintEveryField) {
  // identification "%6c%15c%6c%103c", header
  // "%6c%6c%6c%6c%6c%2c%2c%4c%4c%4c%c%5c%78c" and one state vector
  // "%6c%7c%c%6c%11c%12c%12c%12c%11c%11c%11c%6c%6c%6c%2c%3c%c%4c%2c"
  std::string id = "PRCID ERS2PRC_OPER_01PRC   ";
  id += std::string(130 - id.size(), 'x');
  std::string h = "HEADER" + field(36005, 6) + field(36123, 6) + "OBSTYPOBSLEV" + "0307" +
                  field(25, 4) + field(7, 4) + field(12, 4) + "Q" + field(64184, 5);
  h += std::string(130 - h.size(), 'c');
  // Microseconds and coordinates here exceed 32 bits, so a narrower type anywhere in the reader
  // would show. The three angles are in thousandths: -123 reads back as -0.123.
  std::string r = "STTERR" + field(9502, 7) + "P" + field(36007, 6) + field(30000000123LL, 11) +
                  field(7000000123LL, 12) + field(-1234567LL, 12) + field(300LL, 12) +
                  field(-1000001LL, 11) + field(2LL, 11) + field(7500000123LL, 11) +
                  field(-123, 6) + field(45, 6) + field(0, 6) + field(1, 2) + field(321, 3) + "G" +
                  field(-5, 4) + "ss";
  // Records are located by their fixed length, so a miscounted column is caught here before it can
  // look like a reader error.
  ASSERT_EQ(r.size(), 130u);
  const std::string path = dir_ / "PRC_ERS2.O00000200";
  write_text(path, id + h + r);

  FILE *fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  prc_id_record pid{};
  prc_header_record ph{};
  prc_state_record ps{};
  ASSERT_EQ(fetch_prc_id(fp, &pid), 1);
  ASSERT_EQ(fetch_prc_header(fp, &ph), 1);
  // Index 0 is the first state record, after the identification and the header. The failed read of
  // index 1 must leave ps as it was, because the checks below still expect record 0 in it.
  ASSERT_EQ(fetch_prc_rec(fp, 0, &ps), 1);
  EXPECT_EQ(fetch_prc_rec(fp, 1, &ps), 0); // past the end of the file
  std::fclose(fp);

  // Text fields keep their trailing blanks and are null-terminated after the full column width.
  EXPECT_STREQ(pid.key, "PRCID ");
  EXPECT_STREQ(pid.product_id, "ERS2PRC_OPER_01");
  EXPECT_STREQ(pid.data_type, "PRC   ");
  EXPECT_EQ(std::string(pid.spare), std::string(103, 'x'));
  EXPECT_DOUBLE_EQ(ph.start_date, 3600.5);
  EXPECT_DOUBLE_EQ(ph.end_date, 3612.3);
  EXPECT_STREQ(ph.obs_type, "OBSTYP");
  EXPECT_STREQ(ph.obs_level, "OBSLEV");
  // The digits "0307" are two adjacent two-character fields, model 03 and release 07, with no
  // separator.
  EXPECT_EQ(ph.model_id, 3);
  EXPECT_EQ(ph.release_id, 7);
  EXPECT_EQ(ph.rms_fit, 25);
  EXPECT_EQ(ph.sigma_position, 7);
  EXPECT_EQ(ph.sigma_velocity, 12);
  EXPECT_EQ(ph.quality, 'Q');
  EXPECT_DOUBLE_EQ(ph.tdt_utc, 64.184);
  EXPECT_EQ(std::string(ph.comments), std::string(78, 'c'));
  EXPECT_STREQ(ps.key, "STTERR");
  EXPECT_EQ(ps.satellite_id, 9502);
  EXPECT_EQ(ps.orbit_type, 'P');
  EXPECT_DOUBLE_EQ(ps.days, 3600.7);
  EXPECT_EQ(ps.microseconds, 30000000123LL);
  EXPECT_EQ(ps.x, 7000000123LL);
  EXPECT_EQ(ps.y, -1234567LL);
  EXPECT_EQ(ps.z, 300LL);
  EXPECT_EQ(ps.xv, -1000001LL);
  EXPECT_EQ(ps.yv, 2LL);
  EXPECT_EQ(ps.zv, 7500000123LL);
  EXPECT_DOUBLE_EQ(ps.roll, -0.123);
  EXPECT_DOUBLE_EQ(ps.pitch, 0.045);
  EXPECT_DOUBLE_EQ(ps.yaw, 0.0);
  EXPECT_EQ(ps.ascending, 1);
  EXPECT_EQ(ps.checksum, 321);
  EXPECT_EQ(ps.quality, 'G');
  EXPECT_EQ(ps.radial_correction, -5);
  EXPECT_STREQ(ps.spare, "ss");
  // UTC: days and microseconds since 2000-01-01 12:00 TDT, less TDT - UTC
  EXPECT_NEAR(prc_date_time(&ps, ph.tdt_utc), 3600.7 * 86400 + 30000.000123 - 64.184, 1e-6);

  // Every field on a line of its own, a label padded to 22 characters
  testing::internal::CaptureStdout();
  display_prc_id(&pid);
  display_prc_header(&ph);
  display_prc_rec(&ps);
  const std::string out = testing::internal::GetCapturedStdout();
  // These lines are a sample from the three printouts. The newline count after the loop covers the
  // rest: 4 fields of identification, 13 of header and 19 of state vector, so a missing or extra
  // line is noticed.
  for (const char *line :
       {"Record Key            : PRCID \n", "Product ID            : ERS2PRC_OPER_01\n",
        "Model ID              : 3\n", "TDT - UTC             : 64.184000\n",
        "Quality Flag          : Q\n", "Record Key            : STTERR\n",
        "Satellite ID          : 9502\n", "X-Coordinate (mm)     : 7000000123\n",
        "Z-Velocity (um/s)     : 7500000123\n", "Roll                  : -0.123000\n",
        "Radial Correction     : -5\n", "Spare                 : ss\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  // Each field ends in one newline, so the total is 36; adding a field to one of the display
  // functions means changing its term here.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4 + 13 + 19);
}
