// The configuration checks: every fatal finding, the warnings and repairs,
// the default pixel sizes of geocoding and the polarimetry and terrain
// correction checks of an input.

#include "qor_convert.h"

#include "test_temp_dir.h"
#include "workflow_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using qor_test::ConfigPtr;
using qor_test::read_text_file;
using qor_test::TempDir;
using qor_test::write_text_file;
using ::testing::HasSubstr;

// A record with every step off, built from an empty configuration file.
ConfigPtr blank(const TempDir &dir) {
  const std::string path = dir / "blank.cfg";
  write_text_file(path, "");
  // The empty file is rewritten on each call, so a test can ask for a fresh record per case in one
  // folder. Ownership passes to the ConfigPtr at once.
  return ConfigPtr(read_convert_config(path.c_str()));
}

// Replaces a heap string of the record: the old text goes to free, so the field must be null or
// come from malloc or calloc. The new block has 1300 zeroed bytes beyond the text, which leaves
// room for a longer value to be written in place. After set(field, "") that is 1299 characters and
// the terminator. The value arrives as a std::string made before the free, so it may be built from
// the field itself.
void set(char *&field, const std::string &value) {
  std::free(field);
  field = static_cast<char *>(std::calloc(value.size() + 1300, 1));
  std::strcpy(field, value.c_str());
}

// Lets a unique_ptr release a record through meta_free instead of delete, so that it also goes
// when an ASSERT leaves a test early.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

// Writes "<base>.meta" (and an empty "<base>.img" when asked).
void write_meta(const std::string &base, const std::function<void(meta_parameters *)> &fill,
                bool with_img = true) {
  MetaPtr meta(raw_init());
  // The type is set before fill runs, so fill can replace it: ceos_polarimetric turns it into
  // COMPLEX_REAL32.
  meta->general->data_type = REAL32;
  fill(meta.get());
  meta_write(meta.get(), (base + ".meta").c_str());
  if (with_img)
    write_text_file(base + ".img", "");
}

// Gives a record the SAR block that the polarimetry and terrain correction checks look at. The
// block has to be created first, because the polarisation is stored inside it. The radiometry
// starts as amplitude; a caller that needs another one sets it after this call, as the "sigma"
// product does.
void sar_meta(meta_parameters *m, image_data_type_t type, const char *pol, int bands) {
  m->sar = meta_sar_init();
  m->general->image_data_type = type;
  std::strcpy(m->sar->polarization, pol);
  m->general->band_count = bands;
  m->general->radiometry = r_AMP;
}

// One refusal: setup turns a blank record into the faulty one, and message is a part of the text
// expected before the exit. Messages that go on with a path of the temporary folder are cut off
// before it.
struct FatalCase {
  const char *message;
  std::function<void(convert_config *, const TempDir &)> setup;
};

