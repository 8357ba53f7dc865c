// qor_export and browse_to_jpeg as processes: outputs judged by gdalinfo and
// gdallocationinfo, the default scaling of every format and the colour and
// band options as they reach the export call (recorded), usage and fatal
// messages.

#include "tools_fixture.h"

#include "../raster/raster_product.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

const char *const kMakeRamp = R"PY(
import numpy as np
from osgeo import gdal, osr
r, c = np.mgrid[0:17, 0:23]
d = gdal.GetDriverByName('GTiff').Create('ramp.tif', 23, 17, 1, gdal.GDT_Float32)
d.SetGeoTransform((500000, 30, 0, 4500000, 0, -30))
s = osr.SpatialReference(); s.ImportFromEPSG(32633)
d.SetProjection(s.ExportToWkt())
d.GetRasterBand(1).WriteArray((r * 23 + c + 0.25).astype(np.float32))
d = None
)PY";

class ExportTool : public ToolTest {
protected:
  // The GDAL-made UTM ramp imported as "ramp".
  void import_ramp() const {
    python(kMakeRamp);
    const ChildResult r = run("qor_import", {"-format", "geotiff", "ramp.tif", "ramp"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // A three-band product "rgb3" with bands 01, 02, 03.
  void three_bands() const {
    auto meta = qor_test::make_record(4, 5, 3, REAL32, "01,02,03");
    std::vector<float> v(60);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>(i);
    qor_test::write_product(path("rgb3"), meta.get(), v);
  }
};

TEST_F(ExportTool, FormatsJudgedByGdal) {
  import_ramp();
  struct Case {
    std::vector<std::string> options;
    const char *output;
    const char *driver;
    const char *type;
  } cases[] = {
      {{}, "out.tif", "GTiff", "Float32"},
      {{"-format", "tiff"}, "out_t.tif", "GTiff", "Byte"},
      {{"-format", "png"}, "out.png", "PNG", "Byte"},
      {{"-format", "JPEG"}, "out.jpg", "JPEG", "Byte"},
      {{"-format", "pgm"}, "out.pgm", "PNM", "Byte"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"ramp", c.output});
    const ChildResult r = run("qor_export", args);
    ASSERT_EQ(r.status, 0) << c.output << r.out << r.err;
    ASSERT_TRUE(fs::exists(path(c.output))) << c.output << "\n" << r.out;
    EXPECT_EQ(gdal_json(path(c.output), "(d['driverShortName'], d['size'], "
                                        "d['bands'][0]['type'])"),
              "('" + std::string(c.driver) + "', [23, 17], '" + c.type + "')")
        << c.output;
  }
  // GeoTIFF keeps the samples and the map.
  EXPECT_EQ(gdal_json(path("out.tif"), "[round(v, 6) + 0.0 for v in d['geoTransform']]"),
            "[500000.0, 30.0, 0.0, 4500000.0, 0.0, -30.0]");
  for (auto [col, row] : {std::pair{0, 0}, {7, 4}, {22, 16}})
    EXPECT_EQ(location(path("out.tif"), col, row), location(path("ramp.tif"), col, row));
  // Byte formats spread the samples (mean +- 2 sigma) over 0..255.
  EXPECT_EQ(location(path("out.png"), 0, 0), "0");
  EXPECT_EQ(location(path("out.png"), 22, 16), "255");
  // Truncation keeps the samples below 256 as they are.
  const ChildResult t =
      run("qor_export", {"-format", "png", "-byte", "truncate", "ramp", "tr.png"});
  ASSERT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(location(path("tr.png"), 5, 3), "74");
  EXPECT_EQ(location(path("tr.png"), 10, 10), "240");
  EXPECT_EQ(location(path("tr.png"), 22, 16), "255");
  // A named log is kept; the default one goes.
  const ChildResult logged = run("qor_export", {"-log", "export.log", "-quiet", "ramp", "q.tif"});
  ASSERT_EQ(logged.status, 0);
  EXPECT_EQ(logged.out.find("Command line:"), std::string::npos);
  EXPECT_NE(read_text(path("export.log")).find("Command line:"), std::string::npos);
}

// Products with a no-data hole made by GDAL: floats with a -9999 hole in
// UTM, 16-bit integers with a -32768 hole in the European equal-area grid,
// floats whose no-data value is NaN itself in Antarctic polar stereographic.
// Each hole sits beside valid samples far below the 2-sigma stretch's lower
// bound, which byte scaling takes to 0.
const char *const kMakeHoles = R"PY(
import numpy as np
from osgeo import gdal, osr
def make(name, epsg, origin, dtype, nodata, fill):
    r, c = np.mgrid[0:60, 0:80]
    a = 100 + 20 * np.sin(r * 0.37) * np.cos(c * 0.23) + (r * 7 + c * 3) % 11
    a[40:46, 5:20] = 1.0            # valid, far below mean - 2 sigma
    a = a.astype(dtype)
    a[20:30, 30:50] = fill          # the hole: 200 pixels
    t = {np.float32: gdal.GDT_Float32, np.int16: gdal.GDT_Int16}[dtype]
    d = gdal.GetDriverByName('GTiff').Create(name, 80, 60, 1, t)
    d.SetGeoTransform((origin[0], 30, 0, origin[1], 0, -30))
    s = osr.SpatialReference(); s.ImportFromEPSG(epsg)
    d.SetProjection(s.ExportToWkt())
    b = d.GetRasterBand(1); b.WriteArray(a); b.SetNoDataValue(nodata)
    d = None
make('f32.tif', 32633, (200000, 7500000), np.float32, -9999, -9999)
make('i16.tif', 3035, (4321000, 3210000), np.int16, -32768, -32768)
make('nan.tif', 3031, (500000, -1500000), np.float32, float('nan'), np.nan)
)PY";

// Judges the exports of one product against its own raster: for each
// "how:file[:dataset]" prints the number of pixels where the no-data the
// reader sees differs from the product's hole ("mask": GDAL's mask of the
// first band, "zero": the byte 0 of a form that cannot declare no-data,
// "h5": the band's _FillValue and the HDF5 fill value by h5py).
const char *const kJudgeHoles = R"PY(
import sys, numpy as np, h5py
from osgeo import gdal
gdal.UseExceptions()
img, meta, band = sys.argv[1], sys.argv[2], int(sys.argv[3])
fields = {}
for line in open(meta):
    k, _, v = line.partition(':')
    fields.setdefault(k.strip(), v.split('#')[0].strip())
nl, ns = int(fields['line_count']), int(fields['sample_count'])
dtype = {'REAL32': '>f4', 'INTEGER16': '>i2', 'BYTE': 'u1'}[fields['data_type']]
nd = float(fields['no_data'])
ref = np.fromfile(img, dtype)[band * nl * ns:(band + 1) * nl * ns].reshape(nl, ns).astype('f8')
hole = np.isnan(ref) if np.isnan(nd) else ref == nd
print('hole', int(hole.sum()))
for spec in sys.argv[4:]:
    how, path = spec.split(':', 1)
    if how == 'h5':
        path, name = path.split(':')
        d = h5py.File(path, 'r')[name]
        fill = float(d.attrs['_FillValue'].ravel()[0])
        seen = d[()].reshape(nl, ns)
        seen = np.isnan(seen) if np.isnan(fill) else seen == fill
        same_fill = (np.isnan(fill) and np.isnan(d.fillvalue)) or fill == d.fillvalue
        print(spec, int((seen != hole).sum()), 'fill', fill, same_fill)
        continue
    ds = gdal.Open(path)  # kept: the band does not keep its dataset alive
    b = ds.GetRasterBand(1)
    if how == 'mask':
        seen = b.GetMaskBand().ReadAsArray() == 0
    else:
        seen = b.ReadAsArray() == 0
    print(spec, int((seen != hole).sum()))
)PY";

