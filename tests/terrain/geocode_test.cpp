// The geocoder: output grids, mapping accuracy against cs2cs and GDAL, the
// resampling rules, mosaics and the entry points.

#include "geocode_fixtures.h"

#include "../../src/terrain/geocode/geocode_internal.h"
#include "../geolocation/geo_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using geocode_test::MetaPtr;
using qor_test::TempDir;

// The test scene: UTM 33 north near 45 N, 13.7 E; band 0 the sample and
// band 1 the line index of the pixel centre.
constexpr double kX0 = 400000, kY0 = 5000000, kPer = 30;
// The footprint is 80 * 30 = 2400 m wide and 60 * 30 = 1800 m high. The two counts differ, so
// exchanged axes would show in the sizes the tests check.
constexpr int kLines = 60, kSamples = 80;

// Because each pixel stores its own zero-based index, an interpolated output value is itself an
// input position: 12.25 in band 0 means a quarter of the way from sample 12 to sample 13. The
// checks below read the geocoder's mapping straight from the pixels this way.
MetaPtr write_ramp(const std::string &base) {
  return geocode_test::write_utm_product(
      base, 33, true, kX0, kY0, kPer, kLines, kSamples, 2,
      [](int b, int l, int s) { return float(b == 0 ? s : l); }, "SAMPLE,LINE");
}

// Every output pixel whose centre falls well inside the input must hold its
// centre's input position, as cs2cs places it.
void expect_positions(const TempDir &dir, const std::string &out, const std::string &out_crs,
                      bool latlon_output) {
  MetaPtr meta = geocode_test::read_meta(out);
  const meta_projection *p = meta->projection;
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  auto v = qor_test::read_product(out);
  std::vector<std::pair<double, double>> pts;
  for (int l = 0; l < nl; ++l)
    for (int s = 0; s < ns; ++s) {
      // The start coordinates are the outer corner of the first pixel, so half a pixel leads to
      // its centre; perY is negative and y falls with the line. EPSG:4326 takes latitude first,
      // hence the exchanged pair for a lat/long output.
      double x = p->startX + (s + 0.5) * p->perX, y = p->startY + (l + 0.5) * p->perY;
      pts.emplace_back(latlon_output ? y : x, latlon_output ? x : y);
    }
  auto en = geocode_test::cs2cs(dir, out_crs, "EPSG:32633", pts);
  ASSERT_EQ(en.size(), pts.size());
  int checked = 0;
  for (size_t k = 0; k < pts.size(); ++k) {
    // This inverts the input's grid: an easting of 400045 is 45 / 30 - 0.5 = sample 1, the centre
    // of the second column. Northings fall with the line, so that difference is taken the other
    // way round.
    double sample = (en[k][0] - kX0) / kPer - 0.5, line = (kY0 - en[k][1]) / kPer - 0.5;
    if (sample < 1 || sample > kSamples - 2 || line < 1 || line > kLines - 2)
      continue;
    EXPECT_NEAR(v[k], sample, 0.02) << k;
    // Bands are stored one after the other, so the line index of pixel k lies one whole band
    // further on.
    EXPECT_NEAR(v[k + static_cast<size_t>(nl) * ns], line, 0.02) << k;
    ++checked;
  }
  // Without a minimum count an output that missed the input altogether would pass, as the loop
  // would skip every pixel.
  EXPECT_GT(checked, nl * ns / 3);
}

// On an unchanged grid every output centre meets an input centre, so all three kernels must return
// the stored value itself, border pixels included. The size, the start and the pixel size must
// come back too, although only the projection is given and the pixel size is left as NAN.
TEST(Geocode, SameGridReproducesTheInput) {
  TempDir dir("geocode_");
  std::string in = dir / "ramp", out = dir / "same";
  write_ramp(in);
  project_parameters_t pps = geocode_test::utm_params(33);
  for (resample_method_t m : {RESAMPLE_NEAREST_NEIGHBOR, RESAMPLE_BILINEAR, RESAMPLE_BICUBIC}) {
    // The last argument of 1 asks for the mapping files read further down, which take their names
    // from the output. Each method writes over the output of the one before.
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, m, 0, WGS84_DATUM, NAN, "all",
                          in.c_str(), out.c_str(), 0, 1),
              0);
    MetaPtr meta = geocode_test::read_meta(out);
    EXPECT_EQ(meta->general->line_count, kLines);
    EXPECT_EQ(meta->general->sample_count, kSamples);
    EXPECT_EQ(meta->general->band_count, 2);
    EXPECT_DOUBLE_EQ(meta->projection->startX, kX0);
    EXPECT_DOUBLE_EQ(meta->projection->startY, kY0);
    EXPECT_DOUBLE_EQ(meta->projection->perY, -kPer);
    auto a = qor_test::read_product(in), b = qor_test::read_product(out);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
      ASSERT_NEAR(a[k], b[k], 1e-3) << "method " << m << " pixel " << k;
    // The mapping files hold the input line and sample of every pixel.
    auto lines = qor_test::read_product(dir / "same_lines");
    auto samples = qor_test::read_product(dir / "same_samples");
    // A mapping file has a single band, so it is half as long as the two-band ramp. The ramp can
    // serve as the expected mapping: its second band, starting at lines.size(), is the line index
    // and its first the sample index.
    ASSERT_EQ(lines.size(), a.size() / 2);
    for (size_t k = 0; k < lines.size(); ++k) {
      ASSERT_NEAR(lines[k], a[k + lines.size()], 1e-3);
      ASSERT_NEAR(samples[k], a[k], 1e-3);
    }
  }
}

