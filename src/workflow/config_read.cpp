// Loading a workflow configuration: built-in defaults, the default values
// file, the share directory's settings file and the configuration file laid
// over one another, then the configuration file read section by section.
//
// A line "key = value" sets every key of the current section whose first
// characters (over the key's compare length) begin the text before the first
// '='; the value is the text after it, white space trimmed. Lines are read
// whole, whatever their length. A text longer than its field, a number that
// does not read whole (a decimal comma, trailing words) and a number out of
// range are refused with a warning naming the line, the key and the value:
// the field keeps its value. An on/off flag also reads yes/no, true/false and
// on/off.

#include "config_internal.h"

#include "qor.h"
#include "named_files.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace qor_config;

// Each converter fixes the type set_target writes through an untyped pointer: Text needs a char *
// field, Int and Flag an int, Real a double, Float and IntAsFloat a float, Faraday a
// faraday_fix_t. Nothing checks the pairing at compile time, so a row with the wrong converter
// would write the wrong number of bytes into the record.
enum class Conv { Text, Int, Flag, Real, Float, IntAsFloat, Faraday };

// Where a key's value goes: the field's address in a record and how the value
// is converted (and, for texts, the field's capacity).
struct Target {
  Conv conv = Conv::Text;
  std::size_t cap = 0;
  // Null marks an empty slot. Key holds two targets and most rows fill one, so apply_keys tests
  // this pointer before it uses a target.
  void *(*field)(convert_config *) = nullptr;
};

// One row of a key table. The same row can serve several readings of the configuration file, and
// the two stage flags below tell those readings apart.
struct Key {
  const char *key;
  // A length shorter than the key lets other endings through. With 10 for "ancillary file" the
  // characters "ancillary " decide, so "ancillary data = x" is taken as well; with 8 for "fill
  // value" the text "fill val" is enough.
  std::size_t compare = 0;          // 0: the key's full length
  Target targets[2];                // the second is optional
  // Matching goes by prefix, so "projection" would also count as "project". That matters outside
  // [General] too: the early reading runs on through later sections, and the default values file
  // has no sections at all, so a geocoding "projection" line would otherwise reach the on/off
  // flag.
  const char *not_prefix = nullptr; // a key text beginning so never matches
  // The early reading takes these keys anywhere after the "[General]" heading, even under another
  // section. Keys without the flag, such as "quiet", are left to read_sections and so count under
  // [General] alone.
  bool stage5 = false;              // [General]: read by the early reading
  // With this off, as for "external", read_sections skips the key and the early reading is the
  // last to set it. That reading must then report a bad value itself, because no later one will.
  bool stage7 = true;               // [General]: read by the reader
};

// A lambda without captures turns into a plain function pointer, so the tables can be built before
// a record exists. The address is worked out when set_target calls it with a record, and the
// sub-record that the expression goes through must be allocated by then.
#define FIELD(expr) [](convert_config *c) -> void * { return &c->expr; }
// The capacity counts the terminator, and set_target refuses what does not fit: TEXT(50, ...)
// takes a value of up to 49 characters.
#define TEXT(cap, expr)                                                                            \
  Target {                                                                                         \
    Conv::Text, cap, FIELD(expr)                                                                   \
  }
#define INT(expr)                                                                                  \
  Target {                                                                                         \
    Conv::Int, 0, FIELD(expr)                                                                      \
  }
#define FLAG(expr)                                                                                 \
  Target {                                                                                         \
    Conv::Flag, 0, FIELD(expr)                                                                     \
  }
#define REAL(expr)                                                                                 \
  Target {                                                                                         \
    Conv::Real, 0, FIELD(expr)                                                                     \
  }
#define FLOAT(expr)                                                                                \
  Target {                                                                                         \
    Conv::Float, 0, FIELD(expr)                                                                    \
  }

// ---- key tables ------------------------------------------------------------------

const std::vector<Key> &general_keys() {
  // The last two columns are stage5 and stage7. Rows with both on are set twice from the
  // configuration file, first by read_general_early and then by read_sections, the second time
  // with the value found under [General].
  static const std::vector<Key> keys = {
      {"input file", 0, {TEXT(kNameCap, general->in_name)}, nullptr, true, true},
      {"ancillary file", 10, {TEXT(kNameCap, general->ancillary_file)}, nullptr, true, true},
      {"output file", 0, {TEXT(kNameCap, general->out_name)}, nullptr, true, true},
      {"default input dir", 0, {TEXT(kDirCap, general->default_in_dir)}, nullptr, true, true},
      {"default output dir", 0, {TEXT(kDirCap, general->default_out_dir)}, nullptr, true, true},
      {"project", 0, {FLAG(general->project)}, "projection", true, true},
      {"files", 0, {FLAG(general->files)}, nullptr, true, true},
      {"import", 0, {FLAG(general->import)}, nullptr, true, true},
      {"external", 0, {FLAG(general->external)}, nullptr, true, false},
      {"sar processing", 0, {FLAG(general->sar_processing)}, nullptr, true, true},
      {"c2p", 0, {FLAG(general->c2p)}, nullptr, true, true},
      {"image stats", 0, {FLAG(general->raster_stats)}, nullptr, true, true},
      {"detect corner reflectors", 0, {FLAG(general->reflector_scan)}, nullptr, true, true},
      {"polarimetry", 0, {FLAG(general->polarimetry)}, nullptr, true, false},
      {"terrain correction", 0, {FLAG(general->terrain_correct)}, nullptr, true, true},
      {"calibration", 0, {FLAG(general->calibration)}, nullptr, true, true},
      {"geocoding", 0, {FLAG(general->geocoding)}, nullptr, true, true},
      {"export", 0, {FLAG(general->export_)}, nullptr, true, true},
      {"mosaic", 0, {FLAG(general->mosaic)}, nullptr, true, false},
      {"default values", 0, {TEXT(kTextCap, general->defaults)}, nullptr, true, true},
      {"intermediates", 0, {FLAG(general->intermediates)}, nullptr, true, true},
      {"quiet", 0, {FLAG(general->quiet)}, nullptr, false, true},
      {"short configuration file", 0, {FLAG(general->short_config)}, nullptr, true, true},
      {"dump envi header", 0, {FLAG(general->dump_envi)}, nullptr, true, true},
      {"tmp dir", 0, {TEXT(kTextCap, general->tmp_dir)}, nullptr, true, true},
      {"status file", 0, {TEXT(kPathCap, general->status_file)}, nullptr, true, true},
      {"batch file", 0, {TEXT(kTextCap, general->batchFile)}, nullptr, true, true},
      {"prefix", 0, {TEXT(kTextCap, general->prefix)}, nullptr, true, true},
      {"suffix", 0, {TEXT(kTextCap, general->suffix)}, nullptr, true, true},
      {"thumbnail", 0, {FLAG(general->thumbnail)}, nullptr, true, true},
      // Kept for files of the template; the thumbnail writes the overlay.
      {"overlay", 0, {FLAG(general->kml_overlay)}, nullptr, false, true},
      {"testdata", 0, {FLAG(general->testdata)}, nullptr, false, true},
  };
  return keys;
}