class ExportNoData : public ToolTest {
protected:
  // Every format of qor_export on the band of a product; the judge's lines.
  std::vector<std::string> export_and_judge(const std::string &product, int band,
                                            const std::string &band_name,
                                            const std::string &subset) const {
    const struct {
      const char *format, *output, *judged;
    } formats[] = {
        {"geotiff", "o_g.tif", "mask:o_g.tif"},
        {"tiff", "o_t.tif", "mask:o_t.tif"},
        {"png", "o_p.png", "zero:o_p.png"},
        {"png_alpha", "o_a.png", "mask:o_a.png"},
        {"png_ge", "o_e.png", "mask:o_e.png"},
        {"pgm", "o_m.pgm", "zero:o_m.pgm"},
        {"jpeg", "o_j.jpg", nullptr}, // lossy: neither 0 nor a declaration holds
        {"envi", "o_v", "mask:o_v.bsq"},
        {"polsarpro", "o_s", "mask:o_s.bin"},
        {"hdf5", "o_h", nullptr},
        {"netcdf", "o_n", nullptr},
    };
    std::vector<std::string> judged = {path(product + ".img"), path(product + ".meta"),
                                       std::to_string(band)};
    for (const auto &f : formats) {
      const ChildResult r =
          run("qor_export", {"-format", f.format, "-band", band_name, product, f.output});
      EXPECT_EQ(r.status, 0) << f.format << "\n" << r.out << r.err;
      if (f.judged)
        judged.push_back(f.judged);
    }
    for (const std::string &s :
         {"h5:o_h.h5:/data/" + band_name, "h5:o_n.nc:/" + band_name,
          "mask:HDF5:\"o_h.h5\"://data/" + band_name, "mask:NETCDF:\"o_n.nc\":" + band_name})
      judged.push_back(s);
    std::vector<std::string> lines;
    std::stringstream out(python(kJudgeHoles, judged));
    for (std::string line; std::getline(out, line);)
      lines.push_back(line);
    EXPECT_EQ(lines.size(), judged.size() - 2) << subset;
    return lines;
  }