// Two independent references judge the same output. First cs2cs gives the expected extent and the
// position of each pixel, then gdalwarp resamples the ramp onto the very grid the geocoder chose.
// The background is -1, a value the ramp never holds, so uncovered pixels cannot be taken for
// index 0.
TEST(Geocode, UtmToLatLonMatchesCs2csAndGdalwarp) {
  TempDir dir("geocode_");
  std::string in = dir / "ramp", out = dir / "latlon";
  write_ramp(in);
  project_parameters_t pps{};
  ASSERT_EQ(qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM, NAN,
                        "", in.c_str(), out.c_str(), -1, 0),
            0);
  MetaPtr meta = geocode_test::read_meta(out);
  // The grid: the extent of the input's footprint (the outer corners of its
  // edge pixels), the default pixel size the input's in degrees, and the
  // pixels whose centres the footprint covers.
  std::vector<std::pair<double, double>> edge;
  // Straight UTM edges become curves in latitude and longitude, so an extreme may lie between two
  // corners. All pixel corners along the four edges are therefore projected, which takes kSamples
  // + 1 or kLines + 1 points an edge.
  for (int s = 0; s <= kSamples; ++s)
    for (int l : {0, kLines})
      edge.emplace_back(kX0 + s * kPer, kY0 - l * kPer);
  for (int l = 0; l <= kLines; ++l)
    for (int s : {0, kSamples})
      edge.emplace_back(kX0 + s * kPer, kY0 - l * kPer);
  auto ll = geocode_test::cs2cs(dir, "EPSG:32633", "EPSG:4326", edge);
  double lat_min = 90, lat_max = -90, lon_min = 180, lon_max = -180;
  for (auto &r : ll) {
    lat_min = std::min(lat_min, r[0]);
    lat_max = std::max(lat_max, r[0]);
    lon_min = std::min(lon_min, r[1]);
    lon_max = std::max(lon_max, r[1]);
  }
  // The default size in degrees is the size in metres over 108000: 30 / 108000 is 1 / 3600, one
  // arc second. The same figure serves both axes, so pixels are square in degrees and not on the
  // ground.
  const double px = kPer / 108000.0;
  EXPECT_EQ(meta->projection->type, LAT_LONG_PSEUDO_PROJECTION);
  EXPECT_STREQ(meta->projection->units, "degrees");
  // The metadata text keeps six decimals of a start coordinate.
  EXPECT_NEAR(meta->projection->startX, lon_min, 6e-7);
  EXPECT_NEAR(meta->projection->startY, lat_max, 6e-7);
  EXPECT_NEAR(meta->projection->perX, px, 1e-14);
  // The extent is rounded to the nearest whole number of pixels, so the far edge may miss the
  // footprint by up to half a pixel.
  EXPECT_EQ(meta->general->sample_count, int(std::floor((lon_max - lon_min) / px + 0.5)));
  EXPECT_EQ(meta->general->line_count, int(std::floor((lat_max - lat_min) / px + 0.5)));
  EXPECT_EQ(meta->general->no_data, -1.0f);
  expect_positions(dir, out, "EPSG:4326", true);

  // gdalwarp on the same grid: an ENVI header makes the input readable.
  {
    // Byte order 1 declares big-endian floats, and the map info ties the outer corner of pixel (1,
    // 1) to the scene's start. The block closes the stream, so the header is complete on disk
    // before gdalwarp opens it.
    std::ofstream hdr(dir / "ramp.hdr");
    hdr << "ENVI\nsamples = " << kSamples << "\nlines = " << kLines
        << "\nbands = 2\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
        << "interleave = bsq\nbyte order = 1\nmap info = {UTM, 1, 1, " << kX0 << ", " << kY0 << ", "
        << kPer << ", " << kPer << ", 33, North, WGS-84}\n";
  }
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  const meta_projection *p = meta->projection;
  char te[4][64];
  // The order is that of -te: west, south, east, north. As perY is negative, adding nl * perY to
  // the start gives the southern edge. Twelve decimals keep rounding far below the size of a pixel
  // in degrees.
  std::snprintf(te[0], 64, "%.12f", p->startX);
  std::snprintf(te[1], 64, "%.12f", p->startY + nl * p->perY);
  std::snprintf(te[2], 64, "%.12f", p->startX + ns * p->perX);
  std::snprintf(te[3], 64, "%.12f", p->startY);
  std::string warped = dir / "warped.img";
  // An error threshold of 0 makes gdalwarp project each pixel exactly instead of approximating
  // between some of them. XSCALE and YSCALE of 1 keep its bilinear kernel at one input pixel's
  // width, without smoothing for a coarser output; both are needed for a comparison to 0.02.
  ASSERT_EQ(geocode_test::run_tool({"gdalwarp",
                                    "-q",
                                    "-of",
                                    "ENVI",
                                    "-t_srs",
                                    "+proj=longlat +datum=WGS84 +no_defs",
                                    "-te",
                                    te[0],
                                    te[1],
                                    te[2],
                                    te[3],
                                    "-ts",
                                    std::to_string(ns),
                                    std::to_string(nl),
                                    "-r",
                                    "bilinear",
                                    "-et",
                                    "0",
                                    "-wo",
                                    "XSCALE=1",
                                    "-wo",
                                    "YSCALE=1",
                                    "-dstnodata",
                                    "-1",
                                    "-ot",
                                    "Float32",
                                    dir / "ramp.img",
                                    warped},
                                   "", dir / "gdal.log"),
            0);
  std::ifstream wf(warped, std::ios::binary);
  // The warped file is read as plain floats in the machine's byte order with its two bands in
  // sequence, unlike the input, whose header declares big-endian data.
  std::vector<float> g(static_cast<size_t>(nl) * ns * 2);
  wf.read(reinterpret_cast<char *>(g.data()), static_cast<std::streamsize>(g.size() * 4));
  ASSERT_TRUE(wf.good());
  auto ours = qor_test::read_product(out);
  int compared = 0;
  for (size_t k = 0; k < g.size(); ++k) {
    // The remainder turns k into a pixel index common to both bands, and our own two values there
    // tell where in the input the pixel falls. A background pixel holds -1 and fails the first
    // test.
    bool inner = ours[k % (g.size() / 2)] > 1 && ours[k % (g.size() / 2)] < kSamples - 2 &&
                 ours[k % (g.size() / 2) + g.size() / 2] > 1 &&
                 ours[k % (g.size() / 2) + g.size() / 2] < kLines - 2;
    if (!inner || g[k] == -1)
      continue;
    EXPECT_NEAR(ours[k], g[k], 0.02) << k;
    ++compared;
  }
  // Both bands count here, so nl * ns / 2 comparisons mean that at least a quarter of the pixels
  // were compared.
  EXPECT_GT(compared, nl * ns / 2);
}

// Work split among threads must not show in the result: the files are compared byte by byte, not
// within a tolerance, so even a difference in the last bit of a float fails.
TEST(Geocode, ThreadsGiveTheOneThreadBytes) {
  // An image and a DEM (whose undulations come from projections in every
  // worker thread).
  for (image_data_type_t kind : {AMPLITUDE_IMAGE, DEM}) {
    TempDir dir("geocode_");
    std::string in = dir / "ramp";
    geocode_test::write_utm_product(
        in, 33, true, kX0, kY0, kPer, kLines, kSamples, 1,
        [](int, int l, int s) { return float(s * 3 + l * 7 % 11); }, "", kind);
    std::string outputs[2];
    const char *threads[2] = {"1", "7"};
    for (int k = 0; k < 2; ++k) {
      // The thread count comes from the environment, so it has to be set before each call. It is
      // removed after both runs, and later tests run with the default again.
      setenv("QOR_GEOCODE_THREADS", threads[k], 1);
      outputs[k] = dir / (std::string("t") + threads[k]);
      project_parameters_t pps{};
      ASSERT_EQ(qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BICUBIC, 0, WGS84_DATUM,
                            0.0001, "", in.c_str(), outputs[k].c_str(), 0, 0),
                0);
    }
    unsetenv("QOR_GEOCODE_THREADS");
    std::ifstream a(outputs[0] + ".img", std::ios::binary);
    std::ifstream b(outputs[1] + ".img", std::ios::binary);
    std::string ba{std::istreambuf_iterator<char>(a), {}};
    std::string bb{std::istreambuf_iterator<char>(b), {}};
    // Two files that are missing or empty would also compare equal; the minimum size rules that
    // out.
    EXPECT_GT(ba.size(), 100000u);
    EXPECT_TRUE(ba == bb) << kind;
  }
}

