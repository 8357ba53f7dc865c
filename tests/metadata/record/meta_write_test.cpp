// The native ".meta" writer: exact text of a fresh record, every block's keys,
// values and comments in order, projection and calibration variants, the line
// layout and the failure paths.

#include <gtest/gtest.h>

#include "comma_locale.h"
#include "test_temp_dir.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

// Builds metadata records in memory, writes them into temporary directories and compares the
// resulting text with hand-written expectations. In most tests the path is a record from raw_init
// with blocks attached, then write_text, then parse_lines, which turns the text into Line values
// that are matched by position or by key. The nesting depth of the line functions is process-wide
// state, so helpers that open blocks close them again before the next test writes. The numeric
// locale and caplib_behavior_on_error are global too, and the tests that change them put them back
// before checking results. Outcomes that end the process are checked with death tests, which run
// the failing call in a child process.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr release a record through meta_free when a test ends, also when an ASSERT returns
// early. Whatever is still attached to the record at that moment is in the hands of meta_free, so
// blocks living on the stack must be detached first, as the legacy test does.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// Reads in binary mode so that line ends and blanks reach the comparison untouched. A file that
// can't be opened gives an empty string, not an error, so a caller that needs the file to exist
// has to check for that itself.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using TempDir = qor_test::TempDir;

// Writes the record under a temporary name and returns the ".meta" text.
std::string write_text(const meta_parameters *meta) {
  // The directory lives only for this call, so the text has to be read before the return. The
  // writer is given the ".img" name and is expected to put its output beside it with the extension
  // changed: scene.img leads to scene.meta. No image file is created or needed.
  TempDir dir;
  const fs::path img = dir / "scene.img";
  meta_write(meta, img.c_str());
  return read_file(dir / "scene.meta");
}

