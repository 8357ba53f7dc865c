// Product recognition on small products made here.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a directory in which it builds a product out of tiny files. File contents matter
// only for annotations and headers; data files just have to exist.
class Recognize : public testing::Test {
protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("qor_recognize_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Only forms the path and creates nothing, so tests can also ask about files that are not there.
  std::string file(const std::string &name) const { return (dir_ / name).string(); }
  // Creates missing parent directories first, so a name such as "rs2/product.xml" works directly,
  // and returns the full path.
  std::string make(const std::string &name, const std::string &text = "x") const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return file(name);
  }

  // Calls a recogniser with a reason and hands back the text (freed here).
  template <typename F> std::pair<int, std::string> with_reason(F f) {
    char *reason = nullptr;
    int r = f(&reason);
    std::string text = reason ? reason : "<none>";
    FREE(reason);
    return {r, text};
  }

  fs::path dir_;
};

// Builds a minimal annotation. An empty mission leaves out the whole mission element, and layers
// sets both the stated count and the number of imageData elements. Layer indexes start at 1 but
// file names at 0, so two layers name IMAGE_HH_0.cos and IMAGE_HH_1.cos.
std::string tsx_annotation(const std::string &mission, const std::string &type, int layers,
                           const std::string &extra_doctype = "") {
  std::string x =
      "<?xml version=\"1.0\"?>\n" + extra_doctype + "<level1Product>\n  <productInfo>\n";
  if (!mission.empty())
    x += "    <missionInfo><mission>" + mission + "</mission></missionInfo>\n";
  x += "    <imageDataInfo><imageDataType>" + type +
       "</imageDataType>"
       "<numberOfLayers>" +
       std::to_string(layers) +
       "</numberOfLayers></imageDataInfo>\n"
       "  </productInfo>\n  <productComponents>\n";
  for (int i = 0; i < layers; ++i)
    x += "    <imageData layerIndex=\"" + std::to_string(i + 1) +
         "\"><file><location><path>IMAGEDATA</path><filename>IMAGE_HH_" + std::to_string(i) +
         ".cos</filename></location></file></imageData>\n";
  x += "  </productComponents>\n</level1Product>\n";
  return x;
}

// The polarisation list and the number of image files are set separately, so a test can make them
// disagree. At most four files can be asked for, the length of the name table.
std::string rs2_annotation(const std::string &satellite, const std::string &type,
                           const std::string &pols, int files) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<product xmlns=\"http://www.rsi.ca/rs2/prod/xml/schemas\">\n"
                  "  <sourceAttributes><satellite>" +
                  satellite +
                  "</satellite>\n"
                  "    <radarParameters><polarizations>" +
                  pols +
                  "</polarizations></radarParameters></sourceAttributes>\n"
                  "  <imageAttributes><rasterAttributes><dataType>" +
                  type + "</dataType></rasterAttributes>\n";
  const char *names[] = {"imagery_HH.tif", "imagery_VV.tif", "imagery_HV.tif", "imagery_VH.tif"};
  for (int i = 0; i < files; ++i)
    x += std::string("    <fullResolutionImageData pole=\"x\">") + names[i] +
         "</fullResolutionImageData>\n";
  x += "  </imageAttributes>\n</product>\n";
  return x;
}

} // namespace

