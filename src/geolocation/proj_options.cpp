// Projection options of the geocoding command line, and the projection file
// they can write.

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "qor_meta.h"

namespace {

// Stands for a whole number that was not given. proj_project.cpp compares a UTM zone with the same
// value to choose between a zone and a central meridian, so the two constants must stay equal.
constexpr int kUnsetInt = -999999999;
constexpr double kNaN = __builtin_nan("");

// Whether the option parser prints its warnings about missing arguments and
// repeated options.
int print_warn = 1;

// Exact, case-sensitive match of the whole argument, so "-PT" or "--lat0=5" finds nothing.
bool is_one_of(const char *arg, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (strcmp(arg, n) == 0)
      return true;
  return false;
}

// Removes argv[start..end] (inclusive) by moving the later ones down.
void remove_range(int start, int end, int *argc, char **argv) {
  // A range outside the list leaves argv and *argc untouched.
  if (start < 0 || end < start || end >= *argc)
    return;
  // With five arguments, start 1 and end 2, count is 2: slots 3 and 4 move to 1 and 2, *argc
  // becomes 3 and slot 3 becomes NULL. Only the pointers move; the strings are neither copied nor
  // freed.
  int count = end - start + 1;
  for (int i = start; i + count < *argc; ++i)
    argv[i] = argv[i + count];
  *argc -= count;
  // Keeps the NULL that ends an argv list. The slot exists because at least one entry was just
  // dropped.
  argv[*argc] = nullptr;
}

// These lists live as long as the program. That matters because copying an initializer_list, as
// the Opt table further down does, copies a reference to the strings and not the strings
// themselves.
const std::initializer_list<const char *> kReadFile = {"-rpf", "-read-proj-file",
                                                       "--read-proj-file"};
const std::initializer_list<const char *> kProjectTo = {"-pt", "-project-to", "--project-to"};
const std::initializer_list<const char *> kProjection = {"--projection", "-projection", "-p"};
const std::initializer_list<const char *> kWriteFile = {"-wpf", "-write-proj-file",
                                                        "--write-proj-file"};
const std::initializer_list<const char *> kLat0 = {
    "--center-latitude",   "-center-latitude", "--latitude-of-origin",
    "-latitude-of-origin", "--lat0",           "-lat0"};
const std::initializer_list<const char *> kLon0 = {"--central-meridian", "-central-meridian",
                                                   "-lon0", "--lon0"};
const std::initializer_list<const char *> kPlat1 = {
    "--first-standard-parallel", "-first-standard-parallel", "--plat1", "-plat1"};
const std::initializer_list<const char *> kPlat2 = {
    "--second-standard-parallel", "-second-standard-parallel", "--plat2", "-plat2"};
const std::initializer_list<const char *> kFalseEasting = {"--false-easting"};
const std::initializer_list<const char *> kFalseNorthing = {"--false-northing"};

// Fixed notation with ten decimals, independent of the locale: 0.1 becomes "0.1000000000". Unlike
// proj_number this rounds, so a value with more decimals does not read back exactly.
std::string fmt10(double v) {
  if (std::isnan(v))
    return "nan";
  if (std::isinf(v))
    return v < 0 ? "-inf" : "inf";
  // The longest finite double takes a sign, 309 digits, a point and ten decimals, 321 characters
  // in all, so the conversion cannot run out of room and its error code needs no check.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
  return std::string(buf, res.ptr);
}

// Whether a projection file can be written for a type.
bool writable(projection_type_t type) {
  // Has to agree with the cases of projection_file_text: a type accepted here but without a case
  // there would give a file holding just its name and datum.
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
  case POLAR_STEREOGRAPHIC:
  case ALBERS_EQUAL_AREA:
  case LAMBERT_CONFORMAL_CONIC:
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
  case EQUI_RECTANGULAR:
  case EQUIDISTANT:
  case SINUSOIDAL:
    return true;
  default:
    return false;
  }
}

