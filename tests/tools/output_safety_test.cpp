// The tools that write a product over an earlier one: a re-run that is
// interrupted (SIGINT in the middle) or runs out of space (a file size limit)
// leaves the earlier product byte for byte and nothing of its own; inputs
// whose sizes do not match their metadata end with one clear message.

#include "tools_fixture.h"
#include "../sar/sar_products.h"
#include "../terrain/match/match_fixtures.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tools_test;

// The GeoTIFF of the import case: 2000 x 2000 heights in UTM, written by GDAL.
const char *const kMakeTiff = R"PY(
import numpy as np
from osgeo import gdal, osr
r, c = np.mgrid[0:2000, 0:2000]
d = gdal.GetDriverByName('GTiff').Create('scene.tif', 2000, 2000, 1, gdal.GDT_Float32)
d.SetGeoTransform((500000, 30, 0, 7150000, 0, -30))
s = osr.SpatialReference(); s.ImportFromEPSG(32606)
d.SetProjection(s.ExportToWkt())
d.GetRasterBand(1).WriteArray((r * 3 + c * 0.5).astype(np.float32))
d = None
)PY";

const char *const kMakeNoise = R"PY(
import numpy as np
from osgeo import gdal, osr
a = np.random.default_rng(7).uniform(0, 1000, (1000, 1000)).astype(np.float32)
a[:5, :] = -9999
d = gdal.GetDriverByName('GTiff').Create('noisy.tif', 1000, 1000, 1, gdal.GDT_Float32)
d.SetGeoTransform((500000, 30, 0, 7150000, 0, -30))
s = osr.SpatialReference(); s.ImportFromEPSG(32606)
d.SetProjection(s.ExportToWkt())
b = d.GetRasterBand(1); b.WriteArray(a); b.SetNoDataValue(-9999)
d = None
)PY";

