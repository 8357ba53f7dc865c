// Vexcel Plain import: the ".par" parameter tree into the parameter record,
// translated into the ".meta" of the product.
//
// The tree holds blocks ("name {" ... "}") and key lines ("key: value").
// A key line is addressed by the names of its enclosing blocks and its key,
// joined by '.'; blocks named "beam", "Polarization", "state_vector" and
// "gr2sr" carry their number within the enclosing block ("beam[1]"). A
// wanted key is found on the first key line whose path begins with it.

#include "import_products.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "products_internal.h"

using namespace qor_products;

namespace {

// Longest part of a path that is kept: longer than every wanted key, so a
// longer path matches exactly the keys it would match whole.
constexpr std::size_t kPathKept = 1024;

// A block name must equal one of these exactly to be numbered. The position in this list is also
// the slot used in each counter set of ParFile, and the list's size sets the size of those sets.
constexpr std::array<std::string_view, 4> kIndexedBlocks = {"beam", "Polarization", "state_vector",
                                                            "gr2sr"};

std::string format(const char *fmt, ...) QOR_PRINTF_FORMAT(1, 2);
// The result is cut at 511 characters, since vsnprintf keeps the last of the 512 for the
// terminator. The callers here pass short patterns with one or two indices and join longer
// prefixes as strings outside this call.
std::string format(const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

// Parses a parameter file once, at construction, into a flat list of paths and values, which the
// const lookups then search. For "sensor {", "beam {", "PRF: 1500", the list gets the path
// "sensor.beam[0].PRF:" with the value "1500".
class ParFile {
public:
  explicit ParFile(const char *file) : file_(file) {
    FILE *fp = FOPEN(file, "r");
    std::string line;
    while (qor_read_line(fp, line))
      add_line(line);
    FCLOSE(fp);
  }

  // The lines of a parameter file held by the caller (null lines are
  // skipped).
  ParFile(char **lines, int count) : file_("") {
    // A null array gives an object with no entries, and skipped null lines do not add to the line
    // count that limits array records.
    for (int i = 0; lines && i < count; ++i)
      if (lines[i])
        add_line(lines[i]);
  }

  // Counts each line given to add_line, including blank lines and lines that only open or close a
  // block.
  std::size_t line_count() const { return line_count_; }

  // The value of the first key line whose path begins with the key, or null
  // after the warning.
  const std::string *find(const std::string &key) const {
    // The returned pointer refers into entries_, so it is valid only as long as this object lives.
    const Entry *entry = find_entry(key);
    return entry ? &entry->value : nullptr;
  }

  // Returns a fresh heap copy, which the caller must release. A missing key also gives an
  // allocated copy, of META_UNSET_STRING, so callers can free the result the same way in both
  // cases.
  char *text(const std::string &key) const {
    const std::string *v = find(key);
    return STRDUP(v ? v->c_str() : META_UNSET_STRING);
  }
  // A missing key gives META_UNSET_DOUBLE after the warning from find_entry.
  double real(const std::string &key) const {
    const std::string *v = find(key);
    return v ? text_double(v->c_str()) : META_UNSET_DOUBLE;
  }
  int integer(const std::string &key) const {
    const std::string *v = find(key);
    return v ? text_int(v->c_str()) : META_UNSET_INT;
  }
  // For integer values kept in a field of another type. A missing key gives META_UNSET_INT
  // converted to double, not META_UNSET_DOUBLE, so a test for an unset value must use the integer
  // mark.
  double integer_as_real(const std::string &key) const { return integer(key); }
  void triple(const std::string &key, double out[3]) const {
    // The outputs are set first, so a missing key leaves all three unset instead of holding
    // whatever the caller had there.
    out[0] = out[1] = out[2] = META_UNSET_DOUBLE;
    if (const std::string *v = find(key))
      scan_doubles(v->c_str(), out, 3);
  }

  // A count of array records: none when missing or not positive. Every
  // record needs a line of its own, so the records of all counts together
  // cannot outnumber the lines; a count beyond that is refused.
  int count(const std::string &key) const {
    const int n = integer(key);
    if (n <= 0)
      return 0;
    // The check comes before the caller allocates, so an absurd count in the file is caught before
    // it turns into a memory request.
    reserve(key, n);
    return n;
  }
  // Adds to a running total kept for the whole object, so the limit applies to the sum of all
  // requests. In a file of 500 lines, 300 state vectors pass, but 250 further coefficients make
  // 550 and are refused. The message names only the last request, 250 here, not the sum.
  void reserve(const std::string &what, int64_t records) const {
    records_ += records;
    if (records_ > static_cast<int64_t>(line_count_))
      qorPrintError("Vexcel Plain file %s: %s %lld is more than its %lld lines can hold.\n", file_,
                    what.c_str(), static_cast<long long>(records),
                    static_cast<long long>(line_count_));
  }

  // The text after the first colon of the first key line whose path begins
  // with the key, leading white space removed and the rest kept (the line
  // end aside), or null after the warning.
  const std::string *find_raw(const std::string &key) const {
    const Entry *entry = find_entry(key);
    return entry ? &entry->raw : nullptr;
  }

private:
  // One key line. The path normally ends in the colon of the key, as in "sensor.clock_angle:",
  // which lets a wanted key that ends in a colon match the full key name only.
  struct Entry {
    std::string path;
    std::string value; // trimmed at both ends
    std::string raw;   // trimmed at the start only
  };

  // Scans in file order and compares prefixes, so the first of several equal keys wins and an
  // empty key matches the first entry. The colon at the end of a wanted key matters:
  // "RawSARImage.first_line:" cannot match "RawSARImage.first_line_txpol:", while the same key
  // without its colon could.
  const Entry *find_entry(const std::string &key) const {
    for (const auto &entry : entries_)
      if (entry.path.starts_with(key))
        return &entry;
    qorPrintWarning("getStr: %s could not be found!\n", key.c_str());
    return nullptr;
  }

  // Sorts a line by the brace it holds: "{" is tested first and opens a block, then "}" closes
  // one, and other lines of two or more characters become entries. path_, parent_length_ and
  // counters_ must change together, because closing a block undoes one step in all three.
  void add_line(std::string_view text) {
    ++line_count_;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.remove_suffix(1);
    const std::string_view word = first_word(text);
    if (text.find('{') != std::string_view::npos) {
      // Cutting at the brace makes "beam{" and "beam {" give the same name. Without a brace in the
      // word, find returns npos and the whole word is kept.
      std::string name(word.substr(0, word.find('{')));
      // The number comes from the counters of the enclosing level, so this must run before the new
      // level is pushed below. Two "beam {" blocks inside "sensor" become "sensor.beam[0]" and
      // "sensor.beam[1]".
      for (std::size_t i = 0; i < kIndexedBlocks.size(); ++i)
        if (name == kIndexedBlocks[i])
          name.append(1, '[').append(std::to_string(counters_.back()[i]++)).append(1, ']');
      // The length is saved before the name is added, so the closing brace can restore the path by
      // cutting it. Inside "sensor" the saved length is 6, and closing "sensor.beam[0]" cuts back
      // to those 6 characters.
      parent_length_.push_back(path_.size());
      append(path_, name);
      // The new set starts at zero, so numbering restarts in each block: the first Polarization of
      // the second beam is again Polarization[0].
      counters_.emplace_back();
    } else if (text.find('}') != std::string_view::npos) {
      // A stray "}" at the outermost level closes nothing.
      if (!parent_length_.empty()) {
        // This can only shorten the path or leave it as it is, since append never makes it shorter
        // than the saved length of the parent.
        path_.resize(parent_length_.back());
        parent_length_.pop_back();
        counters_.pop_back();
      }
    } else if (text.size() >= 2) {
      std::string key_path = path_;
      // The word runs up to the first blank, so "PRF:1500" written without a blank puts the value
      // in the path as well. The lookup still works, because the path begins with "PRF:".
      append(key_path, word);
      // A key written with blanks before its colon ("sampling_freq : 1")
      // is the same key as one written without them.
      if (word.find(':') == std::string_view::npos) {
        // The pointer difference is the offset of the word in the line, which holds because
        // first_word returns a view into the same text. For "  sampling_freq : 1" it gives 2 + 13
        // = 15, and the next character that is not blank is the colon at 16.
        const std::size_t after = static_cast<std::size_t>(word.data() - text.data()) + word.size();
        const std::size_t next = text.find_first_not_of(" \t", after);
        if (next != std::string_view::npos && text[next] == ':')
          key_path += ':';
      }
      // Only the first colon separates key and value, so a time such as "12:30:05" stays whole in
      // the value. A line with no colon is still entered, with an empty value.
      const std::size_t colon = text.find(':');
      std::string_view raw =
          colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
      while (!raw.empty() && is_blank(raw.front()))
        raw.remove_prefix(1);
      // Entries are stored in the order of the file, which is what makes the first match in
      // find_entry the first one in the file.
      entries_.push_back({std::move(key_path), std::string(trim(raw)), std::string(raw)});
    }
  }

  // Returns a view into the given text, not a copy. The result is empty when the line holds
  // nothing but blanks.
  static std::string_view first_word(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
      text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && !is_blank(text[end]))
      ++end;
    return text.substr(0, end);
  }

  // Joins with a dot except at the outermost level, then applies the length limit. Both block
  // paths and key paths pass through here.
  static void append(std::string &path, std::string_view name) {
    if (!path.empty())
      path += '.';
    path += name;
    if (path.size() > kPathKept)
      path.resize(kPathKept);
  }

  // Borrowed, not copied: reserve prints it, so the name given to the constructor must outlive the
  // object.
  const char *file_;
  std::size_t line_count_ = 0;
  std::string path_;                       // path of the innermost open block
  std::vector<std::size_t> parent_length_; // path length of each enclosing block
  // Counters of the indexed block names, one set per open level (the
  // outermost level included).
  std::vector<std::array<int, kIndexedBlocks.size()>> counters_ =
      std::vector<std::array<int, kIndexedBlocks.size()>>(1);
  // Mutable because the lookups that grant records are const, yet must add to the same total.
  mutable int64_t records_ = 0; // array records granted so far
  std::vector<Entry> entries_;
};

// Gives null for a count of zero or less. No constructor runs, so T has to be a plain type for
// which memory from CALLOC is a usable start.
template <typename T> T *new_array(int n) {
  return n > 0 ? static_cast<T *>(CALLOC(static_cast<std::size_t>(n), sizeof(T))) : nullptr;
}

// A two-dimensional coefficient set under `prefix` ("...coefficients.");
// coefficient (j, k) under prefix + "a<j><k>" + `tail`.
void read_coefficients(const ParFile &par, const std::string &prefix, const char *tail,
                       vp_coefficients &c) {
  c.reference_first_dimension = par.real(prefix + "reference_first_dimension:");
  c.reference_second_dimension = par.real(prefix + "reference_second_dimension:");
  // The first dimension is the inner index k and the second the outer index j, so n1 is the row
  // length in the flat array.
  int n1 = par.integer(prefix + "number_of_coefficients_first_dimension:");
  int n2 = par.integer(prefix + "number_of_coefficients_second_dimension:");
  c.number_of_coefficients_first_dimension = n1;
  c.number_of_coefficients_second_dimension = n2;
  // The counts are already stored as read, but c.a is left alone here. The caller must therefore
  // have set it to null beforehand, as init_coefficients does.
  if (n1 <= 0 || n2 <= 0)
    return;
  // The two indices are written without a separator: a11 could be (1, 1)
  // or, with an index of 10, part of a110.
  if (n1 > 10 || n2 > 10)
    qorPrintError("Vexcel Plain coefficients %s: %d x %d coefficients need indices of 10 or "
                  "more, which the keys cannot tell apart.\n",
                  prefix.c_str(), n2, n1);
  // With both counts at most 10, the product is at most 100, so neither this request nor the int
  // product in the allocation can overflow.
  par.reserve(prefix + "a", static_cast<int64_t>(n1) * n2);
  c.a = new_array<double>(n1 * n2);
  // For n1 = 3 and n2 = 2 the keys a00, a01, a02, a10, a11, a12 fill elements 0 to 5 in that
  // order; a12 lands at 1 * 3 + 2 = 5.
  for (int j = 0; j < n2; ++j)
    for (int k = 0; k < n1; ++k)
      c.a[j * n1 + k] = par.real(prefix + format("a%d%d", j, k) + tail);
}

// The key of the reference value is a parameter because the attitude polynomials call it
// "reference:" and the gr2sr blocks "reference_range:". The reference_date member is not touched,
// so it must be set by the caller or by init_polynomial.
void read_polynomial(const ParFile &par, const std::string &prefix, const char *reference_key,
                     vp_polynomial &p) {
  p.reference = par.real(prefix + reference_key);
  const int m = par.count(prefix + "number_of_coefficients:");
  p.number_of_coefficients = m;
  p.a = new_array<double>(m);
  // Indices of 10 and more are fine here, unlike in the two-dimensional set: there is a single
  // index and the colon ends it, so "a1:" does not match "a10:".
  for (int i = 0; i < m; ++i)
    p.a[i] = par.real(prefix + format("a%d:", i));
}

// The date is a heap copy even when unset, so that free_polynomial can release it without knowing
// whether a file was read.
void init_polynomial(vp_polynomial &p) {
  p.reference_date = STRDUP(META_UNSET_STRING);
  p.reference = META_UNSET_DOUBLE;
  p.number_of_coefficients = META_UNSET_INT;
  p.a = nullptr;
}

// The null array is what read_coefficients leaves in place when the file gives no usable counts.
void init_coefficients(vp_coefficients &c) {
  c.reference_first_dimension = c.reference_second_dimension = META_UNSET_DOUBLE;
  c.number_of_coefficients_first_dimension = META_UNSET_INT;
  c.number_of_coefficients_second_dimension = META_UNSET_INT;
  c.a = nullptr;
}

// Expects a fresh record: text fields are assigned without releasing an earlier value, so reading
// twice into the same beam would lose the first strings. For i = 1 the keys start with
// "sensor.beam[1].".
void read_beam(const ParFile &par, int i, vp_beam &b) {
  const std::string p = format("sensor.beam[%d].", i);
  b.beam_name = par.text(p + "beam_name:");
  b.nr_of_samples = par.integer(p + "nr_of_samples:");
  b.echo_delay = par.real(p + "echo_delay:");
  b.carrier_freq = par.real(p + "carrier_freq:");
  b.sampling_freq = par.real(p + "sampling_freq:");
  b.PRF = par.real(p + "PRF:");
  b.chirp_rate = par.real(p + "chirp_rate:");
  b.pulse_length = par.real(p + "pulse_length:");
  b.look_angle = par.real(p + "look_angle:");
  b.incidence_angle = par.real(p + "incidence_angle:");
  b.range_spectrum_snr = par.real(p + "range_spectrum_snr:");
  b.replica_energy_ref_level = par.real(p + "replica_energy_ref_level:");
  b.cal1_cal2_diff_ref_level = par.real(p + "cal1_cal2_diff_ref_level:");
  b.thermal_noise_ref_level = par.real(p + "thermal_noise_ref_level:");
  b.gain_corctn_factor = par.real(p + "gain_corctn_factor:");
  b.gain_scale = par.real(p + "gain_scale:");

  const int n = par.count(p + "PolarizationBlock.NrPolarizations:");
  // Stores the granted count, which is 0 for a missing key, because free_beam uses this member as
  // the bound of its loop over the array.
  b.NrPolarizations = n;
  b.polarizations = new_array<vp_polarization>(n);
  for (int j = 0; j < n; ++j) {
    vp_polarization &pol = b.polarizations[j];
    const std::string q = p + format("PolarizationBlock.Polarization[%d].", j);
    pol.polarization = par.text(q + "polarization:");
    pol.polarization_amplitude = par.real(q + "polarization_amplitude:");
    pol.polarization_phase = par.real(q + "polarization_phase:");
    pol.stc_pattern_id = par.integer(q + "stc_pattern_id:");
    pol.I_mean = par.real(q + "IQStatistics.I_mean:");
    pol.Q_mean = par.real(q + "IQStatistics.Q_mean:");
    pol.I_std = par.real(q + "IQStatistics.I_std:");
    pol.Q_std = par.real(q + "IQStatistics.Q_std:");
    pol.IQ_corr = par.real(q + "IQStatistics.IQ_corr:");
  }

  vp_doppler_centroid &dc = b.doppler_centroid;
  const std::string d = p + "DopplerCentroidParameters.";
  // With the tail ":" the keys end like "a00:". The effective-velocity call further down passes an
  // empty tail, so its keys end like "a00" and match whether or not a colon follows.
  read_coefficients(par, d + "doppler_centroid_coefficients.", ":",
                    dc.doppler_centroid_coefficients);
  dc.reference_range = par.real(d + "reference_range:");
  dc.reference_date = par.text(d + "reference_date:");
  dc.ambiguity_number = par.integer(d + "ambiguity_number:");
  dc.MLCC_ambiguity_number_occurence = par.integer(d + "MLCC_ambiguity_number_occurence:");
  dc.MLBF_ambiguity_number_occurence = par.integer(d + "MLBF_ambiguity_number_occurence:");
  dc.DAR_doppler = par.real(d + "DAR_doppler:");
  dc.Predict_doppler = par.real(d + "Predict_doppler:");
  dc.DAR_confidence = par.real(d + "DAR_confidence:");
  dc.doppler_fit_correlation = par.real(d + "doppler_fit_correlation:");
  dc.doppler_status = par.text(d + "doppler_status:");

  vp_doppler_rate &dr = b.doppler_rate;
  const std::string r = p + "DopplerRateParameters.";
  // The effective-velocity coefficient keys carry no colon.
  read_coefficients(par, r + "effective_velocity_coefficients.", "",
                    dr.effective_velocity_coefficients);
  dr.veff = par.real(r + "veff:");
  dr.reference_range = par.real(r + "reference_range:");
  dr.reference_date = par.text(r + "reference_date:");
  dr.autofocus_scale_factor = par.real(r + "autofocus_scale_factor:");
  dr.autofocus_snr = par.real(r + "autofocus_snr:");
  dr.autofocus_suggested_ambiguity_number =
      par.integer_as_real(r + "autofocus_suggested_ambiguity_number:");
  dr.autofocus_status = par.text(r + "autofocus_status:");
}

// Needs a record prepared by vp_init: the text members of the ephemeris itself are freed before
// they are replaced, while those of the newly allocated state vectors are simply assigned.
void read_ephemeris(const ParFile &par, vp_ephemeris &e) {
  const std::string p = "sensor.ephemeris.";
  const int n = par.count(p + "sv_block.NrSV:");
  e.NrSV = n;
  e.state_vectors = new_array<vp_state_vector>(n);
  for (int i = 0; i < n; ++i) {
    vp_state_vector &sv = e.state_vectors[i];
    const std::string q = p + format("sv_block.state_vector[%d].", i);
    sv.x = par.real(q + "x:");
    sv.y = par.real(q + "y:");
    sv.z = par.real(q + "z:");
    sv.xv = par.real(q + "xv:");
    sv.yv = par.real(q + "yv:");
    sv.zv = par.real(q + "zv:");
    sv.Date = par.text(q + "Date:");
  }
  e.yaw = par.real(p + "Attitude.yaw:");
  e.roll = par.real(p + "Attitude.roll:");
  e.pitch = par.real(p + "Attitude.pitch:");
  FREE(e.Date);
  e.Date = par.text(p + "Attitude.Date:");
  // Only the reference and the coefficients are read for the three attitude polynomials. Their
  // reference_date keeps the unset text from vp_init.
  read_polynomial(par, p + "Attitude.yawpoly.", "reference:", e.yawpoly);
  read_polynomial(par, p + "Attitude.rollpoly.", "reference:", e.rollpoly);
  read_polynomial(par, p + "Attitude.pitchpoly.", "reference:", e.pitchpoly);
  e.OrbitNr = par.integer(p + "OrbitNr:");
  FREE(e.OrbitNr_Date);
  e.OrbitNr_Date = par.text(p + "OrbitNr_Date:");
  e.angle = par.real(p + "GHA.angle:");
  FREE(e.date);
  // This member is distinct from e.Date above, which takes the date of the Attitude block; the two
  // differ only in the case of the first letter.
  e.date = par.text(p + "GHA.date:");
  FREE(e.Type);
  e.Type = par.text(p + "Type:");
}

// Shared by RawSARImage and GLIProduct, with p as the path prefix including its final dot. The
// description must have gone through init_image_desc, since the old text pointers are freed here.
void read_image_desc(const ParFile &par, const std::string &p, vp_image_desc &d) {
  // Takes the pointer by reference, so the old string is released and the new one stored in the
  // member itself.
  const auto text = [&](char *&field, const char *key) {
    FREE(field);
    field = par.text(p + key);
  };
  text(d.Facility, "Facility:");
  text(d.Format, "Format:");
  text(d.Type, "Type:");
  d.BytesPerPixel = par.integer(p + "BytesPerPixel:");
  text(d.Title, "Title:");
  d.PixelSpacing = par.real(p + "PixelSpacing:");
  d.PixelResolution = par.real(p + "PixelResolution:");
  d.LineSpacing = par.real(p + "LineSpacing:");
  d.LineResolution = par.real(p + "LineResolution:");
  d.NrPixels = par.integer(p + "NrPixels:");
  d.NrLines = par.integer(p + "NrLines:");
  d.MinValue = par.real(p + "MinValue:");
  d.MaxValue = par.real(p + "MaxValue:");
  d.MeanValue = par.real(p + "MeanValue:");
  d.SigmaValue = par.real(p + "SigmaValue:");
  d.MeanIntensityValue = par.real(p + "MeanIntensityValue:");
  d.SigmaIntensityValue = par.real(p + "SigmaIntensityValue:");
  vp_earth_model &m = d.coord.earth_model;
  const std::string e = p + "coord.earth_model.";
  FREE(m.name);
  m.name = par.text(e + "name:");
  FREE(m.ellipsoid_name);
  m.ellipsoid_name = par.text(e + "ellipsoid_name:");
  m.major = par.real(e + "major:");
  m.minor = par.real(e + "minor:");
  m.terrain_height = par.real(e + "terrain_height:");
  m.mass = par.real(e + "mass:");
  m.delta_x = par.real(e + "delta_x:");
  m.delta_y = par.real(e + "delta_y:");
  m.delta_z = par.real(e + "delta_z:");
  m.g = par.real(e + "g:");
  m.j2 = par.real(e + "j2:");
  m.j3 = par.real(e + "j3:");
  m.j4 = par.real(e + "j4:");
  const std::string c = p + "coord.";
  // Each of these five lines holds three numbers in its value, and a missing line leaves its three
  // elements unset.
  par.triple(c + "first_line_first_pixel:", d.coord.first_line_first_pixel);
  par.triple(c + "first_line_last_pixel:", d.coord.first_line_last_pixel);
  par.triple(c + "last_line_first_pixel:", d.coord.last_line_first_pixel);
  par.triple(c + "last_line_last_pixel:", d.coord.last_line_last_pixel);
  par.triple(c + "center_line_center_pixel:", d.coord.center_line_center_pixel);
}

// Takes ownership of text, so the caller must not free it or pass the pointer the field already
// holds.
void replace(char *&field, char *text) {
  FREE(field);
  field = text;
}

void init_image_desc(vp_image_desc &d) {
  // The list holds addresses of the members so that the loop can store into them. Every string
  // gets its own heap copy, because each is released separately later.
  for (char **t : {&d.Facility, &d.Format, &d.Type, &d.Title, &d.coord.earth_model.name,
                   &d.coord.earth_model.ellipsoid_name})
    *t = STRDUP(META_UNSET_STRING);
  d.BytesPerPixel = d.NrPixels = d.NrLines = META_UNSET_INT;
  vp_earth_model &m = d.coord.earth_model;
  for (double *v : {&d.PixelSpacing,
                    &d.PixelResolution,
                    &d.LineSpacing,
                    &d.LineResolution,
                    &d.MinValue,
                    &d.MaxValue,
                    &d.MeanValue,
                    &d.SigmaValue,
                    &d.MeanIntensityValue,
                    &d.SigmaIntensityValue,
                    &m.major,
                    &m.minor,
                    &m.terrain_height,
                    &m.mass,
                    &m.delta_x,
                    &m.delta_y,
                    &m.delta_z,
                    &m.g,
                    &m.j2,
                    &m.j3,
                    &m.j4})
    *v = META_UNSET_DOUBLE;
  for (double *t : {d.coord.first_line_first_pixel, d.coord.first_line_last_pixel,
                    d.coord.last_line_first_pixel, d.coord.last_line_last_pixel,
                    d.coord.center_line_center_pixel})
    t[0] = t[1] = t[2] = META_UNSET_DOUBLE;
}

// Releases the strings but leaves the members pointing at them, so the description must not be
// used again unless it is initialised anew.
void free_image_desc(vp_image_desc &d) {
  for (char *t : {d.Facility, d.Format, d.Type, d.Title, d.coord.earth_model.name,
                  d.coord.earth_model.ellipsoid_name})
    FREE(t);
}

// Frees what a beam owns, not the beam itself, which is an element of the sensor's array. The
// polarization strings have to go before the array that holds their pointers.
void free_beam(vp_beam &b) {
  FREE(b.beam_name);
  for (int j = 0; b.polarizations && j < b.NrPolarizations; ++j)
    FREE(b.polarizations[j].polarization);
  FREE(b.polarizations);
  FREE(b.doppler_centroid.doppler_centroid_coefficients.a);
  FREE(b.doppler_centroid.reference_date);
  FREE(b.doppler_centroid.doppler_status);
  FREE(b.doppler_rate.effective_velocity_coefficients.a);
  FREE(b.doppler_rate.reference_date);
  FREE(b.doppler_rate.autofocus_status);
}

// Frees the contents only, so it serves both the polynomials embedded in the ephemeris and the
// elements of the gr2sr array.
void free_polynomial(vp_polynomial &p) {
  FREE(p.reference_date);
  FREE(p.a);
}

} // namespace

