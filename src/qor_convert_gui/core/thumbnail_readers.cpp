// Reduced previews of input products (see thumbnail_readers.h).
#include "thumbnail_readers.h"

#include "band_names.h"
#include "caplib.h"
#include "ceos.h"
#include "envi.h"
#include "geotiff_import.h"
#include "import_sar.h"
#include "log.h"
#include "meta_read.h"
#include "polsarpro.h"
#include "qor.h"
#include "qor_tiff.h"
#include "radarsat2.h"
#include "raster_lines.h"
#include "terrasar.h"

#include <xtiffio.h>

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// Turns input products of several formats into small RGB previews, or into no value when the
// metadata or the data cannot be used. The readers that decode image data share one path: load the
// metadata, choose a whole-number reduction factor f, check that the file can hold the declared
// image before buffers are sized from it, then take every f-th line and sample. The resulting
// floats become grey levels through a stretch, or colours through the metadata's colormap. The
// browse readers instead load a ready-made TIFF whole through read_tiff. Handles from the C
// libraries sit in unique_ptr types, so an early return releases them.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose,
// which does not accept null.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct TiffCloser {
  void operator()(TIFF *t) const { XTIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Reads the metadata record with the readers' messages silenced.
template <class F> MetaPtr quiet_read(F read) {
  // The level is a global, so it is saved here and put back right after the read; otherwise later
  // warnings, such as those about browse images, would stay silent too.
  const report_level_t saved = g_report_level;
  g_report_level = REPORT_LEVEL_NONE;
  MetaPtr m(read());
  g_report_level = saved;
  return m;
}

// Reduced size of a record's image: false when it is empty.
bool reduced_size(const meta_parameters *meta, int divisor, int *f, int *w, int *h) {
  if (!meta || !meta->general)
    return false;
  const long lines = meta->general->line_count, samples = meta->general->sample_count;
  if (lines <= 0 || samples <= 0)
    return false;
  *f = thumbnail_reduction_factor(lines, samples, divisor);
  *w = static_cast<int>(samples / *f);
  *h = static_cast<int>(lines / *f);
  // A long, narrow image can shrink to nothing: 10240 lines of 5 samples with divisor 1024 give f
  // = 10 and a width of 5 / 10 = 0, which is refused here.
  return *w > 0 && *h > 0;
}

// Size of a file in bytes, -1 when it cannot be read.
long long file_bytes(const std::string &name) {
  // The overload with an error code reports a missing file through that code instead of throwing.
  std::error_code error;
  const std::uintmax_t n = std::filesystem::file_size(name, error);
  return error ? -1 : static_cast<long long>(n);
}

// Whether a file of `bytes` bytes holds `lines` lines of `samples` samples
// of `sample_bytes` each, `bands` times over: the readers size their line
// buffers from the metadata, which must not declare more than the data file
// can hold (a header declaring 1e9 x 1e9 beside a small file asks for
// gigabytes). A product ratio too large for exact integers is too large.
bool declared_image_fits(long long bytes, long long lines, long long samples,
                         long long sample_bytes, long long bands = 1) {
  // The refusal of zero and negative values also catches the failure results of the helpers: -1
  // from file_bytes and 0 from sample_bytes_of for an unknown data type.
  if (bytes <= 0 || lines <= 0 || samples <= 0 || sample_bytes <= 0 || bands <= 0)
    return false;
  const long double need = static_cast<long double>(lines) * static_cast<long double>(samples) *
                           static_cast<long double>(sample_bytes) * static_cast<long double>(bands);
  return need <= static_cast<long double>(bytes);
}

// Bytes of one sample of a data type; 0 for a value that names none.
int sample_bytes_of(int data_type) {
  // Complex types count both parts, so COMPLEX_INTEGER16 takes 4 bytes, two for each part.
  switch (data_type) {
  case QOR_BYTE:
    return 1;
  case INTEGER16:
  case COMPLEX_BYTE:
    return 2;
  case INTEGER32:
  case REAL32:
  case COMPLEX_INTEGER16:
    return 4;
  case REAL64:
  case COMPLEX_INTEGER32:
  case COMPLEX_REAL32:
    return 8;
  case COMPLEX_REAL64:
    return 16;
  default:
    return 0;
  }
}

ThumbImage grey_image(int w, int h, const std::vector<float> &values) {
  return thumbnail_from_grey(w, h, thumbnail_grey_stretch(values));
}

bool same_ignoring_case(const char *a, const char *b) {
  if (!a || !b)
    return false;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // At least one string has ended here. They are equal only if both have, so "PRISM" does not
  // match "PRISM2".
  return *a == *b;
}

// The bytes are widened to unsigned before the shifts; a byte of 128 or more shifted by 24 as a
// plain int would reach the sign bit.
uint32_t be32(const unsigned char *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
int16_t be16s(const unsigned char *p) {
  return static_cast<int16_t>((uint16_t(p[0]) << 8) | uint16_t(p[1]));
}

// Reads `count` bytes at `offset`; false on a short read.
bool read_at(FILE *fp, long long offset, unsigned char *buf, std::size_t count) {
  return fseeko(fp, static_cast<off_t>(offset), SEEK_SET) == 0 &&
         std::fread(buf, 1, count, fp) == count;
}

// Offset of the first image sample of a CEOS line. The prefix of a record
// is what precedes the left border; the image begins after the border.
long long ceos_line_offset(long long first_record, const CeosLineLayout &l, long line,
                           long samples) {
  const long long prefix =
      l.reclen - (samples + l.lbrdrpxl + l.rbrdrpxl) * static_cast<long long>(l.bytgroup);
  return first_record + static_cast<long long>(line) * l.reclen + prefix +
         static_cast<long long>(l.lbrdrpxl) * l.bytgroup;
}

// Must hold before ceos_line_offset is used: if the pixels and borders took more than a record,
// the prefix computed there would be negative. The sample size from the data type is checked
// against the record as well, because it is a separate value from the layout's bytgroup.
bool ceos_layout_usable(const CeosLineLayout &l, long samples, int sample_bytes) {
  if (l.reclen <= 0 || l.bytgroup <= 0 || l.lbrdrpxl < 0 || l.rbrdrpxl < 0)
    return false;
  const long long image = (samples + l.lbrdrpxl + l.rbrdrpxl) * static_cast<long long>(l.bytgroup);
  return image <= l.reclen && static_cast<long long>(sample_bytes) * samples <=
                                  l.reclen - static_cast<long long>(l.lbrdrpxl) * l.bytgroup;
}

// Mean of a sample and its right neighbour (of its left one at the end).
template <class T> T pair_mean(const std::vector<T> &line, long i, bool integer_mean) {
  const long n = static_cast<long>(line.size());
  // The last sample pairs with the one before it, and the sample of a one-sample line pairs with
  // itself, so the index stays inside a non-empty line.
  const long j = i + 1 < n ? i + 1 : (i > 0 ? i - 1 : i);
  // Integer lines are averaged by a shift that drops the half, so 5 and 8 give 6; without
  // integer_mean the sample is returned as it is. Floating-point lines are averaged whatever the
  // flag says.
  if constexpr (std::is_integral_v<T>)
    return integer_mean ? static_cast<T>((line[i] + line[j]) >> 1) : line[i];
  else
    return (line[i] + line[j]) / 2;
}

} // namespace

// ---- common rules ----------------------------------------------------------------------------

int thumbnail_reduction_factor(long lines, long samples, long divisor) {
  if (divisor <= 0)
    return 1;
  // The larger of the two ratios decides. An image of 5000 by 3000 with divisor 1024 has ratios 4
  // and 2, so f is 4 and the preview is 1250 by 750. Because the division rounds down, the divisor
  // is not a strict limit: a side of 2047 still gives f = 1 and stays at 2047.
  const long f = std::max(lines / divisor, samples / divisor);
  return f < 1 ? 1 : static_cast<int>(std::min<long>(f, INT32_MAX));
}

void thumbnail_fit_size(int width, int height, int box, bool whole_number, int *out_width,
                        int *out_height) {
  // With no box or an empty image there is nothing to scale, so the size passes through with
  // negative values raised to 0. This also keeps the divisions below away from a zero box.
  if (box <= 0 || width <= 0 || height <= 0) {
    *out_width = std::max(width, 0);
    *out_height = std::max(height, 0);
    return;
  }
  if (whole_number) {
    // The whole-number ratio rounds down, so the result may be larger than the box: 1000 by 600 in
    // a box of 256 gives r = 3 and a size of 333 by 200.
    int r = std::max(height / box, width / box);
    // Both sides are smaller than the box here; the image keeps its size and is not enlarged.
    if (r == 0)
      r = 1;
    *out_width = width / r;
    *out_height = height / r;
  } else {
    // The exact ratio fits the longer side to the box and enlarges small images as well: 100 by 50
    // in a box of 200 gives r = 0.5 and a size of 200 by 100.
    double r = std::max(static_cast<double>(height) / box, static_cast<double>(width) / box);
    if (r == 0.0)
      r = 1.0;
    // A quotient that is a whole number in exact arithmetic stays one.
    *out_width = static_cast<int>(width / r + 1e-9);
    *out_height = static_cast<int>(height / r + 1e-9);
  }
  *out_width = std::max(*out_width, 1);
  *out_height = std::max(*out_height, 1);
}

std::vector<unsigned char> thumbnail_stretch_between(const std::vector<float> &values, double lo,
                                                     double hi) {
  std::vector<unsigned char> out(values.size(), 0);
  // Without a finite, positive spread the scaling below would divide by zero or yield no number,
  // so the whole result stays black.
  const bool spread = std::isfinite(lo) && std::isfinite(hi) && hi > lo;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    // Skipped samples keep the 0 that the output was filled with, so NaN and infinite values come
    // out black.
    if (!spread || !std::isfinite(v))
      continue;
    // Values outside the limits are cut off before the scaling, which keeps the rounded result
    // within a byte. Between limits 10 and 20, the value 15 becomes 127.5 and rounds to 128.
    if (v < lo)
      out[i] = 0;
    else if (v > hi)
      out[i] = 255;
    else
      out[i] = static_cast<unsigned char>(std::lround((v - lo) / (hi - lo) * 255.0));
  }
  return out;
}

