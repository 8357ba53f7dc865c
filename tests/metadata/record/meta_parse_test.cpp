// The native metadata reader: scanner values, block and field mapping,
// count checks and warnings, failure texts and exit codes, version test,
// band lookup and the SMAP latitude/longitude bands.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "fifo_writer.h"
#include "test_temp_dir.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace {

namespace fs = std::filesystem;

// Lets unique_ptr release a record through meta_free, which a plain delete would not do. A test
// that stops early on a failed assertion still frees its record.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

class MetaParse : public testing::Test {
protected:
  void SetUp() override {
    // In this style the child runs the test again from its beginning up to the death statement, so
    // files written earlier in the test body are written again in the child. The patterns leave
    // the directory open for that reason.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = qor_test::make_temp_dir("qor_meta_parse_");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes into the test's own directory and returns the full path. The temporary stream is closed
  // by the end of its statement, so the file is complete before it is parsed.
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Parses a text into a fresh record; the warnings printed go to *output.
  MetaPtr parse(const std::string &text, std::string *output = nullptr,
                const std::string &name = "t.meta") {
    const std::string path = write(name, text);
    MetaPtr meta(raw_init());
    // Standard output is captured around the parse alone, so the text handed back holds the
    // parser's warnings and nothing the test printed.
    testing::internal::CaptureStdout();
    // Every text sent through this helper must parse to the end. Texts that are meant to fail go
    // through read_and_die, because they end the process.
    EXPECT_EQ(parse_metadata(meta.get(), path.c_str()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output)
      *output = printed;
    return meta;
  }

  // Unique to each test and removed with its files in TearDown.
  fs::path dir_;
};

const std::string version = "meta_version: 3.50\n\n";

// ---- scanner values ------------------------------------------------------------

struct ValueCase {
  const char *line; // inside the block named by `block`
  const char *block;
  // Runs on the parsed record. The cases pass generic lambdas, whose parameter becomes the const
  // record pointer.
  std::function<void(const meta_parameters *)> check;
};

TEST_F(MetaParse, ValuesReachTheirFieldsAsTheScannerCutsThem) {
  // The array is built in the order of the scanner's decisions: text or number, the end of a
  // value, number forms, rounding, then keys. A rejected number leaves line_scaling at its default
  // of 1.0. Rounding takes halves upward, so 2.5 gives 3 and -2.5 gives -2, and 1e12 does not fit
  // an int and leaves the orbit unset. With "name:x: y" the key is "name:x", so the name field is
  // not touched.
  const ValueCase cases[] = {
      // A number behind a text key keeps the characters it was written as.
      {"sensor: 123", "general", [](auto m) { EXPECT_STREQ(m->general->sensor, "123"); }},
      {"satellite_clock_time: 123", "sar",
       [](auto m) { EXPECT_STREQ(m->sar->satellite_clock_time, "123"); }},
      {"satellite_binary_time: 1.5e3 x", "sar",
       [](auto m) { EXPECT_STREQ(m->sar->satellite_binary_time, "1.5e3 x"); }},
      // The value ends at its last non-blank before "#".
      {"acquisition_date: 12-Jan-2003, 10:11:12     # Acquisition date", "general",
       [](auto m) { EXPECT_STREQ(m->general->acquisition_date, "12-Jan-2003, 10:11:12"); }},
      // "}" behind a value belongs to the value.
      {"name: a } b", "general", [](auto m) { EXPECT_STREQ(m->general->basename, "a } b"); }},
      // The band list stays the text it was.
      {"bands: 01", "general", [](auto m) { EXPECT_STREQ(m->general->bands, "01"); }},
      {"bands: 12", "general", [](auto m) { EXPECT_STREQ(m->general->bands, "12"); }},
      {"bands: 01,02", "general", [](auto m) { EXPECT_STREQ(m->general->bands, "01,02"); }},
      // Number forms.
      {"line_scaling: 7.", "general", [](auto m) { EXPECT_EQ(m->general->line_scaling, 7.0); }},
      {"line_scaling: .5", "general", [](auto m) { EXPECT_EQ(m->general->line_scaling, 0.5); }},
      {"line_scaling: -1.5e-07", "general",
       [](auto m) { EXPECT_EQ(m->general->line_scaling, -1.5e-07); }},
      {"line_scaling: NaN", "general",
       [](auto m) { EXPECT_TRUE(std::isnan(m->general->line_scaling)); }},
      {"line_scaling: nan", "general",
       [](auto m) { EXPECT_TRUE(std::isnan(m->general->line_scaling)); }},
      {"line_scaling: NAN", "general",
       [](auto m) { EXPECT_TRUE(std::isnan(m->general->line_scaling)); }},
      {"line_scaling: 0x1fnan0X2", "general",
       [](auto m) { EXPECT_TRUE(std::isnan(m->general->line_scaling)); }},
      // Texts where a number is expected leave the field as it was.
      {"line_scaling: -nan", "general", [](auto m) { EXPECT_EQ(m->general->line_scaling, 1.0); }},
      {"line_scaling: +5", "general", [](auto m) { EXPECT_EQ(m->general->line_scaling, 1.0); }},
      {"line_scaling: 1.5e", "general", [](auto m) { EXPECT_EQ(m->general->line_scaling, 1.0); }},
      {"line_scaling: 0x10", "general", [](auto m) { EXPECT_EQ(m->general->line_scaling, 1.0); }},
      // Integer fields round halves up.
      {"orbit: 2.5", "general", [](auto m) { EXPECT_EQ(m->general->orbit, 3); }},
      {"orbit: -2.5", "general", [](auto m) { EXPECT_EQ(m->general->orbit, -2); }},
      {"orbit: 1e12", "general", [](auto m) { EXPECT_EQ(m->general->orbit, META_UNSET_INT); }},
      // Keys with blanks, and a key that runs past a colon.
      {"source pixel size: 12.5", "transform",
       [](auto m) { EXPECT_EQ(m->transform->source_pixel_size, 12.5); }},
      {"name:x: y", "general", [](auto m) { EXPECT_STREQ(m->general->basename, "???"); }},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.line);
    // Wraps the one line in its block. A fresh record per case keeps a value from leaking into the
    // next case, where an unchanged default is sometimes the expected result.
    MetaPtr meta = parse(version + c.block + " {\n    " + c.line + "\n}\n");
    c.check(meta.get());
  }
}

// Covers a carriage return behind a value, behind both braces and on blank lines. One that stands
// inside a line is an error instead, as ScannerJamsEndWithExitCodeTwo shows.
TEST_F(MetaParse, CarriageReturnsBelongToTheLineEnd) {
  MetaPtr meta = parse("meta_version: 3.50\r\n\r\ngeneral {  \r\n  line_count: 12\r\n"
                       "  name: scene  \r\n} \r\n  \r\n");
  EXPECT_EQ(meta->general->line_count, 12);
  // The two blanks before the carriage return are dropped along with it.
  EXPECT_STREQ(meta->general->basename, "scene");
}

// The general block exists with its defaults even if the text has none, while the sar pointer
// stays null. Code using a record must therefore test sar before following it.
TEST_F(MetaParse, AFileWithOnlyTheVersionKeepsTheDefaults) {
  MetaPtr meta = parse("meta_version: 3.50\n");
  EXPECT_EQ(meta->meta_version, 3.5);
  EXPECT_EQ(meta->general->band_count, 1);
  EXPECT_STREQ(meta->general->sensor, "???");
  EXPECT_EQ(meta->sar, nullptr);
}

// ---- block and field mapping ---------------------------------------------------

struct MappingCase {
  const char *label;
  const char *body;
  // Gets the printed warnings too, so a case can demand a message or demand silence.
  std::function<void(const meta_parameters *, const std::string &warnings)> check;
};

TEST_F(MetaParse, BlocksAndKeysFillTheirParts) {
  // Each body is appended to the version text and parsed into a fresh record. Many cases pair a
  // value that must arrive with one that must be dropped, so a check on an unset field is as much
  // part of the case as the others.
  const MappingCase cases[] = {
      {"state plane zone stays in the projection",
       "projection {\n type: STATE_PLANE\n param {\n  state {\n   zone: 5010\n  }\n }\n}\n",
       [](auto m, auto &) {
         // "state" is also the name of the block of state vectors at top level. Inside param it
         // has to mean the state plane parameters, so the parser must choose by the enclosing
         // block.
         EXPECT_EQ(m->projection->param.state.zone, 5010);
         EXPECT_EQ(m->state_vectors, nullptr);
       }},
      {"cea standard parallel, both spellings",
       "projection {\n param {\n  cea {\n   stanard_parallel: 30.5\n   central_meridian: 2\n"
       "  }\n }\n}\n",
       [](auto m, auto &) {
         EXPECT_EQ(m->projection->param.cea.standard_parallel, 30.5);
         EXPECT_EQ(m->projection->param.cea.central_meridian, 2);
       }},
      {"cea standard_parallel",
       "projection {\n param {\n  cea {\n   standard_parallel: -12.25\n  }\n }\n}\n",
       [](auto m, auto &) { EXPECT_EQ(m->projection->param.cea.standard_parallel, -12.25); }},
      {"ps slat sets the pole", "projection {\n param {\n  ps {\n   slat: -71\n  }\n }\n}\n",
       [](auto m, auto &) {
         // The latitude sets two fields: -71 is kept as it is, and its negative sign clears the
         // north pole flag.
         EXPECT_EQ(m->projection->param.ps.slat, -71);
         EXPECT_EQ(m->projection->param.ps.is_north_pole, 0);
       }},
      {"lambert is an unknown block that fills the conic parameters",
       "projection {\n param {\n  lambert {\n   plat1: 33\n   lon0: -96\n  }\n }\n}\n",
       [](auto m, auto &w) {
         // The block name draws a warning, but its fields still land in the conic parameters. A
         // warning alone does not mean that data was lost.
         EXPECT_EQ(m->projection->param.lamcc.plat1, 33);
         EXPECT_EQ(m->projection->param.lamcc.lon0, -96);
         EXPECT_NE(w.find("unknown block name: lambert\n"), std::string::npos) << w;
       }},
      {"hemisphere: anything but S is N", "projection {\n hem: ?\n}\n",
       [](auto m, auto &) { EXPECT_EQ(m->projection->hem, 'N'); }},
      {"radarsat-2 offset is rounded", "calibration {\n type: RSAT2\n offset: 12.6\n}\n",
       [](auto m, auto &) { EXPECT_EQ(m->calibration->r2->b, 13.0); }},
      {"radarsat-2 offset -0.5", "calibration {\n type: RSAT2\n b: -0.5\n}\n",
       [](auto m, auto &) { EXPECT_EQ(m->calibration->r2->b, 0.0); }},
      {"radarsat-2 gains",
       "calibration {\n type: RSAT2\n num_elements: 2\n gain(000): 1.5 2.25 3.125\n"
       " gain(1): 4 5\n gain(2): 7 8 9\n}\n",
       [](auto m, auto &) {
         // The three numbers behind a gain go to beta, gamma and sigma in that order, and the
         // number in brackets is the index, with or without leading zeros. gain(1) has two numbers
         // and still fills the first two lists.
         const r2_cal_params *r = m->calibration->r2;
         EXPECT_EQ(r->a_beta[0], 1.5);
         EXPECT_EQ(r->a_gamma[0], 2.25);
         EXPECT_EQ(r->a_sigma[0], 3.125);
         EXPECT_EQ(r->a_beta[1], 4);
         EXPECT_EQ(r->a_gamma[1], 5);
         EXPECT_EQ(r->a_beta[2], 0); // beyond num_elements
       }},
      {"keys of another calibration kind are ignored",
       "calibration {\n type: ESA\n cf_hh: 3\n k: 2.5\n}\n",
       [](auto m, auto &) {
         // The type decides which kind of calibration exists. cf_hh belongs to another kind, so it
         // is passed over and no block for that kind is created.
         EXPECT_EQ(m->calibration->type, esa_cal);
         EXPECT_EQ(m->calibration->esa->k, 2.5);
         EXPECT_EQ(m->calibration->alos, nullptr);
       }},
      {"alos cf sets all four factors", "calibration {\n type: ALOS\n cf: -83\n}\n",
       [](auto m, auto &) {
         const alos_cal_params *a = m->calibration->alos;
         EXPECT_EQ(a->cf_hh, -83);
         EXPECT_EQ(a->cf_hv, -83);
         EXPECT_EQ(a->cf_vh, -83);
         EXPECT_EQ(a->cf_vv, -83);
       }},
      {"legacy stats block", "stats {\n min: 1\n max: 9\n mean: 5\n}\n",
       [](auto m, auto &w) {
         // The old block has no band count and no inner band blocks. Its values become the
         // statistics of one band, without a warning.
         ASSERT_NE(m->stats, nullptr);
         EXPECT_EQ(m->stats->band_count, 1);
         EXPECT_EQ(m->stats->band_stats[0].min, 1);
         EXPECT_EQ(m->stats->band_stats[0].max, 9);
         EXPECT_EQ(m->stats->band_stats[0].mean, 5);
         EXPECT_EQ(w, "");
       }},
      {"statistics count repaired",
       "statistics {\n band_count: 3\n band_stats {\n  min: 1\n }\n band_stats {\n  min: 2\n"
       " }\n}\n",
       [](auto m, auto &w) {
         // Three bands are announced and two follow. The count ends up at the blocks found, so
         // loops over band_count stay within filled entries.
         EXPECT_EQ(m->stats->band_count, 2);
         EXPECT_EQ(m->stats->band_stats[1].min, 2);
         EXPECT_NE(w.find("Said number of stats blocks in stats (3)\ndiffers from the actual "
                          "amount of stats blocks (2)...\nUsing actual number of stats blocks "
                          "for stats_blocks_count.\n"),
                   std::string::npos)
             << w;
       }},
      {"look_count gives azimuth looks and one range look", "sar {\n look_count: 4\n}\n",
       [](auto m, auto &) {
         // One old field sets two new ones: the looks in azimuth are taken from it, and the range
         // looks are set to 1.
         EXPECT_EQ(m->sar->azimuth_look_count, 4);
         EXPECT_EQ(m->sar->range_look_count, 1);
       }},
      {"unknown radiometry of a sigma image: no warning",
       "general {\n image_data_type: SIGMA_IMAGE\n radiometry: FOO\n}\n",
       [](auto m, auto &w) {
         // The radiometry falls back to amplitude in this case and the next. The image data type
         // decides whether that is reported.
         EXPECT_EQ(m->general->radiometry, r_AMP);
         EXPECT_EQ(w, "");
       }},
      {"unknown radiometry of an amplitude image: warning",
       "general {\n image_data_type: AMPLITUDE_IMAGE\n radiometry: FOO\n}\n",
       [](auto m, auto &w) {
         EXPECT_EQ(m->general->radiometry, r_AMP);
         EXPECT_NE(w.find("Unrecognized radiometry (FOO).\n"), std::string::npos) << w;
       }},
      {"unknown data type", "general {\n data_type: REAL128\n}\n",
       [](auto m, auto &w) {
         EXPECT_EQ(static_cast<int>(m->general->data_type), META_UNSET_INT);
         EXPECT_NE(w.find("around line 4:\nUnrecognized data_type (REAL128).\n"), std::string::npos)
             << w;
       }},
      {"bad orbit direction keeps the field", "general {\n orbit_direction: X\n}\n",
       [](auto m, auto &w) {
         // The rejected value is not stored: the field keeps the '?' it had before.
         EXPECT_EQ(m->general->orbit_direction, '?');
         EXPECT_NE(w.find("Bad value: orbit_direction = 'X'.\n"), std::string::npos) << w;
       }},
      {"datum TOKYO", "projection {\n datum: TOKYO\n}\n",
       [](auto m, auto &) { EXPECT_EQ(m->projection->datum, TOKYO_DATUM); }},
      {"transform of 10 parameters ignores index 10 and the origin",
       "transform {\n parameter_count: 10\n phi(9): 1.5\n phi(10): 2.5\n origin pixel: 3\n}\n",
       [](auto m, auto &) {
         // Ten parameters mean indices 0 to 9, so phi(9) is the last one taken. phi fills the y
         // array.
         EXPECT_EQ(m->transform->y[9], 1.5);
         EXPECT_TRUE(std::isnan(m->transform->y[10]) || m->transform->y[10] != 2.5);
         EXPECT_NE(m->transform->origin_pixel, 3);
       }},
      {"mode of 24 characters is kept", "general {\n mode: ABCDEFGHIJKLMNOPQRSTUVWX\n}\n",
       [](auto m, auto &) { EXPECT_STREQ(m->general->mode, "ABCDEFGHIJKLMNOPQRSTUVWX"); }},
      {"texts are cut at their field's size",
       "sar {\n polarization: ABCDEFGHIJKLMNOPQRSTUVWXYZ\n}\n",
       [](auto m, auto &) { EXPECT_STREQ(m->sar->polarization, "ABCDEFGHIJKLMN"); }},
      {"colour map entries",
       "colormap {\n num_elements: 2\n idx(000): 007  000  255\n idx(1): 1 2 3\n idx(2): 4 5 "
       "6\n}\n",
       [](auto m, auto &) {
         // Two entries are announced, so idx(2) has no place and is dropped. Leading zeros do not
         // change a number: 007 is 7.
         const meta_colormap *c = m->colormap;
         ASSERT_EQ(c->num_elements, 2);
         EXPECT_EQ(c->rgb[0].red, 7);
         EXPECT_EQ(c->rgb[0].blue, 255);
         EXPECT_EQ(c->rgb[1].green, 2);
       }},
      {"estimates fill the announced Doppler list",
       "doppler {\n type: TSX\n doppler_count: 1\n estimate {\n  polynomial_degree: 1\n"
       "  coefficient[0]: 1.5\n  coefficient[1]: 2.5\n  coefficient[2]: 3.5\n }\n"
       " estimate {\n  time: 9\n }\n}\n",
       [](auto m, auto &) {
         // The announced count sizes the list, so the second estimate is dropped instead of
         // growing it. Within an estimate the degree plays the same part: degree 1 has the
         // coefficients 0 and 1, and coefficient[2] is ignored.
         const tsx_doppler_params *t = m->doppler->tsx;
         ASSERT_EQ(t->doppler_count, 1);
         EXPECT_EQ(t->dop[0].poly_degree, 1);
         EXPECT_EQ(t->dop[0].coefficient[0], 1.5);
         EXPECT_EQ(t->dop[0].coefficient[1], 2.5);
       }},
      // Counts read from the file never size a list or index an array
      // unchecked.
      {"absurd Doppler count is refused",
       "doppler {\n type: TSX\n doppler_count: 2000000000\n estimate {\n  time: 1\n }\n}\n",
       [](auto m, auto &w) {
         // A refused count is stored as zero, so code that loops over the list does nothing, and
         // the estimate block that follows has no entry to write to.
         EXPECT_EQ(m->doppler->tsx->doppler_count, 0);
         EXPECT_NE(w.find("Bad value: doppler_count = '2000000000'"), std::string::npos) << w;
       }},
      {"negative RADARSAT-2 Doppler count is refused",
       "doppler {\n type: RADARSAT2\n doppler_count: -3\n centroid[0]: 5\n}\n",
       [](auto m, auto &w) {
         EXPECT_EQ(m->doppler->r2->doppler_count, 0);
         // No list is allocated for a refused count, and the centroid line after it must not be
         // written through the null pointer.
         EXPECT_EQ(m->doppler->r2->centroid, nullptr);
         EXPECT_NE(w.find("Bad value: doppler_count = '-3'"), std::string::npos) << w;
       }},
      {"look-up table longer than its array is refused",
       "calibration {\n type: RSAT\n table_entries: 5000\n lut(1500): 2\n}\n"
       "colormap {\n num_elements: 1e12\n idx(5): 1 2 3\n}\n",
       [](auto m, auto &w) {
         // The refused size has to protect the next line as well: lut(1500) would otherwise pass a
         // check against 5000.
         EXPECT_EQ(m->calibration->rsat->n, 0);
         EXPECT_NE(w.find("Bad value: table_entries = '5000'"), std::string::npos) << w;
         // The count of 1e12 is beyond an int. The map has no entries at all, and idx(5) is
         // dropped.
         EXPECT_EQ(m->colormap->rgb, nullptr);
         EXPECT_NE(w.find("Bad value: num_elements = '1e12'"), std::string::npos) << w;
       }},
      {"transform parameter count beyond its arrays is refused",
       "transform {\n parameter_count: 30\n phi(27): 1\n}\n",
       [](auto m, auto &w) {
         // The parameter count is left unset here and not zero, and phi(27) finds no valid index.
         EXPECT_EQ(m->transform->parameter_count, META_UNSET_INT);
         EXPECT_NE(w.find("Bad value: parameter_count = '30'"), std::string::npos) << w;
       }},
      {"vector blocks beyond the state block's count grow the list",
       "state {\n vector_count: 1\n vector {\n  x: 1\n }\n vector {\n  x: 2\n }\n"
       " vector {\n  x: 3\n }\n}\n",
       [](auto m, auto &w) {
         // This count works differently from the Doppler one: the blocks found win over the number
         // announced, so the list grows from 1 to 3 and both count fields follow.
         const meta_state_vectors *sv = m->state_vectors;
         ASSERT_EQ(sv->vector_count, 3);
         EXPECT_EQ(sv->num, 3);
         // The third vector's own value shows that the growth carried the contents along and not
         // just the count.
         EXPECT_EQ(sv->vecs[2].vec.pos.x, 3);
         EXPECT_NE(w.find("Said number of vectors in state vector block (1)\ndiffers from the "
                          "actual amount of vectors (3)...\nUsing actual number of vectors for "
                          "vector_count.\n"),
                   std::string::npos)
             << w;
       }},
      {"a state block announcing more vectors than it holds",
       "state {\n vector_count: 3\n vector {\n  time: 1\n }\n vector {\n  time: 2\n }\n}\n",
       [](auto m, auto &w) {
         // The opposite case: three announced and two found shrink both counts to 2.
         EXPECT_EQ(m->state_vectors->vector_count, 2);
         EXPECT_EQ(m->state_vectors->num, 2);
         EXPECT_NE(w.find("Said number of vectors in state vector block (3)"), std::string::npos);
       }},
      {"fields after the vectors still reach the grown state block",
       "state {\n vector {\n  time: 1\n }\n year: 2003\n}\n",
       [](auto m, auto &) { EXPECT_EQ(m->state_vectors->year, 2003); }},
  };
  for (const MappingCase &c : cases) {
    SCOPED_TRACE(c.label);
    std::string warnings;
    // The parser output is collected anew for each case, so an empty-string check covers this case
    // alone.
    MetaPtr meta = parse(version + c.body, &warnings);
    c.check(meta.get(), warnings);
  }
}

// The spheroid and datum warnings need a map-projected SAR image; the flags
// carry over from one parse to the next.
TEST_F(MetaParse, ProjectionWarningsOnlyForMapProjectedSarImages) {
  // Parses three texts in a fixed order, because the parser keeps its map-projected flags between
  // files. Reordering them changes which ones warn.
  std::string warnings;
  MetaPtr quiet = parse(version + "sar {\n image_type: S\n}\nprojection {\n"
                                  " type: UNIVERSAL_TRANSVERSE_MERCATOR\n datum: UNKNOWN\n}\n",
                        &warnings);
  // The datum is stored as unknown either way. Image type S decides that nobody is told.
  EXPECT_EQ(quiet->projection->datum, UNKNOWN_DATUM);
  EXPECT_EQ(warnings, "");

  MetaPtr loud = parse(version + "sar {\n image_type: P\n}\nprojection {\n"
                                 " type: UNIVERSAL_TRANSVERSE_MERCATOR\n datum: UNKNOWN\n"
                                 " spheroid: FOO\n}\n",
                       &warnings);
  // The values are the same kind of unknown as before, but with image type P both fields are now
  // reported.
  EXPECT_EQ(loud->projection->spheroid, UNKNOWN_SPHEROID);
  EXPECT_NE(warnings.find("Bad value: datum = 'UNKNOWN'.\n"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("Bad value: spheroid = 'FOO'.\n"), std::string::npos) << warnings;

  // "R" leaves the flags as they were, so the next file warns too.
  MetaPtr carried =
      parse(version + "sar {\n image_type: R\n}\nprojection {\n datum: BAR\n}\n", &warnings);
  EXPECT_NE(warnings.find("Bad value: datum = 'BAR'.\n"), std::string::npos) << warnings;
  // Parsed for its side effect: image type S puts the flags back, so tests that run later in this
  // process do not see stray warnings.
  parse(version + "sar {\n image_type: S\n}\n");
}

TEST_F(MetaParse, WarningsNameTheFileAndLineAndCanBeSilenced) {
  std::string warnings;
  parse(version + "\n\nfoo {\n}\n", &warnings, "first.meta");
  EXPECT_NE(warnings.find("Parsing " + (dir_ / "first.meta").string() +
                          " around line 5:\nunknown block name: foo\n"),
            std::string::npos)
      << warnings;
  parse(version + "foo {\n}\n", &warnings, "second.meta");
  EXPECT_NE(warnings.find("second.meta around line 3:\n"), std::string::npos) << warnings;

  // The report level is a global of the program. It must go back to WARNING right after the parse,
  // or later tests that expect warnings would find none.
  g_report_level = REPORT_LEVEL_NONE;
  parse(version + "foo {\n}\n", &warnings);
  g_report_level = REPORT_LEVEL_WARNING;
  EXPECT_EQ(warnings, "");
}

// ---- failures ------------------------------------------------------------------

// A text matched literally inside a death test's pattern.
std::string testing_escape(const std::string &text) {
  // Works character by character, putting a backslash in front of each one with a special meaning.
  // The cause "a '}' closes no block." thus has its brace and its full stop escaped.
  std::string out;
  for (char c : text) {
    if (std::strchr(".()[]{}*+?|^$\\", c))
      out += '\\';
    out += c;
  }
  return out;
}

// Runs meta_read in the death statement with standard output joined to
// standard error, so that both streams can be matched.
void read_and_die(const std::string &base) {
  // Flushed before the streams are joined, so text buffered earlier does not end up in the output
  // that the pattern is matched against.
  std::fflush(stdout);
  dup2(2, 1);
  meta_read(base.c_str());
  // Reached if meta_read returns. Code 0 differs from the 1 or 2 the callers expect, so a failure
  // that goes unnoticed by the reader fails the test.
  std::exit(0);
}

TEST_F(MetaParse, VersionFieldFailures) {
  // The messages name the file and the cause.
  const std::string bad = write("bad.meta", "meta_version: 1.0x\ngeneral {\n}\n");
  // The pattern is anchored at both ends, so the message must be the whole output: no warning
  // before it and no second error after it.
  EXPECT_EXIT(read_and_die(bad), testing::ExitedWithCode(1),
              "^ \\*\\* Error: the metadata file .*/bad.meta cannot be read: its "
              "\"meta_version\" field is not a number: 1.0x\n$");
  // Three causes are told apart with the same exit code: a field that is not a number, a text
  // without the field, and a file of no bytes.
  const std::string none = write("none.meta", "general {\n}\n");
  EXPECT_EXIT(read_and_die(none), testing::ExitedWithCode(1),
              "^ \\*\\* Error: the metadata file .*/none.meta cannot be read: it has no "
              "\"meta_version\" field: it is not a metadata file, or it is cut short.\n$");
  const std::string empty = write("empty.meta", "");
  EXPECT_EXIT(read_and_die(empty), testing::ExitedWithCode(1),
              "^ \\*\\* Error: the metadata file .*/empty.meta cannot be read: the file is "
              "empty.\n$");
}

// Faults in the characters end with code 2, while faults in the order of blocks and fields end
// with 1. The two tests list the causes separately, so a case that moves from one stage to the
// other is noticed.
TEST_F(MetaParse, ScannerJamsEndWithExitCodeTwo) {
  // Each names the file, the line and the cause.
  const struct {
    const char *text;
    int line;
    const char *cause;
  } cases[] = {
      {"general {\n    name:\n}\n", 4, "a field has no value."},
      {"general {\n    name:   # x\n}\n", 4, "a field has no value."},
      {"general {\n    1name: x\n}\n", 4, "the character '1' is not allowed here."},
      {"general {\n    _x: 1\n}\n", 4, "the character '_' is not allowed here."},
      {"general {\n  \"name\": x\n}\n", 4, "the character '\"' is not allowed here."},
      {"general {\n name: x\n}\r}\n", 5, "a carriage return stands inside a line."},
      {"general {\n}\nname: x", 5, "the last line has no line end: the file may be cut short."},
      {"general {\n}\nname:", 5, "the file ends after a ':': it may be cut short."},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Kept in a variable because the file name is needed twice, for writing the file and inside
    // the pattern.
    const std::string name = "jam" + std::to_string(n++) + ".meta";
    const std::string path = write(name, version + c.text);
    EXPECT_EXIT(read_and_die(path), testing::ExitedWithCode(2),
                "^ \\*\\* Error parsing .*/" + name + " around line " + std::to_string(c.line) +
                    ":\n \\*\\* " + testing_escape(c.cause) + "\n$");
  }
}

// A token with the rest of its line must fit the scanner's buffer.
TEST_F(MetaParse, OverlongLineEndsLikeAScannerJam) {
  const std::string long_line =
      write("long_line.meta", version + "general {\n  name: " + std::string(20000, 'x') + "\n}\n");
  EXPECT_EXIT(read_and_die(long_line), testing::ExitedWithCode(2),
              "^ \\*\\* Error parsing .*/long_line.meta around line 4:\n \\*\\* a line is longer "
              "than 16383 characters.\n$");
}

TEST_F(MetaParse, SyntaxErrorsNameTheLine) {
  struct {
    const char *text;
    int line;
    const char *cause;
  } cases[] = {
      {"general {\n    name: x\n", 5,
       "the file ends inside a block (a '}' is missing): it may be cut short."},
      {"}\n", 3, "a '}' closes no block."},
      {"general {\n: x\n}\n", 4, "a field or block name is expected here."},
      {"general {\n{\n}\n", 4, "a field or block name is expected here."},
      {"general x: 5\n{\n", 4, "a field or block name is expected here."},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // n is advanced here, so the pattern below has to use n - 1 to name the same file.
    const std::string path = write("syntax" + std::to_string(n++) + ".meta", version + c.text);
    EXPECT_EXIT(read_and_die(path), testing::ExitedWithCode(1),
                "^ \\*\\* Error parsing .*/syntax" + std::to_string(n - 1) + ".meta around line " +
                    std::to_string(c.line) + ":\n \\*\\* " + testing_escape(c.cause) + "\n$");
  }
}

TEST_F(MetaParse, OverlongModeIsFatal) {
  // The letters A to Y are 25 characters, one more than allowed. The 24 letters up to X are
  // accepted in BlocksAndKeysFillTheirParts. Other texts are cut to size, but a mode that is too
  // long ends the process.
  const std::string path =
      write("mode.meta", version + "general {\n  mode: ABCDEFGHIJKLMNOPQRSTUVWXY\n}\n");
  EXPECT_EXIT(read_and_die(path), testing::ExitedWithCode(1),
              "^ \\*\\* Error: Parsing .*/mode.meta around line 4: mode = "
              "'ABCDEFGHIJKLMNOPQRSTUVWXY'; string should not exceed "
              "24 characters.\n$");
}

// Blocks nested deeper than the parser holds end the process instead of
// returning a partly filled record.
TEST_F(MetaParse, NestingOverflowIsFatal) {
  // The blocks are all closed again, so depth is the only thing wrong with the text.
  std::string text = version;
  for (int i = 0; i < 6000; ++i)
    text += "general {\n";
  for (int i = 0; i < 6000; ++i)
    text += "}\n";
  const std::string path = write("deep.meta", text);
  EXPECT_EXIT(read_and_die(path), testing::ExitedWithCode(1),
              "around line 4099: blocks are nested more than 4096 deep.\n$");
}

// A block name the scanner accepts but the parser cannot hold is the
// parser's own error, not an abort.
TEST_F(MetaParse, OverlongBlockNameIsFatal) {
  // One character over the limit of 1000, and far below the scanner's own limit of 16383, so the
  // name gets through the scanner and the parser has to refuse it.
  const std::string path = write("long.meta", version + std::string(1001, 'a') + " {\n}\n");
  EXPECT_EXIT(read_and_die(path), testing::ExitedWithCode(1),
              "around line 3: a block name is longer than 1000 characters.\n$");
}

// Neither a ".meta" nor a CEOS leader: the ".meta" named, and the way out.
TEST_F(MetaParse, MissingMetadataSourceIsFatal) {
  // Nothing is written under this name, so each source that meta_read tries is missing.
  const std::string base = (dir_ / "nothing_here").string();
  EXPECT_EXIT(read_and_die(base), testing::ExitedWithCode(1),
              "Cannot read .*/nothing_here\\.meta: the file does not exist, nor a CEOS leader "
              "file beside it\\.\nThis program reads a product in Quorvane's own format "
              "\\(\\.img and \\.meta\\): import the product first \\(qor_import\\)\\.\n");
}

// A ".meta" that is a pipe (a file the user named) is read from it once and
// parsed like a file; a program that reads the record again gets the same
// record without opening the pipe again (its writer has gone). An old-style
// text, read in several passes, is refused by name.
TEST_F(MetaParse, MetadataFromAPipeIsReadOnce) {
  // The reader is given the base name, so the pipe must carry the name that meta_read derives from
  // it, with ".meta" at the end.
  const std::string base = (dir_ / "piped").string(), pipe = base + ".meta";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The text is fed from a thread of its own, because opening a pipe for reading normally waits
  // for a writer. One thread doing both would block.
  const auto feed = [&](const std::string &text) { return qor_test::feed_fifo(pipe, text); };
  // The alarm ends the child if a read hangs, which is what opening the pipe a second time without
  // a writer would do. The writer is joined between the two reads, so the second cannot be served
  // by it. The outcome is told by the exit code: 0 if both records agree, 10 if not.
  EXPECT_EXIT(
      {
        alarm(20);
        std::thread writer = feed("meta_version: 3.5\ngeneral {\n  line_count: 7\n"
                                  "  sample_count: 9\n  sensor: PIPE\n}\n");
        meta_parameters *first = meta_read(base.c_str());
        writer.join();
        meta_parameters *again = meta_read(base.c_str()); // no writer now
        const bool same = first->general->line_count == 7 && again->general->line_count == 7 &&
                          again->general->sample_count == 9 &&
                          std::string(again->general->sensor) == "PIPE";
        meta_free(first);
        meta_free(again);
        std::exit(same ? 0 : 10);
      },
      testing::ExitedWithCode(0), "");
  // The writer is detached and not joined, because read_and_die does not return to this block.
  EXPECT_EXIT(
      {
        alarm(20);
        std::thread writer = feed("meta_version: 0.9\ngeneral {\n}\n");
        writer.detach();
        read_and_die(base);
      },
      testing::ExitedWithCode(1),
      "^ \\*\\* Error: the metadata file .*/piped\\.meta cannot be read: it is an old-style "
      "metadata file, which is read in several passes, and it is a pipe or a device: give a "
      "regular file\\.\n$");
}

// ---- version test, band lookup ------------------------------------------------------

TEST_F(MetaParse, NewStyleIsVersion09998AndLater) {
  const struct {
    const char *text;
    // 1 for a new-style file, 0 for an old one. The cases sit on both sides of the limit, and put
    // the field behind a comment, blank lines, a tab and even a whole block, so the search must
    // not stop at the first line.
    int expected;
  } cases[] = {
      {"meta_version: 0.9998\n", 1},         {"meta_version: 0.9997\n", 0},
      {"meta_version: 3.50\n", 1},           {"# header\n\n   meta_version:\t1.10   \r\n", 1},
      {"geo {\n}\nmeta_version: 0.90\n", 0},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = write("v" + std::to_string(n++) + ".meta", c.text);
    EXPECT_EQ(meta_is_new_style(path.c_str()), c.expected);
  }
}

// The count limits how many names are looked at: LON is fourth in its list and not found with a
// count of 3. A count larger than the list simply ends with it, and a count of 0 still finds the
// first name. Case does not matter, and the empty name in "HH,,LAT" keeps its position, so LAT is
// 2.
TEST(MetaBands, GetBandNumLooksAtTheFirstBandCountNames) {
  const struct {
    const char *list;
    int count;
    const char *name;
    int expected;
  } cases[] = {
      {"HH,HV,LAT,LON", 4, "LAT", 2},
      {"HH,HV,LAT,LON", 4, "lon", 3},
      {"HH,HV,LAT,LON", 3, "LON", -1},
      {"LAT", 1, "LAT", 0},
      {"LAT", 0, "LAT", 0},
      {"HH", 3, "LAT", -1},
      {"HH,,LAT", 3, "LAT", 2},
      {"01,02", 2, "02", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    // A copy taken before the call shows whether the search altered the list, as splitting it in
    // place would.
    const std::string before = c.list;
    EXPECT_EQ(get_band_num(c.list, c.count, c.name), c.expected);
    EXPECT_EQ(before, c.list);
  }
}

// ---- SMAP latitude and longitude bands --------------------------------------------

class MetaSmap : public MetaParse {
protected:
  // A 3-band REAL32 product of 2 x 3 pixels; band b holds 100 b + i.
  std::string write_product(const char *name, const char *bands, bool with_raster) {
    // Returns the base name without an extension, which both meta_write here and meta_read in the
    // tests accept.
    const std::string base = (dir_ / name).string();
    MetaPtr meta(raw_init());
    std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "smap");
    std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", bands);
    // Three bands of 2 x 3 pixels with 4-byte values: a full raster holds 72 bytes, the size that
    // limits what may be loaded.
    meta->general->band_count = 3;
    meta->general->line_count = 2;
    meta->general->sample_count = 3;
    meta->general->data_type = REAL32;
    meta->general->image_data_type = AMPLITUDE_IMAGE;
    meta_write(meta.get(), base.c_str());
    // Without this step the metadata describes a raster that does not exist.
    if (with_raster) {
      FILE *fp = FOPEN((base + ".img").c_str(), "wb");
      for (int b = 0; b < 3; ++b)
        for (int l = 0; l < 2; ++l) {
          float line[3];
          for (int s = 0; s < 3; ++s)
            line[s] = 100.0f * b + 3 * l + s;
          put_band_float_line(fp, meta.get(), b, l, line);
        }
      FCLOSE(fp);
    }
    return base;
  }
};

TEST_F(MetaSmap, LatLonBandsAreLoadedWhenNeitherIsTheFirstBand) {
  // LAT is band 1 and LON band 2, so the arrays must start at 100 and 200. Index i runs along the
  // samples and then on to the next line.
  MetaPtr meta(meta_read(write_product("smap", "HH,LAT,LON", true).c_str()));
  ASSERT_NE(meta->latlon, nullptr);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(meta->latlon->lat[i], 100.0f + i);
    EXPECT_EQ(meta->latlon->lon[i], 200.0f + i);
  }
  MetaPtr first(meta_read(write_product("smap_first", "LAT,LON,HH", true).c_str()));
  // Here LAT is band 0, and the bands are left alone although the raster is present.
  EXPECT_EQ(first->latlon, nullptr);
  MetaPtr no_raster(meta_read(write_product("smap_bare", "HH,LAT,LON", false).c_str()));
  // A missing raster is no error for the metadata: the record is returned without the two arrays.
  EXPECT_EQ(no_raster->latlon, nullptr);
}

// Line and sample counts from the metadata never size the arrays beyond what
// the raster holds.
TEST_F(MetaSmap, RasterShorterThanTheMetadataSaysGivesNoLatLon) {
  const std::string base = write_product("smap_short", "HH,LAT,LON", true);
  std::string text;
  {
    // Read in a block of its own, so the input stream is closed before the same file is opened
    // again for writing.
    std::ifstream in(base + ".meta");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = text.find("line_count:");
  // Replaces everything from the key to the line end, whatever meta_write put behind the number.
  // The new count still fits an int, so the parser takes it and the size of the raster has to stop
  // it.
  text.replace(at, text.find('\n', at) - at, "line_count: 2000000000");
  // Opening for writing empties the old file, and the temporary stream closes it with the
  // statement, so meta_read sees the changed text.
  std::ofstream(base + ".meta") << text;
  testing::internal::CaptureStdout();
  MetaPtr meta(meta_read(base.c_str()));
  const std::string out = testing::internal::GetCapturedStdout();
  // The record itself is still returned. The raster has room for 2 lines, so the load is given up
  // with a message instead of sizing arrays for 2000000000 lines.
  EXPECT_EQ(meta->latlon, nullptr);
  EXPECT_NE(out.find("Cannot load the latitude and longitude bands"), std::string::npos) << out;
}

} // namespace
