// The workflow configuration writer and the -create template.

#include "qor_convert.h"

#include "base_util_child.h"
#include "test_temp_dir.h"
#include "workflow_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

namespace {

using qor_test::ConfigPtr;
using qor_test::parse_sections;
using qor_test::read_text_file;
using qor_test::TempDir;
using qor_test::write_text_file;
using ::testing::HasSubstr;

// Parsing an empty file gives a record holding nothing but the reader's own defaults, which the
// tests then change field by field. The file name is the same on each call, so a second call in
// one directory overwrites the first file. A failed read is not checked here and would reach the
// caller as a null pointer.
ConfigPtr fresh(const TempDir &dir) {
  const std::string path = dir / "empty.cfg";
  write_text_file(path, "");
  return ConfigPtr(read_convert_config(path.c_str()));
}

// The output path is the same on each call, so the text is returned as a string that stays valid
// after the next call overwrites the file. A failed write is recorded with EXPECT, which lets the
// test go on to the comparison.
std::string written(const TempDir &dir, convert_config *cfg) {
  const std::string path = dir / "written.cfg";
  EXPECT_EQ(write_convert_config(path.c_str(), cfg), 0);
  return read_text_file(path);
}

// Replaces a text of the record; the buffer is at least as large as any
// field's capacity, so that later changes in place stay inside it.
void set(char *&field, const char *value) {
  // The old text is released first, so the field must hold heap memory or null, and the new value
  // must not point into the field's own buffer.
  std::free(field);
  // The 1300 spare bytes exceed 1024, the largest capacity the tests here assume for a text field,
  // and calloc leaves them zeroed.
  field = static_cast<char *>(std::calloc(std::strlen(value) + 1300, 1));
  std::strcpy(field, value);
}

// This is the complete output for an untouched record with the short form on, compared byte for
// byte. Other tests derive their expected text from it by finding and replacing whole lines, so a
// change to a line here also has to suit those searches.
const char kFreshShort[] = "qor_quorvane configuration file\n"
                           "[General]\n"
                           "input file = \n"
                           "ancillary file = \n"
                           "output file = \n"
                           "default input dir = \n"
                           "default output dir = \n"
                           "project = 0\n"
                           "files = 0\n"
                           "import = 0\n"
                           "external = 0\n"
                           "sar processing = 0\n"
                           "c2p = 0\n"
                           "image stats = 0\n"
                           "detect corner reflectors = 0\n"
                           "polarimetry = 0\n"
                           "terrain correction = 0\n"
                           "calibration = 0\n"
                           "geocoding = 0\n"
                           "export = 0\n"
                           "mosaic = 0\n"
                           "default values = \n"
                           "intermediates = 0\n"
                           "short configuration file = 1\n"
                           "dump envi header = 1\n"
                           "tmp dir = \n"
                           "quiet = 1\n"
                           "status file = \n"
                           "thumbnail = 0\n"
                           "testdata = 0\n";

// The lines that are neither comments nor empty.
std::string key_lines(const std::string &text) {
  // Only the first character decides, so section headers and the opening comment line of the file
  // are kept along with the keys. This reduces the long form to the lines it shares with the short
  // form. The line end dropped by getline is added back to the kept lines.
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#')
      out += line + "\n";
  return out;
}

TEST(ConfigWriter, FreshRecordShortAndLong) {
  TempDir dir;
  ConfigPtr cfg = fresh(dir);
  cfg->general->short_config = 1;
  const std::string short_form = written(dir, cfg.get());
  EXPECT_EQ(short_form, kFreshShort);

  // The same record is written again with one field changed, so apart from that flag's own line
  // the two outputs may differ only in comments and empty lines.
  cfg->general->short_config = 0;
  const std::string long_form = written(dir, cfg.get());
  EXPECT_TRUE(long_form.starts_with("qor_quorvane configuration file\n[General]\n#"));
  std::string expected = key_lines(kFreshShort);
  // 28 is the length of the text being searched for, so exactly the key and its digit are replaced
  // and the line end stays. If the text were not there, find would return npos and replace would
  // throw, so a changed key name cannot go unnoticed.
  expected.replace(expected.find("short configuration file = 1"), 28,
                   "short configuration file = 0");
  EXPECT_EQ(key_lines(long_form), expected);
  // key_lines drops comments, so the explanatory text that names the share directory needs a check
  // of its own. The directory is asked for at run time because it depends on the installation.
  EXPECT_THAT(long_form, HasSubstr("# A sample of a default values file can be located in\n# " +
                                   std::string(get_qor_share_dir()) +
                                   "/qor_quorvane.\n\ndefault values = \n"));
}

TEST(ConfigWriter, EverySectionShortForm) {
  TempDir dir;
  ConfigPtr cfg = fresh(dir);
  s_general *g = cfg->general;
  // These flags switch the sections on. Flags left out keep their defaults, which is why the
  // expected text still has intermediates and thumbnail at 0 while quiet and dump envi header are
  // 1 without being set here.
  for (int *flag :
       {&g->project, &g->files, &g->import, &g->external, &g->sar_processing, &g->c2p,
        &g->raster_stats, &g->reflector_scan, &g->polarimetry, &g->terrain_correct, &g->calibration,
        &g->geocoding, &g->export_, &g->mosaic, &g->testdata, &g->short_config})
    *flag = 1;
  set(cfg->import->format, "AirSAR");
  set(cfg->geocoding->projection, "utm");
  set(cfg->external->cmd, "tool {Input} {Output}");
  // The count and the array must agree, because the list is expected as one numbered line per
  // entry, counted from 1: index 0 becomes file(1) and index 1 becomes file(2).
  cfg->files->file_count = 2;
  cfg->files->name = static_cast<char **>(std::calloc(2, sizeof(char *)));
  cfg->files->name[0] = strdup("a.img");
  cfg->files->name[1] = strdup("b.img");
  const std::string text = written(dir, cfg.get());
  // The comparison is exact, so it also pins section order, blank lines and number formats.
  // Latitudes have two decimals, pixel spacings six and the geocoding height one. Spacing is
  // uneven on purpose: Testdata and Mosaic follow their neighbours differently from the other
  // sections, and Testdata stands between Geocoding and Export.
  const std::string expected =
      "qor_quorvane configuration file\n[General]\ninput file = \nancillary file = \n"
      "output file = \ndefault input dir = \ndefault output dir = \nproject = 1\nfiles = 1\n"
      "import = 1\nexternal = 1\nsar processing = 1\nc2p = 1\nimage stats = 1\n"
      "detect corner reflectors = 1\npolarimetry = 1\nterrain correction = 1\n"
      "calibration = 1\ngeocoding = 1\nexport = 1\nmosaic = 1\ndefault values = \n"
      "intermediates = 0\nshort configuration file = 1\ndump envi header = 1\ntmp dir = \n"
      "quiet = 1\nstatus file = \nthumbnail = 0\ntestdata = 1\n"
      "\n\n[Project]\nshort name = \nlong name = \nnaming scheme = \n"
      "\n\n[Files]\nfile count = 2\nfile(1) = a.img\nfile(2) = b.img\n"
      "\n\n[Import]\nformat = AirSAR\nradiometry = AMPLITUDE_IMAGE\nlook up table = \n"
      "lat begin = -99.00\nlat end = -99.00\nprecise file = \noutput db = 0\n"
      "complex SLC = 0\nmultilook SLC = 0\nazimuth look count = -1\nrange look count = -1\n"
      "apply ers2 gain fix = 1\npolsarpro colormap = \nimage data type = \n"
      "metadata file = \ninterferogram = \ncoherence = \nslave metadata = \nbaseline = \n"
      "complex gamma = 0\nuavsar = \n"
      "\n\n[AirSAR]\nairsar c interferometric = 0\nairsar l interferometric = 0\n"
      "airsar c polarimetric = 0\nairsar l polarimetric = 0\nairsar p polarimetric = 0\n"
      "\n\n[External]\ncommand = tool {Input} {Output}\n"
      "\n\n[SAR processing]\nradiometry = AMPLITUDE_IMAGE\n"
      "\n\n[C2P]\nmultilook = 0\n"
      "\n\n[Image stats]\n\nvalues = LOOK\nbins = -99\ninterval = -99.90\n"
      "\n\n[Detect corner reflectors]\n\ncorner reflector locations = \nchips = 0\ntext = 0\n"
      "\n\n[Polarimetry]\npauli = 0\nsinclair = 0\ncloude pottier = 0\n\n"
      "extended cloude pottier = 0\nentropy anisotropy alpha = 0\n\nfreeman durden = 0\n"
      "faraday correction = 0\n\nfaraday_fix threshold = -1.00\n"
      "\n\n[Terrain correction]\npixel spacing = -99.000000\ndigital elevation model = \n"
      "mask = \nauto mask water = 0\nwater height cutoff = 1.000000\nfill value = 0\n"
      "do radiometric = 0\nsmooth dem holes = 0\ngeoid adjust = 0\nno resampling = 0\n"
      "refine geolocation only = 0\ninterpolate = 1\nsave terrcorr dem = 0\n"
      "save terrcorr layover mask = 0\nno matching = 0\nrange offset = 0.000000\n"
      "azimuth offset = 0.000000\nuse gr dem = 0\nuse zero offsets if match fails = 0\n"
      "save incidence angles = 0\nuse nearest neighbor = 0\n"
      "\n\n[Calibration]\nradiometry = AMPLITUDE_IMAGE\nwoods hole scale = 0\n"
      "\n\n[Geocoding]\nprojection = utm\npixel spacing = -99.000000\nheight = 0.0\n"
      "resampling = BILINEAR\nforce = 0\ndatum = WGS84\n"
      "\n[Testdata]\nline = 0\nsample = 0\nheight = 0\nwidth = 0\n"
      "\n\n[Export]\nformat = GEOTIFF\nbyte conversion = SIGMA\nrgb look up table = \n"
      "rgb banding = \ntruecolor = 0\nfalsecolor = 0\nband = \n\n"
      "\n[Mosaic]\noverlap = OVERLAY\n";
  EXPECT_EQ(text, expected);

  // The conditional parts: AirSAR only with an AirSAR import, the statistics
  // section only with its flag (the flag itself always, 0 included), a
  // spheroid once set.
  set(cfg->import->format, "CEOS");
  // The import flag stays on here, so the missing AirSAR section can only come from the changed
  // format, and the missing statistics section only from this flag.
  g->raster_stats = 0;
  set(cfg->geocoding->spheroid, "GRS1980");
  const std::string changed = written(dir, cfg.get());
  EXPECT_THAT(changed, ::testing::Not(HasSubstr("[AirSAR]")));
  EXPECT_THAT(changed, HasSubstr("\nimage stats = 0\n"));
  EXPECT_THAT(changed, ::testing::Not(HasSubstr("[Image stats]")));
  EXPECT_THAT(changed, HasSubstr("datum = WGS84\nspheroid = GRS1980\n"));
  // This is the other half of the AirSAR condition: the format names AirSAR again but the import
  // step is off, and the section must still be left out.
  g->import = 0;
  set(cfg->import->format, "AIRSAR");
  EXPECT_THAT(written(dir, cfg.get()), ::testing::Not(HasSubstr("[AirSAR]")));
}

// A file of several inputs (a batch, or the inputs of a mosaic) is written
// whole: its list, prefix and suffix after the default values file, then
// every section of the steps switched on, which are what each input is
// processed with.
TEST(ConfigWriter, BatchVariant) {
  TempDir dir;
  ConfigPtr cfg = fresh(dir);
  cfg->general->short_config = 1;
  cfg->general->import = 1;
  cfg->general->geocoding = 1;
  set(cfg->general->batchFile, "list.txt");
  set(cfg->general->defaults, "d.cfg");
  set(cfg->general->prefix, "p_");
  set(cfg->general->suffix, "_s");
  // The expected head is the fresh short output with three edits. The lengths 10, 13 and 18 cover
  // the searched texts exactly, the last one including its line end, so the batch lines land
  // directly after the default values line and before intermediates.
  std::string general = kFreshShort;
  general.replace(general.find("import = 0"), 10, "import = 1");
  general.replace(general.find("geocoding = 0"), 13, "geocoding = 1");
  general.replace(general.find("default values = \n"), 18,
                  "default values = d.cfg\nbatch file = list.txt\nprefix = p_\nsuffix = _s\n");
  const std::string short_form = written(dir, cfg.get());
  // Only the head and the start of the Import section are compared exactly. The next check pins
  // the end of Import directly against Geocoding, which shows that no section was written between
  // the two.
  EXPECT_TRUE(short_form.starts_with(general + "\n\n[Import]\nformat = CEOS\n")) << short_form;
  EXPECT_THAT(short_form, HasSubstr("\nuavsar = \n\n\n[Geocoding]\nprojection = "));
  // The export flag was left at 0, so a batch file must not gain a section for a step that is off.
  EXPECT_THAT(short_form, ::testing::Not(HasSubstr("[Export]")));
  cfg->general->short_config = 0;
  // short_form is a copy in memory, so it can still serve as the expected value after the next
  // write replaces the file on disk.
  std::string expected = key_lines(short_form);
  expected.replace(expected.find("short configuration file = 1"), 28,
                   "short configuration file = 0");
  EXPECT_EQ(key_lines(written(dir, cfg.get())), expected);
}

// "-create" on a batch's or a mosaic's main file writes it back with the
// user's settings: read again, it is the same record, over a default values
// file whose settings it overrides.
TEST(ConfigWriter, FilesOfSeveralInputsReadBackWhole) {
  TempDir dir;
  const std::string defaults = dir / "d.cfg";
  // These values disagree with the main file below wherever both set a key, so a setting lost on
  // the way back would show up as the value from here. Only import = 1 has no counterpart in the
  // main file and has to be inherited.
  write_text_file(defaults, "import = 1\ngeocoding = 0\nexport = 0\nprefix = d_\n"
                            "input format = CEOS\npixel spacing = 60\nbyte conversion = SIGMA\n"
                            "resampling = BICUBIC\nazimuth look count = 2\n");
  struct Case {
    const char *name, *general;
    int mosaic;
  };
  // The two cases differ in how the output is named: the batch has a default output directory, the
  // mosaic one output file and its flag on. The remaining settings are shared, so the checks below
  // choose by c.mosaic only where the cases differ.
  for (const Case &c : {Case{"batch", "default output dir = /o/\n", 0},
                        Case{"mosaic", "mosaic = 1\noutput file = /o/m\n", 1}}) {
    for (int short_form : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (short_form ? " short" : " long"));
      const std::string source = dir / "main.cfg";
      write_text_file(source, "my runs\n[General]\ndefault values = " + defaults +
                                  "\nbatch file = list.txt\n" + c.general +
                                  "prefix = \nsuffix = _s\ngeocoding = 1\nexport = 1\n"
                                  "short configuration file = " +
                                  std::to_string(short_form) +
                                  "\n\n[Import]\nformat = GEOTIFF\nazimuth look count = 4\n"
                                  "\n[Geocoding]\nprojection = utm\npixel spacing = 30\n"
                                  "resampling = NEAREST_NEIGHBOR\n\n[Export]\nformat = PNG\n"
                                  "byte conversion = TRUNCATE\n\n[Mosaic]\noverlap = MAXIMUM\n");
      // This first read already merges the default values file with the main file. The write and
      // the second read then have to reproduce that merged record.
      ConfigPtr cfg(read_convert_config(source.c_str()));
      ASSERT_NE(cfg, nullptr);
      const std::string path = dir / "written.cfg";
      ASSERT_EQ(write_convert_config(path.c_str(), cfg.get()), 0);
      ConfigPtr back(read_convert_config(path.c_str()));
      ASSERT_NE(back, nullptr);
      const s_general *g = back->general;
      EXPECT_STREQ(g->defaults, defaults.c_str());
      EXPECT_STREQ(g->batchFile, "list.txt");
      // An empty value in the main file counts as a setting: it must win over the d_ of the
      // default values file instead of being treated as absent.
      EXPECT_STREQ(g->prefix, "");
      EXPECT_STREQ(g->suffix, "_s");
      EXPECT_EQ(g->short_config, short_form);
      EXPECT_EQ(g->mosaic, c.mosaic);
      // Import comes from the default values file, while geocoding and export are turned on by the
      // main file over the zeros there, so the sum is 1 + 1 + 1 = 3.
      EXPECT_EQ(g->import + g->geocoding + g->export_, 3);
      EXPECT_STREQ(c.mosaic ? g->out_name : g->default_out_dir, c.mosaic ? "/o/m" : "/o/");
      EXPECT_STREQ(back->import->format, "GEOTIFF");
      EXPECT_EQ(back->import->azimuth_look_count, 4);
      EXPECT_STREQ(back->geocoding->projection, "utm");
      EXPECT_EQ(back->geocoding->pixel, 30);
      EXPECT_STREQ(back->geocoding->resampling, "NEAREST_NEIGHBOR");
      EXPECT_STREQ(back->export_->format, "PNG");
      EXPECT_STREQ(back->export_->byte, "TRUNCATE");
      // The source asks for MAXIMUM in both cases, but only the mosaic case has the flag that gets
      // its section written. In the batch case the setting is not carried along, and the value
      // read back is OVERLAY, the one a fresh record has.
      EXPECT_STREQ(back->mosaic->overlap, c.mosaic ? "MAXIMUM" : "OVERLAY");
      // Written again, the file is the same.
      const std::string again = dir / "again.cfg";
      ASSERT_EQ(write_convert_config(again.c_str(), back.get()), 0);
      EXPECT_EQ(read_text_file(again), read_text_file(path));
    }
  }
}