// N is deduced from the array, so the call compiles for character arrays but not for plain
// pointers, whose size would be unknown. Text that is too long is cut to N - 1 characters and
// still ends in a null character.
template <std::size_t N> void set(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// One written line: depth, key, value and comment.
struct Line {
  // Number of enclosing blocks, taken from the indentation at four blanks per level. The opening
  // and closing lines of a block carry the depth outside it, so "general {" and its "}" are both
  // at 0 while "name:" is at 1.
  int depth;
  // Holds the key with its colon, such as "name:", or the whole brace line, such as "general {" or
  // "}". Brace lines leave the value empty.
  std::string key;
  std::string value;
  std::string comment;
  // Compares all four members, so a wrong indent or a changed comment fails a test just as a wrong
  // value does.
  bool operator==(const Line &) const = default;
};

// GoogleTest picks this operator up when it prints a failed comparison. The quotes make leading,
// trailing and missing blanks visible in the message.
std::ostream &operator<<(std::ostream &os, const Line &l) {
  return os << "[" << l.depth << "] '" << l.key << "' '" << l.value << "' # '" << l.comment << "'";
}

// Parses the lines below the version line; empty lines are skipped.
std::vector<Line> parse_lines(const std::string &text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string s;
  while (std::getline(in, s)) {
    // Only a '#' in the first column marks a whole-line comment; one further right belongs to a
    // key line. The version line is left out as well, so tests that care about it search the raw
    // text.
    if (s.empty() || s[0] == '#' || s.rfind("meta_version:", 0) == 0)
      continue;
    Line l;
    std::size_t indent = s.find_first_not_of(' ');
    l.depth = static_cast<int>(indent / 4);
    std::string rest = s.substr(indent);
    // The first " # " ends the value. A value that contained this sequence itself would be split
    // there, so the test records must not use one. Without a match, substr with npos keeps the
    // whole line as the left part.
    std::size_t hash = rest.find(" # ");
    std::string left = rest.substr(0, hash);
    if (hash != std::string::npos)
      l.comment = rest.substr(hash + 3);
    // Removes the blanks that pad the line up to the comment column. Without this the value would
    // carry them and a brace line would not end in its brace.
    left.erase(left.find_last_not_of(' ') + 1);
    // Brace lines have no key and value to split, so the whole text becomes the key. This relies
    // on ordinary values not ending in '{'.
    if (left.back() == '{' || left == "}") {
      l.key = left;
    } else {
      // Splitting at the first colon, not at a blank, keeps keys such as "source pixel size:"
      // whole. Later colons stay in the value: "acquisition_date: 12-MAR-2005, 10:11:12" keeps its
      // full time of day.
      std::size_t colon = left.find(':');
      l.key = left.substr(0, colon + 1);
      // A key without a value ends at its colon after trimming. For "name:" the colon is at 4 and
      // the size is 5, so substr(6) would throw; the test 6 <= 5 fails and the value becomes empty
      // instead.
      l.value = colon + 2 <= left.size() ? left.substr(colon + 2) : "";
    }
    lines.push_back(l);
  }
  return lines;
}

// Walks the common part first and compares the sizes last, so a missing or extra line is reported
// at the place where the lists start to differ. ASSERT_EQ leaves only this helper at the first
// mismatch; the calling test carries on, which lets table-driven tests try their remaining cases.
void expect_lines(const std::vector<Line> &got, const std::vector<Line> &want) {
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_EQ(got[i], want[i]) << "line " << i;
  EXPECT_EQ(got.size(), want.size());
}

// ---- a fresh record -------------------------------------------------------------

TEST(MetaWrite, FreshRecordMatchesTheHandWrittenText) {
  MetaPtr meta(raw_init());
  // The reference text is a stored file whose directory comes from a macro set by the build. The
  // comparison below is of the raw text, so header, blank lines and padding all count.
  const std::string golden = read_file(fs::path(QOR_TEST_DATA_DIR) / "meta" / "raw_init.meta");
  // read_file gives "" for a missing file. Stopping here names the real cause, and keeps an empty
  // reference from matching an empty output.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(write_text(meta.get()), golden);
}

// ---- every block ------------------------------------------------------------------

meta_parameters *filled_record() {
  // Attaches each block that filled_record_lines expects and fills it with values that show their
  // printed form. A few fields stay untouched on purpose, such as roll, the sun elevation and the
  // second band's statistics, so the text for unset values is covered too. The function and the
  // expected list must be changed together. The caller takes the returned record over, normally in
  // a MetaPtr.
  meta_parameters *m = raw_init();
  meta_general *g = m->general;
  set(g->basename, "scene_01");
  set(g->sensor, "ERS-2");
  set(g->sensor_name, "SAR");
  set(g->mode, "STD");
  set(g->receiving_station, "KIR");
  set(g->processor, "PROC 1.2");
  g->data_type = REAL32;
  g->image_data_type = LAYOVER_MASK;
  // The keyword written for this constant is "SIGMA_DB", without the "r_" prefix, so the printed
  // text can't be assumed to equal the enumerator name.
  g->radiometry = r_SIGMA_DB;
  set(g->acquisition_date, "12-MAR-2005, 10:11:12");
  g->orbit = 51234;
  g->orbit_direction = 'D';
  g->frame = -1;
  g->band_count = 2;
  set(g->bands, "HH,HV");
  g->line_count = 3000;
  g->sample_count = 2500;
  g->start_line = 0;
  g->start_sample = 10;
  // The two scaling values appear in the output only for certain combinations of blocks. This
  // record has sar and transform together, and airsar and uavsar as well, so both lines are
  // expected.
  g->line_scaling = 1.0;
  g->sample_scaling = 0.5;
  g->x_pixel_size = 12.5;
  g->y_pixel_size = 3.99;
  // Angles in this block use a fixed form with four decimals, so -147.7 below is expected as
  // "-147.7000", whereas the pixel size 12.5 above uses the general form and stays "12.5".
  g->center_latitude = 64.8571;
  g->center_longitude = -147.7;
  g->re_major = 6378137.0;
  // More digits than the output keeps: the axis is written with three decimals, giving
  // "6356752.314".
  g->re_minor = 6356752.314245;
  g->bit_error_rate = 1e-7;
  g->missing_lines = 0;
  g->no_data = -9999.0f;

  meta_sar *s = m->sar = meta_sar_init();
  set(s->polarization, "HH");
  s->image_type = 'S';
  s->look_direction = 'R';
  s->azimuth_look_count = 5;
  s->range_look_count = 1;
  s->multilook = 1;
  s->deskewed = 0;
  s->original_line_count = 26000;
  s->original_sample_count = 4900;
  // line_increment is deliberately not set next to it. Its expected text is "1", which is the
  // value meta_sar_init leaves there, so the test also pins that default.
  s->sample_increment = 2.0;
  s->range_time_per_pixel = 5.2e-08;
  s->azimuth_time_per_pixel = 0.000595;
  // Shows the limit of the general number form, which keeps 11 significant digits: 830123.45678912
  // has six digits before the point, leaving five after it, and is written as "830123.45679".
  s->slant_range_first_pixel = 830123.45678912;
  s->slant_shift = 0.0;
  s->time_shift = -0.25;
  s->wavelength = 0.0565646;
  s->prf = 1679.9;
  s->earth_radius = 6360000.5;
  s->satellite_height = 7150000.0;
  set(s->satellite_binary_time, "   ");
  set(s->satellite_clock_time, "20050312101112000");
  // The three elements come out under the separate keys dopRangeCen, dopRangeLin and dopRangeQuad.
  // The azimuth coefficients are not set and are expected as 0, not as NaN, so their default
  // differs from that of roll or earth_radius_pp.
  s->range_doppler_coefficients[0] = 100.5;
  s->range_doppler_coefficients[1] = -0.02;
  s->range_doppler_coefficients[2] = 1e-6;
  s->pitch = 0.1;
  s->yaw = -1.5;
  s->azimuth_processing_bandwidth = 1378.0;
  // With 11 significant digits the general form turns to an exponent from 1e11 upwards, so this
  // value is written "4.1779e+11", while the sampling rate 18962468 below keeps its plain digits.
  s->chirp_rate = 4.1779e11;
  s->pulse_duration = 3.71e-05;
  s->range_sampling_rate = 18962468.0;
  // Fills five of the six coefficients. The sixth stays unset, so the expected list ends in "NaN"
  // after 0, 1.5, 3, 4.5 and 6.
  for (int i = 0; i < 5; ++i)
    s->incid_a[i] = 1.5 * i;

  meta_doppler *d = m->doppler = meta_doppler_init();
  // The type has to agree with the parameter structure attached on the next line, since the
  // expected block consists of the keys belonging to that kind of Doppler data.
  d->type = tsx_doppler;
  d->tsx = static_cast<tsx_doppler_params *>(CALLOC(1, sizeof(tsx_doppler_params)));
  d->tsx->year = 2008;
  d->tsx->julDay = 200;
  d->tsx->second = 3600.5;
  d->tsx->doppler_count = 1;
  // The allocated length must match doppler_count above, because one "estimate" block is expected
  // for each counted entry.
  d->tsx->dop = static_cast<tsx_doppler_t *>(CALLOC(1, sizeof(tsx_doppler_t)));
  // A polynomial of degree 2 has three coefficients, so the array needs degree + 1 elements. The
  // expected lines run from coefficient[0] to coefficient[2] accordingly.
  d->tsx->dop[0] = {0.0, 0.0035, 0.0036, 2, static_cast<double *>(CALLOC(3, sizeof(double)))};
  d->tsx->dop[0].coefficient[0] = 10.0;
  d->tsx->dop[0].coefficient[1] = -2.5;
  d->tsx->dop[0].coefficient[2] = 0.125;

  meta_optical *o = m->optical = meta_optical_init();
  set(o->pointing_direction, "Forward");
  // The sun elevation is left unset in this block. It is written in the fixed form, so it is
  // expected as "nan" in small letters, unlike the "NaN" of the general form.
  o->off_nadir_angle = 23.5;
  set(o->correction_level, "G");
  o->cloud_percentage = 12.0;
  o->sun_azimuth_angle = 140.25;

  // The argument is the number of vectors to make room for, and it is also the vector_count
  // expected in the output, which is why no count is assigned here. Only vecs[0] may be filled.
  meta_state_vectors *sv = m->state_vectors = meta_state_vectors_init(1);
  sv->year = 2005;
  sv->julDay = 71;
  sv->second = 36672.25;
  sv->vecs[0].time = 0.0;
  // Positions and velocities are written with three decimals, so -2345678.5 is expected as
  // "-2345678.500".
  sv->vecs[0].vec.pos = {1234567.891, -2345678.5, 6000000.0};
  sv->vecs[0].vec.vel = {1000.25, -7000.125, 0.5};

  meta_projection *p = m->projection = meta_projection_init();
  // The projection type decides which member of param is written. Setting another type without
  // filling the matching member would leave the utm values below unused.
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->startX = 500000.5;
  p->startY = 7200000.0;
  p->perX = 12.5;
  p->perY = -12.5;
  set(p->units, "meters");
  p->hem = 'N';
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245;
  p->datum = WGS84_DATUM;
  // Positional values in the order zone, false easting, false northing, latitude, longitude, scale
  // factor, as the expected "utm" block shows. Reordering the members of the structure would
  // silently change what these numbers mean.
  p->param.utm = {6, 500000.0, 0.0, 0.0, -147.0, 0.9996};

  meta_transform *t = m->transform = meta_transform_init();
  set(t->type, "slant");
  t->source_pixel_size = 12.5;
  t->target_pixel_size = 25.0;
  // Limits the output to the first two elements of each of the four arrays, so eight indexed lines
  // are expected.
  t->parameter_count = 2;
  // The member names differ from the written keys: y is written as phi, x as lambda, s as i and l
  // as j. Eight different numbers from 1 to 8 make a swap between the arrays show up. The map
  // coefficients are left unset and expected as NaN.
  t->y[0] = 1, t->y[1] = 2, t->x[0] = 3, t->x[1] = 4;
  t->s[0] = 5, t->s[1] = 6, t->l[0] = 7, t->l[1] = 8;

  meta_airsar *a = m->airsar = meta_airsar_init();
  a->scale_factor = 1.0;
  a->gps_altitude = 8000.25;
  a->lat_peg_point = 34.5;
  a->lon_peg_point = -118.25;
  a->head_peg_point = 90.0;
  a->along_track_offset = -100.5;
  a->cross_track_offset = 200.0;

  meta_uavsar *u = m->uavsar = meta_uavsar_init();
  set(u->id, "uavsar_id");
  u->gps_altitude = 12500.0;
  u->lat_peg_point = 35.0;
  u->lon_peg_point = -117.0;
  u->head_peg_point = 45.5;
  // The offsets of this block have four decimals, so 10.5 is expected as "10.5000", while the
  // fields of the same name in the airsar block have three, as in "-100.500". The two blocks can't
  // share one format.
  u->along_track_offset = 10.5;
  u->cross_track_offset = -3.25;

  meta_dem *dem = m->dem = meta_dem_init();
  set(dem->source, "SRTM");
  set(dem->format, "GEOTIFF");
  set(dem->tiles, "N34W118");
  dem->min_value = -10.5;
  dem->max_value = 4000.0;
  dem->mean_value = 1500.25;
  dem->standard_deviation = 300.125;
  set(dem->unit_type, "meters");
  dem->no_data = -32768.0;

  meta_statistics *st = m->stats = meta_statistics_init(2);
  set(st->band_stats[0].band_id, "HH");
  st->band_stats[0].min = 0.0;
  st->band_stats[0].max = 255.0;
  st->band_stats[0].mean = 100.5;
  st->band_stats[0].rmse = 1.25;
  st->band_stats[0].std_deviation = 20.5;

  meta_location *l = m->location = meta_location_init();
  *l = {64.1, -148.1, 64.2, -147.1, 65.1, -148.2, 65.2, -147.2};

  meta_calibration *c = m->calibration = meta_calibration_init();
  // The type and the attached structure must belong together, as with the Doppler block. Here the
  // esa structure adds the two lines "k:" and "ref_incid:" after the type.
  c->type = esa_cal;
  c->esa = static_cast<esa_cal_params *>(CALLOC(1, sizeof(esa_cal_params)));
  c->esa->k = 1000000.0;
  c->esa->ref_incid = 23.0;

  meta_colormap *cm = m->colormap = meta_colormap_init();
  set(cm->look_up_table, "dem.lut");
  set(cm->band_id, "01");
  cm->num_elements = 2;
  // The allocated length must equal num_elements, since one "idx" line is expected per element.
  cm->rgb = static_cast<meta_rgb *>(CALLOC(2, sizeof(meta_rgb)));
  // The colors are written with three digits and leading zeros, so this entry is expected as "007
  // 000  255", with two blanks between the numbers.
  cm->rgb[0] = {7, 0, 255};
  cm->rgb[1] = {255, 128, 1};

  meta_insar *in = m->insar = meta_insar_init();
  set(in->processor, "GAMMA");
  set(in->master_image, "m.slc");
  set(in->slave_image, "s.slc");
  set(in->master_acquisition_date, "2005-03-12");
  set(in->slave_acquisition_date, "2005-04-16");
  in->center_look_angle = 23.25;
  in->doppler = 12.5;
  in->doppler_rate = -0.001;
  // Baseline lengths are written with one decimal and rounded: 150.26 becomes "150.3", and 144.74
  // further down becomes "144.7". The perpendicular rate is left out, so "NaN" is expected for it.
  in->baseline_length = 150.26;
  in->baseline_parallel = -40.0;
  in->baseline_parallel_rate = 0.5;
  in->baseline_perpendicular = 144.74;
  in->baseline_temporal = 35;
  in->baseline_critical = 1100.0;
  return m;
}

// Makes one indexed key, for example "incid_a(3):" from "incid_a(%d):" and 3. The format must
// contain exactly one integer conversion, and results beyond 63 characters would be cut.
std::string idx(const char *format, int i) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), format, i);
  return buf;
}

