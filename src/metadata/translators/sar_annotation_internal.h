#ifndef QOR_SAR_ANNOTATION_INTERNAL_H
#define QOR_SAR_ANNOTATION_INTERNAL_H

// Steps shared by the TerraSAR-X and RADARSAT-2 annotation readers and
// translators: XML lookups by dotted path, product time texts, the
// acquisition-date text, the earth radius, the state-vector propagation over
// a scene and the check of file names taken from a product.

#include "qor_meta.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor_sar_annotation {

// ---- XML lookups -------------------------------------------------------------

// Values of an annotation by dotted path; a missing element gives the unset
// markers ("???", -999999999, NaN) as the XML getters do. The elements of
// each parent are indexed by name on first use, so that reading every one of
// thousands of repeated elements (Doppler estimates, state vectors) stays
// linear in the size of the document.
struct Annotation {
  Annotation() = default;
  explicit Annotation(xmlDoc *document) : doc(document) {}

  xmlDoc *doc = nullptr;
  std::string text(const std::string &path) const;
  std::string attribute(const std::string &path) const;
  double real(const std::string &path) const;
  int integer(const std::string &path) const;
  bool exists(const std::string &path) const;
  // Number of consecutive elements path[0], path[1], ... that exist, counting
  // no further than `limit`.
  int count(const std::string &path, int limit) const;

  // The element a path names (without its last component when skip_last),
  // or null; only paths that start at the root element name anything.
  const xmlNode *element(std::string_view path, bool skip_last = false) const;
  // The child elements of `parent` called `name`, in document order.
  const std::vector<const xmlNode *> &children(const xmlNode *parent, std::string_view name) const;
  mutable std::map<std::pair<const xmlNode *, std::string>, std::vector<const xmlNode *>>
      children_by_name;
};

// "prefix[i]suffix"
std::string indexed(const char *prefix, int i, const char *suffix = "");

// Copies a text into a fixed field, cut to the field's width.
template <std::size_t N> void put(char (&field)[N], const std::string &text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
}

// ---- times ---------------------------------------------------------------------

// An instant of a product time text "YYYY-MM-DDThh:mm:ss[.fraction][Z]".
struct Instant {
  calendar_date date;
  clock_time time;
};

// The instant of a time text; nullopt when the text is missing or not a
// valid date and time.
std::optional<Instant> parse_time(const char *text);

// Signed seconds from `from` to `to`.
double seconds_between(const Instant &from, const Instant &to);

// Year, day of year and second of the day of an instant.
void split_instant(const Instant &t, int *year, int *julDay, double *second);

// Acquisition-date text of a time text, "05-Mar-2009 14:03:27" (seconds
// rounded, carried into the minute, hour and day); "???" when the text is
// not a valid time.
std::string acquisition_date(const char *time_text);

// ---- geometry ------------------------------------------------------------------------

// Earth radius at a latitude (degrees) of the ellipsoid of axes a and b.
double earth_radius(double a, double b, double latitude);

// Replaces the record's state vectors by vectors propagated over a scene of
// `duration` seconds from the state-vector epoch (3 vectors up to 20 s, then
// 5, 9, 17, ... no more than 10 s apart). Returns false, leaving the vectors
// as they are, when the record has no vector, no valid epoch or the duration
// is not a plausible scene length (more than zero, at most two hours). The
// vectors that are no state of the satellite near the scene are left out
// first (drop_implausible_state_vectors).
bool propagate_over_scene(meta_parameters *meta, double duration);

// Distance of the satellite from the earth's centre `time` seconds after the
// state-vector epoch; NaN without state vectors.
double satellite_distance(const meta_parameters *meta, double time);

// ---- file names from a product -------------------------------------------------------

// True when a name taken from a product's own files stays inside the
// product's folder: not empty, not absolute (no leading separator, no drive
// letter) and without a ".." component.
bool is_inside_product(const std::string &name);

// Directory part of a path with its separator ("" for a bare file name).
std::string directory_part(const std::string &path);

} // namespace qor_sar_annotation

#endif // QOR_SAR_ANNOTATION_INTERNAL_H