// Runs check_config in a child process for each faulty record and looks at three things: the exit
// code 1, the message, and the word left in the status file. Each setup switches on just what its
// refusal needs, since another finding reported earlier would end the child with a different text.
TEST(ConfigChecks, EveryFatalFinding) {
  TempDir dir;
  // The base name with both a .raw and a .ldr beside it is what the "ceos (1)" case needs to be
  // taken for Level 0 data. The files are empty, so their presence and names have to be enough.
  const std::string same = dir / "scene";
  write_text_file(same + ".raw", "");
  write_text_file(same + ".ldr", "");
  write_text_file(dir / "dem.tif", "");
  // The lambdas that capture by reference use the local name above, so the list must not outlive
  // this test body.
  const std::vector<FatalCase> cases = {
      {"Input and Output names are the same: ",
       [&](convert_config *c, auto &) {
         c->general->import = 1;
         set(c->general->in_name, same);
         set(c->general->out_name, same);
       }},
      {"You selected CEOS Level 1 import, however the input file appears to be Level 0:\n  ",
       [&](convert_config *c, auto &) {
         set(c->import->format, "ceos (1)");
         set(c->general->in_name, same);
       }},
      {"No changes in radiometry allowed when processing PolSARPro matrices\n",
       [](convert_config *c, auto &) {
         set(c->import->format, "POLSARPRO");
         // Calibration has to be on as well: the refusal concerns a change of radiometry, here to
         // SIGMA, for a matrix input.
         c->general->calibration = 1;
         set(c->calibrate->radiometry, "SIGMA");
       }},
      {"Selected import format not supported\n",
       [](convert_config *c, auto &) {
         c->general->import = 1;
         set(c->import->format, "JPEG");
       }},
      {"Selected radiometry not supported\n",
       [](convert_config *c, auto &) {
         c->general->import = 1;
         set(c->import->radiometry, "DECIBEL");
       }},
      {"Calibration of UAVSAR Stokes matrix data not supported!\n",
       [](convert_config *c, auto &) {
         c->general->import = c->general->calibration = 1;
         set(c->import->format, "UAVSAR");
         set(c->import->uavsar, "DAT");
       }},
      {"Look up table file does not exist\n",
       [](convert_config *c, const TempDir &d) {
         c->general->import = 1;
         set(c->import->lut, d / "none.lut");
       }},
      {"Terrain correction of airsar data is not supported.\n",
       [](convert_config *c, auto &) {
         c->general->import = c->general->terrain_correct = 1;
         set(c->import->format, "airsar");
       }},
      {"Terrain correction of GeoTIFFs is not supported.\n",
       [](convert_config *c, auto &) {
         c->general->import = c->general->terrain_correct = 1;
         set(c->import->format, "GEOTIFF");
       }},
      {"Only single look complex data stored as amplitude and phase can be multilooked.\n",
       [](convert_config *c, auto &) {
         // The chained assignment switches on import, complex storage and multilooking together.
         // Data kept complex are not stored as amplitude and phase, which is the form the message
         // asks for.
         c->general->import = c->import->complex_slc = c->import->multilook_slc = 1;
       }},
      {"External command does not contain the {Input} placeholder.",
       [](convert_config *c, auto &) {
         // The three external command cases name one placeholder, none, and the other one. Their
         // texts cannot stand in for each other: the singular message has " placeholder." right
         // after {Input}, while the one for both has a line break there.
         c->general->external = 1;
         set(c->external->cmd, "tool {Output}");
       }},
      {"External command does not contain the {Input}\nand {Output} placeholders.",
       [](convert_config *c, auto &) {
         c->general->external = 1;
         set(c->external->cmd, "tool");
       }},
      {"External command does not contain the {Output} placeholder.",
       [](convert_config *c, auto &) {
         c->general->external = 1;
         set(c->external->cmd, "tool {Input}");
       }},
      {"Cannot perform SAR Processing on AirSAR data.\n",
       [](convert_config *c, auto &) {
         c->general->sar_processing = 1;
         set(c->import->format, "AIRSAR");
       }},
      {"Cannot perform SAR Processing on UAVSAR data.\n",
       [](convert_config *c, auto &) {
         c->general->sar_processing = 1;
         set(c->import->format, "UAVSAR");
       }},
      {"Selected radiometry not supported\n",
       [](convert_config *c, auto &) {
         // The text is the same as for a bad import radiometry. Import stays off here, so the
         // finding has to come from the value in the sar_processing block.
         c->general->sar_processing = 1;
         set(c->sar_processing->radiometry, "DECIBEL");
       }},
      {"Selected values not supported\n",
       [](convert_config *c, auto &) {
         c->general->raster_stats = 1;
         set(c->raster_stats->values, "look");
       }},
      {"More than one polarimetric processing scheme selected.\n"
       "Only one of these options may be selected at a time.\n",
       [](convert_config *c, auto &) {
         // Two schemes at once, which exclude each other.
         c->general->polarimetry = c->polarimetry->pauli = c->polarimetry->freeman_durden = 1;
       }},
      {"No polarimetric processing selected.\n",
       [](convert_config *c, auto &) {
         // The lee_preserving flag does not count as a polarimetric selection by itself. The
         // Faraday correction does, as a case of the repairs test shows.
         c->general->polarimetry = c->polarimetry->lee_preserving = 1;
       }},
      {"A DEM was not selected.\n",
       [](convert_config *c, auto &) { c->general->terrain_correct = 1; }},
      {"Reference DEM file '",
       [](convert_config *c, const TempDir &d) {
         // No file of this name is written, with or without an extension.
         c->general->terrain_correct = 1;
         set(c->terrain_correct->dem, d / "nodem");
       }},
      {"Polarimetric decompositions can't be radiometrically terrain corrected!\nIn order to "
       "produce a radiometrically terrain corrected product, the matrix files should be "
       "radiometrically terrain corrected prior to generating a polarimetric decomposition.\n",
       [](convert_config *c, const TempDir &d) {
         // The DEM name has no extension while the folder holds dem.tif, a form that the repairs
         // test shows to be accepted. The missing DEM message therefore does not get in the way of
         // the one about radiometric correction.
         c->general->terrain_correct = c->terrain_correct->do_radiometric = 1;
         set(c->terrain_correct->dem, d / "dem");
         set(c->import->image_data_type, "POLARIMETRIC_DECOMPOSITION");
       }},
      {"Polarimetric segmentations can't",
       [](convert_config *c, const TempDir &d) {
         // For the three polarimetric image types the cases match the whole text, its beginning
         // and its end in turn, so the word that names the type is seen in both places where it
         // occurs.
         c->general->terrain_correct = c->terrain_correct->do_radiometric = 1;
         set(c->terrain_correct->dem, d / "dem");
         set(c->import->image_data_type, "POLARIMETRIC_SEGMENTATION");
       }},
      {"prior to generating a polarimetric parameter.\n",
       [](convert_config *c, const TempDir &d) {
         c->general->terrain_correct = c->terrain_correct->do_radiometric = 1;
         set(c->terrain_correct->dem, d / "dem");
         set(c->import->image_data_type, "POLARIMETRIC_PARAMETER");
       }},
      {"MASK file '",
       [](convert_config *c, const TempDir &d) {
         // The DEM exists, so the mask is the one file that cannot be found.
         c->general->terrain_correct = 1;
         set(c->terrain_correct->dem, d / "dem.tif");
         set(c->terrain_correct->mask, d / "nomask");
       }},
      {"Projection parameter file '",
       [](convert_config *c, const TempDir &d) {
         c->general->geocoding = 1;
         // An explicit pixel size keeps the case apart from the choice of a default, which
         // DefaultPixelSizeOfGeocoding covers.
         c->geocoding->pixel = 10;
         set(c->geocoding->projection, d / "none.proj");
       }},
      {"Selected datum not supported\n",
       [](convert_config *c, auto &) {
         c->general->geocoding = 1;
         c->geocoding->pixel = 10;
         set(c->geocoding->projection, "UTM");
         set(c->geocoding->datum, "OSGB36");
       }},
      {"Selected resampling method not supported\n",
       [](convert_config *c, auto &) {
         c->general->geocoding = 1;
         // The size must be small enough to pass as degrees: 0.0001 degrees is about 11 m on the
         // ground. With 10, as in the UTM cases, the message about degrees could come instead of
         // the one about resampling.
         c->geocoding->pixel = 0.0001; // degrees
         set(c->geocoding->projection, "latlon");
         set(c->geocoding->resampling, "CUBIC");
       }},
      {"is read in degrees for lat/long\noutput (projection = geographic)",
       [](convert_config *c, auto &) {
         c->general->geocoding = 1;
         // One degree is about 111 km, so a 1 meant as metres is caught here.
         c->geocoding->pixel = 1;
         set(c->geocoding->projection, "geographic");
       }},
      {"Export format jpeg holds byte values: \"byte conversion = none\"",
       [](convert_config *c, auto &) {
         c->general->export_ = 1;
         set(c->export_->format, "jpeg");
         set(c->export_->byte, "none");
       }},
      {"Selected export format (BMP) not supported\n",
       [](convert_config *c, auto &) {
         c->general->export_ = 1;
         set(c->export_->format, "BMP");
       }},
      {"Selected scaling method (LINEAR) not supported\n",
       [](convert_config *c, auto &) {
         c->general->export_ = 1;
         set(c->export_->byte, "LINEAR");
       }},
      {"Export format 'POLSARPRO' requires the same format as input format!\n",
       [](convert_config *c, auto &) {
         // The import format is left as the blank record has it, which is not POLSARPRO, so input
         // and output formats differ.
         c->general->export_ = 1;
         set(c->export_->format, "POLSARPRO");
       }},
      {"Exporting as RGB was selected, but no values for each RGB\n",
       [](convert_config *c, auto &) {
         // All three channels are ignored, in mixed case, so the RGB export has no band left to
         // show.
         c->general->export_ = 1;
         set(c->export_->rgb, "ignore,IGNORE,ignore");
       }},
      {"More than one color export mode was selected (rgb banding, truecolor\n"
       "or falsecolor)  Only one of these options may be selected at a time.\n",
       [](convert_config *c, auto &) {
         set(c->export_->rgb, "HH,HV,VV");
         // No processing step is switched on in this case, yet the colour mode conflict is
         // expected and not the message about missing processing. The conflict must therefore be
         // reported first.
         c->export_->falsecolor = 1;
       }},
      {"Invalid configuration file found (my.cfg) or no processing\nis enabled",
       [](convert_config *, auto &) {}},
  };
  const std::string status = dir / "run.status";
  for (const FatalCase &fc : cases) {
    SCOPED_TRACE(fc.message);
    // A new record for each case, so that no setting carries over from the one before.
    ConfigPtr cfg = blank(dir);
    fc.setup(cfg.get(), dir);
    // The previous child left its own "Error" in this file. Without the removal a child that wrote
    // no status would still pass the comparison below.
    std::filesystem::remove(status);
    // EXPECT_EXIT matches the child's standard error, so standard output is sent there too. The
    // flush comes first: text still buffered from the parent would otherwise land in the matched
    // output. The status file is set inside the child, which leaves the test process without one.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          set_status_file(status.c_str());
          check_config("my.cfg", cfg.get());
        },
        ::testing::ExitedWithCode(1), HasSubstr(fc.message));
    // The child is gone by now, so its status can be seen through the file alone. The comparison
    // is exact, with no line break after the word.
    EXPECT_EQ(read_text_file(status), "Error");
  }
}