const std::vector<Key> kProjectKeys = {
    {"short name", 0, {TEXT(50, project->short_name)}},
    {"long name", 0, {TEXT(kTextCap, project->long_name)}},
    {"naming scheme", 0, {TEXT(kTextCap, project->naming_scheme)}},
};

const std::vector<Key> kImportKeys = {
    {"format", 0, {TEXT(kWordCap, import->format)}},
    {"radiometry", 0, {TEXT(kWordCap, import->radiometry)}},
    {"look up table", 0, {TEXT(kTextCap, import->lut)}},
    {"lat begin", 0, {REAL(import->lat_begin)}},
    {"lat end", 0, {REAL(import->lat_end)}},
    {"precise file", 0, {TEXT(kPathCap, import->prc)}},
    {"output db", 0, {FLAG(import->output_db)}},
    {"complex SLC", 0, {FLAG(import->complex_slc)}},
    {"multilook SLC", 0, {FLAG(import->multilook_slc)}},
    {"azimuth look count", 0, {INT(import->azimuth_look_count)}},
    {"range look count", 0, {INT(import->range_look_count)}},
    {"apply ers2 gain fix", 0, {FLAG(import->ers2_gain_fix)}},
    {"polsarpro colormap", 0, {TEXT(256, import->polsarpro_colormap)}},
    {"image data type", 0, {TEXT(50, import->image_data_type)}},
    {"metadata file", 0, {TEXT(kPathCap, import->metadata_file)}},
    {"interferogram", 0, {TEXT(kPathCap, import->interferogram)}},
    {"coherence", 0, {TEXT(kPathCap, import->coherence)}},
    {"slave metadata", 0, {TEXT(kPathCap, import->slave_metadata)}},
    {"baseline", 0, {TEXT(kPathCap, import->baseline)}},
    {"complex gamma", 0, {FLAG(import->complex_gamma)}},
    {"uavsar", 0, {TEXT(100, import->uavsar)}},
};

const std::vector<Key> kExternalKeys = {{"command", 0, {TEXT(kPathCap, external->cmd)}}};

const std::vector<Key> kAirsarKeys = {
    {"airsar c interferometric", 0, {FLAG(airsar->c_vv)}},
    {"airsar l interferometric", 0, {FLAG(airsar->l_vv)}},
    {"airsar c polarimetric", 0, {FLAG(airsar->c_pol)}},
    {"airsar l polarimetric", 0, {FLAG(airsar->l_pol)}},
    {"airsar p polarimetric", 0, {FLAG(airsar->p_pol)}},
};

const std::vector<Key> kSarProcessingKeys = {
    {"radiometry", 0, {TEXT(kWordCap, sar_processing->radiometry)}}};

const std::vector<Key> kC2pKeys = {{"multilook", 0, {FLAG(c2p->multilook)}}};

const std::vector<Key> kRasterStatsKeys = {
    {"values", 0, {TEXT(kWordCap, raster_stats->values)}},
    {"bins", 0, {INT(raster_stats->bins)}},
    {"interval", 0, {REAL(raster_stats->interval)}},
};

const std::vector<Key> kReflectorKeys = {
    {"corner reflector locations", 0, {TEXT(kTextCap, reflector_scan->cr_location)}},
    {"chips", 0, {FLAG(reflector_scan->chips)}},
    {"text", 0, {FLAG(reflector_scan->text)}},
};

// Written out because no macro makes a Faraday target. set_target takes the whole numbers 0, 1 and
// 2 for it and refuses others before the cast to the enumeration.
const Target kFaraday{Conv::Faraday, 0, FIELD(polarimetry->faraday_fix)};

// One key here begins another. "k-means wishart ext = 1" starts with "k-means wishart" too, so
// apply_keys sets both flags; a following "k-means wishart = 0" clears the shorter one and leaves
// the extended one on.
const std::vector<Key> kPolarimetryKeys = {
    {"pauli", 0, {FLAG(polarimetry->pauli)}},
    {"sinclair", 0, {FLAG(polarimetry->sinclair)}},
    {"cloude pottier", 0, {FLAG(polarimetry->cloude_pottier)}},
    {"extended cloude pottier", 0, {FLAG(polarimetry->cloude_pottier_ext)}},
    {"entropy anisotropy alpha", 0, {FLAG(polarimetry->cloude_pottier_nc)}},
    {"freeman durden", 0, {FLAG(polarimetry->freeman_durden)}},
    {"k-means wishart", 0, {FLAG(polarimetry->k_means_wishart)}},
    {"k-means wishart ext", 0, {FLAG(polarimetry->k_means_wishart_ext)}},
    {"lee preserving", 0, {FLAG(polarimetry->lee_preserving)}},
    {"faraday correction", 0, {kFaraday}},
    {"faraday_fix threshold", 0, {REAL(polarimetry->faraday_fix_threshold)}},
};