// Builds a record in which every text is an allocated copy and every array is null. vp_read
// depends on this, because it frees the old texts before storing new ones. The caller releases the
// record with vp_free.
vexcel_plain_parameters *vp_init(void) {
  auto *vp = static_cast<vexcel_plain_parameters *>(CALLOC(1, sizeof(vexcel_plain_parameters)));
  vp_sensor &s = vp->sensor;
  s.sensor_name = STRDUP(META_UNSET_STRING);
  s.instrument_name = STRDUP(META_UNSET_STRING);
  s.instrument_type = STRDUP(META_UNSET_STRING);
  s.clock_angle = META_UNSET_DOUBLE;
  s.nr_temperatures = s.nr_beams = 0;
  s.nr_temperatures = META_UNSET_INT;
  // Together with the beam count of 0, this lets the first vp_read pass over its release of
  // earlier beams.
  s.beams = nullptr;
  vp_ephemeris &e = s.ephemeris;
  e.NrSV = 0;
  e.state_vectors = nullptr;
  e.yaw = e.roll = e.pitch = META_UNSET_INT;
  e.Date = STRDUP(META_UNSET_STRING);
  init_polynomial(e.yawpoly);
  init_polynomial(e.rollpoly);
  init_polynomial(e.pitchpoly);
  e.OrbitNr = META_UNSET_INT;
  e.OrbitNr_Date = STRDUP(META_UNSET_STRING);
  e.angle = META_UNSET_DOUBLE;
  e.date = STRDUP(META_UNSET_STRING);
  e.Type = STRDUP(META_UNSET_STRING);
  vp->flight_path_direction = STRDUP(META_UNSET_STRING);

  vp_raw_image &raw = vp->RawSARImage;
  init_image_desc(raw.image_desc);
  for (char **t :
       {&raw.processor_name, &raw.processor_version, &raw.first_line, &raw.first_line_txpol})
    *t = STRDUP(META_UNSET_STRING);
  raw.time_per_line = META_UNSET_DOUBLE;

  vp_gli_product &gli = vp->GLIProduct;
  init_image_desc(gli.image_desc);
  for (char **t : {&gli.processor_name, &gli.processor_version, &gli.image_type, &gli.polarization,
                   &gli.first_line, &gli.OrbitNr_Date})
    *t = STRDUP(META_UNSET_STRING);
  for (double *v :
       {&gli.time_per_line, &gli.track_angle, &gli.near_range, &gli.center_range, &gli.far_range,
        &gli.Kaiser_range, &gli.Kaiser_azimuth, &gli.azimuth_offset, &gli.processor_bandwidth,
        &gli.Kaiser_multilook, &gli.bandwidth_per_look, &gli.multi_look_overlap,
        &gli.output_range_pixel_spacing, &gli.eff_azimuth_looks, &gli.total_multilook_bw})
    *v = META_UNSET_DOUBLE;
  // These two take the integer mark because vp_read fills them through integer_as_real, which
  // gives the same mark when the key is missing.
  gli.OrbitNr = gli.skew_flag = META_UNSET_INT;
  for (int *v :
       {&gli.range_looks, &gli.azimuth_looks, &gli.range_block_average_factor,
        &gli.azimuth_block_average_factor, &gli.calibration_mode, &gli.scan_id, &gli.range_FFT_size,
        &gli.raw_start_line, &gli.nr_raw_lines, &gli.raw_start_pixel, &gli.nr_raw_pixels})
    *v = META_UNSET_INT;
  gli.NrGr2Sr = 0;
  gli.gr2sr = nullptr;
  return vp;
}