// One record that check_config accepts: setup prepares it, check looks at the fields afterwards,
// and output is searched in what was printed. An empty output matches any text, so such a case
// makes no demand on the messages.
struct RepairCase {
  const char *what;
  std::function<void(convert_config *)> setup;
  std::function<void(const convert_config *)> check;
  const char *output; // a text the run prints, or empty
};

// Runs check_config in the test process itself, because the changes it makes to the record have to
// be seen afterwards. A fatal finding would end the whole test program here, not just fail one
// case.
TEST(ConfigChecks, WarningsAndRepairs) {
  TempDir dir;
  write_text_file(dir / "dem.tif", "");
  write_text_file(dir / "mask.img", "");
  // The extension is left out on purpose: the check has to find dem.tif from this name. The mask
  // is named in the same way and stands for mask.img.
  const std::string dem = dir / "dem";
  const std::string matrix = dir / "C2";
  std::filesystem::create_directory(matrix);
  // A C2 matrix is Hermitian, so four files describe it: two real diagonal elements, and the real
  // and imaginary parts of the one element off the diagonal. They are empty, since the cases need
  // the folder to be recognised and read no pixels.
  for (const char *element : {"C11", "C12_real", "C12_imag", "C22"}) {
    write_text_file(matrix + "/" + element + ".bin", "");
    write_text_file(matrix + "/" + element + ".bin.hdr", "");
  }
  const std::vector<RepairCase> cases = {
      {"UAVSAR calibration to GAMMA is switched off, announced",
       [](convert_config *c) {
         c->general->import = c->general->calibration = 1;
         set(c->import->format, "UAVSAR");
         set(c->calibrate->radiometry, "GAMMA");
       },
       [](auto c) { EXPECT_EQ(c->general->calibration, 0); }, "Calibration is switched off."},
      {"internal input needs no import",
       [](convert_config *c) {
         // Export is on as well, so that a step is left once import has been switched off. A
         // record without any step is refused, as the last fatal case shows. The external command
         // and c2p cases have export on for the same reason.
         c->general->import = c->general->export_ = 1;
         set(c->import->format, "QOR");
       },
       [](auto c) { EXPECT_EQ(c->general->import, 0); }, ""},
      {"an empty external command is ignored",
       [](convert_config *c) { c->general->external = c->general->export_ = 1; },
       [](auto c) { EXPECT_EQ(c->general->external, 0); },
       "No external command specified.  Ignored.\n"},
      {"level 0 processing is announced", [](convert_config *c) { c->general->sar_processing = 1; },
       [](auto c) { EXPECT_EQ(c->general->sar_processing, 1); },
       "Processing from level 0 is not fully tested yet!\n"},
      {"c2p of a non-complex input is switched off",
       [](convert_config *c) {
         c->general->c2p = c->general->export_ = 1;
         set(c->general->in_name, "scene.tif");
       },
       [](auto c) { EXPECT_EQ(c->general->c2p, 0); },
       "Input data is not complex.  c2p flag ignored.\n"},
      {"c2p of an .img input stays",
       [](convert_config *c) {
         // No scene.IMG is written, so the name alone decides, and its extension counts in upper
         // case too.
         c->general->c2p = c->general->export_ = 1;
         set(c->general->in_name, "scene.IMG");
       },
       [](auto c) { EXPECT_EQ(c->general->c2p, 1); },
       "SLC ingest with c2p is still underdevelopment.\n"},
      {"Faraday correction alone is a polarimetric selection",
       [&](convert_config *c) {
         c->general->polarimetry = c->general->export_ = 1;
         // No decomposition is chosen here; the Faraday setting has to be enough to keep the
         // polarimetry step on.
         c->polarimetry->faraday_fix = FARADAY_FIX_MEAN;
         set(c->general->in_name, matrix); // a PolSARpro matrix folder
       },
       [](auto c) { EXPECT_EQ(c->general->polarimetry, 1); }, ""},
      {"a mask wins over the automatic water mask",
       [&](convert_config *c) {
         // The repair is in the behaviour, not in the record: the message says that the water mask
         // is ignored, but the flag is still 1 afterwards.
         c->general->terrain_correct = c->terrain_correct->auto_mask_water = 1;
         set(c->terrain_correct->dem, dem);
         set(c->terrain_correct->mask, dir / "mask");
       },
       [](auto c) { EXPECT_EQ(c->terrain_correct->auto_mask_water, 1); },
       "Ignoring auto water mask -- will use the mask provided.\n"},
      {"Cloude-Pottier geocodes with the nearest neighbour",
       [&](convert_config *c) {
         c->general->geocoding = 1;
         c->geocoding->pixel = 30;
         set(c->geocoding->projection, "utm");
         // Classes cannot be averaged: blending class 2 with class 4 would give 3, a class that
         // neither pixel has. The blank record asks for BILINEAR, as the expected text shows, so
         // the method has to be changed.
         c->general->polarimetry = c->polarimetry->cloude_pottier = 1;
         set(c->general->in_name, matrix);
       },
       [](auto c) { EXPECT_STREQ(c->geocoding->resampling, "NEAREST_NEIGHBOR"); },
       "Changing resampling method from BILINEAR to NEAREST_NEIGHBOR.\n"},
      {"a segmentation geocodes with the nearest neighbour",
       [](convert_config *c) {
         // Here the segmentation comes from the import settings and no polarimetry step is on. The
         // bicubic method is an explicit choice, and it is overruled all the same.
         c->general->geocoding = 1;
         c->geocoding->pixel = 30;
         set(c->geocoding->projection, "utm");
         set(c->import->image_data_type, "POLARIMETRIC_SEGMENTATION");
         set(c->geocoding->resampling, "bicubic");
       },
       [](auto c) { EXPECT_STREQ(c->geocoding->resampling, "NEAREST_NEIGHBOR"); },
       "Input is a polarimetric segmentation that requires nearest neighbor"},
      {"terrain correction ignores the average height",
       [&](convert_config *c) {
         c->general->geocoding = c->general->terrain_correct = 1;
         set(c->terrain_correct->dem, dem);
         c->geocoding->pixel = 30;
         // The height stays in the record; the user is just told that it will have no effect.
         c->geocoding->height = 100;
         set(c->geocoding->projection, "utm");
       },
       [](auto c) { EXPECT_EQ(c->geocoding->height, 100); },
       "Since terrain correction is being applied, qor_geocode will ignore the\n"},
      {"export to the internal format is no export",
       [](convert_config *c) {
         // Geocoding is the step that remains after export is switched off. The format is given in
         // lower case, so the comparison has to ignore case.
         c->general->export_ = c->general->geocoding = 1;
         c->geocoding->pixel = 30;
         set(c->geocoding->projection, "utm");
         set(c->export_->format, "qor");
       },
       [](auto c) { EXPECT_EQ(c->general->export_, 0); }, ""},
      {"GeoTIFF without byte conversion gets NONE",
       [](convert_config *c) {
         c->general->export_ = 1;
         set(c->export_->byte, "");
       },
       [](auto c) { EXPECT_STREQ(c->export_->byte, "NONE"); }, ""},
      {"a coloured polarimetric parameter scales by sigma",
       [](convert_config *c) {
         // MINMAX is set explicitly, so a SIGMA found afterwards is a replacement and not a
         // default. The case has both the parameter type and a colour map.
         c->general->export_ = 1;
         set(c->export_->byte, "MINMAX");
         set(c->import->image_data_type, "POLARIMETRIC_PARAMETER");
         set(c->import->polsarpro_colormap, "jet.pal");
       },
       [](auto c) { EXPECT_STREQ(c->export_->byte, "SIGMA"); }, ""},
  };
  for (const RepairCase &rc : cases) {
    SCOPED_TRACE(rc.what);
    ConfigPtr cfg = blank(dir);
    rc.setup(cfg.get());
    testing::internal::CaptureStdout();
    // This is an EXPECT on purpose: an ASSERT would leave the test with the capture still running,
    // and googletest allows one capture of standard output at a time.
    EXPECT_EQ(check_config("my.cfg", cfg.get()), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    rc.check(cfg.get());
    EXPECT_THAT(out, HasSubstr(rc.output));
  }
}

// The product files of a CEOS scene whose leader record is given as the
// ".meta" of the leader's base name (where the metadata reader looks first).
// A CEOS data file as far as its first line's prefix: a 720-byte file
// descriptor, then a signal data record whose polarisation codes (0 H, 1 V)
// sit 40 and 42 bytes after its 12-byte header. The tag's letters give them.
std::string ceos_data_file(const std::string &tag) {
  // 916 zero bytes in all. A tag that is not two letters long leaves the polarisation codes at
  // zero, which reads as HH.
  std::string file(720 + 12 + 184, '\0');
  // Stores a 32-bit number with its highest byte first, the byte order of CEOS records. For
  // example 720 is 0x2D0 and becomes the bytes 00 00 02 D0.
  const auto be32 = [&](std::size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  // The record length is the last four bytes of a 12-byte record header, hence offset 8. A length
  // counts the header too: the descriptor says 720, and the data record, which starts right behind
  // it, says 12 + 184 = 196.
  be32(8, 720);
  be32(720 + 8, 12 + 184);
  // Each code is a two-byte number, and the + 1 picks its low byte. For "VH" byte 773 becomes 1
  // and byte 775 stays 0.
  if (tag.size() == 2)
    for (int i = 0; i < 2; ++i)
      file[720 + 12 + 40 + 2 * i + 1] = tag[i] == 'V' ? 1 : 0;
  return file;
}

// Writes a leader, its data files and the ".meta" that stands for the leader's contents. Tags are
// matched to data files by position; a data file beyond the end of the tags gets an empty one. The
// leader itself holds a plain word, so what a test wants read from it has to go through fill.
void ceos_scene(const std::string &leader, const std::vector<std::string> &data,
                const std::function<void(meta_parameters *)> &fill,
                const std::vector<std::string> &tags = {}) {
  write_text_file(leader, "leader");
  // The image type is set before the caller's fill runs, so that fill can still change it.
  auto with_type = [fill](meta_parameters *m) {
    m->general->image_data_type = AMPLITUDE_IMAGE;
    fill(m);
  };
  for (std::size_t i = 0; i < data.size(); ++i)
    write_text_file(data[i], ceos_data_file(i < tags.size() ? tags[i] : ""));
  // The leader "scene.L" gives "scene" and so "scene.meta". The stripped name is a C string that
  // this function owns and has to release with FREE after its last use.
  char *base = stripExt(leader.c_str());
  // No .img is made, because the image data of the scene are the CEOS files written above.
  write_meta(base, with_type, false);
  FREE(base);
}

// One input without a pixel size in the configuration. The input function writes its files into
// the case's folder and returns the name to put in the record; expected is the pixel size found in
// the record afterwards, in metres or degrees as the projection demands.
struct PixelCase {
  const char *what;
  std::function<std::string(const TempDir &)> input; // makes the input, gives its name
  const char *projection;
  const char *format;
  double expected;
  const char *message;
};

TEST(ConfigChecks, DefaultPixelSizeOfGeocoding) {
  // Builds an input function for a given sensor and mode. The inner lambdas copy the two pointers,
  // which stay valid because the callers pass string literals.
  auto ceos = [](const char *sensor, const char *mode) {
    return [=](const TempDir &d) {
      ceos_scene(d / "scene.L", {d / "scene.D"}, [=](meta_parameters *m) {
        m->sar = meta_sar_init();
        std::strcpy(m->general->sensor, sensor);
        std::strcpy(m->general->mode, mode);
      });
      return d / "scene.D";
    };
  };
  // A default in metres becomes degrees by a division by 108000. For ERS that is 12.5 / 108000 =
  // 0.000115741, the figure printed in the message; the wide beam's 100 m gives about 0.000926.
  const std::vector<PixelCase> cases = {
      {"ERS CEOS to latlon", ceos("ERS-1", "STD"), "latlon", "CEOS", 12.5 / 108000,
       "Choosing a default value of 0.000115741 degrees.\n"},
      {"RADARSAT-1 ScanSAR narrow", ceos("RSAT-1", "SNA"), "utm", "CEOS", 100,
       "Choosing a default value of 100 meters.\n"},
      {"ALOS wide beam", ceos("ALOS", "WB1"), "geographic", "CEOS", 100.0 / 108000, "degrees"},
      {"RADARSAT-1 fine beam", ceos("RSAT-1", "FN1"), "utm", "CEOS", 12.5, "12.5 meters"},
      {"AirSAR",
       [](const TempDir &d) {
         // The file holds these header words and no pixel spacing, so the 5 m must come from the
         // recognised format. The same is true of the UAVSAR annotation below.
         write_text_file(d / "ts_l.dat", "RECORD LENGTH IN BYTES = 2560 "
                                         "JPL AIRCRAFT SAR PROCESSOR VERSION 6.50\n");
         return d / "ts_l.dat";
       },
       "utm", "AIRSAR", 5, "5 meters"},
      {"UAVSAR",
       [](const TempDir &d) {
         write_text_file(d / "flight.ann", "; see http://uavsar.jpl.nasa.gov/\n");
         return d / "flight.ann";
       },
       "utm", "UAVSAR", 5, "5 meters"},
      {"any other input", [](const TempDir &d) { return d / "other.tif"; }, "utm", "BIL", 12.5,
       "12.5 meters"},
      {"a GeoTIFF keeps its own pixel size", [](const TempDir &d) { return d / "map.tif"; }, "utm",
       "GEOTIFF", -99, "keeps its own pixel size"},
      {"a map-projected internal product keeps its own pixel size",
       [](const TempDir &d) {
         // The product's own pixels are 30 m, but that number is not copied into the
         // configuration: the pixel field is still -99 after the check, as in the GeoTIFF case.
         write_meta(d / "mapped", [](meta_parameters *m) {
           m->projection = meta_projection_init();
           m->projection->type = UNIVERSAL_TRANSVERSE_MERCATOR;
           m->projection->perX = 30;
           m->projection->perY = -30;
         });
         return d / "mapped";
       },
       "utm", "QOR", -99, "keeps its own pixel size"},
  };
  for (const PixelCase &pc : cases) {
    SCOPED_TRACE(pc.what);
    // A folder for each case, because several of them write the same scene.L, scene.D and
    // scene.meta.
    TempDir dir;
    ConfigPtr cfg = blank(dir);
    cfg->general->geocoding = 1;
    cfg->general->import = 1;
    set(cfg->general->in_name, pc.input(dir));
    set(cfg->import->format, pc.format);
    set(cfg->geocoding->projection, pc.projection);
    testing::internal::CaptureStdout();
    check_config("my.cfg", cfg.get());
    const std::string out = testing::internal::GetCapturedStdout();
    // The record has to hold the full value, not the rounded one of the message: 12.5 / 108000 is
    // compared to within a few units in the last place.
    EXPECT_DOUBLE_EQ(cfg->geocoding->pixel, pc.expected);
    EXPECT_THAT(out, HasSubstr(pc.message));
  }
}

// One input for the polarimetry check. A null fatal text means that check_input has to return;
// otherwise the text is searched in what the child prints before it exits.
struct PolCase {
  const char *what;
  std::function<std::string(const TempDir &)> input;
  std::function<void(convert_config *)> setup;
  const char *fatal; // null: the check passes
};

// Returns a function that writes pol.meta and pol.img into the folder it is given and hands back
// their base name. Without sar the record has no SAR block at all, and pol and bands are not used.
std::function<std::string(const TempDir &)>
internal_product(image_data_type_t type, const char *pol, int bands, bool sar = true) {
  return [=](const TempDir &d) {
    write_meta(d / "pol", [=](meta_parameters *m) {
      if (sar)
        sar_meta(m, type, pol, bands);
      else
        m->general->image_data_type = type;
    });
    return d / "pol";
  };
}

// A CEOS product with one data file per polarisation, its leader record
// holding complex data.
std::function<std::string(const TempDir &)> ceos_polarimetric(int polarisations) {
  // At most four polarisations can be asked for, the length of the tag list. They are taken in its
  // order, so 1 gives HH alone.
  return [=](const TempDir &d) {
    std::vector<std::string> data;
    const char *tags[] = {"HH", "HV", "VH", "VV"};
    std::vector<std::string> pols;
    for (int i = 0; i < polarisations; ++i) {
      data.push_back(d / (std::string("IMG-") + tags[i] + "-ALPSRP1"));
      pols.emplace_back(tags[i]);
    }
    ceos_scene(
        d / "LED-ALPSRP1", data,
        [](meta_parameters *m) {
          m->sar = meta_sar_init();
          std::strcpy(m->general->sensor, "ALOS");
          std::strcpy(m->general->sensor_name, "PALSAR");
          // Replaces the REAL32 that write_meta has put in. With complex data in the leader
          // record, the import settings decide whether the product is seen as complex bands or as
          // amplitude and phase.
          m->general->data_type = COMPLEX_REAL32;
        },
        pols);
    // No file has this name. It is the part shared by the LED- and IMG- files, from which the
    // reader has to find them.
    return d / "ALPSRP1";
  };
}

// Writes flight.ann but returns the name without its extension, so the annotation has to be found
// from the base name.
std::function<std::string(const TempDir &)> uavsar_annotation() {
  return [](const TempDir &d) {
    write_text_file(d / "flight.ann", "; http://uavsar.jpl.nasa.gov\n");
    return d / "flight";
  };
}

TEST(ConfigChecks, PolarimetryInput) {
  auto pauli = [](convert_config *c) { c->polarimetry->pauli = 1; };
  auto sinclair = [](convert_config *c) { c->polarimetry->sinclair = 1; };
  // The internal cases vary one property at a time. Nine bands pass, while four do not even though
  // the record says quad-pol; eight bands do not help when it says dual-pol. The polarisation is
  // given in upper and lower case. Sinclair works the other way round: it refuses a nine-band
  // matrix and accepts a quad-pol image of two bands.
  const std::vector<PolCase> cases = {
      {"internal quad-pol", internal_product(POLARIMETRIC_IMAGE, "QUAD-POL", 9), pauli, nullptr},
      {"internal T3 matrix", internal_product(POLARIMETRIC_T3_MATRIX, "quad-pol", 9), pauli,
       nullptr},
      {"internal with too few bands", internal_product(POLARIMETRIC_IMAGE, "QUAD-POL", 4), pauli,
       "Pauli decomposition requires complex quad-pol data\n"},
      {"internal dual-pol", internal_product(POLARIMETRIC_IMAGE, "dual-pol", 8), pauli,
       "Pauli decomposition requires complex quad-pol data\n"},
      {"internal without SAR block", internal_product(AMPLITUDE_IMAGE, "", 1, false), pauli,
       "Polarimetry requires SAR data.\n"},
      {"Sinclair of a matrix", internal_product(POLARIMETRIC_C3_MATRIX, "QUAD-POL", 9), sinclair,
       "Sinclair decomposition requires quad-pol data\n"},
      {"Sinclair of a quad-pol image", internal_product(POLARIMETRIC_IMAGE, "QUAD-POL", 2),
       sinclair, nullptr},
      {"CEOS quad-pol as imported", ceos_polarimetric(4), pauli, nullptr},
      {"CEOS single-pol as imported", ceos_polarimetric(1),
       [](convert_config *c) { c->polarimetry->freeman_durden = 1; },
       "The polarimetric decomposition requires complex quad-pol data\n"},
      {"CEOS quad-pol kept complex", ceos_polarimetric(4),
       [](convert_config *c) {
         // With complex_slc on, the four files are seen as four complex bands instead of eight
         // real ones, as MetadataAsTheImportWillMakeIt shows. The decompositions refuse that form,
         // although the data are the same as in the case that passes.
         c->polarimetry->pauli = 1;
         c->import->complex_slc = 1;
       },
       "The polarimetric decomposition requires complex quad-pol data\n"},
      {"UAVSAR Pauli", uavsar_annotation(),
       [](convert_config *c) {
         c->polarimetry->pauli = 1;
         set(c->import->uavsar, "MLC,GRD");
       },
       nullptr},
      {"UAVSAR Sinclair", uavsar_annotation(), sinclair,
       "Only the pauli polarimetric decomposition is supported for UAVSAR data at this time\n"},
      {"UAVSAR Faraday", uavsar_annotation(),
       [](convert_config *c) { c->polarimetry->faraday_fix = FARADAY_FIX_SMOOTH; },
       "Faraday rotation correction of UAVSAR data is not supported at this time\n"},
      {"UAVSAR Pauli of heights", uavsar_annotation(),
       [](convert_config *c) {
         // The list also names mlc, which is accepted in the case above. One product unfit for the
         // decomposition is enough for the refusal, and lower case is understood.
         c->polarimetry->pauli = 1;
         set(c->import->uavsar, "mlc,hgt");
       },
       "Pauli decomposition cannot be performed on the UAVSAR .hgt file.\n"},
      {"no known product", [](const TempDir &d) { return d / "nothing"; }, pauli,
       "This program was looking for the STF style SAR files"},
      {"STF raw pair without parameters (read by the STF reader)",
       [](const TempDir &d) {
         // Both files are empty. Their names are enough for the pair to be taken as STF data, and
         // the satellite name is then missing, hence the empty quotes in the message.
         write_text_file(d / "raw.000", "");
         write_text_file(d / "raw.000.par", "");
         return d / "raw";
       },
       pauli, "Unrecognized satellite ''!"},
  };
  for (const PolCase &pc : cases) {
    SCOPED_TRACE(pc.what);
    TempDir dir;
    ConfigPtr cfg = blank(dir);
    // The input is made in the test process, before any fork, so a child finds the files ready.
    const std::string input = pc.input(dir);
    pc.setup(cfg.get());
    if (pc.fatal) {
      // The readers' scratch folders go to a folder of the case's own, and
      // none is left behind by the refusal.
      TempDir scratch;
      // The scratch folder is set inside the child, so the setting ends with it and does not reach
      // later cases. The flush and the redirection serve the match on standard error.
      EXPECT_EXIT(
          {
            fflush(stdout);
            dup2(2, 1);
            set_qor_tmp_dir(scratch.path().c_str());
            check_input(cfg.get(), "polarimetry", input.c_str());
          },
          ::testing::ExitedWithCode(1), HasSubstr(pc.fatal));
      // The child leaves through an exit in the middle of reading, so its scratch folders have to
      // be removed on that path as well.
      EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    } else {
      // There is no value to compare: a refusal ends the process, so coming back from the call is
      // the pass.
      check_input(cfg.get(), "polarimetry", input.c_str());
    }
  }
}

// An AirSAR data file of 50-byte header records: the general header, then
// the parameter header at byte 700 (CCT type "CM" marks polarimetric data).
std::string airsar_file(const std::string &cct_type) {
  // Pads each line with blanks to 50 bytes and joins them without line breaks, so that record n
  // starts at byte 50 * n. A line of more than 50 characters would be cut.
  const auto records = [](const std::vector<std::string> &lines) {
    std::string text;
    for (std::string l : lines) {
      l.resize(50, ' ');
      text += l;
    }
    return text;
  };
  std::string file =
      records({"RECORD LENGTH IN BYTES = 20", "NUMBER OF HEADER RECORDS = 4",
               "NUMBER OF SAMPLES PER RECORD = 2", "NUMBER OF LINES IN IMAGE = 2",
               "JPL AIRCRAFT SAR PROCESSOR VERSION 6.50", "RANGE PIXEL SPACING (METERS) = 6.662",
               "AZIMUTH PIXEL SPACING (METERS) = 9.26", "BYTE OFFSET OF FIRST DATA RECORD = 1200",
               "BYTE OFFSET OF PARAMETER HEADER = 700"});
  // The nine records above take 450 bytes. Blanks fill the gap up to byte 700, where the last of
  // them says that the parameter header starts; the two numbers have to be changed together.
  file.resize(700, ' ');
  file += records({"SITE NAME                     Death Valley", "CCT TYPE    " + cct_type,
                   "CCT ID   1234", "NEAR SLANT RANGE (METERS)   8000.0"});
  // The image starts at byte 1200 and has two lines of 20 bytes, which gives 1240. The zeros cover
  // the gap after the parameter header as well as the image.
  file.resize(1240, '\0');
  return file;
}

// Follows AirSAR data through check_input, which fills in the configuration from the band files it
// finds, and then through isAirSAR directly, which reports the bands through its three flags and
// returns the metadata record.
TEST(ConfigChecks, PolarimetryOfAirsarSetsItsBands) {
  TempDir dir;
  // One band ends in .datgr and the other in .dat, and both have to be found from the base name
  // "ts". There is no P band file yet, so p_pol is expected to be 0.
  write_text_file(dir / "ts_c.datgr", airsar_file("CM"));
  write_text_file(dir / "ts_l.dat", airsar_file("CM"));
  ConfigPtr cfg = blank(dir);
  cfg->polarimetry->pauli = 1;
  check_input(cfg.get(), "polarimetry", (dir / "ts").c_str());
  EXPECT_STREQ(cfg->import->radiometry, "SIGMA_IMAGE");
  EXPECT_EQ(cfg->airsar->c_pol, 1);
  EXPECT_EQ(cfg->airsar->l_pol, 1);
  EXPECT_EQ(cfg->airsar->p_pol, 0);

  // The record is the first band's, as its importer builds it.
  int c = 0, l = 0, p = 0;
  MetaPtr meta(isAirSAR((dir / "ts").c_str(), &c, &l, &p));
  // An ASSERT, because the lines that follow go through the pointer.
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->general->sensor, "AIRSAR");
  EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_IMAGE);
  EXPECT_STREQ(meta->sar->polarization, "QUAD-POL");
  // The 2 is the number of samples stated in the file's general header.
  EXPECT_EQ(meta->general->sample_count, 2);

  // Data that are not polarimetric fail the quad-pol test of the schemes.
  TempDir other;
  write_text_file(other / "ts_c.dat", airsar_file("TP"));
  // The configuration is the one already filled in above. What the child changes in it is lost
  // with the child, so the checks below are not affected.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        check_input(cfg.get(), "polarimetry", (other / "ts").c_str());
      },
      ::testing::ExitedWithCode(1),
      HasSubstr("The polarimetric decomposition requires complex quad-pol data\n"));

  // A band file that is no AirSAR data, or whose parameter header lies
  // beyond its end, is announced and ends the search.
  for (const std::string &bad : {std::string("not a header\n"), airsar_file("CM").substr(0, 650)}) {
    // The C and L files are still good, so the P file alone makes the call fail. The second text
    // is cut at 650 bytes, while its own header places the parameter header at byte 700.
    write_text_file(dir / "ts_p.dat", bad);
    c = l = 0;
    // The flag starts at 1 so that the 0 expected below shows that the call has cleared it.
    p = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(isAirSAR((dir / "ts").c_str(), &c, &l, &p), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Data file (" + (dir / "ts_p.dat") + ") is not AirSAR data.\n"));
    EXPECT_EQ(p, 0);
  }
  // No band file has this base name: the result is null and the three flags end at zero.
  EXPECT_EQ(isAirSAR((dir / "other").c_str(), &c, &l, &p), nullptr);
  EXPECT_EQ(c + l + p, 0);
}

