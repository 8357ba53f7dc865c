// The column table: a record with every block, each projection type in
// turn, gives as many labels as values and fields, in block order whatever
// the catalogue's order, and every row of the table with its text.

#include "meta_vector_fixture.h"

#include "../../../src/vector/meta/meta_columns.h"

#include <cmath>

using namespace meta_vector_test;
using vector_detail::meta_cells;
using vector_detail::MetaCatalogue;
using vector_detail::MetaCell;

namespace {

// Builds a metadata record with its blocks filled, runs it through meta_cells under a catalogue,
// and checks the labels, texts and widths of the cells. The key lists feed every_key, which makes
// the catalogue; the label lists give the expected result, written out by hand. A key may give one
// label, several or none, so the two lists of a block need not be equally long. The first test
// joins the label lists in block order for nine projection types, and the other two look at single
// texts and widths.
const std::vector<std::string> kGeneralKeys = {"basename",         "sensor",
                                               "sensor_name",      "mode",
                                               "processor",        "data_type",
                                               "image_data_type",  "radiometry",
                                               "acquisition_date", "orbit",
                                               "orbit_direction",  "frame",
                                               "band_count",       "bands",
                                               "line_count",       "sample_count",
                                               "start_line",       "start_sample",
                                               "x_pixel_size",     "y_pixel_size",
                                               "center_latitude",  "center_longitude",
                                               "re_major",         "re_minor",
                                               "bit_error_rate",   "missing_lines",
                                               "no_data"};
// The 27 labels match the 27 general keys one to one. The first test replaces the label at index
// 23, RE minor, for one style, so inserting a label before it means changing that index too.
const std::vector<std::string> kGeneralLabels = {
    "Basename",   "Sensor",     "Name",       "Mode",       "Processor",  "Data_type",
    "Img_data_t", "Radiometry", "Acq_date",   "Orbit",      "Direction",  "Frame",
    "Band_count", "Bands",      "Lines",      "Samples",    "Start_line", "Start_sample",
    "X_pix_size", "Y_pix_size", "Center_lat", "Center_lon", "RE_major",   "RE minor",
    "BER",        "Miss_lines", "No_data"};

// These 34 keys give 41 labels. The two Doppler keys give three each and incid_a gives six, while
// the three look count keys together give the single label Looks.
const std::vector<std::string> kSarKeys = {"image_type",
                                           "look_direction",
                                           "look_count",
                                           "azimuth_look_count",
                                           "range_look_count",
                                           "deskewed",
                                           "original_line_count",
                                           "original_sample_count",
                                           "line_increment",
                                           "sample_increment",
                                           "range_time_per_pixel",
                                           "azimuth_time_per_pixel",
                                           "slant_range_first_pixel",
                                           "slant_shift",
                                           "time_shift",
                                           "wavelength",
                                           "prf",
                                           "earth_radius",
                                           "earth_radius_pp",
                                           "satellite_height",
                                           "satellite_binary_time",
                                           "satellite_clock_time",
                                           "range_doppler_coefficients",
                                           "azimuth_doppler_coefficients",
                                           "azimuth_processing_bandwidth",
                                           "chirp_rate",
                                           "pulse_duration",
                                           "range_sampling_rate",
                                           "polarization",
                                           "multilook",
                                           "pitch",
                                           "roll",
                                           "yaw",
                                           "incid_a"};
const std::vector<std::string> kSarLabels = {
    "Image_type",   "Look_dir",    "Looks",      "Deskewed",   "Org_lines",   "Org_samples",
    "Line_inc",     "Sample_inc",  "Rng_t_pix",  "Az_t_pix",   "Slant_range", "Slant_shift",
    "Time_shift",   "Wavelength",  "PRF",        "Earth_rad",  "ER_pp",       "Sat_height",
    "Sat_bin_t",    "Sat_clock_t", "Rng_dop_1",  "Rng_dop_2",  "Rng_dop_3",   "Az_dop_1",
    "Az_dop_2",     "Az_dop_3",    "Az_proc_bw", "Chirp_rate", "Pulse_dur",   "Rng_samp_r",
    "Polarization", "Multilook",   "Pitch",      "Roll",       "Yaw",         "Incid_a[1]",
    "Incid_a[2]",   "Incid_a[3]",  "Incid_a[4]", "Incid_a[5]", "Incid_a[6]"};

const std::vector<std::string> kOpticalKeys = {"pointing_direction", "off_nadir_angle",
                                               "correction_level",   "cloud_percentage",
                                               "sun_azimuth_angle",  "sun_elevation_angle"};
const std::vector<std::string> kOpticalLabels = {"Point_dir",  "Off_nadir",  "Corr_level",
                                                 "Cloud_perc", "Sun_az_ang", "Sun_elev"};
const std::vector<std::string> kThermalKeys = {"band_gain", "band_gain_change", "day"};
const std::vector<std::string> kThermalLabels = {"Band_gain", "Gain_change", "Day"};
// parameter_count gives one label and x, y, l and s give three each, 13 in all. The three matches
// the parameter_count that full_record sets.
const std::vector<std::string> kTransformKeys = {"parameter_count", "x", "y", "l", "s"};
const std::vector<std::string> kTransformLabels = {"Parameters", "X[1]", "X[2]", "X[3]", "Y[1]",
                                                   "Y[2]",       "Y[3]", "L[1]", "L[2]", "L[3]",
                                                   "S[1]",       "S[2]", "S[3]"};
const std::vector<std::string> kAirsarKeys = {
    "scale_factor",   "gps_altitude",       "lat_peg_point",     "lon_peg_point",
    "head_peg_point", "along_track_offset", "cross_track_offset"};
const std::vector<std::string> kAirsarLabels = {
    "Scale", "GPS_height", "Lat_peg_pt", "Lon_peg_pt", "Head_pegpt", "AT_offset", "CT_offset"};
const std::vector<std::string> kProjectionKeys = {"type",     "startX",   "startY", "perX",
                                                  "perY",     "units",    "hem",    "spheroid",
                                                  "re_major", "re_minor", "datum",  "height"};
const std::vector<std::string> kProjectionLabels = {
    "Proc_type",  "Start_x",  "Start_y",    "Per_x",      "Per_y", "Units",
    "Hemisphere", "Spheroid", "Proc_major", "Proc_minor", "Datum", "Proc_ht"};
// The parameters of all seven projection types are listed together. A record yields cells only for
// the group that belongs to its own type, so a UTM record gives six from this list and state plane
// just one.
const std::vector<std::string> kParamKeys = {"utm.zone",
                                             "utm.false_easting",
                                             "utm.false_northing",
                                             "utm.lat0",
                                             "utm.lon0",
                                             "utm.scale_factor",
                                             "ps.slat",
                                             "ps.slon",
                                             "ps.false_easting",
                                             "ps.false_northing",
                                             "albers.std_parallel1",
                                             "albers.std_parallel2",
                                             "albers.center_meridian",
                                             "albers.orig_latitude",
                                             "albers.false_easting",
                                             "albers.false_northing",
                                             "lamcc.plat1",
                                             "lamcc.plat2",
                                             "lamcc.lat0",
                                             "lamcc.lon0",
                                             "lamcc.false_easting",
                                             "lamcc.false_northing",
                                             "lamcc.scale_factor",
                                             "lamaz.center_lat",
                                             "lamaz.center_lon",
                                             "lamaz.false_easting",
                                             "lamaz.false_northing",
                                             "state.zone",
                                             "atct.rlocal",
                                             "atct.alpha1",
                                             "atct.alpha2",
                                             "atct.alpha3"};
const std::vector<std::string> kStatsKeys = {
    "band_count",      "band_stats.band_id", "band_stats.min",           "band_stats.max",
    "band_stats.mean", "band_stats.rmse",    "band_stats.std_deviation", "band_stats.mask"};
// The labels are grouped by statistic and then by band: both minima come before the first maximum.
// One count and seven statistics for two bands make 15.
const std::vector<std::string> kStatsLabels = {"Stat_bands", "Band_ID_1", "Band_ID_2", "Minimum_1",
                                               "Minimum_2",  "Maximum_1", "Maximum_2", "Mean_1",
                                               "Mean_2",     "RMSE_1",    "RMSE_2",    "Std_dev_1",
                                               "Std_dev_2",  "Mask_1",    "Mask_2"};
const std::vector<std::string> kStateKeys = {"year", "julDay", "second", "vector_count", "vectors"};
// Eight keys give eight labels that number the corners from 1 to 4, latitude before longitude.
const std::vector<std::string> kLocationKeys = {
    "lat_start_near_range", "lon_start_near_range", "lat_start_far_range", "lon_start_far_range",
    "lat_end_near_range",   "lon_end_near_range",   "lat_end_far_range",   "lon_end_far_range"};
const std::vector<std::string> kLocationLabels = {"Lat_1", "Lon_1", "Lat_2", "Lon_2",
                                                  "Lat_3", "Lon_3", "Lat_4", "Lon_4"};

// Unlike the statistics, the state vectors are grouped by vector: the seven values of the first
// precede those of the second. With the four leading labels this makes 4 + 2 * 7 = 18.
std::vector<std::string> state_labels() {
  std::vector<std::string> l = {"Year", "Julian_day", "Second", "Num_stVec"};
  // The bound must equal the number of vectors that full_record allocates.
  for (int i = 1; i <= 2; ++i)
    for (const char *f : {"Time_", "Pos_x_", "Pos_y_", "Pos_z_", "Vel_x_", "Vel_y_", "Vel_z_"})
      l.push_back(f + std::to_string(i));
  return l;
}

// Every block filled with set values.
MetaPtr full_record(projection_type_t type) {
  // sar_record supplies the starting record, including the SAR block used on the next line. Only
  // what the first test needs beyond that is set here, since it demands a non-empty text for each
  // cell. A new column in the table may therefore need a value here too.
  MetaPtr m = sar_record();
  meta_sar *s = m->sar;
  s->original_line_count = 3000;
  s->original_sample_count = 2000;
  s->line_increment = s->sample_increment = 1.0;
  s->range_time_per_pixel = 5.27e-8;
  s->azimuth_time_per_pixel = 5.95e-4;
  s->slant_range_first_pixel = 830000.5;
  s->slant_shift = 0.25;
  s->time_shift = 0.125;
  s->earth_radius = 6367000.25;
  s->earth_radius_pp = 6367001.25;
  s->satellite_height = 7150000.5;
  PUT(s->satellite_binary_time, "1234567");
  PUT(s->satellite_clock_time, "7654321");
  // The values 0.5, 1.5 and 2.5 differ, and so do those of the other arrays filled by a loop in
  // this function.
  for (int i = 0; i < 3; ++i)
    s->azimuth_doppler_coefficients[i] = 0.5 + i;
  // Only the third range coefficient is set; the first two stay as sar_record left them.
  s->range_doppler_coefficients[2] = 1e-7;
  s->azimuth_processing_bandwidth = 1378.0;
  s->chirp_rate = 4.19e11;
  s->pulse_duration = 3.71e-5;
  s->range_sampling_rate = 18962468.0;
  s->multilook = 1;
  s->pitch = 0.1;
  s->roll = 0.2;
  s->yaw = 0.3;
  for (int i = 0; i < 6; ++i)
    s->incid_a[i] = 10.0 + i;
  m->optical = meta_optical_init();
  PUT(m->optical->pointing_direction, "Forward");
  m->optical->off_nadir_angle = 2.5;
  PUT(m->optical->correction_level, "G");
  m->optical->cloud_percentage = 12.5;
  m->optical->sun_azimuth_angle = 140.25;
  m->optical->sun_elevation_angle = 35.5;
  m->thermal = meta_thermal_init();
  m->thermal->band_gain = 1.5;
  m->thermal->band_gain_change = 0.5;
  m->thermal->day = 1;
  m->transform = meta_transform_init();
  // This count goes with the three elements filled below and with the three labels for each array
  // in kTransformLabels. Change them together.
  m->transform->parameter_count = 3;
  for (int i = 0; i < 3; ++i) {
    m->transform->x[i] = 1.0 + i;
    m->transform->y[i] = 2.0 + i;
    m->transform->l[i] = 3.0 + i;
    m->transform->s[i] = 4.0 + i;
  }
  m->airsar = meta_airsar_init();
  meta_airsar *a = m->airsar;
  a->scale_factor = 1.0;
  a->gps_altitude = 8000.0;
  a->lat_peg_point = 34.5;
  a->lon_peg_point = -118.5;
  a->head_peg_point = 12.0;
  a->along_track_offset = -100.0;
  a->cross_track_offset = 200.0;
  // The argument fixes how many band entries exist, so the loop must not go past 2. The labels
  // ending in _1 and _2 depend on the same number.
  m->stats = meta_statistics_init(2);
  for (int b = 0; b < 2; ++b) {
    meta_stats &st = m->stats->band_stats[b];
    PUT(st.band_id, b ? "HV" : "HH");
    st.min = 0.5 + b;
    st.max = 100.0 + b;
    st.mean = 50.0 + b;
    st.rmse = 3.0 + b;
    st.std_deviation = 7.0 + b;
    st.mask = -1.0 - b;
  }
  // Two vectors are allocated, matching the loop below and the bound in state_labels.
  m->state_vectors = meta_state_vectors_init(2);
  meta_state_vectors *sv = m->state_vectors;
  sv->year = 1996;
  sv->julDay = 75;
  sv->second = 36000.5;
  for (int i = 0; i < 2; ++i) {
    // The first vector has time 0. The first test expects a value there, so zero must not be taken
    // for unset.
    sv->vecs[i].time = 30.0 * i;
    sv->vecs[i].vec.pos = {-2.0e6 + i, -4.0e6, 5.0e6};
    sv->vecs[i].vec.vel = {1000.5, -2000.5, -7000.5 + i};
  }
  m->projection = meta_projection_init();
  meta_projection *p = m->projection;
  p->type = type;
  p->startX = 500000.0;
  p->startY = 5000000.0;
  p->perX = 30.0;
  p->perY = -30.0;
  PUT(p->units, "meters");
  p->hem = 'N';
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314;
  p->datum = WGS84_DATUM;
  // Zero is a real height here: its cell has to carry a text and a value like the others.
  p->height = 0.0;
  project_parameters_t &pp = p->param;
  // Only the parameter group of the chosen type is cleared and filled. The same type later selects
  // the expected labels in param_labels, so a new case belongs in both switches.
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    pp.utm = {};
    pp.utm.zone = 11;
    pp.utm.false_easting = 500000.0;
    pp.utm.false_northing = 0.0;
    pp.utm.lat0 = 0.0;
    pp.utm.lon0 = -117.0;
    pp.utm.scale_factor = 0.9996;
    break;
  case POLAR_STEREOGRAPHIC:
    pp.ps = {};
    pp.ps.slat = 70.0;
    pp.ps.slon = -45.0;
    // This flag has no key in kParamKeys and so adds no label: five members are set here, but four
    // labels are expected.
    pp.ps.is_north_pole = 1;
    pp.ps.false_easting = 1.0;
    pp.ps.false_northing = 2.0;
    break;
  case ALBERS_EQUAL_AREA:
    // The six values are assigned by position and so depend on the order of the members in the
    // struct.
    pp.albers = {29.5, 45.5, -96.0, 23.0, 1.0, 2.0};
    break;
  case LAMBERT_CONFORMAL_CONIC:
    pp.lamcc = {};
    pp.lamcc.plat1 = 33.0;
    pp.lamcc.plat2 = 45.0;
    pp.lamcc.lat0 = 39.0;
    pp.lamcc.lon0 = -96.0;
    pp.lamcc.false_easting = 1.0;
    pp.lamcc.false_northing = 2.0;
    pp.lamcc.scale_factor = 1.0;
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    pp.lamaz = {};
    pp.lamaz.center_lat = 45.0;
    pp.lamaz.center_lon = -100.0;
    pp.lamaz.false_easting = 1.0;
    pp.lamaz.false_northing = 2.0;
    break;
  case STATE_PLANE:
    pp.state = {};
    pp.state.zone = 3101;
    break;
  case SCANSAR_PROJECTION:
    pp.atct = {};
    pp.atct.rlocal = 6367000.5;
    pp.atct.alpha1 = 0.5;
    pp.atct.alpha2 = 1.5;
    pp.atct.alpha3 = 2.5;
    break;
  // The lat/long and unknown types end here without parameters, and param_labels gives an empty
  // list for them.
  default:
    break;
  }
  return m;
}