  // The title of the netCDF and HDF5 files of export_and_judge, and no unset
  // marker in the netCDF file's attributes.
  void expect_titles(const std::string &title) const {
    const ChildResult h =
        qor_test::run_child({"/usr/bin/ncdump", "-h", "o_n.nc"}, environment(), dir.path());
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.out.find("\t\t:title = \"" + title + "\" ;"), std::string::npos) << h.out;
    EXPECT_EQ(h.out.find("???"), std::string::npos) << h.out;
    EXPECT_EQ(python("import h5py\nf = h5py.File('o_h.h5', 'r')\n"
                     "texts = list(f.attrs.values())\n"
                     "for name in f['/data']:\n"
                     "    texts += list(f['/data'][name].attrs.values())\n"
                     "print(f.attrs['title'].decode())\n"
                     "print([t for t in texts if isinstance(t, bytes) and b'?\?\?' in t])\n"),
              title + "\n[]\n");
  }

  // Every judged reader saw the hole and nothing else; the HDF5 and netCDF
  // bands declare `fill` (as Python prints it) in the attribute and the
  // library's fill value alike.
  static void expect_exact(const std::vector<std::string> &lines, const std::string &fill) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> words;
      std::stringstream in(lines[i]);
      for (std::string w; in >> w;)
        words.push_back(w);
      ASSERT_GE(words.size(), 2u) << lines[i];
      EXPECT_EQ(words[1], "0") << lines[i];
      if (words[0].rfind("h5:", 0) == 0) {
        ASSERT_EQ(words.size(), 5u) << lines[i];
        EXPECT_EQ(words[3], fill) << lines[i];
        EXPECT_EQ(words[4], "True") << lines[i];
      }
    }
  }
};

