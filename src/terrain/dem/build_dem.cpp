// Assembly of the DEM for a terrain correction: a single DEM file as it is,
// or the DEMs of a directory tree (or of a list of directory trees) whose
// footprint overlaps the SAR image, mosaicked into one UTM DEM; and the cut
// of a very large DEM down to the part around the SAR image.

#include "terrain_correct.h"

#include "dem_search.h"

#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "caplib.h"
#include "geolocate.h"
#include "libqor_proj.h"
#include "log.h"
#include "qor_geocode.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "recovery.h"
#include "trim.h"
#include "named_files.h"

namespace {

// Each byte passes through unsigned char because tolower is undefined for a negative value, which
// a plain char may hold for a byte outside ASCII.
std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A null from findExt becomes an empty string. Lower-casing keeps the length, and process relies
// on that when it cuts ext.size() characters off the path as it was spelled.
std::string known_ext(const char *name) {
  const char *e = findExt(name);
  return e ? lower(e) : std::string();
}

// Latitudes and longitudes of a record's four corners, in order round the
// image: from its location block where that holds all four, else from its
// geolocation. False when a corner cannot be placed.
bool corners_lat_lon(meta_parameters *meta, double *lat, double *lon) {
  if (const meta_location *l = meta->location) {
    // Neighbours in the array are neighbours on the outline. Swapping the last two would turn the
    // quadrilateral into a crossed figure and spoil the edge tests in dem_overlaps_sar.
    const double la[4] = {l->lat_start_near_range, l->lat_start_far_range, l->lat_end_far_range,
                          l->lat_end_near_range};
    const double lo[4] = {l->lon_start_near_range, l->lon_start_far_range, l->lon_end_far_range,
                          l->lon_end_near_range};
    const auto finite = [](double v) { return std::isfinite(v); };
    // One non-finite value drops the whole block, so stored and computed corners are not mixed.
    if (std::all_of(la, la + 4, finite) && std::all_of(lo, lo + 4, finite)) {
      std::copy(la, la + 4, lat);
      std::copy(lo, lo + 4, lon);
      return true;
    }
  }
  if (!meta->projection && !meta->sar && !meta->transform && !meta->airsar && !meta->uavsar &&
      !meta->latlon)
    return false; // nothing else to place it by
  // Counts from a header: an image of no line or no sample has no corners
  // (and a count of INT_MIN has no last line).
  if (meta->general->line_count < 1 || meta->general->sample_count < 1)
    return false;
  const int L = meta->general->line_count - 1, S = meta->general->sample_count - 1;
  // Line and sample pairs, in the same round order as the location block: for 100 lines of 50
  // samples (0,0), (0,49), (99,49), (99,0).
  const int ls[4][2] = {{0, 0}, {0, S}, {L, S}, {L, 0}};
  for (int c = 0; c < 4; ++c)
    if (meta_get_latLon(meta, ls[c][0], ls[c][1], 0.0, &lat[c], &lon[c]) != 0)
      return false;
  return true;
}

// Corners of a record in UTM coordinates of a zone, closed by a fifth point.
bool footprint_utm(meta_parameters *meta, int zone, double *x, double *y) {
  double lat[4], lon[4];
  if (!corners_lat_lon(meta, lat, lon))
    return false;
  // The zone comes from the caller, not from the corner's own longitude, so that two footprints
  // can be compared in one coordinate system.
  for (int c = 0; c < 4; ++c)
    latLon2UTM_zone(lat[c], lon[c], 0.0, zone, &x[c], &y[c]);
  // With the ring closed, edge i runs from point i to point i + 1 for i up to 3, and no loop has
  // to wrap its index.
  x[4] = x[0];
  y[4] = y[0];
  return true;
}

// Writes the computed centre into the caller's record, so a second call returns at once. When the
// geolocation fails the record stays as it was. The longitude is what the choice of UTM zone rests
// on.
void fill_centre(meta_parameters *meta) {
  if (meta_is_valid_double(meta->general->center_longitude))
    return;
  double lat = 0, lon = 0;
  if (meta_get_latLon(meta, meta->general->line_count / 2, meta->general->sample_count / 2, 0.0,
                      &lat, &lon) != 0)
    return;
  meta->general->center_latitude = lat;
  meta->general->center_longitude = lon;
}

// The cause of a failed read of a DEM's metadata, for the warning that skips
// it: the message without its frame, and without the word that marks a
// failed run in a log (the run goes on).
std::string skip_cause(const std::string &message) {
  // For example "** Error: Cannot open x" followed by a newline loses the newline, then the stars
  // and the space, then the prefix, and comes out as "Cannot open x".
  std::string cause = message;
  while (!cause.empty() && std::isspace(static_cast<unsigned char>(cause.back())))
    cause.pop_back();
  std::size_t start = cause.find_first_not_of(" *");
  // A message of nothing but spaces and stars is erased whole here and gets the stock text at the
  // end.
  cause.erase(0, start == std::string::npos ? cause.size() : start);
  for (const char *prefix : {"Error: ", "ERROR: "})
    if (cause.rfind(prefix, 0) == 0)
      cause.erase(0, std::strlen(prefix));
  // Both words have five letters, and the lower-case replacement cannot match the search again, so
  // the inner loop ends.
  for (const char *word : {"Error", "ERROR"})
    for (std::size_t at; (at = cause.find(word)) != std::string::npos;)
      cause.replace(at, 5, "error");
  if (cause.empty())
    cause = "its metadata cannot be read.";
  return cause;
}

// State shared by the whole recursion. The list and both counters belong to
// find_overlapping_dems_dir; count is the number of list slots in use, and n_seen the number of
// .img files found with metadata beside them, overlapping or not.
struct Walk {
  meta_parameters *meta_sar;
  char **list;
  int *count;
  int *n_seen;
};

void process(const std::string &path, const std::string &entry, int depth, Walk &w);

void process_dir(const std::string &dir, int depth, Walk &w) {
  DIR *d = opendir(dir.c_str());
  if (!d) {
    qorPrintStatus("  Cannot open %s\n", dir.c_str());
    return;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  // The directory is read to its end and closed before any entry is processed, so the recursion
  // holds no open handle per level.
  closedir(d);
  std::sort(names.begin(), names.end()); // the same order on every system
  for (const std::string &name : names) {
    const std::string joined = dir + "/" + name;
    // A path of 1024 characters and its terminator just fill one 1025-byte slot of the list, so
    // nothing longer may reach process.
    if (joined.size() > 1024) {
      qorPrintWarning("dirwalk: name %s/%s exceeds buffersize.\n", dir.c_str(), name.c_str());
      continue;
    }
    process(joined, name, depth, w);
  }
}

void process(const std::string &path, const std::string &entry, int depth, Walk &w) {
  const std::string indent(static_cast<size_t>(depth) * 3, ' ');
  struct stat st;
  // lstat describes a link itself, where stat would describe its target; the branch for links
  // depends on that.
  if (lstat(path.c_str(), &st) != 0) {
    qorPrintStatus("  Cannot access: %s\n", path.c_str());
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) {
      qorPrintStatus("  Cannot access: %s\n", path.c_str());
      return;
    }
    // Not following directory links keeps a link to a parent directory from sending the walk round
    // in a circle. A link to a file is judged by its target.
    if (S_ISDIR(target.st_mode)) {
      qorPrintStatus("  %s%s/ (link to a directory, not followed)\n", indent.c_str(),
                     entry.c_str());
      return;
    }
    st = target;
  }
  if (S_ISDIR(st.st_mode)) {
    qorPrintStatus("  %s%s/\n", indent.c_str(), entry.c_str());
    // Entries of the starting directory have depth 0, so the contents of a directory nested
    // exactly QOR_DEM_WALK_MAX_DEPTH levels down are still searched.
    if (depth + 1 > QOR_DEM_WALK_MAX_DEPTH) {
      qorPrintWarning("Directories nested deeper than %d levels are not searched: %s\n",
                      QOR_DEM_WALK_MAX_DEPTH, path.c_str());
      return;
    }
    process_dir(path, depth + 1, w);
    return;
  }
  const std::string ext = known_ext(path.c_str());
  if (ext != ".img" && ext != ".meta" && ext != ".ddr") {
    qorPrintStatus("  %s%s (ignored)\n", indent.c_str(), entry.c_str());
    return;
  }
  // Metadata files pass without a message, since they are looked up from the .img they belong to.
  if (ext != ".img")
    return;
  if (!S_ISREG(st.st_mode)) {
    qorPrintWarning("Skipping %s: it is not a regular file.\n", path.c_str());
    return;
  }
  // The DEM's metadata beside it: a .img alone (an ENVI image, say) or with a
  // .meta that is not a regular file is no DEM of ours.
  const std::string base = path.substr(0, path.size() - ext.size());
  struct stat meta_st;
  // stat follows links, so a link to a regular metadata file is accepted as well.
  const auto regular = [&meta_st](const std::string &name) {
    return stat(name.c_str(), &meta_st) == 0 && S_ISREG(meta_st.st_mode);
  };
  if (is_special_file((base + ".meta").c_str())) {
    qorPrintWarning("Skipping %s: its metadata file %s.meta is not a regular file.\n", path.c_str(),
                    base.c_str());
    return;
  }
  if (!regular(base + ".meta") && !regular(base + ".ddr")) {
    qorPrintWarning("Skipping %s: it has no metadata file (%s.meta) beside it.\n", path.c_str(),
                    base.c_str());
    return;
  }
  // Counted before the image is judged, which lets the caller tell "no overlapping DEMs" from "no
  // DEMs" in its message.
  ++*w.n_seen;
  // One bad file of a folder is skipped, named with its cause, like the
  // pipes and links above: it does not end the search (nor the run).
  const char *verdict = "Not a DEM";
  // run gives false when the work inside ends in a fatal error, and message then holds its text.
  // The lambda reports through verdict, which keeps its first value when the image is of another
  // type.
  qor_fatal_relay relay;
  const bool judged = relay.run([&] {
    const std::unique_ptr<meta_parameters, void (*)(meta_parameters *)> meta(
        meta_read(path.c_str()), meta_free);
    if (meta->general->image_data_type != DEM)
      return;
    double lat[4], lon[4];
    if (const std::string problem = meta_raster_size_problem(meta.get(), path.c_str(), true);
        !problem.empty()) {
      qorPrintWarning("Skipping the DEM %s:\n%s\n", path.c_str(), problem.c_str());
      verdict = "Skipped";
    } else if (!corners_lat_lon(meta.get(), lat, lon)) {
      qorPrintWarning("Skipping the DEM %s: its corners cannot be placed (its metadata has no "
                      "usable projection and no complete corner positions).\n",
                      path.c_str());
      verdict = "Skipped";
    } else {
      verdict = dem_overlaps_sar(meta.get(), w.meta_sar) ? "Overlaps" : "No";
    }
  });
  if (!judged) {
    qorPrintWarning("Skipping %s: %s\n", path.c_str(), skip_cause(relay.message()).c_str());
    verdict = "Skipped";
  }
  qorPrintStatus("  %s%s - %s\n", indent.c_str(), entry.c_str(), verdict);
  // The verdict text doubles as the result: this exact word puts the path on the list, so the two
  // must be changed together.
  if (std::strcmp(verdict, "Overlaps") == 0) {
    // The slot after the last path must stay null as the end mark. Once the list is full the walk
    // goes on, with a warning for each further match.
    if (*w.count < QOR_MAX_DEMS) {
      std::snprintf(w.list[*w.count], 1025, "%s", path.c_str());
      ++*w.count;
    } else {
      qorPrintWarning("Too many DEMS!\n");
    }
  }
}

char **new_dem_list() {
  // One pointer more than there are slots, left null as the end mark. Unused slots are empty
  // strings, so readers stop at the first empty one, while free_dem_list runs on to the null and
  // releases every slot.
  char **list = static_cast<char **>(CALLOC(QOR_MAX_DEMS + 1, sizeof(char *)));
  for (int i = 0; i < QOR_MAX_DEMS; ++i)
    list[i] = static_cast<char *>(CALLOC(1025, 1));
  return list;
}

} // namespace