// The expected counterpart of filled_record, in file order. It is put together in pieces because
// the runs of indexed keys come from loops, and each piece has to be appended at the right moment:
// the comparison goes by position, so one misplaced line shifts all that follow.
std::vector<Line> filled_record_lines() {
  std::vector<Line> w = {
      {0, "general {", "", "Begin parameters generally used in remote sensing"},
      {1, "name:", "scene_01", "File name"},
      {1, "sensor:", "ERS-2", "Imaging satellite"},
      {1, "sensor_name:", "SAR", "Imaging sensor"},
      {1, "mode:", "STD", "Imaging mode"},
      {1, "receiving_station:", "KIR", "Downlinking ground station"},
      {1, "processor:", "PROC 1.2", "Name and Version of Processor"},
      {1, "data_type:", "REAL32", "Type of samples (e.g. REAL64)"},
      {1, "image_data_type:", "LAYOVER_MASK", "Image data type (e.g. AMPLITUDE_IMAGE)"},
      {1, "radiometry:", "SIGMA_DB", "Radiometry (e.g. SIGMA)"},
      {1, "acquisition_date:", "12-MAR-2005, 10:11:12", "Acquisition date of the data"},
      {1, "orbit:", "51234", "Orbit Number for this datatake"},
      {1, "orbit_direction:", "D", "Ascending 'A', or descending 'D'"},
      {1, "frame:", "-1", "Frame for this image [-1 if n/a]"},
      {1, "band_count:", "2", "Number of bands in image"},
      {1, "bands:", "HH,HV", "Band of the sensor"},
      {1, "line_count:", "3000", "Number of lines in image"},
      {1, "sample_count:", "2500", "Number of samples in image"},
      {1, "start_line:", "0", "First line relative to original image"},
      {1, "start_sample:", "10", "First sample relative to original image"},
      {1, "line_scaling:", "1", "Scale factor relative to original image, y"},
      {1, "sample_scaling:", "0.5", "Scale factor relative to original image, x"},
      {1, "x_pixel_size:", "12.5", "Range pixel size [m]"},
      {1, "y_pixel_size:", "3.99", "Azimuth pixel size [m]"},
      {1, "center_latitude:", "64.8571", "Approximate image center latitude"},
      {1, "center_longitude:", "-147.7000", "Approximate image center longitude"},
      {1, "re_major:", "6378137.000", "Major (equator) Axis of earth [m]"},
      {1, "re_minor:", "6356752.314", "Minor (polar) Axis of earth [m]"},
      {1, "bit_error_rate:", "1e-07", "Fraction of bits which are in error"},
      {1, "missing_lines:", "0", "Number of missing lines in data take"},
      {1, "no_data:", "-9999.0000", "Value indicating no data for a pixel"},
      {0, "}", "", "End general"},

      {0, "sar {", "", "Begin parameters used specifically in SAR imaging"},
      {1, "polarization:", "HH", "Signal polarization"},
      {1, "image_type:", "S", "[S=slant range; G=ground range; P=map projected; R=georeferenced]"},
      {1, "look_direction:", "R", "SAR Satellite look direction [R=right; L=left]"},
      {1, "azimuth_look_count:", "5", "Number of looks in azimuth direction"},
      {1, "range_look_count:", "1", "Number of looks in range direction"},
      {1, "multilook:", "1", "Image multilooked? [1=yes; 0=no]"},
      {1, "deskewed:", "0", "Image moved to zero doppler? [1=yes; 0=no]"},
      {1, "original_line_count:", "26000", "Number of lines in original image"},
      {1, "original_sample_count:", "4900", "Number of samples in original image"},
      {1, "line_increment:", "1", "Line increment for sampling"},
      {1, "sample_increment:", "2", "Sample increment for sampling"},
      {1, "range_time_per_pixel:", "5.2e-08", "Time per pixel in range [s]"},
      {1, "azimuth_time_per_pixel:", "0.000595", "Time per pixel in azimuth [s]"},
      {1, "slant_range_first_pixel:", "830123.45679", "Slant range to first pixel [m]"},
      {1, "slant_shift:", "0", "Error correction factor, in slant range [m]"},
      {1, "time_shift:", "-0.25", "Error correction factor, in time [s]"},
      {1, "wavelength:", "0.0565646", "SAR carrier wavelength [m]"},
      {1, "prf:", "1679.9", "Pulse Repetition Frequency [Hz]"},
      {1, "earth_radius:", "6360000.5", "Earth radius at scene center [m]"},
      {1, "earth_radius_pp:", "NaN", "Earth radius used by the PP during L0 processsing. [m]"},
      {1, "satellite_height:", "7150000", "Satellite height from earth's center [m]"},
      {1, "satellite_binary_time:", "???", "Satellite Binary Time"},
      {1, "satellite_clock_time:", "20050312101112000", "Satellite Clock Time (UTC)"},
      {1, "dopRangeCen:", "100.5", "Range doppler centroid [Hz]"},
      {1, "dopRangeLin:", "-0.02", "Range doppler per range pixel [Hz/pixel]"},
      {1, "dopRangeQuad:", "1e-06", "Range doppler per range pixel sq. [Hz/(pixel^2)]"},
      {1, "dopAzCen:", "0", "Azimuth doppler centroid [Hz]"},
      {1, "dopAzLin:", "0", "Azimuth doppler per azimuth pixel [Hz/pixel]"},
      {1, "dopAzQuad:", "0", "Azimuth doppler per azimuth pixel sq. [Hz/(pixel^2)]"},
      {1, "pitch:", "0.1", "Platform pitch [degrees]"},
      {1, "roll:", "NaN", "Platform roll [degrees]"},
      {1, "yaw:", "-1.5", "Platform yaw [degrees]"},
      {1, "azimuth_bandwidth:", "1378", "Azimuth processing bandwidth [Hz]"},
      {1, "chirp_rate:", "4.1779e+11", "Chirp rate [Hz/sec]"},
      {1, "pulse_duration:", "3.71e-05", "Pulse duration [s]"},
      {1, "range_samp_rate:", "18962468", "Range sampling rate [Hz]"},
  };
  // The results of 1.5 * i for i from 0 to 4, then the sixth element, which the record leaves
  // unset.
  const char *incid[] = {"0", "1.5", "3", "4.5", "6", "NaN"};
  for (int i = 0; i < 6; ++i)
    w.push_back({1, idx("incid_a(%d):", i), incid[i], "Incidence angle transformation parameter"});
  w.insert(
      w.end(),
      {
          {0, "}", "", "End sar"},

          {0, "doppler {", "", "Begin list of Doppler parameters"},
          {1, "type:", "TSX", "Doppler type (TSX)"},
          {1, "year:", "2008", "Year for first Doppler estimate"},
          {1, "julDay:", "200", "Julian day of year for first Doppler estimate)"},
          {1, "second:", "3600.5", "Second of day for first Doppler estimate"},
          {1, "doppler_count:", "1", "Number of Doppler estimates"},
          {1, "estimate {", "", "Begin of single Doppler estimate"},
          {2, "time:", "0", "Time relative to first Doppler estimate time"},
          {2, "first_range_time:", "0.0035", "Time first range pixel"},
          {2, "reference_time:", "0.0036", "Reference point time of polynomial"},
          {2, "polynomial_degree:", "2", "Degree of polynomial"},
          {2, "coefficient[0]:", "10", "Polynomial coefficient"},
          {2, "coefficient[1]:", "-2.5", "Polynomial coefficient"},
          {2, "coefficient[2]:", "0.125", "Polynomial coefficient"},
          {1, "}", "", "End of single Doppler estimate"},
          {0, "}", "", "End doppler"},

          {0, "optical {", "", "Begin parameters used specifically in optical imaging"},
          {1, "pointing_direction:", "Forward", "Pointing direction of the sensor"},
          {1, "off_nadir_angle:", "23.5000", "Off-nadir angle of the sensor [degrees]"},
          {1, "correction_level:", "G", "N - uncorr, R - georef, G - geocoded, D - DEM corr"},
          {1, "cloud_percentage:", "12", "Cloud cover percentage [%]"},
          {1, "sun_azimuth_angle:", "140.2500", "Sun azimuth angle [degrees]"},
          {1, "sun_elevation_angle:", "nan", "Sun elevation angle [degrees]"},
          {0, "}", "", "End optical"},

          {0, "state {", "", "Begin list of state vectors for satellite, over image"},
          {1, "year:", "2005", "Year of image start"},
          {1, "julDay:", "71", "Julian day of the year for image start"},
          {1, "second:", "36672.25", "Second of the day for image start"},
          {1, "vector_count:", "1", "Number of state vectors below"},
          {1, "vector {", "", "Begin a single state vector"},
          {2, "time:", "0", "Time, relative to image start [s]"},
          {2, "x:", "1234567.891", "X Coordinate, earth-fixed [m]"},
          {2, "y:", "-2345678.500", "Y Coordinate, earth-fixed [m]"},
          {2, "z:", "6000000.000", "Z Coordinate, earth-fixed [m]"},
          {2, "vx:", "1000.250", "X Velocity, earth-fixed [m/s]"},
          {2, "vy:", "-7000.125", "Y Velocity, earth-fixed [m/s]"},
          {2, "vz:", "0.500", "Z Velocity, earth-fixed [m/s]"},
          {1, "}", "", "End a single state vector"},
          {0, "}", "", "End the list of state vectors"},

          {0, "projection {", "", "Map Projection parameters"},
          {1, "type:", "UNIVERSAL_TRANSVERSE_MERCATOR", "Projection Type"},
          {1, "startX:", "500000.5", "Projection Coordinate at top-left, X direction"},
          {1, "startY:", "7200000", "Projection Coordinate at top-left, Y direction"},
          {1, "perX:", "12.5", "Projection Coordinate per pixel, X direction"},
          {1, "perY:", "-12.5", "Projection Coordinate per pixel, Y direction"},
          {1, "units:", "meters", "Units of projection [meters, seconds, degrees]"},
          {1, "hem:", "N", "Hemisphere: [N=northern hemisphere; S=southern hemisphere]"},
          {1, "spheroid:", "WGS84", "Spheroid"},
          {1, "re_major:", "6378137.000", "Major Axis (equator) of earth [m]"},
          {1, "re_minor:", "6356752.314", "Minor Axis (polar) of earth [m]"},
          {1, "datum:", "WGS84", "Geodetic Datum"},
          {1, "height:", "0.000", "Height [m]"},
          {1, "param {", "", "Projection specific parameters"},
          {2, "utm {", "", "Begin Universal Transverse Mercator Projection"},
          {3, "zone:", "6", "Zone Code"},
          {3, "false_easting:", "500000.000", "False easting [m]"},
          {3, "false_northing:", "0.000", "False northing [m]"},
          {3, "latitude:", "0.0000", "Latitude [degrees]"},
          {3, "longitude:", "-147.0000", "Longitude [degrees]"},
          {3, "scale_factor:", "0.9996", "Scaling factor"},
          {2, "}", "", "End utm"},
          {1, "}", "", "End param"},
          {0, "}", "", "End projection"},

          {0, "transform {", "", "Block containing ALOS coordinate transformation parameters"},
          {1, "type:", "slant", "Type: slant or ground (depending on geometry)"},
          {1, "source pixel size:", "12.5", "Original pixel size of the l/s to lat/lon mapping"},
          {1, "target pixel size:", "25", "New pixel size of the l/s to lat/lon mapping"},
          {1, "parameter_count:", "2", "Number of transformation parameters"},
          {1, "phi(0):", "1", "Latitude transformation parameter"},
          {1, "phi(1):", "2", "Latitude transformation parameter"},
          {1, "lambda(0):", "3", "Longitude transformation parameter"},
          {1, "lambda(1):", "4", "Longitude transformation parameter"},
          {1, "i(0):", "5", "Pixel transformation parameter"},
          {1, "i(1):", "6", "Pixel transformation parameter"},
          {1, "j(0):", "7", "Line transformation parameter"},
          {1, "j(1):", "8", "Line transformation parameter"},
      });
  // Ten lines each for map_a and map_b, whatever the parameter_count is. The record sets none of
  // them, so each value is NaN.
  for (int i = 0; i < 10; ++i)
    w.push_back({1, idx("map_a(%d):", i), "NaN", "Map to line/sample transformation parameter"});
  for (int i = 0; i < 10; ++i)
    w.push_back({1, idx("map_b(%d):", i), "NaN", "Map to line/sample transformation parameter"});
  w.insert(w.end(),
           {
               {0, "}", "", "End transform"},

               {0, "airsar {", "", "Block containing AirSAR parameters for geocoding"},
               {1, "scale_factor:", "1", "General scale factor"},
               {1, "gps_altitude:", "8000.250", "GPS altitude [m]"},
               {1, "lat_peg_point:", "34.5000", "Latitude of peg point [degrees]"},
               {1, "lon_peg_point:", "-118.2500", "Longitude of peg point [degrees]"},
               {1, "head_peg_point:", "90.0000", "Heading at peg point [degrees]"},
               {1, "along_track_offset:", "-100.500", "Along-track offset S0 [m]"},
               {1, "cross_track_offset:", "200.000", "Cross-track offset C0 [m]"},
               {0, "}", "", "End airsar"},

               {0, "uavsar {", "", "Block containing UAVSAR parameters for geocoding"},
               {1, "id:", "uavsar_id", "File name"},
               {1, "scale_factor:", "NaN", "General scale factor"},
               {1, "gps_altitude:", "12500.000", "GPS altitude [m]"},
               {1, "lat_peg_point:", "35.0000", "Latitude of peg point [degrees]"},
               {1, "lon_peg_point:", "-117.0000", "Longitude of peg point [degrees]"},
               {1, "head_peg_point:", "45.5000", "Heading at peg point [degrees]"},
               {1, "along_track_offset:", "10.5000", "Along-track offset S0 [m]"},
               {1, "cross_track_offset:", "-3.2500", "Cross-track offset C0 [m]"},
               {0, "}", "", "End uavsar"},

               {0, "dem {", "", "Block containing DEM parameters"},
               {1, "source:", "SRTM", "DEM source"},
               {1, "format:", "GEOTIFF", "DEM format"},
               {1, "tiles:", "N34W118", "DEM tiles"},
               {1, "min_value:", "-10.5", "minimum value"},
               {1, "max_value:", "4000", "maximum value"},
               {1, "mean_value:", "1500.25", "mean value"},
               {1, "standard_deviation:", "300.125", "standard deviation"},
               {1, "unit_type:", "meters", "unit type"},
               {1, "no_data:", "-32768", "no data value"},
               {0, "}", "", "End dem"},

               {0, "statistics {", "", "Block containing basic image statistics"},
               {1, "band_count:", "2", "Number of statistics blocks (1 per band)"},
               {1, "band_stats {", "", "Block containing band statistics"},
               {2, "band_id:", "HH", "Band name"},
               {2, "min:", "0", "Minimum sample value"},
               {2, "max:", "255", "Maximum sample value"},
               {2, "mean:", "100.5", "Mean average of sample values"},
               {2, "rmse:", "1.25", "Root mean squared error"},
               {2, "std_deviation:", "20.5", "Standard deviation"},
               {2, "mask:", "NaN", "Value ignored while taking statistics"},
               {1, "}", "", "End band statistics block"},
               {1, "band_stats {", "", "Block containing band statistics"},
               {2, "band_id:", "???", "Band name"},
               {2, "min:", "NaN", "Minimum sample value"},
               {2, "max:", "NaN", "Maximum sample value"},
               {2, "mean:", "NaN", "Mean average of sample values"},
               {2, "rmse:", "NaN", "Root mean squared error"},
               {2, "std_deviation:", "NaN", "Standard deviation"},
               {2, "mask:", "NaN", "Value ignored while taking statistics"},
               {1, "}", "", "End band statistics block"},
               {0, "}", "", "End stats"},

               {0, "location {", "", "Block containing image corner coordinates"},
               {1, "lat_start_near_range:", "64.1000", "Latitude at image start in near range"},
               {1, "lon_start_near_range:", "-148.1000", "Longitude at image start in near range"},
               {1, "lat_start_far_range:", "64.2000", "Latitude at image start in far range"},
               {1, "lon_start_far_range:", "-147.1000", "Longitude at image start in far range"},
               {1, "lat_end_near_range:", "65.1000", "Latitude at image end in near range"},
               {1, "lon_end_near_range:", "-148.2000", "Longitude at image end in near range"},
               {1, "lat_end_far_range:", "65.2000", "Latitude at image end in far range"},
               {1, "lon_end_far_range:", "-147.2000", "Longitude at image end in far range"},
               {0, "}", "", "End location"},

               {0, "calibration {", "", "Block containing calibration information"},
               {1, "type:", "ESA",
                "Calibration type (QOR, QOR ScanSAR, ESA, RSAT, ALOS, TSX, RSAT2, UAVSAR)"},
               {1, "k:", "1000000", "Absolute calibration coefficient"},
               {1, "ref_incid:", "23", "Reference incidence angle"},
               {0, "}", "", "End calibration"},

               {0, "colormap {", "", "Block containing Indexed RGB colormap"},
               {1, "look_up_table:", "dem.lut", "Type of look up table"},
               {1, "band_id:", "01", "Band that the look up table applies to"},
               {1, "num_elements:", "2", "Number of elements in colormap"},
               {1, "idx(000):", "007  000  255", "red_value green_value blue_value"},
               {1, "idx(001):", "255  128  001", "red_value green_value blue_value"},
               {0, "}", "", "End colormap"},

               {0, "insar {", "", "Block containing InSAR parameters"},
               {1, "processor:", "GAMMA", "Name of processor: ROIPAC, GAMMA"},
               {1, "master_image:", "m.slc", "Name of master image"},
               {1, "slave_image:", "s.slc", "Name of slave image"},
               {1, "master_acquisition_date:", "2005-03-12", "Acquisition date of master image"},
               {1, "slave_acquisition_date:", "2005-04-16", "Acquisition date of slave image"},
               {1, "center_look_angle:", "23.2500", "Center look angle [degrees]"},
               {1, "doppler:", "12.5", "Doppler (constant term) [Hz]"},
               {1, "doppler_rate:", "-0.001", "Doppler rate [Hz/m]"},
               {1, "baseline_length:", "150.3", "Length of baseline [m]"},
               {1, "baseline_parallel:", "-40.0", "Parallel baseline component [m]"},
               {1, "baseline_parallel_rate:", "0.5", "Parallel baseline rate [m/s]"},
               {1, "baseline_perpendicular:", "144.7", "Perpendicular baseline component [m]"},
               {1, "baseline_perpendicular_rate:", "NaN", "Perpendicular baseline rate [m/s]"},
               {1, "baseline_temporal:", "35", "Temporal baseline [days]"},
               {1, "baseline_critical:", "1100.0", "Critical baseline [m]"},
               {0, "}", "", "End insar"},
           });
  return w;
}