// Gives the labels that the parameters of one type add after the projection block. The wording
// differs between types, for instance False_north for UTM and Flse_north for Albers, and the
// comparison is letter for letter. These spellings must therefore follow the column table exactly.
std::vector<std::string> param_labels(projection_type_t type) {
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return {"Zone", "False_east", "False_north", "Proc_lat", "Proc_lon", "Proc_scale"};
  case POLAR_STEREOGRAPHIC:
    return {"Std_par", "Center_mer", "False_east", "False_north"};
  case ALBERS_EQUAL_AREA:
    return {"Std_par_1", "Std_par_2", "Center_mer", "Orig_lat", "False_east", "Flse_north"};
  case LAMBERT_CONFORMAL_CONIC:
    return {"Std_par_1",  "Std_par_2",  "Orig_lat",  "Center_mer",
            "False_east", "Flse_north", "Proc_scale"};
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    return {"Center_lat", "Center_lon", "False_east", "Flse_north"};
  case STATE_PLANE:
    return {"Zone"};
  case SCANSAR_PROJECTION:
    return {"R_local", "Alpha_1", "Alpha_2", "Alphar_3"};
  default:
    return {};
  }
}

// Every key visible, the blocks in reverse order, plus keys that yield
// nothing.
std::string every_key() {
  std::string s;
  // Appends one catalogue line per key. DOUBLE is used even for text keys such as basename, since
  // the checks of the first test do not depend on the declared type.
  const auto block = [&s](const char *name, const std::vector<std::string> &keys) {
    for (const std::string &k : keys)
      s += std::string("meta.") + name + "." + k + " = DOUBLE\n";
  };
  // Starting with location and ending with general proves that the order of the cells comes from
  // the blocks and not from the catalogue.
  block("location", kLocationKeys);
  block("state", kStateKeys);
  block("stats", kStatsKeys);
  block("projection", kProjectionKeys);
  for (const std::string &k : kParamKeys)
    s += "meta.projection.param." + k + " = DOUBLE\n";
  block("airsar", kAirsarKeys);
  // The transform block has no such column, and no label is expected for it. A lookup by key name
  // alone would wrongly find the incid_a of the SAR block.
  s += "meta.transform.incid_a = DOUBLE\n";
  block("transform", kTransformKeys);
  block("thermal", kThermalKeys);
  block("optical", kOpticalKeys);
  block("sar", kSarKeys);
  block("general", kGeneralKeys);
  // An unknown key is passed over silently; if it made a cell, the label comparison would fail.
  s += "meta.general.unknown_key = STRING\n";
  return s;
}