int try_ext(const char *name, const char *ext) {
  // name + "." + ext, with one dot whether the name ends in one or the
  // extension starts with one
  std::string n = name;
  if (!n.empty() && n.back() == '.')
    n.pop_back();
  if (ext[0] != '.')
    n.push_back('.');
  n.append(ext);
  return fileExists(n.c_str());
}

int lineSegmentsIntersect(double Ax, double Ay, double Bx, double By, double Cx, double Cy,
                          double Dx, double Dy) {
  // A segment of no length crosses nothing; for AB it would also make len zero and the division
  // below meaningless.
  if ((Ax == Bx && Ay == By) || (Cx == Dx && Cy == Dy))
    return 0;
  // A moves to the origin and AB is turned onto the positive x axis; CD then crosses AB if its
  // ends lie on opposite sides of that axis and it cuts the axis between 0 and len. With A (0,0),
  // B (4,0), C (1,-1), D (3,1) the cut is at 3 + (1 - 3) * 1 / 2 = 2, a crossing.
  Bx -= Ax;
  By -= Ay;
  Cx -= Ax;
  Cy -= Ay;
  Dx -= Ax;
  Dy -= Ay;
  const double len = std::sqrt(Bx * Bx + By * By);
  const double cs = Bx / len, sn = By / len;
  // The new x waits in t because the new y still needs the old one.
  double t = Cx * cs + Cy * sn;
  Cy = Cy * cs - Cx * sn;
  Cx = t;
  t = Dx * cs + Dy * sn;
  Dy = Dy * cs - Dx * sn;
  Dx = t;
  // Zero counts as the upper side, so segments on one line do not cross, and past this test Dy -
  // Cy cannot be zero.
  if ((Cy < 0 && Dy < 0) || (Cy >= 0 && Dy >= 0))
    return 0;
  const double x = Dx + (Cx - Dx) * Dy / (Dy - Cy);
  return x >= 0 && x <= len ? 1 : 0;
}

