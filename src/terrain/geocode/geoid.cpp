// The EGM96 geoid: undulation lookup in the 15-minute grid of the share
// folder and the geoid correction of DEMs.

#include "qor_geocode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geolocate.h"
#include "qor.h"
#include "raster_lines.h"

namespace {

// Four columns per degree make 360 * 4 = 1440, with no repeated column at 360 degrees. The rows
// include both poles, hence 180 * 4 + 1 = 721.
constexpr int kGridW = 1440;
constexpr int kGridH = 721;
constexpr const char *kGridFile = "WW15MGH.DAC";

// Undulations in metres, row after row (row 0 at 90 degrees north).
const std::vector<float> &geoid_heights() {
  // The table is filled on the first call and shared afterwards. call_once makes concurrent first
  // callers wait until the load is done, and later calls just hand out the reference.
  static std::vector<float> table;
  static std::once_flag once;
  std::call_once(once, [] {
    FILE *fp = fopen_share_file(kGridFile, "rb");
    if (!fp)
      qorPrintError("Cannot open the geoid grid %s in the share folder %s\n", kGridFile,
                    get_qor_share_dir());
    // Two bytes per grid point, 2,076,480 in all. The read below has to deliver exactly this many.
    std::vector<unsigned char> raw(static_cast<size_t>(kGridW) * kGridH * 2);
    size_t got = std::fread(raw.data(), 1, raw.size(), fp);
    std::fclose(fp);
    if (got != raw.size())
      qorPrintError("The geoid grid %s is short: %zu of %zu bytes\n", kGridFile, got, raw.size());
    table.resize(static_cast<size_t>(kGridW) * kGridH);
    for (size_t i = 0; i < table.size(); ++i) {
      // Values are stored high byte first as signed 16-bit centimetres. Combining the bytes by
      // hand keeps the result independent of the machine's byte order, and the cast to int16_t
      // restores the sign: 0x06 0xB4 is 1716, or 17.16 m, and 0xFF 0x9C is -100, or -1 m.
      auto v = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]));
      table[i] = static_cast<float>(v * 0.01);
    }
  });
  return table;
}

// x is the column (0 to 1440 - 1) and y the row (0 to 721 - 1). The check covers the combined
// index and not x by itself, so callers must wrap the column first.
float grid_value(const std::vector<float> &g, int x, int y) {
  QOR_REQUIRE(y * kGridW + x < kGridW * kGridH, "y*w+x < w*h");
  return g[static_cast<size_t>(y) * kGridW + x];
}

} // namespace

// Undulation in metres at a position in degrees, interpolated bilinearly between the four
// surrounding grid points. For latitude 45.1 and longitude -0.1, the longitude becomes 359.9, so y
// = 179.6 and x = 1439.6: rows 179 and 180 are mixed 0.4 to 0.6, and columns 1439 and 0 likewise.
// Illegal input prints a message and yields 0.
float get_geoid_height(double lat, double lon) {
  const auto &g = geoid_heights();
  // This must come before the range test and the integer casts: NaN would slip through the
  // comparisons with 90 and -90, and converting it to int is undefined.
  if (!std::isfinite(lat) || !std::isfinite(lon)) {
    std::printf("Illegal lat, lon passed to get_geoid_height: %f,%f\n", lat, lon);
    return 0.0f;
  }
  // Longitudes wrap around the globe; the grid's last column neighbours its
  // first.
  lon = std::fmod(lon, 360.0);
  // fmod keeps the sign of its first argument, so -370 arrives here as -10 and becomes 350.
  if (lon < 0)
    lon += 360.0;
  // A tiny negative longitude such as -1e-20 rounds to exactly 360.0 when 360 is added, which is
  // the same meridian as 0.
  if (lon >= 360.0)
    lon = 0.0;
  if (lat > 90 || lat < -90) {
    std::printf("Illegal lat, lon passed to get_geoid_height: %f,%f\n", lat, lon);
    return 0.0f;
  }
  double y = (90.0 - lat) * 4.0;
  double x = lon * 4.0;
  int iy = static_cast<int>(y);
  int ix = static_cast<int>(x);
  double fy = y - iy;
  double fx = x - ix;
  // Rows are clamped, not wrapped. At latitude -90, iy is 720 and iy + 1 would lie past the last
  // row; fy is 0 there, so the repeated row does not affect the result.
  int iy0 = std::min(std::max(iy, 0), kGridH - 1);
  int iy1 = std::min(std::max(iy + 1, 0), kGridH - 1);
  int ix0 = ix % kGridW;
  int ix1 = (ix + 1) % kGridW;
  double v = (1 - fy) * (1 - fx) * grid_value(g, ix0, iy0) +
             (1 - fy) * fx * grid_value(g, ix1, iy0) + fy * (1 - fx) * grid_value(g, ix0, iy1) +
             fy * fx * grid_value(g, ix1, iy1);
  return static_cast<float>(v);
}

