// Steps shared by the TerraSAR-X and RADARSAT-2 annotation readers and
// translators.

#include "qor_meta.h"
#include "sar_annotation_internal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace qor_sar_annotation {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Longest scene the propagation accepts: two hours covers any strip of one
// orbit; a longer "scene" comes from broken times and would ask for
// thousands of vectors.
constexpr double kMaxSceneSeconds = 7200.0;

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A century year is a leap year only when 400 divides it: 2000 is one, 1900 is not.
bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table unchecked, so it must be 1 to 12. parse_time tests the month earlier
// in the same condition, and acquisition_date only passes a month that came from parse_time.
int days_in_month(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view s, std::size_t pos, std::size_t width, int *out) {
  // Tested before any character is read, so a short text fails here. `out` is written only on
  // success.
  if (pos + width > s.size())
    return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    // The cast is needed because isdigit is undefined for a negative char, which a byte above 127
    // can be.
    if (!std::isdigit(static_cast<unsigned char>(s[i])))
      return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

} // namespace

// ---- XML lookups -------------------------------------------------------------

namespace {

// "name" or "name[k]": the name and the zero-based index (-1 when the
// index is not a plain number, which names nothing).
std::pair<std::string_view, long> split_component(std::string_view component) {
  // "stateVec[12]" gives "stateVec" and 12, and "stateVec" alone gives index 0, the first such
  // element.
  const size_t open = component.find('[');
  if (open == std::string_view::npos)
    return {component, 0};
  const std::string_view name = component.substr(0, open);
  const std::string_view digits = component.substr(open + 1);
  // An empty index "a[]" leaves only "]" and is refused here, as is a missing closing bracket.
  if (digits.size() < 2 || digits.back() != ']')
    return {name, -1};
  long index = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size() - 1, index);
  // from_chars stops at the first character that is no digit, so `end` must reach the bracket,
  // which refuses "1x]". It accepts a minus sign, so "-0" needs its own test, and an index too
  // large for a long comes back as an error.
  if (error != std::errc() || end != digits.data() + digits.size() - 1 || digits[0] == '-' ||
      digits[0] == '+')
    return {name, -1};
  return {name, index};
}

} // namespace

// The list is built on the first request for a parent and name and then reused, an empty one
// included. References stay valid as more names are added because map entries do not move. The
// keys are node addresses, so the document must be neither changed nor freed while the lookups are
// in use.
const std::vector<const xmlNode *> &Annotation::children(const xmlNode *parent,
                                                         std::string_view name) const {
  auto key = std::make_pair(parent, std::string(name));
  auto found = children_by_name.find(key);
  if (found != children_by_name.end())
    return found->second;
  std::vector<const xmlNode *> &list = children_by_name[std::move(key)];
  for (const xmlNode *child = parent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && child->name &&
        std::string_view(reinterpret_cast<const char *>(child->name)) == name)
      list.push_back(child);
  return list;
}

// Walks down one component at a time from the root. With skip_last the walk ends at the parent of
// the last component; a path without a dot then gives the root itself, which is why attribute()
// and count() ask for a dot first.
const xmlNode *Annotation::element(std::string_view path, bool skip_last) const {
  const xmlNode *node = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!node || !node->name)
    return nullptr;
  size_t dot = path.find('.');
  // The first component is compared as it stands, so it cannot carry an index. Without a dot,
  // substr takes the whole path.
  if (path.substr(0, dot) != reinterpret_cast<const char *>(node->name))
    return nullptr;
  while (node && dot != std::string_view::npos) {
    const size_t start = dot + 1;
    dot = path.find('.', start);
    if (skip_last && dot == std::string_view::npos)
      break;
    // After the last dot `dot` is npos; the length then runs past the end and substr cuts it to
    // what is left.
    const auto [name, index] = split_component(path.substr(start, dot - start));
    const std::vector<const xmlNode *> &list = children(node, name);
    // An index of -1 or one beyond the list gives null, which also ends the loop.
    node = index >= 0 && static_cast<size_t>(index) < list.size() ? list[index] : nullptr;
  }
  return node;
}