// Stretches between the mean minus and plus two standard deviations, so a few extreme samples do
// not use up the grey range. The values 0 and 10 have mean 5 and deviation 5, hence limits -5 and
// 15, and become 64 and 191. An image of one constant value has deviation 0 and comes out black.
std::vector<unsigned char> thumbnail_grey_stretch(const std::vector<float> &values) {
  double sum = 0.0;
  std::size_t n = 0;
  for (float v : values)
    if (std::isfinite(v)) {
      sum += v;
      ++n;
    }
  // With no finite sample the mean would divide by zero, so the image is black.
  if (n == 0)
    return std::vector<unsigned char>(values.size(), 0);
  const double mean = sum / static_cast<double>(n);
  double ss = 0.0;
  for (float v : values)
    if (std::isfinite(v))
      ss += (v - mean) * (v - mean);
  const double sd = std::sqrt(ss / static_cast<double>(n));
  return thumbnail_stretch_between(values, mean - 2 * sd, mean + 2 * sd);
}

// The pixel buffer is sized from the grey vector, not from width and height, so the caller must
// pass exactly width times height values.
ThumbImage thumbnail_from_grey(int width, int height, const std::vector<unsigned char> &grey) {
  ThumbImage img;
  img.width = width;
  img.height = height;
  img.rgb.resize(grey.size() * 3);
  for (std::size_t i = 0; i < grey.size(); ++i)
    img.rgb[3 * i] = img.rgb[3 * i + 1] = img.rgb[3 * i + 2] = grey[i];
  return img;
}

void thumbnail_colormap_lookup(const meta_colormap *map, double value, unsigned char *rgb) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  // The range is tested on the double before the cast, because converting a value that does not
  // fit an int is undefined. Anything outside the map stays black, and a fraction is dropped, so
  // 3.9 takes entry 3.
  if (!map || !map->rgb || !std::isfinite(value) || value < 0.0 || value >= map->num_elements)
    return;
  const meta_rgb &c = map->rgb[static_cast<int>(value)];
  rgb[0] = c.red;
  rgb[1] = c.green;
  rgb[2] = c.blue;
}

// Nonzero while the bin table below may be reused. Setting it to 0 makes the next
// get_polsarpro_bin call rebuild the table.
int polsarpro_table_calculated = 0;
// One row for each bin, holding its lower and upper limit. The table is shared by all calls, and
// only its first polsarpro_table_steps rows are meaningful.
double polsarpro_table[256][2];

namespace {
int polsarpro_table_steps = 0;
} // namespace