class OutputSafety : public ToolTest {
protected:
  // A zero-Doppler SAR scene ("sar"), a UTM DEM that covers it ("dem"), a
  // larger product ("big") and a GeoTIFF ("scene.tif").
  void scene() const {
    match_test::Scene s;
    s.lines = s.samples = 300;
    auto sar = match_test::sar_record(s);
    std::vector<float> v(static_cast<size_t>(s.lines) * s.samples);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = 1.0f + static_cast<float>((i / 7) % 5);
    qor_test::write_product(path("sar"), sar.get(), v);
    match_test::write_dem(path("dem"), sar.get(), 3000.0);
    python(kMakeTiff);
    // The quick tools get inputs large enough to be caught in the middle.
    auto big = qor_test::make_record(2000, 2000);
    qor_test::write_product(path("big"), big.get(), std::vector<float>(2000 * 2000, 5.0f));
    // Noise in UTM with a no-data hole, made by GDAL, for the exports: no
    // format compresses it below the file size limit.
    python(kMakeNoise);
    const ChildResult r = run("qor_import", {"-format", "geotiff", "noisy.tif", "noisy"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // Every file below the scratch directory with its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(dir.path()))
      files[fs::relative(e.path(), dir.path()).string()] =
          e.is_regular_file() ? read_text(e.path().string()) : "(folder)";
    return files;
  }

  // The names of the files that differ between two snapshots ("" when none).
  static std::string changes(const std::map<std::string, std::string> &before,
                             const std::map<std::string, std::string> &after) {
    std::string names;
    for (const auto &[name, bytes] : after)
      if (!before.count(name) || before.at(name) != bytes)
        names += name + (before.count(name) ? " (changed)\n" : " (new)\n");
    for (const auto &[name, bytes] : before)
      if (!after.count(name))
        names += name + " (gone)\n";
    return names;
  }

  // A file with data in a private folder of a run beside its output.
  // The folders change under the walk (the run makes and removes them):
  // every step takes an error code, so that a vanished entry ends the walk
  // rather than throwing.
  bool run_is_writing() const {
    std::error_code ec;
    for (fs::directory_iterator e(dir.path(), ec), end; !ec && e != end; e.increment(ec)) {
      if (e->path().filename().string().rfind(".qor_stage-", 0) != 0)
        continue;
      std::error_code walk;
      for (fs::recursive_directory_iterator f(e->path(), walk), stop; !walk && f != stop;
           f.increment(walk))
        if (f->is_regular_file(walk) && f->file_size(walk) > 0 && !walk)
          return true;
    }
    return false;
  }

  // Runs the tool until it has written into its private folder, stops it
  // there and interrupts it (SIGINT), then lets it go on. A run that ends
  // before it is caught (it wrote the same product again) is tried anew.
  ChildResult interrupted(const std::string &tool, const std::vector<std::string> &args) const {
    ChildResult r;
    for (int attempt = 0; attempt < 5; ++attempt)
      if (interrupt_once(tool, args, r))
        return r;
    ADD_FAILURE() << tool << " ended before it could be interrupted:\n" << r.out << r.err;
    return r;
  }
  bool interrupt_once(const std::string &tool, const std::vector<std::string> &args,
                      ChildResult &r) const {
    std::vector<std::string> argv = {tool_path(tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    qor_test::RunningChild child = qor_test::start_child(argv, environment(), dir.path());
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      siginfo_t info{};
      if (waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        break; // ended before it wrote anything
      if (run_is_writing()) {
        kill(child.pid, SIGSTOP);
        kill(child.pid, SIGINT);
        kill(child.pid, SIGCONT);
        caught = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    r = qor_test::finish_child(child);
    return caught;
  }

  // Runs the tool with a limit on the size of the files it writes (as a full
  // disk would stop it), the limit signal ignored so that writes fail.
  ChildResult size_limited(const std::string &tool, const std::vector<std::string> &args,
                           rlim_t bytes) const {
    std::vector<std::string> argv = {tool_path(tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    auto *old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // The child inherits both; the test process takes them back at once.
    setrlimit(RLIMIT_FSIZE, &limit);
    qor_test::RunningChild child = qor_test::start_child(argv, environment(), dir.path());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    return qor_test::finish_child(child);
  }
};

TEST_F(OutputSafety, AnEarlierProductSurvivesAnInterruptedOrFullRerun) {
  scene();
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    std::vector<std::string> product; // written by the first run
  } cases[] = {
      {"band_adjust", {"big", "out"}, {"out.img", "out.meta"}},
      {"qor_geocode", {"-p", "utm", "-pixel-size", "40", "sar", "out"}, {"out.img", "out.meta"}},
      {"geoid_correct", {"dem", "out"}, {"out.img", "out.meta"}},
      {"qor_terrcorr",
       {"-no-match", "-pixel-size", "60", "sar", "dem", "out"},
       {"out.img", "out.meta", "out_mask.img", "out_mask.meta"}},
      {"qor_import", {"-format", "geotiff", "scene.tif", "out"}, {"out.img", "out.meta"}},
      // qor_export over an earlier output of every format.
      {"qor_export", {"noisy", "ex"}, {"ex.tif"}},
      {"qor_export", {"-format", "tiff", "noisy", "ex"}, {"ex.tif"}},
      {"qor_export", {"-format", "png", "noisy", "ex"}, {"ex.png"}},
      {"qor_export", {"-format", "png_alpha", "noisy", "ex"}, {"ex.png"}},
      {"qor_export", {"-format", "png_ge", "noisy", "ex"}, {"ex.png", "ex.meta"}},
      {"qor_export", {"-format", "jpeg", "noisy", "ex"}, {"ex.jpg"}},
      {"qor_export", {"-format", "pgm", "noisy", "ex"}, {"ex.pgm"}},
      {"qor_export", {"-format", "envi", "noisy", "ex"}, {"ex.bsq", "ex.hdr"}},
      {"qor_export", {"-format", "polsarpro", "noisy", "ex"}, {"ex.bin", "ex.bin.hdr"}},
      {"qor_export", {"-format", "hdf5", "noisy", "ex"}, {"ex.h5", "ex.h5.xml"}},
      {"qor_export", {"-format", "netcdf", "noisy", "ex"}, {"ex.nc", "ex.nc.xml"}},
      {"qor_export", {"-format", "kml", "noisy", "ex"}, {"ex.kml", "ex.png", "ex.meta"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool + (" " + c.args[0] + " " + c.args[1]));
    for (const std::string &f : c.product)
      fs::remove(path(f));
    const ChildResult first = run(c.tool, c.args);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    for (const std::string &f : c.product)
      ASSERT_TRUE(fs::exists(path(f))) << f << "\n" << first.out;
    const auto before = snapshot();

    const ChildResult stopped = interrupted(c.tool, c.args);
    EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.out << stopped.err;
    EXPECT_NE(stopped.out.find("Interrupted (SIGINT)"), std::string::npos) << stopped.out;
    EXPECT_EQ(changes(before, snapshot()), "") << "after the interrupted run";

    // The first run's image is larger than the limit.
    const ChildResult full = size_limited(c.tool, c.args, 64 * 1024);
    // A fatal error (1) or the write wrapper's exit code (206), no signal.
    EXPECT_TRUE(full.status == 1 || full.status == 206) << full.status << "\n"
                                                        << full.out << full.err;
    // The error names the file and the cause, the output's own name rather
    // than its private one.
    const std::string all = full.out + full.err;
    const size_t from = std::min(all.find("ERROR"), all.find("** Error"));
    const std::string error = from == std::string::npos ? all : all.substr(from);
    EXPECT_NE(error.find("the file size limit of this process was reached"), std::string::npos)
        << all;
    EXPECT_EQ(error.find(".qor_stage"), std::string::npos) << all;
    EXPECT_EQ(changes(before, snapshot()), "") << "after the run out of space";
  }
}

// faraday_fix keeps its angle images in the run's own folder: nothing is
// written beside its input, neither by a run nor by one interrupted in the
// middle; with -keep they come out beside the output.
TEST_F(OutputSafety, FaradayAngleImagesStayInTheRunsFolder) {
  const int lines = 400, samples = 400;
  sar_test::MetaPtr meta = sar_test::sar_record(
      lines, samples, 8, REAL32, "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
  std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "QUAD-POL");
  meta->general->image_data_type = POLARIMETRIC_IMAGE;
  std::vector<float> v(static_cast<size_t>(8) * lines * samples);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = (i / (static_cast<size_t>(lines) * samples)) % 2 == 0
               ? 40.0f + static_cast<float>(i % 23)
               : 0.1f * static_cast<float>(i % 31) - 1.5f;
  fs::create_directory(path("in"));
  qor_test::write_product(path("in/quad"), meta.get(), v);
  const std::vector<std::string> input = {"quad.img", "quad.meta"};

  const ChildResult first = run("faraday_fix", {"in/quad", "out"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(entries(path("in")), input);
  const auto before = snapshot();

  const ChildResult stopped = interrupted("faraday_fix", {"in/quad", "out"});
  EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.out << stopped.err;
  EXPECT_EQ(changes(before, snapshot()), "") << "after the interrupted run";

  const ChildResult kept = run("faraday_fix", {"-keep", "in/quad", "kept"});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  EXPECT_EQ(entries(path("in")), input);
  qor_test::MetaPtr angles(meta_read(path("quad_farrot.meta").c_str()));
  ASSERT_TRUE(angles);
  EXPECT_STREQ(angles->general->bands, "OMEGA,OMEGA_SMOOTH,RESIDUALS");
  EXPECT_TRUE(fs::exists(path("quad_farrot.img")));
}

// A DEM whose raster does not hold what its metadata say (a 64 x 64 UTM DEM
// under a SAR scene of 100 x 80, tests/data/tools/dem_list): every run ends
// with one message naming the image and the sizes, never by a signal, with
// many geocoding threads; nothing is written.
TEST_F(OutputSafety, DemsWhoseSizesDoNotHoldEndWithOneMessage) {
  const std::string data = std::string(QOR_SOURCE_DIR) + "/tests/data/tools/dem_list/";
  fs::copy_file(data + "sar.meta", path("sar.meta"));
  write_text(path("sar.img"), std::string(100 * 80 * 4, '\0'));
  fs::create_directory(path("dems"));
  write_text(path("dems.lst"), "dems\n");
  const std::string good_meta = read_text(data + "dem.meta");
  const size_t good_bytes = 64 * 64 * 4;
  auto replace_line = [&](const std::string &key, const std::string &line) {
    std::string m = good_meta;
    const size_t at = m.find("    " + key + ":");
    EXPECT_NE(at, std::string::npos) << key;
    m.replace(at, m.find('\n', at) - at, line);
    return m;
  };

  struct Case {
    const char *name;
    std::string meta;
    size_t img_bytes;
    const char *message;
    int runs;
  } cases[] = {
      {"short image", good_meta, 1000,
       "holds 1000 bytes, but its metadata describe 16384 bytes (1 band(s) of 64 lines of 64 "
       "samples of 4 byte(s))",
       20},
      {"no line count", replace_line("line_count", ""), good_bytes,
       "give no valid image size: line_count missing, sample_count 64, band_count 1.", 2},
      {"huge band count", replace_line("band_count", "    band_count: 6378137"), good_bytes,
       "holds 16384 bytes, but its metadata describe 104499396608 bytes (6378137 band(s) of 64 "
       "lines",
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_text(path("dems/a.meta"), c.meta);
    write_text(path("dems/a.img"), std::string(c.img_bytes, '\0'));
    write_text(path("dem.meta"), c.meta);
    write_text(path("dem.img"), std::string(c.img_bytes, '\0'));
    const std::vector<std::vector<std::string>> commands = {
        {"qor_terrcorr", "sar", "dems.lst", "out"},
        {"qor_geocode", "-p", "utm", "dem", "out"},
    };
    for (const auto &command : commands) {
      for (int run_number = 0; run_number < c.runs; ++run_number) {
        std::vector<std::string> argv = {tool_path(command[0])};
        argv.insert(argv.end(), command.begin() + 1, command.end());
        std::vector<std::string> env = environment();
        env.push_back("QOR_GEOCODE_THREADS=16");
        const ChildResult r = qor_test::run_child(argv, env, dir.path());
        const std::string all = r.out + r.err;
        ASSERT_EQ(r.status, 1) << command[0] << " run " << run_number << "\n" << all;
        const std::string image = command[0] == "qor_geocode" ? "dem.img" : "dems/a.img";
        EXPECT_NE(all.find("image " + image), std::string::npos) << all;
        const size_t at = all.find(c.message);
        ASSERT_NE(at, std::string::npos) << command[0] << "\n" << all;
        EXPECT_EQ(all.find(c.message, at + 1), std::string::npos) << "reported twice\n" << all;
        EXPECT_EQ(all.find("** Error: ********"), all.rfind("** Error: ********")) << all;
        EXPECT_FALSE(fs::exists(path("out.img")) || fs::exists(path("out.meta")));
      }
    }
  }
  for (const auto &name : entries(dir.path()))
    EXPECT_EQ(name.rfind(".qor_stage-", 0), std::string::npos) << name;
}

// qor_export refuses an image that is not the size its metadata say, and the
// messages of bad inputs name the file and the cause.
TEST_F(OutputSafety, BadInputsEndWithTheFileAndTheCause) {
  auto meta = qor_test::make_record(40, 50);
  qor_test::write_product(path("p"), meta.get(), std::vector<float>(40 * 50, 7.0f));
  const std::string img = read_text(path("p.img")), text = read_text(path("p.meta"));
  struct Case {
    const char *name;
    std::string img, meta;
    std::vector<std::string> command;
    std::vector<std::string> messages;
  } cases[] = {
      {"short image",
       img.substr(0, 5000),
       text,
       {"qor_export", "-format", "geotiff", "p", "out.tif"},
       {"The image p.img holds 5000 bytes, but its metadata describe 8000 bytes (1 band(s) of 40 "
        "lines of 50 samples of 4 byte(s))"}},
      {"long image",
       img + img,
       text,
       {"qor_export", "-format", "geotiff", "p", "out.tif"},
       {"The image p.img holds 16000 bytes, but its metadata describe 8000 bytes"}},
      {"metadata cut short",
       img,
       text.substr(0, text.find("sample_count") + 8),
       {"qor_export", "-format", "geotiff", "p", "out.tif"},
       {"Error parsing p.meta around line", "the file may be cut short"}},
      {"empty metadata",
       img,
       "",
       {"qor_export", "-format", "geotiff", "p", "out.tif"},
       {"the metadata file p.meta cannot be read: the file is empty."}},
      {"short image, checked before it is read",
       img.substr(0, 5000),
       text,
       {"band_adjust", "p", "out"},
       {"The image p.img holds 5000 bytes, but its metadata describe 8000 bytes"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_text(path("p.img"), c.img);
    write_text(path("p.meta"), c.meta);
    const ChildResult r = run(c.command[0], {c.command.begin() + 1, c.command.end()});
    const std::string all = r.out + r.err;
    // A fatal error (1, 2 for a metadata text the scanner stops in) or the
    // read wrapper's exit code (204), no signal.
    EXPECT_TRUE(r.status == 1 || r.status == 2 || r.status == 204) << r.status << "\n" << all;
    for (const std::string &m : c.messages)
      EXPECT_NE(all.find(m), std::string::npos) << m << "\n" << all;
    EXPECT_EQ(all.find(" 0x"), std::string::npos) << "a stream's address\n" << all;
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"p.img", "p.meta"}));
  }

  // A GeoTIFF export that runs out of space names the output and the cause,
  // and an earlier export stays.
  write_text(path("p.img"), img);
  write_text(path("p.meta"), text);
  // Noise, which the TIFF's compression cannot shrink below the limit.
  auto big = qor_test::make_record(600, 700);
  std::vector<float> noise(600 * 700);
  unsigned state = 12345;
  for (float &v : noise) {
    state = state * 1103515245u + 12345u;
    v = static_cast<float>(state >> 8) / 65536.0f;
  }
  qor_test::write_product(path("big"), big.get(), noise);
  ASSERT_EQ(run("qor_export", {"-format", "geotiff", "p", "big.tif"}).status, 0);
  const std::string earlier = read_text(path("big.tif"));
  EXPECT_EQ(gdal_json("big.tif", "d['size']"), "[50, 40]");
  const ChildResult full =
      size_limited("qor_export", {"-format", "geotiff", "big", "big.tif"}, 256 * 1024);
  const std::string all = full.out + full.err;
  EXPECT_EQ(full.status, 1) << all;
  EXPECT_NE(all.find("of the TIFF file big.tif: the file size limit of this process was reached"),
            std::string::npos)
      << all;
  EXPECT_TRUE(read_text(path("big.tif")) == earlier) << "the earlier export changed";
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"big.img", "big.meta", "big.tif", "p.img", "p.meta"}));
}

} // namespace