TEST(MetaColumns, EveryBlockEveryProjectionTypeLinesUp) {
  qor_test::TempDir tmp{"qor_metacol_"};
  // One catalogue serves all nine types, so differences between the passes come from the record
  // alone.
  const MetaCatalogue cat(catalogue(tmp, every_key()));
  for (projection_type_t type :
       {UNIVERSAL_TRANSVERSE_MERCATOR, POLAR_STEREOGRAPHIC, ALBERS_EQUAL_AREA,
        LAMBERT_CONFORMAL_CONIC, LAMBERT_AZIMUTHAL_EQUAL_AREA, STATE_PLANE, SCANSAR_PROJECTION,
        LAT_LONG_PSEUDO_PROJECTION, UNKNOWN_PROJECTION}) {
    SCOPED_TRACE(type);
    const MetaPtr m = full_record(type);
    // For UTM the list grows to 156 labels: 109 up to the projection block, 6 parameters, 15
    // statistics, 18 for the state vectors and 8 for the location. The last two types have no
    // parameters and so expect 150.
    std::vector<std::string> expected;
    for (const auto *part : {&kGeneralLabels, &kSarLabels, &kOpticalLabels, &kThermalLabels,
                             &kTransformLabels, &kAirsarLabels, &kProjectionLabels})
      expected.insert(expected.end(), part->begin(), part->end());
    const std::vector<std::string> params = param_labels(type);
    expected.insert(expected.end(), params.begin(), params.end());
    // The list needs a name because the loop below takes its address, which a temporary does not
    // allow.
    const std::vector<std::string> state = state_labels();
    for (const auto *part : {&kStatsLabels, &state, &kLocationLabels})
      expected.insert(expected.end(), part->begin(), part->end());

    // The styles are held by address so that the loop can tell them apart further down. The order
    // matters too: the plain style must run first, because the second changes the expected list.
    for (const auto *style : {&vector_detail::kMetaCsv, &vector_detail::kTerrasarCsv}) {
      const std::vector<MetaCell> cells = meta_cells(m.get(), cat.columns(), cat.count(), *style);
      std::vector<std::string> labels;
      for (const MetaCell &c : cells) {
        labels.push_back(c.label);
        // Every value of this record is set: a text in the CSV and an
        // attribute for the table.
        EXPECT_FALSE(c.csv.empty()) << c.label;
        EXPECT_NE(c.value, MetaCell::Value::Null) << c.label;
        // A dBASE field name holds at most ten characters, while a label may be longer, such as
        // Start_sample with twelve. Label and field are therefore separate members of a cell.
        EXPECT_LE(c.field.size(), 10u) << c.label;
        EXPECT_GE(c.width, 1);
        EXPECT_LE(c.width, 254);
      }
      if (style == &vector_detail::kTerrasarCsv)
        expected[23] = "RE major"; // that converter's own label for the minor axis
      // Comparing the whole vectors catches a missing, an extra and a misplaced column alike.
      EXPECT_EQ(labels, expected);
    }
  }
}

