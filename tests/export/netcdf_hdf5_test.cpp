// netCDF and HDF5 exports judged by ncdump, h5dump and GDAL; longitude and
// latitude against the record's own geolocation.

#include "formats_fixture.h"

#include "../../src/export/hdf5_internal.h"
#include "exit_hooks.h"
#include "test_temp_dir.h"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace formats_test;
using export_test::gdal_json;
using export_test::gdal_pixel;
using qor_test::run_child;

namespace {

class Cdf : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_cdf_"};
  std::string in(const std::string &n) const { return tmp / n; }

  // Exports base to out (".nc" or ".h5" added) and returns the file name.
  std::string nc(const std::string &base, const std::string &out,
                 std::vector<const char *> bands = {}) {
    return run(base, out, bands, export_netcdf, base + ".meta");
  }
  std::string h5(const std::string &base, const std::string &out,
                 std::vector<const char *> bands = {}, const std::string &meta = "") {
    return run(base, out, bands, export_hdf, meta.empty() ? base + ".meta" : meta);
  }

private:
  template <typename F>
  std::string run(const std::string &base, const std::string &out, std::vector<const char *> bands,
                  F f, const std::string &meta) {
    char name[1024];
    std::snprintf(name, sizeof name, "%s", out.c_str());
    int n = 0;
    char **list = nullptr;
    bands.push_back(nullptr);
    f(meta.c_str(), (base + ".img").c_str(), name,
      bands.size() > 1 ? (char **)bands.data() : nullptr, &n, &list);
    const auto files = export_test::take_list(n, list);
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : files[0];
  }
};