std::string projection_file_text(projection_type_t type, const project_parameters_t &p,
                                 datum_type_t datum) {
  // The layout is one line with the bracketed name, then key=value lines, and the datum last.
  // Fields that were never set are written as "nan", and an unset zone as -999999999.
  std::string t = std::string(bracketed_projection_name(type)) + "\n";
  auto line = [&t](const char *key, double v) { t += std::string(key) + "=" + fmt10(v) + "\n"; };
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    line("Scale Factor", p.utm.scale_factor);
    line("Central Meridian", p.utm.lon0);
    line("Latitude of Origin", p.utm.lat0);
    line("False Easting", p.utm.false_easting);
    line("False Northing", p.utm.false_northing);
    t += "Zone=" + std::to_string(p.utm.zone) + "\n";
    break;
  // The keys are not spelled alike for all types: this one writes "First Standard Parallel", the
  // conic types "First standard parallel". They are part of the file format, so keep them in step
  // with whatever reads the file.
  case POLAR_STEREOGRAPHIC:
    line("First Standard Parallel", p.ps.slat);
    line("Central Meridian", p.ps.slon);
    line("False Easting", p.ps.false_easting);
    line("False Northing", p.ps.false_northing);
    t += "Northern Projection=" + std::to_string(p.ps.is_north_pole) + "\n";
    break;
  case ALBERS_EQUAL_AREA:
    line("First standard parallel", p.albers.std_parallel1);
    line("Second standard parallel", p.albers.std_parallel2);
    line("Central Meridian", p.albers.center_meridian);
    line("Latitude of Origin", p.albers.orig_latitude);
    line("False Easting", p.albers.false_easting);
    line("False Northing", p.albers.false_northing);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    line("First standard parallel", p.lamcc.plat1);
    line("Second standard parallel", p.lamcc.plat2);
    line("Central Meridian", p.lamcc.lon0);
    line("Latitude of Origin", p.lamcc.lat0);
    line("False Easting", p.lamcc.false_easting);
    line("False Northing", p.lamcc.false_northing);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    line("Central Meridian", p.lamaz.center_lon);
    line("Latitude of Origin", p.lamaz.center_lat);
    line("False Easting", p.lamaz.false_easting);
    line("False Northing", p.lamaz.false_northing);
    break;
  case EQUI_RECTANGULAR:
    line("Central Meridian", p.eqr.central_meridian);
    line("Latitude of Origin", p.eqr.orig_latitude);
    line("False Easting", p.eqr.false_easting);
    line("False Northing", p.eqr.false_northing);
    break;
  // Just two parameters, the same two that eqc_projection_desc puts into its PROJ definition.
  case EQUIDISTANT:
    line("Central Meridian", p.eqc.central_meridian);
    line("Latitude of Origin", p.eqc.orig_latitude);
    break;
  case SINUSOIDAL:
    line("Longitude center", p.sin.longitude_center);
    line("False Easting", p.sin.false_easting);
    line("False Northing", p.sin.false_northing);
    // The sphere too, so that the file reads back into the same projection.
    line("Sphere", p.sin.sphere);
    break;
  default:
    break;
  }
  t += std::string("datum=") + datum_toString(datum) + "\n";
  return t;
}

void write_projection_file(const char *name, projection_type_t type, const project_parameters_t &p,
                           datum_type_t datum) {
  // Check the type before anything is created: no half-written files.
  if (type == MERCATOR)
    qorPrintError("write_args: illegal projection type!");
  // Both checks count on qorPrintError not returning; otherwise the code would go on to write a
  // file for a type it has no fields for.
  if (!writable(type))
    qorPrintError("projection_name: illegal projection type!");
  // The whole text is built in memory before the file is opened, so an existing file is truncated
  // only once its replacement is complete.
  std::string text = projection_file_text(type, p, datum);
  qorPrintStatus("Projection file \"%s\" written.\n", name);
  FILE *fp = FOPEN(name, "w");
  if (!fp)
    return;
  FWRITE(text.data(), 1, text.size(), fp);
  FCLOSE(fp);
}

// Reads the number after the option at argv[*i]; advances *i to it.
bool number_after(int *i, int argc, char **argv, double *value) {
  int found = 0;
  return parse_double_option(i, argc, argv, &found, value) != 0;
}

bool int_after(int *i, int argc, char **argv, int *value) {
  int found = 0;
  return parse_int_option(i, argc, argv, &found, value) != 0;
}

// A new record starts with every UTM field unset (the other members are set
// in full by whichever form fills them).
void set_unset(project_parameters_t *p) {
  // The order follows the members of the UTM record: the integer zone first, then five doubles.
  // NaN marks a double as not given, since 0 is a valid latitude, longitude or offset.
  p->utm = {kUnsetInt, kNaN, kNaN, kNaN, kNaN, kNaN};
}

