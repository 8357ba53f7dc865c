// UAVSAR products: annotations with their data files (little-endian
// floats, compressed Stokes matrices with an AirSAR-style header), imported
// per product kind; the PolSAR amplitude ingest with rescaling.

#include "import_sar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "import_fixtures.h"
#include "test_temp_dir.h"
#include "uavsar_product.h"

using namespace qor_import_test;
using namespace qor_uavsar_test;

namespace {

class Uavsar : public testing::Test {
protected:
  // Declared before ann and out, which are built from it. The annotation lies in the same folder
  // as the data files the tests write.
  qor_test::TempDir dir;
  std::string ann = dir / "scene.ann";
  std::string out = dir / "out";

  // A PolSAR annotation of 2 x 3 MLC and GRD images and a 1 x 2 DAT file.
  void polsar() { write_polsar_product(dir.path().string(), ann); }

  // Runs the import on the annotation and returns its printed text. With a single product in the
  // list the result goes to out itself; with several, each gets a suffix such as _mlc, and the
  // tests choose the names they read accordingly.
  std::string run(const std::string &list, radiometry_t r, int amp_only = 0) {
    testing::internal::CaptureStdout();
    import_uavsar_ext(ann.c_str(), -99, -99, -99, -99, r, amp_only, list.c_str(), out.c_str());
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Uavsar, MlcBandsAndRadiometries) {
  polsar();
  run("MLC", r_AMP);
  Meta meta(meta_read((out + ".meta").c_str()));
  // Three powers give one band each and three complex products give two, real and imaginary: 3 + 3
  // * 2 = 9.
  EXPECT_EQ(meta->general->band_count, 9);
  EXPECT_STREQ(meta->general->bands,
               "C11,C22,C33,C12_real,C12_imag,C13_real,C13_imag,C23_real,C23_imag");
  ASSERT_NE(meta->calibration, nullptr);
  std::vector<float> img = read_be_floats(out + ".img");
  // Nine planes of 2 x 3 pixels follow one another, so band k starts at k * 6 in the checks below.
  ASSERT_EQ(img.size(), 9u * 6);
  for (int i = 0; i < 6; ++i) {
    // Only the first band changes under r_AMP: a power of 4 becomes 2 here, while C22 in the next
    // check keeps its power.
    EXPECT_FLOAT_EQ(img[i], std::sqrt(static_cast<float>(i + 1))); // C11 as amplitude
    EXPECT_EQ(img[6 + i], 10 + i + 1);                             // C22 as it is
    EXPECT_EQ(img[3 * 6 + i], 30 + i + 1);                         // C12 real
    EXPECT_EQ(img[4 * 6 + i], -(i + 1));                           // C12 imaginary
    EXPECT_EQ(img[8 * 6 + i], -(i + 1));                           // C23 imaginary
  }
  // MLC powers are gamma nought already: in decibels every real band.
  run("MLC", r_GAMMA_DB);
  Meta cal(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(cal->general->radiometry, r_GAMMA_DB);
  EXPECT_EQ(cal->general->no_data, -40.0f); // no power, in decibels
  img = read_be_floats(out + ".img");
  for (int i = 0; i < 6; ++i) {
    // The decibels come from the power in the file and not from the amplitude of the first run:
    // the fourth pixel, power 4, gives about 6.02 dB.
    EXPECT_NEAR(img[i], 10 * std::log10(i + 1.0), 1e-5);
    EXPECT_NEAR(img[2 * 6 + i], 10 * std::log10(20 + i + 1.0), 1e-5);
    // C12_real is one half of a complex product and not a power, so it stays as it is even when
    // decibels are asked for.
    EXPECT_EQ(img[3 * 6 + i], 30 + i + 1);
  }
}

TEST_F(Uavsar, ProductListsNameTheOutputs) {
  polsar();
  // Mixes cases and adds two products that cannot be delivered. SLC and the missing elevation
  // model are reported and passed over, and the other two are still written.
  const std::string printed = run("mlc,GRD,HGT,SLC", r_AMP);
  EXPECT_NE(printed.find("Ingest of SLC data is currently not supported!"), std::string::npos);
  EXPECT_NE(printed.find("Digital elevation model does not exist. Will skip the ingest."),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out + "_mlc.img"));
  // With several products in the list the bare name is not used, and the suffix is in lower case
  // whatever the case in the list.
  EXPECT_FALSE(std::filesystem::exists(out + ".img"));
  Meta grd(meta_read((out + "_grd.meta").c_str()));
  EXPECT_EQ(grd->general->band_count, 9);
  // GRD real files are copied as they are.
  EXPECT_EQ(read_be_floats(out + "_grd.img")[0], 1.0f);
}

TEST_F(Uavsar, AmplitudeIngestWithAndWithoutRescaling) {
  polsar();
  testing::internal::CaptureStdout();
  double range = 2.0;
  // A range factor without an azimuth factor does not rescale: the image keeps its 6 pixels and no
  // _unscale file appears. That check has to come before the rescaled run below, which leaves such
  // a file behind.
  ingest_uavsar_polsar_amp(ann.c_str(), out.c_str(), "MLC", &range, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(out + "_unscale.img"));
  Meta amp(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(amp->general->band_count, 1);
  EXPECT_STREQ(amp->general->bands, "AMP");
  const std::vector<float> img = read_be_floats(out + ".img");
  ASSERT_EQ(img.size(), 6u);
  // The fourth pixel is the root of power 4, as in the amplitude band of the full MLC import.
  EXPECT_FLOAT_EQ(img[3], 2.0f);

  run("GRD", r_AMP, 1);
  // GRD values pass through without the square root that MLC gets, also when the amplitude alone
  // is asked for.
  EXPECT_EQ(read_be_floats(out + ".img"), real_values(0, 6));

  double azimuth = 1.0;
  testing::internal::CaptureStdout();
  // With both factors given, the image is first written as _unscale and then resampled: 3 samples
  // * 2 = 6, while the 2 lines stay.
  ingest_uavsar_polsar_amp(ann.c_str(), out.c_str(), "MLC", &range, &azimuth);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Resampling with scale factors: 2.000000 range, 1.000000 azimuth.\n"),
            std::string::npos)
      << printed;
  EXPECT_TRUE(std::filesystem::exists(out + "_unscale.img"));
  Meta scaled(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(scaled->general->line_count, 2);
  EXPECT_EQ(scaled->general->sample_count, 6);
}

TEST_F(Uavsar, CompressedStokesMatrix) {
  polsar();
  // An AirSAR-style header of 50-byte records, data from byte 400.
  std::string header;
  // The numbers have to fit together: 2 samples of 10 bytes make a record of 20 bytes, and 20 such
  // records make the 400 bytes before the data.
  for (const std::string r :
       {"RECORD LENGTH IN BYTES = 20", "NUMBER OF HEADER RECORDS = 20",
        "NUMBER OF SAMPLES PER RECORD = 2", "NUMBER OF LINES IN IMAGE = 1",
        "JPL AIRCRAFT SAR PROCESSOR VERSION 1.0", "BYTE OFFSET OF FIRST DATA RECORD = 400"}) {
    // A copy, as the loop variable is const and every text must be padded with blanks to 50
    // characters to keep the records aligned.
    std::string rec = r;
    rec.resize(50, ' ');
    header += rec;
  }
  header.resize(400, ' ');
  // The lengths are passed explicitly because the bytes contain zeros, at which a plain C string
  // would end. Each pixel takes 10 bytes.
  const std::string pixels =
      std::string(10, '\0') + std::string("\x01\x7f\x7f\x00\x00\x81\x00\x00\x00\x00", 10);
  write_text(dir / "s.dat", header + pixels);
  run("DAT", r_AMP);
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(meta->general->band_count, 9);
  EXPECT_STREQ(meta->general->bands, "AMP,GAMMA-AMP-HH,GAMMA-PHASE-HH,GAMMA-AMP-HV,GAMMA-PHASE-HV,"
                                     "GAMMA-AMP-VH,GAMMA-PHASE-VH,GAMMA-AMP-VV,GAMMA-PHASE-VV");
  const std::vector<float> img = read_be_floats(out + ".img");
  ASSERT_EQ(img.size(), 18u);
  // The first pixel is all zero bytes, so its scale is 1 and P = 1 * (0/254 + 1.5) = 1.5; the band
  // holds its root.
  EXPECT_FLOAT_EQ(img[0], std::sqrt(1.5f));
  // Second pixel: P = 2 (127/254 + 1.5) = 4, s = 4; HH = (4, 0), HV = (0, -4).
  EXPECT_FLOAT_EQ(img[1], 2.0f);
  // Two pixels per band put the second pixel of band k at 2 * k + 1. HH = (4, 0) gives 4 * 4 + 0 =
  // 16, so this band holds the squared magnitude and not 4.
  EXPECT_FLOAT_EQ(img[2 + 1], 16.0f);
  EXPECT_FLOAT_EQ(img[4 + 1], 0.0f);
  EXPECT_FLOAT_EQ(img[6 + 1], 16.0f);
  // HV = (0, -4) points straight down the imaginary axis, hence a phase of minus a quarter turn.
  EXPECT_FLOAT_EQ(img[8 + 1], static_cast<float>(-M_PI / 2));

  // Without the processor version the header is refused.
  write_text(dir / "s.dat", std::string(400, ' ') + pixels);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_uavsar_ext(ann.c_str(), -99, -99, -99, -99, r_AMP, 0, "DAT", out.c_str());
      },
      testing::ExitedWithCode(1), "has no processor version in its header");
}

TEST_F(Uavsar, InsarProducts) {
  std::string a = fixture("insar.ann");
  // Shrinks the slant range image to 2 lines of 3 samples, so the six values written below fill a
  // whole file.
  a = replace_one(a, "= 5000", "= 2");
  a = replace_one(a, "= 3300", "= 3");
  // The annotation names none.cor, but the file is never written; the import must warn about it
  // and carry on.
  a += key("Slant Range Amplitude of Pass 1", "p1.amp") +
       key("Slant Range Interferogram", "pair.int") + key("Slant Range Correlation", "none.cor");
  write_text(ann, a);
  write_floats(dir / "p1.amp", real_values(0, 6), false);
  write_floats(dir / "pair.int", complex_values(0, 6), false);

  // The returned name belongs to the caller and is released with FREE, which the deleter takes
  // care of even if a check fails.
  std::unique_ptr<char, void (*)(void *)> type(check_data_type(ann.c_str()),
                                               [](void *p) { FREE(p); });
  EXPECT_STREQ(type.get(), "InSAR"); // "RPI"
  int n = 0;
  char **names = get_uavsar_products("all", "InSAR", &n);
  std::string joined;
  for (int i = 0; i < n; ++i)
    joined += std::string(i ? "," : "") + names[i];
  // The caller owns both the names and the array, so each name is freed before the array that
  // points to it. The bound is the nine names expected for InSAR.
  for (int i = 0; i < 9; ++i)
    FREE(names[i]);
  FREE(names);
  EXPECT_EQ(joined, "AMP,INT,UNW,COR,AMP_GRD,INT_GRD,UNW_GRD,COR_GRD,HGT_GRD");
  // The list comes first, the data type second: a list of two names gives
  // two products whatever the data type's name is.
  names = get_uavsar_products("MLC, GRD", "PolSAR", &n);
  // An ASSERT, because the next lines index the array and would read past its names if fewer came
  // back.
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(names[0], "MLC");
  // The blank after the comma in the list must not become part of the name.
  EXPECT_STREQ(names[1], "GRD");
  // The array ends with a null pointer, so it can be walked without the count.
  for (int i = 0; names[i]; ++i)
    FREE(names[i]);
  FREE(names);

  const std::string printed = run("AMP,INT,COR", r_AMP);
  EXPECT_NE(printed.find("Slant range correlation image does not exist."), std::string::npos);
  // Only pass 1: one band, named after its pass.
  Meta amp(meta_read((out + "_amp.meta").c_str()));
  EXPECT_EQ(amp->general->band_count, 1);
  EXPECT_STREQ(amp->general->bands, "AMP1");
  EXPECT_EQ(read_be_floats(out + "_amp.img"), real_values(0, 6));
  Meta in(meta_read((out + "_int.meta").c_str()));
  EXPECT_STREQ(in->general->bands, "INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE");
  const std::vector<float> img = read_be_floats(out + "_int.img");
  ASSERT_EQ(img.size(), 12u);
  // The third sample is (3, -3): an amplitude of about 4.24 in the first plane and a phase of
  // -pi/4 at the same place in the second, 6 values further on.
  EXPECT_FLOAT_EQ(img[2], static_cast<float>(std::hypot(3.0, -3.0)));
  EXPECT_FLOAT_EQ(img[6 + 2], static_cast<float>(std::atan2(-3.0, 3.0)));

  // The metadata path applies the same rule as the import: products whose files exist get an .xml,
  // and the missing correlation is left out without ending the run.
  read_meta_uavsar(ann.c_str(), out.c_str());
  EXPECT_TRUE(std::filesystem::exists(out + "_amp.xml"));
  EXPECT_TRUE(std::filesystem::exists(out + "_int.xml"));
  EXPECT_FALSE(std::filesystem::exists(out + "_cor.xml"));
}

TEST_F(Uavsar, GroundRangeAmplitudesOfBothPasses) {
  std::string a = fixture("insar.ann");
  // These are the ground range dimensions; InsarProducts changes a different pair of numbers for
  // the slant range images.
  a = replace_one(a, "= 2000", "= 2");
  a = replace_one(a, "= 3000", "= 3");
  a += key("Ground Range Amplitude of Pass 1", "p1.grd") +
       key("Ground Range Amplitude of Pass 2", "p2.grd");
  write_text(ann, a);
  write_floats(dir / "p1.grd", real_values(0, 6), false);
  write_floats(dir / "p2.grd", real_values(1, 6), false);

  // Alone (the bare output name) and within the full list (suffixed).
  for (const auto &[list, img] :
       {std::pair<std::string, std::string>{"AMP_GRD", out}, {"ALL", out + "_amp_grd"}}) {
    SCOPED_TRACE(list);
    // In the run with ALL, the other products have no files in the folder, and the two amplitudes
    // must still be imported.
    run(list, r_AMP);
    Meta amp(meta_read((img + ".meta").c_str()));
    EXPECT_EQ(amp->general->band_count, 2);
    EXPECT_STREQ(amp->general->bands, "AMP1,AMP2");
    // The passes are stored as whole planes one after the other, pass 1 first, in the order of the
    // band names.
    std::vector<float> want = real_values(0, 6), second = real_values(1, 6);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(read_be_floats(img + ".img"), want);
  }
}

// An annotation whose data files are all missing (the annotation alone) is
// no product: the import and the metadata-only path end with the files
// that were looked for, and write nothing. One product that is there is
// enough: the missing one is only warned about.
TEST_F(Uavsar, AnnotationAloneIsRefusedWithTheMissingFiles) {
  // This annotation names data files, none of which exist yet; two of their paths are kept for the
  // messages and for the last part of the test.
  write_text(ann, fixture("insar_v22.ann"));
  const std::string missing_int = dir / "rosamond_int.int";
  const std::string missing_amp = dir / "rosamond_1.amp";
  for (const char *list : {"ALL", "INT", "AMP,INT", "HGT,INT_GRD_KMZ"}) {
    SCOPED_TRACE(list);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_uavsar(ann.c_str(), 0, 0, -99, -99, r_AMP, list, out.c_str());
        },
        testing::ExitedWithCode(1),
        std::string("None of the UAVSAR products asked for \\(") + list + "\\) could be imported");
  }
  // A refusal lists one line per product, in the order asked for, with the full path that was
  // tried.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_uavsar(ann.c_str(), 0, 0, -99, -99, r_AMP, "AMP,INT", out.c_str());
      },
      testing::ExitedWithCode(1),
      "AMP: missing data file " + missing_amp + "\n  INT: missing data file " + missing_int);
  // A product without an entry in the annotation gets a message of its own, as there is no path to
  // report.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_uavsar(ann.c_str(), 0, 0, -99, -99, r_AMP, "COR", out.c_str());
      },
      testing::ExitedWithCode(1), "COR: the annotation names no data file for it");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_meta_uavsar(ann.c_str(), out.c_str());
      },
      testing::ExitedWithCode(1),
      "could be described from\n.*scene.ann:\n  AMP: missing data file");
  // The children above share this folder, so anything they had written would be counted here. It
  // has to be checked before the test adds a data file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1); // the annotation

  // One file turns the refusal into an import. The list is the one refused above, and the
  // interferogram is now just a warning.
  write_floats(missing_amp, real_values(0, 6), false);
  const std::string printed = run("AMP,INT", r_AMP);
  EXPECT_NE(printed.find("Slant range interferogram does not exist."), std::string::npos);
  Meta amp(meta_read((out + "_amp.meta").c_str()));
  EXPECT_EQ(amp->sar->look_direction, 'L');
  EXPECT_DOUBLE_EQ(amp->sar->pulse_duration, 40e-6);
  EXPECT_EQ(read_be_floats(out + "_amp.img"), real_values(0, 6));
  EXPECT_FALSE(std::filesystem::exists(out + "_int.img"));
}