int get_polsarpro_bin(double value, double range_min, double range_max,
                      const meta_parameters *meta) {
  const meta_colormap *map = meta ? meta->colormap : nullptr;
  if (!map || !map->rgb || map->num_elements <= 0 || !(range_max > range_min))
    return 0;
  // Finds the last entry that is a real colour. Entries whose three parts are all 0 or all 1 count
  // as filler, but only behind that entry: in a map with colours at 0 to 31 and filler after them,
  // last is 31 and there are 32 bins.
  int last = -1;
  for (int i = 0; i < map->num_elements; ++i) {
    const meta_rgb &c = map->rgb[i];
    const bool grey_0_or_1 = c.red == c.green && c.green == c.blue && c.red <= 1;
    if (!grey_0_or_1)
      last = i;
  }
  // At least one bin is needed for the division below, and the table has room for 256.
  const int steps = std::clamp(last + 1, 1, 256);
  // The table is kept between calls as long as the number of bins and both ends of the range are
  // the same, so classifying many samples of one image builds it once.
  if (!polsarpro_table_calculated || polsarpro_table_steps != steps ||
      polsarpro_table[0][0] != range_min || polsarpro_table[steps - 1][1] != range_max) {
    const double width = (range_max - range_min) / steps;
    for (int i = 0; i < steps; ++i) {
      polsarpro_table[i][0] = range_min + i * width;
      // The last limit is set to range_max itself, not computed. A rounding difference would make
      // the comparison above fail and rebuild the table on every call.
      polsarpro_table[i][1] = i + 1 == steps ? range_max : range_min + (i + 1) * width;
    }
    polsarpro_table_steps = steps;
    polsarpro_table_calculated = 1;
  }
  // Written as a negated comparison so that NaN, for which every comparison is false, lands in bin
  // 0 together with values below the range.
  if (!(value >= polsarpro_table[0][0]))
    return 0;
  // Upper limits are exclusive. For a range of 0 to 10 in 4 bins, 2.5 is not below the first limit
  // of 2.5 and goes to bin 1. Values at or above range_max pass all limits and take the last bin.
  for (int i = 0; i < steps; ++i)
    if (value < polsarpro_table[i][1])
      return i;
  return steps - 1;
}

// ---- internal format ---------------------------------------------------------------------------

ThumbResult thumbnail_read_internal(const std::string &meta_name, const std::string &data_name) {
  FilePtr fp(fopen_regular(data_name.c_str(), "rb"));
  if (!fp)
    return std::nullopt;
  MetaPtr meta = quiet_read([&] { return meta_read(meta_name.c_str()); });
  int f, w, h;
  if (!reduced_size(meta.get(), 1024, &f, &w, &h))
    return std::nullopt;
  const meta_general *g = meta->general;
  const meta_colormap *map = meta->colormap;
  int band = 0;
  if (map) {
    // A colormap belongs to one named band, so that band is shown. If the name is not found, the
    // first band is used.
    band = get_band_number(g->bands, g->band_count, map->band_id);
    if (band < 0 || band >= g->band_count)
      band = 0;
  }
  // The bands up to the one shown must be in the data file.
  if (!declared_image_fits(file_bytes(data_name), g->line_count, g->sample_count,
                           sample_bytes_of(g->data_type), band + 1))
    return std::nullopt;
  std::vector<float> line(static_cast<std::size_t>(g->sample_count));
  std::vector<float> values(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    get_float_line(fp.get(), meta.get(), band * g->line_count + y * f, line.data());
    for (int x = 0; x < w; ++x)
      values[static_cast<std::size_t>(y) * w + x] = line[static_cast<std::size_t>(x) * f];
  }
  // Without a colormap the values are intensities and get the grey stretch. With one they are
  // indices into the map and must reach the lookup unstretched.
  if (!map)
    return grey_image(w, h, values);
  ThumbImage img;
  img.width = w;
  img.height = h;
  img.rgb.resize(values.size() * 3);
  for (std::size_t i = 0; i < values.size(); ++i)
    thumbnail_colormap_lookup(map, values[i], &img.rgb[3 * i]);
  return img;
}

// ---- PolSARpro ------------------------------------------------------------------------------

ThumbResult thumbnail_read_polsarpro(const std::string &header_name, const std::string &data_name,
                                     const std::string &lut_name) {
  FilePtr fp(fopen_regular(data_name.c_str(), "rb"));
  if (!fp)
    return std::nullopt;
  // The ENVI header is needed only until it has been converted; it is freed here, and the returned
  // pointer holds the metadata record alone.
  MetaPtr meta = quiet_read([&]() -> meta_parameters * {
    envi_header *envi = read_envi(header_name.c_str());
    if (!envi)
      return nullptr;
    meta_parameters *m = envi2meta(envi);
    std::free(envi);
    return m;
  });
  if (!meta)
    return std::nullopt;
  if (!lut_name.empty())
    apply_polsarpro_palette_to_metadata(lut_name.c_str(), meta.get());
  // The bin table is global and may stem from another file's palette, so it is marked stale for
  // this one.
  polsarpro_table_calculated = 0;
  int f, w, h;
  if (!reduced_size(meta.get(), 1024, &f, &w, &h))
    return std::nullopt;
  const meta_general *g = meta->general;
  if (!declared_image_fits(file_bytes(data_name), g->line_count, g->sample_count,
                           sample_bytes_of(g->data_type)))
    return std::nullopt;
  std::vector<float> line(static_cast<std::size_t>(g->sample_count));
  std::vector<float> values(static_cast<std::size_t>(w) * h);
  double smallest = DBL_MAX, largest = 0.0, sum = 0.0;
  std::size_t count = 0;
  for (int y = 0; y < h; ++y) {
    get_float_line(fp.get(), meta.get(), y * f, line.data());
    for (int x = 0; x < w; ++x) {
      // get_float_line reads big-endian words; PolSARpro files are
      // little-endian.
      float v = line[static_cast<std::size_t>(x) * f];
      uint32_t u;
      // The bits are moved with memcpy because reading a float through an integer pointer breaks
      // the aliasing rules.
      std::memcpy(&u, &v, 4);
      u = __builtin_bswap32(u);
      std::memcpy(&v, &u, 4);
      values[static_cast<std::size_t>(y) * w + x] = v;
      if (!std::isfinite(v))
        continue;
      smallest = std::min<double>(smallest, v);
      largest = std::max<double>(largest, v);
      sum += v;
      // Samples within 1e-9 of zero are treated as empty and not counted, so large areas of zeros
      // do not pull the mean down or distort the deviation. The second pass below has to apply the
      // same test, or its sum would not match count.
      if (std::fabs(v) > 1e-9)
        ++count;
    }
  }
  const meta_colormap *map = meta->colormap;
  double lo = 0.0, hi = 0.0;
  if (count > 0) {
    const double mean = sum / static_cast<double>(count);
    double ss = 0.0;
    for (float v : values)
      if (std::isfinite(v) && std::fabs(v) > 1e-9)
        ss += (v - mean) * (v - mean);
    const double sd = std::sqrt(ss / static_cast<double>(count));
    // The two-deviation limits are narrowed to the values seen, so no grey levels are spent beyond
    // the data. If no sample counted, lo and hi are both 0 and the stretch gives a black image.
    lo = std::max(mean - 2 * sd, smallest);
    hi = std::min(mean + 2 * sd, largest);
  }
  // A colormap alone does not decide: when the upper limit is 1 or less, the image is shown in
  // grey even though a map is there.
  if (map && hi > 1.0) {
    ThumbImage img;
    img.width = w;
    img.height = h;
    img.rgb.resize(values.size() * 3);
    for (std::size_t i = 0; i < values.size(); ++i)
      thumbnail_colormap_lookup(map, values[i], &img.rgb[3 * i]);
    return img;
  }
  return thumbnail_from_grey(w, h, thumbnail_stretch_between(values, lo, hi));
}