const std::vector<Key> kTerrainKeys = {
    {"pixel spacing", 0, {REAL(terrain_correct->pixel)}},
    {"digital elevation model", 0, {TEXT(kTextCap, terrain_correct->dem)}},
    {"mask", 0, {TEXT(kTextCap, terrain_correct->mask)}},
    {"auto mask water", 0, {FLAG(terrain_correct->auto_mask_water)}},
    {"water height cutoff", 0, {FLOAT(terrain_correct->water_height_cutoff)}},
    {"fill value", 8, {INT(terrain_correct->fill_value)}},
    {"do radiometric", 12, {FLAG(terrain_correct->do_radiometric)}},
    {"smooth dem holes", 0, {FLAG(terrain_correct->smooth_dem_holes)}},
    {"geoid adjust", 0, {FLAG(terrain_correct->geoid_correct)}},
    {"no resampling", 0, {FLAG(terrain_correct->no_resampling)}},
    {"save terrcorr dem", 0, {FLAG(terrain_correct->save_terrcorr_dem)}},
    {"save terrcorr layover mask", 0, {FLAG(terrain_correct->save_terrcorr_layover_mask)}},
    {"refine geolocation only", 0, {FLAG(terrain_correct->geoloc_refine_only)}},
    {"interpolate", 0, {FLAG(terrain_correct->interp)}},
    {"no matching", 0, {FLAG(terrain_correct->no_matching)}},
    {"range offset", 0, {REAL(terrain_correct->range_offset)}},
    {"azimuth offset", 0, {REAL(terrain_correct->azimuth_offset)}},
    {"use gr dem", 0, {FLAG(terrain_correct->use_gr_dem)}},
    {"use zero offsets if match fails",
     0,
     {FLAG(terrain_correct->if_coreg_fails_use_zero_offsets)}},
    {"save incidence angles", 0, {FLAG(terrain_correct->save_incid_angles)}},
    {"use nearest neighbor", 0, {FLAG(terrain_correct->use_nearest_neighbor)}},
};

const std::vector<Key> kCalibrationKeys = {
    {"radiometry", 0, {TEXT(kWordCap, calibrate->radiometry)}},
    {"woods hole scale", 0, {FLAG(calibrate->wh_scale)}},
};

const std::vector<Key> kGeocodingKeys = {
    {"projection", 0, {TEXT(kPathCap, geocoding->projection)}},
    {"pixel spacing", 0, {REAL(geocoding->pixel)}},
    {"height", 0, {REAL(geocoding->height)}},
    {"datum", 0, {TEXT(kWordCap, geocoding->datum)}},
    {"spheroid", 0, {TEXT(kTextCap, geocoding->spheroid)}},
    {"resampling", 0, {TEXT(kWordCap, geocoding->resampling)}},
    {"background", 0, {FLOAT(geocoding->background)}},
    {"force", 0, {FLAG(geocoding->force)}},
};

const std::vector<Key> kExportKeys = {
    {"format", 0, {TEXT(kWordCap, export_->format)}},
    {"byte conversion", 0, {TEXT(kWordCap, export_->byte)}},
    {"rgb look up table", 0, {TEXT(kTextCap, export_->lut)}},
    {"rgb banding", 0, {TEXT(kTextCap, export_->rgb)}},
    {"truecolor", 0, {FLAG(export_->truecolor)}},
    {"falsecolor", 0, {FLAG(export_->falsecolor)}},
    {"band", 0, {TEXT(kWordCap, export_->band)}},
};

const std::vector<Key> kMosaicKeys = {{"overlap", 0, {TEXT(kWordCap, mosaic->overlap)}}};

const std::vector<Key> kTestdataKeys = {
    {"line", 0, {INT(testdata->line)}},
    {"sample", 0, {INT(testdata->sample)}},
    {"height", 0, {INT(testdata->height)}},
    {"width", 0, {INT(testdata->width)}},
};

// The default values file: no sections, some keys of its own, some lines
// setting two fields.
const std::vector<Key> &defaults_keys() {
  // Built once, on the first call, out of the rows below and copies of rows from the section
  // tables. The section tables must be constructed by then, which holds for calls made after
  // static initialisation.
  static const std::vector<Key> keys = [] {
    // Without sections a key text has to carry its own context, so "input format" and "output
    // format" stand for the two "format" keys. A row with two targets passes one value on to two
    // steps: "pixel spacing = 30" sets the spacing of both terrain correction and geocoding.
    std::vector<Key> k = {
        {"default output dir", 0, {TEXT(kDirCap, general->default_out_dir)}},
        {"project", 0, {FLAG(general->project)}, "projection"},
        {"files", 0, {FLAG(general->files)}},
        {"import", 0, {FLAG(general->import)}},
        {"external", 0, {FLAG(general->external)}},
        {"sar processing", 0, {FLAG(general->sar_processing)}},
        {"c2p", 0, {FLAG(general->c2p)}},
        {"image stats", 0, {FLAG(general->raster_stats)}},
        {"detect corner reflectors", 0, {FLAG(general->reflector_scan)}},
        {"polarimetry", 0, {FLAG(general->polarimetry)}},
        {"terrain correction", 0, {FLAG(general->terrain_correct)}},
        {"calibration", 0, {FLAG(general->calibration)}},
        {"geocoding", 0, {FLAG(general->geocoding)}},
        {"export", 0, {FLAG(general->export_)}},
        {"mosaic", 0, {FLAG(general->mosaic)}},
        {"intermediates", 0, {FLAG(general->intermediates)}},
        {"quiet", 0, {FLAG(general->quiet)}},
        {"short configuration file", 0, {FLAG(general->short_config)}},
        {"dump envi header", 0, {FLAG(general->dump_envi)}},
        {"tmp dir", 0, {TEXT(kTextCap, general->tmp_dir)}},
        {"status file", 0, {TEXT(kPathCap, general->status_file)}},
        {"prefix", 0, {TEXT(kTextCap, general->prefix)}},
        {"suffix", 0, {TEXT(kTextCap, general->suffix)}},
        {"thumbnail", 0, {FLAG(general->thumbnail)}},
        {"testdata", 0, {FLAG(general->testdata)}},
        {"input format", 0, {TEXT(kWordCap, import->format)}},
        {"radiometry",
         0,
         {TEXT(kWordCap, import->radiometry), TEXT(kWordCap, sar_processing->radiometry)}},
        {"multilook SLC", 0, {FLAG(import->multilook_slc), FLAG(c2p->multilook)}},
        {"stats values", 0, {TEXT(kWordCap, raster_stats->values)}},
        {"corner reflector locations", 0, {TEXT(kTextCap, reflector_scan->cr_location)}},
        {"pixel spacing", 0, {REAL(terrain_correct->pixel), REAL(geocoding->pixel)}},
        {"height", 0, {REAL(geocoding->height)}},
        {"background", 0, {Target{Conv::IntAsFloat, 0, FIELD(geocoding->background)}}},
        {"output format", 0, {TEXT(kWordCap, export_->format)}},
        {"falsecolor", 9, {FLAG(export_->falsecolor)}},
    };
    // Copies the rows of a section table except those whose key text equals a name in `skip`. A
    // row is left out where the list above has its own version of the key, or where the default
    // values file is not to set it.
    auto take = [&k](const std::vector<Key> &from, std::initializer_list<const char *> skip) {
      for (const Key &key : from) {
        bool skipped = false;
        for (const char *s : skip)
          skipped = skipped || std::strcmp(s, key.key) == 0;
        if (!skipped)
          k.push_back(key);
      }
    };
    take(kProjectKeys, {});
    // "format" must be left out because [Import] and [Export] both use it, and one line would then
    // set both. "radiometry" and "multilook SLC" have rows with two targets above. "lat begin",
    // "lat end" and "precise file" have no row there, so the default values file cannot set them.
    take(kImportKeys,
         {"format", "radiometry", "lat begin", "lat end", "precise file", "multilook SLC"});
    take(kExternalKeys, {});
    take(kAirsarKeys, {});
    // The row "multilook" also matches a "multilook SLC" line, which then sets the C2P flag twice
    // to the same value. A plain "multilook = 1" is too short for the other row and sets the C2P
    // flag alone.
    take(kC2pKeys, {});
    take(kPolarimetryKeys, {"lee preserving"});
    take(kTerrainKeys, {"pixel spacing"});
    // "background" is left out because its row above reads whole numbers: "background = 1.5" is
    // refused in the default values file but accepted in the settings file and under [Geocoding].
    take(kGeocodingKeys, {"pixel spacing", "height", "background"});
    take(kExportKeys, {"format", "falsecolor"});
    take(kMosaicKeys, {});
    return k;
  }();
  return keys;
}