// Values a file can carry back: no blanks at the ends, no line breaks.
std::string random_text(std::mt19937 &rng, std::size_t max_len) {
  // Besides letters and digits the set has characters with a meaning in configuration files, such
  // as the equals sign, the hash, the comma, the backslash and the inner blank, so that values
  // holding them are tested too.
  static const std::string chars = "abcXYZ019_-./\\=#, ";
  std::uniform_int_distribution<std::size_t> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
  std::string s;
  // The length is drawn once, when the loop starts, and may be 0.
  for (std::size_t n = len(rng); s.size() < n;)
    s += chars[pick(rng)];
  // Blanks are cut from both ends after drawing, so the result can be shorter than the drawn
  // length. A text of blanks only becomes empty, which is why both loops test for empty before
  // looking at a character.
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  while (!s.empty() && s.front() == ' ')
    s.erase(0, 1);
  return s;
}

TEST(ConfigWriter, ReadingBackGivesTheRecord) {
  TempDir dir;
  // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> small(-500, 500);
  // The round number also picks variants. Odd rounds use the short form, an AIRSAR import and a
  // spheroid, while the remainder by 3 sets the number of files and the Faraday mode. As 2 and 3
  // share no factor, any six rounds in a row cover all combinations.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ConfigPtr cfg = fresh(dir);
    convert_config *c = cfg.get();
    s_general *g = c->general;
    // The capacity includes the terminating zero, so at most cap - 1 characters are asked for, and
    // never more than 40: a capacity of 25 allows 24, a capacity of 1024 allows 40.
    auto text = [&](char *&field, std::size_t cap) {
      set(field, random_text(rng, std::min<std::size_t>(cap - 1, 40)).c_str());
    };
    auto num = [&] { return small(rng); };
    // Names carry a directory, so the default directories leave them alone.
    set(g->in_name, ("/in/" + random_text(rng, 20) + "x").c_str());
    set(g->out_name, ("/out/" + random_text(rng, 20) + "y").c_str());
    set(g->ancillary_file, ("/a/" + random_text(rng, 20)).c_str());
    set(g->default_in_dir, "/din/");
    set(g->default_out_dir, "/dout/");
    text(g->tmp_dir, 255);
    text(g->status_file, 1024);
    // The step flags must be on, because a section that is not written cannot bring its values
    // back and the checks would then compare defaults.
    for (int *flag : {&g->project, &g->files, &g->import, &g->external, &g->sar_processing, &g->c2p,
                      &g->raster_stats, &g->reflector_scan, &g->polarimetry, &g->terrain_correct,
                      &g->calibration, &g->geocoding, &g->export_, &g->mosaic, &g->testdata})
      *flag = 1;
    // These fields get arbitrary numbers, negative ones included, so they must be written and read
    // as integers and not reduced to 0 or 1.
    g->intermediates = num();
    g->quiet = num();
    g->dump_envi = num();
    g->thumbnail = num();
    g->short_config = round % 2;
    text(c->project->short_name, 50);
    text(c->project->long_name, 255);
    text(c->project->naming_scheme, 255);
    // The count runs through 0, 1 and 2, so an empty list is covered as well. The array has three
    // slots regardless, which is enough for the largest count.
    c->files->file_count = round % 3;
    c->files->name = static_cast<char **>(std::calloc(3, sizeof(char *)));
    for (int i = 0; i < c->files->file_count; ++i)
      c->files->name[i] = strdup(random_text(rng, 30).c_str());
    s_import *im = c->import;
    set(im->format, round % 2 ? "AIRSAR" : "CEOS");
    for (char **f : {&im->radiometry, &im->lut, &im->image_data_type, &im->prc,
                     &im->polsarpro_colormap, &im->metadata_file, &im->interferogram,
                     &im->coherence, &im->slave_metadata, &im->baseline, &im->uavsar})
      text(*f, 25);
    // The divisors are chosen so that the decimals the writer prints lose nothing. Latitudes have
    // two: -437 becomes -4.37 here, and a quarter such as 0.25 below fits as well.
    im->lat_begin = num() / 100.0;
    im->lat_end = num() / 4.0;
    for (int *f : {&im->output_db, &im->complex_slc, &im->multilook_slc, &im->azimuth_look_count,
                   &im->range_look_count, &im->ers2_gain_fix, &im->complex_gamma})
      *f = num();
    for (int *f : {&c->airsar->c_vv, &c->airsar->l_vv, &c->airsar->c_pol, &c->airsar->l_pol,
                   &c->airsar->p_pol})
      *f = num();
    text(c->external->cmd, 1024);
    text(c->sar_processing->radiometry, 25);
    c->c2p->multilook = num();
    text(c->raster_stats->values, 25);
    c->raster_stats->bins = num();
    c->raster_stats->interval = num() / 100.0;
    text(c->reflector_scan->cr_location, 255);
    c->reflector_scan->chips = num();
    c->reflector_scan->text = num();
    s_polarimetry *p = c->polarimetry;
    for (int *f : {&p->pauli, &p->sinclair, &p->cloude_pottier, &p->cloude_pottier_ext,
                   &p->cloude_pottier_nc, &p->freeman_durden})
      *f = num();
    p->faraday_fix = static_cast<faraday_fix_t>(round % 3);
    p->faraday_fix_threshold = num() / 100.0;
    s_terrain_correct *t = c->terrain_correct;
    // One 64th is 0.015625, which needs exactly the six decimals printed for the pixel spacing. A
    // finer step would be rounded in the file and would not read back as the same number.
    t->pixel = num() / 64.0;
    text(t->dem, 255);
    text(t->mask, 255);
    t->water_height_cutoff = static_cast<float>(num() / 8.0);
    // This uses the last of the six printed decimals: 7 becomes 0.000007. Printed with fewer
    // digits it would come back as 0, and the exact comparison of range_offset below would fail.
    t->range_offset = num() / 1e6;
    t->azimuth_offset = num() / 16.0;
    for (int *f :
         {&t->auto_mask_water, &t->fill_value, &t->do_radiometric, &t->smooth_dem_holes,
          &t->geoid_correct, &t->no_resampling, &t->geoloc_refine_only, &t->interp,
          &t->save_terrcorr_dem, &t->save_terrcorr_layover_mask, &t->no_matching, &t->use_gr_dem,
          &t->if_coreg_fails_use_zero_offsets, &t->save_incid_angles, &t->use_nearest_neighbor})
      *f = num();
    text(c->calibrate->radiometry, 25);
    c->calibrate->wh_scale = num();
    s_geocoding *geo = c->geocoding;
    text(geo->projection, 1024);
    geo->pixel = num() / 32.0;
    geo->height = num() / 10.0;
    text(geo->datum, 25);
    if (round % 2)
      text(geo->spheroid, 255);
    text(geo->resampling, 25);
    geo->force = num();
    // Quarters are exact in a float, so the direct comparison at the end of the round needs no
    // tolerance.
    geo->background = static_cast<float>(num() / 4.0);
    s_export *e = c->export_;
    for (char **f : {&e->format, &e->byte, &e->lut, &e->rgb, &e->band})
      text(*f, 25);
    e->truecolor = num();
    e->falsecolor = num();
    text(c->mosaic->overlap, 25);
    for (int *f :
         {&c->testdata->line, &c->testdata->sample, &c->testdata->height, &c->testdata->width})
      *f = num();

    const std::string path = dir / "round.cfg";
    write_convert_config(path.c_str(), c);
    ConfigPtr back(read_convert_config(path.c_str()));
    ASSERT_NE(back, nullptr);
    // The record written again is the same file: every written field read back.
    const std::string first = read_text_file(path);
    const std::string again = dir / "again.cfg";
    write_convert_config(again.c_str(), back.get());
    std::string second = read_text_file(again);
    // The comment gained its line end.
    ASSERT_TRUE(second.starts_with("qor_quorvane configuration file\n\n"));
    // The fresh record's comment was written without a line end of its own, while the one read
    // back brings its own, so the second file has one empty line more. The index is the length of
    // the first line with its line end, which removes exactly that extra character before the
    // comparison.
    second.erase(std::strlen("qor_quorvane configuration file\n"), 1);
    EXPECT_EQ(second, first);
    // Comparing the two files cannot reveal a value that was already wrong or missing in the first
    // one, since both would then agree. These checks compare a sample of fields with the original
    // record instead.
    EXPECT_EQ(back->general->quiet, g->quiet);
    EXPECT_EQ(back->import->complex_gamma, im->complex_gamma);
    EXPECT_EQ(back->terrain_correct->range_offset, t->range_offset);
    EXPECT_EQ(back->geocoding->background, geo->background);
    EXPECT_EQ(back->files->file_count, c->files->file_count);
    // A spheroid was set only in odd rounds, so only those have a value to compare.
    if (round % 2) {
      EXPECT_STREQ(back->geocoding->spheroid, geo->spheroid);
    }
  }
}