std::string tool(const std::vector<std::string> &argv) {
  const auto r = run_child(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// One value of a float variable of the root group.
float nc_value(const std::string &file, const char *var, std::vector<std::size_t> at) {
  int id = -1, v = -1;
  float value = NAN;
  EXPECT_EQ(nc_open(file.c_str(), NC_NOWRITE, &id), NC_NOERR);
  EXPECT_EQ(nc_inq_varid(id, var, &v), NC_NOERR) << var;
  EXPECT_EQ(nc_get_var1_float(id, v, at.data(), &value), NC_NOERR);
  nc_close(id);
  return value;
}

// The same from an HDF5 dataset of two dimensions.
float h5_value(const std::string &file, const char *path, hsize_t line, hsize_t sample) {
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
  const hid_t space = H5Dget_space(d);
  const hsize_t start[2] = {line, sample}, count[2] = {1, 1};
  H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
  const hid_t mem = H5Screate_simple(2, count, nullptr);
  float value = NAN;
  EXPECT_GE(H5Dread(d, H5T_NATIVE_FLOAT, mem, space, H5P_DEFAULT, &value), 0) << path;
  H5Sclose(mem);
  H5Sclose(space);
  H5Dclose(d);
  H5Fclose(f);
  return value;
}

TEST_F(Cdf, ProjectedNetcdfAsNcdumpAndGdalSeeIt) {
  auto m = utm_record(5, 6);
  name_bands(m.get(), 2, "HH,HV");
  m->general->radiometry = r_SIGMA;
  m->general->no_data = -9999.0f; // the bands' fill value
  write(in("utm"), m.get());
  const std::string file = nc(in("utm"), in("utm_out"));
  EXPECT_EQ(file, in("utm_out.nc"));
  const std::string h = tool({"/usr/bin/ncdump", "-h", file});
  for (const char *part : {
           "\ttime = 1 ;\n\tygrid = 5 ;\n\txgrid = 6 ;",
           "\tfloat HH(time, ygrid, xgrid) ;",
           "\t\tHH:_FillValue = -9999.f ;",
           "\t\tHV:long_name = \"ERS-2 radar backscatter\" ;",
           "\t\tHV:units_description = \"unitless normalized radar cross-section stored as "
           "powerscale\" ;",
           "\t\tHV:grid_mapping = \"projection\" ;",
           "\tdouble time(time) ;",
           "\tfloat longitude(ygrid, xgrid) ;",
           "\tdouble xgrid(xgrid) ;",
           "\t\txgrid:standard_name = \"projection_x_coordinate\" ;",
           "\t\tprojection:grid_mapping_name = \"transverse_mercator\" ;",
           "\t\tprojection:proj4text = \"+proj=utm +zone=33 +datum=WGS84",
           "\t\tprojection:zone = 33 ;",
           ":comment = \"Copyright European Space Agency, 2010\" ;",
           "group: metadata {",
           "\tstring general_sensor ;",
           "\tfloat general_no_data ;",
       })
    EXPECT_TRUE(has(h, part)) << part;
  EXPECT_FALSE(has(h, "sar_image_type"));
  EXPECT_FALSE(has(h, "orbit_year"));

  const std::string sub = "NETCDF:\"" + file + "\":HV";
  EXPECT_EQ(gdal_json(sub, "d['size']"), "[6, 5]");
  EXPECT_EQ(gdal_json(sub, "d['geoTransform'] == [400000, 30, 0, 5500000, 0, -30]"), "True");
  EXPECT_EQ(gdal_json(sub, "d['bands'][0]['noDataValue']"), "-9999.0");
  EXPECT_EQ(gdal_pixel(sub, 2, 1), "1012");
  const std::string epsg = tool({"/usr/bin/gdalsrsinfo", "-o", "epsg", sub});
  EXPECT_TRUE(has(epsg, "EPSG:32633")) << epsg;
  EXPECT_TRUE(fs::exists(file + ".xml"));

  // Latitude and longitude at pixel centres.
  double lat = 0, lon = 0;
  meta_get_latLon(m.get(), 4.5, 5.5, 0.0, &lat, &lon);
  EXPECT_NEAR(nc_value(file, "latitude", {4, 5}), lat, 1e-4);
  EXPECT_NEAR(nc_value(file, "longitude", {4, 5}), lon, 1e-4);
  // Time as a double: the second of the acquisition survives.
  const std::string t = tool({"/usr/bin/ncdump", "-v", "time", "-p", "15,15", file});
  EXPECT_TRUE(has(t, "time = 3477637230 ;")) << t;
}

TEST_F(Cdf, SouthernUtmAndPolarGridMappings) {
  auto s = utm_record(4, 4, 'S');
  s->general->center_latitude = 10.0; // the hemisphere letter decides
  name_bands(s.get(), 1, "AMP");
  write(in("south"), s.get());
  const std::string h = tool({"/usr/bin/ncdump", "-h", nc(in("south"), in("south"))});
  EXPECT_TRUE(has(h, "+proj=utm +zone=33 +south")) << h;

  auto p = ps_record(4, 4, false);
  name_bands(p.get(), 1, "AMP");
  write(in("ps"), p.get());
  const std::string f = nc(in("ps"), in("ps"));
  const std::string hp = tool({"/usr/bin/ncdump", "-h", f});
  EXPECT_TRUE(has(hp, "projection:latitude_of_projection_origin = -90. ;")) << hp;
  EXPECT_TRUE(has(hp, "Stereographic_South_Pole")) << hp;
  EXPECT_FALSE(has(hp, "EPSG")) << hp;
  const std::string proj4 =
      tool({"/usr/bin/gdalsrsinfo", "-o", "proj4", "NETCDF:\"" + f + "\":AMP"});
  EXPECT_TRUE(has(proj4, "+proj=stere +lat_0=-90 +lat_ts=-71")) << proj4;

  auto a = albers_record(4, 4);
  name_bands(a.get(), 1, "AMP");
  write(in("aea"), a.get());
  const std::string ha = tool({"/usr/bin/ncdump", "-h", nc(in("aea"), in("aea"))});
  EXPECT_TRUE(has(ha, "projection:standard_parallel = 29.5, 45.5 ;")) << ha;
}

// x and y of a longitude and latitude (NAD83) through a PROJ definition, by
// cs2cs.
std::pair<double, double> through(const std::string &definition, double lon, double lat) {
  const std::string script =
      "import subprocess,sys\n"
      "r = subprocess.run(['cs2cs', '-f', '%.6f', '+proj=longlat', '+datum=NAD83', '+to'] + "
      "sys.argv[1].split(), input=sys.argv[2] + ' ' + sys.argv[3] + '\\n', "
      "capture_output=True, text=True, check=True)\n"
      "print(r.stdout.split()[0], r.stdout.split()[1])\n";
  const std::string out = tool(
      {"/usr/bin/python3", "-c", script, definition, std::to_string(lon), std::to_string(lat)});
  double x = NAN, y = NAN;
  std::sscanf(out.c_str(), "%lf %lf", &x, &y);
  return {x, y};
}

// A state plane of thirds of a degree (NAD83 / Oregon North, its false
// easting 8202099.738 international feet): the product's PROJ text carries
// every digit its record holds, and GDAL's reading of the product puts a point where the
// exact definition does, to the millimetre (six decimals put it 3.7 cm off).
TEST_F(Cdf, ProjectionParametersReachGdalInFull) {
  auto m =
      geo_test::projected_record(LAMBERT_CONFORMAL_CONIC, 2300000.0, 220000.0, 30.0, -30.0, 4, 4);
  meta_projection *p = m->projection;
  p->hem = 'N';
  p->datum = NAD83_DATUM;
  p->spheroid = GRS1980_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314140356;
  p->param.lamcc = {
      44.333333333333336, 46.0, 43.666666666666664, -120.5, 2500000.0001424, 0.0, 1.0};
  name_bands(m.get(), 1, "AMP");
  write(in("lcc"), m.get());
  const std::string f = nc(in("lcc"), in("lcc"));
  const std::string h = tool({"/usr/bin/ncdump", "-h", f});
  // Every digit the ".meta" keeps (eleven), none rounded to six decimals.
  EXPECT_TRUE(has(h, "+lat_1=44.333333333 +lat_2=46 +lat_0=43.666666667 +lon_0=-120.5 "
                     "+x_0=2500000.0001 +y_0=0"))
      << h;
  const std::string gdal =
      tool({"/usr/bin/gdalsrsinfo", "-o", "proj4", "NETCDF:\"" + f + "\":AMP"});
  ASSERT_TRUE(has(gdal, "+proj=lcc")) << gdal;
  const std::string exact = "+proj=lcc +lat_1=44.3333333333333333 +lat_2=46 "
                            "+lat_0=43.6666666666666667 +lon_0=-120.5 +x_0=2500000.0001424 "
                            "+y_0=0 +datum=NAD83";
  for (auto [lon, lat] : {std::pair{-122.63, 45.61}, {-118.0, 44.5}}) {
    const auto [x1, y1] = through(exact, lon, lat);
    const auto [x2, y2] = through(gdal, lon, lat);
    EXPECT_NEAR(x1, x2, 0.001) << gdal;
    EXPECT_NEAR(y1, y2, 0.001) << gdal;
  }
}

TEST_F(Cdf, SlantRangeGeolocationAcrossMeridiansAndTheEquator) {
  struct Case {
    const char *name;
    double lat, lon;
  } cases[] = {{"plain", 45, 10}, {"greenwich", 30, 0}, {"dateline", -20, 180}, {"equator", 0, 30}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = slant_record_at(c.lat, c.lon);
    name_bands(m.get(), 1, "AMP");
    m->general->orbit_direction = 'A';
    write(in(c.name), m.get());
    const std::string f = nc(in(c.name), in(std::string(c.name) + "_out"));
    const std::string g = h5(in(c.name), in(std::string(c.name) + "_out"));
    const int nl = m->general->line_count, ns = m->general->sample_count;
    for (auto [l, s] :
         {std::pair{0, 0}, {0, ns - 1}, {nl - 1, 0}, {nl - 1, ns - 1}, {nl / 2, ns / 2}}) {
      double lat = 0, lon = 0;
      ASSERT_EQ(meta_get_latLon(m.get(), l, s, 0.0, &lat, &lon), 0);
      const std::size_t L = static_cast<std::size_t>(l), S = static_cast<std::size_t>(s);
      EXPECT_NEAR(nc_value(f, "latitude", {L, S}), lat, 1e-4) << l << " " << s;
      const double dlon = std::remainder(nc_value(f, "longitude", {L, S}) - lon, 360.0);
      EXPECT_NEAR(dlon, 0.0, 1e-4) << l << " " << s;
      EXPECT_GE(nc_value(f, "longitude", {L, S}), -180.0f);
      EXPECT_LT(nc_value(f, "longitude", {L, S}), 180.0f);
      EXPECT_EQ(h5_value(g, "/data/latitude", L, S), nc_value(f, "latitude", {L, S}));
      EXPECT_EQ(h5_value(g, "/data/longitude", L, S), nc_value(f, "longitude", {L, S}));
    }
  }
  const std::string h = tool({"/usr/bin/ncdump", "-h", in("plain_out.nc")});
  EXPECT_TRUE(has(h, "\ttime = 1 ;\n\tline = 120 ;\n\tsample = 90 ;")) << h;
  EXPECT_TRUE(has(h, "\tfloat AMP(time, line, sample) ;")) << h;
  EXPECT_TRUE(has(h, "\tstring sar_image_type ;")) << h;
  EXPECT_TRUE(has(h, "\tdouble orbit_vector\\[11\\]_velocity_z ;")) << h;
  EXPECT_FALSE(has(h, "projection")) << h;
  EXPECT_EQ(gdal_json("NETCDF:\"" + in("plain_out.nc") + "\":AMP", "d['size']"), "[90, 120]");
}

TEST_F(Cdf, TinyImagesAreGeolocatedPixelByPixel) {
  auto m = slant_record_at(60, -120, 2, 3);
  name_bands(m.get(), 1, "AMP");
  write(in("tiny"), m.get());
  const std::string f = nc(in("tiny"), in("tiny"));
  double lat = 0, lon = 0;
  meta_get_latLon(m.get(), 1, 2, 0.0, &lat, &lon);
  EXPECT_FLOAT_EQ(nc_value(f, "latitude", {1, 2}), static_cast<float>(lat));
  EXPECT_FLOAT_EQ(nc_value(f, "longitude", {1, 2}), static_cast<float>(lon));
}

// The bands' fill value is the product's own no-data value, in the
// attribute and as the library's fill value, so that readers take exactly
// the no-data pixels for fill: -9999, NaN itself, or none for a product
// without one. The file's texts name what the record knows, never its unset
// marker. Judged by h5py in both files.
TEST_F(Cdf, FillValueAndTitleFollowTheRecord) {
  const struct {
    const char *name;
    float no_data;
    const char *sensor, *sensor_name, *mode, *basename;
    const char *fill;  // _FillValue and fill value as h5py prints them, "none"
    const char *title; // the title; the band's long_name follows it
    const char *long_name;
  } cases[] = {
      {"ers", -9999.0f, "ERS-2", "SAR", "STD", "scene", "-9999.0 -9999.0", "ERS-2 SAR STD image",
       "ERS-2 radar backscatter"},
      {"gtif", meta_nan_no_data(), "GEOTIFF", "GEOTIFF", "???", "a.tif", "nan nan", "GEOTIFF image",
       "GEOTIFF radar backscatter"},
      {"bare", NAN, "???", "???", "???", "b.tif", "none", "b.tif image", "radar backscatter"},
      {"nothing", NAN, "???", "", "???", "???", "none", "image", "radar backscatter"},
  };
  const char *const script =
      "import h5py, sys\n"
      "for path, band in ((sys.argv[1], '/HH'), (sys.argv[2], '/data/HH')):\n"
      "    f = h5py.File(path, 'r'); d = f[band]\n"
      "    a = d.attrs.get('_FillValue')\n"
      "    print('none' if a is None else '%s %s' % (float(a.ravel()[0]), float(d.fillvalue)))\n"
      "    print(f.attrs['title'].decode()); print(d.attrs['long_name'].decode())\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = utm_record(4, 5);
    name_bands(m.get(), 1, "HH");
    meta_general *g = m->general;
    g->no_data = c.no_data;
    std::snprintf(g->sensor, sizeof g->sensor, "%s", c.sensor);
    std::snprintf(g->sensor_name, sizeof g->sensor_name, "%s", c.sensor_name);
    std::snprintf(g->mode, sizeof g->mode, "%s", c.mode);
    std::snprintf(g->basename, sizeof g->basename, "%s", c.basename);
    write(in(c.name), m.get());
    const std::string n = nc(in(c.name), in(std::string(c.name) + "_n"));
    const std::string h = h5(in(c.name), in(std::string(c.name) + "_h"));
    const std::string per_file = std::string(c.fill) + "\n" + c.title + "\n" + c.long_name + "\n";
    EXPECT_EQ(tool({"/usr/bin/python3", "-c", script, n, h}), per_file + per_file);
  }
}

TEST_F(Cdf, BandListsAndRefusals) {
  auto m = utm_record(3, 4);
  name_bands(m.get(), 2, "HH,HV");
  write(in("two"), m.get());
  const std::string f = nc(in("two"), in("two_hv"), {"HV"});
  const std::string h = tool({"/usr/bin/ncdump", "-h", f});
  EXPECT_TRUE(has(h, "float HV(")) << h;
  EXPECT_FALSE(has(h, "float HH(")) << h;
  EXPECT_EQ(nc_value(f, "HV", {0, 2, 3}), 1023.0f);
  const std::string g = h5(in("two"), in("two_hv"), {"HV"});
  EXPECT_EQ(h5_value(g, "/data/HV", 2, 3), 1023.0f);

  QOR_EXPECT_FATAL(nc(in("two"), in("vv"), {"VV"}), "The product has no band 'VV'");
  QOR_EXPECT_FATAL(h5(in("two"), in("vv"), {"VV"}), "The product has no band 'VV'");
  QOR_EXPECT_FATAL(h5(in("two"), in("vv"), {}, in("two.txt")),
                   "Metadata format \\(\\) not supported");
  auto c = qor_test::make_record(2, 2, 1, REAL32, "HH");
  write(in("cpx"), c.get());
  c->general->data_type = COMPLEX_REAL32;
  meta_write(c.get(), in("cpx.meta").c_str());
  QOR_EXPECT_FATAL(nc(in("cpx"), in("cpx")), "Complex products cannot be exported");
  for (const char *name : {"vv.nc", "vv.h5", "cpx.nc"})
    EXPECT_FALSE(fs::exists(in(name))) << name;
}

TEST_F(Cdf, Hdf5TreeAsH5dumpSeesIt) {
  auto m = utm_record(5, 6);
  name_bands(m.get(), 1, "AMP");
  m->general->radiometry = r_SIGMA_DB;
  write(in("utm"), m.get());
  const std::string file = h5(in("utm"), in("utm_out"));
  EXPECT_EQ(file, in("utm_out.h5"));
  EXPECT_TRUE(fs::exists(file + ".xml"));
  const std::string h = tool({"/usr/bin/h5dump", "-H", "-A", "-p", file});
  for (const char *part : {
           "GROUP \"/\" {",
           "ATTRIBUTE \"institution\"",
           "STRSIZE 26;",
           "STRPAD H5T_STR_NULLTERM;",
           "DATASET \"AMP\" {\n         DATATYPE  H5T_IEEE_F32LE\n         DATASPACE  SIMPLE { "
           "( 5, 6 ) / ( 5, 6 ) }",
           "CHUNKED ( 5, 6 )",
           "COMPRESSION DEFLATE { LEVEL 6 }",
           "\"ERS-2 radar backscatter in dB\"",
           "\"unitless normalized radar cross-section stored as dB=10*log10(*)\"",
           "GROUP \"projection\" {",
           "ATTRIBUTE \"GeoTransform\"",
           "\"400000.000000 30.000000 0 5500000.000000 0 -30.000000\"",
           "DATASET \"time\" {\n         DATATYPE  H5T_IEEE_F64LE",
           "DATASET \"xgrid\" {\n         DATATYPE  H5T_IEEE_F64LE",
           "GROUP \"metadata\" {",
       })
    EXPECT_TRUE(has(h, part)) << part;
  EXPECT_FALSE(has(h, "sar_image_type"));
  // Texts are stored with their terminator.
  const std::string sensor = h.substr(h.find("DATASET \"general_sensor\""), 200);
  EXPECT_TRUE(has(sensor, "STRSIZE 6;")) << sensor;

  // Values: a band sample and the map grids at pixel centres.
  EXPECT_EQ(h5_value(file, "/data/AMP", 4, 5), 45.0f);
  const std::string x =
      tool({"/usr/bin/h5dump", "-d", "/data/xgrid", "-s", "0,1", "-c", "1,1", "-m", "%.3f", file});
  EXPECT_TRUE(has(x, "400045.000")) << x;
  const std::string proj4 = tool({"/usr/bin/h5dump", "-a", "/data/projection/proj4text", file});
  EXPECT_TRUE(has(proj4, "+proj=utm +zone=33 +datum=WGS84")) << proj4;
}

TEST_F(Cdf, EmptyTextsAreStoredInHdf5) {
  const hid_t f = H5Fcreate(in("empty.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  h5_value_str(f, "", "empty", "", "an empty text", nullptr);
  char *list[] = {const_cast<char *>("ab"), const_cast<char *>("")};
  h5_value_str_array(f, "", "list", list, 2, "two texts", nullptr);
  h5_value_boolean(f, "", "flag", 2, "a flag", nullptr);
  H5Fclose(f);
  const std::string h = tool({"/usr/bin/h5dump", in("empty.h5")});
  EXPECT_TRUE(has(h, "STRSIZE 1;")) << h;
  EXPECT_TRUE(has(h, "(0): \"\"")) << h;
  EXPECT_TRUE(has(h, "(0): \"ab\", \"\"")) << h;
  EXPECT_TRUE(has(h, "(0): \"false\"")) << h;
}

TEST_F(Cdf, Hdf5MetadataOfASarProduct) {
  auto m = slant_record_at(45, 10, 8, 8);
  name_bands(m.get(), 1, "AMP");
  write(in("sar"), m.get());
  const std::string file = h5(in("sar"), in("sar"));
  const std::string h =
      tool({"/usr/bin/h5dump", "-d", "/metadata/sar_image_type", "-d",
            "/metadata/orbit_vector_count", "-d", "/metadata/general_no_data", file});
  EXPECT_TRUE(has(h, "\"slant range\"")) << h;
  EXPECT_TRUE(has(h, "(0): 11")) << h;
  EXPECT_TRUE(has(h, "H5T_IEEE_F32LE")) << h;
  EXPECT_FALSE(has(tool({"/usr/bin/h5dump", "-H", file}), "projection"));
}

} // namespace

namespace {

// Products of several shapes, written through the chunk encoder: a chunk
// over a few blocks with the last one shorter, more blocks than the encoder
// keeps in flight at once (so blocks wait, finish out of turn and must still
// land in their places), and fewer rows than one block.
struct ChunkShape {
  int lines, samples;
};
constexpr ChunkShape kChunkShapes[] = {{250, 130}, {3550, 6}, {60, 7}};

// A map-projected product of one band "AMP" at base, of values that do not
// compress away; returns them.
std::vector<float> write_noisy(const std::string &base, const ChunkShape &shape) {
  auto m = utm_record(shape.lines, shape.samples);
  name_bands(m.get(), 1, "AMP");
  std::vector<float> v(static_cast<std::size_t>(shape.lines) * shape.samples);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(std::fmod(i * 7919.0, 1000.0) * 0.37 + (i % shape.samples) * 0.01);
  qor_test::write_product(base, m.get(), v);
  return v;
}

// Compares every chunk of the named datasets (below `group`) with what h5py
// writes through the library's shuffle and deflate level 6 filters for the
// same values; prints the number of chunks.
const char *const kChunkScript =
    "import h5py, sys\n"
    "ours = h5py.File(sys.argv[1], 'r')\n"
    "ref = h5py.File(sys.argv[2], 'w')\n"
    "group = ours[sys.argv[3]]\n"
    "count = 0\n"
    "for name in sys.argv[4:]:\n"
    "    d = group[name]\n"
    "    r = ref.create_dataset(name, data=d[...], chunks=d.chunks, shuffle=True,\n"
    "                           compression='gzip', compression_opts=6)\n"
    "    lead = (0,) * (len(d.shape) - 2)\n"
    "    for row in range(0, d.shape[-2], d.chunks[-2]):\n"
    "        a = d.id.read_direct_chunk(lead + (row, 0))\n"
    "        b = r.id.read_direct_chunk(lead + (row, 0))\n"
    "        assert a == b, (name, row, a[0], b[0], len(a[1]), len(b[1]))\n"
    "        count += 1\n"
    "print(count)\n";

// Every block landed in its place: the band's values, longitude and
// latitude (against the record's own geolocation at pixel centres) on the
// first and last line of each block, at both edges.
void expect_blocks_in_place(
    const ChunkShape &shape, const std::vector<float> &v,
    const std::function<float(const std::string &var, int line, int sample)> &value) {
  auto m = utm_record(shape.lines, shape.samples);
  for (int first = 0; first < shape.lines; first += 100)
    for (const int line : {first, std::min(first + 99, shape.lines - 1)})
      for (const int sample : {0, shape.samples - 1}) {
        SCOPED_TRACE("line " + std::to_string(line) + ", sample " + std::to_string(sample));
        EXPECT_EQ(value("AMP", line, sample),
                  v[static_cast<std::size_t>(line) * shape.samples + sample]);
        double lat = 0, lon = 0;
        ASSERT_EQ(meta_get_latLon(m.get(), line + 0.5, sample + 0.5, 0.0, &lat, &lon), 0);
        EXPECT_NEAR(value("latitude", line, sample), lat, 1e-4);
        EXPECT_NEAR(value("longitude", line, sample), lon, 1e-4);
      }
}

int blocks_of(int lines) {
  const int rows = std::min(lines, 100);
  return (lines + rows - 1) / rows;
}

} // namespace

TEST_F(Cdf, Hdf5ChunksAreTheLibraryFiltersBytes) {
  // The image blocks are compressed outside the library: every chunk of the
  // band, the longitude, the latitude and the map grids must hold the bytes
  // and filter mask that the library's own filters give.
  for (const ChunkShape &shape : kChunkShapes) {
    SCOPED_TRACE(std::to_string(shape.lines) + " x " + std::to_string(shape.samples));
    const std::string base = in("noisy" + std::to_string(shape.lines));
    const std::vector<float> v = write_noisy(base, shape);
    const std::string file = h5(base, base + "_out");
    const auto r = run_child({"/usr/bin/python3", "-c", kChunkScript, file, base + "_ref.h5",
                              "data", "AMP", "longitude", "latitude", "xgrid", "ygrid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(5 * blocks_of(shape.lines)) + "\n");
    expect_blocks_in_place(shape, v, [&](const std::string &var, int line, int sample) {
      return h5_value(file, ("/data/" + var).c_str(), static_cast<hsize_t>(line),
                      static_cast<hsize_t>(sample));
    });
  }
}

TEST_F(Cdf, NetcdfChunksAreTheLibraryFiltersBytes) {
  // The netCDF library defines the file; the chunks of the band, the
  // longitude and the latitude are compressed outside it and go straight
  // into its datasets. Each must hold the bytes and filter mask that the
  // library's shuffle and deflate level 6 give for the same values, and
  // ncdump must still read the file with the variables' own storage settings.
  for (const ChunkShape &shape : kChunkShapes) {
    SCOPED_TRACE(std::to_string(shape.lines) + " x " + std::to_string(shape.samples));
    const std::string base = in("noisy" + std::to_string(shape.lines));
    const std::vector<float> v = write_noisy(base, shape);
    const std::string file = nc(base, base + "_out");
    const auto r = run_child({"/usr/bin/python3", "-c", kChunkScript, file, base + "_ref.h5", "/",
                              "AMP", "longitude", "latitude"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(3 * blocks_of(shape.lines)) + "\n");
    const std::string h = tool({"/usr/bin/ncdump", "-hs", file});
    const std::string chunk =
        std::to_string(std::min(shape.lines, 100)) + ", " + std::to_string(shape.samples) + " ;";
    for (const std::string &part :
         {"AMP:_ChunkSizes = 1, " + chunk, std::string("AMP:_DeflateLevel = 6 ;"),
          std::string("AMP:_Shuffle = \"true\" ;"), "latitude:_ChunkSizes = " + chunk})
      EXPECT_TRUE(has(h, part)) << part;
    expect_blocks_in_place(shape, v, [&](const std::string &var, int line, int sample) {
      std::vector<std::size_t> at{static_cast<std::size_t>(line), static_cast<std::size_t>(sample)};
      if (var == "AMP")
        at.insert(at.begin(), 0);
      return nc_value(file, var.c_str(), at);
    });
  }
}

// A fatal error in the middle of a file ends the process through exit(),
// which never destroys the writer's chunk encoder: the exit hooks stop its
// compression threads, so that none is left waiting on the pool of a writer
// that never returns. Run in a child of its own, as the hooks are the
// process's.
TEST(Hdf5Encoder, ExitHooksStopTheCompressionThreads) {
  qor_test::TempDir dir{"qor_encoder_"};
  const std::string name = dir.file("threads.h5");
  EXPECT_EXIT(
      {
        auto threads = [] {
          int n = 0;
          for ([[maybe_unused]] const auto &task :
               std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
          return n;
        };
        const hid_t file = export_detail::h5_create_file(name.c_str());
        const hid_t props = export_detail::h5_image_properties(400, 64);
        const hid_t set =
            export_detail::h5_image_dataset(file, "/x", H5T_NATIVE_FLOAT, 400, 64, props);
        const int before = threads();
        export_detail::h5_chunk_encoder encoder(400, 64);
        const std::vector<float> rows(100 * 64, 1.5f);
        encoder.add(set, 0, 100, rows.data());
        const int running = threads();
        qor_run_exit_hooks();
        const int after = threads();
        std::fprintf(stderr, "threads %d %d %d\n", before, running, after);
        std::_Exit(running > before && after == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "threads");
}