// Checks the lookup against the table itself: one known point, then two positions inside the grid
// cells. The first two checks warn, while the third reports an error.
void test_geoid(void) {
  const auto &g = geoid_heights();
  // Latitude 0, longitude 0 falls exactly on row 360, column 0, so this tests the loading and
  // orientation of the grid without any interpolation.
  float h = get_geoid_height(0, 0);
  if (std::fabs(h - 17.16) > 0.0001)
    qorPrintWarning("test_geoid: height at latitude 0, longitude 0 is %f, expected 17.16\n", h);
  // The loops stop one short because each cell needs its neighbours i + 1 and j + 1. The cells
  // that wrap from the last column to the first are therefore not covered.
  for (int i = 0; i < kGridW - 1; ++i) {
    for (int j = 0; j < kGridH - 1; ++j) {
      float centre = get_geoid_height(90.0 - (j + 0.5) * 0.25, (i + 0.5) * 0.25);
      float mean = (grid_value(g, i, j) + grid_value(g, i + 1, j) + grid_value(g, i, j + 1) +
                    grid_value(g, i + 1, j + 1)) /
                   4.0f;
      if (std::fabs(centre - mean) > 0.0001)
        qorPrintWarning("test_geoid #2 failed: %d %d %f %f\n", i, j, centre, mean);
      // A quarter of the way across and three quarters down the cell, so the weights are uneven
      // and exchanged axes or a flipped direction would show up, which the symmetric centre test
      // cannot reveal.
      float quarter = get_geoid_height(90.0 - (j + 0.75) * 0.25, (i + 0.25) * 0.25);
      auto top = static_cast<float>(0.75 * grid_value(g, i, j) + 0.25 * grid_value(g, i + 1, j));
      auto bottom =
          static_cast<float>(0.75 * grid_value(g, i, j + 1) + 0.25 * grid_value(g, i + 1, j + 1));
      auto expected = static_cast<float>(top * 0.25 + bottom * 0.75);
      if (std::fabs(quarter - expected) > 0.0001)
        qorPrintError("test_geoid #3 failed: %d %d %f %f\n", i, j, quarter, expected);
    }
  }
}

namespace {

// Positions at the corners of a rectangle of pixels, in the order (line_lo, samp_lo), (line_lo,
// samp_hi), (line_hi, samp_lo), (line_hi, samp_hi). get_interp_params fills them and xy_interp
// weights them in this order, so the two must change together.
struct Corners {
  double lat[4];
  double lon[4];
};

// Where a pixel's height is taken, in the record's line and sample
// coordinates: a map-projected record's integer positions are the pixels'
// outer corners (its start is the corner of the first pixel), so the
// height of pixel (l, s) lies half a pixel further, at its centre.
double centre_offset(const meta_parameters *meta) {
  return meta->projection ? 0.5 : 0.0;
}

// The latitude and longitude of pixel (line, samp) where its height is.
int pixel_latlon(meta_parameters *meta, int line, int samp, double *lat, double *lon) {
  // In a projected image, pixel (10, 20) is looked up at (10.5, 20.5). The interpolated corners
  // and the exact checks both go through here, so they share the same offset.
  const double c = centre_offset(meta);
  return meta_get_latLon(meta, line + c, samp + c, 0, lat, lon);
}

void get_interp_params(meta_parameters *meta, int line_lo, int line_hi, int samp_lo, int samp_hi,
                       Corners &c) {
  const int lines[4] = {line_lo, line_lo, line_hi, line_hi};
  const int samps[4] = {samp_lo, samp_hi, samp_lo, samp_hi};
  for (int k = 0; k < 4; ++k)
    if (pixel_latlon(meta, lines[k], samps[k], &c.lat[k], &c.lon[k]) != 0)
      qorPrintError("meta_get_latLon error: line = %f, samp = %f\n", static_cast<double>(lines[k]),
                    static_cast<double>(samps[k]));
}

void xy_interp(int line, int samp, int line_lo, int line_hi, int samp_lo, int samp_hi,
               const Corners &c, double *lat, double *lon) {
  QOR_REQUIRE(samp >= samp_lo && samp <= samp_hi, "samp>=samp_lo && samp<=samp_hi");
  QOR_REQUIRE(line >= line_lo && line <= line_hi, "line>=line_lo && line<=line_hi");
  // A rectangle with no extent in one direction would divide zero by zero, so the weight then
  // falls entirely on the low side.
  double a = line_hi == line_lo ? 0.0 : double(line - line_lo) / double(line_hi - line_lo);
  double cc = samp_hi == samp_lo ? 0.0 : double(samp - samp_lo) / double(samp_hi - samp_lo);
  auto mix = [&](const double *v) {
    return (1 - a) * (1 - cc) * v[0] + (1 - a) * cc * v[1] + a * (1 - cc) * v[2] + a * cc * v[3];
  };
  *lat = mix(c.lat);
  *lon = mix(c.lon);
}

// A NaN height fails the first comparison and counts as missing, as does anything at or below
// -900. The no-data value is matched exactly.
bool is_valid_height(float h, float no_data) {
  return h > -900.0f && (std::isnan(no_data) || h != no_data);
}

// Canonical path of an existing file, so that different spellings or symbolic links to one file
// compare equal. It is empty if the path cannot be resolved, and the caller therefore tests that
// the output exists before comparing. realpath allocates the string, which is freed here.
std::string resolved(const char *name) {
  char *r = realpath(name, nullptr);
  std::string s = r ? r : "";
  std::free(r);
  return s;
}

} // namespace