// A written file names its default values file, which is read first when
// the file is read back: every flag is written, 0 included, so that a step
// switched off stays off whatever the default values file says.
TEST(ConfigWriter, FlagsOffSurviveADefaultValuesFileThatSetsThemAll) {
  TempDir dir;
  const char *flags[] = {"project",      "files",
                         "import",       "external",
                         "sar processing", "c2p",
                         "image stats",  "detect corner reflectors",
                         "polarimetry",  "terrain correction",
                         "calibration",  "geocoding",
                         "export",       "mosaic",
                         "intermediates", "quiet",
                         "short configuration file", "dump envi header",
                         "thumbnail",    "testdata"};
  // The default values file turns on each flag in the list, the opposite of what the main file
  // says, so a flag omitted from the written file would come back as 1.
  std::string defaults_text;
  for (const char *flag : flags)
    defaults_text += std::string(flag) + " = 1\n";
  const std::string defaults = dir / "defaults.txt";
  write_text_file(defaults, defaults_text);
  const std::string source = dir / "off.cfg";
  std::string config = "[General]\ninput file = /in/a\noutput file = /out/b\ndefault values = " +
                       defaults + "\n";
  for (const char *flag : flags)
    config += std::string(flag) + " = 0\n";
  for (int short_form : {0, 1}) {
    SCOPED_TRACE(short_form);
    write_text_file(source, config);
    ConfigPtr cfg(read_convert_config(source.c_str()));
    ASSERT_NE(cfg, nullptr);
    s_general *g = cfg->general;
    // This confirms that the main file already wins on the first read. Without it, a later failure
    // could not be pinned on the writer.
    ASSERT_EQ(g->sar_processing + g->c2p + g->raster_stats + g->reflector_scan + g->testdata, 0);
    // The source file sets this flag to 0, so the form under test has to be put into the record
    // after reading. For the same reason it is missing from the list of zeros below and is checked
    // against short_form.
    g->short_config = short_form;
    const std::string path = dir / "written.cfg";
    ASSERT_EQ(write_convert_config(path.c_str(), cfg.get()), 0);
    ConfigPtr back(read_convert_config(path.c_str()));
    ASSERT_NE(back, nullptr);
    const s_general *b = back->general;
    const std::pair<const char *, int> read_back[] = {
        {"project", b->project},
        {"files", b->files},
        {"import", b->import},
        {"external", b->external},
        {"sar processing", b->sar_processing},
        {"c2p", b->c2p},
        {"image stats", b->raster_stats},
        {"detect corner reflectors", b->reflector_scan},
        {"polarimetry", b->polarimetry},
        {"terrain correction", b->terrain_correct},
        {"calibration", b->calibration},
        {"geocoding", b->geocoding},
        {"export", b->export_},
        {"mosaic", b->mosaic},
        {"intermediates", b->intermediates},
        {"quiet", b->quiet},
        {"dump envi header", b->dump_envi},
        {"thumbnail", b->thumbnail},
        {"testdata", b->testdata},
    };
    for (const auto &[name, value] : read_back)
      EXPECT_EQ(value, 0) << name;
    EXPECT_EQ(b->short_config, short_form);
    // Written again, the file is the same.
    const std::string again = dir / "again.cfg";
    back->general->short_config = short_form;
    ASSERT_EQ(write_convert_config(again.c_str(), back.get()), 0);
    std::string first = read_text_file(path), second = read_text_file(again);
    // The extra line end is removed only if it is there, because the source here has no comment
    // line above its first section and the opening line of the written file comes from the write
    // itself.
    if (second.starts_with("qor_quorvane configuration file\n\n"))
      second.erase(std::strlen("qor_quorvane configuration file\n"), 1);
    EXPECT_EQ(second, first);
  }
}