// What parse_projection_args hands back besides the filled record. The caller uses `last` to know
// how much of argv to remove, and `write_option` to know whether it still has to look for the
// write option elsewhere.
struct Parsed {
  bool ok = true;
  int last = -1;             // index of the last projection option argument
  std::string write_file;    // -wpf file met among the projection options
  bool write_option = false; // -wpf met among the projection options
};

// Reads the options of one projection, starting after its name at `i`.
Parsed parse_projection_args(const std::string &name, int i, int argc, char **argv,
                             project_parameters_t *p, projection_type_t *type) {
  Parsed r;
  // With no options after it, the projection name itself is the last argument used. For "-p utm in
  // out" with the name at index 2, i is 3 and last is 2.
  r.last = i - 1;
  bool north = false, south = false;
  int zone = kUnsetInt;

  // Fields and their options by projection.
  struct Opt {
    std::initializer_list<const char *> names;
    double *field;
  };
  // Maps option names to the record fields they fill. An option that a projection has no entry for
  // is not an error; it simply ends the projection's options.
  std::vector<Opt> opts;
  if (name == "utm") {
    *type = UNIVERSAL_TRANSVERSE_MERCATOR;
    // All doubles start as NaN so that the checks after the loop can tell a missing option from a
    // given 0. Each branch below does this for its own record.
    p->utm = {kUnsetInt, kNaN, kNaN, kNaN, kNaN, kNaN};
    opts = {{kLat0, &p->utm.lat0}, {kLon0, &p->utm.lon0}};
  } else if (name == "ps") {
    *type = POLAR_STEREOGRAPHIC;
    // The 0 in the middle is the integer pole flag. It is only a placeholder, as the flag is
    // always worked out after the loop.
    p->ps = {kNaN, kNaN, 0, kNaN, kNaN};
    opts = {{kPlat1, &p->ps.slat},
            {kLon0, &p->ps.slon},
            {kFalseEasting, &p->ps.false_easting},
            {kFalseNorthing, &p->ps.false_northing}};
  } else if (name == "lamcc") {
    *type = LAMBERT_CONFORMAL_CONIC;
    p->lamcc = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    opts = {{kPlat1, &p->lamcc.plat1},
            {kPlat2, &p->lamcc.plat2},
            {kLat0, &p->lamcc.lat0},
            {kLon0, &p->lamcc.lon0},
            {kFalseEasting, &p->lamcc.false_easting},
            {kFalseNorthing, &p->lamcc.false_northing}};
  } else if (name == "lamaz") {
    *type = LAMBERT_AZIMUTHAL_EQUAL_AREA;
    p->lamaz = {kNaN, kNaN, kNaN, kNaN};
    opts = {{kLat0, &p->lamaz.center_lat},
            {kLon0, &p->lamaz.center_lon},
            {kFalseEasting, &p->lamaz.false_easting},
            {kFalseNorthing, &p->lamaz.false_northing}};
  } else if (name == "albers") {
    *type = ALBERS_EQUAL_AREA;
    p->albers = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    opts = {{kPlat1, &p->albers.std_parallel1},        {kPlat2, &p->albers.std_parallel2},
            {kLat0, &p->albers.orig_latitude},         {kLon0, &p->albers.center_meridian},
            {kFalseEasting, &p->albers.false_easting}, {kFalseNorthing, &p->albers.false_northing}};
  } else if (name == "equirectangular") {
    *type = EQUI_RECTANGULAR;
    p->eqr = {kNaN, kNaN, kNaN, kNaN};
    opts = {{kLat0, &p->eqr.orig_latitude},
            {kLon0, &p->eqr.central_meridian},
            {kFalseEasting, &p->eqr.false_easting},
            {kFalseNorthing, &p->eqr.false_northing}};
  }

  // Takes options in any order and stops at the first argument it does not know. In "-p utm --zone
  // 6 in out" it uses "--zone" and "6" and stops at "in", which stays for the caller.
  for (; i < argc; ++i) {
    const char *arg = argv[i];
    bool matched = false;
    for (const Opt &o : opts) {
      if (is_one_of(arg, o.names)) {
        matched = true;
        // On success i rests on the number, so the loop's own increment moves on to the next
        // option. A missing or unreadable number fails the whole projection.
        if (!number_after(&i, argc, argv, o.field)) {
          r.ok = false;
          return r;
        }
        break;
      }
    }
    // The matched test keeps an argument from being handled twice. It matters most after an option
    // has advanced i, while arg still points at the option's name.
    if (!matched && name == "utm" && is_one_of(arg, {"--zone", "-zone", "-z"})) {
      matched = true;
      if (!int_after(&i, argc, argv, &zone)) {
        r.ok = false;
        return r;
      }
    }
    if (!matched && name == "ps" && is_one_of(arg, {"--north-pole", "-n"})) {
      matched = true;
      // The poles exclude each other and may be given only once, so "-n -s" fails just as "-n -n"
      // does.
      if (north || south) {
        if (print_warn)
          qorPrintWarning("Option occurs twice: %s\n", arg);
        r.ok = false;
        return r;
      }
      north = true;
    }
    if (!matched && name == "ps" && is_one_of(arg, {"--south-pole", "-s"})) {
      matched = true;
      if (north || south) {
        if (print_warn)
          qorPrintWarning("Pole specified twice.\n");
        r.ok = false;
        return r;
      }
      south = true;
    }
    if (!matched && is_one_of(arg, kWriteFile)) {
      matched = true;
      // Set even when the file name is missing, which stops the caller from searching the
      // remaining arguments for the write option a second time.
      r.write_option = true;
      if (i + 1 < argc) {
        r.write_file = argv[++i];
      } else if (print_warn) {
        qorPrintWarning("No argument specified for option: %s\n", arg);
      }
    }
    if (!matched)
      break;
    // Comes after i has moved past any value, so the value is removed together with its option.
    r.last = i;
  }

  if (name == "utm") {
    // Stays at the unset value when no zone was given. The description is then built from the
    // central meridian instead.
    p->utm.zone = zone;
  } else if (name == "ps") {
    // Both the latitude of true scale and the central meridian are required. The failure carries
    // no message of its own here.
    if (std::isnan(p->ps.slat) || std::isnan(p->ps.slon))
      r.ok = false;
    // An explicit pole wins; without one the sign of the standard parallel decides. 70 gives the
    // north pole, -71 the south pole, and 0 counts as south.
    p->ps.is_north_pole = north ? 1 : (south ? 0 : (p->ps.slat > 0 ? 1 : 0));
  } else if (name == "lamcc") {
    // The latitude of origin may be left out only when both standard parallels are given. With
    // parallels 40 and 50 and a meridian it stays NaN and the parse succeeds; with just one
    // parallel it fails with this warning.
    if (std::isnan(p->lamcc.lat0) && (std::isnan(p->lamcc.plat1) || std::isnan(p->lamcc.plat2))) {
      qorPrintWarning("Latitude of origin not specified.  If the latitude\n"
                      "of origin is not specified, then the image center will be used\n"
                      "instead ...but only if the first and second standard parallels\n"
                      "WERE specified ...and they were not.\n");
      r.ok = false;
    } else if (std::isnan(p->lamcc.plat1) || std::isnan(p->lamcc.plat2) ||
               std::isnan(p->lamcc.lon0)) {
      r.ok = false;
    }
  } else if (name == "lamaz") {
    // Only the central meridian is required. A missing latitude stays NaN in the record, and the
    // caller has to replace it before projecting.
    if (std::isnan(p->lamaz.center_lon))
      r.ok = false;
    else if (std::isnan(p->lamaz.center_lat))
      qorPrintStatus("Latitude of origin (point of tangency) not specified.  Image\n"
                     "center will be used instead.\n");
  } else if (name == "albers") {
    if (std::isnan(p->albers.std_parallel1) || std::isnan(p->albers.std_parallel2) ||
        std::isnan(p->albers.center_meridian))
      r.ok = false;
    else if (std::isnan(p->albers.orig_latitude))
      qorPrintWarning("Latitude of origin not specified.  Image center\n"
                      "will be utilized instead.\n");
  }
  return r;
}