// Accepts null. Works from the inside out: the contents of the elements, then the arrays, then the
// record, because each level holds the only pointers to the one below.
void vp_free(vexcel_plain_parameters *vp) {
  if (!vp)
    return;
  vp_sensor &s = vp->sensor;
  FREE(s.sensor_name);
  FREE(s.instrument_name);
  FREE(s.instrument_type);
  // nr_beams has to match the beams actually filled in; vp_read raises it one at a time for that
  // reason.
  for (int i = 0; s.beams && i < s.nr_beams; ++i)
    free_beam(s.beams[i]);
  FREE(s.beams);
  vp_ephemeris &e = s.ephemeris;
  for (int i = 0; e.state_vectors && i < e.NrSV; ++i)
    FREE(e.state_vectors[i].Date);
  FREE(e.state_vectors);
  FREE(e.Date);
  free_polynomial(e.yawpoly);
  free_polynomial(e.rollpoly);
  free_polynomial(e.pitchpoly);
  FREE(e.OrbitNr_Date);
  FREE(e.date);
  FREE(e.Type);
  FREE(vp->flight_path_direction);
  vp_raw_image &raw = vp->RawSARImage;
  free_image_desc(raw.image_desc);
  for (char *t : {raw.processor_name, raw.processor_version, raw.first_line, raw.first_line_txpol})
    FREE(t);
  vp_gli_product &gli = vp->GLIProduct;
  free_image_desc(gli.image_desc);
  for (char *t : {gli.processor_name, gli.processor_version, gli.image_type, gli.polarization,
                  gli.first_line, gli.OrbitNr_Date})
    FREE(t);
  for (int i = 0; gli.gr2sr && i < gli.NrGr2Sr; ++i)
    free_polynomial(gli.gr2sr[i]);
  FREE(gli.gr2sr);
  FREE(vp);
}