// The settings file of the share directory, by section.
const std::vector<Key> kSettingsTerrainKeys = {
    {"water height cutoff", 0, {FLOAT(terrain_correct->water_height_cutoff)}},
    {"user mask fill value", 0, {INT(terrain_correct->fill_value)}},
    {"no resampling", 0, {FLAG(terrain_correct->no_resampling)}},
    {"use nearest neighbor", 0, {FLAG(terrain_correct->use_nearest_neighbor)}},
};
const std::vector<Key> kSettingsGeocodingKeys = {{"background", 0, {FLOAT(geocoding->background)}}};

// Pairs a heading with its key table. Code compares pointers to these entries as well as their
// contents, so a Section has to be passed on by reference or pointer into kSections and never as a
// copy.
struct Section {
  const char *heading;
  const std::vector<Key> *keys; // null: [General] (stage 7 keys) or [Files]
};

// [General] must stay first: check_key_line and read_sections recognise it as &kSections[0], and
// treat another entry with null keys as [Files]. The closing bracket belongs to each heading, so
// no heading is the beginning of another and their order does not matter to heading_of.
const Section kSections[] = {
    {"[General]", nullptr},
    {"[Project]", &kProjectKeys},
    {"[Files]", nullptr},
    {"[Import]", &kImportKeys},
    {"[External]", &kExternalKeys},
    {"[AirSAR]", &kAirsarKeys},
    {"[SAR processing]", &kSarProcessingKeys},
    {"[C2P]", &kC2pKeys},
    {"[Image stats]", &kRasterStatsKeys},
    {"[Detect corner reflectors]", &kReflectorKeys},
    {"[Polarimetry]", &kPolarimetryKeys},
    {"[Terrain correction]", &kTerrainKeys},
    {"[Calibration]", &kCalibrationKeys},
    {"[Geocoding]", &kGeocodingKeys},
    {"[Export]", &kExportKeys},
    {"[Mosaic]", &kMosaicKeys},
    {"[Testdata]", &kTestdataKeys},
};

// ---- lines, keys and values --------------------------------------------------------

struct KeyLine {
  // Both members are views into the line that was split, and go stale when the next line is read
  // into the same string. The key keeps its blanks: those before '=' do no harm to a prefix match,
  // while a blank at the start of the line prevents one.
  std::string_view key;   // text before the first '='
  std::string_view value; // text after it, white space trimmed
};

// A key line, or false for a line that sets nothing.
bool split_key_line(std::string_view line, KeyLine &out) {
  // A text field ends at a NUL byte: so does the line, before its value is
  // trimmed.
  line = line.substr(0, line.find('\0'));
  const std::size_t eq = line.find('=');
  // The test for no '=' comes first, which also rules out an empty line before line[0] is looked
  // at. Only a '#' in the very first column marks a comment here. Later '=' signs belong to the
  // value: "tmp dir = /a=b" gives "/a=b".
  if (eq == std::string_view::npos || eq == 0 || line[0] == '#')
    return false;
  out.key = line.substr(0, eq);
  std::string_view v = line.substr(eq + 1);
  const char *blanks = " \t\n\r\v\f";
  const std::size_t first = v.find_first_not_of(blanks);
  // An empty value still makes a key line. A text key is set to the empty text by it, while a
  // number or flag is refused and keeps its value.
  if (first == std::string_view::npos) {
    out.value = {};
  } else {
    v.remove_prefix(first);
    out.value = v.substr(0, v.find_last_not_of(blanks) + 1);
  }
  return true;
}

// The comparison is case-sensitive and looks at the beginning of the key text alone, so anything
// may follow the compared characters. check_key_line tells the user when a longer text was taken
// this way.
bool key_matches(const Key &k, std::string_view key_text) {
  const std::size_t n = k.compare ? k.compare : std::strlen(k.key);
  // The length test keeps a shortened key from matching: "proj" has 4 characters and "project"
  // needs 7.
  if (key_text.size() < n || key_text.compare(0, n, std::string_view(k.key, n)) != 0)
    return false;
  return !(k.not_prefix && key_text.substr(0, std::strlen(k.not_prefix)) == k.not_prefix);
}

// Where a line comes from, for the warnings about its value. `report` off
// keeps a reading quiet about a line that a later reading takes again.
struct Where {
  // The defaults suit the readings of the configuration file; the readers of the other two files
  // replace the source. The line number is counted from 1 by each reader, comment and blank lines
  // included, so that a warning points at the right place.
  std::string source = "the configuration file";
  int line = 0;
  bool report = true;
};

// The value with a trailing "# comment" after a number removed.
std::string number_text(const std::string &text) {
  std::string t = text;
  // A '#' at the very start stays, so the text then fails to read as a number and is reported. "30
  // # metres" becomes "30". Only the number and flag readers call this: in a text value, such as a
  // file name, '#' is an ordinary character.
  if (const std::size_t hash = t.find('#'); hash != std::string::npos && hash > 0) {
    t.erase(hash);
    t.erase(t.find_last_not_of(" \t") + 1);
  }
  return t;
}