TEST_F(Recognize, Ceos) {
  // Comparing the pointer afterwards shows that an empty name is turned down without a write to
  // the reason.
  char sentinel[] = "untouched";
  char *reason = sentinel;
  EXPECT_EQ(isCEOS("", &reason), 0);
  EXPECT_EQ(reason, sentinel);

  make("both.L");
  make("both.D");
  auto [ok, why] = with_reason([&](char **r) { return isCEOS(file("both.D").c_str(), r); });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(why, "<none>");

  make("leader_only.L");
  // The file asked for does not exist; its leader does. The message names just the file part,
  // without the directory.
  std::tie(ok, why) =
      with_reason([&](char **r) { return isCEOS(file("leader_only.D").c_str(), r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Data file of original data (leader_only.D) missing.\n");

  make("data_only.D");
  std::tie(ok, why) = with_reason([&](char **r) { return isCEOS(file("data_only.D").c_str(), r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Metadata file of original data (data_only.D) missing.\n");

  // With both files missing the reason collects two lines, the data file before the metadata file.
  std::tie(ok, why) = with_reason([&](char **r) { return isCEOS(file("nothing.D").c_str(), r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Data file of original data (nothing.D) missing.\n"
                 "Metadata file of original data (nothing.D) missing.\n");
}

TEST_F(Recognize, AirSar) {
  // Builds a header whose first line carries the processor version, padded with blanks to 4400
  // bytes.
  auto header = [](const std::string &version) {
    std::string h = "RECORD LENGTH IN BYTES = 10240 JPL AIRCRAFT SAR PROCESSOR VERSION " + version +
                    "   NUMBER OF HEADER RECORDS = 2";
    h.resize(4400, ' ');
    return h;
  };
  // The name asked for below, site_x.dat, is never made: the files of the other bands are found
  // from the part before '_'. Version 0.00 does not count as a header, so the answer rests on
  // site_c.dat.
  make("site_l.dat", header("0.00"));
  make("site_c.dat", header("6.20"));
  EXPECT_EQ(isAIRSAR(file("site_x.dat").c_str()), 1);

  make("other_l.dat", "no marker here\n");
  make("other_p.dat", ""); // opens but has no first line: not an AirSAR header
  EXPECT_EQ(isAIRSAR(file("other_l.dat").c_str()), 0);

  // Without '_' in the file part the name itself is the only candidate (the
  // directory here has '_' in its name).
  make("plain.dat", header("5.1"));
  EXPECT_EQ(isAIRSAR(file("plain.dat").c_str()), 1);
  // Has the marker text, but a version of zero is not accepted.
  make("plain0.dat", header("0"));
  EXPECT_EQ(isAIRSAR(file("plain0.dat").c_str()), 0);

  // A directory can be opened by name like a file on some systems, so one that is named like a
  // band file must give a no as well.
  fs::create_directories(dir_ / "dir_l.dat");
  EXPECT_EQ(isAIRSAR(file("dir_l.dat").c_str()), 0);
  EXPECT_EQ(isAIRSAR(dir_.c_str()), 0);
  EXPECT_EQ(isAIRSAR(""), 0);
}

TEST_F(Recognize, TerraSarX) {
  // The mission is in lower case on purpose: the comparison ignores case. Layer paths are taken
  // relative to the directory of the annotation.
  std::string ann = make("tdx/TDX1_SAR__SSC.xml", tsx_annotation("tdx-1", "COMPLEX", 2));
  make("tdx/IMAGEDATA/IMAGE_HH_0.cos");
  make("tdx/IMAGEDATA/IMAGE_HH_1.cos");
  EXPECT_EQ(isTerrasar(ann.c_str()), 1);
  auto [ok, why] = with_reason([&](char **r) { return isTerrasar_ext(ann.c_str(), 1, r); });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(why, "<none>");

  // Detected data with complex required, one layer file missing.
  std::string det = make("det/TSX1_SAR__MGD.XML", tsx_annotation("TSX-1", "DETECTED", 2));
  make("det/IMAGEDATA/IMAGE_HH_0.cos");
  // The second argument asks for complex data. Checking goes on after the wrong data type, so the
  // reason also lists the missing layer file.
  std::tie(ok, why) = with_reason([&](char **r) { return isTerrasar_ext(det.c_str(), 1, r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Wrong data type!\nPolarimetric processing requires SLC data!\n"
                 "Data file (" +
                     file("det/IMAGEDATA/IMAGE_HH_1.cos") + ") does not exist!\n");
  // Without that demand the data type lines disappear, but the missing file alone still gives a
  // no.
  std::tie(ok, why) = with_reason([&](char **r) { return isTerrasar_ext(det.c_str(), 0, r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Data file (" + file("det/IMAGEDATA/IMAGE_HH_1.cos") + ") does not exist!\n");

  // A layer count far above the layers described: one line for the first
  // missing layer, not one per counted layer (and no endless run).
  std::string many = tsx_annotation("TSX-1", "COMPLEX", 1);
  // The text replaced is 18 characters long, 16 for the tag, one for the digit and one for the '<'
  // that ends the value.
  many.replace(many.find("<numberOfLayers>1<"), 18, "<numberOfLayers>2000000000<");
  std::string big = make("many/TSX1_SAR__SSC.xml", many);
  make("many/IMAGEDATA/IMAGE_HH_0.cos");
  std::tie(ok, why) = with_reason([&](char **r) { return isTerrasar_ext(big.c_str(), 1, r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Data file (" + file("many/???") +
                     "/??"
                     "?) does not exist!\n");

  // Missing or foreign mission, wrong extension, broken XML: no, no reason.
  std::string secret = make("secret.txt", "TSX-1");
  struct Case {
    std::string name, text;
  } cases[] = {
      {"nomission.xml", tsx_annotation("", "COMPLEX", 0)},
      {"other.xml", tsx_annotation("ERS-2", "COMPLEX", 0)},
      {"annotation.txt", tsx_annotation("TSX-1", "COMPLEX", 0)},
      {"broken.xml", "<level1Product><productInfo>"},
      {"entity.xml", tsx_annotation("&ext;", "COMPLEX", 0,
                                    "<!DOCTYPE level1Product [<!ENTITY ext SYSTEM \"file://" +
                                        secret + "\">]>\n")},
  };
  // All these annotations have no layers, so no missing data file can add a reason of its own.
  for (const auto &c : cases) {
    std::string name = make(c.name, c.text);
    std::tie(ok, why) = with_reason([&](char **r) { return isTerrasar_ext(name.c_str(), 1, r); });
    EXPECT_EQ(ok, 0) << c.name;
    EXPECT_EQ(why, "<none>") << c.name;
  }
  EXPECT_EQ(isTerrasar(file("missing.xml").c_str()), 0);
}

TEST_F(Recognize, Radarsat2) {
  std::string ann =
      make("rs2/product.xml", rs2_annotation("RADARSAT-2", "Complex", "HH VV HV VH", 4));
  for (const char *f : {"imagery_HH.tif", "imagery_VV.tif", "imagery_HV.tif", "imagery_VH.tif"})
    make(std::string("rs2/") + f);
  // Named without extension: ".xml" is added.
  auto [ok, why] =
      with_reason([&](char **r) { return isRadarsat2(file("rs2/product").c_str(), r); });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(why, "<none>");
  // The reason pointer is optional; null is accepted on success as well as in the failing calls
  // further down.
  EXPECT_EQ(isRadarsat2(ann.c_str(), nullptr), 1);

  // Complex, no known polarisation: yes without looking for files.
  std::string nopol = make("nopol/product.xml", rs2_annotation("radarsat-2", "COMPLEX", "XX", 0));
  EXPECT_EQ(isRadarsat2(nopol.c_str(), nullptr), 1);

  // Detected, two polarisations, one file missing.
  std::string det =
      make("det/product.xml", rs2_annotation("RADARSAT-2", "Magnitude Detected", "HH HV", 2));
  make("det/imagery_HH.tif");
  std::tie(ok, why) = with_reason([&](char **r) { return isRadarsat2(det.c_str(), r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "Wrong data type!\nPolarimetric processing requires SLC data!\n"
                 "Data file (" +
                     file("det/imagery_VV.tif") + ") does not exist!\n");

  // Another satellite is simply a different product, so the answer is no without a reason.
  std::string r1 = make("r1/product.xml", rs2_annotation("RADARSAT-1", "COMPLEX", "HH", 0));
  std::tie(ok, why) = with_reason([&](char **r) { return isRadarsat2(r1.c_str(), r); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(why, "<none>");
  EXPECT_EQ(isRadarsat2(file("nothing").c_str(), nullptr), 0);
  EXPECT_EQ(isRadarsat2(make("x.meta", "a").c_str(), nullptr), 0);
}

TEST_F(Recognize, Uavsar) {
  // Built from the library's own constant, so the test follows if the host changes.
  std::string host = std::string("; URL: http://") + UAVSAR_SERVICE_HOST + "/Release2/\n";
  EXPECT_EQ(isUAVSAR(make("a.ann", "Site = x\n" + host).c_str()), 1);
  EXPECT_EQ(isUAVSAR(make("b.ANN", host).c_str()), 1);
  EXPECT_EQ(isUAVSAR(make("c.ann", "Site = x\nnothing\n").c_str()), 0);
  // The right content under another extension is not enough.
  EXPECT_EQ(isUAVSAR(make("d.txt", host).c_str()), 0);
  EXPECT_EQ(isUAVSAR(file("missing.ann").c_str()), 0);
  // The host name across the border of the reader's blocks, no line ends.
  std::string filler(65536 - 5, 'z');
  EXPECT_EQ(isUAVSAR(make("e.ann", filler + UAVSAR_SERVICE_HOST).c_str()), 1);
}

// The workbench asks from several threads at once.
TEST_F(Recognize, ConcurrentCallsAgree) {
  std::string tsx = make("t/a.xml", tsx_annotation("TSX-1", "COMPLEX", 1));
  make("t/IMAGEDATA/IMAGE_HH_0.cos");
  std::string rs2 = make("r/product.xml", rs2_annotation("RADARSAT-2", "COMPLEX", "HH", 1));
  make("r/imagery_HH.tif");
  // One counter per thread, allocated before the threads start. Each thread writes only its own
  // element, so no lock is needed.
  std::vector<int> good(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Every pass adds 3 when all three answers are right, the last being a no for the other
      // product, so 50 passes give 150.
      for (int i = 0; i < 50; ++i)
        good[t] += isTerrasar(tsx.c_str()) + isRadarsat2(rs2.c_str(), nullptr) +
                   (isTerrasar(rs2.c_str()) == 0);
    });
  // All threads have to be joined before the counters are read, and before the local strings they
  // use by reference go away.
  for (auto &th : threads)
    th.join();
  for (int g : good)
    EXPECT_EQ(g, 150);
}
