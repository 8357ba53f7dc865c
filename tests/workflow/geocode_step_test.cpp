// The workflow's geocoding of products the geocoder once refused or spoiled,
// through the driver program, the results judged by GDAL and numpy: a
// SMAP-like product with latitude and longitude bands onto a lat/long grid;
// scenes at 74 W, across Greenwich and across 180 degrees to the world
// projections; and the no-data value of the outputs.

#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using driver_test::DriverTest;
using driver_test::gdal_json;
using qor_test::ChildResult;

ChildResult python(const std::string &script, const std::vector<std::string> &args = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return qor_test::run_child(argv);
}

class GeocodeStep : public DriverTest {
protected:
  // A float GeoTIFF in geographic WGS84 of `lines` x `samples` pixels of
  // `deg` degrees from (west, north), values a python expression of the
  // index arrays l and s; nodata (if any) tagged.
  void latlon_tiff(const std::string &name, double west, double north, double deg, int lines,
                   int samples, const std::string &values, const std::string &nodata = "") {
    const ChildResult r = python(
        "import sys\nimport numpy as np\nfrom osgeo import gdal, osr\n"
        "name,w,n,d,L,S,expr,nd=sys.argv[1:]\nw,n,d,L,S=float(w),float(n),float(d),int(L),int(S)\n"
        "l,s=np.mgrid[0:L,0:S].astype(float)\n"
        "a=eval(expr).astype('f4')\n"
        "ds=gdal.GetDriverByName('GTiff').Create(name,S,L,1,gdal.GDT_Float32)\n"
        "ds.SetGeoTransform((w,d,0,n,0,-d))\n"
        "r=osr.SpatialReference(); r.ImportFromEPSG(4326); ds.SetProjection(r.ExportToWkt())\n"
        "b=ds.GetRasterBand(1); b.WriteArray(a)\n"
        "if nd: b.SetNoDataValue(float(nd))\n"
        "ds=None\n",
        {path(name), std::to_string(west), std::to_string(north), std::to_string(deg),
         std::to_string(lines), std::to_string(samples), values, nodata});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  ChildResult geocode_tiff(const std::string &input, const std::string &projection,
                           const std::string &more_geocoding = "") {
    return run_config(driver_test::config(
        "input file = " + input +
            "\noutput file = out\nimport = 1\ngeocoding = 1\nexport = 1\n"
            "status file = run.status\n",
        "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = " + projection +
            "\nresampling = NEAREST_NEIGHBOR\n" + more_geocoding +
            "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  }
};

// A SMAP-like product: every band on a curved 40 x 60 grid of latitudes and
// longitudes. Each output pixel must hold the value of an input pixel at the
// smallest |longitude difference| + |latitude difference| from its centre,
// found by numpy over the whole grid; the grid's extent is the location
// block's (the corner pixels'), and GDAL reads EPSG:4326.
TEST_F(GeocodeStep, SmapProductGoesOntoALatLongGridByNearestPixel) {
  const ChildResult made = python(
      "import sys\nimport h5py\nimport numpy as np\n"
      "L,S=40,60\nl,s=np.mgrid[0:L,0:S].astype(float)\n"
      "lat=(45.0-0.05*l-0.0006*(s-30)**2+0.004*np.sin(s/7.0)).astype('f4')\n"
      "lon=(-110.0+0.04*s+0.012*l+0.0004*(l-20)**2).astype('f4')\n"
      "names=['cell_sigma0_hh_aft','cell_sigma0_hh_fore','cell_kp_hh','cell_sigma0_hv_aft',"
      "'cell_sigma0_hv_fore','cell_kp_hv','cell_sigma0_vv_aft','cell_sigma0_vv_fore','cell_kp_vv',"
      "'cell_lat','cell_lon','cylindrical_grid_latitude_index','cylindrical_grid_longitude_index']"
      "\n"
      "with h5py.File(sys.argv[1],'w') as f:\n"
      "  g=f.create_group('Sigma0_Data')\n"
      "  for i,n in enumerate(names):\n"
      "    g[n]=lat if n=='cell_lat' else lon if n=='cell_lon' else "
      "(l*1000+s+i*100000).astype('f4')\n"
      "  m=f.create_group('Metadata').attrs\n"
      "  m['ProjectID']='SMAP'; m['GridSpacing']=np.float32(3.0)\n"
      "  m['RangeBeginningDate']='2015-04-02'; m['RangeBeginningTime']='00:23:45.123Z'\n"
      "  m['RangeEndingDate']='2015-04-02'; m['RangeEndingTime']='00:26:45.123Z'\n",
      {path("granule.h5")});
  ASSERT_EQ(made.status, 0) << made.err;
  const ChildResult r = run_config(driver_test::config(
      "input file = granule.h5\noutput file = out\nimport = 1\ngeocoding = 1\nexport = 1\n"
      "status file = run.status\nintermediates = 1\n",
      "[Import]\nformat = SMAP\n\n[Geocoding]\nprojection = latlon\npixel spacing = 0.03\n"
      "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\nband = HH_aft\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_EQ(status(), "Done");
  const std::string tif = path("out_HH_aft.tif");
  EXPECT_EQ(gdal_json(tif, "d['stac']['proj:epsg']"), "4326");
  const ChildResult judged =
      python("import sys\nimport h5py\nimport numpy as np\nfrom osgeo import gdal\n"
             "f=h5py.File(sys.argv[1],'r')['Sigma0_Data']\n"
             "lat=f['cell_lat'][()].astype(float); lon=f['cell_lon'][()].astype(float)\n"
             "v=f['cell_sigma0_hh_aft'][()]\n"
             "d=gdal.Open(sys.argv[2]); a=d.ReadAsArray(); gt=d.GetGeoTransform()\n"
             "L,S=lat.shape\n"
             "c=[(0,0),(0,S-1),(L-1,0),(L-1,S-1)]\n"
             "w=min(lon[p] for p in c); e=max(lon[p] for p in c)\n"
             "n=max(lat[p] for p in c); so=min(lat[p] for p in c)\n"
             // The location block is kept to 4 decimals in the metadata text.
             "assert abs(gt[0]-w)<1e-4 and abs(gt[3]-n)<1e-4, (gt, w, n)\n"
             "assert abs(gt[1]-0.03)<1e-9 and abs(gt[5]+0.03)<1e-9, gt\n"
             "assert abs(a.shape[0]-((n-so)/0.03+1))<1.01 and abs(a.shape[1]-((e-w)/0.03+1))<1.01,"
             "(a.shape,n,so,w,e)\n"
             "bad=0\n"
             "for r in range(a.shape[0]):\n"
             "  for k in range(a.shape[1]):\n"
             "    x=gt[0]+(k+0.5)*gt[1]; y=gt[3]+(r+0.5)*gt[5]\n"
             "    dist=np.abs(lon-x)+np.abs(lat-y)\n"
             "    at=np.argwhere(v==a[r,k])\n"
             "    if len(at)!=1 or dist[tuple(at[0])]>dist.min()+1e-9: bad+=1\n"
             "print(a.size, bad)\n",
             {path("granule.h5"), tif});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(judged.out.substr(judged.out.find(' ') + 1), "0\n") << judged.out;
}

// A product with latitude and longitude bands to a map projection is
// refused with a message that names the way.
TEST_F(GeocodeStep, SmapProductToAMapProjectionIsRefused) {
  const ChildResult made = python(
      "import sys\nimport h5py\nimport numpy as np\n"
      "l,s=np.mgrid[0:20,0:20].astype(float)\n"
      "names=['cell_sigma0_hh_aft','cell_sigma0_hh_fore','cell_kp_hh','cell_sigma0_hv_aft',"
      "'cell_sigma0_hv_fore','cell_kp_hv','cell_sigma0_vv_aft','cell_sigma0_vv_fore','cell_kp_vv',"
      "'cell_lat','cell_lon','cylindrical_grid_latitude_index','cylindrical_grid_longitude_index']"
      "\n"
      "with h5py.File(sys.argv[1],'w') as f:\n"
      "  g=f.create_group('Sigma0_Data')\n"
      "  for n in names:\n"
      "    g[n]=(45-0.05*l).astype('f4') if n=='cell_lat' else (-110+0.05*s).astype('f4') "
      "if n=='cell_lon' else s.astype('f4')\n"
      "  m=f.create_group('Metadata').attrs\n"
      "  m['ProjectID']='SMAP'; m['GridSpacing']=np.float32(3.0)\n",
      {path("granule.h5")});
  ASSERT_EQ(made.status, 0) << made.err;
  const ChildResult r = run_config(
      driver_test::config("input file = granule.h5\noutput file = out\nimport = 1\ngeocoding = 1\n"
                          "status file = run.status\n",
                          "[Import]\nformat = SMAP\n\n[Geocoding]\nprojection = utm\n"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("supported only to the lat/long pseudo projection"),
            std::string::npos)
      << r.out << r.err;
}

// World projections: a scene at 74 W (74.1 to 73.5 W, 18.5 to 19 N, inside the Mercator
// file's 30 degrees) to each of them, every output pixel's value that of the
// input pixel GDAL's gdaltransform puts under it; a scene across Greenwich
// is taken; a scene across 180 degrees is refused; the KML overlay of the
// western scene lies in the western hemisphere.
TEST_F(GeocodeStep, WorldProjectionsTakeScenesInTheWestAndAcrossGreenwich) {
  const std::string share = std::string(QOR_SOURCE_DIR) + "/share/projections/";
  write("equidistant_world.proj", "[Equidistant]\nCentral Meridian=0\nLatitude of Origin=0\n"
                                  "Datum=WGS84\n");
  write("sinusoidal_world.proj", "[Sinusoidal]\nLongitude Center=0\nFalse Easting=0\n"
                                 "False Northing=0\nSphere=6371007.181\n");
  const std::string projections[] = {share + "equi_rectangular/equi_rectangular_world.proj",
                                     share + "mercator/mercator_world.proj",
                                     path("equidistant_world.proj"), path("sinusoidal_world.proj")};
  // Unique values: 1000 line + sample.
  latlon_tiff("west.tif", -74.1, 19.0, 0.01, 50, 60, "1000*l+s");
  for (const std::string &projection : projections) {
    SCOPED_TRACE(projection);
    const ChildResult r = geocode_tiff("west.tif", projection, "pixel spacing = 500\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ChildResult judged = python(
        "import sys, subprocess\nimport numpy as np\nfrom osgeo import gdal\n"
        "d=gdal.Open(sys.argv[1]); a=d.ReadAsArray(); n,m=a.shape\n"
        "rows,cols=np.mgrid[0:n,0:m]; rows=rows.ravel()+0.5; cols=cols.ravel()+0.5\n"
        "o=subprocess.run(['gdaltransform','-t_srs','EPSG:4326','-output_xy',sys.argv[1]],"
        "input=''.join('%r %r\\n'%(c,r) for c,r in zip(cols,rows)),capture_output=True,"
        "text=True,check=True).stdout.split()\n"
        "ll=np.array(o,dtype=float).reshape(-1,2)\n"
        "s=np.floor((ll[:,0]+74.1)/0.01); l=np.floor((19.0-ll[:,1])/0.01)\n"
        "inside=(s>=0.02)&(s<59.98)&(l>=0.02)&(l<49.98)\n"
        "edge=np.minimum(np.abs((ll[:,0]+74.1)/0.01-np.round((ll[:,0]+74.1)/0.01)),"
        "np.abs((19.0-ll[:,1])/0.01-np.round((19.0-ll[:,1])/0.01)))>0.02\n"
        "k=inside&edge\n"
        "v=a.ravel()\n"
        "print(int(k.sum()), int((v[k]!=1000*l[k]+s[k]).sum()), round(float(ll[:,0].mean()),1))\n",
        {path("out.tif")});
    ASSERT_EQ(judged.status, 0) << judged.err;
    int compared = 0, wrong = 0;
    double lon = 0;
    ASSERT_EQ(std::sscanf(judged.out.c_str(), "%d %d %lf", &compared, &wrong, &lon), 3)
        << judged.out;
    EXPECT_GT(compared, 500);
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(lon, -73.8, 0.2);
  }

  // Across Greenwich: taken. Across 180 degrees: refused by every world
  // projection with the kind's message.
  latlon_tiff("greenwich.tif", -0.3, 10.0, 0.01, 40, 60, "1000*l+s");
  latlon_tiff("dateline.tif", 179.7, 10.0, 0.01, 40, 60, "1000*l+s");
  const char *kinds[] = {"Equi-rectangular", "Mercator", "Equidistant", "Sinusoidal"};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(projections[k]);
    ChildResult r = geocode_tiff("greenwich.tif", projections[k], "pixel spacing = 500\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = geocode_tiff("dateline.tif", projections[k], "pixel spacing = 500\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err)
                  .find(std::string("Projection problem: Image crosses the dateline.\n") +
                        kinds[k] + " projection does not handle this case well."),
              std::string::npos)
        << r.out << r.err;
  }

  // The KML overlay of the western scene (an internal product).
  const ChildResult imported = run_config(driver_test::config(
      "input file = west.tif\noutput file = west\nimport = 1\ngeocoding = 0\nexport = 0\n",
      "[Import]\nformat = GEOTIFF\n"));
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  const ChildResult overlay =
      qor_test::run_child({std::string(QOR_BINARY_DIR) + "/qor_kml_overlay", "west", "overlay"},
                          environment(), dir.path());
  ASSERT_EQ(overlay.status, 0) << overlay.out << overlay.err;
  const ChildResult box =
      python("import re,sys\nk=open(sys.argv[1]).read()\n"
             "print(' '.join('%.3f'%float(re.search('<'+t+'>(.*?)</'+t+'>',k).group(1)) for t in "
             "('west','east','south','north')))\n",
             {path("overlay.kml")});
  double w = 0, e = 0, so = 0, no = 0;
  ASSERT_EQ(std::sscanf(box.out.c_str(), "%lf %lf %lf %lf", &w, &e, &so, &no), 4)
      << box.out << box.err;
  EXPECT_NEAR(w, -74.1, 0.02);
  EXPECT_NEAR(e, -73.5, 0.02);
  EXPECT_NEAR(so, 18.5, 0.02);
  EXPECT_NEAR(no, 19.0, 0.02);
}

// No-data through the workflow: a coastal DEM (the sea at 0 m, no no-data
// value) keeps its zeros as data, and the output has no no-data value
// (gdalinfo -stats counts every pixel); an input whose no-data is -9999
// keeps -9999 as the output's; "background = 0" chosen tags 0.
TEST_F(GeocodeStep, NoDataIsTheInputsOwnOrTheChosenBackground) {
  latlon_tiff("coast.tif", 12.0, 45.0, 0.001, 40, 50, "np.where(s<20,0,3*(s-20)+l)");
  latlon_tiff("holes.tif", 12.0, 45.0, 0.001, 40, 50,
              "np.where((l>10)&(l<20)&(s>10)&(s<30),-9999,s+l+1)", "-9999");
  const struct {
    const char *input, *geocoding, *nodata;
  } cases[] = {{"coast.tif", "", nullptr},
               {"holes.tif", "", "NoData Value=-9999\n"},
               {"coast.tif", "background = 0\n", "NoData Value=0\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.geocoding);
    const ChildResult r =
        geocode_tiff(c.input, "utm", "pixel spacing = 50\n" + std::string(c.geocoding));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ChildResult info = qor_test::run_child({"/usr/bin/gdalinfo", "-stats", path("out.tif")});
    ASSERT_EQ(info.status, 0) << info.err;
    if (c.nodata) {
      EXPECT_NE(info.out.find(c.nodata), std::string::npos) << info.out;
    } else {
      EXPECT_EQ(info.out.find("NoData Value"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find("Minimum=0.000"), std::string::npos) << info.out;
    }
    if (std::string(c.input) == "holes.tif") {
      // The hole is still there, and no -9999 was blended into its rim.
      EXPECT_NE(info.out.find("Minimum=1.000"), std::string::npos) << info.out;
      const ChildResult holes =
          python("import sys\nfrom osgeo import gdal\nimport numpy as np\n"
                 "a=gdal.Open(sys.argv[1]).ReadAsArray(); print(int((a==-9999).sum()>100))\n",
                 {path("out.tif")});
      EXPECT_EQ(holes.out, "1\n") << holes.err;
    }
    // gdalinfo -stats keeps its statistics beside the file: both go.
    std::filesystem::remove(path("out.tif"));
    std::filesystem::remove(path("out.tif.aux.xml"));
  }
}

// A float DEM in Antarctic polar stereographic whose no-data value is NaN
// (GDAL's "nan"), with a hole of NaN: through the workflow (import, then
// export alone or after geocoding to lat/long) the output keeps NaN as its
// no-data value, as gdalinfo reads it, and the hole stays NaN.
TEST_F(GeocodeStep, NanNoDataOfAPolarDemSurvivesTheWorkflow) {
  const ChildResult made =
      python("import sys\nimport numpy as np\nfrom osgeo import gdal, osr\n"
             "l,s=np.mgrid[0:40,0:50].astype(float)\na=(1500+3*l+2*s).astype('f4')\n"
             "a[10:20,15:30]=np.nan\n"
             "ds=gdal.GetDriverByName('GTiff').Create(sys.argv[1],50,40,1,gdal.GDT_Float32)\n"
             "ds.SetGeoTransform((500000,1000,0,-1500000,0,-1000))\n"
             "r=osr.SpatialReference(); r.ImportFromEPSG(3031); ds.SetProjection(r.ExportToWkt())\n"
             "b=ds.GetRasterBand(1); b.WriteArray(a); b.SetNoDataValue(float('nan'))\nds=None\n",
             {path("polar_dem.tif")});
  ASSERT_EQ(made.status, 0) << made.err;
  const char *const judge =
      "import sys\nimport numpy as np\nfrom osgeo import gdal\n"
      "ds=gdal.Open(sys.argv[1]); b=ds.GetRasterBand(1); a=b.ReadAsArray()\n"
      "print(b.GetNoDataValue(), int(np.isnan(a).sum()>=100), int(np.nanmin(a)>=1500))\n";
  for (const bool geocode : {false, true}) {
    SCOPED_TRACE(geocode ? "geocoded to lat/long" : "imported and exported");
    const ChildResult r = run_config(driver_test::config(
        std::string("input file = polar_dem.tif\noutput file = out\nimport = 1\ngeocoding = ") +
            (geocode ? "1" : "0") + "\nexport = 1\nstatus file = run.status\n",
        "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = latlon\n"
        "resampling = NEAREST_NEIGHBOR\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ChildResult info = python(judge, {path("out.tif")});
    EXPECT_EQ(info.out, "nan 1 1\n") << info.err;
    std::filesystem::remove(path("out.tif"));
  }
}

} // namespace