// ---- AirSAR ---------------------------------------------------------------------------------

ThumbResult thumbnail_read_airsar(const std::string &meta_name, const std::string &data_name) {
  std::size_t at = std::string::npos;
  // The marker is searched for anywhere in the name, and the text before it becomes the stem of
  // the related files: "dir/scene_meta.airsar" gives "dir/scene". A name with none of these four
  // spellings is refused.
  for (const char *marker : {"_meta.airsar", "_META.AIRSAR", "_meta.AIRSAR", "_META.airsar"})
    if ((at = meta_name.find(marker)) != std::string::npos)
      break;
  if (at == std::string::npos)
    return std::nullopt;
  const std::string base = meta_name.substr(0, at);
  MetaPtr meta = quiet_read([&] { return import_airsar_meta(data_name.c_str(), base.c_str(), 0); });
  if (!meta || !meta->general)
    return std::nullopt;
  // get_float_line decodes by the record's data type. The image opened below holds 16-bit samples,
  // whatever type the import has set.
  meta->general->data_type = INTEGER16;
  // The "_c" image is preferred and the "_l" image is the fallback; data_name itself serves only
  // to read the metadata.
  std::string image = base + "_c.vvi2";
  if (!fileExists(image.c_str())) {
    image = base + "_l.vvi2";
    if (!fileExists(image.c_str()))
      return std::nullopt;
  }
  FilePtr fp(fopen_regular(image.c_str(), "rb"));
  int f, w, h;
  if (!fp || !reduced_size(meta.get(), 1024, &f, &w, &h))
    return std::nullopt;
  // 16-bit samples.
  if (!declared_image_fits(file_bytes(image), meta->general->line_count,
                           meta->general->sample_count, 2))
    return std::nullopt;
  std::vector<float> line(static_cast<std::size_t>(meta->general->sample_count));
  std::vector<float> values(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    get_float_line(fp.get(), meta.get(), y * f, line.data());
    for (int x = 0; x < w; ++x)
      values[static_cast<std::size_t>(y) * w + x] = line[static_cast<std::size_t>(x) * f];
  }
  return grey_image(w, h, values);
}

// ---- CEOS ------------------------------------------------------------------------------------

ThumbResult thumbnail_read_ceos_detected(const meta_parameters *meta,
                                         const std::vector<std::string> &data_files,
                                         const CeosLineLayout &layout) {
  if (!meta || !meta->general || data_files.empty())
    return std::nullopt;
  const meta_general *g = meta->general;
  const int type = g->data_type;
  // Only detected samples of one or two bytes are decoded below; complex types are the business of
  // thumbnail_read_ceos_complex.
  if (type != QOR_BYTE && type != INTEGER16) {
    std::printf("Cannot make thumbnail for: %d\n", type);
    return std::nullopt;
  }
  const int bytes = type == INTEGER16 ? 2 : 1;
  int f, w, h;
  if (!reduced_size(meta, 512, &f, &w, &h))
    return std::nullopt;
  const long samples = g->sample_count;
  if (!ceos_layout_usable(layout, samples, bytes))
    return std::nullopt;
  const int n = static_cast<int>(data_files.size());
  const bool prism = same_ignoring_case(g->sensor_name, "PRISM");
  const bool avnir = same_ignoring_case(g->sensor_name, "AVNIR");

  // Every declared line record must be in each file read, before the line
  // buffers are sized.
  for (const std::string &file : data_files) {
    // Line records start behind the file's first record, so its length is both the base of the
    // line offsets and the part of the file size that holds no lines. A negative length means it
    // could not be found.
    const long long first = firstRecordLen(file.c_str());
    if (first < 0 ||
        !declared_image_fits(file_bytes(file) - first, g->line_count, 1, layout.reclen))
      return std::nullopt;
  }
  ThumbImage img;
  img.width = w;
  img.height = h;
  img.rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
  std::vector<unsigned char> raw(static_cast<std::size_t>(samples) * bytes);
  std::vector<unsigned> line(static_cast<std::size_t>(samples));
  for (int b = 0; b < n; ++b) {
    const std::string &file = data_files[n > 1 && !prism ? b : 0];
    FilePtr fp(fopen_regular(file.c_str(), "rb"));
    if (!fp)
      return std::nullopt;
    const long long first = firstRecordLen(file.c_str());

    std::vector<float> values(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      // The offset follows the reduced line, so only the lines shown are read. One short read
      // gives up the whole preview.
      if (!read_at(fp.get(), ceos_line_offset(first, layout, static_cast<long>(y) * f, samples),
                   raw.data(), raw.size()))
        return std::nullopt;
      // Two-byte samples are put together from the high byte first, which makes the result
      // independent of the machine's byte order.
      for (long s = 0; s < samples; ++s)
        line[s] = bytes == 2 ? (unsigned(raw[2 * s]) << 8) | raw[2 * s + 1] : raw[s];
      for (int x = 0; x < w; ++x)
        values[static_cast<std::size_t>(y) * w + x] =
            static_cast<float>(pair_mean(line, static_cast<long>(x) * f, true));
    }
    // Each file is stretched by its own mean and deviation, so in a colour composite the channels
    // are balanced against each other and do not show relative brightness.
    const std::vector<unsigned char> grey = thumbnail_grey_stretch(values);
    // Where the band goes: one file, PRISM and every other sensor's first
    // band in grey; AVNIR's bands 1 to 3 as blue, green, red.
    int channel = -1; // -1 grey
    // For AVNIR the first of several files adds nothing. Files 1, 2 and 3 go to channels 2, 1 and
    // 0 of the RGB triple, and -2 marks files beyond those as unused.
    if (n > 1 && avnir) {
      if (b == 0)
        continue;
      channel = b == 1 ? 2 : b == 2 ? 1 : b == 3 ? 0 : -2;
    } else if (n > 1 && !prism && b > 0) {
      channel = -2;
    }
    if (channel == -2)
      continue;
    // A channel of -1 writes the grey value to all three colours; otherwise only the chosen one is
    // set and the other two keep what earlier files left there.
    for (std::size_t i = 0; i < grey.size(); ++i)
      for (int c = 0; c < 3; ++c)
        if (channel < 0 || channel == c)
          img.rgb[3 * i + c] = grey[i];
  }
  return img;
}