std::string Annotation::text(const std::string &path) const {
  const xmlNode *node = element(path);
  return node ? xml_element_text(doc, node) : std::string(META_UNSET_STRING);
}

// The last component is the attribute's name: "a.b.c" reads attribute c of element a.b.
std::string Annotation::attribute(const std::string &path) const {
  const size_t dot = path.rfind('.');
  const xmlNode *node = dot == std::string::npos ? nullptr : element(path, true);
  auto v = node ? xml_element_attribute(doc, node, std::string_view(path).substr(dot + 1))
                : std::nullopt;
  return v ? *v : std::string(META_UNSET_STRING);
}

double Annotation::real(const std::string &path) const {
  return xml_text_to_double(text(path));
}

int Annotation::integer(const std::string &path) const {
  return xml_text_to_int(text(path));
}

bool Annotation::exists(const std::string &path) const {
  return element(path) != nullptr;
}

// The last component must be a bare name without an index, since it is matched against the child
// names directly.
int Annotation::count(const std::string &path, int limit) const {
  const size_t dot = path.rfind('.');
  const xmlNode *parent = dot == std::string::npos ? nullptr : element(path, true);
  if (!parent)
    return 0;
  const size_t n = children(parent, std::string_view(path).substr(dot + 1)).size();
  // A negative limit is caught before the cast, which would turn it into a huge unsigned number.
  return limit < 0 ? 0 : static_cast<int>(std::min<size_t>(n, static_cast<size_t>(limit)));
}

// indexed("a.b", 2, ".c") gives "a.b[2].c", the form split_component reads back.
std::string indexed(const char *prefix, int i, const char *suffix) {
  return std::string(prefix) + "[" + std::to_string(i) + "]" + suffix;
}

// ---- times ---------------------------------------------------------------------

std::optional<Instant> parse_time(const char *text) {
  if (!text)
    return std::nullopt;
  std::string_view s(text);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  Instant t{};
  int whole = 0;
  // The size test comes first, so that the fixed positions up to 18 can be read without further
  // checks.
  if (s.size() < 19 || !digits(s, 0, 4, &t.date.year) || s[4] != '-' ||
      !digits(s, 5, 2, &t.date.month) || s[7] != '-' || !digits(s, 8, 2, &t.date.day) ||
      (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, &t.time.hour) || s[13] != ':' ||
      !digits(s, 14, 2, &t.time.minute) || s[16] != ':' || !digits(s, 17, 2, &whole))
    return std::nullopt;
  // Each further digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
  double fraction = 0.0, scale = 0.1;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // A point must be followed by a digit, so "14:03:27." is refused.
    if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])))
      return std::nullopt;
    for (; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos, scale *= 0.1)
      fraction += (s[pos] - '0') * scale;
  }
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z'))
    ++pos;
  // Anything left over makes the text invalid, including a zone offset such as "+01:00".
  if (pos != s.size())
    return std::nullopt;
  // The Gregorian calendar and the date arithmetic start well before any
  // SAR product; a year outside this range is a broken text.
  if (t.date.year < 1900 || t.date.year > 9999 || t.date.month < 1 || t.date.month > 12 ||
      t.date.day < 1 || t.date.day > days_in_month(t.date.year, t.date.month) || t.time.hour > 23 ||
      t.time.minute > 59 || whole > 60)
    return std::nullopt;
  // A leap second is let through, so the second can be 60 or slightly more.
  t.time.second = whole + fraction;
  return t;
}

double seconds_between(const Instant &from, const Instant &to) {
  return time_difference(&to.date, &to.time, &from.date, &from.time);
}

void split_instant(const Instant &t, int *year, int *julDay, double *second) {
  ordinal_date od;
  date_ymd2jd(&t.date, &od);
  *year = od.year;
  *julDay = od.day_of_year;
  *second = date_hms2sec(&t.time);
}