// Every export of a product with a no-data hole: GDAL, h5py and the netCDF
// reader see exactly the hole as no-data, nothing else. Byte forms keep 0
// for the hole alone (the no-data tag of TIFFs, PNG transparency; PGM and
// plain PNG cannot declare it), the float forms declare the product's own
// no-data value.
TEST_F(ExportNoData, EveryFormatSeesExactlyTheHole) {
  python(kMakeHoles);
  const struct {
    const char *name, *fill;
  } products[] = {{"f32", "-9999.0"}, {"i16", "-32768.0"}, {"nan", "nan"}};
  for (const auto &p : products) {
    SCOPED_TRACE(p.name);
    const ChildResult r =
        run("qor_import", {"-format", "geotiff", std::string(p.name) + ".tif", p.name});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = export_and_judge(p.name, 0, "01", p.name);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "hole 200");
    expect_exact(lines, p.fill);
    // The descriptive texts name what the record knows: a GeoTIFF import
    // has no mode, and its sensor only repeats the satellite.
    expect_titles("GEOTIFF image");
  }
}

// The demo chain: the CEOS scene imported and geocoded to UTM with -9999
// for the pixels outside the scene; its amplitude's margins are the hole,
// beside valid zero-amplitude pixels that byte scaling takes to 0.
TEST_F(ExportNoData, DemoChainGeocodedWithABackground) {
  const ChildResult made = run_path(tool_path("demo/make_demo_scene"), {"in", "2000", "400"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"qor_import", "-format", "ceos", "-multilook", "in/scene", "sar"},
        std::vector<std::string>{"qor_geocode", "-p", "utm", "-pixel-size", "30", "-background",
                                 "-9999", "-band", "AMP", "sar", "geo"}}) {
    const ChildResult r = run(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  const std::vector<std::string> lines = export_and_judge("geo", 0, "AMP", "demo");
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines[0].rfind("hole ", 0), 0u) << lines[0];
  EXPECT_GT(std::stoi(lines[0].substr(5)), 500) << lines[0];
  expect_exact(lines, "-9999.0");
  expect_titles("ERS-2 SAR STD image");
}