TEST(ConfigWriter, TextWithALineBreakIsRefused) {
  TempDir dir;
  const std::string path = dir / "refused.cfg";
  // One text is a value inside a section, the other the comment at the top of the file. Written as
  // it stands, either would spill over into lines that read as an External section with its own
  // command.
  for (const char *key : {"input file", "comment"}) {
    SCOPED_TRACE(key);
    ConfigPtr cfg = fresh(dir);
    set(std::strcmp(key, "comment") == 0 ? cfg->comment : cfg->general->in_name,
        "scene\n[External]\ncommand = rm {Input}");
    // The statement runs in a child process, since the writer ends the program instead of
    // returning. The matcher sees only standard error, so standard output is redirected there,
    // after a flush that keeps earlier buffered output out of the matched text.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          write_convert_config(path.c_str(), cfg.get());
        },
        ::testing::ExitedWithCode(1),
        HasSubstr(std::string("The value of '") + key + "' holds a line break"));
    // The child shares the file system with the test, so a file it had left behind would be
    // visible here. The refusal must leave not even a partial file.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(ConfigWriter, FatalGuards) {
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        write_convert_config("x.cfg", nullptr);
      },
      ::testing::ExitedWithCode(1), HasSubstr("No configuration structure to write.\n"));
  // A status of 0 must simply return. This call runs in the test process itself, so ending the
  // program here would end the whole test run.
  check_return(0, "never shown");
  // Any status other than 0 prints the message and ends the program. The exit code is 1 and not
  // the status passed in, here 5.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        check_return(5, "step failed (tool)\n");
      },
      ::testing::ExitedWithCode(1), HasSubstr("** Error: ********\nstep failed (tool)\n"));
}