// Makes an amplitude preview from complex samples. For each preview row it averages the lines of
// one azimuth look group, real and imaginary parts apart, and turns the means into amplitudes.
// Only every f-th group is read.
ThumbResult thumbnail_read_ceos_complex(const meta_parameters *meta, const std::string &data_file,
                                        const CeosLineLayout &layout) {
  if (!meta || !meta->general)
    return std::nullopt;
  const meta_general *g = meta->general;
  int pair_bytes = 0;
  switch (g->data_type) {
  case COMPLEX_BYTE:
    pair_bytes = 2;
    break;
  case COMPLEX_INTEGER16:
    pair_bytes = 4;
    break;
  case COMPLEX_INTEGER32:
  case COMPLEX_REAL32:
    pair_bytes = 8;
    break;
  default:
    qorPrintWarning("Invalid data type for complex thumbnail: %d\n", g->data_type);
    return std::nullopt;
  }
  FilePtr fp(fopen_regular(data_file.c_str(), "rb"));
  if (!fp)
    return std::nullopt;
  const long lines = g->line_count, samples = g->sample_count;
  // A record without SAR data, or with a look count of 1 or less, is read line by line; this also
  // keeps the divisions by looks away from zero.
  const int looks =
      meta->sar && meta->sar->azimuth_look_count > 1 ? meta->sar->azimuth_look_count : 1;
  if (lines <= 0 || samples <= 0 || !ceos_layout_usable(layout, samples, pair_bytes))
    return std::nullopt;
  const long look_lines = lines / looks;
  const int f = thumbnail_reduction_factor(look_lines, samples, 512);
  const int w = static_cast<int>(samples / f), h = static_cast<int>(look_lines / f);
  if (w <= 0 || h <= 0)
    return std::nullopt;
  const long long first = firstRecordLen(data_file.c_str());
  // Whole records are counted here, prefix and borders included: each line must have its reclen
  // bytes behind the first record.
  if (first < 0 || !declared_image_fits(file_bytes(data_file) - first, lines, 1, layout.reclen))
    return std::nullopt;
  std::vector<unsigned char> raw(static_cast<std::size_t>(samples) * pair_bytes);
  std::vector<double> re(samples), im(samples);
  std::vector<float> amp(samples);
  std::vector<float> values(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // The sums belong to one preview row and must start at zero, or the rows would add up down the
    // image.
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    for (int k = 0; k < looks; ++k) {
      long ln = static_cast<long>(y) * f * looks + k;
      if (ln >= lines)
        ln = lines - 1;
      if (!read_at(fp.get(), ceos_line_offset(first, layout, ln, samples), raw.data(), raw.size()))
        return std::nullopt;
      for (long s = 0; s < samples; ++s) {
        const unsigned char *p = raw.data() + s * pair_bytes;
        double r = 0, i = 0;
        switch (g->data_type) {
        case COMPLEX_BYTE:
          r = p[0];
          i = p[1];
          break;
        case COMPLEX_INTEGER16:
          r = be16s(p);
          i = be16s(p + 2);
          break;
        case COMPLEX_INTEGER32:
          r = static_cast<int32_t>(be32(p));
          i = static_cast<int32_t>(be32(p + 4));
          break;
        // Only COMPLEX_REAL32 reaches this branch, as the switch at the top has turned other types
        // away. The big-endian words are assembled as integers first and their bits then copied
        // into floats.
        default: {
          const uint32_t a = be32(p), b = be32(p + 4);
          float fr, fi;
          std::memcpy(&fr, &a, 4);
          std::memcpy(&fi, &b, 4);
          r = fr;
          i = fi;
        }
        }
        re[s] += r;
        im[s] += i;
      }
    }
    for (long s = 0; s < samples; ++s) {
      // The parts are averaged before the amplitude is taken, so phase counts: samples (3, 4) and
      // (-3, -4) cancel to 0, while the mean of their amplitudes would be 5.
      const double mr = re[s] / looks, mi = im[s] / looks;
      amp[s] = static_cast<float>(std::sqrt(mr * mr + mi * mi));
    }
    for (int x = 0; x < w; ++x)
      values[static_cast<std::size_t>(y) * w + x] = pair_mean(amp, static_cast<long>(x) * f, false);
  }
  return grey_image(w, h, values);
}

// ---- UAVSAR ----------------------------------------------------------------------------------

ThumbResult thumbnail_read_uavsar(const meta_parameters *meta, const std::string &data_name) {
  int f, w, h;
  if (!reduced_size(meta, 768, &f, &w, &h))
    return std::nullopt;
  FilePtr fp(fopen_regular(data_name.c_str(), "rb"));
  const long long size = fileSize(data_name.c_str());
  if (!fp || size <= 0)
    return std::nullopt;
  const long long lines = meta->general->line_count, samples = meta->general->sample_count;
  // Real 4-byte samples at least; complex ones when the file holds 8 bytes
  // for each.
  if (!declared_image_fits(size, lines, samples, 4))
    return std::nullopt;
  // The file counts as complex only if 8 bytes per sample match its size exactly; any other size
  // that is large enough is read as real. The fit test comes first because it bounds the product,
  // so the integer multiplication cannot overflow.
  const bool complex = declared_image_fits(size, lines, samples, 8) && lines * samples * 8 == size;
  const long long per_line = complex ? 2 * samples : samples;
  std::vector<float> line(static_cast<std::size_t>(per_line));
  std::vector<float> values(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // The bytes go straight into the float buffer with no swapping, so the file must have the
    // machine's own byte order.
    if (!read_at(fp.get(), static_cast<long long>(y) * f * 4 * per_line,
                 reinterpret_cast<unsigned char *>(line.data()), line.size() * 4))
      return std::nullopt;
    // In a complex file the index steps over pairs, and the first float of each pair is what the
    // preview shows.
    for (int x = 0; x < w; ++x)
      values[static_cast<std::size_t>(y) * w + x] =
          line[static_cast<std::size_t>(x) * f * (complex ? 2 : 1)];
  }
  return grey_image(w, h, values);
}