// qor_import, qor_geocode and qor_export -format png_ge (or png_alpha) of a
// GDAL-made UTM scene without a no-data value, west of its zone's central
// meridian so that the lat/long grid has margins: the geocoder declares the
// 0 it fills them with, and the PNG is clear exactly there. gdalwarp's
// footprint at the same spacing judges how many pixels are the scene: the
// opaque ones, within 2 %; no pixel is partly transparent.
TEST_F(ExportNoData, GeocodedWithoutABackgroundIsClearAroundTheScene) {
  python("from osgeo import gdal, osr\nimport numpy as np\n"
         "d=gdal.GetDriverByName('GTiff').Create('utm.tif',60,50,1,gdal.GDT_Float32)\n"
         "d.SetGeoTransform((300000,30,0,5000000,0,-30))\n"
         "s=osr.SpatialReference();s.ImportFromEPSG(32633);d.SetProjection(s.ExportToWkt())\n"
         "j,i=np.mgrid[0:50,0:60]\n"
         "d.GetRasterBand(1).WriteArray((1+i+j).astype('float32'))\nd=None\n");
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"qor_import", "-format", "geotiff", "utm.tif", "scene"},
        std::vector<std::string>{"qor_geocode", "-p", "latlon", "-pixel-size", "0.0005", "scene",
                                 "geo"}}) {
    const ChildResult r = run(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  qor_test::MetaPtr geo(meta_read(path("geo.meta").c_str()));
  EXPECT_EQ(geo->general->no_data, 0.0);
  for (const char *format : {"png_ge", "png_alpha"}) {
    SCOPED_TRACE(format);
    const ChildResult r = run("qor_export", {"-format", format, "-byte", "sigma", "geo", "ex"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string judged = python(
        "import sys, subprocess\nfrom osgeo import gdal\nimport numpy as np\n"
        "subprocess.run(['/usr/bin/gdalwarp','-q','-t_srs','EPSG:4326','-tr','0.0005','0.0005',"
        "'-dstalpha','utm.tif','warped.tif'],check=True)\n"
        "w=gdal.Open('warped.tif'); scene=int((w.GetRasterBand(2).ReadAsArray()>0).sum())\n"
        "d=gdal.Open('ex.png'); b=d.GetRasterBand(d.RasterCount)\n"
        "a=b.ReadAsArray() if d.RasterCount==4 else b.GetMaskBand().ReadAsArray()\n"
        "opaque=int((a==255).sum()); clear=int((a==0).sum())\n"
        "print(int(abs(opaque-scene)<0.02*scene), int(clear>0), a.size-opaque-clear)\n");
    EXPECT_EQ(chomp(judged), "1 1 0");
    for (const char *f : {"ex.png", "ex.meta", "warped.tif"})
      fs::remove(path(f));
  }
}

// -format kml, offered in the help, writes the KML overlay: the product
// geocoded to the world's equirectangular grid as an RGBA PNG, and the KML
// that places it over the product's own corners (by GDAL's transformation
// of the UTM corners to latitude and longitude, within a pixel).
TEST_F(ExportTool, KmlWritesTheOverlay) {
  import_ramp();
  const ChildResult r = run("qor_export", {"-format", "kml", "ramp", "ov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Export successful!"), std::string::npos) << r.out;
  for (const char *f : {"ov.kml", "ov.png"})
    ASSERT_TRUE(fs::exists(path(f))) << f << "\n" << r.out;
  EXPECT_EQ(gdal_json(path("ov.png"), "(d['driverShortName'], len(d['bands']))"), "('PNG', 4)");
  const ChildResult lint = qor_test::run_child({"/usr/bin/xmllint", "--noout", path("ov.kml")},
                                               environment(), dir.path());
  EXPECT_EQ(lint.status, 0) << lint.err;
  const std::string kml = read_text(path("ov.kml"));
  EXPECT_NE(kml.find("<href>ov.png</href>"), std::string::npos) << kml;
  EXPECT_EQ(kml.find(".qor_stage"), std::string::npos) << kml;
  // The box against the ramp's corners in geographic coordinates.
  const std::string box = python(
      "import re, sys\nfrom osgeo import osr\n"
      "k = open(sys.argv[1]).read()\n"
      "got = [float(re.search('<%s>([^<]*)</%s>' % (t, t), k).group(1))\n"
      "       for t in ('north', 'south', 'east', 'west')]\n"
      "u = osr.SpatialReference(); u.ImportFromEPSG(32633)\n"
      "g = osr.SpatialReference(); g.ImportFromEPSG(4326)\n"
      "g.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
      "t = osr.CoordinateTransformation(u, g)\n"
      "c = [t.TransformPoint(x, y)[:2] for x in (500000, 500690) for y in (4500000, 4499490)]\n"
      "want = [max(p[1] for p in c), min(p[1] for p in c), max(p[0] for p in c),\n"
      "        min(p[0] for p in c)]\n"
      "print(max(abs(a - b) for a, b in zip(got, want)) < 0.0006)\n",
      {path("ov.kml")});
  EXPECT_EQ(chomp(box), "True") << kml;
  // The overlay and the PNG's metadata, nothing of the run behind them.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"ov.kml", "ov.meta", "ov.png",
                                                           "ramp.img", "ramp.meta", "ramp.tif"}));

  // Options the overlay does not take are refused by name, before anything
  // is written.
  const ChildResult lut = run("qor_export", {"-format", "kml", "-lut", "x.lut", "ramp", "ov2"});
  EXPECT_EQ(lut.status, 1) << lut.out;
  EXPECT_NE(lut.out.find("-format kml makes a KML overlay (a PNG with the KML that places it): it "
                         "takes -band or -rgb, not -lut."),
            std::string::npos)
      << lut.out;
  for (const auto &e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind("ov2", 0), std::string::npos) << e.path();
}