// The text is what the target path holds after the run, whether or not the tool succeeded, so a
// test can also check that an existing file was left alone.
struct TemplateRun {
  qor_test::ChildResult result;
  std::string text;
};

// The tool runs as a child process with its own QOR_SHARE_DIR, which lets a test supply the
// settings file without touching the environment of the test process. A second call in the same
// directory replaces the settings and reuses the share directory, as create_directories accepts
// one that exists.
TemplateRun make_template(const TempDir &dir, const std::string &settings,
                          const std::string &name = "template.cfg") {
  const std::string share = dir / "share";
  std::filesystem::create_directories(share);
  write_text_file(share + "/quorvane_settings.cfg", settings);
  TemplateRun run;
  run.result = qor_test::run_child(
      {std::string(QOR_TEST_PROGRAM_DIR) + "/workflow_config_tool", "create", dir / name},
      {"QOR_SHARE_DIR=" + share});
  run.text = read_text_file(dir / name);
  return run;
}

TEST(ConfigTemplate, KeysInOrderWithTheDataDirectory) {
  TempDir dir;
  // Three data directory lines test the lookup: the one under Import must be ignored, the last one
  // under General wins over the first, and the blanks around its value are cut, leaving /data/in.
  TemplateRun run = make_template(dir, "[Import]\ndata directory = /not/this\n[General]\n"
                                       "data directory = /first\ndata directory =   /data/in  \n");
  ASSERT_EQ(run.result.status, 0) << run.result.out;
  EXPECT_THAT(run.result.out, HasSubstr("   Initialized basic configuration file\n"));
  EXPECT_TRUE(run.text.starts_with("qor_quorvane configuration file\n\n[General]\n\n#"));
  // The template has its own key order and its own starting flags, with import, geocoding and
  // export on, so it cannot be compared with kFreshShort.
  EXPECT_EQ(key_lines(run.text),
            "qor_quorvane configuration file\n[General]\ninput file = \n"
            "default input dir = /data/in\nancillary file = \noutput file = \n"
            "default output dir = \nproject = 0\nfiles = 0\nimport = 1\nexternal = 0\n"
            "polarimetry = 0\nterrain correction = 0\ncalibration = 0\ngeocoding = 1\n"
            "export = 1\nmosaic = 0\noverlay = 0\ndefault values = \nintermediates = 0\n"
            "quiet = 1\nshort configuration file = 0\ndump envi header = 1\nbatch file = \n"
            "prefix = \nsuffix = \n");
  // Every key line is followed by an empty line.
  std::istringstream in(run.text);
  // Two neighbouring lines are held at a time. The loop checks the earlier one once its successor
  // is known, so a key on the very last line, with nothing after it, would not be checked.
  std::string line, next;
  std::getline(in, line);
  while (std::getline(in, next)) {
    if (!line.empty() && line[0] != '#' && line.find(" = ") != std::string::npos) {
      EXPECT_EQ(next, "") << line;
    }
    line = next;
  }
  EXPECT_THAT(run.text, HasSubstr("# A sample of a default values file can be located in\n# " +
                                  (dir / "share") + "/qor_quorvane.\n\ndefault values = \n\n"));
}

