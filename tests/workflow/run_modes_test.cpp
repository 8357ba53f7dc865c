// The modes of several inputs end to end: batch runs of the driver program
// on a list, mosaics of GDAL-made UTM GeoTIFFs judged against gdalwarp, and
// projects whose outputs the naming scheme names; the naming scheme and the
// project's radiometry table in process.

#include "driver_fixture.h"

#include "../../src/workflow/run/run_modes.h"
#include "../raster/raster_product.h"

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <tuple>

namespace driver_test {
namespace {

// Writes a Float32 UTM zone 33 GeoTIFF with GDAL: 30 m pixels, upper left
// corner (x0, y0), value offset + 0.5 column + 0.25 row of the common grid
// (so that overlapping files agree where offset is the same).
void gdal_tiff(const std::string &file, int col0, int row0, int nx, int ny, double offset) {
  const ChildResult r = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal, osr\nimport numpy as np\n"
       "f,c0,r0,nx,ny,off=sys.argv[1],*map(int,sys.argv[2:6]),float(sys.argv[6])\n"
       "d=gdal.GetDriverByName('GTiff').Create(f,nx,ny,1,gdal.GDT_Float32)\n"
       "d.SetGeoTransform((500000+30*c0,30,0,4000000-30*r0,0,-30))\n"
       "s=osr.SpatialReference();s.ImportFromEPSG(32633);d.SetProjection(s.ExportToWkt())\n"
       "j,i=np.mgrid[r0:r0+ny,c0:c0+nx]\n"
       "d.GetRasterBand(1).WriteArray((off+100+0.5*i+0.25*j).astype('float32'))\nd=None",
       file, std::to_string(col0), std::to_string(row0), std::to_string(nx), std::to_string(ny),
       std::to_string(offset)});
  ASSERT_EQ(r.status, 0) << r.err;
}

// Directories of `dir` whose names begin with `stem` followed by '-'.
std::vector<std::string> run_dirs(const fs::path &dir, const std::string &stem) {
  std::vector<std::string> found;
  for (const std::string &name : entries(dir))
    if (name.rfind(stem + "-", 0) == 0 && fs::is_directory(dir / name))
      found.push_back(name);
  return found;
}

const std::string kUtm33 = "[Universal Transverse Mercator]\nScale Factor=0.9996\n"
                           "Latitude of Origin=0\nFalse Easting=500000\nFalse Northing=0\n"
                           "Zone=33\nDatum=WGS84\n";

// ---- batch mode ----------------------------------------------------------------

class BatchTest : public DriverTest {
protected:
  void SetUp() override {
    gdal_tiff(path("a.tif"), 0, 0, 20, 12, 0);
    gdal_tiff(path("scene two.tif"), 5, 3, 16, 10, 0);
    // A GeoTIFF cut short: its import fails.
    gdal_tiff(path("whole.tif"), 0, 0, 20, 12, 0);
    const std::string whole = qor_test::read_text_file(path("whole.tif"));
    write("bad.tif", whole.substr(0, whole.size() / 2));
    // The list: one line with CRLF, one name with blanks, the last line
    // without a line feed.
    write("list.txt", "a.tif\r\n  scene two.tif\n\nbad.tif");
    // The defaults geocode to 60 m; the main configurations switch that off.
    write("utm33.proj", kUtm33);
    write("batch.defaults", "import = 1\ngeocoding = 1\nexport = 1\n"
                            "input format = GEOTIFF\noutput format = GEOTIFF\n"
                            "byte conversion = NONE\nprojection = utm33.proj\n"
                            "pixel spacing = 60\n");
  }

  std::string batch_config(const std::string &out_dir) const {
    return config("default values = batch.defaults\nbatch file = list.txt\n"
                  "default output dir = " +
                  out_dir + "\nprefix = p_\ngeocoding = 0\n");
  }
};