// Judges a KML overlay "ov.png" (RGBA, its grid in "ov.meta" in the world's
// equirectangular projection) of f32.tif's UTM scene, which lies far from
// the zone's central meridian and so turns some 6 degrees in that grid:
// prints the pixels opaque outside the scene, transparent inside its data,
// opaque inside its hole, transparent inside the hole, and outside the
// scene (pixels within one and a half source pixels of an edge are not
// judged).
const char *const kJudgeOverlay = R"PY(
import re, sys
import numpy as np
from osgeo import gdal, osr
meta = open('ov.meta').read()
g = lambda k: float(re.search(r'\b' + k + r':\s*(\S+)', meta).group(1))
x0, y0, px, py = g('startX'), g('startY'), g('perX'), g('perY')
ds = gdal.Open('ov.png')
alpha = ds.GetRasterBand(4).ReadAsArray()
e = osr.SpatialReference(); e.ImportFromProj4('+proj=eqc +datum=WGS84')
u = osr.SpatialReference(); u.ImportFromEPSG(32633)
for s in (e, u):
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
t = osr.CoordinateTransformation(e, u)
counts = [0, 0, 0, 0, 0]
for r in range(alpha.shape[0]):
    for c in range(alpha.shape[1]):
        xu, yu = t.TransformPoint(x0 + (c + 0.5) * px, y0 + (r + 0.5) * py)[:2]
        col, row = (xu - 200000) / 30, (7500000 - yu) / 30
        inside = 1.5 <= col <= 78.5 and 1.5 <= row <= 58.5
        outside = col < -1.5 or col > 81.5 or row < -1.5 or row > 61.5
        hole = 21.5 <= row <= 28.5 and 31.5 <= col <= 48.5
        near_hole = 18.5 <= row <= 31.5 and 28.5 <= col <= 51.5
        if outside and alpha[r, c] != 0: counts[0] += 1
        if inside and not near_hole and alpha[r, c] != 255: counts[1] += 1
        if hole and alpha[r, c] != 0: counts[2] += 1
        if hole and alpha[r, c] == 0: counts[3] += 1
        if outside: counts[4] += 1
print(*counts)
)PY";