// Type, datum and parameters of a reference product's metadata.
void projection_from_reference(const char *file, project_parameters_t *p,
                               projection_type_t *proj_type, datum_type_t *datum) {
  // The caller receives copies of the type, datum and parameters, so the metadata can be freed
  // before returning.
  meta_parameters *meta = meta_read(file);
  // Covers a file that cannot be read as well as one without a projection block. The lines after
  // this rely on qorPrintError not returning.
  if (!meta || !meta->projection) {
    if (meta)
      meta_free(meta);
    qorPrintError("Reference (%s) does not have map projection information\n", file);
  }
  *proj_type = meta->projection->type;
  *datum = meta->projection->datum;
  *p = meta->projection->param;
  meta_free(meta);
}

// Lets a failing path free the record and return NULL in one statement.
project_parameters_t *fail(project_parameters_t *p) {
  FREE(p);
  return nullptr;
}

} // namespace

// Silences the warnings about missing arguments and repeated poles. Others, such as the one for an
// unknown projection, are printed regardless.
void set_options_testing(int is_testing) {
  print_warn = !is_testing;
}

// Returns a record that the caller must free, or NULL when no projection option was found or its
// arguments were not usable. argv is shortened only once the projection has been accepted, so
// after a NULL it is unchanged.
project_parameters_t *parse_projection_options(int *argc, char **argv[],
                                               projection_type_t *proj_type, datum_type_t *datum,
                                               spheroid_type_t *spheroid,
                                               int *did_write_proj_file) {
  if (did_write_proj_file)
    *did_write_proj_file = 0;
  auto *p = static_cast<project_parameters_t *>(MALLOC(sizeof(project_parameters_t)));
  std::memset(p, 0, sizeof *p);
  set_unset(p);
  char **av = *argv;

  // The first of the three kinds of projection option wins. Later ones are not looked at and stay
  // in argv.
  int at = -1;
  for (int i = 0; i < *argc && at < 0; ++i)
    if (is_one_of(av[i], kReadFile) || is_one_of(av[i], kProjectTo) ||
        is_one_of(av[i], kProjection))
      at = i;
  if (at < 0)
    return fail(p);
  if (at + 1 >= *argc) {
    if (print_warn)
      qorPrintWarning("No argument specified for option: %s\n", av[at]);
    return fail(p);
  }

  // Covers the option and its one value, which is all that the file, reference and geographic
  // forms use.
  int last = at + 1;
  std::string write_file;
  bool write_option = false;
  const char *option = av[at];
  const char *value = av[at + 1];
  // Only this form and the geographic one are given the chance to set *spheroid. The reference
  // form sets the type and datum but leaves the spheroid alone.
  if (is_one_of(option, kReadFile)) {
    char *err = nullptr;
    if (!parse_proj_args_file(value, p, proj_type, datum, spheroid, &err)) {
      // The message is copied so that the allocated one can be freed before the fatal call.
      std::string text = err ? err : "";
      FREE(err);
      qorPrintError("%s", text.c_str());
    }
  } else if (is_one_of(option, kProjectTo)) {
    projection_from_reference(value, p, proj_type, datum);
  } else {
    std::string name = value;
    if (name == "geographic" || name == "latlon") {
      *proj_type = LAT_LONG_PSEUDO_PROJECTION;
      *datum = WGS84_DATUM;
      *spheroid = WGS84_SPHEROID;
    } else if (name == "utm" || name == "ps" || name == "lamcc" || name == "lamaz" ||
               name == "albers" || name == "equirectangular") {
      // Sets the type and the parameters but not the datum. *datum keeps the caller's value and
      // goes into a written projection file, so it must be set before this call.
      Parsed r = parse_projection_args(name, at + 2, *argc, av, p, proj_type);
      if (!r.ok)
        return fail(p);
      last = r.last;
      write_file = r.write_file;
      write_option = r.write_option;
    } else {
      qorPrintWarning("Unknown projection: %s\n", value);
      return fail(p);
    }
  }
  // Done before the search for the write option, which therefore sees only arguments the
  // projection did not use.
  remove_range(at, last, argc, av);

  // The write option may also stand apart from the projection, even before it. Only the first one
  // counts.
  if (!write_option) {
    for (int i = 0; i < *argc; ++i) {
      if (!is_one_of(av[i], kWriteFile))
        continue;
      write_option = true;
      if (i + 1 < *argc) {
        write_file = av[i + 1];
        remove_range(i, i + 1, argc, av);
      } else {
        // The warning comes before the removal, because afterwards slot i no longer holds the
        // option.
        if (print_warn)
          qorPrintWarning("No argument specified for option: %s\n", av[i]);
        remove_range(i, i, argc, av);
      }
      break;
    }
  }
  // An empty name means that no file was asked for, or that its name was missing.
  if (!write_file.empty()) {
    if (did_write_proj_file)
      *did_write_proj_file = 1;
    write_projection_file(write_file.c_str(), *proj_type, *p, *datum);
  }
  return p;
}