TEST(ConfigChecks, TerrainCorrectionInput) {
  TempDir dir;
  ConfigPtr cfg = blank(dir);
  // The accepted product: amplitude data with a SAR block. The call has to return, since a refusal
  // would end the test program.
  write_meta(dir / "amp", [](meta_parameters *m) { sar_meta(m, AMPLITUDE_IMAGE, "HH", 1); });
  check_input(cfg.get(), "terrain_correction", (dir / "amp").c_str());
  // No file called "none" exists, so this call would have nothing to read if it tried.
  check_input(cfg.get(), "geocoding", (dir / "none").c_str()); // other steps do nothing

  write_meta(dir / "mlc", [](meta_parameters *m) {
    sar_meta(m, POLARIMETRIC_C3_MATRIX, "QUAD-POL", 9);
    // These fields are set after sar_meta, and sensor and mode together make the product a UAVSAR
    // MLC one.
    std::strcpy(m->general->sensor, "UAVSAR");
    std::strcpy(m->general->sensor_name, "PolSAR");
    std::strcpy(m->general->mode, "MLC");
  });
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        check_input(cfg.get(), "terrain_correction", (dir / "mlc").c_str());
      },
      ::testing::ExitedWithCode(1),
      HasSubstr("UAVSAR MLC can't be terrain corrected. Use the UAVSAR GRD data instead.\n"));
  write_meta(dir / "sigma", [](meta_parameters *m) {
    sar_meta(m, AMPLITUDE_IMAGE, "HH", 1);
    // Replaces the amplitude radiometry from sar_meta. That is the one difference from the "amp"
    // product accepted above.
    m->general->radiometry = r_SIGMA;
  });
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        check_input(cfg.get(), "terrain_correction", (dir / "sigma").c_str());
      },
      ::testing::ExitedWithCode(1),
      HasSubstr("Data need to be in amplitude radiometry at this stage in order to be "
                "terrain corrected.\n"));
}