TEST(MetaWrite, EveryBlockWritesItsKeysValuesAndCommentsInOrder) {
  MetaPtr meta(filled_record());
  const std::string text = write_text(meta.get());
  // Checks the content line by line. Since parse_lines drops empty lines, the spacing between the
  // blocks needs the separate checks on the raw text below.
  expect_lines(parse_lines(text), filled_record_lines());

  // Every top-level block is followed by one empty line; the file ends there.
  EXPECT_NE(text.find("# End general\n\nsar {"), std::string::npos);
  EXPECT_NE(text.find("# End sar\n\ndoppler {"), std::string::npos);
  EXPECT_TRUE(text.ends_with("# End insar\n\n"));
}

TEST(MetaWrite, WritingLeavesTheRecordUnchangedAndTheDepthAtZero) {
  MetaPtr meta(filled_record());
  // The first output serves as the reference for the second, so this test depends on no expected
  // table. If the writer left the depth above zero, the second text would be indented differently
  // and the comparison would fail.
  const std::string first = write_text(meta.get());
  // A second write of the same record, after the first, is identical: no
  // state (depth, record) was left changed.
  EXPECT_EQ(write_text(meta.get()), first);
}

// ---- conditions inside the general block -------------------------------------------

TEST(MetaWrite, ScalingLinesAndPixelSizeUnits) {
  // One combination of blocks and what it does to the general block. The cases show that sar or
  // transform alone gives no scaling lines but both together do, that airsar is enough by itself,
  // and that uavsar with sar also gives them. Only the latitude/longitude pseudo projection
  // changes the unit of the pixel sizes to degrees.
  struct Case {
    const char *name;
    bool sar, transform, airsar, uavsar;
    int projection; // -1: none
    bool scaling;
    const char *x_comment;
    const char *y_comment;
  };
  const Case cases[] = {
      {"plain", false, false, false, false, -1, false, "Range pixel size [m]",
       "Azimuth pixel size [m]"},
      {"sar only", true, false, false, false, -1, false, "Range pixel size [m]",
       "Azimuth pixel size [m]"},
      {"sar and transform", true, true, false, false, -1, true, "Range pixel size [m]",
       "Azimuth pixel size [m]"},
      {"transform only", false, true, false, false, -1, false, "Range pixel size [m]",
       "Azimuth pixel size [m]"},
      {"airsar", false, false, true, false, -1, true, "Range pixel size [m]",
       "Azimuth pixel size [m]"},
      {"uavsar with sar", true, false, false, true, -1, true, "Range pixel size [m]",
       "Azimuth pixel size [m]"},
      {"lat/long pseudo", false, false, false, false, LAT_LONG_PSEUDO_PROJECTION, false,
       "Range pixel size [degrees]", "Azimuth pixel size [degrees]"},
      {"utm", false, false, false, false, UNIVERSAL_TRANSVERSE_MERCATOR, false,
       "Range pixel size [m]", "Azimuth pixel size [m]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, so a block attached for one combination can't influence the
    // next.
    MetaPtr meta(raw_init());
    if (c.sar)
      meta->sar = meta_sar_init();
    if (c.transform)
      meta->transform = meta_transform_init();
    if (c.airsar)
      meta->airsar = meta_airsar_init();
    if (c.uavsar)
      meta->uavsar = meta_uavsar_init();
    // Zero or above counts as a projection type and -1 leaves the block out altogether, which is
    // different from a block whose type is unset.
    if (c.projection >= 0) {
      meta->projection = meta_projection_init();
      meta->projection->type = static_cast<projection_type_t>(c.projection);
    }
    const std::vector<Line> lines = parse_lines(write_text(meta.get()));
    bool line_scaling = false, sample_scaling = false;
    for (const Line &l : lines) {
      if (l.key == "line_scaling:")
        line_scaling = true;
      if (l.key == "sample_scaling:")
        sample_scaling = true;
      if (l.key == "x_pixel_size:") {
        EXPECT_EQ(l.comment, c.x_comment);
      }
      if (l.key == "y_pixel_size:") {
        EXPECT_EQ(l.comment, c.y_comment);
      }
    }
    // The two scaling lines must come and go together, so both flags are held against the same
    // expected value.
    EXPECT_EQ(line_scaling, c.scaling);
    EXPECT_EQ(sample_scaling, c.scaling);
  }
}

// ---- projection variants ---------------------------------------------------------

// The lines inside "param {" of a projection block whose parameters are all
// unset, so every value shows its form: "nan" (fixed), "NaN" (general) or
// the unset integer.
std::vector<Line> param_lines(int type) {
  // Takes the type as an int so that META_UNSET_INT can be passed as well as the named
  // projections. The result is empty both for a block without content and for one that isn't
  // written at all.
  MetaPtr meta(raw_init());
  meta->projection = meta_projection_init();
  meta->projection->type = static_cast<projection_type_t>(type);
  const std::vector<Line> lines = parse_lines(write_text(meta.get()));
  std::vector<Line> inner;
  bool in_param = false;
  for (const Line &l : lines) {
    if (l.key == "param {") {
      in_param = true;
      continue;
    }
    // The closing brace of the parameter block is the one at depth 1. The inner block, such as
    // "utm {", closes at depth 2, and that brace is still collected.
    if (in_param && l.depth == 1 && l.key == "}")
      break;
    if (in_param)
      inner.push_back(l);
  }
  return inner;
}

TEST(MetaWrite, EveryProjectionTypeWritesItsParameterBlock) {
  const char *const F = "nan";
  const char *const G = "NaN";
  const char *const I = "-999999999";
  // Puts the opening and closing lines at depth 2 around the body and sets each body line to depth
  // 3. The zeros written as depth in the tables below are therefore only fillers. The body is
  // taken by value, so changing it here affects no caller.
  auto block = [](const char *open, const char *open_comment, std::vector<Line> body,
                  const char *close_comment) {
    std::vector<Line> out = {{2, open, "", open_comment}};
    for (Line &l : body) {
      l.depth = 3;
      out.push_back(l);
    }
    out.push_back({2, "}", "", close_comment});
    return out;
  };
  // Three projection types are expected to write this same block: the Lambert azimuthal one and
  // the northern and southern EASE grids. Sharing the list keeps the three expectations identical.
  const std::vector<Line> lamaz = block("lamaz {", "Begin Lambert Azimuthal Equal Area projection",
                                        {{0, "center_lat:", F, "Latitude at center of projection"},
                                         {0, "center_lon:", F, "Longitude at center of projection"},
                                         {0, "false_easting:", F, "False easting [m]"},
                                         {0, "false_northing:", F, "False northing [m]"}},
                                        "End lamaz");
  struct Case {
    int type;
    std::vector<Line> lines;
  };
  // One entry per projection type with the lines expected between the braces of "param". The empty
  // lists for the latitude/longitude, unknown and unset types say that no parameter lines may
  // appear for them.
  const Case cases[] = {
      {UNIVERSAL_TRANSVERSE_MERCATOR,
       block("utm {", "Begin Universal Transverse Mercator Projection",
             {{0, "zone:", I, "Zone Code"},
              {0, "false_easting:", F, "False easting [m]"},
              {0, "false_northing:", F, "False northing [m]"},
              {0, "latitude:", F, "Latitude [degrees]"},
              {0, "longitude:", F, "Longitude [degrees]"},
              {0, "scale_factor:", G, "Scaling factor"}},
             "End utm")},
      {POLAR_STEREOGRAPHIC, block("ps {", "Begin Polar Stereographic Projection",
                                  {{0, "slat:", G, "Reference Latitude"},
                                   {0, "slon:", G, "Reference Longitude"},
                                   {0, "false_easting:", G, "False easting [m]"},
                                   {0, "false_northing:", G, "False northing [m]"}},
                                  "End ps")},
      {ALBERS_EQUAL_AREA,
       block("albers {", "Begin Albers Conical Equal Area projection",
             {{0, "std_parallel1:", F, "First standard parallel [degrees]"},
              {0, "std_parallel2:", F, "Second standard parallel [degrees]"},
              {0, "center_meridian:", F, "Longitude of center meridian [degrees]"},
              {0, "orig_latitude:", F, "Latitude of the projection origin [degrees]"},
              {0, "false_easting:", F, "False easting [m]"},
              {0, "false_northing:", F, "False northing [m]"}},
             "End albers")},
      {LAMBERT_CONFORMAL_CONIC, block("lamcc {", "Begin Lambert Conformal Conic projection",
                                      {{0, "plat1:", G, "First standard parallel"},
                                       {0, "plat2:", G, "Second standard parallel"},
                                       {0, "lat0:", G, "Original latitude"},
                                       {0, "lon0:", G, "Original longitude"},
                                       {0, "false_easting:", G, "False easting [m]"},
                                       {0, "false_northing:", G, "False northing [m]"},
                                       {0, "scale_factor:", G, "Scaling factor"}},
                                      "End lamcc")},
      {LAMBERT_AZIMUTHAL_EQUAL_AREA, lamaz},
      {EASE_GRID_NORTH, lamaz},
      {EASE_GRID_SOUTH, lamaz},
      {STATE_PLANE, block("state {", "Begin State Plane Coordinates Projection",
                          {{0, "zone:", I, "Zone Code"}}, "End state")},
      {SCANSAR_PROJECTION, block("atct {", "Begin along-track/cross-track projection",
                                 {{0, "rlocal:", F, "Local earth radius [m]"},
                                  {0, "alpha1:", F, "First rotation angle [degrees]"},
                                  {0, "alpha2:", F, "Second rotation angle [degrees]"},
                                  {0, "alpha3:", F, "Third rotation angle [degrees]"}},
                                 "End atct")},
      {LAT_LONG_PSEUDO_PROJECTION, {}},
      {MERCATOR, block("mer {", "Begin Mercator projection",
                       {{0, "standard_parallel:", F, "First standard parallel [degrees]"},
                        {0, "central_meridian:", F, "Longitude of center meridian [degrees]"},
                        {0, "orig_latitude:", F, "Latitude of the projection origin [degrees]"},
                        {0, "false_easting:", F, "False easting [m]"},
                        {0, "false_northing:", F, "False northing [m]"}},
                       "End mer")},
      {EQUI_RECTANGULAR,
       block("eqr {", "Begin Equirectangular projection",
             {{0, "central_meridian:", F, "Longitude of center meridian [degrees]"},
              {0, "orig_latitude:", F, "Latitude of the projection origin [degrees]"},
              {0, "false_easting:", F, "False easting [m]"},
              {0, "false_northing:", F, "False northing [m]"}},
             "End eqr")},
      {EQUIDISTANT, block("eqc {", "Begin Equidistant projection",
                          {{0, "central_meridian:", F, "Longitude of center meridian [degrees]"},
                           {0, "orig_latitude:", F, "Latitude of the projection origin [degrees]"}},
                          "End eqc")},
      {SINUSOIDAL,
       block("sin {", "Begin Sinusoidal projection",
             {{0, "longitude_center:", F, "Longitude of the projection center [degrees]"},
              {0, "false_easting:", F, "False easting [m]"},
              {0, "false_northing:", F, "False northing [m]"}},
             "End sin")},
      {EASE_GRID_GLOBAL,
       block("cea {", "Begin Cylindrical Equal Area projection",
             {{0, "stanard_parallel:", F, "Standard parallel [degrees]"},
              {0, "central_meridian:", F, "Longitude of central meridian [degrees]"},
              {0, "false_easting:", F, "False easting [m]"},
              {0, "false_northing:", F, "False northing [m]"}},
             "End cea")},
      {UNKNOWN_PROJECTION, {}},
      {META_UNSET_INT, {}},
  };
  // A mismatch inside expect_lines ends only that helper, so the loop goes on to the other types,
  // and the trace adds the number of the type that failed.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    expect_lines(param_lines(c.type), c.lines);
  }
}