// The KML overlay of a product with a no-data value of its own is
// transparent outside the scene and in its hole alone; without one, the
// margins are the overlay's no-data and the samples of -9999 are data.
TEST_F(ExportNoData, KmlOverlayIsTransparentWhereThereIsNoData) {
  python(kMakeHoles);
  ChildResult r = run("qor_import", {"-format", "geotiff", "f32.tif", "f32"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = run("qor_export", {"-format", "kml", "f32", "ov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> counts;
  {
    std::stringstream in(python(kJudgeOverlay));
    for (std::string w; in >> w;)
      counts.push_back(w);
  }
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0], "0") << "opaque outside the scene";
  EXPECT_EQ(counts[1], "0") << "transparent inside the scene's data";
  EXPECT_EQ(counts[2], "0") << "opaque in the hole";
  EXPECT_GT(std::stoi(counts[3]), 100);
  EXPECT_GT(std::stoi(counts[4]), 100);

  // The same scene without a no-data value: the -9999 samples are data.
  std::string meta = read_text(path("f32.meta"));
  const std::size_t at = meta.find("no_data: -9999");
  ASSERT_NE(at, std::string::npos);
  meta.replace(at, std::strlen("no_data: -9999"), "no_data: nan  ");
  write_text(path("f32.meta"), meta);
  r = run("qor_export", {"-format", "kml", "f32", "ov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  counts.clear();
  {
    std::stringstream in(python(kJudgeOverlay));
    for (std::string w; in >> w;)
      counts.push_back(w);
  }
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0], "0") << "opaque outside the scene";
  EXPECT_EQ(counts[1], "0") << "transparent inside the scene";
  EXPECT_EQ(counts[3], "0") << "transparent where -9999 is data";
}

TEST_F(ExportTool, ScalingAndBandsReachTheExportCall) {
  three_bands();
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> expected;
    const char *printed;
  } cases[] = {
      {{},
       {{"format", "3"},
        {"scale", "6"},
        {"rgb", "0"},
        {"bands", "01,02,03"},
        {"lut", "[]"},
        {"outputs", "(none)"}},
       "Exporting each band into individual greyscale files ...\n"},
      {{"-format", "jpeg"}, {{"format", "5"}, {"scale", "4"}}, nullptr},
      {{"-format", "JPG"}, {{"format", "5"}, {"scale", "4"}}, nullptr},
      {{"-format", "tif"}, {{"format", "4"}, {"scale", "4"}}, nullptr},
      {{"-format", "geotif"}, {{"format", "3"}, {"scale", "6"}}, nullptr},
      {{"-format", "pgm"}, {{"format", "6"}, {"scale", "4"}}, nullptr},
      {{"-format", "png_alpha"}, {{"format", "8"}, {"scale", "4"}}, nullptr},
      {{"-format", "png_ge"}, {{"format", "9"}, {"scale", "4"}}, nullptr},
      {{"-format", "envi"}, {{"format", "1"}, {"scale", "0"}}, nullptr},
      {{"-format", "esri"}, {{"format", "2"}, {"scale", "0"}}, nullptr},
      {{"-format", "polsarpro"}, {{"format", "11"}, {"scale", "0"}}, nullptr},
      {{"-format", "netcdf"}, {{"format", "13"}}, "Exporting multiband image ...\n"},
      {{"-format", "hdf5"}, {{"format", "12"}, {"scale", "0"}}, "Exporting multiband image"},
      {{"-byte", "minmax"}, {{"scale", "2"}}, nullptr},
      {{"-byte", "Sigma", "-format", "png"}, {{"scale", "4"}}, nullptr},
      {{"-byte", "histogram_equalize"}, {{"scale", "5"}}, nullptr},
      {{"-byte", "none"},
       {{"scale", "1"}},
       "Sample remapping method (-byte option) is set to NONE\nwhich doesn't make sense.  "
       "Defaulting to TRUNCATE...\n"},
      {{"-rgb", "3", "ignore", "1"},
       {{"rgb", "1"}, {"bands", "03,Ignored,01"}},
       "\nRed channel  : 03 \nGreen channel: Ignored \nBlue channel : 01 \n\n"},
      {{"-rgb", "02", "IGNORE", "ignore"},
       {{"rgb", "1"}, {"bands", "02,Ignored,Ignored"}},
       nullptr},
      {{"-band", "02"}, {{"rgb", "0"}, {"bands", "02"}}, "Exporting band '02' as greyscale ...\n"},
      {{"-band", "ALL"}, {{"bands", "01,02,03"}}, nullptr},
      {{"-format", "pgm", "-rgb", "1", "2", "3"},
       {{"rgb", "0"}, {"bands", "01,02,03"}},
       "Greyscale PGM output is not compatible with color options:"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"rgb3.img", "o"});
    const ChildResult r = record("record_qor_export", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto got = recorded_fields(r.out);
    EXPECT_EQ(got.at("in"), "rgb3");
    EXPECT_EQ(got.at("out"), "o");
    for (const auto &[key, value] : c.expected)
      EXPECT_EQ(got.count(key) ? got.at(key) : "?", value)
          << (c.options.empty() ? "(none)" : c.options[0] + " " + c.options[1]) << ": " << key;
    if (c.printed) {
      EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"rgb3.img", "rgb3.meta"}));
}