// ---- GeoTIFF ---------------------------------------------------------------------------------

namespace {

// The organisation and sample layout of an open TIFF's image, as the row
// reader needs them. Finding the organisation walks every directory of the
// file (overviews and masks included), so it is worked out once per file,
// never once per row.
struct LineLayout {
  tiff_format_t format = UNKNOWN_TIFF_TYPE;
  short sample_format = 0, bits = 0, planar = 0;
  uint16_t spp = 1;
  uint32_t width = 0;
  std::size_t buffer_bytes = 0;
};

// `known`: the organisation when the caller has it already.
std::optional<LineLayout> line_layout(TIFF *tiff, const tiff_type_t *known = nullptr) {
  LineLayout l;
  uint16_t photometric = 0;
  // The defaulted call supplies 1 when the tag is absent. The plain call after it leaves its
  // variable untouched in that case, which is why photometric starts at 0.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_PALETTE && l.spp > 1)
    qorPrintError("Palette color tiffs cannot have more than one band.\n");
  short bands = 0;
  data_type_t data_type;
  int scanline_format = 0, palette = 0;
  if (get_tiff_data_config(tiff, &l.sample_format, &l.bits, &l.planar, &data_type, &bands,
                           &scanline_format, &palette, REPORT_LEVEL_NONE) != 0)
    return std::nullopt;
  tiff_type_t type;
  if (known)
    type = *known;
  else
    get_tiff_type(tiff, &type);
  l.format = type.format;
  const tmsize_t scanline = TIFFScanlineSize(tiff);
  if (scanline <= 0)
    return std::nullopt;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
  // The buffer has room for a full scanline and for 4 bytes per sample of all bands, the widest
  // sample float_line decodes. A width of 1000 with 3 samples per pixel gets at least 12000 bytes.
  l.buffer_bytes =
      std::max<std::size_t>(static_cast<std::size_t>(scanline),
                            static_cast<std::size_t>(l.width) * std::max<int>(l.spp, 1) * 4);
  return l;
}

// One row of one band through a layout, into `buf` (kept by the caller
// from row to row).
int float_line(TIFF *tiff, const LineLayout &l, const meta_parameters *meta, long row, int band,
               float *line, std::vector<unsigned char> &buf) {
  const uint16_t spp = l.spp;
  const short bits = l.bits, sample_format = l.sample_format;
  const long samples = meta->general->sample_count;
  // The buffer was sized from the TIFF's width, so a record that claims more samples than that
  // would read past its end.
  if (samples <= 0 || static_cast<uint32_t>(samples) > l.width)
    return 0;
  const int bytes = bits / 8;
  buf.resize(l.buffer_bytes);
  const bool separate = l.planar == PLANARCONFIG_SEPARATE && spp > 1;
  switch (l.format) {
  case STRIP_TIFF:
    ReadScanline_from_TIFF_Strip(tiff, buf.data(), row, band);
    break;
  case TILED_TIFF:
    ReadScanline_from_TIFF_TileRow(tiff, buf.data(), row, band);
    break;
  case SCANLINE_TIFF:
    // libtiff uses the sample argument only when the bands are stored as separate planes; a
    // contiguous row is read once with all its bands.
    if (TIFFReadScanline(tiff, buf.data(), static_cast<uint32_t>(row),
                         separate ? static_cast<uint16_t>(band) : 0) < 0)
      return 0;
    break;
  default:
    return 0;
  }
  // Strip and tile rows come back as the band's own samples; a contiguous
  // scanline holds every band, interleaved.
  const bool interleaved = l.format == SCANLINE_TIFF && !separate && spp > 1;
  // For three interleaved 16-bit bands, sample 2 of band 1 lies at byte (2 * 3 + 1) * 2 = 14. In
  // the other cases the samples are adjacent and start at 0.
  const int stride = interleaved ? spp : 1;
  const int offset = interleaved ? band : 0;
  for (long i = 0; i < samples; ++i) {
    const unsigned char *p = buf.data() + (static_cast<std::size_t>(i) * stride + offset) * bytes;
    float v;
    // Depth and sample format together choose the decoding, and integer formats not marked as
    // signed are read as unsigned. Floating-point samples of 8 or 16 bits and depths other than 8,
    // 16 and 32 match no branch and fail the row. The wider samples are copied out with memcpy
    // because the pointer need not be aligned.
    if (bits == 8 && sample_format == SAMPLEFORMAT_INT)
      v = static_cast<int8_t>(p[0]);
    else if (bits == 8 && sample_format != SAMPLEFORMAT_IEEEFP)
      v = p[0];
    else if (bits == 16 && sample_format == SAMPLEFORMAT_INT) {
      int16_t s;
      std::memcpy(&s, p, 2);
      v = s;
    } else if (bits == 16 && sample_format != SAMPLEFORMAT_IEEEFP) {
      uint16_t s;
      std::memcpy(&s, p, 2);
      v = s;
    } else if (bits == 32 && sample_format == SAMPLEFORMAT_INT) {
      int32_t s;
      std::memcpy(&s, p, 4);
      v = static_cast<float>(s);
    } else if (bits == 32 && sample_format == SAMPLEFORMAT_IEEEFP) {
      std::memcpy(&v, p, 4);
    } else if (bits == 32) {
      uint32_t s;
      std::memcpy(&s, p, 4);
      v = static_cast<float>(s);
    } else {
      return 0;
    }
    line[i] = v;
  }
  return 1;
}

} // namespace

// Reads a single row into line, which must hold the record's sample count; returns 1, or 0 on
// failure. The layout is worked out anew on each call, so a loop over many rows should keep one
// layout and call float_line, as thumbnail_read_geotiff does.
int get_geotiff_float_line(TIFF *tiff, const meta_parameters *meta, long row, int band,
                           float *line) {
  const std::optional<LineLayout> layout = line_layout(tiff);
  if (!layout)
    return 0;
  std::vector<unsigned char> buf;
  return float_line(tiff, *layout, meta, row, band, line, buf);
}