TEST(MetaWrite, ProjectionKeywordsOfUnsetAndUnknownValues) {
  MetaPtr meta(raw_init());
  meta->projection = meta_projection_init(); // type unset, spheroid and datum unknown
  const std::vector<Line> lines = parse_lines(write_text(meta.get()));
  // Collects the four lines in the order of the file, so the comparison covers their sequence as
  // well as their texts. The keys are compared whole, which keeps "data_type:" of the general
  // block from being taken for "type:".
  std::vector<std::string> values;
  for (const Line &l : lines)
    if (l.depth == 1 &&
        (l.key == "type:" || l.key == "spheroid:" || l.key == "datum:" || l.key == "hem:"))
      values.push_back(l.key + " " + l.value);
  const std::vector<std::string> want = {"type: ???", "hem: ?", "spheroid: ???", "datum: UNKNOWN"};
  EXPECT_EQ(values, want);
}

// ---- transform origins -------------------------------------------------------------

TEST(MetaWrite, TransformOriginLinesOnlyForTwentyFiveParameters) {
  // indexed_lines counts the phi, lambda, i and j lines together, four for each parameter. A count
  // of 10 gives 40; 30 is limited to 25 and gives 100; the unset value gives none. The origin
  // lines appear for exactly 25 and not for 30, although both produce 100 indexed lines.
  struct Case {
    int count;
    int indexed_lines;
    bool origins;
  };
  const Case cases[] = {{25, 100, true},
                        {10, 40, false},
                        {0, 0, false},
                        {META_UNSET_INT, 0, false},
                        {30, 100, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    MetaPtr meta(raw_init());
    meta->transform = meta_transform_init();
    meta->transform->parameter_count = c.count;
    int indexed = 0, origins = 0, map = 0;
    for (const Line &l : parse_lines(write_text(meta.get()))) {
      // Calling rfind with position 0 tests only the start of the key. The parenthesis is part of
      // the prefix, so "i(" can't match a longer key that merely begins with the letter i.
      if (l.key.rfind("phi(", 0) == 0 || l.key.rfind("lambda(", 0) == 0 ||
          l.key.rfind("i(", 0) == 0 || l.key.rfind("j(", 0) == 0)
        ++indexed;
      if (l.key.rfind("origin ", 0) == 0)
        ++origins;
      if (l.key.rfind("map_", 0) == 0)
        ++map;
    }
    EXPECT_EQ(indexed, c.indexed_lines);
    EXPECT_EQ(origins, c.origins ? 4 : 0);
    // Ten map_a and ten map_b lines are expected in each case, also for a count of zero, since
    // they don't depend on parameter_count.
    EXPECT_EQ(map, 20);
  }
}

// ---- calibration variants ---------------------------------------------------------

template <typename T> T *new_params() {
  // The type can't be deduced and has to be named by the caller. Expected values such as
  // "noise(1): 0" rely on the memory being zero-filled.
  return static_cast<T *>(CALLOC(1, sizeof(T)));
}

// The lines inside the calibration block of a record that has only it.
std::vector<Line> calibration_lines(meta_calibration *cal) {
  // The block is attached to a record that ends with this call, so a pointer may be passed in once
  // only and must not be used afterwards.
  MetaPtr meta(raw_init());
  meta->calibration = cal;
  std::vector<Line> inner;
  bool in_block = false;
  for (const Line &l : parse_lines(write_text(meta.get()))) {
    if (l.key == "calibration {") {
      in_block = true;
      continue;
    }
    // The first line at depth 0 after the opening is the closing brace of the block. Stopping
    // there keeps it, and anything behind it, out of the result.
    if (in_block && l.depth == 0)
      break;
    if (in_block)
      inner.push_back(l);
  }
  return inner;
}

TEST(MetaWrite, CalibrationBlocksByType) {
  const char *const type_comment =
      "Calibration type (QOR, QOR ScanSAR, ESA, RSAT, ALOS, TSX, RSAT2, UAVSAR)";

  // lines may be shorter than the block, which avoids listing 256 noise values, while total fixes
  // the exact number of lines. Together they check the start of the block and its length.
  struct Case {
    const char *name;
    meta_calibration *cal;
    std::vector<Line> lines; // the first lines inside the block
    std::size_t total;       // number of lines inside the block
  };
  std::vector<Case> cases;

  { // QOR: coefficients, sample count and 256 noise values
    meta_calibration *c = meta_calibration_init();
    c->type = qor_cal;
    c->qor = new_params<qor_cal_params>();
    // Five lines come before the noise values: the type, three coefficients and the sample count.
    // That gives the expected total of 5 + 256 = 261.
    c->qor->a0 = 1.5, c->qor->a1 = -2, c->qor->a2 = 0.25, c->qor->sample_count = 5616;
    c->qor->noise[0] = 0.125;
    cases.push_back({"qor",
                     c,
                     {{1, "type:", "QOR", type_comment},
                      {1, "a(0):", "1.5", "Calibration coefficient"},
                      {1, "a(1):", "-2", "Calibration coefficient"},
                      {1, "a(2):", "0.25", "Calibration coefficient"},
                      {1, "sample_count:", "5616", "Number of samples per line"},
                      {1, "noise(0):", "0.125", "Noise vector element"},
                      {1, "noise(1):", "0", "Noise vector element"}},
                     5 + 256});
  }
  { // QOR ScanSAR: no sample count, the second comment with its parenthesis
    meta_calibration *c = meta_calibration_init();
    c->type = qor_scansar_cal;
    c->qor_scansar = new_params<qor_scansar_cal_params>();
    // Index 255 is the last noise element. With the type and three coefficients in front, the
    // block has 4 + 256 = 260 lines, one fewer than the plain QOR block because there is no sample
    // count.
    c->qor_scansar->noise[255] = 9;
    cases.push_back({"qor scansar",
                     c,
                     {{1, "type:", "QOR_SCANSAR", type_comment},
                      {1, "a(0):", "0", "Calibration coefficient"},
                      {1, "a(1):", "0", "Calibration coefficient)"},
                      {1, "a(2):", "0", "Calibration coefficient"},
                      {1, "noise(0):", "0", "Noise vector element"}},
                     4 + 256});
  }
  { // RADARSAT-1: n table entries
    meta_calibration *c = meta_calibration_init();
    c->type = rsat_cal;
    c->rsat = new_params<rsat_cal_params>();
    // Decides how many table entries are written. Two entries make eight lines in all: the type,
    // the count, two entries and four closing values.
    c->rsat->n = 2;
    c->rsat->lut[0] = 10.5, c->rsat->lut[1] = 11;
    c->rsat->samp_inc = 4, c->rsat->a3 = 0.5, c->rsat->slc = 1, c->rsat->focus = 0;
    cases.push_back({"rsat",
                     c,
                     {{1, "type:", "RSAT", type_comment},
                      {1, "table_entries:", "2", "Number of table entries"},
                      {1, "lut(0):", "10.5", "Output scaling LUT entry"},
                      {1, "lut(1):", "11", "Output scaling LUT entry"},
                      {1, "sample_inc:", "4", "Table entry sampling increment"},
                      {1, "a3:", "0.5", "Linear scaling offset"},
                      {1, "slc:", "1", "Flag: Data is SLC"},
                      {1, "focus:", "0", "Flag: Data processed by FOCUS"}},
                     8});
  }
  { // ALOS: only the factors that are set
    meta_calibration *c = meta_calibration_init();
    c->type = alos_cal;
    c->alos = new_params<alos_cal_params>();
    // The new structure holds zeros, and zero is an ordinary factor. A factor has to be set to NaN
    // explicitly to count as missing, which is done for HV and VH here, so only HH and VV are
    // expected.
    c->alos->cf_hh = -83.0;
    c->alos->cf_hv = std::nan("");
    c->alos->cf_vh = std::nan("");
    c->alos->cf_vv = -83.5;
    cases.push_back({"alos",
                     c,
                     {{1, "type:", "ALOS", type_comment},
                      {1, "cf_hh:", "-83", "Calibration factor: HH"},
                      {1, "cf_vv:", "-83.5", "Calibration factor: VV"}},
                     3});
  }
  { // TerraSAR-X
    meta_calibration *c = meta_calibration_init();
    c->type = tsx_cal;
    c->tsx = new_params<tsx_cal_params>();
    // Small enough for the general form to use an exponent: below 1e-4 the value is written as
    // "1.2e-05".
    c->tsx->k = 1.2e-05;
    cases.push_back(
        {"tsx",
         c,
         {{1, "type:", "TSX", type_comment}, {1, "k:", "1.2e-05", "Calibration factor"}},
         2});
  }
  { // RADARSAT-2: one line of three gains per element
    meta_calibration *c = meta_calibration_init();
    c->type = r2_cal;
    c->r2 = new_params<r2_cal_params>();
    // Two elements give two gain lines. Each holds beta, gamma and sigma in that order with six
    // decimals, so 0.25 is expected as "0.250000", unlike the general form of the offset line.
    c->r2->num_elements = 2;
    c->r2->a_beta[0] = 1234.5, c->r2->a_gamma[0] = 0.25, c->r2->a_sigma[0] = -1;
    c->r2->a_beta[1] = 2, c->r2->a_gamma[1] = 3, c->r2->a_sigma[1] = 4;
    c->r2->b = 0;
    c->r2->slc = 1;
    cases.push_back(
        {"r2",
         c,
         {{1, "type:", "RSAT2", type_comment},
          {1, "num_elements:", "2", "Number of gain coefficients"},
          {1, "gain(0):", "1234.500000 0.250000 -1.000000",
           "Gain coefficient A: beta, gamma, sigma"},
          {1, "gain(1):", "2.000000 3.000000 4.000000", "Gain coefficient A: beta, gamma, sigma"},
          {1, "offset:", "0", "Constant offset B"},
          {1, "slc:", "1", "Data SLC?"}},
         6});
  }
  { // UAVSAR
    meta_calibration *c = meta_calibration_init();
    c->type = uavsar_cal;
    // The eight values that follow are positional and correspond to the eight keys after the type,
    // in the same order, which makes nine lines in all.
    c->uavsar = new_params<uavsar_cal_params>();
    *c->uavsar = {6378137, 13000.5, 1.6, 0.8, 1.25, -0.5, 12500, 300};
    cases.push_back(
        {"uavsar",
         c,
         {{1, "type:", "UAVSAR", type_comment},
          {1, "semi_major:", "6378137", "Ellipsoid semi-major axis [m]"},
          {1, "slant_range_first_pixel:", "13000.5", "Image starting range [m]"},
          {1, "range_spacing:", "1.6", "Range spacing per bin [m]"},
          {1, "azimuth_spacing:", "0.8", "Azimuth spacing [m]"},
          {1, "pitch:", "1.25", "Global average pitch [degrees]"},
          {1, "steering_angle:", "-0.5", "Global average electronic steering angle [degrees]"},
          {1, "altitude:", "12500", "Global average altitude [m]"},
          {1, "terrain_height:", "300", "Global average terrain height [m]"}},
         9});
  }
  { // unknown type: opening and closing lines only
    // The type stays as meta_calibration_init leaves it. In that state not even the "type:" line
    // is expected, hence a total of zero.
    meta_calibration *c = meta_calibration_init();
    cases.push_back({"unknown", c, {}, 0});
  }

  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Line> inner = calibration_lines(c.cal);
    // Has to be an ASSERT because the loop below indexes inner by the length of the expected list;
    // a shorter result would be read past its end.
    ASSERT_EQ(inner.size(), c.total);
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(inner[i], c.lines[i]) << i;
  }
}