// The record must come from vp_init. The whole file is parsed first and values are then fetched by
// path, so blocks may come in any order in the file. One ParFile serves all reads, so the record
// limit covers beams, polarizations, state vectors and coefficients together.
void vp_read(const char *par_file, vexcel_plain_parameters *vp) {
  const ParFile par(par_file);
  vp_sensor &s = vp->sensor;
  replace(s.sensor_name, par.text("sensor.sensor_name:"));
  replace(s.instrument_name, par.text("sensor.instrument_name:"));
  replace(s.instrument_type, par.text("sensor.instrument_type:"));
  s.clock_angle = par.real("sensor.clock_angle:");
  s.nr_temperatures = par.integer("sensor.nr_temperatures:");
  // Releases the beams of an earlier read into the same record, using the old count before it is
  // reset.
  for (int i = 0; s.beams && i < s.nr_beams; ++i)
    free_beam(s.beams[i]);
  FREE(s.beams);
  // The record is left with no beams before the count is looked up, so a refusal there cannot
  // leave it pointing at freed memory.
  s.beams = nullptr;
  s.nr_beams = 0;
  const int beams = par.count("sensor.nr_beams:");
  s.beams = new_array<vp_beam>(beams);
  for (int i = 0; i < beams; ++i) {
    vp_beam &b = s.beams[i];
    // Must come before read_beam, which leaves a coefficient array untouched when its counts are
    // missing or not positive.
    init_coefficients(b.doppler_centroid.doppler_centroid_coefficients);
    init_coefficients(b.doppler_rate.effective_velocity_coefficients);
    read_beam(par, i, b);
    s.nr_beams = i + 1; // the beams read so far are released with the record
  }
  read_ephemeris(par, s.ephemeris);
  replace(vp->flight_path_direction, par.text("flight_path_direction:"));

  vp_raw_image &raw = vp->RawSARImage;
  read_image_desc(par, "RawSARImage.image_desc.", raw.image_desc);
  replace(raw.processor_name, par.text("RawSARImage.processor_name:"));
  replace(raw.processor_version, par.text("RawSARImage.processor_version:"));
  replace(raw.first_line, par.text("RawSARImage.first_line:"));
  replace(raw.first_line_txpol, par.text("RawSARImage.first_line_txpol:"));
  raw.time_per_line = par.real("RawSARImage.time_per_line:");

  vp_gli_product &gli = vp->GLIProduct;
  const std::string g = "GLIProduct.";
  read_image_desc(par, g + "image_desc.", gli.image_desc);
  replace(gli.processor_name, par.text(g + "processor_name:"));
  replace(gli.processor_version, par.text(g + "processor_version:"));
  replace(gli.image_type, par.text(g + "image_type:"));
  replace(gli.polarization, par.text(g + "polarization:"));
  replace(gli.first_line, par.text(g + "first_line:"));
  gli.time_per_line = par.real(g + "time_per_line:");
  gli.OrbitNr = par.integer_as_real(g + "OrbitNr:");
  replace(gli.OrbitNr_Date, par.text(g + "OrbitNr_Date:"));
  gli.track_angle = par.real(g + "track_angle:");
  gli.near_range = par.real(g + "near_range:");
  gli.center_range = par.real(g + "center_range:");
  gli.far_range = par.real(g + "far_range:");
  gli.skew_flag = par.integer_as_real(g + "skew_flag:");
  gli.Kaiser_range = par.real(g + "Kaiser_range:");
  gli.Kaiser_azimuth = par.real(g + "Kaiser_azimuth:");
  gli.range_looks = par.integer(g + "range_looks:");
  gli.azimuth_looks = par.integer(g + "azimuth_looks:");
  gli.range_block_average_factor = par.integer(g + "range_block_average_factor:");
  gli.azimuth_block_average_factor = par.integer(g + "azimuth_block_average_factor:");
  gli.calibration_mode = par.integer(g + "calibration_mode:");
  gli.scan_id = par.integer(g + "scan_id:");
  for (int i = 0; gli.gr2sr && i < gli.NrGr2Sr; ++i)
    free_polynomial(gli.gr2sr[i]);
  FREE(gli.gr2sr);
  const int gr2sr = par.count(g + "Gr2Sr_Block.NrGr2Sr:");
  gli.NrGr2Sr = gr2sr;
  gli.gr2sr = new_array<vp_polynomial>(gr2sr);
  for (int i = 0; i < gr2sr; ++i) {
    vp_polynomial &p = gli.gr2sr[i];
    const std::string q = g + format("Gr2Sr_Block.gr2sr[%d].", i);
    // Read here because read_polynomial does not set the date. The element is newly allocated, so
    // there is no earlier string to release.
    p.reference_date = par.text(q + "reference_date:");
    read_polynomial(par, q, "reference_range:", p);
  }
  gli.range_FFT_size = par.integer(g + "range_FFT_size:");
  gli.azimuth_offset = par.real(g + "azimuth_offset:");
  gli.processor_bandwidth = par.real(g + "processor_bandwidth:");
  gli.Kaiser_multilook = par.real(g + "Kaiser_multilook:");
  gli.bandwidth_per_look = par.real(g + "bandwidth_per_look:");
  gli.multi_look_overlap = par.real(g + "multi_look_overlap:");
  gli.output_range_pixel_spacing = par.real(g + "output_range_pixel_spacing:");
  gli.eff_azimuth_looks = par.real(g + "eff_azimuth_looks:");
  gli.total_multilook_bw = par.real(g + "total_multilook_bw:");
  gli.raw_start_line = par.integer(g + "raw_start_line:");
  gli.nr_raw_lines = par.integer(g + "nr_raw_lines:");
  gli.raw_start_pixel = par.integer(g + "raw_start_pixel:");
  gli.nr_raw_pixels = par.integer(g + "nr_raw_pixels:");
}

