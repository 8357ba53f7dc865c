// Writes the demo's input scene into a folder: a small ERS-2 single-look
// complex product in CEOS level-1 form ("scene.L" leader, "scene.D" data
// file, records built by byte position) and a UTM GeoTIFF DEM of rolling
// hills around its footprint ("dem.tif"). The radar image is the SAR image
// that the DEM simulates (with speckle) in the product's own geometry, so
// that the terrain correction's matching finds the DEM in it and the
// radiometric correction has slopes to flatten.
//
// Usage: make_demo_scene FOLDER [LINES SAMPLES]
// (the size of the complex product; the demo's is 2000 x 800, and a
// frame-sized scene serves to measure the chain's time and memory)

#include "export.h"
#include "geolocate.h"
#include "geotiff_import.h"
#include "import_ceos.h"
#include "libqor_proj.h"
#include "qor.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "terrain_correct.h"

#include "../tests/metadata/ceos/ceos_leader_fixture.h"
#include "../tests/terrain/utm_dem_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int scene_lines = 2000;      // azimuth lines of the complex product
int scene_samples = 800;     // slant-range samples
constexpr int kPrefix = 192; // bytes before the samples of an image record

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

// The lines are one pulse apart, as in the summary's pulse repetition
// frequency, so that a scene's length grows with its lines (26500 lines
// make an ERS frame of about 100 km); the time between lines is rounded so
// that the scene centre, half the lines on, falls on a whole millisecond
// (the summary's resolution), and the line spacing is the ground track the
// orbit covers in that time.
constexpr double kPrf = 1679.9;        // Hz
constexpr long kFirstMs = 35998000;    // first line at 09:59:58.000
constexpr double kOrbit = 7150000.0;   // the leader's circular orbit (m)
constexpr double kGm = 3.986004418e14; // m^3/s^2

long centre_offset_ms() {
  return std::lround((scene_lines / 2) * 1000.0 / kPrf);
}
double line_time() {
  return centre_offset_ms() / (1000.0 * (scene_lines / 2));
}
// The nadir's speed over the WGS84 ellipsoid at 45 degrees, where the
// orbit crosses the scene.
double ground_speed() {
  const double a = 6378137.0, b = 6356752.314245, c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  const double radius = std::sqrt((std::pow(a * a * c, 2) + std::pow(b * b * s, 2)) /
                                  (std::pow(a * c, 2) + std::pow(b * s, 2)));
  return std::sqrt(kGm / kOrbit) / kOrbit * radius;
}