TEST(ConfigTemplate, PlaceholderCountsAsNoDirectory) {
  TempDir dir;
  // The text in angle brackets is what a settings file holds before a directory is entered. It
  // must give an empty value and not be copied into the template as a path.
  TemplateRun run = make_template(dir, "[General]\ndata directory = <enter directory name>\n");
  ASSERT_EQ(run.result.status, 0) << run.result.out;
  EXPECT_THAT(run.text, HasSubstr("\ndefault input dir = \n\n"));
}

TEST(ConfigTemplate, NeverReplacesAFileOrFollowsALink) {
  TempDir dir;
  // The existing file has known content, so the last check of this part can show that it was
  // neither replaced nor emptied.
  write_text_file(dir / "template.cfg", "mine\n");
  TemplateRun run = make_template(dir, "");
  EXPECT_EQ(run.result.status, 1);
  EXPECT_THAT(run.result.out, HasSubstr("Cannot create file, " + (dir / "template.cfg") +
                                        ", because it already exists.\n"));
  EXPECT_EQ(run.text, "mine\n");

  // The link points to a file that does not exist, so a plain existence test that follows links
  // would report the name as free, and opening it for writing would create the target. The tool
  // must refuse, and the target must still be absent afterwards.
  std::filesystem::create_symlink(dir / "elsewhere.cfg", dir / "link.cfg");
  run = make_template(dir, "", "link.cfg");
  EXPECT_EQ(run.result.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.cfg"));
}

// The files the writer writes (every section, long and short form, the batch
// variant and the -create template) read back without a warning.
TEST(ConfigWriter, WrittenFilesReadBackWithoutWarnings) {
  TempDir dir;
  std::vector<std::string> files;
  for (int short_form : {0, 1}) {
    // Each form starts from a new record, because the batch name set further down would otherwise
    // carry over into the next plain file.
    ConfigPtr cfg = fresh(dir);
    s_general *g = cfg->general;
    for (int *flag :
         {&g->project, &g->files, &g->import, &g->external, &g->sar_processing, &g->c2p,
          &g->raster_stats, &g->reflector_scan, &g->polarimetry, &g->terrain_correct,
          &g->calibration, &g->geocoding, &g->export_, &g->mosaic, &g->testdata})
      *flag = 1;
    g->short_config = short_form;
    set(cfg->import->format, "AirSAR");
    cfg->files->file_count = 1;
    cfg->files->name = static_cast<char **>(std::calloc(1, sizeof(char *)));
    cfg->files->name[0] = strdup("a.img");
    const std::string path = dir / ("all" + std::to_string(short_form) + ".cfg");
    ASSERT_EQ(write_convert_config(path.c_str(), cfg.get()), 0);
    files.push_back(path);
    set(g->batchFile, "list.txt");
    // The same record is written a second time with only the batch name added, so the batch file
    // also contains the sections switched on above.
    const std::string batch = dir / ("batch" + std::to_string(short_form) + ".cfg");
    ASSERT_EQ(write_convert_config(batch.c_str(), cfg.get()), 0);
    files.push_back(batch);
  }
  // The template gets a directory of its own, which keeps its share directory and settings file
  // apart from the files written above.
  TempDir template_dir;
  ASSERT_EQ(make_template(template_dir, "[General]\n").result.status, 0);
  files.push_back(template_dir / "template.cfg");
  for (const std::string &file : files) {
    ::testing::internal::CaptureStdout();
    ConfigPtr back(read_convert_config(file.c_str()));
    // Fetching the output also ends the capture. It comes before the assertions because a failed
    // ASSERT_TRUE leaves the test at once and would otherwise leave standard output captured for
    // the tests that follow.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(back) << file;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << file << "\n" << out;
  }
}

} // namespace