// The texts of a few rows, as each style writes them.
TEST(MetaColumns, TextsNamesAndUnsetValues) {
  qor_test::TempDir tmp{"qor_metacol_"};
  // Within a block the cells keep the catalogue's order: radiometry is listed after
  // orbit_direction and so comes fifth. The last key belongs to polar stereographic, so this UTM
  // record gives 11 cells for 12 keys.
  const MetaCatalogue cat(catalogue(tmp, "meta.general.sensor = STRING\n"
                                         "meta.general.data_type = STRING\n"
                                         "meta.general.acquisition_date = STRING\n"
                                         "meta.general.orbit_direction = STRING\n"
                                         "meta.general.radiometry = STRING\n"
                                         "meta.general.orbit = INTEGER\n"
                                         "meta.general.x_pixel_size = DOUBLE\n"
                                         "meta.sar.look_direction = STRING\n"
                                         "meta.projection.hem = STRING\n"
                                         "meta.projection.datum = STRING\n"
                                         "meta.projection.param.utm.zone = INTEGER\n"
                                         "meta.projection.param.ps.slat = DOUBLE\n"));
  MetaPtr m = full_record(UNIVERSAL_TRANSVERSE_MERCATOR);
  // The comma and the quotes force quoting in the CSV, where each inner quote is doubled.
  PUT(m->general->sensor, "ERS, \"2\"");
  m->general->radiometry = static_cast<radiometry_t>(42); // outside the table
  // An unset integer is still written as its number, -999999999, whereas the NaN on the next line
  // gives an empty text.
  m->general->orbit = META_UNSET_INT;
  m->general->x_pixel_size = NAN;
  m->projection->hem = 'X';
  // A datum outside the expected ones becomes the word UNKNOWN, unlike the radiometry and the
  // hemisphere, which become empty.
  m->projection->datum = static_cast<datum_type_t>(12);
  // Ends each cell with a bar, so that an empty cell shows as two bars in a row and cannot vanish
  // from the comparison.
  const auto csv = [&](const vector_detail::CsvStyle &style) {
    std::string line;
    for (const MetaCell &c : meta_cells(m.get(), cat.columns(), cat.count(), style))
      line += c.csv + "|";
    return line;
  };
  EXPECT_EQ(csv(vector_detail::kMetaCsv),
            "\"ERS, \"\"2\"\"\"|\"REAL32\"|\"15-Mar-1996, 10:00:00\"|Descending||-999999999||"
            "R||\"UNKNOWN\"|11|");
  // The styles differ only in the quoting of REAL32 and UNKNOWN. The sensor and the date contain
  // commas and are quoted in both.
  EXPECT_EQ(csv(vector_detail::kTerrasarCsv),
            "\"ERS, \"\"2\"\"\"|REAL32|\"15-Mar-1996, 10:00:00\"|Descending||-999999999||"
            "R||UNKNOWN|11|");
  const std::vector<MetaCell> cells =
      meta_cells(m.get(), cat.columns(), cat.count(), vector_detail::kMetaCsv);
  // Positions count the cells from 0 in the order of the catalogue above. An empty text has to go
  // with a null attribute, so that the table shows no value.
  EXPECT_EQ(cells[4].value, MetaCell::Value::Null); // radiometry 42
  EXPECT_EQ(cells[8].value, MetaCell::Value::Null); // hemisphere 'X'
}