TEST_F(ExportTool, UsageAndFatalMessages) {
  three_bands();
  const std::string usage = "\nUsage:\n   qor_export [-format <output_format>]";
  struct Case {
    std::vector<std::string> args;
    const char *message; // nullptr: the usage
  } cases[] = {
      {{"rgb3", "o", "x"}, nullptr},
      {{"-format", "rgb3", "o"}, nullptr},
      {{"-format", "-png", "rgb3", "o"}, nullptr},
      {{"rgb3", "-o"}, nullptr},
      {{"-quiet", "rgb3"}, nullptr},
      {{"rgb3", "o", "-format", "png"}, nullptr},
      {{"-rgb", "1", "2", "rgb3", "o"}, nullptr},
      {{"-rgb", "-1", "-2", "-3", "rgb3", "o"}, nullptr},
      {{"-rgb", "1", "2", "3", "-band", "01", "rgb3", "o"},
       "The following options may only be used one at a time:\n    -rgb\n    -band\n"
       "    -truecolor\n    -falsecolor\n"},
      {{"-lut", "t", "-rgb", "1", "2", "3", "rgb3", "o"},
       "Look up table option can only be used on single-band images.\n"},
      {{"-rgb", "ignore", "IGNORE", "Ignore", "rgb3", "o"},
       "Cannot ignore all bands.  Exported image would be blank.\n"},
      {{"-band", "07", "rgb3", "o"}, "Band could not be found in the image.\n"},
      {{"-truecolor", "rgb3", "o"},
       "-truecolor or -falsecolor option selected with non-optical data\n"},
      {{"-format", "gif", "rgb3", "o"}, "Unrecognized output format specified\n"},
      {{"-byte", "bogus", "rgb3", "o"}, "Unrecognized byte scaling method 'bogus'.\n"},
  };
  for (const Case &c : cases) {
    const ChildResult r = record("record_qor_export", c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("format="), std::string::npos) << c.args[0] << " reached the export";
    EXPECT_NE(r.out.find(c.message ? c.message : usage.c_str()), std::string::npos)
        << c.args[0] << "\n"
        << r.out;
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"rgb3.img", "rgb3.meta"}));
}

TEST_F(ExportTool, BrowseToJpeg) {
  std::string browse;
  for (int l = 0; l < 30; ++l)
    for (int s = 0; s < 40; ++s)
      browse += static_cast<char>((l * 40 + s) % 251);
  write_text(path("browse.raw"), browse);
  write_text(path("report.txt"), "Ref_Something=\"x\"\r\nBrs_NoOfBrowseLines=\"30\"\r\n"
                                 "Brs_NoOfBrowsePixels=\"40\"\r\nBrs_BrowseBitPixel=\"8\"\r\n");
  const ChildResult r = run("browse_to_jpeg", {"browse.raw", "report.txt", "out.jpg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nDone.\n"), std::string::npos);
  EXPECT_EQ(gdal_json(path("out.jpg"), "(d['driverShortName'], d['size'], d['bands'][0]['type'])"),
            "('JPEG', [40, 30], 'Byte')");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"browse.raw", "out.jpg", "report.txt"}));

  // A report without 8 bits per pixel leaves the new record's type unset:
  // the export refuses it, and the scratch folder goes all the same.
  write_text(path("report16.txt"), "Brs_NoOfBrowseLines=\"30\"\nBrs_NoOfBrowsePixels=\"40\"\n"
                                   "Brs_BrowseBitPixel=\"16\"\n");
  const ChildResult wide = run("browse_to_jpeg", {"browse.raw", "report16.txt", "wide.jpg"});
  EXPECT_EQ(wide.status, 1) << wide.out;
  EXPECT_FALSE(fs::exists(path("wide.jpg")));
  // No size in the report: refused before anything is written.
  write_text(path("empty.txt"), "Brs_BrowseBitPixel=\"8\"\n");
  const ChildResult none = run("browse_to_jpeg", {"browse.raw", "empty.txt", "none.jpg"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("gives no browse image size"), std::string::npos) << none.out;
  // Too many words.
  const ChildResult extra = run("browse_to_jpeg", {"-quiet", "a", "b", "c", "d"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_NE(extra.out.find("Unknown argument: a\n\nUsage:\n   browse_to_jpeg"), std::string::npos)
      << extra.out;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"browse.raw", "empty.txt", "out.jpg",
                                                           "report.txt", "report16.txt"}));
}

} // namespace