ThumbResult thumbnail_read_geotiff(const std::string &meta_name, const std::string &data_name,
                                   bool radarsat2) {
  std::string image = data_name;
  MetaPtr meta = quiet_read([&]() -> meta_parameters * {
    if (radarsat2) {
      radarsat2_meta *r2 = read_radarsat2_meta(meta_name.c_str());
      if (!r2)
        return nullptr;
      meta_parameters *m = radarsat2meta(r2);
      FREE(r2);
      return m;
    }
    int ignore[MAX_BANDS] = {0};
    return read_generic_geotiff_metadata(meta_name.c_str(), ignore, nullptr);
  });
  if (!meta || !meta->general)
    return std::nullopt;
  // Here the band list of the record carries image file names. The first one replaces data_name as
  // the file to open, and the names and their array are freed once it has been copied.
  if (radarsat2) {
    char **names = extract_band_names(meta->general->bands, meta->general->band_count);
    if (!names || !names[0])
      return std::nullopt;
    image = names[0];
    for (int i = 0; i < meta->general->band_count; ++i)
      FREE(names[i]);
    FREE(names);
  }
  TiffPtr tiff(XTIFFOpen(image.c_str(), "r"));
  if (!tiff)
    return std::nullopt;
  short sample_format = 0, bits = 0, planar = 0, bands = 0;
  data_type_t data_type;
  int scanline_format = 0, palette = 0;
  tiff_type_t type;
  get_tiff_type(tiff.get(), &type);
  if (get_tiff_data_config(tiff.get(), &sample_format, &bits, &planar, &data_type, &bands,
                           &scanline_format, &palette, REPORT_LEVEL_NONE) != 0)
    return std::nullopt;
  // Only a file with one plain image is accepted, stored as scanlines, strips or tiles; the range
  // test relies on those three formats being neighbours in the enumeration.
  if (type.imageCount != 1 || type.volume_tiff || type.format < SCANLINE_TIFF ||
      type.format > TILED_TIFF)
    return std::nullopt;
  uint16_t spp = 1;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (spp > 1 && planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
    return std::nullopt;
  // The line buffers follow the TIFF's width and the record's samples. A
  // codec packs at most about a thousand to one (deflate's limit is
  // 1032:1), so a header that declares more than that of the file is not
  // believed; a record wider than the TIFF cannot be read from it.
  uint32_t tiff_width = 0, tiff_height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &tiff_width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &tiff_height);
  const long long image_bytes = file_bytes(image);
  // The file size is multiplied by 1100, slightly above the deflate limit, before the comparison:
  // a file of 1 MB may declare up to 1100 MB of samples. Depths below 8 bits are counted as one
  // byte.
  if (image_bytes <= 0 ||
      !declared_image_fits(1100 * image_bytes, tiff_height, tiff_width, std::max(bits / 8, 1),
                           std::max<int>(spp, 1)) ||
      meta->general->sample_count > static_cast<long long>(tiff_width))
    return std::nullopt;
  int f, w, h;
  if (!reduced_size(meta.get(), 1024, &f, &w, &h))
    return std::nullopt;
  // The type found above is passed on, which spares a second walk through the file's directories.
  const std::optional<LineLayout> layout = line_layout(tiff.get(), &type);
  if (!layout)
    return std::nullopt;
  std::vector<unsigned char> buf;
  const auto read_line = [&](long row, int band, float *line) {
    return float_line(tiff.get(), *layout, meta.get(), row, band, line, buf);
  };
  const long samples = meta->general->sample_count;
  // A palette image expands to three colours and a complex RADARSAT-2 image uses two bands.
  // Otherwise the sample count decides, up to three: a file with 4 samples per pixel shows its
  // first three.
  const int nbands = palette ? 3 : radarsat2 ? 2 : std::max<int>(std::min<int>(spp, 3), 1);
  std::vector<std::vector<float>> values(nbands,
                                         std::vector<float>(static_cast<std::size_t>(w) * h));
  std::vector<float> a(samples), b(samples);
  for (int y = 0; y < h; ++y) {
    const long row = static_cast<long>(y) * f;
    const std::size_t at = static_cast<std::size_t>(y) * w;
    if (radarsat2) {
      if (!read_line(row, 0, a.data()) || !read_line(row, 1, b.data()))
        return std::nullopt;
      for (int x = 0; x < w; ++x) {
        const float p = a[static_cast<std::size_t>(x) * f], q = b[static_cast<std::size_t>(x) * f];
        // The two bands are taken as the parts of a complex sample, so 3 and 4 give the amplitude
        // 5. Both value planes receive it, and the first is the one shown.
        values[0][at + x] = values[1][at + x] = std::sqrt(p * p + q * q);
      }
    } else if (palette) {
      if (!read_line(row, 0, a.data()))
        return std::nullopt;
      for (int x = 0; x < w; ++x) {
        unsigned char c[3];
        // The sample is an index into the colormap and must not be averaged or stretched before
        // the lookup.
        thumbnail_colormap_lookup(meta->colormap, a[static_cast<std::size_t>(x) * f], c);
        for (int k = 0; k < 3; ++k)
          values[k][at + x] = c[k];
      }
    } else {
      for (int k = 0; k < nbands; ++k) {
        if (!read_line(row, k, a.data()))
          return std::nullopt;
        for (int x = 0; x < w; ++x)
          values[k][at + x] = a[static_cast<std::size_t>(x) * f];
      }
    }
  }
  // Bytes: palette colours and 8-bit samples as they are; wider and
  // floating-point samples stretched between the band's smallest and
  // largest value (a band without spread is black).
  const bool as_bytes = palette || (bits == 8 && !radarsat2);
  std::vector<std::vector<unsigned char>> bytes(nbands);
  for (int k = 0; k < nbands; ++k) {
    std::vector<unsigned char> &out = bytes[k];
    out.assign(values[k].size(), 0);
    if (as_bytes) {
      for (std::size_t i = 0; i < out.size(); ++i) {
        const float v = values[k][i];
        // The clamp comes before the cast, as converting a negative float to an unsigned byte is
        // undefined. A signed 8-bit sample of -5 therefore becomes 0.
        out[i] = std::isfinite(v) ? static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f)) : 0;
      }
      continue;
    }
    // The limits start crossed over. A band with no finite value leaves them so, fails the test hi
    // > lo just as a constant band does, and stays black.
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (float v : values[k])
      if (std::isfinite(v)) {
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
      }
    if (!(hi > lo))
      continue;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float v = values[k][i];
      if (std::isfinite(v))
        out[i] = static_cast<unsigned char>(std::lround((v - lo) / (hi - lo) * 255.0));
    }
  }
  ThumbImage img;
  img.width = w;
  img.height = h;
  img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  // Two bands are not enough for colour, so one-band and two-band images are shown in grey from
  // band 0.
  const bool colour = nbands > 2;
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
    for (int c = 0; c < 3; ++c)
      img.rgb[3 * i + c] = bytes[colour ? c : 0][i];
  return img;
}

// ---- browse images ---------------------------------------------------------------------------