// Reads the same four-file scene under changing import settings and checks that the record
// describes the product as the import would leave it, not as the leader states it. The settings
// stay in the one configuration from call to call, so the order of the steps matters.
TEST(ConfigChecks, MetadataAsTheImportWillMakeIt) {
  TempDir dir;
  TempDir tmp;
  // The maker is called for its files; the name it returns is written out again below.
  ceos_polarimetric(4)(dir);
  ConfigPtr cfg = blank(dir);
  // This setting belongs to the whole process and not to the test, so it has to be put back before
  // the folder is deleted. A folder of its own lets the test see that nothing is left in it.
  set_qor_tmp_dir(tmp.path().c_str());
  MetaPtr quad(meta_read_cfg((dir / "ALPSRP1").c_str(), cfg.get()));
  // Four complex files become an amplitude and a phase band each, 4 * 2 = 8, and the data type
  // changes from complex to real. The band list still has one name per polarisation.
  EXPECT_EQ(quad->general->band_count, 8);
  EXPECT_EQ(quad->general->data_type, REAL32);
  EXPECT_EQ(quad->general->image_data_type, POLARIMETRIC_IMAGE);
  EXPECT_STREQ(quad->sar->polarization, "quad-pol");
  // The band list names each data file's polarisation, read from its records.
  EXPECT_STREQ(quad->general->bands, "HH,HV,VH,VV");

  cfg->import->complex_slc = 1;
  MetaPtr slc(meta_read_cfg((dir / "ALPSRP1").c_str(), cfg.get()));
  // Kept complex, each file is one band, and the band names get a prefix that says so.
  EXPECT_EQ(slc->general->band_count, 4);
  EXPECT_EQ(slc->general->data_type, COMPLEX_REAL32);
  EXPECT_STREQ(slc->general->bands, "COMPLEX-HH,COMPLEX-HV,COMPLEX-VH,COMPLEX-VV");
  set(cfg->import->radiometry, "SIGMA_IMAGE");
  MetaPtr sigma(meta_read_cfg((dir / "ALPSRP1").c_str(), cfg.get()));
  // The radiometry's prefix takes the place of COMPLEX, although complex_slc is still on.
  EXPECT_STREQ(sigma->general->bands, "SIGMA-HH,SIGMA-HV,SIGMA-VH,SIGMA-VV");
  set(cfg->import->radiometry, "AMPLITUDE_IMAGE");
  // The scratch folder is gone again.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  set_qor_tmp_dir(".");

  TempDir dual;
  // No tags are given, so the codes in both data files read as HH, and the file names say HH and
  // HV. The bands expected below are VV all the same, because the sensor decides.
  ceos_scene(dual / "LED-X", {dual / "IMG-HH-X", dual / "IMG-HV-X"}, [](meta_parameters *m) {
    m->sar = meta_sar_init();
    m->general->data_type = REAL32;
    std::strcpy(m->general->sensor, "ERS2");
  });
  set(cfg->import->lut, "scale.lut");
  // Complex storage has to be switched off again after the steps above. The look-up table is a
  // name without a file; it changes the image type from amplitude to LUT_IMAGE.
  cfg->import->complex_slc = 0;
  MetaPtr two(meta_read_cfg((dual / "X").c_str(), cfg.get()));
  EXPECT_EQ(two->general->band_count, 2);
  EXPECT_EQ(two->general->image_data_type, LUT_IMAGE);
  EXPECT_STREQ(two->sar->polarization, "dual-pol");
  EXPECT_STREQ(two->general->bands, "VV,VV"); // ERS data are VV by the sensor
}

} // namespace