// The first run leaves the window at its default and the second sets it to 1; the outputs must
// agree byte for byte. The 21 m output pixels do not line up with the 30 m input, so the kernels
// work at fractional positions, and the neighbours they reach must be held as well as the nearest
// column.
TEST(Geocode, LinesHoldingOnlySampledColumnsGiveTheWholeLineBytes) {
  // A grid turned against the input (UTM 33 to 34): with a window of one
  // sample every block holds only the columns it samples, and every kernel,
  // with no-data and DEM holes, must give the bytes of whole lines.
  const resample_method_t methods[] = {RESAMPLE_NEAREST_NEIGHBOR, RESAMPLE_BILINEAR,
                                       RESAMPLE_BICUBIC};
  for (image_data_type_t kind : {AMPLITUDE_IMAGE, DEM}) {
    TempDir dir("geocode_");
    std::string in = dir / "noisy";
    MetaPtr meta = geocode_test::write_utm_product(
        in, 33, true, kX0, kY0, kPer, 90, 110, 1,
        [](int, int l, int s) {
          if ((l > 20 && l < 26 && s > 40 && s < 47) || (l == 60 && s == 70) || s == 109)
            return -9999.0f;
          if (l == 33 && s > 5 && s < 9)
            return -950.0f; // a hole in a DEM
          return float(100 + 40 * std::sin(0.7 * s + 0.2 * l * l) + l * 0.5);
        },
        "", kind);
    // The helper has already written the metadata, so a change to the record reaches the geocoder
    // only when the .meta file is written again.
    meta->general->no_data = -9999;
    meta_write(meta.get(), (in + ".meta").c_str());
    for (resample_method_t method : methods) {
      std::string outputs[2];
      for (int k = 0; k < 2; ++k) {
        if (k == 1)
          setenv("QOR_GEOCODE_WINDOW", "1", 1);
        // The two runs need separate names, as both files are read again for the comparison.
        outputs[k] = dir / ("out" + std::to_string(k));
        project_parameters_t pps = geocode_test::utm_params(34);
        ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, method, 0, WGS84_DATUM, 21,
                              "", in.c_str(), outputs[k].c_str(), 0, 0),
                  0);
        unsetenv("QOR_GEOCODE_WINDOW");
      }
      std::ifstream a(outputs[0] + ".img", std::ios::binary);
      std::ifstream b(outputs[1] + ".img", std::ios::binary);
      std::string ba{std::istreambuf_iterator<char>(a), {}};
      std::string bb{std::istreambuf_iterator<char>(b), {}};
      EXPECT_GT(ba.size(), 40000u);
      EXPECT_TRUE(ba == bb) << kind << " " << method;
    }
  }
}

// The zone comes from the projection file alone. The default pixel size must stay 30 m, since both
// grids are in metres, and the positions are checked against cs2cs in EPSG:32634.
TEST(Geocode, UtmToTheNextZoneByProjectionFile) {
  TempDir dir("geocode_");
  std::string in = dir / "ramp", out = dir / "zone34", proj = dir / "utm34.proj";
  write_ramp(in);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // when the geocoder reads it.
  std::ofstream(proj) << "[Universal Transverse Mercator]\nScale Factor=0.9996\nLatitude of "
                         "Origin=0\nFalse Easting=500000\nFalse Northing=0\nZone=34\n"
                         "Datum=WGS84\n";
  ASSERT_EQ(qor_geocode_from_proj_file(proj.c_str(), 1, RESAMPLE_BILINEAR, 0, WGS84_DATUM, NAN, "",
                                       in.c_str(), out.c_str(), 0),
            0);
  MetaPtr meta = geocode_test::read_meta(out);
  EXPECT_EQ(meta->projection->param.utm.zone, 34);
  EXPECT_DOUBLE_EQ(meta->projection->perX, kPer);
  expect_positions(dir, out, "EPSG:32634", false);
}

// A map product without a SAR block, as the GeoTIFF import writes it (a
// geocoded image or a mask), is a map grid like any other: its values sit at
// pixel centres, on the same grid and in lat/long alike.
TEST(Geocode, MapProductsWithoutASarBlockAreIndexedFromPixelCentres) {
  for (image_data_type_t kind : {GEOCODED_IMAGE, MASK}) {
    SCOPED_TRACE(kind);
    TempDir dir("geocode_");
    std::string in = dir / "ramp", same = dir / "same", ll = dir / "latlon";
    {
      // The block ends the record's life before geocoding; what counts from there on is the
      // metadata file, written again without the SAR block.
      MetaPtr meta = write_ramp(in);
      meta->general->image_data_type = kind;
      // The pointer must be cleared after the release: meta_write would otherwise read freed
      // memory, and the record's owner could free it a second time.
      std::free(meta->sar);
      meta->sar = nullptr;
      meta_write(meta.get(), (in + ".meta").c_str());
    }
    project_parameters_t pps = geocode_test::utm_params(33);
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                          NAN, "all", in.c_str(), same.c_str(), 0, 1),
              0);
    MetaPtr meta = geocode_test::read_meta(same);
    ASSERT_EQ(meta->general->line_count, kLines);
    ASSERT_EQ(meta->general->sample_count, kSamples);
    EXPECT_DOUBLE_EQ(meta->projection->startX, kX0);
    EXPECT_DOUBLE_EQ(meta->projection->startY, kY0);
    auto a = qor_test::read_product(in), b = qor_test::read_product(same);
    ASSERT_EQ(a.size(), b.size());
    // An error of half a pixel in where the values sit would change the ramp by 0.5 here, far
    // above the tolerance.
    for (size_t k = 0; k < a.size(); ++k)
      ASSERT_NEAR(a[k], b[k], 1e-3) << "pixel " << k;

    // Latitude/longitude needs no projection parameters, so an empty block is enough.
    project_parameters_t none{};
    ASSERT_EQ(qor_geocode(&none, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                          NAN, "", in.c_str(), ll.c_str(), -1, 0),
              0);
    expect_positions(dir, ll, "EPSG:4326", true);
  }
}

TEST(Geocode, LatLonBoxClipsTheExtent) {
  TempDir dir("geocode_");
  std::string in = dir / "ramp", out = dir / "box";
  write_ramp(in);
  project_parameters_t pps{};
  char name[512];
  // The list of inputs takes pointers to writable characters, hence the copy of the name, and a
  // null pointer ends it.
  std::snprintf(name, sizeof name, "%s", in.c_str());
  char *inputs[] = {name, nullptr};
  // The box is given as lowest and highest latitude, then lowest and highest longitude. The start
  // coordinates below must be its western and northern sides, not those of the scene.
  ASSERT_EQ(qor_mosaic(&pps, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                       UNKNOWN_SPHEROID, NAN, 1, 0, inputs, out.c_str(), 0, 45.133, 45.143, 13.735,
                       13.745, "overlay", 0),
            0);
  MetaPtr meta = geocode_test::read_meta(out);
  EXPECT_NEAR(meta->projection->startX, 13.735, 6e-7);
  EXPECT_NEAR(meta->projection->startY, 45.143, 6e-7);
  const double px = kPer / 108000.0;
  // A box of 36 pixels' width and height.
  EXPECT_EQ(meta->general->sample_count, int(std::floor(0.01 / px + 0.5)));
  EXPECT_EQ(meta->general->line_count, int(std::floor(0.01 / px + 0.5)));
}