// The list of names must end with a null pointer, or the loop reads past the arguments. Every
// occurrence of every name is removed, and the result is 1 if there was at least one.
int extract_flags(int *argc, char **argv[], ...) {
  std::vector<const char *> names;
  va_list ap;
  va_start(ap, argv);
  while (const char *n = va_arg(ap, const char *))
    names.push_back(n);
  va_end(ap);
  int found = 0;
  char **av = *argv;
  for (int i = 0; i < *argc;) {
    bool match = false;
    for (const char *n : names)
      match = match || strcmp(av[i], n) == 0;
    // i stays put after a removal because the next argument has moved into its slot. Advancing
    // would skip the second of two flags in a row.
    if (match) {
      remove_range(i, i, argc, av);
      found = 1;
    } else {
      ++i;
    }
  }
  return found;
}

// UNKNOWN_DATUM means that no datum was given, or that its value was missing. Only the first datum
// option is read and removed.
datum_type_t parse_datum_option(int *argc, char **argv[]) {
  char **av = *argv;
  for (int i = 0; i < *argc; ++i) {
    if (!is_one_of(av[i], {"--datum", "-datum"}))
      continue;
    if (i + 1 >= *argc) {
      if (print_warn)
        qorPrintWarning("No argument specified for option: %s\n", av[i]);
      remove_range(i, i, argc, av);
      return UNKNOWN_DATUM;
    }
    std::string name = av[i + 1];
    remove_range(i, i + 1, argc, av);
    if (strcasecmp(name.c_str(), "WGS84") == 0)
      return WGS84_DATUM;
    // The name of the Clarke 1866 ellipsoid is accepted as another way to ask for NAD27.
    if (strcasecmp(name.c_str(), "NAD27") == 0 || strcasecmp(name.c_str(), "clrk66") == 0)
      return NAD27_DATUM;
    if (strcasecmp(name.c_str(), "NAD83") == 0)
      return NAD83_DATUM;
    if (strcasecmp(name.c_str(), "HUGHES") == 0)
      return HUGHES_DATUM;
    // A name that is not recognised yields WGS84 and not UNKNOWN_DATUM, so the caller sees it as a
    // chosen datum.
    qorPrintWarning("Unknown Datum: %s.  Using WGS84.\n", name.c_str());
    return WGS84_DATUM;
  }
  return UNKNOWN_DATUM;
}