int pnpoly(const double *xp, const double *yp, double x, double y) {
  int c = 0;
  // Counts the edges to the right of the point; an odd number means inside. The half-open y ranges
  // count a shared vertex once and keep level edges out of the division. As point 4 repeats point
  // 0, the first pair is such an edge and adds nothing.
  for (int i = 0, j = 4; i < 5; j = i++)
    if (((yp[i] <= y && y < yp[j]) || (yp[j] <= y && y < yp[i])) &&
        x < (xp[j] - xp[i]) * (y - yp[i]) / (yp[j] - yp[i]) + xp[i])
      c = !c;
  return c;
}

int dem_overlaps_sar(meta_parameters *meta_dem, meta_parameters *meta_sar) {
  fill_centre(meta_dem);
  fill_centre(meta_sar);
  const int zs = utm_zone(meta_sar->general->center_longitude);
  const int zd = utm_zone(meta_dem->general->center_longitude);
  // Zones wrap round the globe: zones 1 and 60 differ by 59, which becomes min(59, 1) = 1, so they
  // count as neighbours. Footprints two or more zones apart are turned down without being
  // projected.
  int dz = std::abs(zs - zd) % 60;
  dz = std::min(dz, 60 - dz);
  if (dz >= 2)
    return 0;
  double sx[5], sy[5], dx[5], dy[5];
  // Both footprints go into the SAR image's zone, even when the DEM's centre lies in the next one.
  // A footprint that cannot be placed counts as no overlap.
  if (!footprint_utm(meta_sar, zs, sx, sy) || !footprint_utm(meta_dem, zs, dx, dy))
    return 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (lineSegmentsIntersect(sx[i], sy[i], sx[i + 1], sy[i + 1], dx[j], dy[j], dx[j + 1],
                                dy[j + 1]))
        return 1;
  // With no edges crossing, the footprints can overlap only if one lies inside the other.
  bool all_dem_in = true, all_sar_in = true;
  for (int i = 0; i < 4; ++i) {
    all_dem_in = all_dem_in && pnpoly(sx, sy, dx[i], dy[i]);
    all_sar_in = all_sar_in && pnpoly(dx, dy, sx[i], sy[i]);
  }
  return all_dem_in || all_sar_in ? 1 : 0;
}