TEST_F(Uavsar, FatalNamesAndAnnotations) {
  // The name starts with a valid type, so a comparison of the prefix alone would accept it.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        uavsar_type_name_to_enum("MLCX");
      },
      testing::ExitedWithCode(1), "No such uavsar type name: MLCX");
  // The annotation is readable but has no key that tells the kind of product, and guessing one is
  // not allowed.
  write_text(ann, key("Site Description", "nowhere"));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        check_data_type(ann.c_str());
      },
      testing::ExitedWithCode(1), "Failed to detect type of UAVSAR data in");
  polsar();
  // Five floats are 20 bytes, one value short of the 24 that 2 lines of 3 samples need.
  write_floats(dir / "s_HHHH.mlc", real_values(0, 5), false);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_uavsar(ann.c_str(), 0, 0, -99, -99, r_AMP, "MLC", out.c_str());
      },
      testing::ExitedWithCode(1), "does not hold the 2 lines of 3 samples");
  // A size that is none, or one no file holds (2 x 2e9 samples of a few
  // bytes), ends the import before anything is sized by it.
  for (const auto &[from, to, message] :
       {std::tuple<std::string, std::string, std::string>{
            "= 2\nmlc_pwr.set_cols", "= 0\nmlc_pwr.set_cols",
            "gives no image size for its MLC product \\(0 lines of 3 samples\\)"},
        {"mlc_pwr.set_cols                        (pixels)        = 3\n",
         "mlc_pwr.set_cols                        (pixels)        = 2000000000\n",
         "s_HHHH.mlc does not hold the 2 lines of 2000000000 samples"}}) {
    SCOPED_TRACE(to);
    // The texts to replace span the line end or the whole line, which ties them to the MLC entry,
    // as "= 2" alone could match elsewhere. In the first case the data file is still too short, so
    // the message shows that the image size is checked first.
    write_text(ann, replace_one(read_file(ann), from, to));
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_uavsar(ann.c_str(), 0, 0, -99, -99, r_AMP, "MLC", out.c_str());
        },
        testing::ExitedWithCode(1), message);
    // Brings back the annotation for the next case, whose text is searched for in the original. As
    // polsar() also writes the data files again, the short one has to be put back after it.
    polsar();
    write_floats(dir / "s_HHHH.mlc", real_values(0, 5), false);
  }
}

} // namespace