// Text widths taken from the record stay within what dBASE holds, and no
// text of the record is cut by its field.
TEST(MetaColumns, TextWidthsFromTheRecord) {
  qor_test::TempDir tmp{"qor_metacol_"};
  const MetaCatalogue cat(catalogue(tmp, "meta.general.basename = STRING\n"
                                         "meta.general.bands = STRING\n"
                                         "meta.general.acquisition_date = STRING\n"
                                         "meta.general.image_data_type = STRING\n"
                                         "meta.projection.type = STRING\n"
                                         "meta.stats.band_stats.band_id = STRING\n"));
  MetaPtr m = full_record(UNIVERSAL_TRANSVERSE_MERCATOR);
  // An empty text still needs a field of width 1, since a field of width 0 cannot be stored. The
  // empty second band ID below checks the same rule for a repeated column.
  m->general->basename[0] = '\0';
  // 600 characters are far more than the 254 a dBASE text field can hold, so this width must stop
  // at the limit.
  std::string bands(600, 'B');
  PUT(m->general->bands, bands);
  PUT(m->general->acquisition_date, "2009-03-05T14:03:27.000000Z");
  m->general->image_data_type = POLARIMETRIC_DECOMPOSITION;
  m->stats->band_stats[1].band_id[0] = '\0';
  std::vector<int> widths;
  for (const MetaCell &c : meta_cells(m.get(), cat.columns(), cat.count(), vector_detail::kMetaCsv))
    widths.push_back(c.width);
  // Six keys give seven widths, because the band ID appears once for each band. The empty name
  // gives 1, the bands are capped at 254, the date has 27 characters, POLARIMETRIC_DECOMPOSITION
  // has 26 and UNIVERSAL_TRANSVERSE_MERCATOR has 29. HH gives 2 and the empty band ID gives 1.
  EXPECT_EQ(widths, (std::vector<int>{1, 254, 27, 26, 29, 2, 1}));
}

} // namespace