void free_dem_list(char **list) {
  if (!list)
    return;
  for (int i = 0; list[i]; ++i)
    FREE(list[i]);
  FREE(list);
}

// The caller owns the returned list and releases it with free_dem_list; null means that nothing
// overlapped. The number of DEMs seen is added to n_dems_seen, not stored, so the caller must set
// it first.
char **find_overlapping_dems_dir(meta_parameters *meta_sar, const char *dir, int *n_dems_seen) {
  char **list = new_dem_list();
  int count = 0, seen = 0;
  Walk w{meta_sar, list, &count, &seen};
  std::string d = dir;
  // Trailing slashes go because process_dir adds its own; the size test keeps the root directory
  // "/" whole.
  while (d.size() > 1 && d.back() == '/')
    d.pop_back();
  process_dir(d, 0, w);
  *n_dems_seen += seen;
  if (count == 0) {
    if (seen > 0)
      qorPrintStatus("No overlapping DEMs found in: %s\n", dir);
    else
      qorPrintStatus("No DEMs found in: %s\n", dir);
    free_dem_list(list);
    return nullptr;
  }
  qorPrintStatus("Found %d overlapping dem%s:\n", count, count == 1 ? "" : "s");
  for (int i = 0; i < count; ++i)
    qorPrintStatus("  %s\n", list[i]);
  return list;
}

