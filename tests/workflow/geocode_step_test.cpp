// The workflow's geocoding of products the geocoder once refused or spoiled,
// through the driver program, the results judged by GDAL and numpy: a
// SMAP-like product with latitude and longitude bands onto a lat/long grid;
// scenes at 74 W, across Greenwich and across 180 degrees to the world
// projections; the no-data value of the outputs; the whole footprint of
// small inputs, a scene smaller than the pixel spacing and one that holds
// the North Pole; and a frame-sized demo scene.

#include "driver_fixture.h"

#include "geolocate.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Python: the datasets of an SMAP-like product's Sigma0_Data group.
constexpr const char kSmapDatasets[] =
    "names=['cell_sigma0_hh_aft','cell_sigma0_hh_fore','cell_kp_hh','cell_sigma0_hv_aft',"
    "'cell_sigma0_hv_fore','cell_kp_hv','cell_sigma0_vv_aft','cell_sigma0_vv_fore','cell_kp_vv',"
    "'cell_lat','cell_lon','cylindrical_grid_latitude_index','cylindrical_grid_longitude_index']"
    "\n";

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

  // A float GeoTIFF in UTM zone 33 N of `lines` x `samples` pixels of 30 m
  // from (500000, 5000000), values 1 + the pixel's index.
  void utm_tiff(const std::string &name, int lines, int samples) {
    const ChildResult r = python(
        "import sys\nimport numpy as np\nfrom osgeo import gdal, osr\n"
        "name,L,S=sys.argv[1],int(sys.argv[2]),int(sys.argv[3])\n"
        "ds=gdal.GetDriverByName('GTiff').Create(name,S,L,1,gdal.GDT_Float32)\n"
        "ds.SetGeoTransform((500000,30,0,5000000,0,-30))\n"
        "r=osr.SpatialReference(); r.ImportFromEPSG(32633); ds.SetProjection(r.ExportToWkt())\n"
        "ds.GetRasterBand(1).WriteArray(1+np.arange(L*S,dtype='f4').reshape(L,S)); ds=None\n",
        {path(name), std::to_string(lines), std::to_string(samples)});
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
// longitudes. The grid's extent is that of the whole arrays (the westmost
// cells are not corner cells); each output pixel within about one cell
// spacing of a cell holds the value of the input pixel at the smallest
// |longitude difference| + |latitude difference| from its centre, found by
// numpy over the whole grid, and each pixel farther from every cell holds
// the product's fill, tagged as no-data; GDAL reads EPSG:4326.
TEST_F(GeocodeStep, SmapProductGoesOntoALatLongGridByNearestPixel) {
  const ChildResult made =
      python("import sys\nimport h5py\nimport numpy as np\n"
             "L,S=40,60\nl,s=np.mgrid[0:L,0:S].astype(float)\n"
             "lat=(45.0-0.05*l-0.0006*(s-30)**2+0.004*np.sin(s/7.0)).astype('f4')\n"
             "lon=(-110.0+0.04*s+0.012*l+0.0004*(l-20)**2).astype('f4')\n" +
                 std::string(kSmapDatasets) +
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
             "w,e,so,n=lon.min(),lon.max(),lat.min(),lat.max()\n"
             "assert abs(gt[0]-w)<1e-6 and abs(gt[3]-n)<1e-6, (gt, w, n)\n"
             "assert abs(gt[1]-0.03)<1e-9 and abs(gt[5]+0.03)<1e-9, gt\n"
             "assert a.shape==(int((n-so)/0.03+1e-6)+1,int((e-w)/0.03+1e-6)+1),(a.shape,n,so,w,e)\n"
             "assert d.GetRasterBand(1).GetNoDataValue()==-9999\n"
             "st=lambda x,y:np.median(np.abs(x)+np.abs(y))\n"
             "sp=max(st(np.diff(lat,axis=0),np.diff(lon,axis=0)),st(np.diff(lat,axis=1),"
             "np.diff(lon,axis=1)))\n"
             "bad=0; outside=0\n"
             "for r in range(a.shape[0]):\n"
             "  for k in range(a.shape[1]):\n"
             "    x=gt[0]+(k+0.5)*gt[1]; y=gt[3]+(r+0.5)*gt[5]\n"
             "    dist=np.abs(lon-x)+np.abs(lat-y)\n"
             "    if dist.min()>1.02*sp:\n"
             "      outside+=1; bad+=a[r,k]!=-9999; continue\n"
             "    if dist.min()>0.98*sp and a[r,k]==-9999: continue\n"
             "    at=np.argwhere(v==a[r,k])\n"
             "    if len(at)!=1 or dist[tuple(at[0])]>dist.min()+1e-9: bad+=1\n"
             "assert outside>50, outside\n"
             "print(a.size, bad)\n",
             {path("granule.h5"), tif});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(judged.out.substr(judged.out.find(' ') + 1), "0\n") << judged.out;
}

// A curved swath whose latitude peaks mid-row, its corner cell fill
// (-9999 latitude and longitude) and a few cells of fill data: the run
// geocodes, every cell that has a position lies inside the output, the
// fill data stays no-data (-9999, tagged), and the run leaves nothing but
// its outputs.
TEST_F(GeocodeStep, SmapFillCornerGeocodesWithTheArraysExtent) {
  const ChildResult made = python(
      "import sys\nimport h5py\nimport numpy as np\n"
      "L,S=43,45\nl,s=np.mgrid[0:L,0:S].astype(float)\n"
      "lat=(40.0-0.05*l+0.4*np.sin(np.pi*s/(S-1))).astype('f4')\n"
      "lon=(20.0+0.05*s+0.01*l).astype('f4')\n"
      "lat[0,0]=-9999; lon[0,0]=-9999\n"
      "v=(l*1000+s).astype('f4'); v[20,10:14]=-9999\n" +
          std::string(kSmapDatasets) +
          "with h5py.File(sys.argv[1],'w') as f:\n"
          "  g=f.create_group('Sigma0_Data')\n"
          "  for n in names:\n"
          "    d=g.create_dataset(n,data=lat if n=='cell_lat' else lon if n=='cell_lon' else v)\n"
          "    d.attrs['_FillValue']=np.float32(-9999)\n"
          "  m=f.create_group('Metadata').attrs\n"
          "  m['ProjectID']='SMAP'; m['GridSpacing']=np.float32(3.0)\n",
      {path("granule.h5")});
  ASSERT_EQ(made.status, 0) << made.err;
  const ChildResult r = run_config(driver_test::config(
      "input file = granule.h5\noutput file = out\nimport = 1\ngeocoding = 1\nexport = 1\n"
      "status file = run.status\n",
      "[Import]\nformat = SMAP\n\n[Geocoding]\nprojection = latlon\npixel spacing = 0.02\n"
      "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\nband = HH_aft\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_EQ(status(), "Done");
  const ChildResult judged =
      python("import sys\nimport h5py\nimport numpy as np\nfrom osgeo import gdal\n"
             "f=h5py.File(sys.argv[1],'r')['Sigma0_Data']\n"
             "lat=f['cell_lat'][()].astype(float); lon=f['cell_lon'][()].astype(float)\n"
             "ok=lat>-9999\n"
             "d=gdal.Open(sys.argv[2]); a=d.ReadAsArray(); gt=d.GetGeoTransform()\n"
             "e=gt[0]+a.shape[1]*gt[1]; so=gt[3]+a.shape[0]*gt[5]\n"
             "out=(lon[ok]<gt[0])|(lon[ok]>e)|(lat[ok]>gt[3])|(lat[ok]<so)\n"
             "print(int(ok.sum()), int(out.sum()), d.GetRasterBand(1).GetNoDataValue(),"
             " int((a==-9999).any()), int(abs(gt[3]-lat[ok].max())<1e-6))\n",
             {path("granule.h5"), path("out_HH_aft.tif")});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(judged.out, "1934 0 -9999.0 1 1\n");
  const std::vector<std::string> expected = {"granule.h5", "out.meta", "out_HH_aft.tif",
                                             "run.cfg",    "run.log",  "run.status"};
  EXPECT_EQ(driver_test::entries(dir.path()), expected);
  EXPECT_TRUE(driver_test::entries(system_tmp.path()).empty());
}

// A product with latitude and longitude bands to a map projection is
// refused with a message that names the way.
TEST_F(GeocodeStep, SmapProductToAMapProjectionIsRefused) {
  const ChildResult made = python(
      "import sys\nimport h5py\nimport numpy as np\n"
      "l,s=np.mgrid[0:20,0:20].astype(float)\n" +
          std::string(kSmapDatasets) +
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

// A PNG_GE or PNG_ALPHA export of a product geocoded without a background
// (and without a no-data value of its own) is transparent exactly at the
// margins around the scene, as the KML overlay's is: every scene pixel is
// opaque, every margin pixel clear (GDAL reads the alpha band).
TEST_F(GeocodeStep, PngForGoogleEarthIsTransparentOnlyAroundTheScene) {
  // West of its zone's central meridian the grid turns by about 2 degrees.
  latlon_tiff("scene.tif", 12.0, 45.0, 0.001, 40, 50, "s+l+1");
  for (const char *format : {"PNG_GE", "PNG_ALPHA"}) {
    SCOPED_TRACE(format);
    const ChildResult r = run_config(driver_test::config(
        "input file = scene.tif\noutput file = out\nimport = 1\ngeocoding = 1\nexport = 1\n",
        "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = utm\npixel spacing = "
        "50\nresampling = NEAREST_NEIGHBOR\n\n[Export]\nformat = " +
            std::string(format) + "\nbyte conversion = SIGMA\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // gdalwarp's footprint of the scene at the same spacing judges how
    // many pixels are the scene: the opaque ones, within 2 %; every other
    // pixel is clear.
    const ChildResult judged =
        python("import sys, subprocess\nfrom osgeo import gdal\nimport numpy as np\n"
               "subprocess.run(['/usr/bin/"
               "gdalwarp','-q','-t_srs','EPSG:32633','-tr','50','50','-dstalpha',"
               "sys.argv[2],sys.argv[3]],check=True)\n"
               "w=gdal.Open(sys.argv[3]); scene=int((w.GetRasterBand(2).ReadAsArray()>0).sum())\n"
               "d=gdal.Open(sys.argv[1])\n"
               "b=d.GetRasterBand(d.RasterCount)\n"
               "a=b.ReadAsArray() if d.RasterCount==4 else b.GetMaskBand().ReadAsArray()\n"
               "opaque=int((a==255).sum()); clear=int((a==0).sum())\n"
               "print(int(abs(opaque-scene)<0.02*scene), int(clear>0), a.size-opaque-clear)\n",
               {path("out.png"), path("scene.tif"), path("warped.tif")});
    EXPECT_EQ(judged.out, "1 1 0\n") << judged.err;
    std::filesystem::remove(path("out.png"));
    std::filesystem::remove(path("warped.tif"));
  }
}

// The far edges of the last line and sample belong to the footprint: a
// 2 x 3 UTM input keeps its 6 values in lat/long; a 300 x 200 one gets the
// grid gdalwarp gives at the same spacing (the pixels whose centres the
// footprint covers), at the same origin; the KML overlay's box reaches the
// footprint's east edge, as the UTM corners give it through GDAL.
TEST_F(GeocodeStep, OutputCoversTheWholeFootprintOfSmallInputs) {
  utm_tiff("small.tif", 2, 3);
  ChildResult r = geocode_tiff("small.tif", "latlon");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ChildResult judged = python("import sys\nfrom osgeo import gdal\nimport numpy as np\n"
                              "print(sorted(set(gdal.Open(sys.argv[1]).ReadAsArray().ravel())))\n",
                              {path("out.tif")});
  EXPECT_EQ(judged.out, "[1.0, 2.0, 3.0, 4.0, 5.0, 6.0]\n") << judged.err;

  utm_tiff("scene.tif", 200, 300);
  r = geocode_tiff("scene.tif", "latlon");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  judged =
      python("import sys, subprocess\nfrom osgeo import gdal\n"
             "d=gdal.Open(sys.argv[1]); gt=d.GetGeoTransform()\n"
             "subprocess.run(['gdalwarp','-q','-t_srs','EPSG:4326','-tr',repr(gt[1]),repr(-gt[5]),"
             "sys.argv[2],sys.argv[3]],check=True)\n"
             "w=gdal.Open(sys.argv[3]); wt=w.GetGeoTransform()\n"
             "print(d.RasterXSize, d.RasterYSize, w.RasterXSize, w.RasterYSize,"
             " int(abs(gt[0]-wt[0])<1e-9 and abs(gt[3]-wt[3])<1e-9))\n",
             {path("out.tif"), path("scene.tif"), path("warped.tif")});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(judged.out, "412 195 412 195 1\n");

  const ChildResult imported = run_config(driver_test::config(
      "input file = scene.tif\noutput file = scene\nimport = 1\ngeocoding = 0\nexport = 0\n",
      "[Import]\nformat = GEOTIFF\n"));
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  const ChildResult overlay =
      qor_test::run_child({std::string(QOR_BINARY_DIR) + "/qor_kml_overlay", "scene", "overlay"},
                          environment(), dir.path());
  ASSERT_EQ(overlay.status, 0) << overlay.out << overlay.err;
  judged =
      python("import re, sys\nfrom osgeo import osr\n"
             "k=open(sys.argv[1]).read(); east=float(re.search('<east>(.*?)</east>',k).group(1))\n"
             "s=osr.SpatialReference(); s.ImportFromEPSG(32633)\n"
             "t=osr.SpatialReference(); t.ImportFromEPSG(4326)\n"
             "t.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
             "c=osr.CoordinateTransformation(s,t)\n"
             "edge=max(c.TransformPoint(509000.0,5000000.0-30*i)[0] for i in range(201))\n"
             "print(int(abs(east-edge)<2e-4), east, edge)\n",
             {path("overlay.kml")});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(judged.out.substr(0, 2), "1 ") << judged.out;
}

// A 9 x 6 km scene at a pixel spacing of 20 km: one pixel, centred on the
// scene and holding its data. A polar stereographic scene around the North
// Pole to lat/long is refused with the polar projection file to use, which
// then geocodes it.
TEST_F(GeocodeStep, SceneSmallerThanAPixelAndOneAroundThePole) {
  utm_tiff("scene.tif", 200, 300);
  ChildResult r = geocode_tiff("scene.tif", "utm", "pixel spacing = 20000\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ChildResult judged =
      python("import sys\nfrom osgeo import gdal\n"
             "d=gdal.Open(sys.argv[1]); gt=d.GetGeoTransform(); a=d.ReadAsArray()\n"
             "print(d.RasterXSize, d.RasterYSize, round(gt[0]+gt[1]/2), round(gt[3]+gt[5]/2),"
             " int(1<=a.ravel()[0]<=60000))\n",
             {path("out.tif")});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(judged.out, "1 1 504500 4997000 1\n");

  judged =
      python("import sys\nimport numpy as np\nfrom osgeo import gdal, osr\n"
             "ds=gdal.GetDriverByName('GTiff').Create(sys.argv[1],100,100,1,gdal.GDT_Float32)\n"
             "ds.SetGeoTransform((-50000,1000,0,50000,0,-1000))\n"
             "r=osr.SpatialReference(); r.ImportFromEPSG(3413); ds.SetProjection(r.ExportToWkt())\n"
             "ds.GetRasterBand(1).WriteArray(np.ones((100,100),dtype='f4')); ds=None\n",
             {path("pole.tif")});
  ASSERT_EQ(judged.status, 0) << judged.err;
  std::filesystem::remove(path("out.tif"));
  r = geocode_tiff("pole.tif", "latlon");
  EXPECT_NE(r.status, 0);
  const std::string file =
      std::string(QOR_SOURCE_DIR) +
      "/share/projections/polar_stereographic/polar_stereographic_north_ssmi.proj";
  EXPECT_NE(r.out.find("contains the North Pole, where every longitude meets: a "
                       "latitude/longitude grid cannot hold it. Geocode it to a polar projection "
                       "instead, for example \"projection = " +
                       file + "\" in the [Geocoding] section"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.out.find("--force"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(path("out.tif")));
  r = geocode_tiff("pole.tif", file);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(gdal_json(path("out.tif"), "d['size']"), "[100, 100]");
}

// A frame-sized demo scene (26500 lines, a narrow 200 samples) imports and
// geocodes to UTM; geocoded to lat/long by qor_geocode with its mapping
// files, every output pixel that maps into the scene lies within a pixel
// of where the scene's own geolocation puts its centre.
TEST_F(GeocodeStep, FrameSizedDemoSceneGeocodesWithinAPixelOfItsGeolocation) {
  const ChildResult made = qor_test::run_child(
      {std::string(QOR_BINARY_DIR) + "/demo/make_demo_scene", path("input"), "26500", "200"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string import = "[Import]\nformat = CEOS\nradiometry = AMPLITUDE_IMAGE\n"
                             "multilook SLC = 1\n";
  ChildResult r = run_config(driver_test::config(
      "input file = input/scene\noutput file = utm\nimport = 1\ngeocoding = 1\nexport = 0\n"
      "status file = run.status\n",
      import + "\n[Geocoding]\nprojection = utm\npixel spacing = 60\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  EXPECT_EQ(r.out.find("corner error was too large"), std::string::npos) << r.out;

  r = run_config(driver_test::config(
      "input file = input/scene\noutput file = scene\nimport = 1\ngeocoding = 0\nexport = 0\n",
      import));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ChildResult geocoded =
      qor_test::run_child({std::string(QOR_BINARY_DIR) + "/qor_geocode", "-p", "latlon",
                           "-pixel-size", "0.0005", "-save-mapping", "scene", "ll"},
                          environment(), dir.path());
  ASSERT_EQ(geocoded.status, 0) << geocoded.out << geocoded.err;

  qor_test::MetaPtr scene(meta_read(path("scene.meta").c_str()));
  qor_test::MetaPtr out(meta_read(path("ll.meta").c_str()));
  ASSERT_TRUE(scene && out);
  const int L = scene->general->line_count, S = scene->general->sample_count;
  ASSERT_GT(L, 5000);
  const std::vector<float> lines = qor_test::read_product(path("ll_lines"));
  const std::vector<float> samples = qor_test::read_product(path("ll_samples"));
  const int nl = out->general->line_count, ns = out->general->sample_count;
  ASSERT_EQ(lines.size(), static_cast<size_t>(nl) * ns);
  const meta_projection *p = out->projection;
  double worst = 0;
  int compared = 0;
  for (int r0 = 0; r0 < nl; r0 += 7)
    for (int c = 0; c < ns; c += 3) {
      const size_t k = static_cast<size_t>(r0) * ns + c;
      if (lines[k] < 1 || lines[k] > L - 2 || samples[k] < 1 || samples[k] > S - 2)
        continue;
      double line = 0, sample = 0;
      ASSERT_EQ(meta_get_lineSamp(scene.get(), p->startY + (r0 + 0.5) * p->perY,
                                  p->startX + (c + 0.5) * p->perX, 0.0, &line, &sample),
                0);
      worst = std::max({worst, std::fabs(line - lines[k]), std::fabs(sample - samples[k])});
      ++compared;
    }
  EXPECT_GT(compared, 2000);
  EXPECT_LT(worst, 1.0) << compared << " pixels compared";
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