// An integer, whole (decimal, octal after "0", hexadecimal after "0x").
bool read_int(const std::string &text, long &out) {
  const std::string t = number_text(text);
  if (t.empty())
    return false;
  char *end = nullptr;
  // strtol reports overflow through errno and leaves it alone on success, so an old ERANGE has to
  // be cleared first.
  errno = 0;
  // Base 0 lets the prefix choose the base: "10" is 10, "010" is 8 and "0x10" is 16.
  const long v = std::strtol(t.c_str(), &end, 0);
  // The end pointer must have moved and must stand at the terminator, which refuses "12 m" and
  // "30.5". The limits of int are tested because long can be wider and set_target narrows the
  // result to int. On failure `out` is left untouched.
  if (end == t.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  out = v;
  return true;
}

// A real number, whole and finite.
bool read_real(const std::string &text, double &out) {
  const std::string t = number_text(text);
  if (t.empty())
    return false;
  char *end = nullptr;
  const double v = qor_strtod(t.c_str(), &end);
  // Infinity and not-a-number are refused along with text left over after the number, so a real
  // field never receives them from a file. As in read_int, `out` changes only on success.
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v))
    return false;
  out = v;
  return true;
}

// An on/off flag: a number (0 off, any other on), or yes/no, true/false,
// on/off in any case.
bool read_flag(const std::string &text, long &out) {
  // The number is passed on as written, not reduced to 0 or 1: "force = 2" stores 2. Code that
  // uses a flag should therefore test it for non-zero.
  if (read_int(text, out))
    return true;
  // The words go through the same clean-up as numbers, so "yes # comment" counts as on.
  const std::string t = number_text(text);
  for (const char *on : {"yes", "true", "on"})
    if (equals_case(t, on)) {
      out = 1;
      return true;
    }
  for (const char *off : {"no", "false", "off"})
    if (equals_case(t, off)) {
      out = 0;
      return true;
    }
  return false;
}

// The key of a warning about a line's value: as written on the line, with
// the key it was taken for when the two differ ("projecton" read as
// "project").
std::string key_as_written(const char *key, const KeyLine &line) {
  // Trailing blanks are dropped before the comparison, since "project = x" leaves "project " as
  // the key text. A line "ancillary data = x" is named as "ancillary data" (read as "ancillary
  // file").
  std::string_view written = line.key;
  const std::size_t end = written.find_last_not_of(" \t\r\n\v\f");
  written = end == std::string_view::npos ? std::string_view{} : written.substr(0, end + 1);
  std::string text = "\"";
  if (!written.empty() && written != key) {
    text.append(written);
    text.append("\" (read as \"");
  }
  text.append(key);
  text.append(written.empty() || written == key ? "\"" : "\")");
  return text;
}

// Builds the one warning for values that set_target could not convert, worded after the converter.
// It changes no field, and it stays silent when the reading was told that a later one reports the
// same line.
void refuse_number(const char *key, Conv conv, const KeyLine &line, const Where &where) {
  if (!where.report)
    return;
  const std::string value(line.value);
  std::string what = "is not a number";
  if (conv == Conv::Flag)
    what = "is neither 1 (on) nor 0 (off)";
  else if (conv == Conv::Int || conv == Conv::IntAsFloat || conv == Conv::Faraday)
    what = "is not a whole number";
  if (conv == Conv::Faraday)
    what += " from 0 to 2";
  std::string hint;
  // A decimal comma ("30,5") would otherwise have been read as 30.
  std::string pointed = value;
  // The hint appears only if exchanging commas for points gives a readable number: "30,5" becomes
  // "30.5" and is hinted at, while "1,000,5" becomes "1.000.5" and gets the plain warning.
  for (char &c : pointed)
    if (c == ',')
      c = '.';
  double as_real = 0.0;
  if (pointed != value && read_real(pointed, as_real))
    hint = "Decimals are written with a point: " + pointed + ".\n";
  qorPrintWarning("Line %d of %s: the value of %s %s: \"%s\".\n%s"
                  "The setting is left as it was.\n",
                  where.line, where.source.c_str(), key_as_written(key, line).c_str(), what.c_str(),
                  value.c_str(), hint.c_str());
}

void set_target(convert_config *cfg, const char *key, const Target &t, const KeyLine &line,
                const Where &where) {
  // This is the address of the field itself. For a text it is therefore a pointer to the char *
  // member, which text_set needs in order to replace the owned buffer.
  void *field = t.field(cfg);
  const std::string value(line.value);
  switch (t.conv) {
  case Conv::Text:
    // The capacity includes the terminator, so a field of 25 takes 24 characters. text_set would
    // cut a longer value without a word; refusing it here keeps half a path or name from being
    // used.
    if (value.size() >= t.cap) {
      if (where.report)
        qorPrintWarning("Line %d of %s: the value of %s is longer than %zu characters and "
                        "is ignored.\n",
                        where.line, where.source.c_str(), key_as_written(key, line).c_str(),
                        t.cap - 1);
      return;
    }
    text_set(*static_cast<char **>(field), t.cap, value);
    return;
  case Conv::Int:
  case Conv::Flag:
  case Conv::IntAsFloat:
  case Conv::Faraday: {
    long v = 0;
    // Only flags accept words such as "yes"; for the other three converters these are not numbers
    // and are refused.
    const bool read = t.conv == Conv::Flag ? read_flag(value, v) : read_int(value, v);
    if (!read || (t.conv == Conv::Faraday && (v < 0 || v > 2))) {
      refuse_number(key, t.conv, line, where);
      return;
    }
    // read_int has already kept the value within int, so this narrowing loses nothing.
    if (t.conv == Conv::Int || t.conv == Conv::Flag)
      *static_cast<int *>(field) = static_cast<int>(v);
    else if (t.conv == Conv::IntAsFloat)
      *static_cast<float *>(field) = static_cast<float>(v);
    else
      *static_cast<faraday_fix_t *>(field) = static_cast<faraday_fix_t>(v);
    return;
  }
  case Conv::Real:
  case Conv::Float: {
    double v = 0.0;
    // A finite double can still be too large for a float: 1e39 passes read_real but exceeds
    // FLT_MAX, about 3.4e38. Converting it would be undefined, so it is refused for Float and
    // accepted for Real.
    if (!read_real(value, v) || (t.conv == Conv::Float && std::fabs(v) > FLT_MAX)) {
      refuse_number(key, t.conv, line, where);
      return;
    }
    if (t.conv == Conv::Real)
      *static_cast<double *>(field) = v;
    else
      *static_cast<float *>(field) = static_cast<float>(v);
    return;
  }
  }
}