std::vector<std::string> overlapping_dems(meta_parameters *meta_sar, const char *dem_arg) {
  std::vector<std::string> dems;
  int seen = 0;
  if (!is_dir(dem_arg)) {
    qorPrintStatus("%s: file containing directories of DEMs.\n", dem_arg);
    if (!fileExists(dem_arg)) {
      // stat tells a path that does not exist from one that exists but is no readable file, so
      // each gets its own message.
      struct stat st;
      if (stat(dem_arg, &st) != 0)
        qorPrintError("DEM not found: %s\n", dem_arg);
      qorPrintError("Failed to open: %s\n", dem_arg);
    }
    // A list the user named is read once from start to end: a pipe will do.
    errno = 0;
    FILE *fp = fopen_named(dem_arg, "r");
    if (!fp && errno == ESPIPE)
      qorPrintError("Failed to open the DEM list %s: it is a pipe that was read already.\n",
                    dem_arg);
    if (!fp)
      qorPrintError("Failed to open: %s\n", dem_arg);
    int lines = 0;
    std::string line;
    while (qor_read_line(fp, line)) {
      if (line.size() > 511)
        line.resize(511);
      // Also takes off the carriage return of a list written with CR LF line ends.
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
      ++lines;
      qorPrintStatus("Looking for DEMs in directory: %s\n", line.c_str());
      char **found = find_overlapping_dems_dir(meta_sar, line.c_str(), &seen);
      for (int i = 0; found && found[i] && found[i][0]; ++i) {
        // Each directory brings up to QOR_MAX_DEMS paths of its own, so the limit has to be
        // applied again to the sum.
        if (dems.size() < QOR_MAX_DEMS)
          dems.emplace_back(found[i]);
        else
          qorPrintWarning("Too many DEMS!\n");
      }
      free_dem_list(found);
    }
    std::fclose(fp);
    qorPrintStatus("In %d directories, found %d DEMS.  %d overlapped.\n", lines, seen,
                   static_cast<int>(dems.size()));
    if (dems.empty()) {
      qorPrintWarning("No DEMs found!\n");
      qorPrintError("DEM not found: %s\n", dem_arg);
    }
    qorPrintStatus("Found %d overlapping dem%s:\n", static_cast<int>(dems.size()),
                   dems.size() == 1 ? "" : "s");
    for (const std::string &d : dems)
      qorPrintStatus("    %s\n", d.c_str());
  } else {
    qorPrintStatus("%s: directory containing DEMs.\n", dem_arg);
    char **found = find_overlapping_dems_dir(meta_sar, dem_arg, &seen);
    if (!found)
      qorPrintError("DEM not found: %s\n", dem_arg);
    for (int i = 0; found[i] && found[i][0]; ++i)
      dems.emplace_back(found[i]);
    free_dem_list(found);
  }
  return dems;
}