// "YYYYMMDDhhmmssttt" of a time of day (ms) on 15 March 1996.
std::string summary_time(long ms) {
  char text[80];
  std::snprintf(text, sizeof text, "19960315%02ld%02ld%02ld%03ld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

void put_be32(unsigned char *b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k)
    b[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}

void put_be16(unsigned char *b, int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  b[0] = static_cast<unsigned char>(u >> 8);
  b[1] = static_cast<unsigned char>(u);
}

// The leader: descriptor, data set summary of a D-PAF single-look complex
// image (descending, first line 09:59:58 of 15 March 1996, its centre time
// and line spacing those of the scene's lines), platform positions of a
// circular orbit and the facility record; the scene centre as given.
void write_leader(const std::string &path, double centre_lat, double centre_lon) {
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  ceos_fixture::add_dssr(w, "D-PAF", "ERS-2", "SAR SINGLE LOOK COMPLEX IMAGE")
      .A(36, 32, "E2_04711_SLC_F_DEMO")
      .A(100, 16, "DESCENDING")
      .F(1766, 16, 5.5)
      .A(68, 32, summary_time(kFirstMs + centre_offset_ms()))
      .A(1814, 24, "15-MAR-1996 09:59:58.000")
      .F(934, 16, kPrf)
      .F(1686, 16, ground_speed() * line_time()) // line spacing
      .F(1702, 16, 7.906)                        // pixel spacing: the slant range of one sample
      .F(116, 16, centre_lat)
      .F(132, 16, centre_lon);
  ceos_fixture::add_ppdr(w);
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
  w.write(path);
}

// The data file: imagery options record and one record per line of
// big-endian 16-bit (real, imaginary) pairs; `amp` gives each pixel's
// amplitude (empty: zeros), the phase is random.
bool write_data(const std::string &path, const std::vector<float> &amp) {
  const int reclen = kPrefix + 4 * scene_samples;
  {
    CeosFileWriter head;
    CeosRecordBuilder &iof = head.add(720, 192);
    iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
    iof.I(180, 6, scene_lines).I(186, 6, reclen).I(216, 4, 32).I(220, 4, 2).I(224, 4, 4);
    iof.I(244, 4, 0).I(256, 4, 0).I(276, 4, kPrefix).I(288, 4, 0);
    iof.A(400, 28, "COMPLEX INTEGER*4");
    head.write(path);
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::vector<unsigned char> rec(static_cast<std::size_t>(reclen), 0);
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
  for (int y = 0; y < scene_lines; ++y) {
    put_be32(rec.data(), static_cast<std::uint32_t>(2 + y));
    rec[4] = 0x32;
    rec[5] = 10;
    rec[6] = 0x12;
    rec[7] = 0x12;
    put_be32(rec.data() + 8, static_cast<std::uint32_t>(reclen));
    put_be32(rec.data() + 44,
             static_cast<std::uint32_t>(kFirstMs + std::lround(1000.0 * y * line_time())));
    for (int x = 0; x < scene_samples; ++x) {
      const double a = amp.empty() ? 0.0 : amp[static_cast<std::size_t>(y) * scene_samples + x];
      const double p = phase(rng);
      put_be16(rec.data() + kPrefix + 4 * x,
               static_cast<int>(std::lround(std::clamp(a * std::cos(p), -32767.0, 32767.0))));
      put_be16(rec.data() + kPrefix + 4 * x + 2,
               static_cast<int>(std::lround(std::clamp(a * std::sin(p), -32767.0, 32767.0))));
    }
    out.write(reinterpret_cast<const char *>(rec.data()), reclen);
  }
  out.close();
  return static_cast<bool>(out);
}

float hills(double x, double y) {
  return static_cast<float>(450.0 + 300.0 * std::sin(x / 1700.0) * std::cos(y / 1100.0) +
                            140.0 * std::sin((x + 0.6 * y) / 520.0) +
                            60.0 * std::cos((0.8 * x - y) / 260.0) +
                            30.0 * std::sin(x / 90.0) * std::cos(y / 70.0));
}

// A UTM DEM (30 m pixels, 2 km margin) around the footprint of `sar`,
// written as an internal product `base`.
void write_dem(const std::string &base, meta_parameters *sar) {
  const double per = 30.0;
  const qor_test::UtmDemGrid grid = qor_test::utm_dem_grid_around(sar, per, 2000.0);
  const int nl = grid.lines, ns = grid.samples;
  const double x0 = grid.startX, y1 = grid.startY;
  MetaPtr dem(qor_test::utm_dem_record(grid.zone, grid.north, x0, y1, per, nl, ns));
  std::snprintf(dem->general->basename, sizeof dem->general->basename, "%s", "dem");
  meta_write(dem.get(), (base + ".meta").c_str());
  FILE *fp = FOPEN((base + ".img").c_str(), "wb");
  std::vector<float> line(static_cast<std::size_t>(ns));
  for (int l = 0; l < nl; ++l) {
    for (int s = 0; s < ns; ++s)
      line[s] = hills(x0 + (s + 0.5) * per, y1 - (l + 0.5) * per);
    put_float_line(fp, dem.get(), l, line.data());
  }
  FCLOSE(fp);
}

std::vector<float> read_floats(const std::string &base, int lines, int samples) {
  MetaPtr meta(meta_read((base + ".meta").c_str()));
  std::vector<float> v(static_cast<std::size_t>(lines) * samples);
  FILE *fp = FOPEN((base + ".img").c_str(), "rb");
  for (int l = 0; l < lines; ++l)
    get_float_line(fp, meta.get(), l, v.data() + static_cast<std::size_t>(l) * samples);
  FCLOSE(fp);
  return v;
}

void print_usage(FILE *to, const char *program) {
  std::fprintf(to,
               "Usage: %s FOLDER [LINES SAMPLES]\n"
               "Writes the demo's scene into FOLDER: an ERS-2 single-look complex product\n"
               "in CEOS level-1 form (scene.L, scene.D) of LINES x SAMPLES (2000 x 800 when\n"
               "not given; 100 to 100000 lines, 100 to 20000 samples) and a UTM GeoTIFF DEM\n"
               "around its footprint (dem.tif).\n",
               program);
}

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-help" || word == "--help" || word == "-h") {
      print_usage(stdout, argv[0]);
      return 0;
    }
    // There are no other options: a word with a leading dash is neither a
    // folder nor a size.
    if (word.size() > 1 && word[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], word.c_str());
      print_usage(stderr, argv[0]);
      return 1;
    }
  }
  if (argc != 2 && argc != 4) {
    print_usage(stderr, argv[0]);
    return 1;
  }
  if (argc == 4) {
    scene_lines = std::atoi(argv[2]);
    scene_samples = std::atoi(argv[3]);
    if (scene_lines < 100 || scene_samples < 100 || scene_lines > 100000 || scene_samples > 20000) {
      std::fprintf(stderr,
                   "%s: the scene must have 100 to 100000 lines and 100 to 20000 "
                   "samples\n",
                   argv[0]);
      return 1;
    }
  }
  quietflag = 2;
  const fs::path dir = fs::absolute(argv[1]);
  const fs::path work = dir / "make_scene.tmp";
  fs::create_directories(work);
  const std::string scene = (dir / "scene").string(), w = work.string() + "/";

  // The product's geometry: the CEOS importer reads it from a first data
  // file of zeros, multilooked as the demo imports it.
  write_leader(scene + ".L", 45.0, -116.0);
  if (!write_data(scene + ".D", {})) {
    std::fprintf(stderr, "Cannot write %s.D\n", scene.c_str());
    return 1;
  }
  import_ceos(scene.c_str(), (w + "sar").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
              -99, -99, nullptr, r_AMP, 0, 0, 1, -1, -1, 0, 0);
  MetaPtr sar(meta_read((w + "sar.meta").c_str()));
  const int looks = std::max(1, static_cast<int>(std::lround(sar->sar->azimuth_look_count)));
  // The summary's scene centre where the orbit puts it.
  double centre_lat = 0, centre_lon = 0;
  meta_get_latLon(sar.get(), sar->general->line_count / 2.0, sar->general->sample_count / 2.0, 0.0,
                  &centre_lat, &centre_lon);
  write_leader(scene + ".L", centre_lat, centre_lon);

  // The DEM, through the GeoTIFF it is handed over in and back, so that the
  // simulation sees the DEM exactly as the demo's run does.
  write_dem(w + "dem", sar.get());
  qor_export(export_format_t::GEOTIFF, NONE, (w + "dem").c_str(), (dir / "dem.tif").c_str());
  import_generic_geotiff((dir / "dem.tif").c_str(), (w + "demtif").c_str(), "DEM");
  // The import keeps the outer corner of the first pixel in the start, as
  // GeoTIFF has it; the simulation locates DEM pixels by their centres, as
  // the terrain correction reads its DEM (through a centred view).
  {
    MetaPtr view(meta_read((w + "demtif.meta").c_str()));
    view->projection->startX += 0.5 * view->projection->perX;
    view->projection->startY += 0.5 * view->projection->perY;
    meta_write(view.get(), (w + "demtif.meta").c_str());
  }

  // The simulated image in the multilooked geometry, with speckle.
  set_qor_tmp_dir(work.c_str());
  double dt = 0, dr = 0;
  match_dem(sar.get(), (w + "sar").c_str(), (w + "demtif.img").c_str(), (w + "sar").c_str(),
            w.c_str(), nullptr, (w + "sim").c_str(), (w + "slant").c_str(), nullptr, nullptr, 20, 0,
            0, 0, 1, 1, 0, 1, 1, 1, 0, 0.0, 0.0, &dt, &dr);
  const int ml = sar->general->line_count, ms = sar->general->sample_count;
  const std::vector<float> sim = read_floats(w + "sim", ml, ms);
  std::vector<float> sorted(sim);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double scale = median > 0 ? 900.0 / median : 1.0;

  // Each complex line takes the amplitude of its multilooked line.
  std::vector<float> amp(static_cast<std::size_t>(scene_lines) * scene_samples, 0.0f);
  for (int y = 0; y < scene_lines; ++y) {
    const int my = std::min(ml - 1, y / looks);
    for (int x = 0; x < std::min(scene_samples, ms); ++x)
      amp[static_cast<std::size_t>(y) * scene_samples + x] =
          static_cast<float>(scale * sim[static_cast<std::size_t>(my) * ms + x]);
  }
  if (!write_data(scene + ".D", amp)) {
    std::fprintf(stderr, "Cannot write %s.D\n", scene.c_str());
    return 1;
  }
  fs::remove_all(work);
  std::printf("Scene written to %s: scene.L, scene.D (%d x %d complex), dem.tif\n", dir.c_str(),
              scene_lines, scene_samples);
  return 0;
}
