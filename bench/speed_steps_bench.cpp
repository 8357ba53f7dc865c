// Whole-process runs of the line I/O, export and geocoding steps, timed from
// outside (hyperfine, /usr/bin/time -v) beside the peer tools on the same bytes:
//
//   speed_steps_bench make <dir> [N]      writes an N x N (default 10000) REAL32
//                                         UTM 33 product "field" with an ENVI
//                                         header and an uncompressed GeoTIFF
//                                         "field.tif" of it (gdal_translate)
//   speed_steps_bench import <dir>        GeoTIFF import of field.tif (the earlier
//                                         output removed first)
//   speed_steps_bench export-geotiff|export-netcdf|export-hdf5|export-jpeg <dir>
//   speed_steps_bench geocode <dir> latlon|utm34   bilinear; threads from
//                                         QOR_GEOCODE_THREADS (default all)
//   speed_steps_bench warp <dir> latlon|utm34      prints the matching gdalwarp
//                                         arguments (after one geocode run)
//
//   hyperfine "dd if=<dir>/field.tif of=<dir>/dd.img bs=4M"
//       "build-bench/bench/speed_steps_bench import <dir>"
//   hyperfine "gdalwarp $(speed_steps_bench warp <dir> latlon) -et 0 -multi
//       -wo NUM_THREADS=ALL_CPUS" "build-bench/bench/speed_steps_bench geocode <dir> latlon"

#include "bench_support.h"
#include "export.h"
#include "geotiff_import.h"
#include "qor_geocode.h"
#include "qor_meta.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using qor_bench::run;

void make(const std::string &dir, int n) {
  meta_parameters *meta = qor_bench::utm_field_meta(n);
  qor_bench::write_utm_field(dir + "/field", meta);
  meta_free(meta);
  if (!run({"gdal_translate", "-q", "-of", "GTiff", dir + "/field.img", dir + "/field.tif"}))
    std::fprintf(stderr, "gdal_translate failed\n");
}

int geocode(const std::string &dir, const std::string &to) {
  project_parameters_t pps{};
  projection_type_t type = LAT_LONG_PSEUDO_PROJECTION;
  if (to == "utm34") {
    type = UNIVERSAL_TRANSVERSE_MERCATOR;
    pps.utm.zone = 34;
    pps.utm.false_easting = 500000;
    pps.utm.lon0 = 21;
    pps.utm.scale_factor = 0.9996;
  }
  return qor_geocode(&pps, type, 1, RESAMPLE_BILINEAR, 0, WGS84_DATUM, NAN, "",
                     (dir + "/field").c_str(), (dir + "/geo_" + to).c_str(), 0, 0);
}

// The gdalwarp arguments for the grid our run chose.
int warp(const std::string &dir, const std::string &to) {
  meta_parameters *meta = meta_read((dir + "/geo_" + to + ".meta").c_str());
  const meta_projection *p = meta->projection;
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  std::printf("-q -overwrite -of ENVI -t_srs %s -te %.12f %.12f %.12f %.12f -ts %d %d -r bilinear "
              "-wo XSCALE=1 -wo YSCALE=1 %s/field.img %s/gdal_%s.img\n",
              to == "utm34" ? "EPSG:32634" : "EPSG:4326", p->startX, p->startY + nl * p->perY,
              p->startX + ns * p->perX, p->startY, ns, nl, dir.c_str(), dir.c_str(), to.c_str());
  meta_free(meta);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s make|import|export-*|geocode|warp <dir> [arg]\n", argv[0]);
    return 2;
  }
  quietflag = 2;
  const std::string what = argv[1], dir = argv[2];
  const std::string arg = argc > 3 ? argv[3] : "";
  const std::string field = dir + "/field";
  if (what == "make")
    make(dir, arg.empty() ? 10000 : std::atoi(arg.c_str()));
  else if (what == "import") {
    // The earlier run's output goes first, as dd's O_TRUNC drops its own:
    // renaming over a large file makes ext4 write the new one out at once.
    std::remove((dir + "/imported.img").c_str());
    import_generic_geotiff((dir + "/field.tif").c_str(), (dir + "/imported").c_str(), nullptr);
  }
  else if (what == "export-geotiff")
    return qor_export(export_format_t::GEOTIFF, NONE, field.c_str(), (dir + "/out.tif").c_str());
  else if (what == "export-netcdf")
    return qor_export(export_format_t::NETCDF, NONE, field.c_str(), (dir + "/out").c_str());
  else if (what == "export-hdf5")
    return qor_export(export_format_t::HDF5, NONE, field.c_str(), (dir + "/out").c_str());
  else if (what == "export-jpeg")
    return qor_export(export_format_t::JPEG, SIGMA, field.c_str(), (dir + "/out.jpg").c_str());
  else if (what == "geocode")
    return geocode(dir, arg);
  else if (what == "warp")
    return warp(dir, arg);
  else
    return 2;
  return 0;
}