// ---- line composer -------------------------------------------------------------------

std::string composed(int open_blocks, const char *key, const char *value, const char *comment) {
  // Returns the single line written inside the given number of open blocks. The depth can't be set
  // directly: it rises with a key ending in '{' and falls with "}", so the helper opens blocks
  // before the line and closes as many after it. Leaving one open would indent the output of later
  // tests in the same process.
  TempDir dir;
  const fs::path path = dir / "lines.txt";
  FILE *fp = std::fopen(path.c_str(), "w");
  for (int i = 0; i < open_blocks; ++i)
    meta_put_string(fp, "b {", nullptr, nullptr);
  // The offset is measured after the opening lines, so the extraction below doesn't depend on how
  // long they are. The result runs from here up to and including the next newline.
  const long start = std::ftell(fp);
  meta_put_string(fp, key, value, comment);
  for (int i = 0; i < open_blocks; ++i)
    meta_put_string(fp, "}", nullptr, nullptr);
  // Closing flushes the buffered text to the file; reading before this could miss some of it.
  std::fclose(fp);
  const std::string text = read_file(path);
  return text.substr(static_cast<std::size_t>(start),
                     text.find('\n', static_cast<std::size_t>(start)) + 1 -
                         static_cast<std::size_t>(start));
}

TEST(MetaWrite, LineComposer) {
  // One line to compose and its full expected text. null_value is a separate flag because a
  // std::string can't represent a null pointer, and null has to be tested apart from the empty
  // text.
  struct Case {
    int depth;
    std::string key;
    std::string value;
    bool null_value;
    const char *comment;
    std::string line;
  };
  const std::string k38(38, 'k'); // key "k...k:" + " " + "xx" = 42 characters
  const std::string v60(60, 'v');
  const Case cases[] = {
      // The example line: '#' in column 48 at depth 1.
      {1, "name:", "???", false, "File name",
       "    name: ???" + std::string(33, ' ') + " # File name\n"},
      // Exactly 42 characters at depth 0: no added blanks.
      {0, k38 + ":", "xx", false, "c", k38 + ": xx # c\n"},
      // Longer than the column: the comment follows directly.
      {0, "key:", v60, false, "c", "key: " + v60 + " # c\n"},
      // Blank, empty and null values are unset texts.
      {0, "k:", "   ", false, nullptr, "k: ???\n"},
      {0, "k:", "", false, nullptr, "k: ???\n"},
      {0, "k:", "", true, nullptr, "k: ???\n"},
      {2, "k:", "v", false, nullptr, "        k: v\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(composed(c.depth, c.key.c_str(), c.null_value ? nullptr : c.value.c_str(), c.comment),
              c.line);
  }
}