// Every key of the list that matches takes the value. `quiet_key` names the
// keys whose value mistakes another reading of the same line reports.
void apply_keys(convert_config *cfg, const std::vector<Key> &keys, const KeyLine &line,
                const Where &where, bool (*wanted)(const Key &) = nullptr,
                bool (*quiet_key)(const Key &) = nullptr) {
  // The loop does not stop at the first match, because one line may belong to several keys. Each
  // matching key converts the value for itself, so a value that is bad for two of them is reported
  // for each.
  for (const Key &k : keys) {
    if ((wanted && !wanted(k)) || !key_matches(k, line.key))
      continue;
    Where w = where;
    // quiet_key can only silence a reading that reports; it cannot switch warnings on where the
    // caller turned them off.
    w.report = where.report && !(quiet_key && quiet_key(k));
    for (const Target &t : k.targets)
      if (t.field)
        set_target(cfg, k.key, t, line, w);
  }
}

// Lets unique_ptr close the stream on every return path. The deleter is not called for a null
// pointer, so a failed open needs no special care.
struct FileCloser {
  void operator()(FILE *fp) const { FCLOSE(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The configuration file, for one of the readings that go over it. A pipe or
// a device named as the configuration (/dev/stdin, a process substitution)
// gives its text once: every reading goes over that text.
File open_configuration(const char *name, const char *mode) {
  // Loading opens the configuration three times: in read_convert_config and in both early
  // readings. An ordinary file is simply opened again, while for a pipe or device each call gets a
  // fresh stream over the text. `mode` applies to the ordinary file alone.
  if (!is_special_file(name))
    return File(fopen_regular(name, mode));
  std::string text;
  // The limit 64u << 20 is 67108864 bytes, the 64 MiB named in the message. errno is read straight
  // after the failed call, before anything else can change it.
  if (!named_stream_text(name, 64u << 20, text))
    qorPrintError("Cannot read the configuration file %s: %s\n", name,
                  errno == ESPIPE  ? "it is a pipe that was read already."
                  : errno == EFBIG ? "it gives more than 64 MiB, far more than any configuration."
                                   : std::strerror(errno));
  return File(text_stream(text));
}

// The configuration file's first line, with its line end, as the comment.
void take_comment(convert_config *cfg, const std::string &line, bool had_end) {
  // Unlike a key's value, a long first line is cut and not refused: text_set keeps 254 characters,
  // so the line end is lost when the line alone fills them. Both early readings store the same
  // comment, the second over the first.
  text_set(cfg->comment, kTextCap, had_end ? line + "\n" : line);
}

const Section *heading_of(std::string_view line);

// Stages 2 and 5: the [General] keys taken from the "[General]" heading to
// the end of the file. `only_defaults` keeps stage 2 to "default values".
// The reader (stage 7) reads the [General] section again and names the
// mistakes of its values; these readings name only those of the lines it
// does not take.
void read_general_early(convert_config *cfg, const char *configFile, bool only_defaults) {
  // Opens the file on its own instead of sharing the caller's stream, whose position must stay at
  // the beginning for read_sections.
  File fp(open_configuration(configFile, "r"));
  if (!fp)
    return;
  std::string line;
  bool had_end = false;
  bool first = true;
  bool after_general = false;
  bool in_general = false;
  Where where;
  where.report = !only_defaults;
  while (qor_read_line(fp.get(), line, &had_end)) {
    ++where.line;
    if (first)
      take_comment(cfg, line, had_end);
    first = false;
    if (const Section *heading = heading_of(line)) {
      // in_general follows the current section, while after_general stays on once the heading was
      // seen. Together they separate lines that read_sections will take again from [General] flags
      // written under a later section.
      in_general = heading->heading == std::string_view("[General]");
      after_general = after_general || in_general;
    }
    KeyLine kl;
    if (!after_general || !split_key_line(line, kl))
      continue;
    // Stage 2 is silent, since stage 5 or the reader meets the same line again. In stage 5 a key
    // under [General] is silent if the reader also takes it; "external", "polarimetry" and
    // "mosaic" are reported here. Under other sections every early key is reported here, because
    // read_sections looks there only for the keys of that section.
    if (only_defaults)
      apply_keys(cfg, general_keys(), kl, where,
                 [](const Key &k) { return std::strcmp(k.key, "default values") == 0; });
    else if (in_general)
      apply_keys(
          cfg, general_keys(), kl, where, [](const Key &k) { return k.stage5; },
          [](const Key &k) { return k.stage7; });
    else
      apply_keys(cfg, general_keys(), kl, where, [](const Key &k) { return k.stage5; });
  }
}

void read_defaults_file(convert_config *cfg) {
  // The name comes from the first early reading, so that has to run before. defaults_keys has no
  // "default values" row, which means that one default values file cannot lead to another.
  const char *name = cfg->general->defaults;
  if (!name[0])
    return;
  // A file that was asked for by name and is missing deserves a warning; loading then goes on with
  // the built-in defaults. A missing settings file is passed over quietly in read_settings_file.
  if (!fileExists(name)) {
    qorPrintWarning("Default values file does not exist: %s\n", name);
    return;
  }
  File fp(FOPEN(name, "r"));
  if (!fp)
    return;
  Where where;
  where.source = std::string("the default values file ") + name;
  std::string line;
  while (qor_read_line(fp.get(), line)) {
    ++where.line;
    KeyLine kl;
    if (split_key_line(line, kl))
      apply_keys(cfg, defaults_keys(), kl, where);
  }
}

void read_settings_file(convert_config *cfg) {
  const std::string path = settings_file_path();
  File fp(FOPEN(path.c_str(), "r"));
  if (!fp)
    return;
  Where where;
  where.source = "the settings file " + path;
  // Null until one of the two known headings is met, so lines above it set nothing. Another
  // bracketed line does not reset it, and the lines after that still count for the section before.
  const std::vector<Key> *keys = nullptr;
  std::string line;
  while (qor_read_line(fp.get(), line)) {
    ++where.line;
    if (line.starts_with("[Terrain correction]"))
      keys = &kSettingsTerrainKeys;
    else if (line.starts_with("[Geocoding]"))
      keys = &kSettingsGeocodingKeys;
    KeyLine kl;
    if (keys && split_key_line(line, kl))
      apply_keys(cfg, *keys, kl, where);
  }
}

// [Files]: "file count" makes a new list of empty names; "file(N)" fills
// name N of it.
void read_files_line(convert_config *cfg, const KeyLine &kl, int number) {
  // The count line must come before the names: "file(N)" is checked against file_count and writes
  // into the list that the count made. A second "file count" throws away the names filled in so
  // far.
  s_files *files = cfg->files;
  if (kl.key.starts_with("file count")) {
    long count = 0;
    // Negative counts pass this test and become an empty list below. A count that is too large is
    // refused before the old list is touched.
    if (!read_int(std::string(kl.value), count) || count > QOR_CONFIG_MAX_FILES) {
      qorPrintWarning("Line %d of the configuration file: the value of \"file count\" is not a "
                      "usable count (at most %d): \"%.*s\".\nThe file list is left as it was.\n",
                      number, QOR_CONFIG_MAX_FILES, static_cast<int>(kl.value.size()),
                      kl.value.data());
      return;
    }
    if (files->name) {
      // The old names are freed under the old count, so file_count may only change after this
      // loop.
      for (int i = 0; i < files->file_count; ++i)
        FREE(files->name[i]);
      FREE(files->name);
      // Cleared because a count of zero or less allocates no new list; the freed pointer would
      // otherwise be freed again by the next "file count" line.
      files->name = nullptr;
    }
    files->file_count = count > 0 ? static_cast<int>(count) : 0;
    if (files->file_count > 0) {
      files->name = static_cast<char **>(CALLOC(files->file_count, sizeof(char *)));
      // Every slot gets its own empty text, so an entry that the file never names is an empty
      // string and not a null pointer.
      for (int i = 0; i < files->file_count; ++i)
        files->name[i] = text_new(kFileNameCap);
    }
    return;
  }
  if (!kl.key.starts_with("file("))
    return;
  const std::string_view rest = kl.key.substr(5);
  // Finds where the digits end: for "file(12)" the rest is "12)" and the result is 2, the place of
  // the bracket.
  const std::size_t digits = rest.find_first_not_of("0123456789");
  // Refuses "file()", a missing bracket and a leading zero as in "file(01)". At most six digits
  // are taken, so the largest index is 999999 and std::stoi cannot overflow. The first two tests
  // come first because they guarantee that rest[digits] and rest[0] exist.
  if (digits == 0 || digits == std::string_view::npos || rest[digits] != ')' || rest[0] == '0' ||
      digits > 6)
    return;
  const int index = std::stoi(std::string(rest.substr(0, digits)));
  // An index above the announced count sets nothing; the list does not grow to hold it.
  if (index < 1 || index > files->file_count)
    return;
  if (kl.value.size() >= kFileNameCap) {
    qorPrintWarning("Line %d of the configuration file: the value of \"file(%d)\" is longer "
                    "than %zu characters and is ignored.\n",
                    number, index, kFileNameCap - 1);
    return;
  }
  // Names are numbered from 1 in the file and from 0 in the array: "file(1)" fills name[0].
  text_set(files->name[index - 1], kFileNameCap, kl.value);
}

// The heading must start in the first column and match in case, while text after the closing
// bracket is ignored. The result points into kSections, which lets callers compare it with
// &kSections[0].
const Section *heading_of(std::string_view line) {
  for (const Section &s : kSections)
    if (line.starts_with(s.heading))
      return &s;
  return nullptr;
}

// ---- mistakes named: the reading rules stay, the reader says what it did ----------

std::string_view trim_right(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// A [Files] key: "file count" or "file(N)".
bool files_key(std::string_view key) {
  if (key.starts_with("file count"))
    return true;
  if (!key.starts_with("file("))
    return false;
  // The search starts behind "file(", at position 5. A result of 5 means that no digit follows;
  // for "file(3)" it is 6, where the bracket stands. This looks at the shape alone and decides
  // about a warning; read_files_line does the stricter test of the number.
  const std::size_t digits = key.find_first_not_of("0123456789", 5);
  return digits != 5 && digits != std::string_view::npos && key[digits] == ')';
}

// Warns about a key line that no key of its section takes, and about a key
// text longer than the key it was taken for ("projecton" taken as "project").
// `unknown` is the bracketed line, no heading of a section, that the line
// stands under (empty when none).
void check_key_line(const Section &section, bool after_general, int number, const KeyLine &kl,
                    const std::string &unknown) {
  const std::string_view name = trim_right(kl.key);
  // Two entries have no key table, and the one that is not first is [Files]. Its keys carry a
  // number and are tested by files_key, so the table loop below is switched off for it.
  const bool files = section.keys == nullptr && &section != &kSections[0];
  const std::vector<Key> &keys = section.keys ? *section.keys : general_keys();
  const Key *matched = nullptr;
  bool exact = false;
  for (const Key &k : keys)
    if (!files && key_matches(k, kl.key)) {
      // The first match is the one named in a warning, but an exact match anywhere in the table
      // cancels that warning. "k-means wishart ext" first matches the shorter key and then its
      // own, so nothing is said.
      matched = matched ? matched : &k;
      exact = exact || name == k.key;
    }
  if (files && files_key(name))
    return;
  // A [General] key under another section is not unknown: the early reading has already taken it
  // if it has stage5 set, so the line passes without a warning.
  if (!matched) {
    // [General] flags stand anywhere after the "[General]" heading.
    if (after_general)
      for (const Key &k : general_keys())
        if (k.stage5 && key_matches(k, kl.key))
          return;
    if (!unknown.empty())
      qorPrintWarning("Line %d of the configuration file: \"%.*s\" stands under \"%s\", which is "
                      "no section\nof a workflow configuration and is ignored; \"%.*s\" is not a "
                      "key of %s either.\nThe line is ignored.\n",
                      number, static_cast<int>(name.size()), name.data(), unknown.c_str(),
                      static_cast<int>(name.size()), name.data(), section.heading);
    else
      qorPrintWarning("Line %d of the configuration file: \"%.*s\" is not a key of %s.\n"
                      "The line is ignored.\n",
                      number, static_cast<int>(name.size()), name.data(), section.heading);
    return;
  }
  // Only a text longer than the key is worth a warning. "project name" is reported as read as
  // "project", whereas "fill val", shorter than "fill value" but accepted by its compare length,
  // is not.
  if (!exact && name.size() > std::strlen(matched->key))
    qorPrintWarning("Line %d of the configuration file: the key \"%.*s\" is read as \"%s\".\n",
                    number, static_cast<int>(name.size()), name.data(), matched->key);
}

// Stage 7: the file section by section. Returns the number of the line that
// set "overlay", or 0.
int read_sections(convert_config *cfg, FILE *fp) {
  // Null until the first known heading. From then on it changes only at another known heading, so
  // an unknown bracketed line does not end the current section.
  const Section *section = nullptr;
  bool after_general = false;
  int overlay_line = 0;
  // The last bracketed line since the last heading that is none.
  std::string unknown;
  std::string line;
  for (int number = 1; qor_read_line(fp, line); ++number) {
    if (const Section *heading = heading_of(line)) {
      section = heading;
      after_general = after_general || heading == &kSections[0];
      // A known heading ends the reach of an unknown one, so later warnings no longer mention it.
      unknown.clear();
    } else if (number > 1 && line.starts_with('[')) {
      unknown = std::string(trim_right(line));
      // The first line is a free comment.
      if (section)
        qorPrintWarning("Line %d of the configuration file: \"%s\" is not a section heading.\n"
                        "The lines after it still count for %s.\n",
                        number, line.c_str(), section->heading);
      else
        qorPrintWarning("Line %d of the configuration file: \"%s\" is not a section heading.\n"
                        "The lines after it are ignored up to the first section heading.\n",
                        number, line.c_str());
    }
    KeyLine kl;
    if (!split_key_line(line, kl))
      continue;
    // Lines before the first heading set nothing. Each is named in a warning except the first line
    // of the file, which may hold an '=' as part of the free comment.
    if (!section) {
      if (number > 1 && !unknown.empty())
        qorPrintWarning("Line %d of the configuration file: \"%.*s\" stands under \"%s\", which "
                        "is no section\nof a workflow configuration and is ignored.\n"
                        "The line is ignored.\n",
                        number, static_cast<int>(trim_right(kl.key).size()), kl.key.data(),
                        unknown.c_str());
      else if (number > 1)
        qorPrintWarning("Line %d of the configuration file: \"%.*s\" stands before the first "
                        "section heading.\nThe line is ignored.\n",
                        number, static_cast<int>(trim_right(kl.key).size()), kl.key.data());
      continue;
    }
    // Checks the key before the value is applied, so a warning about the key comes ahead of one
    // about its value. It only prints; the line is applied below in either case.
    check_key_line(*section, after_general, number, kl, unknown);
    Where where;
    where.line = number;
    if (section->keys) {
      apply_keys(cfg, *section->keys, kl, where);
    } else if (section == &kSections[0]) {
      // Sets the [General] values again, over what the early reading left, and reports their
      // mistakes, which that reading kept quiet about.
      apply_keys(cfg, general_keys(), kl, where, [](const Key &k) { return k.stage7; });
      // Kept for warn_overlay, which can judge only after the whole file is read, as "thumbnail"
      // may follow further down. With several such lines the last one is named.
      if (kl.key.starts_with("overlay"))
        overlay_line = number;
    } else {
      read_files_line(cfg, kl, number);
    }
  }
  return overlay_line;
}

// "overlay" does nothing: the KML overlay of a run comes with its thumbnail.
void warn_overlay(const convert_config *cfg, int line) {
  // The line number alone is not enough: "overlay = 0" or a refused value leaves the flag as it
  // was, and with the thumbnail on there is nothing to tell.
  if (line && cfg->general->kml_overlay && !cfg->general->thumbnail)
    qorPrintWarning("Line %d of the configuration file: \"overlay\" does nothing.\n"
                    "The KML overlay of the result is written with the thumbnail: set\n"
                    "\"thumbnail = 1\" in [General].\n",
                    line);
}

} // namespace

namespace qor_config {

bool looks_like_configuration(const char *file) {
  if (is_dir(file))
    return false;
  File fp(open_configuration(file, "rb"));
  if (!fp)
    return false;
  // The first MiB decides: a NUL byte makes it binary.
  std::string text(1 << 20, '\0');
  // Shrinks the buffer to the bytes really read. Without this the zero bytes it was filled with
  // would make every file shorter than 1 MiB look binary in the next test.
  text.resize(std::fread(text.data(), 1, text.size(), fp.get()));
  if (text.find('\0') != std::string::npos)
    return false;
  // Tests the start of each line without copying it. A last line with no line end sets `at` to the
  // size of the text and so ends the loop.
  for (std::size_t at = 0; at < text.size();) {
    if (heading_of(std::string_view(text).substr(at)))
      return true;
    const std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return false;
}

std::vector<std::string> section_headings(const char *file) {
  std::vector<std::string> found;
  if (!file || is_dir(file))
    return found;
  File fp(fopen_regular(file, "r"));
  if (!fp)
    return found;
  std::string line;
  while (qor_read_line(fp.get(), line))
    if (const Section *heading = heading_of(line))
      found.emplace_back(heading->heading);
  return found;
}

} // namespace qor_config

// The order sets the precedence, each step writing over the one before: built-in defaults, default
// values file, settings file, [General] keys. The first early reading has to come ahead of
// read_defaults_file to supply its name, and the second has to repeat the keys because the files
// in between may have changed them. The directories are joined last, when names and directories
// are known.
convert_config *init_fill_convert_config(const char *configFile) {
  convert_config *cfg = new_default_config();
  read_general_early(cfg, configFile, true);
  read_defaults_file(cfg);
  read_settings_file(cfg);
  read_general_early(cfg, configFile, false);
  apply_default_dirs(cfg->general);
  return cfg;
}

convert_config *read_convert_config(const char *configFile) {
  if (!configFile || is_dir(configFile))
    return nullptr;
  // Opened before the record is made, so a file that cannot be opened returns null with nothing to
  // free. On success the caller receives the record.
  File fp(open_configuration(configFile, "r"));
  if (!fp)
    return nullptr;
  convert_config *cfg = init_fill_convert_config(configFile);
  // read_sections runs first, as the argument of the call, so warn_overlay sees the final flags.
  warn_overlay(cfg, read_sections(cfg, fp.get()));
  // Needed a second time because read_sections sets the input and output names under [General]
  // again, as the file spells them, over the names joined during the first stages.
  apply_default_dirs(cfg->general);
  return cfg;
}