// Runs the chain from the ".par" file through the parameter record to the metadata file: vp_init,
// vp_read, vp2meta, meta_write. The input and output base names each get their extension here.
void import_vexcel_plain(const char *in_base, const char *out_base) {
  // The record owns nested strings and arrays, so the smart pointer needs vp_free rather than a
  // plain free of the outer block. It runs on every way out of the function, a thrown exception
  // that is caught further up included.
  struct VpFree {
    void operator()(vexcel_plain_parameters *vp) const { vp_free(vp); }
  };
  std::unique_ptr<vexcel_plain_parameters, VpFree> vp(vp_init());
  Text par_file(appendExt(in_base, ".par"));
  vp_read(par_file.get(), vp.get());
  Meta meta(vp2meta(vp.get()));
  Text meta_name(appendExt(out_base, ".meta"));
  meta_write(meta.get(), meta_name.get());
  qorPrintWarning("Only the metadata (%s) was made: the Vexcel Plain image data are not "
                  "imported.\n",
                  meta_name.get());
}

// ---- single lookups over the lines of a parameter file -----------------------

char *getString(char **lines, const char *key, int line_count) {
  // The object needs a name because v points into it and must stay valid until the copy is made.
  // Blanks at the end of the value are kept: for "name: ab  " this returns "ab  ", where getStr
  // returns "ab".
  const ParFile par(lines, line_count);
  const std::string *v = par.find_raw(key ? key : "");
  return STRDUP(v ? v->c_str() : META_UNSET_STRING);
}

// Parses all the lines again on each call, as do the other single lookups, so many values are
// cheaper to read through one ParFile. The caller must release the returned copy. A null key acts
// as an empty one and gives the value of the first key line.
char *getStr(char **lines, const char *key, int line_count) {
  return ParFile(lines, line_count).text(key ? key : "");
}

// Returns META_UNSET_DOUBLE after a warning when no key line matches.
double getDouble(char **lines, const char *key, int line_count) {
  return ParFile(lines, line_count).real(key ? key : "");
}

// Returns META_UNSET_INT after a warning when no key line matches.
int getInt(char **lines, const char *key, int line_count) {
  return ParFile(lines, line_count).integer(key ? key : "");
}

// All three outputs are written in every case, as META_UNSET_DOUBLE if the key is missing, so none
// of the pointers may be null.
void getXYZ(char **lines, const char *key, int line_count, double *x, double *y, double *z) {
  double v[3];
  ParFile(lines, line_count).triple(key ? key : "", v);
  *x = v[0];
  *y = v[1];
  *z = v[2];
}