TEST(MetaWrite, ValueForms) {
  TempDir dir;
  const fs::path path = dir / "forms.txt";
  FILE *fp = std::fopen(path.c_str(), "w");
  // A blank and a null character both count as unset and are written as "?", while 'G' below
  // stands for itself.
  meta_put_char(fp, "a:", ' ', nullptr);
  meta_put_char(fp, "b:", '\0', nullptr);
  meta_put_char(fp, "c:", 'G', nullptr);
  meta_put_int(fp, "d:", META_UNSET_INT, nullptr);
  // Infinity is written like an unset number: "NaN" in the general form here, and "nan" without a
  // sign for negative infinity in the fixed form below.
  meta_put_double(fp, "e:", std::numeric_limits<double>::infinity(), nullptr);
  // Keeps 11 significant digits, so nine before the point leave two after it: "123456789.12".
  meta_put_double(fp, "f:", 123456789.123456789, nullptr);
  meta_put_double(fp, "g:", -1.0e-300, nullptr);
  meta_put_double_lf(fp, "h:", -std::numeric_limits<double>::infinity(), 3, nullptr);
  // The fourth argument is the number of decimals. The fixed form never turns to an exponent, so
  // all 21 digits and six zeros are expected; with one decimal, 0.04 on the next line is rounded
  // to "0.0".
  meta_put_double_lf(fp, "i:", 2.5e20, 6, nullptr);
  meta_put_double_lf(fp, "j:", 0.04, 1, nullptr);
  // A value far too long for a 98-character field is still written whole.
  meta_put_double_lf(fp, "k:", 1e120, 1, nullptr);
  std::fclose(fp);
  const std::string text = read_file(path);
  const std::string want = "a: ?\nb: ?\nc: G\nd: -999999999\ne: NaN\nf: 123456789.12\ng: -1e-300\n"
                           "h: nan\ni: 250000000000000000000.000000\nj: 0.0\nk: ";
  // Stops the test if the first part differs, since the remainder is cut out by the length of this
  // text and would otherwise be meaningless.
  ASSERT_EQ(text.substr(0, want.size()), want);
  // The expected start ends in "k: ", so what remains is the number and a newline; the last
  // character is dropped to remove the newline.
  const std::string big = text.substr(want.size(), text.size() - want.size() - 1);
  // The decimal number 1e120 has 121 digits, but the nearest double lies just below it and
  // therefore prints with 120. Adding the point and one decimal gives 122 characters.
  EXPECT_EQ(big.size(), 122u); // 120 digits and ".0"
  EXPECT_EQ(std::strtod(big.c_str(), nullptr), 1e120);
}

TEST(MetaWriteDeathTest, TooManyClosingBracesEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches only what the child writes to stderr, so stdout is redirected into it. The
  // flush comes first so that earlier buffered output can't end up in front of the message, which
  // would break the match anchored by '^' and '$'. No block is open here, so the first "}" is
  // already one too many.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        FILE *fp = std::tmpfile();
        meta_put_string(fp, "}", nullptr, nullptr);
      },
      testing::ExitedWithCode(1), "^ERROR!  Too many '}' in meta file!\n$");
}

// ---- keyword texts ------------------------------------------------------------------