char *build_dem(meta_parameters *meta_sar, const char *dem_arg, const char *output_dir) {
  const std::string ext = known_ext(dem_arg);
  // A name without extension counts as a DEM when a file with one of these extensions exists, and
  // this is tested before any directory search. The name is returned as given, in a new string the
  // caller must free.
  if (ext == ".img" || ext == ".tif" || ext == ".tiff" ||
      (ext.empty() &&
       (try_ext(dem_arg, ".img") || try_ext(dem_arg, ".tiff") || try_ext(dem_arg, ".tif")))) {
    qorPrintStatus("%s: DEM.\n", dem_arg);
    return STRDUP(dem_arg);
  }

  std::vector<std::string> dems = overlapping_dems(meta_sar, dem_arg);

  // The scene's latitude/longitude box, widened by 100 pixels each side.
  double lat[4], lon[4], dlat, dlon;
  if (!corners_lat_lon(meta_sar, lat, lon))
    qorPrintError("The corners of the SAR image cannot be placed: its metadata has no usable "
                  "geolocation.\n");
  // Corners 0 and 1 are the two ends of the first line, so these differences divided by the sample
  // count are degrees per sample.
  dlat = std::fabs(lat[1] - lat[0]);
  dlon = std::fabs(lon[1] - lon[0]);
  double lat_min = 999, lat_max = -999, lon_min = 999, lon_max = -999;
  for (int c = 0; c < 4; ++c) {
    lat_min = std::min(lat_min, lat[c]);
    lat_max = std::max(lat_max, lat[c]);
    lon_min = std::min(lon_min, lon[c]);
    lon_max = std::max(lon_max, lon[c]);
  }
  const double ns = meta_sar->general->sample_count;
  // For 0.5 degrees over 5000 samples the step is 0.0001 degrees, and the box grows by 0.01
  // degrees at either end.
  lat_min -= dlat / ns * 100;
  lat_max += dlat / ns * 100;
  lon_min -= dlon / ns * 100;
  lon_max += dlon / ns * 100;

  const std::string out =
      output_dir && *output_dir ? std::string(output_dir) + "/built_dem" : std::string("built_dem");
  fill_centre(meta_sar);
  project_parameters_t pps{};
  pps.utm.zone = utm_zone(meta_sar->general->center_longitude);
  pps.utm.lat0 = NAN;
  pps.utm.lon0 = NAN;
  pps.utm.false_easting = NAN;
  pps.utm.false_northing = NAN;
  pps.utm.scale_factor = NAN;
  std::vector<char *> names;
  // The pointers lead into the strings of dems, which must stay unchanged until qor_mosaic
  // returns. A null ends the array.
  for (std::string &d : dems)
    names.push_back(d.data());
  names.push_back(nullptr);
  qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 1, RESAMPLE_BILINEAR, 0.0, WGS84_DATUM,
             WGS84_SPHEROID, -1.0, 1, 0, names.data(), out.c_str(), meta_sar->general->no_data,
             lat_min, lat_max, lon_min, lon_max, "OVERLAY", 0);
  qorPrintStatus("Constructed DEM: %s\n", out.c_str());
  return STRDUP(out.c_str());
}

