// Projection parameter files (".proj"): file search, the two readers, and
// the datum and spheroid recognition.

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "qor_meta.h"
#include "named_files.h"

namespace {

// Marks a UTM zone that was not given. The zone is an int and cannot hold NaN, which does the same
// job for the floating-point parameters.
constexpr int kUnsetInt = -999999999;
constexpr double kNaN = __builtin_nan("");

// Lets a unique_ptr close the stream on each return path, which matters in parse_proj_args_file
// with its several exits after the file is open.
struct FileCloser {
  void operator()(FILE *fp) const {
    if (fp)
      fclose(fp);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp stays within both views, which need not end in a
  // null character.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Case-insensitive "text begins with prefix".
bool istarts_with(std::string_view text, std::string_view prefix) {
  // The length test keeps the comparison inside text. Anything may follow the prefix, so "WGS84
  // (G1150)" begins with "WGS84".
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trim_right(std::string_view s) {
  // The cast is required because isspace is undefined for negative values, which a plain char
  // above 127 can have.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  return s;
}

// A folder is never a projection file; a name that does not exist yet is
// left to fopen (it fails for reading and creates the file for writing).
bool is_regular_or_unknown(const std::string &name) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0)
    return true;
  return !S_ISDIR(st.st_mode);
}

// The projection file the user named. A pipe or a device (a process
// substitution) gives its text once, and a run reads its projection file
// more than once: each reading goes over that text.
FILE *open_file(const std::string &name, const char *mode) {
  // Returning null for a folder lets fopen_proj_file go on to its next candidate: with a folder
  // "alaska" beside a file "alaska.proj", the name "alaska" still finds the file.
  if (!is_regular_or_unknown(name))
    return nullptr;
  // Only modes that begin with 'r' are served from the kept text. A pipe or device opened for
  // writing goes straight to fopen.
  if (mode[0] == 'r' && is_special_file(name.c_str())) {
    std::string text;
    return named_stream_text(name.c_str(), 1u << 20, text) ? text_stream(text) : nullptr;
  }
  return fopen(name.c_str(), mode);
}

// A projection file of the share directory: found there, so only a regular
// file is opened (a pipe would wait for ever).
FILE *open_found_file(const std::string &name, const char *mode) {
  return fopen_regular(name.c_str(), mode);
}

// The sections of the projection parameter files.
enum class Section { Utm, Ps, Albers, Lamcc, Lamaz, Mercator, Eqr, Eqc, Sinusoidal, Unknown };

// The whole line has to match, brackets included, though case and trailing white space do not
// count. Leading blanks are not removed, so an indented section name is Unknown.
Section section_of(std::string_view line) {
  line = trim_right(line);
  struct Name {
    const char *text;
    Section section;
  };
  // Every name that bracketed_projection_name returns must appear in this table, or files headed
  // with it could not be read back. The additional entries are alternative spellings.
  static const Name names[] = {
      {"[Universal Transverse Mercator]", Section::Utm},
      {"[UTM]", Section::Utm},
      {"[Polar Stereographic]", Section::Ps},
      {"[Albers Conical Equal Area]", Section::Albers},
      {"[Albers Equal Area Conic]", Section::Albers},
      {"[Lambert Conformal Conic]", Section::Lamcc},
      {"[Lambert Azimuthal Equal Area]", Section::Lamaz},
      {"[Mercator]", Section::Mercator},
      {"[Equirectangular]", Section::Eqr},
      {"[Equidistant]", Section::Eqc},
      {"[Sinusoidal]", Section::Sinusoidal},
  };
  for (const auto &n : names)
    if (iequals(line, n.text))
      return n.section;
  return Section::Unknown;
}

// One key of a projection file and the field it fills.
struct Field {
  std::vector<const char *> keys; // alternative spellings
  // Points into the caller's parameter record or at one of its local variables and is not owned.
  // The target has to outlive the call of get_fields that writes through it.
  double *value;
};

// A datum keyword for the key "Datum", a spheroid keyword for "Spheroid".
bool keyword_value(std::string_view key, std::string_view value, double *v) {
  // The complete value must equal the keyword, unlike the prefix match in get_datum. The
  // enumerator is stored as a double because that is the only type a Field can fill;
  // read_proj_file casts it back.
  if (iequals(key, "Datum")) {
    for (int d = 0; d <= UNKNOWN_DATUM; ++d)
      if (iequals(value, datum_toString(static_cast<datum_type_t>(d)))) {
        *v = d;
        return true;
      }
  } else if (iequals(key, "Spheroid")) {
    // This loop stops before UNKNOWN_SPHEROID, while the datum loop includes UNKNOWN_DATUM. The
    // text for an unknown datum is therefore accepted as a value, but the one for an unknown
    // spheroid is not.
    for (int sp = 0; sp < UNKNOWN_SPHEROID; ++sp)
      if (iequals(value, spheroid_toString(static_cast<spheroid_type_t>(sp)))) {
        *v = sp;
        return true;
      }
  }
  return false;
}

bool parse_number(std::string_view text, double *value) {
  // parse_double takes a null-terminated string, which a view does not guarantee, hence the copy.
  std::string copy(text);
  return parse_double(copy.c_str(), value) != 0;
}

// Reads the keys of a projection file (every field starts NaN). With
// `keywords`, the keys "Datum" and "Spheroid" also take a datum or spheroid
// keyword, stored as its enumerator value.
void get_fields(FILE *fp, std::vector<Field> &fields, bool keywords) {
  // Values already in the record are discarded for the listed fields, so after the call NaN means
  // that the file had no usable value for that key.
  for (auto &fd : fields)
    *fd.value = kNaN;
  // A line longer than 255 characters arrives in pieces, and each piece is handled as a line of
  // its own.
  std::vector<char> buf(256);
  while (!feof(fp)) {
    readline(fp, buf.data(), buf.size());
    std::string_view line = buf.data();
    // feof turns true only after a read has met the end, so the last pass may deliver an empty
    // text. It is skipped here together with blank lines.
    if (line.empty())
      continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      continue;
    // Splitting at the first '=' and trimming around it turns "Zone = 33" into the key "Zone" and
    // the value "33"; readline has already removed the line end. Blanks in front of the key are
    // kept and prevent a match.
    std::string_view key = trim_right(line.substr(0, eq));
    std::string_view value = skip_blanks(line.substr(eq + 1));
    if (value.empty())
      continue;
    // Keys that match no field are ignored without a message. When a key is repeated, the last
    // usable value stays, and an illegal value draws a warning but does not erase an earlier one.
    for (auto &fd : fields) {
      bool match = false;
      for (const char *k : fd.keys)
        match = match || iequals(key, k);
      if (!match)
        continue;
      double v;
      if (parse_number(value, &v)) {
        *fd.value = v;
        break;
      }
      // Numbers are tried first, so "Datum" may also be given as an enumerator value. The range of
      // such a number is checked only in read_proj_file.
      if (keywords && keyword_value(key, value, &v)) {
        *fd.value = v;
        break;
      }
      std::string k(key), v2(value);
      qorPrintWarning("Illegal value found for key '%s': %s\n", k.c_str(), v2.c_str());
    }
  }
}

// The fields of a section, as the full reader takes them. `dummy` receives
// keys that are read and ignored.
std::vector<Field> section_fields(Section section, project_parameters_t *pps, double *zone,
                                  double *dummy) {
  const char *fe = "False Easting";
  const char *fn = "False Northing";
  const char *cm = "Central Meridian";
  const char *lo = "Latitude of Origin";
  // Builds the table that get_fields works through, with pointers straight into pps. The zone goes
  // through a separate double because a Field cannot write an int; finish_section converts it
  // afterwards.
  switch (section) {
  case Section::Utm:
    return {{{"Scale Factor"}, &pps->utm.scale_factor},
            {{cm}, &pps->utm.lon0},
            {{lo}, &pps->utm.lat0},
            {{fe}, &pps->utm.false_easting},
            {{fn}, &pps->utm.false_northing},
            {{"Zone"}, zone}};
  case Section::Ps:
    // The writer of these files (-wpf) spells the key "First Standard
    // Parallel"; both readers take every spelling.
    return {{{"Standard parallel", "Standard Parallel", "First Standard Parallel"}, &pps->ps.slat},
            {{cm}, &pps->ps.slon},
            {{fe}, &pps->ps.false_easting},
            {{fn}, &pps->ps.false_northing},
            {{"Hemisphere"}, dummy}};
  case Section::Albers:
    return {{{"First standard parallel"}, &pps->albers.std_parallel1},
            {{"Second standard parallel"}, &pps->albers.std_parallel2},
            {{cm}, &pps->albers.center_meridian},
            {{lo}, &pps->albers.orig_latitude},
            {{fe}, &pps->albers.false_easting},
            {{fn}, &pps->albers.false_northing}};
  case Section::Lamcc:
    return {{{"First standard parallel"}, &pps->lamcc.plat1},
            {{"Second standard parallel"}, &pps->lamcc.plat2},
            {{cm}, &pps->lamcc.lon0},
            {{lo}, &pps->lamcc.lat0},
            {{fe}, &pps->lamcc.false_easting},
            {{fn}, &pps->lamcc.false_northing}};
  case Section::Lamaz:
    return {{{cm}, &pps->lamaz.center_lon},
            {{lo}, &pps->lamaz.center_lat},
            {{fe}, &pps->lamaz.false_easting},
            {{fn}, &pps->lamaz.false_northing}};
  case Section::Mercator:
    return {{{"First Standard Parallel"}, &pps->mer.standard_parallel},
            {{cm}, &pps->mer.central_meridian},
            {{lo}, &pps->mer.orig_latitude},
            {{fe}, &pps->mer.false_easting},
            {{fn}, &pps->mer.false_northing}};
  case Section::Eqr:
    return {{{cm}, &pps->eqr.central_meridian},
            {{lo}, &pps->eqr.orig_latitude},
            {{fe}, &pps->eqr.false_easting},
            {{fn}, &pps->eqr.false_northing}};
  case Section::Eqc:
    // Equidistant files have no offset keys, so the false easting and northing of this record are
    // neither read nor reset to NaN.
    return {{{cm}, &pps->eqc.central_meridian}, {{lo}, &pps->eqc.orig_latitude}};
  case Section::Sinusoidal:
    return {{{"Longitude Center"}, &pps->sin.longitude_center},
            {{fe}, &pps->sin.false_easting},
            {{fn}, &pps->sin.false_northing},
            {{"Sphere"}, &pps->sin.sphere}};
  case Section::Unknown:
    break;
  }
  return {};
}

projection_type_t type_of(Section section) {
  // There is no default label, so a compiler can warn when a new Section lacks its case. A new
  // section also needs entries in section_of and section_fields.
  switch (section) {
  case Section::Utm:
    return UNIVERSAL_TRANSVERSE_MERCATOR;
  case Section::Ps:
    return POLAR_STEREOGRAPHIC;
  case Section::Albers:
    return ALBERS_EQUAL_AREA;
  case Section::Lamcc:
    return LAMBERT_CONFORMAL_CONIC;
  case Section::Lamaz:
    return LAMBERT_AZIMUTHAL_EQUAL_AREA;
  case Section::Mercator:
    return MERCATOR;
  case Section::Eqr:
    return EQUI_RECTANGULAR;
  case Section::Eqc:
    return EQUIDISTANT;
  case Section::Sinusoidal:
    return SINUSOIDAL;
  case Section::Unknown:
    break;
  }
  return UNKNOWN_PROJECTION;
}

// Settles the fields that follow from others after the keys are read.
void finish_section(Section section, project_parameters_t *pps, double zone) {
  if (section == Section::Utm) {
    // The tests must come before the cast, since converting NaN or an out-of-range double to int
    // is undefined. A zone of 33.7 becomes 33, -33 stays as it is, and 0.4 truncates to 0 and
    // counts as not given.
    if (std::isnan(zone) || std::fabs(zone) >= 2147483647.0 || static_cast<int>(zone) == 0)
      pps->utm.zone = kUnsetInt;
    else
      pps->utm.zone = static_cast<int>(zone);
  } else if (section == Section::Ps) {
    // The pole follows from the sign of the standard parallel: 70 gives north, -71 gives south. A
    // missing parallel is NaN, the comparison is false, and the result is south. The "Hemisphere"
    // key has no influence.
    pps->ps.is_north_pole = pps->ps.slat > 0 ? 1 : 0;
  }
}

char *new_text(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
char *new_text(const char *format, ...) {
  va_list ap, ap2;
  va_start(ap, format);
  // The text is formatted twice, first to measure and then to write, and the first pass uses up
  // ap, so the second needs its own copy. For "abc" the first pass returns 3 and 4 bytes are
  // allocated.
  va_copy(ap2, ap);
  int len = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  char *text = static_cast<char *>(MALLOC(static_cast<size_t>(len > 0 ? len : 0) + 1));
  vsnprintf(text, static_cast<size_t>(len > 0 ? len : 0) + 1, format, ap2);
  va_end(ap2);
  // The caller owns the returned text. parse_proj_args_file passes it on through err.
  return text;
}

} // namespace

// ---- public ------------------------------------------------------------------

void readline(FILE *fp, char *buf, size_t len) {
  if (!buf || len == 0)
    return;
  buf[0] = '\0';
  // fgets takes an int, so a larger size is capped at 2147483647. At the end of the file or on a
  // read error the result is an empty string, the same as for a blank line; only the stream state
  // tells them apart.
  if (!fp || !fgets(buf, static_cast<int>(len > 2147483647u ? 2147483647u : len), fp)) {
    buf[0] = '\0';
    return;
  }
  size_t n = strlen(buf);
  // Trimming all trailing white space removes the line break too, whether it is "\n" or "\r\n".
  while (n > 0 && std::isspace(static_cast<unsigned char>(buf[n - 1])))
    buf[--n] = '\0';
}

// Tries the name as given, then with ".proj" added, then both forms in each subfolder of the share
// directory's projections folder. The first that opens wins, so a file in the working directory
// hides an installed one. Returns null when nothing opens; otherwise the caller closes the stream.
FILE *fopen_proj_file(const char *file, const char *mode) {
  if (!file || !mode)
    return nullptr;
  std::string name = file;
  if (FILE *fp = open_file(name, mode))
    return fp;
  if (FILE *fp = open_file(name + ".proj", mode))
    return fp;
  std::string folder = std::string(get_qor_share_dir()) + "/projections";
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return nullptr;
  FILE *found = nullptr;
  // readdir promises no particular order, so a name present in several subfolders may resolve to
  // either one. Project files should have distinct names across the folders.
  while (dirent *entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    if (folder.size() + strlen(entry->d_name) > 1024) {
      qorPrintWarning("fopen_proj_file> buffersize exceeded.\n");
      break;
    }
    // Entries need no check for being folders: below a plain file this path cannot exist, so
    // opening it fails and the search goes on.
    std::string base = folder + "/" + entry->d_name + "/" + name;
    if ((found = open_found_file(base, mode)) || (found = open_found_file(base + ".proj", mode)))
      break;
  }
  closedir(dir);
  return found;
}

datum_type_t get_datum(FILE *fp) {
  if (!fp)
    qorPrintError("Projection parameter file not open.\n");
  // The caller has usually read to the end already. rewind goes back to the start and also clears
  // the end-of-file state, so that the section line can be read again.
  rewind(fp);
  std::string first;
  qor_read_line(fp, first);
  Section section = section_of(first);
  // Sinusoidal files are turned away because their section has no datum key; parse_proj_args_file
  // keeps the incoming datum for them and does not call this function.
  if (section == Section::Unknown || section == Section::Sinusoidal) {
    qorPrintWarning("Unknown projection: %s\n", std::string(trim_right(first)).c_str());
    return UNKNOWN_DATUM;
  }
  rewind(fp);
  std::string line;
  // A last line without a line break counts like any other.
  while (qor_read_line(fp, line)) {
    // The views point into line and are valid only until the next read replaces its contents.
    std::string_view l = skip_blanks(line);
    if (l.empty())
      continue;
    size_t eq = l.find('=');
    std::string_view value = eq == std::string_view::npos ? "" : skip_blanks(l.substr(eq + 1));
    // The first line that begins with DATUM or SPHEROID decides, whichever comes first. Later
    // lines are not looked at, even when the deciding line gave an unknown datum.
    if (istarts_with(l, "DATUM")) {
      if (eq == std::string_view::npos) {
        qorPrintWarning(
            "Projection Description file has missing or invalid datum (or spheroid) value\n");
        return UNKNOWN_DATUM;
      }
      // Names are matched as prefixes, so text after the datum name does no harm. Should one name
      // become the beginning of another, the longer one would have to be listed first.
      for (datum_type_t d :
           {EGM96_DATUM, ED50_DATUM, ETRF89_DATUM, ETRS89_DATUM, ITRF97_DATUM, NAD27_DATUM,
            NAD83_DATUM, SAD69_DATUM, WGS72_DATUM, WGS84_DATUM, HUGHES_DATUM})
        if (istarts_with(value, datum_toString(d)))
          return d;
      return UNKNOWN_DATUM;
    }
    if (istarts_with(l, "SPHEROID")) {
      // Only these two ellipsoids are taken to identify a datum of their own.
      if (eq != std::string_view::npos && istarts_with(value, "WGS84"))
        return WGS84_DATUM;
      if (eq != std::string_view::npos && istarts_with(value, "HUGHES"))
        return HUGHES_DATUM;
      qorPrintWarning("Unknown, unrecognized, or unsupported reference ellipsoid found in\n"
                      "the projection description file.\n");
      return UNKNOWN_DATUM;
    }
  }
  // A UTM file without a datum line gets no warning at this point; parse_proj_args_file prints its
  // own when it falls back to another datum.
  if (section != Section::Utm)
    qorPrintWarning(
        "Projection Description file has missing or invalid datum (or spheroid) value\n");
  return UNKNOWN_DATUM;
}

spheroid_type_t get_spheroid(FILE *fp) {
  if (!fp)
    qorPrintError("Projection parameter file not open.\n");
  rewind(fp);
  std::string line;
  while (qor_read_line(fp, line)) {
    std::string_view l = skip_blanks(line);
    size_t eq = l.find('=');
    // The first line that begins with SPHER and contains '=' decides. The "Sphere" key of
    // sinusoidal files would match as well, but parse_proj_args_file does not call this function
    // for that section.
    if (!istarts_with(l, "SPHER") || eq == std::string_view::npos)
      continue;
    std::string_view value = skip_blanks(l.substr(eq + 1));
    for (spheroid_type_t s :
         {BESSEL_SPHEROID, CLARKE1866_SPHEROID, CLARKE1880_SPHEROID, GEM6_SPHEROID, GEM10C_SPHEROID,
          GRS1967_SPHEROID, GRS1980_SPHEROID, INTERNATIONAL1924_SPHEROID,
          INTERNATIONAL1967_SPHEROID, WGS72_SPHEROID, WGS84_SPHEROID, HUGHES_SPHEROID})
      if (istarts_with(value, spheroid_toString(s)))
        return s;
    return UNKNOWN_SPHEROID;
  }
  return UNKNOWN_SPHEROID;
}

// Returns 1 on success, or 0 with a message in *err that the caller has to free; err may be null.
// *datum is input as well as output: its incoming value is the fallback when the file names no
// usable datum.
int parse_proj_args_file(const char *file, project_parameters_t *pps, projection_type_t *proj_type,
                         datum_type_t *datum, spheroid_type_t *spheroid, char **err) {
  if (err)
    *err = nullptr;
  std::string name = file ? file : "";
  // These keywords are recognized before any file search, so a file called exactly "latlon" is
  // reached only by another spelling of its path. The parameter record is left untouched.
  if (iequals(name, "geographic") || iequals(name, "latlon")) {
    *proj_type = LAT_LONG_PSEUDO_PROJECTION;
    *datum = WGS84_DATUM;
    *spheroid = WGS84_SPHEROID;
    return 1;
  }
  if (iequals(name, "utm")) {
    *proj_type = UNIVERSAL_TRANSVERSE_MERCATOR;
    *datum = WGS84_DATUM;
    *spheroid = WGS84_SPHEROID;
    // Only the zone is set, and it is marked as not given, so the caller still has to settle the
    // zone and the other UTM parameters.
    pps->utm.zone = kUnsetInt;
    return 1;
  }
  File fp(fopen_proj_file(name.c_str(), "r"));
  if (!fp) {
    if (err)
      *err = new_text("Couldn't open projection file: %s\n", name.c_str());
    return 0;
  }
  datum_type_t entry_datum = *datum;
  char first[256];
  // The section name must be on the very first line. get_fields then carries on from the second
  // line of the same stream.
  readline(fp.get(), first, sizeof first);
  Section section = section_of(first);
  double zone = kNaN, dummy = kNaN;
  std::vector<Field> fields = section_fields(section, pps, &zone, &dummy);
  if (section != Section::Unknown) {
    *proj_type = type_of(section);
    // Keywords are off because this reader takes datum and spheroid in separate passes, get_datum
    // and get_spheroid, each of which rewinds the file.
    get_fields(fp.get(), fields, false);
    finish_section(section, pps, zone);
  }
  datum_type_t file_datum = UNKNOWN_DATUM;
  if (section == Section::Sinusoidal) {
    file_datum = entry_datum;
  } else {
    // An unknown section still goes through the datum lines (get_datum names
    // the unknown first line) and the fallback below before it fails.
    file_datum = get_datum(fp.get());
    *spheroid = get_spheroid(fp.get());
  }
  // With no datum in the file, an incoming NAD27 stays NAD27, while an incoming unknown datum
  // becomes WGS84. A sinusoidal section reaches the WGS84 default too when the incoming datum is
  // unknown.
  if (file_datum == UNKNOWN_DATUM) {
    if (entry_datum == UNKNOWN_DATUM) {
      qorPrintWarning("Datum or ellipsoid not found; defaulting to the WGS84 datum.\n");
      file_datum = WGS84_DATUM;
    } else {
      qorPrintWarning("Datum or ellipsoid not found in the projection file.\n"
                      "Using datum specified in the Quorvane config file (%s).\n",
                      datum_toString(entry_datum));
      file_datum = entry_datum;
    }
  }
  *datum = file_datum;
  // By this time *datum and *spheroid have been written, whereas *proj_type and the parameter
  // record are still as the caller passed them.
  if (section == Section::Unknown) {
    if (err)
      *err = new_text("Unknown projection in file '%s': %s\n", name.c_str(), first);
    return 0;
  }
  // This is only a warning: the datum from the file is kept and the call still succeeds.
  if (iequals(trim_right(first), "[Universal Transverse Mercator]") && *datum != WGS84_DATUM)
    qorPrintWarning("Datum other than WGS84 specified with a UTM map projection,\n"
                    "hence it is no longer technically a UTM projection. The datum\n"
                    "specified is %s, so the map projection can now be viewed\n"
                    "as \"%s Transverse Mercator\".\n",
                    datum_toString(*datum), datum_toString(*datum));
  return 1;
}

// Reads everything in a single pass and reports problems through qorPrintError, having no status
// to return. *datum and *spheroid keep the caller's values when the file gives none, so they must
// be set before the call.
void read_proj_file(const char *file, project_parameters_t *pps, projection_type_t *proj_type,
                    datum_type_t *datum, spheroid_type_t *spheroid) {
  std::string name = file ? file : "";
  File fp(fopen_proj_file(name.c_str(), "r"));
  if (!fp)
    qorPrintError("Couldn't open projection file: %s\n", name.c_str());
  char first[256];
  // An empty file leaves an empty first line, which matches no section and is reported as an
  // unknown projection.
  if (!fgets(first, sizeof first, fp.get()))
    first[0] = '\0';
  std::string line1(trim_right(first));
  Section section = section_of(line1);
  // Mercator and equidistant files are refused here although parse_proj_args_file accepts them.
  if (section == Section::Unknown || section == Section::Mercator || section == Section::Eqc)
    qorPrintError("Unknown projection in file '%s': %s\n", name.c_str(), line1.c_str());

  double zone = kNaN, dummy = kNaN, datum_value = kNaN, spheroid_value = kNaN;
  std::vector<Field> fields = section_fields(section, pps, &zone, &dummy);
  if (section != Section::Sinusoidal) {
    // Both targets are local doubles that start as NaN, so the checks below can tell a missing key
    // from a given one.
    fields.push_back({{"Datum"}, &datum_value});
    fields.push_back({{"Spheroid"}, &spheroid_value});
  }
  get_fields(fp.get(), fields, true);
  finish_section(section, pps, zone);
  *proj_type = type_of(section);
  // The range is checked before the cast, so a number outside the enumeration, such as a negative
  // one, is ignored and the caller's datum stays.
  if (!std::isnan(datum_value) && datum_value >= 0 &&
      datum_value <= static_cast<int>(UNKNOWN_DATUM))
    *datum = static_cast<datum_type_t>(static_cast<int>(datum_value));
  if (!std::isnan(spheroid_value) && spheroid_value >= 0 &&
      spheroid_value <= static_cast<int>(UNKNOWN_SPHEROID))
    *spheroid = static_cast<spheroid_type_t>(static_cast<int>(spheroid_value));
}

// The result is a string literal and must not be freed. Types that have no file section reach the
// error at the end.
const char *bracketed_projection_name(projection_type_t proj_type) {
  switch (proj_type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return "[Universal Transverse Mercator]";
  case POLAR_STEREOGRAPHIC:
    return "[Polar Stereographic]";
  case ALBERS_EQUAL_AREA:
    return "[Albers Conical Equal Area]";
  case LAMBERT_CONFORMAL_CONIC:
    return "[Lambert Conformal Conic]";
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    return "[Lambert Azimuthal Equal Area]";
  case MERCATOR:
    return "[Mercator]";
  case EQUI_RECTANGULAR:
    return "[Equirectangular]";
  case EQUIDISTANT:
    return "[Equidistant]";
  case SINUSOIDAL:
    return "[Sinusoidal]";
  default:
    break;
  }
  qorPrintError("projection_name: illegal projection type!");
}