// Adds the geoid undulation to each valid height of a DEM, turning heights above the geoid into
// heights above the ellipsoid. Missing samples are copied through unchanged. Positions come from
// the mapping directly for lat/long images and from interpolated tiles for others.
int geoid_correct(const char *in_base_name, const char *out_base_name) {
  std::unique_ptr<char, decltype(&std::free)> in_img(appendExt(in_base_name, ".img"), std::free);
  std::unique_ptr<char, decltype(&std::free)> in_meta(appendExt(in_base_name, ".meta"), std::free);
  std::unique_ptr<char, decltype(&std::free)> out_img(appendExt(out_base_name, ".img"), std::free);
  std::unique_ptr<char, decltype(&std::free)> out_meta(appendExt(out_base_name, ".meta"),
                                                       std::free);
  if (!fileExists(in_img.get()))
    qorPrintError("File not found: %s\n", in_img.get());
  if (!fileExists(in_meta.get()))
    qorPrintError("File not found: %s\n", in_meta.get());
  // Writing over the input would destroy the DEM while it is being read.
  if (fileExists(out_img.get()) && resolved(out_img.get()) == resolved(in_img.get()))
    qorPrintError("The output %s names the input\n", out_img.get());

  meta_parameters *meta = meta_read(in_meta.get());
  FILE *fin = FOPEN(in_img.get(), "rb");
  FILE *fout = FOPEN(out_img.get(), "wb");
  qorPrintStatus("Performing geoid correction.\n");
  qorPrintStatus(" Input file: %s\n", in_base_name);
  qorPrintStatus(" Output file: %s\n", out_base_name);

  const int nl = meta->general->line_count;
  const int ns = meta->general->sample_count;
  const float no_data = meta->general->no_data;
  double sum = 0.0;
  long count = 0;
  // Whole-metre samples take the nearest whole metre (the raster layer
  // would truncate toward zero: up to a metre low where the geoid lies
  // above the ellipsoid, up to a metre high where it lies below), within
  // the range of their type.
  const data_type_t type = meta->general->data_type;
  const bool whole = type == QOR_BYTE || type == INTEGER16 || type == INTEGER32;
  const double lowest = type == QOR_BYTE ? 0.0 : type == INTEGER16 ? -32768.0 : -2147483648.0;
  // Samples are held as float while being corrected, and 2147483520 is the largest float below
  // 2^31. The true integer maximum would round up to 2147483648 and no longer fit the type.
  const double highest = type == QOR_BYTE ? 255.0 : type == INTEGER16 ? 32767.0 : 2147483520.0;
  // Corrects one height in place. In an INTEGER16 image, 100 m with an undulation of 17.6 m gives
  // 118. The average reported at the end uses the undulation before rounding and counts valid
  // samples only.
  auto correct = [&](float &h, double lat, double lon) {
    if (!is_valid_height(h, no_data))
      return;
    float u = get_geoid_height(lat, lon);
    if (whole)
      h = static_cast<float>(std::clamp(std::round(double(h) + u), lowest, highest));
    else
      h += u;
    sum += u;
    ++count;
  };

  if (meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION) {
    qorPrintStatus("Lat/Lon image, not using mapping interpolation.\n");
    std::vector<float> buf(static_cast<size_t>(ns));
    for (int line = 0; line < nl; ++line) {
      qorLineMeter(line, nl);
      get_float_line(fin, meta, line, buf.data());
      for (int s = 0; s < ns; ++s) {
        // correct makes the same test, but doing it here spares the mapping call for missing
        // samples.
        if (!is_valid_height(buf[s], no_data))
          continue;
        double lat, lon;
        if (pixel_latlon(meta, line, s, &lat, &lon) != 0)
          qorPrintError("meta_get_latLon error: line = %f, samp = %f\n", double(line), double(s));
        correct(buf[s], lat, lon);
      }
      put_float_line(fout, meta, line, buf.data());
    }
  } else {
    qorPrintStatus("Not a Lat/Lon image, using mapping interpolation.\n");
    // In degrees; along a meridian this is roughly one metre.
    const double tol = 0.00001;
    int size = 512;
    bool found = false;
    // Looks for the largest tile over which interpolation is accurate enough, trying 512, 256 and
    // so on down to 4. Leaving by break skips the halving, so size keeps the value that passed.
    for (int tries = 0; tries < 8; ++tries, size /= 2) {
      int half = size / 2;
      int line_lo = nl / 2 - half, line_hi = nl / 2 - half + size;
      int samp_lo = ns / 2 - half, samp_hi = ns / 2 - half + size;
      Corners c;
      get_interp_params(meta, line_lo, line_hi, samp_lo, samp_hi, c);
      // The midpoint is compared because it is the pixel furthest from the corners, where the
      // interpolation is exact.
      int line = (line_lo + line_hi) / 2, samp = (samp_lo + samp_hi) / 2;
      double ilat, ilon, lat, lon;
      xy_interp(line, samp, line_lo, line_hi, samp_lo, samp_hi, c, &ilat, &ilon);
      if (pixel_latlon(meta, line, samp, &lat, &lon) != 0)
        qorPrintError("meta_get_latLon error: line = %f, samp = %f\n", double(line), double(samp));
      qorPrintStatus("  Interp: (%f,%f)\n", ilat, ilon);
      qorPrintStatus("  Actual: (%f,%f)\n", lat, lon);
      double err = std::hypot(lat - ilat, lon - ilon);
      if (err < tol) {
        qorPrintStatus("Using square size %d (err %f < %f)\n", size, err, tol);
        found = true;
        break;
      }
      qorPrintStatus("Square size %d, no good (err %f > %f)\n", size, err, tol);
    }
    if (!found) {
      qorPrintStatus("Proceeding with grid size 1.\n");
      // With size 1, each pixel is the first corner of its own tile and gets its full weight, so
      // the positions are those of the mapping itself.
      size = 1;
    }
    std::vector<float> buf;
    for (int first = 0; first < nl; first += size) {
      // The last strip may be shorter: 1000 lines at size 512 give strips of 512 and 488.
      int n = std::min(size, nl - first);
      buf.assign(static_cast<size_t>(n) * ns, 0.0f);
      get_float_lines(fin, meta, first, n, buf.data());
      // Tiles are n samples wide, so they narrow in the last strip, while their corners still span
      // size lines. Since i stays below n and n is at most size, the line remains inside the range
      // xy_interp requires.
      for (int tile = 0; tile < ns; tile += n) {
        Corners c;
        int line_hi = first + size, samp_hi = tile + n;
        get_interp_params(meta, first, line_hi, tile, samp_hi, c);
        for (int i = 0; i < n; ++i) {
          // The rightmost tile may extend beyond the image. Its corners are still mapped out
          // there, but pixels past ns are not touched, which would otherwise run into the next
          // line of the buffer.
          for (int j = 0; j < n && tile + j < ns; ++j) {
            float &h = buf[static_cast<size_t>(i) * ns + tile + j];
            if (!is_valid_height(h, no_data))
              continue;
            double lat, lon;
            xy_interp(first + i, tile + j, first, line_hi, tile, samp_hi, c, &lat, &lon);
            // The tile size was judged at the image centre alone, so a sparse sample of pixels is
            // compared with the exact mapping here. A deviation is reported but changes neither
            // the tile size nor the height.
            if (i % 11 == 0 && j % 13 == 0) {
              double elat, elon;
              if (pixel_latlon(meta, first + i, tile + j, &elat, &elon) != 0)
                qorPrintError("meta_get_latLon error: line = %f, samp = %f\n", double(first + i),
                              double(tile + j));
              double err = std::hypot(elat - lat, elon - lon);
              if (err > tol) {
                qorPrintStatus("Out of tolerance at %d,%d: (%f,%f) vs (%f,%f) -> %f\n", first + i,
                               tile + j, lat, lon, elat, elon, err);
                if (err > 0.0001)
                  qorPrintStatus("Error is larger than %f!\n", 0.0001);
              }
            }
            correct(h, lat, lon);
          }
        }
      }
      put_float_lines(fout, meta, first, n, buf.data());
      qorPrintStatus("Completed %.1f%%  \r", first * 100.0 / nl);
    }
    qorPrintStatus("Completed 100%%   \n");
  }
  // The count is zero when no sample was valid, and the guard avoids dividing by it.
  qorPrintStatus("Average correction: %f\n", count ? sum / count : 0.0);
  FCLOSE(fin);
  FCLOSE(fout);
  // The output gets the input's metadata as read, since the correction alters neither the size nor
  // the data type.
  meta_write(meta, out_meta.get());
  meta_free(meta);
  return 0;
}