TEST(MetaWrite, KeywordTexts) {
  struct Case {
    char *(*fn)(int);
    int value;
    const char *text;
  };
  const Case cases[] = {
      {data_type2str, QOR_BYTE, "BYTE"},
      {data_type2str, COMPLEX_REAL64, "COMPLEX_REAL64"},
      {data_type2str, 0, "???"},
      {data_type2str, 11, "???"},
      {image_data_type2str, AMPLITUDE_IMAGE, "AMPLITUDE_IMAGE"},
      {image_data_type2str, DEM, "DEM"},
      {image_data_type2str, INCIDENCE_ANGLE, "INCIDENCE_ANGLE"},
      {image_data_type2str, LAYOVER_MASK, "LAYOVER_MASK"},
      {image_data_type2str, IMAGE, "IMAGE"},
      {image_data_type2str, MOSAIC, "MOSAIC"},
      {image_data_type2str, 38, "???"},
      {image_data_type2str, META_UNSET_INT, "???"},
      {radiometry2str, r_AMP, "AMPLITUDE"},
      {radiometry2str, r_POWER, "POWER"},
      {radiometry2str, 9, "???"},
      {proj2str, UNIVERSAL_TRANSVERSE_MERCATOR, "UNIVERSAL_TRANSVERSE_MERCATOR"},
      {proj2str, UNKNOWN_PROJECTION, "UNKNOWN_PROJECTION"},
      {proj2str, -1, "???"},
  };
  for (const Case &c : cases) {
    char *text = c.fn(c.value);
    EXPECT_STREQ(text, c.text) << c.value;
    FREE(text);
  }
  // A null pointer and a text of blanks, tabs or newlines both count as empty; one visible
  // character is enough to make the text not empty.
  EXPECT_EQ(is_empty(nullptr), 1);
  EXPECT_EQ(is_empty(" \t\n"), 1);
  EXPECT_EQ(is_empty(" a "), 0);
}

// ---- locale, failures ----------------------------------------------------------------

TEST(MetaWrite, NumbersIgnoreTheProcessLocale) {
  MetaPtr meta(filled_record());
  // The reference is written before the locale changes, so any difference later comes from the
  // locale alone.
  const std::string in_c = write_text(meta.get());

  TempDir locales;
  if (!qor_test::use_comma_locale(locales.path()))
    GTEST_SKIP() << "no locale with a decimal comma available";
  // Formats 3.5 with the plain library function to find out whether the comma locale has taken
  // effect. If it had not, the comparison of the two files would prove nothing.
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.2f", 3.5);
  const std::string written = write_text(meta.get());
  // Restores the numeric locale before the checks. A failing ASSERT returns from the test at once,
  // and later tests would then run with a decimal comma.
  qor_test::restore_c_numeric();
  ASSERT_STREQ(probe, "3,50"); // the locale is really in force
  EXPECT_EQ(written, in_c);
  // Checks the version line in the raw text as well, because it is a number too and must keep its
  // decimal point.
  EXPECT_NE(written.find("meta_version: 3.50\n"), std::string::npos);
}

TEST(MetaWrite, UnopenableFileUnderContinueWritesNothingAndReturns) {
  MetaPtr meta(raw_init());
  TempDir dir;
  // The directory is never created, so opening the metadata file beside this name must fail.
  const fs::path target = dir.path() / "missing_dir" / "scene.img";
  const behavior_on_error_t saved = caplib_behavior_on_error;
  // With this setting a failed open makes meta_write return. The death test that follows leaves
  // the setting alone and expects the process to end with status 203.
  caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE;
  // Both streams are captured and the text is thrown away, which keeps the expected diagnostics
  // out of the test report.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  meta_write(meta.get(), target.c_str());
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // Restored before the expectations, so the changed behavior can't reach the write below or later
  // tests.
  caplib_behavior_on_error = saved;
  EXPECT_FALSE(fs::exists(dir / "missing_dir"));
  // The depth is untouched: the next write is whole.
  const std::string golden = read_file(fs::path(QOR_TEST_DATA_DIR) / "meta" / "raw_init.meta");
  EXPECT_EQ(write_text(meta.get()), golden);
}

TEST(MetaWriteDeathTest, UnopenableFileEndsTheProcessWith203) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MetaPtr meta(raw_init());
  // The empty pattern accepts any message; only the exit status 203 matters here.
  EXPECT_EXIT(meta_write(meta.get(), "/nonexistent_dir_for_meta_test/scene.img"),
              testing::ExitedWithCode(203), "");
}

TEST(MetaWriteDeathTest, AFullDiskIsAnErrorNotASuccess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // /dev/full is a Linux device on which each write fails for lack of space. Systems without it
  // skip the test.
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  MetaPtr meta(raw_init());
  TempDir dir;
  // The link sits where the writer will put its output. Opening it succeeds, and the error appears
  // only when data is actually written, so the writer has to notice failures after the open,
  // including those of buffered text.
  fs::create_symlink("/dev/full", dir / "scene.meta");
  const std::string img = dir.file("scene.img");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        meta_write(meta.get(), img.c_str());
      },
      testing::ExitedWithCode(1), "No space left on device");
}

} // namespace

namespace {

// ---- record of a product name ------------------------------------------------------

TEST(MetaInit, ReadsTheMetadataFileBesideTheName) {
  TempDir dir;
  // Writes a full record and reads it back through the image name. No image file exists, so the
  // name alone must be enough to find scene.meta.
  MetaPtr meta(filled_record());
  const std::string img = dir.file("scene.img");
  meta_write(meta.get(), img.c_str());
  MetaPtr back(meta_init(img.c_str()));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->general->basename, "scene_01");
  EXPECT_EQ(back->general->line_count, 3000);
  ASSERT_NE(back->sar, nullptr);
  // Exact equality is justified because 1679.9 fits in the 11 digits that are written, and reading
  // the same decimal text gives the same double again.
  EXPECT_EQ(back->sar->prf, 1679.9);
}

TEST(MetaInitDeathTest, ANameWithoutMetadataOrLeaderEndsWithTheLeaderBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string img = dir.file("nothing.img");
  // The directory contains neither a metadata file nor a leader file, so the call must end the
  // process. In the pattern "\\*" is a literal asterisk at the start of a line of the box, and
  // ".*" stands for the directory, whose name changes from run to run.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        meta_init(img.c_str());
      },
      testing::ExitedWithCode(1),
      "looking for the CEOS style metadata file,\n\\*   .*nothing\\.img\n");
}

// ---- legacy layout -------------------------------------------------------------------

TEST(MetaWriteOld, WritesTheLegacyBlocks) {
  MetaPtr meta(raw_init());
  // Value initialization sets all members to zero or null, so only the fields of interest need
  // assigning. This block and the two after it are local variables that the record merely points
  // to for a while.
  geo_parameters geo{};
  // Comes from meta_projection_init with most fields unset, which explains the "nan" and "NaN"
  // values expected below. The test releases it itself after writing.
  proj_parameters *proj = meta_projection_init();
  proj->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  proj->param.utm.zone = 33;
  proj->hem = 'N';
  // Goes with the projection attached on the next line: the type is expected as "P" and is
  // followed by a nested "proj" block.
  geo.type = 'P';
  geo.proj = proj;
  geo.lookDir = 'R';
  geo.deskew = 1;
  geo.wavelen = 0.0566;
  ifm_parameters ifm{6360000.0, 7150000.0, 5, 26000, 4900};
  extra_info info{};
  std::snprintf(info.sensor, sizeof(info.sensor), "ERS-1");
  meta->geo = &geo;
  meta->ifm = &ifm;
  meta->info = &info;

  TempDir dir;
  const std::string img = dir.file("old.img");
  meta_write_old(meta.get(), img.c_str());
  // Must happen before the test ends. The record was declared first and is destroyed last, so by
  // then the local blocks would be gone, and meta_free must not find pointers to them.
  meta->geo = nullptr; // the record does not own its legacy blocks
  meta->ifm = nullptr;
  meta->info = nullptr;
  FREE(proj);

  const std::string text = read_file(dir / "old.meta");
  EXPECT_EQ(
      text.rfind(
          "# This file contains the metadata for satellite capture file of the same base name.\n"
          "# It was created by meta2ddr, most likely from post version 0.9 data.\n\n"
          "meta_version: 0.9",
          0),
      0u);
  std::vector<std::string> keys;
  // Joins depth, key and value into one string, so "1type:P" means the key "type:" with value P at
  // depth 1. Comments are left out of the comparison.
  for (const Line &l : parse_lines(text))
    keys.push_back(std::to_string(l.depth) + l.key + l.value);
  const std::vector<std::string> want_prefix = {
      "0geo {",       "1type:P",   "1proj {", "2startX:nan",   "2startY:nan",
      "2perX:NaN",    "2perY:NaN", "2hem:N",  "2re_major:nan", "2re_minor:nan",
      "2utm_zone:33", "2type:U",   "1}",      "1lookDir:R",    "1deskew:1"};
  // Has to be an ASSERT, because the range built from begin() plus the prefix length would be
  // invalid for a shorter list.
  ASSERT_GE(keys.size(), want_prefix.size());
  EXPECT_EQ(
      std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(want_prefix.size())),
      want_prefix);
  // From here on only the presence of some lines is checked, not their position; the exact order
  // is covered by the prefix above.
  EXPECT_NE(std::find(keys.begin(), keys.end(), "1wavelength:0.0566"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "0ifm {"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "1orig_samples:4900"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "1sensor:ERS-1"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "0state {"), keys.end()); // no legacy state pointer
  EXPECT_TRUE(text.ends_with("} \n\n")); // key, one blank, no comment
}

} // namespace

namespace {

TEST(MetaWriteDeathTest, ARecordWithoutGeneralBlockIsAnErrorNotACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MetaPtr meta(raw_init());
  FREE(meta->general);
  // After the block is released the pointer has to be cleared. Otherwise the writer, and later
  // meta_free, would be given a dangling pointer instead of a missing block.
  meta->general = nullptr;
  TempDir dir;
  const std::string img = dir.file("scene.img");
  // The expected outcome is an orderly exit with status 1 and a message. A crash would end the
  // child by a signal and fail ExitedWithCode.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        meta_write(meta.get(), img.c_str());
      },
      testing::ExitedWithCode(1), "without a general block");
  EXPECT_FALSE(fs::exists(dir / "scene.meta"));
}

} // namespace