resample_method_t parse_resample_method_option(int *argc, char **argv[]) {
  char **av = *argv;
  // The bound requires a following argument, so an option at the very end is left in argv and the
  // default applies.
  for (int i = 0; i + 1 < *argc; ++i) {
    if (!is_one_of(av[i], {"--resample-method", "-resample-method"}))
      continue;
    std::string word = av[i + 1];
    remove_range(i, i + 1, argc, av);
    if (strcasecmp(word.c_str(), "nearest_neighbor") == 0)
      return RESAMPLE_NEAREST_NEIGHBOR;
    if (strcasecmp(word.c_str(), "bicubic") == 0)
      return RESAMPLE_BICUBIC;
    // Any other word, "bilinear" included, selects bilinear without a warning.
    return RESAMPLE_BILINEAR;
  }
  return RESAMPLE_BILINEAR;
}

// Each step shortens argv for the next one. *datum is always overwritten, with UNKNOWN_DATUM when
// the option is absent, so calling this after parse_projection_options would discard a datum taken
// from a file or reference.
void parse_other_options(int *argc, char **argv[], double *height, double *pixel_size,
                         datum_type_t *datum, resample_method_t *resample_method, int *force,
                         char **band) {
  *datum = parse_datum_option(argc, argv);
  char **av = *argv;
  for (int i = 0; i + 1 < *argc; ++i) {
    if (!is_one_of(av[i], {"-band", "--band"}))
      continue;
    // The caller owns the copy. *band is not touched when the option is absent, so it should be
    // set beforehand; with a NULL band the option is still removed.
    if (band)
      *band = STRDUP(av[i + 1]);
    remove_range(i, i + 1, argc, av);
    break;
  }
  extract_double_options(argc, argv, height, "--height", "-height", "-h", nullptr);
  extract_double_options(argc, argv, pixel_size, "--pixel-size", "-pixel-size", "-pix", "-ps",
                         nullptr);
  *resample_method = parse_resample_method_option(argc, argv);
  *force = extract_flags(argc, argv, "--force", "-force", "-f", nullptr);
}