// Every file runs as a child on the settings of the main file laid over its
// default values file (a step the main file switches off stays off), and
// nothing is left beside the products.
TEST_F(BatchTest, EveryFileRunsAsAChildAndFailuresCount) {
  fs::create_directory(path("out"));
  write("run.cfg", batch_config("out") + "status file = run.status\n");
  ChildResult r = run({"-log", "run.log", "run.cfg"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char *line : {"\nProcessing a.tif ...\n", "a.tif: ok\n", "scene two.tif: ok\n",
                           "bad.tif: failed\n", "\n\nBatch Complete.\n",
                           "Successfully processed 2/3 files.\n", "  *** 1 file failed. ***\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // The children logged into the same log.
  EXPECT_NE(log().find("Successful completion!"), std::string::npos);
  EXPECT_NE(log().find("Batch Complete."), std::string::npos);

  // Outputs named <default output dir>/<prefix><file part>, judged by GDAL:
  // not geocoded, as the main file asks.
  for (const char *name : {"a", "scene two"}) {
    SCOPED_TRACE(name);
    const std::string out = path(std::string("out/p_") + name + ".tif");
    const std::string in = path(std::string(name) + ".tif");
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(gdal_json(out, "d['size']"), gdal_json(in, "d['size']"));
    EXPECT_EQ(gdal_json(out, "d['geoTransform']"), gdal_json(in, "d['geoTransform']"));
    EXPECT_EQ(gdal_json(out, "d['bands'][0]['type']"), "Float32");
  }
  // The per-file folders are gone with the failed file's run.
  EXPECT_EQ(
      entries(path("out")),
      (std::vector<std::string>{"p_a.meta", "p_a.tif", "p_scene two.meta", "p_scene two.tif"}));

  // Kept with the intermediates: each per-file configuration lies in a
  // directory of its own beside the outputs, written from the main file's
  // settings, which hold its default values file's already.
  fs::remove_all(path("out"));
  fs::create_directory(path("out"));
  write("run.cfg", batch_config("out") + "intermediates = 1\n");
  r = run({"run.cfg"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> dirs = run_dirs(path("out"), "a");
  ASSERT_EQ(dirs.size(), 1u) << ::testing::PrintToString(entries(path("out")));
  const std::string per_file = "out/" + dirs[0];
  EXPECT_TRUE(fs::exists(path(per_file + "/a.cfg")));
  const std::string text = qor_test::read_text_file(path(per_file + "/a.cfg"));
  auto sections = qor_test::parse_sections(text);
  auto &general = sections["[General]"];
  EXPECT_EQ(general["default values"], "");
  EXPECT_EQ(general["geocoding"], "0");
  EXPECT_EQ(general["export"], "1");
  EXPECT_EQ(general["input file"], "a.tif");
  EXPECT_EQ(general["output file"], "out/p_a");
  EXPECT_EQ(general["tmp dir"], per_file);
  EXPECT_EQ(general["import"], "1");
  EXPECT_EQ(general["mosaic"], "0");
  // The prefix is in the output name already; the child is no batch.
  EXPECT_EQ(general["prefix"], "");
  EXPECT_EQ(general["batch file"], "");
  EXPECT_EQ(sections["[Import]"]["format"], "GEOTIFF");
  EXPECT_EQ(sections["[Export]"]["byte conversion"], "NONE");
  EXPECT_EQ(run_dirs(path("out"), "scene two").size(), 1u);
}

// A prefix of the default values file is put once into each output name: a
// geocoded product without export is "<prefix><file>", never twice.
TEST_F(BatchTest, PrefixOfTheDefaultValuesFileIsPutOnce) {
  fs::create_directory(path("out"));
  write("list.txt", "a.tif\n");
  write("prefix.defaults",
        qor_test::read_text_file(path("batch.defaults")) + "export = 0\nprefix = d_\n");
  const ChildResult r = run_config(config(
      "default values = prefix.defaults\nbatch file = list.txt\ndefault output dir = out\n"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"d_a.hdr", "d_a.img", "d_a.meta"}));
  // GDAL reads the product through its ENVI header: geocoded to 60 m.
  EXPECT_EQ(gdal_json(path("out/d_a.img"), "[d['size'], d['geoTransform'][1]]"), "[[10, 6], 60.0]");
}

// Two batches of one list at once: their per-file directories and outputs
// never meet.
TEST_F(BatchTest, TwoBatchesOfOneListAtOnce) {
  for (const char *name : {"one", "two"}) {
    fs::create_directory(path(name));
    write(std::string(name) + ".cfg", batch_config(name));
  }
  ChildResult r1, r2;
  std::thread t1([&] { r1 = run({"one.cfg"}); });
  std::thread t2([&] { r2 = run({"two.cfg"}); });
  t1.join();
  t2.join();
  for (const ChildResult *r : {&r1, &r2}) {
    EXPECT_EQ(r->status, 1) << r->out << r->err;
    EXPECT_NE(r->out.find("Successfully processed 2/3 files."), std::string::npos) << r->out;
  }
  for (const char *name : {"one", "two"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gdal_json(path(std::string(name) + "/p_a.tif"), "d['size']"), "[20, 12]");
    EXPECT_EQ(gdal_json(path(std::string(name) + "/p_scene two.tif"), "d['size']"), "[16, 10]");
  }
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

TEST_F(BatchTest, AllFilesOkEndsWithExitZero) {
  fs::create_directory(path("out"));
  write("list.txt", "a.tif\n");
  write("run.cfg", batch_config("out"));
  ChildResult r = run({"run.cfg"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Successfully processed 1/1 file.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("failed"), std::string::npos) << r.out;

  // A name with a carriage return inside cannot go into a configuration:
  // that file fails, the others run.
  write("list.txt", "odd\rname.tif\na.tif\n");
  r = run({"run.cfg"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("holds a control character"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Successfully processed 1/2 files.\n"), std::string::npos) << r.out;
}

// Two inputs of one file name from different folders: each gets its own
// output (a number added to the second), judged by GDAL's sizes.
TEST_F(BatchTest, SameFileNameInTwoFoldersGivesTwoOutputs) {
  fs::create_directory(path("out"));
  fs::create_directory(path("sub"));
  gdal_tiff(path("sub/a.tif"), 5, 3, 16, 10, 0);
  write("list.txt", "a.tif\nsub/a.tif\n");
  write("run.cfg", batch_config("out"));
  const ChildResult r = run({"run.cfg"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Successfully processed 2/2 files.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sub/a.tif has the file name of an earlier input of the batch: its "
                       "output is named p_a_2."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(entries(path("out")),
            (std::vector<std::string>{"p_a.meta", "p_a.tif", "p_a_2.meta", "p_a_2.tif"}));
  EXPECT_EQ(gdal_json(path("out/p_a.tif"), "d['size']"), "[20, 12]");
  EXPECT_EQ(gdal_json(path("out/p_a_2.tif"), "d['size']"), "[16, 10]");
}

// The largest difference between a geocoded product of gdal_tiff's ramp
// (offset 0) and the ramp itself at the product's pixel centres, over the
// pixels whose centre lies a pixel inside the source grid; and their count.
std::string ramp_error(const std::string &file, int col0, int row0, int nx, int ny) {
  const ChildResult r = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\nimport numpy as np\n"
       "f,c0,r0,nx,ny=sys.argv[1],*map(int,sys.argv[2:6])\n"
       "o=gdal.Open(f);g=o.GetGeoTransform();a=o.ReadAsArray().astype(float)\n"
       "j,i=np.mgrid[0:a.shape[0],0:a.shape[1]]\n"
       "x=g[0]+(i+0.5)*g[1];y=g[3]+(j+0.5)*g[5]\n"
       "c=(x-500000)/30-0.5;r=(4000000-y)/30-0.5\n"
       "m=(c>=c0+1)&(c<=c0+nx-2)&(r>=r0+1)&(r<=r0+ny-2)\n"
       "print(np.abs(a-(100+0.5*c+0.25*r))[m].max() if m.any() else 'none', int(m.sum()))",
       file, std::to_string(col0), std::to_string(row0), std::to_string(nx), std::to_string(ny)});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The main file's own sections and no default values file: every listed
// file (relative, absolute, with blanks) is geocoded and exported as they
// say, into an output folder made for them, and nothing else is left.
TEST_F(BatchTest, MainSettingsWithoutDefaultsReachEveryFile) {
  fs::create_directory(path("in dir"));
  gdal_tiff(path("in dir/c.tif"), 2, 4, 14, 8, 0);
  write("list.txt", "a.tif\n  scene two.tif\n" + path("in dir/c.tif") + "\n");
  const std::string main_config =
      config("batch file = list.txt\ndefault output dir = new out/bo\nimport = 1\n"
             "geocoding = 1\nexport = 1\nstatus file = run.status\n",
             "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = utm33.proj\n"
             "pixel spacing = 60\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n");
  const ChildResult r = run_config(main_config);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Made the output folder new out/bo"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Successfully processed 3/3 files.\n"), std::string::npos) << r.out;
  EXPECT_EQ(status(), "Done");
  struct Product {
    const char *name;
    int col0, row0, nx, ny;
  };
  for (const Product &p : {Product{"a", 0, 0, 20, 12}, Product{"scene two", 5, 3, 16, 10},
                           Product{"c", 2, 4, 14, 8}}) {
    SCOPED_TRACE(p.name);
    const std::string out = path(std::string("new out/bo/") + p.name + ".tif");
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(gdal_json(out, "[d['geoTransform'][i] for i in (1, 2, 4, 5)]"),
              "[60.0, 0.0, 0.0, -60.0]");
    EXPECT_EQ(gdal_json(out, "d['bands'][0]['type']"), "Float32");
    const ChildResult epsg = qor_test::run_child({"/usr/bin/gdalsrsinfo", "-o", "epsg", out});
    EXPECT_NE(epsg.out.find("EPSG:32633"), std::string::npos) << epsg.out << epsg.err;
    std::istringstream fields(ramp_error(out, p.col0, p.row0, p.nx, p.ny));
    double largest = 1;
    int compared = 0;
    fields >> largest >> compared;
    EXPECT_LT(largest, 1e-3);
    EXPECT_GE(compared, (p.nx / 2 - 2) * (p.ny / 2 - 2));
  }
  EXPECT_EQ(entries(path("new out/bo")),
            (std::vector<std::string>{"a.meta", "a.tif", "c.meta", "c.tif", "scene two.meta",
                                      "scene two.tif"}));
  EXPECT_EQ(entries(path("")),
            (std::vector<std::string>{"a.tif", "bad.tif", "batch.defaults", "in dir", "list.txt",
                                      "new out", "run.cfg", "run.log", "run.status",
                                      "scene two.tif", "utm33.proj", "whole.tif"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty());

  // A batch of which no file gives a product leaves no output folder.
  write("list.txt", "bad.tif\n");
  std::string none = main_config;
  none.replace(none.find("new out/bo"), 10, "none/bo");
  const ChildResult failed = run_config(none);
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("Successfully processed 0/1 file.\n"), std::string::npos) << failed.out;
  EXPECT_FALSE(fs::exists(path("none")));
}

// "-create" on a batch's main file, as the README has a user run it after
// editing, writes it back whole: the batch then runs as before, whether its
// settings are its own sections or override its default values file, and
// leaves nothing but the products.
TEST_F(BatchTest, CreateKeepsTheMainFileSettings) {
  write("list.txt", "a.tif\nscene two.tif\n");
  struct Case {
    const char *name;
    std::string text;
    const char *folder, *prefix; // of the outputs
    const char *pixel;           // their pixel size
  };
  const Case cases[] = {
      {"own sections",
       config("batch file = list.txt\ndefault output dir = own\nimport = 1\ngeocoding = 1\n"
              "export = 1\n",
              "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = utm33.proj\n"
              "pixel spacing = 60\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"),
       "own", "", "60.0"},
      // The default values file geocodes to 60 m; the main file does not
      // geocode and puts a prefix.
      {"over defaults", batch_config("over"), "over", "p_", "30.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write("run.cfg", c.text);
    const ChildResult created = run({"-create", "run.cfg"});
    ASSERT_EQ(created.status, 0) << created.out << created.err;
    const std::string text = qor_test::read_text_file(path("run.cfg"));
    EXPECT_EQ(qor_test::parse_sections(text)["[General]"]["batch file"], "list.txt") << text;
    const ChildResult r = run({"run.cfg"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Successfully processed 2/2 files.\n"), std::string::npos) << r.out;
    std::vector<std::string> products;
    for (const char *name : {"a", "scene two"}) {
      SCOPED_TRACE(name);
      const std::string file = c.prefix + std::string(name);
      const std::string out = path(std::string(c.folder) + "/" + file + ".tif");
      ASSERT_TRUE(fs::exists(out));
      EXPECT_EQ(gdal_json(out, "[d['geoTransform'][1], d['bands'][0]['type']]"),
                std::string("[") + c.pixel + ", 'Float32']");
      products.insert(products.end(), {file + ".meta", file + ".tif"});
    }
    EXPECT_EQ(entries(path(c.folder)), products);
    // A second "-create" changes nothing.
    ASSERT_EQ(run({"-create", "run.cfg"}).status, 0);
    EXPECT_EQ(qor_test::read_text_file(path("run.cfg")), text);
  }
  EXPECT_EQ(entries(path("")), (std::vector<std::string>{
                                   "a.tif", "bad.tif", "batch.defaults", "list.txt", "over", "own",
                                   "run.cfg", "scene two.tif", "utm33.proj", "whole.tif"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// An interrupt (SIGINT) while a file is processed: the run stops, the
// products of earlier files stay as they were, and neither the per-file
// folders nor a folder made for the outputs are left.
TEST_F(BatchTest, InterruptLeavesOnlyEarlierProducts) {
  fs::create_directory(path("out"));
  write("list.txt", "a.tif\n");
  ASSERT_EQ(run_config(batch_config("out")).status, 0);
  const std::vector<std::string> earlier = entries(path("out"));
  ASSERT_EQ(earlier, (std::vector<std::string>{"p_a.meta", "p_a.tif"}));
  const std::string tif = qor_test::read_text_file(path("out/p_a.tif"));

  write("list.txt", "scene two.tif\na.tif\n");
  for (const std::string out_dir : {"out", "new/bo"}) {
    SCOPED_TRACE(out_dir);
    fs::remove(path("args.bin"));
    write("run.cfg", batch_config(out_dir) + "external = 1\nstatus file = run.status\n" +
                         "[External]\ncommand = workflow_external_stub " + path("args.bin") +
                         " wait {Input} {Output}\n");
    qor_test::RunningChild child =
        qor_test::start_child({kDriver, "run.cfg"}, environment(), dir.path());
    ASSERT_GT(child.pid, 0);
    for (int i = 0; i < 6000 && !fs::exists(path("args.bin")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(path("args.bin")));
    kill(child.pid, SIGINT);
    const ChildResult r = qor_test::finish_child(child);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
    EXPECT_NE(r.out.find("Interrupted (SIGINT)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("a.tif: ok"), std::string::npos) << "the batch went on\n" << r.out;
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(entries(path("out")), earlier);
    EXPECT_EQ(qor_test::read_text_file(path("out/p_a.tif")), tif);
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_TRUE(entries(system_tmp.path()).empty());
  }
}

// ---- mosaic mode ----------------------------------------------------------------

class MosaicTest : public DriverTest {
protected:
  void SetUp() override {
    write("utm33.proj", kUtm33);
    // Two overlapping scenes of one grid: columns 0..29 and 18..47, rows
    // 0..19 and 6..27.
    gdal_tiff(path("west.tif"), 0, 0, 30, 20, 0);
    gdal_tiff(path("east.tif"), 18, 6, 30, 22, 0);
  }

  std::string mosaic_config(const std::string &list, const std::string &format,
                            const std::string &overlap, bool do_export = true) const {
    return config("batch file = " + list + "\noutput file = mosaic\nmosaic = 1\nimport = 1\n" +
                      "geocoding = 1\nexport = " + (do_export ? "1" : "0") +
                      "\nstatus file = run.status\n",
                  "[Import]\nformat = " + format +
                      "\n\n[Geocoding]\nprojection = utm33.proj\npixel spacing = 30\n"
                      "resampling = BILINEAR\n\n[Export]\nformat = GEOTIFF\n"
                      "byte conversion = NONE\n\n[Mosaic]\noverlap = " +
                      overlap + "\n");
  }

  // The largest difference between the mosaic and gdalwarp -r bilinear of
  // both scenes onto the mosaic's grid, two pixels off every scene edge
  // (the seam included).
  std::string warp_difference(const std::string &mosaic) const {
    const ChildResult r = qor_test::run_child(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import gdal\nimport numpy as np\n"
         "o=gdal.Open(sys.argv[1]);g=o.GetGeoTransform();nx,ny=o.RasterXSize,o.RasterYSize\n"
         "srcs=sys.argv[2:]\n"
         "w=gdal.Warp('',srcs,format='MEM',outputBounds=(g[0],g[3]+ny*g[5],g[0]+nx*g[1],g[3]),"
         "width=nx,height=ny,resampleAlg='bilinear',dstNodata=0)\n"
         "a=o.ReadAsArray().astype(float);b=w.ReadAsArray().astype(float)\n"
         "m=np.zeros(a.shape,bool)\n"
         "for s in srcs:\n"
         " t=gdal.Open(s).GetGeoTransform();S=gdal.Open(s)\n"
         " c0=int(round((t[0]-g[0])/g[1]));r0=int(round((t[3]-g[3])/g[5]))\n"
         " inner=np.zeros(a.shape,bool)\n"
         " inner[max(r0+2,0):max(r0+S.RasterYSize-2,0),max(c0+2,0):max(c0+S.RasterXSize-2,0)]="
         "True\n"
         " edge=np.zeros(a.shape,bool)\n"
         " edge[max(r0-2,0):max(r0+S.RasterYSize+2,0),max(c0-2,0):max(c0+S.RasterXSize+2,0)]=True\n"
         " m|=inner\n"
         " m&=~(edge&~inner)\n"
         "print(np.abs(a-b)[m].max() if m.any() else 'empty', int(m.sum()), nx, ny)",
         mosaic, path("west.tif"), path("east.tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(MosaicTest, ChildRunsImportEveryInputAndTheMosaicMatchesGdalwarp) {
  write("list.txt", "west.tif\neast.tif");
  const ChildResult r = run_config(mosaic_config("list.txt", "GEOTIFF", "OVERLAY"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  EXPECT_NE(r.out.find("west.tif: ok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("east.tif: ok\n"), std::string::npos) << r.out;
  // The exported mosaic covers both scenes: 48 x 28 pixels of 30 m.
  EXPECT_EQ(gdal_json(path("mosaic.tif"), "d['size']"), "[48, 28]");
  EXPECT_EQ(gdal_json(path("mosaic.tif"), "[round(v, 6) for v in d['geoTransform']]"),
            "[500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0]");
  const std::string diff = warp_difference(path("mosaic.tif"));
  std::istringstream fields(diff);
  double largest = 1;
  int compared = 0;
  fields >> largest >> compared;
  EXPECT_LT(largest, 1e-3) << diff;
  EXPECT_GT(compared, 700) << diff; // most of both scenes

  // The mosaic directory with data.lst and the children's products is gone.
  EXPECT_TRUE(run_dirs(dir.path(), "run").empty()) << ::testing::PrintToString(entries(dir.path()));
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// An output in folders that do not exist yet: they are made before any
// input is prepared; a mosaic that fails takes them away again.
TEST_F(MosaicTest, OutputFolderIsMadeFirst) {
  write("list.txt", "west.tif\n" + path("east.tif") + "\n");
  std::string text = mosaic_config("list.txt", "GEOTIFF", "OVERLAY");
  text.replace(text.find("output file = mosaic"), 20, "output file = new dir/m/mosaic");
  ChildResult r = run_config(text);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(r.out.find("Made the output folder new dir/m"), r.out.find("Processing west.tif"))
      << r.out;
  EXPECT_EQ(gdal_json(path("new dir/m/mosaic.tif"), "d['size']"), "[48, 28]");
  EXPECT_EQ(entries(path("new dir/m")), (std::vector<std::string>{"mosaic.meta", "mosaic.tif"}));
  EXPECT_EQ(entries(path("")),
            (std::vector<std::string>{"east.tif", "list.txt", "new dir", "run.cfg", "run.log",
                                      "run.status", "utm33.proj", "west.tif"}));

  write("bad.tif", "not a tiff");
  write("list.txt", "bad.tif\n");
  text.replace(text.find("new dir/m/mosaic"), 16, "other/m/mosaic");
  r = run_config(text);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(fs::exists(path("other")));
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// Import format "QOR": the list names internal products as they are; the
// rules decide the overlap, where the east scene is 1000 brighter.
TEST_F(MosaicTest, InternalProductsAndOverlapRules) {
  gdal_tiff(path("east.tif"), 18, 6, 30, 22, 1000);
  for (const char *scene : {"west", "east"}) {
    const ChildResult r =
        run_config(config(std::string("input file = ") + scene + ".tif\noutput file = " + scene +
                              "\nimport = 1\ngeocoding = 0\nexport = 0\n",
                          "[Import]\nformat = GEOTIFF\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The last line has no line feed: its name is read whole.
  write("list.txt", "west.img\r\neast");
  struct Case {
    const char *overlap;
    const char *expected; // value in the overlap at row 10, column 20
  };
  // Value of the west scene there: 100 + 10 + 2.5; the east one 1000 more.
  for (const Case &c :
       {Case{"MINIMUM", "112.5"}, Case{"MAXIMUM", "1112.5"}, Case{"OVERLAY", "1112.5"}}) {
    SCOPED_TRACE(c.overlap);
    const ChildResult r = run_config(mosaic_config("list.txt", "QOR", c.overlap));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Processing west"), std::string::npos) << "no child runs";
    const ChildResult v = qor_test::run_child(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import gdal\na=gdal.Open(sys.argv[1]).ReadAsArray()\n"
         "print(a[10,20], a[2,2], a[25,45], a[25,2])",
         path("mosaic.tif")});
    // Outside the overlap each scene keeps its own values; outside both the
    // background.
    EXPECT_EQ(v.out, std::string(c.expected) + " 101.5 1128.75 0.0\n") << v.err;
  }
}

// Without export the mosaic is the internal product under the output name.
TEST_F(MosaicTest, WithoutExportTheMosaicIsTheOutput) {
  write("list.txt", "west.tif\neast.tif\n");
  const ChildResult r = run_config(mosaic_config("list.txt", "GEOTIFF", "OVERLAY", false));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{
                                     "east.tif", "list.txt", "mosaic.img", "mosaic.meta", "run.cfg",
                                     "run.log", "run.status", "utm33.proj", "west.tif"}));
}

// The mosaic takes its projection as a single run does: the projection
// file's own datum holds, and another datum of [Geocoding] is named.
TEST_F(MosaicTest, ADatumTheProjectionFileOverridesIsNamed) {
  write("list.txt", "west.tif\neast.tif\n");
  std::string text = mosaic_config("list.txt", "GEOTIFF", "OVERLAY");
  text.replace(text.find("pixel spacing = 30\n"), 19, "pixel spacing = 30\ndatum = NAD83\n");
  const ChildResult r = run_config(text);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The projection file utm33.proj names the datum WGS84; the datum of "
                       "[Geocoding]\n(NAD83) is not used."),
            std::string::npos)
      << r.out;
  const ChildResult epsg =
      qor_test::run_child({"/usr/bin/gdalsrsinfo", "-o", "epsg", path("mosaic.tif")});
  EXPECT_NE(epsg.out.find("EPSG:32633"), std::string::npos) << epsg.out << epsg.err;
}

TEST_F(MosaicTest, FailedChildrenStayOutAndAnEmptyMosaicIsAnError) {
  write("bad.tif", "not a tiff");
  write("list.txt", "west.tif\nbad.tif\n");
  ChildResult r = run_config(mosaic_config("list.txt", "GEOTIFF", "OVERLAY"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("bad.tif: failed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 of 2 inputs could not be prepared"), std::string::npos) << r.out;
  EXPECT_EQ(gdal_json(path("mosaic.tif"), "d['size']"), "[30, 20]");

  fs::remove(path("mosaic.tif"));
  write("list.txt", "bad.tif\n");
  r = run_config(mosaic_config("list.txt", "GEOTIFF", "OVERLAY"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("None of the inputs of list.txt could be prepared for the mosaic."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(status(), "Error");
  EXPECT_FALSE(fs::exists(path("mosaic.tif")));
  EXPECT_TRUE(run_dirs(dir.path(), "run").empty()) << ::testing::PrintToString(entries(dir.path()));

  // Children that correct the terrain of a GeoTIFF: each refuses and the
  // mosaic has no input.
  write("list.txt", "west.tif\n");
  std::string text = mosaic_config("list.txt", "GEOTIFF", "OVERLAY");
  text.replace(text.find("mosaic = 1\n"), 11, "mosaic = 1\nterrain correction = 1\n");
  r = run_config(text);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Terrain correction of GeoTIFFs is not supported."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("west.tif: failed\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(path("mosaic.tif")));

  // An unknown resampling keyword falls back to bilinear with a warning.
  text = mosaic_config("list.txt", "GEOTIFF", "OVERLAY");
  text.replace(text.find("BILINEAR"), 8, "LANCZOS");
  r = run_config(text);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Unknown resampling method 'LANCZOS': using BILINEAR."), std::string::npos)
      << r.out;
}

// The inputs are prepared with the mosaic's own settings, beyond those of
// import: here an external program that halves every value. The mosaic then
// geocodes them by nearest neighbour and exports them truncated to bytes;
// nothing but the product is left. "-create" on the file, as the README has
// a user run it after editing, writes it back whole: the mosaic is the same.
TEST_F(MosaicTest, ChildrenTakeTheMosaicSettings) {
  write("half.py", "import shutil,sys\nimport numpy as np\ni,o=sys.argv[1:3]\n"
                   "(np.fromfile(i+'.img','>f4')*0.5).astype('>f4').tofile(o+'.img')\n"
                   "shutil.copy(i+'.meta',o+'.meta')\n");
  write("list.txt", "west.tif\neast.tif\n");
  std::string text = mosaic_config("list.txt", "GEOTIFF", "OVERLAY");
  text.replace(text.find("mosaic = 1\n"), 11, "mosaic = 1\nexternal = 1\n");
  text.replace(text.find("BILINEAR"), 8, "NEAREST_NEIGHBOR");
  text.replace(text.find("byte conversion = NONE"), 22, "byte conversion = TRUNCATE");
  text += "\n[External]\ncommand = /usr/bin/python3 " + path("half.py") + " {Input} {Output}\n";
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "after -create" : "as written");
    fs::remove(path("mosaic.tif"));
    fs::remove(path("mosaic.meta"));
    write("run.cfg", text);
    if (create) {
      const ChildResult c = run({"-create", "run.cfg"});
      ASSERT_EQ(c.status, 0) << c.out << c.err;
      EXPECT_NE(qor_test::read_text_file(path("run.cfg")), text);
    }
    const ChildResult r = run({"-log", "run.log", "run.cfg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(gdal_json(path("mosaic.tif"), "[d['size'], d['bands'][0]['type']]"),
              "[[48, 28], 'Byte']");
    EXPECT_EQ(gdal_json(path("mosaic.tif"), "[round(v, 6) for v in d['geoTransform']]"),
              "[500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0]");
    // Every pixel of either scene holds half its value, truncated; the rest 0.
    const ChildResult v =
        qor_test::run_child({"/usr/bin/python3", "-c",
                             "import sys\nfrom osgeo import gdal\nimport numpy as np\n"
                             "a=gdal.Open(sys.argv[1]).ReadAsArray().astype(float)\n"
                             "j,i=np.mgrid[0:28,0:48]\n"
                             "inside=((i<30)&(j<20))|((i>=18)&(j>=6))\n"
                             "e=np.where(inside,np.floor(0.5*(100+0.5*i+0.25*j)),0)\n"
                             "print(int((a!=e).sum()), int(inside.sum()))",
                             path("mosaic.tif")});
    EXPECT_EQ(v.out, "0 1092\n") << v.err;
    EXPECT_EQ(
        entries(dir.path()),
        (std::vector<std::string>{"east.tif", "half.py", "list.txt", "mosaic.meta", "mosaic.tif",
                                  "run.cfg", "run.log", "run.status", "utm33.proj", "west.tif"}));
    EXPECT_TRUE(entries(system_tmp.path()).empty());
  }
}

// The configuration of one input of a mosaic: the main file's settings, its
// steps and their sections, with geocoding, export, the thumbnail and the
// modes off; the main record stays as it was.
TEST(ModeChildren, AMosaicInputTakesEveryStepButGeocodingAndExport) {
  qor_test::TempDir dir;
  const std::string main_file = dir / "main.cfg";
  qor_test::write_text_file(
      main_file, "qor_quorvane configuration file\n[General]\nbatch file = list.txt\n"
                 "mosaic = 1\noutput file = m\nimport = 1\nterrain correction = 1\n"
                 "calibration = 1\ngeocoding = 1\nexport = 1\nthumbnail = 1\n\n"
                 "[Import]\nformat = CEOS\nazimuth look count = 4\nrange look count = 2\n"
                 "apply ers2 gain fix = 0\n\n[Terrain correction]\n"
                 "digital elevation model = dem.tif\nno matching = 1\nsmooth dem holes = 0\n"
                 "fill value = -1\n\n[Calibration]\nradiometry = SIGMA_DB\n\n"
                 "[Geocoding]\nprojection = utm\n\n[Export]\nformat = PNG\n");
  qor_test::ConfigPtr cfg(read_convert_config(main_file.c_str()));
  ASSERT_NE(cfg, nullptr);
  const std::string child = dir / "tile.cfg";
  qor_run::write_mosaic_child(cfg.get(), child, "in/scene.L", "mdir/scene", "mdir/tile");
  auto sections = qor_test::parse_sections(qor_test::read_text_file(child));
  const std::tuple<const char *, const char *, const char *> expected[] = {
      {"[General]", "input file", "in/scene.L"},
      {"[General]", "output file", "mdir/scene"},
      {"[General]", "tmp dir", "mdir/tile"},
      {"[General]", "import", "1"},
      {"[General]", "terrain correction", "1"},
      {"[General]", "calibration", "1"},
      {"[General]", "geocoding", "0"},
      {"[General]", "export", "0"},
      {"[General]", "thumbnail", "0"},
      {"[General]", "mosaic", "0"},
      {"[General]", "batch file", ""},
      {"[Import]", "azimuth look count", "4"},
      {"[Import]", "range look count", "2"},
      {"[Import]", "apply ers2 gain fix", "0"},
      {"[Terrain correction]", "no matching", "1"},
      {"[Terrain correction]", "smooth dem holes", "0"},
      {"[Terrain correction]", "fill value", "-1"},
      {"[Calibration]", "radiometry", "SIGMA_DB"},
  };
  for (const auto &[section, key, value] : expected)
    EXPECT_EQ(sections[section][key], value) << section << " " << key;
  EXPECT_EQ(sections.count("[Geocoding]") + sections.count("[Export]"), 0u);
  const s_general *g = cfg->general;
  EXPECT_EQ(g->geocoding + g->export_ + g->thumbnail + g->mosaic, 4);
  EXPECT_STREQ(g->batchFile, "list.txt");
  EXPECT_STREQ(g->out_name, "m");
}

// ---- project mode ------------------------------------------------------------------

TEST(ProjectNaming, SchemeTokens) {
  auto meta = qor_test::make_record(2, 2);
  meta_general *g = meta->general;
  std::snprintf(g->sensor, sizeof g->sensor, "ERS2");
  std::snprintf(g->mode, sizeof g->mode, "STD/IM\n");
  std::snprintf(g->basename, sizeof g->basename, "E2_1234");
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "13-Jul-1996, 10:11:12");
  g->orbit = 1234;
  g->frame = 2889;
  s_project project{};
  std::string short_name = "p1", long_name = "Project one", scheme;
  project.short_name = short_name.data();
  project.long_name = long_name.data();
  struct Case {
    const char *scheme, *sensor;
    radiometry_t code;
    const char *name;
  };
  for (const Case &c : {
           Case{"<PROJECT>_<SAT>_<ORBIT>", "ERS2", r_AMP, "p1_E2_1234"},
           Case{"<sat>_<frame>", "ERS1", r_AMP, "E1_2889"},
           Case{"<SAT>", "RSAT-1", r_AMP, "R1"},
           Case{"<SAT>", "ALOS", r_AMP, "A3"},
           Case{"<SAT>_<FILE>", "SENTINEL 1A", r_AMP, "SENTINEL1A_E2_1234"},
           Case{"<DATE>", "ERS2", r_AMP, "13-Jul-1996"},
           Case{"<MODE>", "ERS2", r_AMP, "STD_IM_"},
           Case{"<PROJECT>_<RADIOMETRY>", "ERS2", r_AMP, "p1_AMP"},
           Case{"<RADIOMETRY>", "ERS2", r_SIGMA_DB, "SIGMA_DB"},
       }) {
    SCOPED_TRACE(c.scheme);
    scheme = c.scheme;
    project.naming_scheme = scheme.data();
    std::snprintf(g->sensor, sizeof g->sensor, "%s", c.sensor);
    EXPECT_EQ(qor_run::project_output_name(&project, meta.get(), c.code), c.name);
  }
  scheme = "<PROJECT>_<ORBITS>";
  project.naming_scheme = scheme.data();
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        qor_run::project_output_name(&project, meta.get(), r_AMP);
      },
      ::testing::ExitedWithCode(1), "Unknown token in the project's naming scheme: <ORBITS>");
}

TEST(ProjectNaming, CalibrationRadiometryTable) {
  struct Case {
    const char *keyword, *import_radiometry;
    int output_db;
    radiometry_t code;
  };
  for (const Case &c :
       {Case{"SIGMA_DB", "SIGMA_IMAGE", 1, r_SIGMA_DB},
        Case{"gamma_db", "GAMMA_IMAGE", 1, r_GAMMA_DB}, Case{"BETA_DB", "BETA_IMAGE", 1, r_BETA_DB},
        Case{"SIGMA", "SIGMA_IMAGE", 0, r_SIGMA}, Case{"GAMMA", "GAMMA_IMAGE", 0, r_GAMMA},
        Case{"Beta", "BETA_IMAGE", 0, r_BETA}, Case{"AMPLITUDE", "AMPLITUDE_IMAGE", 7, r_AMP},
        // Not in the table: import and code stay as they were.
        Case{"POWER", "KEEP", 7, r_BETA_DB}}) {
    SCOPED_TRACE(c.keyword);
    qor_test::ConfigPtr cfg(init_fill_convert_config("/nonexistent.cfg"));
    std::snprintf(cfg->import->radiometry, 25, "KEEP");
    cfg->import->output_db = 7;
    radiometry_t code = r_BETA_DB;
    qor_run::project_radiometry(c.keyword, cfg->import, &code);
    EXPECT_STREQ(cfg->import->radiometry, c.import_radiometry);
    EXPECT_EQ(cfg->import->output_db, c.output_db);
    EXPECT_EQ(code, c.code);
  }
}

// Two GeoTIFFs with the metadata of ERS-2 scenes beside them: each output
// is named by the scheme, the radiometry code of the calibration kept from
// file to file, and no configuration file is left anywhere.
TEST_F(DriverTest, ProjectNamesEveryOutputBySchemeAndLeavesNoConfiguration) {
  for (const auto &[name, orbit] : {std::pair{"a", 1234}, std::pair{"b", 1235}}) {
    gdal_tiff(path(std::string(name) + ".tif"), 0, 0, 8, 6, 0);
    auto meta = qor_test::make_record(6, 8);
    std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "ERS2");
    meta->general->orbit = orbit;
    meta_write(meta.get(), path(std::string(name) + ".meta").c_str());
  }
  // A user's file of a name the Part would have used stays untouched.
  write("p1_E2_1234.cfg", "mine\n");
  const std::string text =
      config("import = 1\ngeocoding = 0\nexport = 1\nproject = 1\nstatus file = run.status\n",
             "[Project]\nshort name = p1\nlong name = Project one\n"
             "naming scheme = <PROJECT>_<SAT>_<ORBIT>\n\n[Files]\nfile count = 2\nfile(1) = a.tif\n"
             "file(2) = b.tif\n\n[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n");
  const ChildResult r = run_config(text);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Project: Project one\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Processing a.tif [1/2] ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Processing b.tif [2/2] ...\n"), std::string::npos) << r.out;
  EXPECT_EQ(status(), "Done");
  EXPECT_EQ(gdal_json(path("p1_E2_1234.tif"), "d['size']"), "[8, 6]");
  EXPECT_EQ(gdal_json(path("p1_E2_1235.tif"), "d['size']"), "[8, 6]");
  EXPECT_EQ(qor_test::read_text_file(path("p1_E2_1234.cfg")), "mine\n");
  EXPECT_EQ(qor_test::read_text_file(path("run.cfg")), text);
  std::vector<std::string> configs;
  for (const std::string &name : entries(dir.path()))
    if (name.ends_with(".cfg"))
      configs.push_back(name);
  EXPECT_EQ(configs, (std::vector<std::string>{"p1_E2_1234.cfg", "run.cfg"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty());

  // A failing file ends the project; its configuration goes all the same.
  const std::string failing = config(
      "import = 1\ngeocoding = 0\nexport = 1\nproject = 1\n",
      "[Project]\nshort name = p2\nlong name = Project two\nnaming scheme = <PROJECT>_<FILE>\n\n"
      "[Files]\nfile count = 1\nfile(1) = a.tif\n\n[Import]\nformat = BIL\n");
  const ChildResult bad = run_config(failing);
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// Two scenes to which the naming scheme gives one name: both products are
// kept, the second under a numbered name that a warning gives, each right by
// GDAL.
TEST_F(DriverTest, ProjectKeepsScenesOfOneSchemeName) {
  struct Scene {
    const char *folder;
    int nx, ny;
  };
  for (const Scene &s : {Scene{"d1", 8, 6}, Scene{"d 2", 10, 4}}) {
    fs::create_directory(path(s.folder));
    gdal_tiff(path(std::string(s.folder) + "/scene.tif"), 0, 0, s.nx, s.ny, 0);
    auto meta = qor_test::make_record(s.ny, s.nx);
    std::snprintf(meta->general->basename, sizeof meta->general->basename, "scene");
    meta->general->orbit = 1234;
    meta_write(meta.get(), path(std::string(s.folder) + "/scene.meta").c_str());
  }
  const ChildResult r =
      run_config(config("import = 1\nexport = 1\nproject = 1\ndefault output dir = out\n",
                        "[Project]\nshort name = p1\nlong name = Project one\n"
                        "naming scheme = <PROJECT>_<ORBIT>_<FILE>\n\n[Files]\nfile count = 2\n"
                        "file(1) = d1/scene.tif\nfile(2) = " +
                            path("d 2/scene.tif") +
                            "\n\n[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"
                            "byte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The output name p1_1234_scene that the project's naming scheme gives\n" +
                       path("d 2/scene.tif") +
                       " is the output name of d1/scene.tif:\nthe output of " +
                       path("d 2/scene.tif") + " is named p1_1234_scene_2."),
            std::string::npos)
      << r.out;
  // The warning comes before the first file is processed.
  EXPECT_LT(r.out.find("p1_1234_scene_2"), r.out.find("Processing d1/scene.tif"));
  EXPECT_EQ(gdal_json(path("out/p1_1234_scene.tif"), "d['size']"), "[8, 6]");
  EXPECT_EQ(gdal_json(path("out/p1_1234_scene_2.tif"), "d['size']"), "[10, 4]");
  EXPECT_EQ(entries(path("out")),
            (std::vector<std::string>{"p1_1234_scene.meta", "p1_1234_scene.tif",
                                      "p1_1234_scene_2.meta", "p1_1234_scene_2.tif"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

} // namespace
} // namespace driver_test