// The scene is 60 km wide, a little over one degree of longitude at 60 N. Longitudes left on both
// sides of the jump from 180 to -180 would give an extent of nearly 360 degrees, so the width
// between 0.9 and 1.5 shows that they were joined.
TEST(Geocode, LatLonOutputAcrossTheDateLineStaysOnePiece) {
  TempDir dir("geocode_");
  std::string in = dir / "east", out = dir / "east_ll";
  // Zone 60 at 60 N: eastings beyond about 667 km lie east of 180 degrees.
  geocode_test::write_utm_product(in, 60, true, 640000, 6700000, 1000, 40, 60, 1,
                                  [](int, int, int s) { return float(s); });
  project_parameters_t pps{};
  ASSERT_EQ(qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM, NAN,
                        "", in.c_str(), out.c_str(), 0, 0),
            0);
  MetaPtr meta = geocode_test::read_meta(out);
  const double width = meta->general->sample_count * meta->projection->perX;
  EXPECT_GT(width, 0.9);
  EXPECT_LT(width, 1.5);
  // Longitudes unwrap around the scene centre (here just east of -180).
  const double west = meta->projection->startX, east_edge = west + width;
  // Either way of counting is accepted: from below 180 to beyond it, or from below -180 to above
  // it. What matters is that the date line lies inside the grid.
  EXPECT_TRUE((west < 180 && east_edge > 180) || (west < -180 && east_edge > -180))
      << west << " " << east_edge;
  // The pixels east of the date line hold the input's eastern samples.
  auto v = qor_test::read_product(out);
  // The middle line crosses the whole scene, away from the slanted upper and lower borders.
  const int ns = meta->general->sample_count, row = meta->general->line_count / 2;
  float east = 0;
  for (int s = 0; s < ns; ++s)
    east = std::max(east, v[static_cast<size_t>(row) * ns + s]);
  // The date line is crossed near sample 27, as (667 - 640) km at 1 km a sample. A value above 55
  // of the highest possible 59 therefore comes from well beyond it.
  EXPECT_GT(east, 55.0f);
}

TEST(Geocode, FineInputIsDownsampledInTheTemporaryDirectory) {
  TempDir dir("geocode_"), tmp("geocode_tmp_");
  std::string in = dir / "fine", out = dir / "coarse";
  // Columns alternate between 20 (even) and 10 (odd), so the mean of two neighbours is 15 wherever
  // a pair begins.
  geocode_test::write_utm_product(in, 33, true, kX0, kY0, 10, 90, 90, 1,
                                  [](int, int, int s) { return float(s % 2 ? 10 : 20); });
  // The name is copied into a string before the directory is changed, so that the old setting can
  // be put back after the call.
  std::string saved = get_qor_tmp_dir();
  set_qor_tmp_dir(tmp.path().c_str());
  project_parameters_t pps = geocode_test::utm_params(33);
  ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                        40, "", in.c_str(), out.c_str(), 0, 0),
            0);
  set_qor_tmp_dir(saved.c_str());
  MetaPtr meta = geocode_test::read_meta(out);
  // The scene is 90 * 10 = 900 m wide; 900 / 40 = 22.5 is rounded up to 23 pixels.
  EXPECT_EQ(meta->general->sample_count, 23);
  auto v = qor_test::read_product(out);
  // Reduced first to 20 m (averages of the 10 m columns), then sampled.
  EXPECT_GT(v[5 * 23 + 5], 10.5f);
  EXPECT_LT(v[5 * 23 + 5], 19.5f);
  // The reduced copy must be gone after the run, and the loop below makes sure that none was left
  // beside the input or output instead.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  for (auto &entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("_down"), std::string::npos);
}

// A DEM stored in latitude and longitude gains the geoid undulation when it is geocoded to UTM.
// Three kinds of output pixels are told apart by their input position: valid heights gain it,
// while holes and the background keep their exact value, as an added undulation would turn them
// into false heights.
TEST(Geocode, LatLonDemToUtmGetsTheGeoidOnStoredHeightsOnly) {
  TempDir dir("geocode_");
  std::string in = dir / "dem", out = dir / "dem_utm";
  const int nl = 30, ns = 40;
  MetaPtr meta = qor_test::make_record(nl, ns);
  meta->general->image_data_type = DEM;
  meta->general->x_pixel_size = meta->general->y_pixel_size = 0.001;
  // The no-data value differs from the -9999 of the hole below, so the hole has to be recognised
  // by its height and not by the record's no-data value.
  meta->general->no_data = -32767;
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = LAT_LONG_PSEUDO_PROJECTION;
  p->startX = 13.70;
  p->startY = 45.15;
  p->perX = 0.001;
  p->perY = -0.001;
  std::snprintf(p->units, sizeof p->units, "degrees");
  p->datum = WGS84_DATUM;
  p->spheroid = WGS84_SPHEROID;
  std::vector<float> h(static_cast<size_t>(nl) * ns, 200.0f);
  for (int l = 10; l < 14; ++l)
    for (int s = 10; s < 14; ++s)
      h[static_cast<size_t>(l) * ns + s] = -9999; // a hole
  qor_test::write_product(in, meta.get(), h);
  project_parameters_t pps = geocode_test::utm_params(33);
  ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                        50, "", in.c_str(), out.c_str(), 0, 0),
            0);
  MetaPtr om = geocode_test::read_meta(out);
  const meta_projection *op = om->projection;
  const int onl = om->general->line_count, ons = om->general->sample_count;
  auto v = qor_test::read_product(out);
  std::vector<std::pair<double, double>> pts;
  for (int l = 0; l < onl; ++l)
    for (int s = 0; s < ons; ++s)
      pts.emplace_back(op->startX + (s + 0.5) * op->perX, op->startY + (l + 0.5) * op->perY);
  auto ll = geocode_test::cs2cs(dir, "EPSG:32633", "EPSG:4326", pts);
  int holes = 0, heights = 0, background = 0;
  for (size_t k = 0; k < pts.size(); ++k) {
    // With latitude first in each pair, this gives the input position of the output centre, whole
    // numbers being pixel centres. The footprint runs from -0.5 to 39.5 in samples and from -0.5
    // to 29.5 in lines.
    double s = (ll[k][1] - 13.70) / 0.001 - 0.5, l = (45.15 - ll[k][0]) / 0.001 - 0.5;
    bool outside = s < -0.5 || s > ns - 0.5 || l < -0.5 || l > nl - 0.5;
    bool near_hole = s > 8.9 && s < 14.1 && l > 8.9 && l < 14.1;
    bool off_edge = s < 0.1 || s > ns - 1.1 || l < 0.1 || l > nl - 1.1;
    if (outside && !off_edge) {
      continue;
    } else if (outside) {
      // A tenth of a pixel around the footprint's edge is left unjudged, since a small mapping
      // error decides there between height and background.
      if (s < -0.6 || s > ns - 0.4 || l < -0.6 || l > nl - 0.4) {
        EXPECT_EQ(v[k], 0.0f) << k; // background stays as it is
        ++background;
      }
    } else if (s > 10 && s < 13 && l > 10 && l < 13) {
      EXPECT_EQ(v[k], -9999.0f) << k; // holes stay holes
      // Between 10 and 13 all four neighbours of a bilinear sample are hole pixels (10 to 13), so
      // the result has to be the hole value itself. The wider ring from 8.9 to 14.1 mixes holes
      // and heights and is not judged.
      ++holes;
    } else if (!near_hole && !off_edge) {
      // The undulation is that of the output pixel's own latitude and longitude, so it varies over
      // the scene and one constant offset would not pass.
      EXPECT_NEAR(v[k], 200 + get_geoid_height(ll[k][0], ll[k][1]), 1e-3) << k;
      ++heights;
    }
  }
  EXPECT_GT(holes, 0);
  EXPECT_GT(heights, onl * ons / 3);
  EXPECT_GT(background, 0);
}