int read_tiff(const char *file_name, int *lines, int *samples, unsigned char **data) {
  *data = nullptr;
  // The size outputs are set only on success and data is null until then, so a result of 0 leaves
  // the caller nothing to free. On success data points to lines * samples * 3 bytes from MALLOC,
  // which the caller must release with FREE.
  TiffPtr tiff(XTIFFOpen(file_name, "r"));
  if (!tiff)
    return 0;
  uint32_t height = 0, width = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  short sample_format = 0, bits = 0, planar = 0, bands = 0;
  data_type_t data_type;
  int scanline_format = 0, palette = 0;
  tiff_type_t type;
  get_tiff_type(tiff.get(), &type);
  if (get_tiff_data_config(tiff.get(), &sample_format, &bits, &planar, &data_type, &bands,
                           &scanline_format, &palette, REPORT_LEVEL_NONE) != 0)
    return 0;
  uint16_t spp = 1;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (type.imageCount != 1 || type.volume_tiff || type.format < SCANLINE_TIFF ||
      type.format > TILED_TIFF || (spp > 1 && planar != 1 && planar != 2) ||
      TIFFScanlineSize(tiff.get()) <= 0 || bits != 8 || width == 0 || height == 0)
    return 0;
  // A browse image is read whole: its header's size must be one the file
  // can hold. Compression gives at most about a thousand to one (deflate's
  // limit is 1032:1), so a few kilobytes never ask for gigabytes.
  std::error_code size_error;
  const std::uintmax_t file_bytes = std::filesystem::file_size(file_name, size_error);
  // The product is formed in double, since width times height times samples can exceed 32 bits.
  if (size_error || static_cast<double>(width) * height * spp > 1100.0 * file_bytes)
    return 0;
  // Samples of other formats are still read, so a damaged row fails the image, but they are not
  // copied and the result stays black.
  const bool copy = sample_format == SAMPLEFORMAT_UINT || sample_format == SAMPLEFORMAT_INT;
  const std::size_t row_bytes =
      std::max<std::size_t>(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())),
                            static_cast<std::size_t>(width) * spp);
  std::vector<unsigned char> out(static_cast<std::size_t>(width) * height * 3, 0);
  std::vector<unsigned char> buf(row_bytes);
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
  // One row of one sample plane, packed one byte per pixel.
  auto read_row = [&](uint32_t row, int plane, unsigned char *dest) -> bool {
    switch (type.format) {
    case STRIP_TIFF:
      ReadScanline_from_TIFF_Strip(tiff.get(), buf.data(), row, plane);
      break;
    case TILED_TIFF:
      ReadScanline_from_TIFF_TileRow(tiff.get(), buf.data(), row, plane);
      break;
    default:
      if (TIFFReadScanline(tiff.get(), buf.data(), row, separate ? plane : 0) < 0)
        return false;
      // A contiguous scanline holds all samples of a pixel side by side, so the wanted plane is
      // picked out with a step of spp. In the other cases the buffer already holds one plane and
      // is copied as it is.
      if (!separate && spp > 1) {
        for (uint32_t i = 0; i < width; ++i)
          dest[i] = buf[static_cast<std::size_t>(i) * spp + plane];
        return true;
      }
    }
    std::memcpy(dest, buf.data(), width);
    return true;
  };
  std::vector<unsigned char> plane(width);
  // Files with one or two samples per pixel give a grey image from the first plane; from three on,
  // the first three planes are red, green and blue.
  const int planes = spp >= 3 ? 3 : 1;
  for (uint32_t row = 0; row < height; ++row)
    for (int p = 0; p < planes; ++p) {
      if (!read_row(row, p, plane.data()))
        return 0;
      if (!copy)
        continue;
      unsigned char *dst = out.data() + static_cast<std::size_t>(row) * width * 3;
      for (uint32_t i = 0; i < width; ++i)
        for (int c = 0; c < 3; ++c)
          if (planes == 1 || c == p)
            dst[3 * i + c] = plane[i];
    }
  *lines = static_cast<int>(height);
  *samples = static_cast<int>(width);
  *data = static_cast<unsigned char *>(MALLOC(out.size()));
  std::memcpy(*data, out.data(), out.size());
  return 1;
}

namespace {

ThumbResult browse_image(const std::string &file) {
  int lines = 0, samples = 0;
  unsigned char *data = nullptr;
  if (!read_tiff(file.c_str(), &lines, &samples, &data)) {
    qorPrintWarning("Error loading browse image: %s\n", file.c_str());
    return std::nullopt;
  }
  ThumbImage img;
  img.width = samples;
  img.height = lines;
  // The pixels are copied into the image, so the buffer from read_tiff can be freed before
  // returning.
  img.rgb.assign(data, data + static_cast<std::size_t>(lines) * samples * 3);
  img.whole_number_scale = true;
  FREE(data);
  return img;
}

} // namespace

ThumbResult thumbnail_read_terrasarx(const std::string &meta_name) {
  char *browse = get_terrasar_browse_file(meta_name.c_str());
  if (!browse) {
    qorPrintWarning("Unable to get browse image for: %s\n", meta_name.c_str());
    return std::nullopt;
  }
  // The name is copied so that the C string can be freed before the image is loaded.
  const std::string file = browse;
  FREE(browse);
  return browse_image(file);
}

ThumbResult thumbnail_read_radarsat2(const std::string &meta_name) {
  char *dir = get_dirname(meta_name.c_str());
  std::string file = dir ? dir : "";
  FREE(dir);
  // The file name is added without a separator, so the folder from get_dirname has to end in one.
  file += "BrowseImage.tif";
  ThumbResult img = browse_image(file);
  // The first channel is copied over the other two, which turns a colour browse image into a grey
  // one. A failed load has no pixels to change and is returned as it is.
  if (img)
    for (std::size_t i = 0; i + 2 < img->rgb.size(); i += 3)
      img->rgb[i + 1] = img->rgb[i + 2] = img->rgb[i];
  return img;
}

// Tries two names for the browse image beside the data file and returns the first that exists, or
// an empty string if neither does.
std::string thumbnail_seasat_browse_name(const std::string &data_name) {
  char *jpg = appendExt(data_name.c_str(), ".jpg");
  std::string first = jpg ? jpg : "";
  FREE(jpg);
  if (!first.empty() && fileExists(first.c_str()))
    return first;
  const char *ext = findExt(data_name.c_str());
  // findExt returns a pointer into the text of data_name, so the difference of the two pointers is
  // the length of the part before the extension. A name without an extension is used whole.
  const std::string stem = ext ? data_name.substr(0, ext - data_name.c_str()) : data_name;
  const std::string second = stem + "_QCFULL.jpg";
  return fileExists(second.c_str()) ? second : std::string();
}