int get_dem_chunk(const char *demFile, const char *chunkFile, meta_parameters *meta_dem,
                  meta_parameters *meta_sar) {
  // Returns 1 when chunkFile was written and 0 when the caller should go on with the whole DEM.
  const int dl = meta_dem->general->line_count, ds = meta_dem->general->sample_count;
  const int L = meta_sar->general->line_count - 1, S = meta_sar->general->sample_count - 1;
  const int corners[4][2] = {{0, 0}, {0, S}, {L, 0}, {L, S}};
  double min_line = dl, min_sample = ds, max_line = 0, max_sample = 0;
  bool any_inside = false;
  for (int c = 0; c < 4; ++c) {
    double lat = 0, lon = 0, line = NAN, sample = NAN;
    // A corner that cannot be carried over to the DEM is left out, and the box is built from the
    // others.
    if (meta_get_latLon(meta_sar, corners[c][0], corners[c][1], 0.0, &lat, &lon) != 0 ||
        meta_get_lineSamp(meta_dem, lat, lon, 0.0, &line, &sample) != 0 || !std::isfinite(line) ||
        !std::isfinite(sample))
      continue;
    // One corner inside the DEM is enough to go on; corners outside still widen the box, which is
    // clamped to the DEM further down.
    if (line >= 0 && line <= dl - 1 && sample >= 0 && sample <= ds - 1)
      any_inside = true;
    min_line = std::min(min_line, line);
    min_sample = std::min(min_sample, sample);
    if (c == 0) {
      max_line = std::max(0.0, line);
      max_sample = std::max(0.0, sample);
    } else {
      max_line = std::max(max_line, line);
      max_sample = std::max(max_sample, sample);
    }
  }
  if (!any_inside) {
    qorPrintStatus("No corner of the SAR image lies inside the DEM: using the entire DEM.\n");
    return 0;
  }
  const double start_line = std::max(0.0, min_line - 800);
  const double end_line = std::min<double>(dl - 1, max_line + 800);
  const double start_sample = std::max(0.0, min_sample - 200);
  const double end_sample = std::min<double>(ds - 1, max_sample + 200);
  const int lines = static_cast<int>(end_line - start_line);
  const int samples = static_cast<int>(end_sample - start_sample);
  // The factor 100.0 comes early so that the whole product is computed in double; lines * samples
  // as int could overflow for a large DEM.
  const double coverage = lines * 100.0 / dl * samples / ds;
  qorPrintStatus("DEM size: %dx%d LxS\n", dl, ds);
  qorPrintStatus("SAR image occupies lines %d-%d, samples %d-%d in the DEM. (%.2f%%)\n",
                 static_cast<int>(start_line), static_cast<int>(end_line),
                 static_cast<int>(start_sample), static_cast<int>(end_sample), coverage);
  // A section of a fifth of the DEM or more is not cut out.
  if (coverage >= 20.0)
    return 0;
  qorPrintStatus("Cutting out a section of the DEM...\n");
  // trim takes samples before lines, for the start and for the size alike, the reverse of the
  // order in the messages above.
  trim(demFile, chunkFile, static_cast<int64_t>(start_sample), static_cast<int64_t>(start_line),
       samples, lines);
  return 1;
}