// The geoid is announced once with its mean; heights in bytes never get it.
TEST(Geocode, GeoidLineForDemHeightsAndNoneForBytes) {
  TempDir dir("geocode_");
  const int nl = 20, ns = 20;
  // The two runs differ only in the stored type. A byte ends at 255, so 230 m with more than 25 m
  // of undulation would no longer fit.
  for (data_type_t type : {REAL32, QOR_BYTE}) {
    SCOPED_TRACE(type);
    std::string in = dir / "dem", out = dir / "dem_out";
    MetaPtr meta = qor_test::make_record(nl, ns, 1, type);
    meta->general->image_data_type = DEM;
    meta->general->x_pixel_size = meta->general->y_pixel_size = 0.001;
    meta->projection = meta_projection_init();
    meta_projection *p = meta->projection;
    p->type = LAT_LONG_PSEUDO_PROJECTION;
    p->startX = 13.70;
    p->startY = 45.15;
    p->perX = 0.001;
    p->perY = -0.001;
    std::snprintf(p->units, sizeof p->units, "degrees");
    p->datum = WGS84_DATUM;
    p->spheroid = WGS84_SPHEROID;
    qor_test::write_product(in, meta.get(), std::vector<float>(size_t(nl) * ns, 230.0f));
    project_parameters_t pps{};
    // Capturing has to start before the call, because the line is printed while the geocoder runs.
    testing::internal::CaptureStdout();
    ASSERT_EQ(qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                          NAN, "", in.c_str(), out.c_str(), 0, 0),
              0);
    const std::string printed = testing::internal::GetCapturedStdout();
    auto v = qor_test::read_product(out);
    const std::string line = "Added the EGM96 geoid to ";
    const size_t at = printed.find(line);
    if (type == QOR_BYTE) {
      EXPECT_EQ(at, std::string::npos) << printed;
      for (float x : v)
        ASSERT_TRUE(x == 230.0f || x == 0.0f) << x; // no wrap-around past 255
      continue;
    }
    ASSERT_NE(at, std::string::npos) << printed;
    // The search goes on one character past the first match, so a second announcement would be
    // found.
    EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << "one line only";
    long count = 0;
    double mean = 0;
    // Both numbers must be parsed, hence the result of 2; a changed wording of the line fails here
    // and not in the comparisons below.
    ASSERT_EQ(std::sscanf(printed.c_str() + at,
                          "Added the EGM96 geoid to %ld DEM heights (mean undulation %lf m).",
                          &count, &mean),
              2);
    double sum = 0;
    long n = 0;
    for (float x : v)
      if (x != 0.0f) {
        // Zero is the background, which the count leaves out. Every other pixel was 230 before, so
        // the excess over 230 is the undulation it received.
        sum += x - 230.0;
        ++n;
      }
    EXPECT_EQ(count, n);
    // The printed mean is rounded, so it can only agree within a margin. The next check holds it
    // against the geoid at the middle of the scene: 45.15 less 10 lines of 0.001 is 45.14, and
    // 13.70 plus 10 samples is 13.71.
    EXPECT_NEAR(mean, sum / n, 0.01);
    EXPECT_NEAR(mean, get_geoid_height(45.14, 13.71), 0.5);
  }
}

// A slant-range product of the synthetic orbit, its bands the sample and
// line index, geocoded to UTM at `pixel_size` (NAN: the input's). Every
// output pixel well inside the scene must hold the input position at which
// the record sees its centre (placed by cs2cs), within the tolerances.
void expect_sar_positions(int lines, int samples, double azimuth_time, double pixel_size,
                          double expect_per, double tol_sample, double tol_line) {
  TempDir dir("geocode_");
  std::string in = dir / "sar", out = dir / "sar_utm";
  geo_test::SyntheticOrbit orbit;
  auto meta = geo_test::slant_record(orbit, lines, samples);
  // The time between lines sets their spacing on the ground, so this argument decides how coarse
  // the input is in azimuth.
  meta->sar->azimuth_time_per_pixel = azimuth_time;
  meta->general->band_count = 2;
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "SAMPLE,LINE");
  meta->general->data_type = REAL32;
  meta->general->image_data_type = AMPLITUDE_IMAGE;
  meta->general->radiometry = r_AMP;
  const size_t in_band = static_cast<size_t>(lines) * samples;
  std::vector<float> v(2 * in_band);
  for (int l = 0; l < lines; ++l)
    for (int s = 0; s < samples; ++s) {
      v[static_cast<size_t>(l) * samples + s] = float(s);
      v[in_band + static_cast<size_t>(l) * samples + s] = float(l);
    }
  qor_test::write_product(in, meta.get(), v);
  // The zone is not passed in; the call derives it from the scene, and it is read back from the
  // output below. The background of -5 cannot be mistaken for a line or sample index.
  ASSERT_EQ(qor_geocode_utm(RESAMPLE_BILINEAR, 0, WGS84_DATUM, pixel_size, "", in.c_str(),
                            out.c_str(), -5),
            0);
  MetaPtr om = geocode_test::read_meta(out);
  EXPECT_EQ(om->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(om->sar->image_type, 'P');
  EXPECT_DOUBLE_EQ(om->projection->perX, expect_per);
  const int zone = om->projection->param.utm.zone;
  auto g = qor_test::read_product(out);
  const size_t band = static_cast<size_t>(om->general->line_count) * om->general->sample_count;
  const meta_projection *p = om->projection;
  // About twelve points along the shorter side are enough and keep the number of inversions small;
  // the lower limit of 1 keeps the loops moving when the output is under twelve pixels.
  const int step = std::max(1, std::min(om->general->line_count, om->general->sample_count) / 12);
  std::vector<std::pair<double, double>> pts;
  std::vector<size_t> index;
  for (int l = 0; l < om->general->line_count; l += step)
    for (int s = 0; s < om->general->sample_count; s += step) {
      // The offset into the first band is kept with each point, because the thinned list no longer
      // matches the pixel order.
      index.push_back(static_cast<size_t>(l) * om->general->sample_count + s);
      pts.emplace_back(p->startX + (s + 0.5) * p->perX, p->startY + (l + 0.5) * p->perY);
    }
  // The codes 32601 to 32660 are the northern WGS84 zones, so zone 33 gives EPSG:32633. The number
  // is appended without a leading zero, so this holds for northern scenes in zones 10 to 60.
  auto ll = geocode_test::cs2cs(dir, "EPSG:326" + std::to_string(zone), "EPSG:4326", pts);
  MetaPtr im = geocode_test::read_meta(in);
  // The reference inversion is tightened to 0.001 pixel so that its own error does not use up the
  // tolerances. This setting is shared, so it is changed only after the geocoder has run and is
  // put back to 0.2 after the loop.
  meta_set_lineSamp_tolerance(0.001);
  // Inside by one output pixel: a border pixel takes the average of fewer
  // input pixels.
  const double edge_s = 1 + expect_per / 10.0, edge_l = 1 + expect_per / 7.0;
  // Background beyond the scene; a reduced input reaches half its pixel
  // further.
  const double out_s = std::isnan(pixel_size) ? 1 : 1 + expect_per / 20.0,
               out_l = std::isnan(pixel_size) ? 1 : 1 + expect_per / 14.0;
  int checked = 0;
  for (size_t k = 0; k < pts.size(); ++k) {
    double line, sample;
    ASSERT_EQ(meta_get_lineSamp(im.get(), ll[k][0], ll[k][1], 0, &line, &sample), 0);
    // At 20 m the border left out is 1 + 20 / 10 = 3 samples and 1 + 20 / 7 = 3.9 lines; at 160 m
    // it grows to 17 samples and 23.9 lines.
    if (sample < edge_s || sample > samples - 1 - edge_s || line < edge_l ||
        line > lines - 1 - edge_l) {
      // Only points clearly beyond the scene must hold the background: one pixel at the input's
      // own size, and at 160 m 1 + 160 / 20 = 9 samples or 1 + 160 / 14 = 12.4 lines. What lies
      // between the two limits is not judged.
      if (sample < -out_s || sample > samples - 1 + out_s || line < -out_l ||
          line > lines - 1 + out_l) {
        EXPECT_EQ(g[index[k]], -5.0f);
      }
      continue;
    }
    EXPECT_NEAR(g[index[k]], sample, tol_sample) << k;
    // The second band of the output holds the line index, one whole band after the sample.
    EXPECT_NEAR(g[index[k] + band], line, tol_line) << k;
    ++checked;
  }
  meta_set_lineSamp_tolerance(0.2);
  EXPECT_GT(checked, 20);
}