std::string acquisition_date(const char *time_text) {
  auto t = parse_time(time_text);
  if (!t)
    return META_UNSET_STRING;
  calendar_date d = t->date;
  int hour = t->time.hour, minute = t->time.minute;
  long second = std::lround(t->time.second);
  // A time of 59.5 s or more rounds into the next minute (and on).
  if (second >= 60) {
    // 31-Dec-2009 23:59:59.7 rounds to second 60 and carries through every level to 01-Jan-2010
    // 00:00:00. Subtracting 60 rather than setting zero keeps the rest of a leap second, so 60.5
    // becomes second 1 of the next minute.
    second -= 60;
    if (++minute == 60) {
      minute = 0;
      if (++hour == 24) {
        hour = 0;
        if (++d.day > days_in_month(d.year, d.month)) {
          d.day = 1;
          if (++d.month > 12) {
            d.month = 1;
            ++d.year;
          }
        }
      }
    }
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%4d %02d:%02d:%02ld", d.day, kMonths[d.month - 1], d.year,
                hour, minute, second);
  return buf;
}

// ---- geometry ------------------------------------------------------------------------

double earth_radius(double a, double b, double latitude) {
  double phi = latitude * kDegToRad;
  double s = std::sin(phi), c = std::cos(phi);
  // Gives a at the equator and b at the poles; an unset latitude gives NaN.
  return a * b / std::sqrt(a * a * s * s + b * b * c * c);
}

bool propagate_over_scene(meta_parameters *meta, double duration) {
  meta_state_vectors *sv = meta->state_vectors;
  if (!sv || sv->vector_count < 1 || !meta_is_valid_int(sv->year) ||
      !meta_is_valid_int(sv->julDay) || !meta_is_valid_double(sv->second))
    return false;
  // Runs before the search below, so that the loop sees only the vectors that were kept.
  drop_implausible_state_vectors(sv, duration);
  // One vector with a finite time, position and velocity is enough to propagate from.
  bool usable = false;
  for (int i = 0; i < sv->vector_count && !usable; ++i) {
    const state_loc &v = sv->vecs[i];
    usable = std::isfinite(v.time) && std::isfinite(v.vec.pos.x) && std::isfinite(v.vec.pos.y) &&
             std::isfinite(v.vec.pos.z) && std::isfinite(v.vec.vel.x) &&
             std::isfinite(v.vec.vel.y) && std::isfinite(v.vec.vel.z);
  }
  // A scene without duration would give vectors that all share one time,
  // between which no state can be interpolated.
  if (!usable || !std::isfinite(duration) || duration <= 0.0 || duration > kMaxSceneSeconds)
    return false;
  // Halving the step while count goes to 2 * count - 1 keeps (count - 1) * interval equal to the
  // duration. For 45 s the step goes 22.5, 11.25, 5.625 and the count 3, 5, 9. The longest
  // accepted scene gives 1025 vectors.
  double interval = duration / 2.0;
  int count = 3;
  while (std::fabs(interval) > 10.0) {
    interval /= 2.0;
    count = 2 * count - 1;
  }
  // This may replace the vector block, so `sv` must not be used afterwards.
  propagate_state(meta, count, interval);
  return true;
}

double satellite_distance(const meta_parameters *meta, double time) {
  const meta_state_vectors *sv = meta->state_vectors;
  if (!sv || sv->vector_count < 1)
    return META_UNSET_DOUBLE;
  // Interpolation needs vectors that span some time; otherwise the first position stands for the
  // whole scene.
  if (sv->vector_count >= 2 && sv->vecs[sv->vector_count - 1].time > sv->vecs[0].time)
    return vecMagnitude(meta_get_stVec(meta, time).pos);
  return vecMagnitude(sv->vecs[0].vec.pos);
}

// ---- file names from a product -------------------------------------------------------

bool is_inside_product(const std::string &name) {
  // The XML getters return the unset marker for a missing element, so it counts as no name.
  if (name.empty() || name == META_UNSET_STRING)
    return false;
  if (name[0] == '/' || name[0] == '\\')
    return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return false;
  std::size_t start = 0;
  // Splits at both kinds of separator and compares whole components: "a/../b" is refused but
  // "a..b" passes. The bound includes size() so that the empty part after a trailing separator is
  // still a valid position for compare.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = name.size();
    if (name.compare(start, end - start, "..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

std::string directory_part(const std::string &path) {
  std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

} // namespace qor_sar_annotation