TEST(Geocode, SyntheticSarProductToUtm) {
  // Lines are 0.05 s (about 350 m) apart: a short scene. The geocoder
  // inverts the SAR geometry to the tolerance of its symmetry test (0.2
  // pixel at most); the output takes the larger pixel size.
  expect_sar_positions(24, 100, 0.05, NAN, 20.0, 0.2, 0.2);
}

TEST(Geocode, CoarseOutputOfASarProductTakesItsValuesWhereTheRecordSeesThem) {
  // Lines about 16.5 m apart, samples 20 m of slant range; at 160 m the
  // input is first reduced to 80 m (4 samples, 5.3 lines to a pixel), whose
  // record dates each pixel by its index. Averages taken about the pixel
  // that holds the middle of a reduced pixel's footprint would put every
  // value 2 samples and 2.2 lines from where the record sees it; whole
  // factors leave none, 5.3 lines a rounding of half a line.
  expect_sar_positions(240, 200, 0.0025, 160.0, 160.0, 0.25, 0.6);
}

// Two overlapping UTM inputs under each overlap rule.
TEST(Geocode, MosaicOverlapRules) {
  TempDir dir("geocode_");
  std::string a = dir / "a", b = dir / "b";
  geocode_test::write_utm_product(a, 33, true, kX0, kY0, kPer, 10, 10, 1,
                                  [](int, int, int) { return 5.0f; });
  // The second input starts five pixels further east. On the common grid of 15 columns the first
  // covers 0 to 9 and the second 5 to 14, so they share 5 to 9.
  geocode_test::write_utm_product(b, 33, true, kX0 + 5 * kPer, kY0, kPer, 10, 10, 1,
                                  [](int, int, int) { return 3.0f; });
  struct {
    const char *rule;
    float overlap, only_b;
  } cases[] = {{"OVERLAY", 3, 3}, {"minimum", 3, 3}, {"MAXIMUM", 5, 3}, {"near range", 3, 3}};
  // Upper and lower case are mixed in the names, and all must be understood. OVERLAY lets the
  // later input win; minimum and maximum choose between 5 and 3.
  for (auto c : cases) {
    std::string out = dir / "mosaic";
    char na[512], nb[512];
    std::snprintf(na, sizeof na, "%s", a.c_str());
    std::snprintf(nb, sizeof nb, "%s", b.c_str());
    char *inputs[] = {na, nb, nullptr};
    project_parameters_t pps = geocode_test::utm_params(33);
    ASSERT_EQ(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_NEAREST_NEIGHBOR, 0,
                         WGS84_DATUM, UNKNOWN_SPHEROID, NAN, 1, 0, inputs, out.c_str(), 0, -999,
                         999, -999, 999, c.rule, 0),
              0);
    MetaPtr meta = geocode_test::read_meta(out);
    ASSERT_EQ(meta->general->sample_count, 15);
    auto v = qor_test::read_product(out);
    // Column 2 belongs to the first input alone, 7 to both and 12 to the second alone. Under
    // minimum, column 12 would be 0 if the background took part as a value.
    EXPECT_EQ(v[2], 5.0f) << c.rule;
    EXPECT_EQ(v[7], c.overlap) << c.rule;
    EXPECT_EQ(v[12], c.only_b) << c.rule; // replaces the first input's background
  }
  char na[512];
  std::snprintf(na, sizeof na, "%s", a.c_str());
  char *inputs[] = {na, nullptr};
  project_parameters_t pps = geocode_test::utm_params(33);
  // An unknown rule stops the run and is named in the message.
  EXPECT_FATAL(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                          UNKNOWN_SPHEROID, NAN, 1, 0, inputs, (dir / "m").c_str(), 0, -999, 999,
                          -999, 999, "median", 0),
               "Overlap method 'median' not supported!");
}

// One band of several inputs (not the first): the mosaic of that band
// alone, the same as that band of the mosaic of all bands, and on the
// inputs' own grid nearest neighbour gives their values exactly. An input
// without the band is refused by name.
TEST(Geocode, MosaicOfOneBandOtherThanTheFirst) {
  TempDir dir("geocode_");
  std::string a = dir / "a", b = dir / "b", c = dir / "c";
  // Band 0 is constant, so a mosaic that took the first band by mistake would show 1 everywhere.
  // Band 1 grows by 10 a line and 1 a sample.
  auto ramp = [](int band, int l, int s) { return band == 0 ? 1.0f : 100.0f + 10 * l + s; };
  geocode_test::write_utm_product(a, 33, true, kX0, kY0, kPer, 10, 10, 2, ramp, "HH,HV");
  // The shift of 5 in the value matches the shift of 5 pixels in position. Both inputs therefore
  // agree where they overlap, and the mosaic must be 100 + 10 * l + s in every column, whichever
  // input a pixel comes from.
  geocode_test::write_utm_product(b, 33, true, kX0 + 5 * kPer, kY0, kPer, 10, 10, 2,
                                  [&](int band, int l, int s) { return ramp(band, l, s + 5); },
                                  "HH,HV");
  char na[512], nb[512], nc[512];
  std::snprintf(na, sizeof na, "%s", a.c_str());
  std::snprintf(nb, sizeof nb, "%s", b.c_str());
  std::snprintf(nc, sizeof nc, "%s", c.c_str());
  char *inputs[] = {na, nb, nullptr};
  project_parameters_t pps = geocode_test::utm_params(33);
  const std::string one = dir / "hv", all = dir / "all";
  // The two numbers before the inputs are the switch for all bands and the band's index. The index
  // counts from zero, so 1 is HV; the refusal below counts from one and calls it band 2.
  ASSERT_EQ(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_NEAREST_NEIGHBOR, 0,
                       WGS84_DATUM, UNKNOWN_SPHEROID, NAN, 0, 1, inputs, one.c_str(), 0, -999, 999,
                       -999, 999, "OVERLAY", 0),
            0);
  ASSERT_EQ(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_NEAREST_NEIGHBOR, 0,
                       WGS84_DATUM, UNKNOWN_SPHEROID, NAN, 1, 0, inputs, all.c_str(), 0, -999, 999,
                       -999, 999, "OVERLAY", 0),
            0);
  MetaPtr meta = geocode_test::read_meta(one);
  ASSERT_EQ(meta->general->band_count, 1);
  EXPECT_STREQ(meta->general->bands, "HV");
  ASSERT_EQ(meta->general->sample_count, 15);
  ASSERT_EQ(meta->general->line_count, 10);
  const std::vector<float> v = qor_test::read_product(one), w = qor_test::read_product(all);
  ASSERT_EQ(w.size(), 2 * v.size());
  for (int l = 0; l < 10; ++l)
    for (int s = 0; s < 15; ++s) {
      const size_t k = static_cast<size_t>(l) * 15 + s;
      EXPECT_EQ(v[k], 100.0f + 10 * l + s) << l << " " << s;
      // In the mosaic of all bands HV is the second, so it starts one band length, v.size(), into
      // the data.
      EXPECT_EQ(v[k], w[v.size() + k]) << l << " " << s;
    }

  geocode_test::write_utm_product(c, 33, true, kX0, kY0, kPer, 10, 10, 1, ramp, "HH");
  // The first input does have the band, so the refusal must come from checking each input and has
  // to name the second.
  char *with_one_band[] = {na, nc, nullptr};
  EXPECT_FATAL(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_NEAREST_NEIGHBOR, 0,
                          WGS84_DATUM, UNKNOWN_SPHEROID, NAN, 0, 1, with_one_band,
                          (dir / "m").c_str(), 0, -999, 999, -999, 999, "OVERLAY", 0),
               "The band 2 chosen for geocoding does not exist in .*c, which has 1 band.");
}

// No-data of either input never blends into a mosaic: the first input's
// no-data pixels hold the background, the second's leave the first's values.
TEST(Geocode, MosaicLeavesNoDataOfEveryInputOut) {
  TempDir dir("geocode_");
  std::string a = dir / "a", b = dir / "b";
  MetaPtr ma =
      geocode_test::write_utm_product(a, 33, true, kX0, kY0, kPer, 10, 10, 1,
                                      [](int, int, int s) { return s < 2 ? -9999.f : 5.f; });
  MetaPtr mb = geocode_test::write_utm_product(
      b, 33, true, kX0 + 5.5 * kPer, kY0 - 0.5 * kPer, kPer, 10, 10, 1,
      [](int, int l, int s) { return s >= 3 || l == 4 ? -9999.f : 3.f; });
  // Both records get their no-data value only now, so their metadata files are written a second
  // time.
  for (auto &[base, meta] : {std::pair{a, ma.get()}, std::pair{b, mb.get()}}) {
    meta->general->no_data = -9999;
    meta_write(meta, (base + ".meta").c_str());
  }
  char na[512], nb[512];
  std::snprintf(na, sizeof na, "%s", a.c_str());
  std::snprintf(nb, sizeof nb, "%s", b.c_str());
  char *inputs[] = {na, nb, nullptr};
  project_parameters_t pps = geocode_test::utm_params(33);
  std::string out = dir / "mosaic";
  for (resample_method_t m : {RESAMPLE_BILINEAR, RESAMPLE_BICUBIC}) {
    ASSERT_EQ(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, m, 0, WGS84_DATUM,
                         UNKNOWN_SPHEROID, NAN, 1, 0, inputs, out.c_str(), 0, -999, 999, -999, 999,
                         "OVERLAY", 0),
              0);
    MetaPtr meta = geocode_test::read_meta(out);
    const int ns = meta->general->sample_count;
    auto v = qor_test::read_product(out);
    // The inputs' no-data value stays the output's; uncovered pixels take
    // the background 0.
    EXPECT_EQ(meta->general->no_data, -9999.0f);
    int seen[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < v.size(); ++k) {
      // These are the only values a pixel may hold: no-data, background, the second input and the
      // first. Each input is constant where it is valid, so anything else, such as 4 or -4998,
      // would be a blend.
      const float want[4] = {-9999, 0, 3, 5};
      int hit = -1;
      for (int w = 0; w < 4; ++w)
        if (std::fabs(v[k] - want[w]) < 1e-4)
          hit = w;
      ASSERT_GE(hit, 0) << "method " << m << " line " << k / ns << " sample " << k % ns << ": "
                        << v[k];
      ++seen[hit];
    }
    EXPECT_EQ(v[0], -9999.0f);                           // the first input's no-data
    EXPECT_EQ(v[static_cast<size_t>(5) * ns + 9], 5.0f); // under the second's no-data row
    // The second input must reach the mosaic at all, otherwise the checks above would prove
    // nothing about it.
    EXPECT_GT(seen[2], 0);
  }
}

TEST(Geocode, DemMosaicKeepsTheFirstHeightUnderHolesOfTheSecond) {
  TempDir dir("geocode_");
  std::string a = dir / "a", b = dir / "b", out = dir / "dem";
  geocode_test::write_utm_product(
      a, 33, true, kX0, kY0, kPer, 6, 6, 1, [](int, int, int) { return 100.0f; }, "", DEM);
  // Both inputs cover the same ground. The second has 0 in column 1, a hole in column 2 and 300
  // elsewhere, so columns 1, 2 and 3 show the three cases side by side.
  geocode_test::write_utm_product(
      b, 33, true, kX0, kY0, kPer, 6, 6, 1,
      [](int, int, int s) { return s == 1   ? 0.0f
                                   : s == 2 ? -950.0f
                                            : 300.0f; }, "", DEM);
  char na[512], nb[512];
  std::snprintf(na, sizeof na, "%s", a.c_str());
  std::snprintf(nb, sizeof nb, "%s", b.c_str());
  char *inputs[] = {na, nb, nullptr};
  project_parameters_t pps = geocode_test::utm_params(33);
  ASSERT_EQ(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 1, RESAMPLE_NEAREST_NEIGHBOR, 0,
                       WGS84_DATUM, UNKNOWN_SPHEROID, NAN, 1, 0, inputs, out.c_str(), 0, -999, 999,
                       -999, 999, "OVERLAY", 0),
            0);
  auto v = qor_test::read_product(out);
  // One undulation near the scene stands for all of its pixels; the tolerance of 0.5 m allows for
  // its change over the short distance.
  const float g = get_geoid_height(45.14, 13.73);
  // Each input adds the undulation to what it stored; the second input's
  // holes and zeros leave the first's height (with its undulation) alone.
  EXPECT_NEAR(v[1], 100 + g, 0.5);
  EXPECT_NEAR(v[2], 100 + g, 0.5);
  EXPECT_NEAR(v[3], 300 + g, 0.5);
  // Neighbouring columns have almost the same undulation, so it cancels in the difference. Had
  // either input received it twice or not at all, the difference would be off by the whole
  // undulation.
  EXPECT_NEAR(v[3] - v[2], 200, 0.01);
}

TEST(Geocode, DecibelsInterpolateInPowerAndBytesClamp) {
  TempDir dir("geocode_");
  {
    std::string in = dir / "db", out = dir / "db_out";
    MetaPtr m = geocode_test::write_utm_product(
        in, 33, true, kX0, kY0, 20, 4, 4, 1, [](int, int, int s) { return s % 2 ? -10.f : 0.f; });
    // The radiometry decides how values are averaged, so it must be in the metadata file before
    // geocoding.
    m->general->radiometry = r_SIGMA_DB;
    meta_write(m.get(), (in + ".meta").c_str());
    project_parameters_t pps = geocode_test::utm_params(33);
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                          40, "", in.c_str(), out.c_str(), 0, 0),
              0);
    auto v = qor_test::read_product(out);
    ASSERT_FALSE(v.empty());
    // The first 40 m pixel is centred between a column of 0 dB and one of -10 dB. Their powers 1
    // and 0.1 average to 0.55, which is -2.6 dB; an average of the decibels themselves would give
    // -5.
    EXPECT_NEAR(v[0], 10 * std::log10(0.55), 1e-4); // about -2.6 dB
  }
  {
    std::string in = dir / "byte", out = dir / "byte_out";
    // A byte record is built by hand, and only its projection is copied from a product written
    // under another name. That product's record is a temporary, released as soon as the copy is
    // made.
    MetaPtr m = qor_test::make_record(8, 8, 1, QOR_BYTE);
    m->projection = meta_projection_init();
    *m->projection = *geocode_test::write_utm_product(dir / "tmp", 33, true, kX0, kY0, 20, 8, 8, 1,
                                                      [](int, int, int) { return 0.f; })
                          ->projection;
    m->general->x_pixel_size = m->general->y_pixel_size = 20;
    m->sar = meta_sar_init();
    m->sar->image_type = 'P';
    // Columns run in pairs of 0 and 255. A cubic spline overshoots beside such steps, to below 0
    // and above 255, which a byte cannot hold.
    std::vector<float> v(64);
    for (int l = 0; l < 8; ++l)
      for (int s = 0; s < 8; ++s)
        v[l * 8 + s] = (s / 2) % 2 ? 255.f : 0.f;
    qor_test::write_product(in, m.get(), v);
    project_parameters_t pps = geocode_test::utm_params(33);
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BICUBIC, 0, WGS84_DATUM,
                          10, "", in.c_str(), out.c_str(), 0, 0),
              0);
    MetaPtr om = geocode_test::read_meta(out);
    EXPECT_EQ(om->general->data_type, QOR_BYTE);
    auto o = qor_test::read_product(out);
    float lo = 255, hi = 0;
    for (float x : o) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    // The output keeps the byte type, and its extremes must be exactly the two ends of the range.
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 255.0f);
  }
}

TEST(Geocode, EntryPointsChooseBandsAndRefuseBadArguments) {
  TempDir dir("geocode_");
  std::string in = dir / "ramp", out = dir / "one";
  write_ramp(in);
  project_parameters_t pps = geocode_test::utm_params(33);
  ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                        NAN, "LINE", in.c_str(), out.c_str(), 0, 0),
            0);
  MetaPtr meta = geocode_test::read_meta(out);
  EXPECT_EQ(meta->general->band_count, 1);
  EXPECT_STREQ(meta->general->bands, "LINE");
  auto v = qor_test::read_product(out);
  ASSERT_EQ(v.size(), size_t(kLines) * kSamples);
  EXPECT_NEAR(v[5 * kSamples + 7], 5.0, 1e-3);

  // The ramp's bands are SAMPLE and LINE, so no band answers to HH.
  EXPECT_FATAL(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0,
                           WGS84_DATUM, NAN, "HH", in.c_str(), out.c_str(), 0, 0),
               "Selected band number out of range");
  // A pixel size of 0 is refused, whereas NAN stands for the input's own size.
  EXPECT_FATAL(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0,
                           WGS84_DATUM, 0.0, "", in.c_str(), out.c_str(), 0, 0),
               "Pixel size is 0.0");
  EXPECT_FATAL(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, resample_method_t(5), 0,
                           WGS84_DATUM, NAN, "", in.c_str(), out.c_str(), 0, 0),
               "Unknown resampling method 5");
  // Writing the output under the input's name would destroy the data still being read.
  EXPECT_FATAL(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0,
                           WGS84_DATUM, NAN, "", in.c_str(), in.c_str(), 0, 0),
               "names the input");
  // At 1e-9 m a scene 2400 m wide would need 2.4e12 samples, more than a 32-bit count can hold.
  EXPECT_FATAL(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0,
                           WGS84_DATUM, 1e-9, "", in.c_str(), out.c_str(), 0, 0),
               "The output grid would have");
  // A zone far from the scene is refused unless forced.
  project_parameters_t far = geocode_test::utm_params(40);
  EXPECT_FATAL(qor_geocode(&far, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0,
                           WGS84_DATUM, NAN, "", in.c_str(), out.c_str(), 0, 0),
               "Zone '40' outside the range");
}

TEST(Geocode, LargeModelErrorsAreFatalUnlessForced) {
  // A polar stereographic scene beside the pole into latitude/longitude:
  // the mapping turns half round the pole across the output, more than the
  // few control points of a tiny input can follow. (A scene around the pole
  // is refused whatever the setting: no latitude/longitude grid holds it.)
  TempDir dir("geocode_");
  std::string in = dir / "pole", out = dir / "pole_ll";
  MetaPtr meta = qor_test::make_record(20, 20);
  meta->general->x_pixel_size = meta->general->y_pixel_size = 5000;
  meta->general->image_data_type = DEM;
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = POLAR_STEREOGRAPHIC;
  // The first column begins 5 km from the pole at (0, 0) and the lines reach from 50 km above it
  // to 50 km below, so the pole lies just outside the footprint.
  p->startX = 5000;
  p->startY = 50000;
  p->perX = 5000;
  p->perY = -5000;
  std::snprintf(p->units, sizeof p->units, "meters");
  p->datum = WGS84_DATUM;
  p->spheroid = WGS84_SPHEROID;
  p->param.ps.slat = 70;
  p->param.ps.slon = -45;
  p->param.ps.is_north_pole = 1;
  p->param.ps.false_easting = p->param.ps.false_northing = 0;
  qor_test::write_product(in, meta.get(), std::vector<float>(400, 10.0f));
  project_parameters_t pps{};
  EXPECT_FATAL(qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, 0, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                           0.05, "", in.c_str(), out.c_str(), 0, 0),
               "Largest error was larger than maximum allowed!");
  // The same call with only the force argument changed must run to its end.
  ASSERT_EQ(qor_geocode(&pps, LAT_LONG_PSEUDO_PROJECTION, 1, RESAMPLE_BILINEAR, 0, WGS84_DATUM,
                        0.05, "", in.c_str(), out.c_str(), 0, 0),
            0);
}

// For larger sides of 605 and 1200 the size is a tenth of that side plus one, 61 and 121. It is
// not a plain proportion: 1500 gives 131 and not 151, and the smallest images still get 5. All
// expected sizes are odd.
TEST(Geocode, ControlGridSizes) {
  struct {
    int lines, samples, grid;
  } cases[] = {{1000, 1500, 131}, {1000, 1200, 121}, {605, 605, 61}, {10, 12, 5}, {1, 1, 5}};
  for (auto c : cases)
    EXPECT_EQ(mapping_grid_size(c.lines, c.samples), c.grid) << c.lines << "x" << c.samples;
}

} // namespace
