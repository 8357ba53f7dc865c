// Which files become input rows, under which name, and what a loaded
// configuration adds: products made here record by record (CEOS leaders and
// data files, internal-format metadata), judged through the same functions
// the file dialogs and the loader call.
#include "qor_convert_gui.h"

#include "test_temp_dir.h"

#include "../metadata/ceos/ceos_leader_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ceos_fixture;
using qor_test::TempDir;
namespace fs = std::filesystem;

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration();
}

void touch(const std::string &path, const std::string &text = "x") { std::ofstream(path) << text; }

// A leader of a SAR product: descriptor and data set summary.
void write_sar_leader(const std::string &path, const std::string &product_type) {
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "D-PAF", "ERS-1", product_type);
  w.write(path);
}

// A leader of an optical product: descriptor and scene header with the
// mission, the sensor and the processing level ("O1B2R" and the like).
void write_optical_leader(const std::string &path, const std::string &sensor,
                          const std::string &level) {
  CeosFileWriter w;
  add_descriptor(w);
  w.add(4680, 18).A(20, 16, level).A(308, 16, "ALOS").A(324, 16, sensor);
  w.write(path);
}

void write_internal(const std::string &base, const char *data_type) {
  touch(base + ".meta", std::string("meta_version: 3.50\n\ngeneral {\n    data_type: ") + data_type +
                            "\n    image_data_type: AMPLITUDE_IMAGE\n    band_count: 1\n"
                            "    bands: AMP\n    line_count: 2\n    sample_count: 2\n}\n");
  touch(base + ".img", std::string(64, '\0'));
}

class FileLists : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The window is set up once per process, by whichever suite runs first.
    if (!list_store) {
      static char name[] = "qor_convert_gui";
      static char *argv[] = {name, nullptr};
      qor_convert_gui_start(1, argv);
    }
    pump();
  }
  void SetUp() override { gtk_list_store_clear(list_store); }
  void TearDown() override {
    gtk_list_store_clear(list_store);
    pump();
  }

  // The rows of the input list: input and output names.
  static std::vector<std::pair<std::string, std::string>> rows() {
    std::vector<std::pair<std::string, std::string>> r;
    GtkTreeModel *model = GTK_TREE_MODEL(list_store);
    GtkTreeIter iter;
    for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
         valid = gtk_tree_model_iter_next(model, &iter)) {
      gchar *in = nullptr, *out = nullptr;
      gtk_tree_model_get(model, &iter, COL_INPUT_FILE, &in, COL_OUTPUT_FILE, &out, -1);
      r.emplace_back(in ? in : "", out ? out : "");
      g_free(in);
      g_free(out);
    }
    return r;
  }

  TempDir dir{"qor_filelists_"};
};

// Every kind of input, the name the list stores for it, or "" when it is
// refused.
TEST_F(FileLists, WhichFilesAreAcceptedAndUnderWhichName) {
  const std::string d = dir.path().string() + "/";
  struct Case {
    const char *what;
    std::vector<std::string> files; // made before the check (by name)
    const char *given;
    const char *stored; // "" for refused
  };
  const std::vector<Case> cases = {
      {"SAR product by its base name", {"sar.L:SLC", "sar.D"}, "sar", "sar.L"},
      {"SAR product by its leader", {"sar2.L:SLC", "sar2.D"}, "sar2.L", "sar2.L"},
      {"SAR product by its data file", {"sar3.L:SLC", "sar3.D"}, "sar3.D", "sar3.L"},
      {"raw signal data", {"raw.L:RAW", "raw.D"}, "raw", ""},
      {"leader without data file", {"lonely.L:SLC"}, "lonely.L", ""},
      {"AVNIR-2 level 1A", {"av1a.L:AVNIR-2:O1A", "av1a.D"}, "av1a", ""},
      {"AVNIR-2 level 1B1", {"av1b1.L:AVNIR-2:O1B1", "av1b1.D"}, "av1b1", ""},
      {"AVNIR-2 level 1B2R", {"av1b2.L:AVNIR-2:O1B2R", "av1b2.D"}, "av1b2", "av1b2.L"},
      {"PRISM level 1B1", {"pr1b1.L:PRISM:O1B1", "pr1b1.D"}, "pr1b1", ""},
      {"PRISM level 1B2G", {"pr1b2.L:PRISM:O1B2G", "pr1b2.D"}, "pr1b2", "pr1b2.L"},
      {"AVNIR-2 1B1 by its LED- leader",
       {"LED-ALAV2A1:AVNIR-2:O1B1", "IMG-01-ALAV2A1"},
       "LED-ALAV2A1",
       ""},
      {"AVNIR-2 1B2R by its LED- leader",
       {"LED-ALAV2A2:AVNIR-2:O1B2R", "IMG-01-ALAV2A2", "IMG-02-ALAV2A2"},
       "IMG-02-ALAV2A2",
       "LED-ALAV2A2"},
      {"internal product by its data file", {"amp.int:REAL32"}, "amp.img", "amp.meta"},
      {"internal product by its metadata", {"amp2.int:REAL32"}, "amp2.meta", "amp2.meta"},
      {"complex internal product", {"slc.int:COMPLEX_REAL32"}, "slc.meta", ""},
      {"ENVI header of a PolSARpro band", {"entropy.bin", "entropy.bin.hdr"}, "entropy.bin.hdr",
       "entropy.bin"},
      {"header text in lower case", {"scene_hdr.txt"}, "scene_hdr.txt", "scene"},
      {"GeoTIFF", {"map.tif"}, "map.tif", "map.tif"},
      {"nothing at all", {}, "missing.L", ""},
  };
  for (const Case &c : cases) {
    for (const std::string &spec : c.files) {
      std::vector<std::string> part;
      for (std::size_t at = 0, end;; at = end + 1) {
        end = spec.find(':', at);
        part.push_back(spec.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
          break;
      }
      const std::string path = d + part[0];
      if (part.size() == 3)
        write_optical_leader(path, part[1], part[2]);
      else if (part.size() == 2 && part[0].ends_with(".int"))
        write_internal(d + part[0].substr(0, part[0].size() - 4), part[1].c_str());
      else if (part.size() == 2)
        write_sar_leader(path, part[1] == "RAW" ? "SAR RAW SIGNAL"
                                                : "SAR SINGLE LOOK COMPLEX IMAGE");
      else if (part[0].ends_with(".D") || part[0].starts_with("IMG-"))
        write_data_file(path, 4, 4);
      else
        touch(path);
    }
    const std::string expected = *c.stored ? d + c.stored : "";
    EXPECT_EQ(file_is_valid((d + c.given).c_str()), expected) << c.what;
  }
}

// A loaded configuration's input: a CEOS product is added by its leader,
// and its output name is taken over only when the product has exactly one
// data file (or is named after its "LED-" leader); other counts are warned
// about.
TEST_F(FileLists, LoadedInputAndTheCountOfItsDataFiles) {
  const std::string d = dir.path().string() + "/";
  write_sar_leader(d + "one.L", "SAR SINGLE LOOK COMPLEX IMAGE");
  write_data_file(d + "one.D", 4, 4);
  write_sar_leader(d + "none.L", "SAR SINGLE LOOK COMPLEX IMAGE");
  write_sar_leader(d + "two.L", "SAR SINGLE LOOK COMPLEX IMAGE");
  write_data_file(d + "IMG-HH-two", 4, 4);
  write_data_file(d + "IMG-HV-two", 4, 4);
  write_sar_leader(d + "LED-quad", "SAR SINGLE LOOK COMPLEX IMAGE");
  for (const char *pol : {"HH", "HV", "VH", "VV"})
    write_data_file(d + "IMG-" + pol + "-quad", 4, 4);
  const std::string tif = d + "map.tif";
  touch(tif);
  write_internal(d + "amp", "REAL32");

  const struct {
    std::string input;
    std::string row;     // stored input of the one row, "" for none
    bool output_taken;   // the configuration's output name
    const char *warning; // part of the console text, or ""
  } cases[] = {
      {d + "one", d + "one.L", true, ""},
      {d + "quad", d + "LED-quad", true, ""},
      {d + "none", "", false, "Unexpected number of bands (0) in input file: "},
      {d + "two", "", false, "Unexpected number of bands (2) in input file: "},
      {tif, tif, true, ""},
      {d + "amp", d + "amp.meta", true, ""},
  };
  for (const auto &c : cases) {
    gtk_list_store_clear(list_store);
    const std::string cfg = d + "load.cfg", out = d + "chosen_out.tif";
    touch(cfg, "Saved\n\n[General]\ninput file = " + c.input + "\noutput file = " + out +
                   "\nexport = 1\n\n[Export]\nformat = geotiff\n");
    testing::internal::CaptureStdout();
    const int result = apply_settings_from_config_file(cfg.c_str());
    const std::string console = testing::internal::GetCapturedStdout();
    pump();
    EXPECT_EQ(result, 0) << c.input;
    const auto r = rows();
    if (c.row.empty()) {
      EXPECT_TRUE(r.empty()) << c.input;
    } else {
      ASSERT_EQ(r.size(), 1u) << c.input;
      EXPECT_EQ(r[0].first, c.row);
      if (c.output_taken)
        EXPECT_EQ(r[0].second, out) << c.input;
      else
        EXPECT_NE(r[0].second, out) << c.input;
    }
    if (*c.warning)
      EXPECT_NE(console.find(c.warning + c.input), std::string::npos) << console;
    else
      EXPECT_EQ(console.find("Unexpected number of bands"), std::string::npos) << console;
  }
}

// An internal-format row, through every way the window names its output:
// added, the output format changed, renamed by hand, moved to another
// folder. The driver would refuse any name sharing the input's base name.
TEST_F(FileLists, InternalRowIsNeverNamedAfterItsInput) {
  const std::string d = dir.path().string() + "/";
  write_internal(d + "scene", "REAL32");
  auto format = [](int f) {
    set_combo_box_item(get_widget_checked("output_format_combobox"), f);
    output_format_combobox_changed();
    pump();
  };
  format(OUTPUT_FORMAT_GEOTIFF);
  ASSERT_TRUE(add_to_files_list((d + "scene.img").c_str()));
  EXPECT_EQ(rows().at(0), std::make_pair(d + "scene.meta", d + "scene_out.tif"));
  format(OUTPUT_FORMAT_JPEG);
  EXPECT_EQ(rows().at(0).second, d + "scene_out.jpg");
  format(OUTPUT_FORMAT_GEOTIFF);
  do_rename_selected("other.tif");
  EXPECT_EQ(rows().at(0).second, d + "other.tif");
  do_rename_selected("scene.tif");
  EXPECT_EQ(rows().at(0).second, d + "scene_out.tif");
  fs::create_directory(d + "elsewhere");
  do_change_output_directory((d + "elsewhere").c_str());
  EXPECT_EQ(rows().at(0).second, d + "elsewhere/scene_out.tif");
  // In another folder the input's base name is free; moved back beside
  // the input, it is turned aside again.
  do_rename_selected("scene.tif");
  EXPECT_EQ(rows().at(0).second, d + "elsewhere/scene.tif");
  do_change_output_directory(d.c_str());
  EXPECT_EQ(rows().at(0).second, d + "scene_out.tif");
  // The output folder stays for the program's run; a test starts without.
  g_free(output_directory);
  output_directory = nullptr;
  format(OUTPUT_FORMAT_JPEG);
}

extern "C" void on_dialog_cons_button_ok_clicked(GtkWidget *, gpointer);

// A row's default name comes from the row of its input: its PolSARpro data
// type (a matrix folder is named after the folder above) and its UAVSAR
// type. A new naming scheme renames the rows that carry their default name
// and leaves a name typed by hand.
TEST_F(FileLists, DefaultNamesComeFromTheRowAndFollowTheScheme) {
  const std::string d = dir.path().string() + "/";
  auto format = [](int f) {
    set_combo_box_item(get_widget_checked("output_format_combobox"), f);
    output_format_combobox_changed();
    pump();
  };
  format(OUTPUT_FORMAT_GEOTIFF);
  fs::create_directory(d + "T3");
  touch(d + "T3/T11.bin");
  touch(d + "flight.ann", "Acquisition Mode = PolSAR\nmlcHHHH = flight_HHHH.mlc\n"
                          "grdHHHH = flight_HHHH.grd\n");
  touch(d + "flight_HHHH.mlc");
  touch(d + "flight_HHHH.grd");
  write_internal(d + "amp", "REAL32");
  const std::string ann = d + "flight.ann", matrix = d + "T3/T11.bin";
  ASSERT_TRUE(add_to_files_list_iter(matrix.c_str(), nullptr, nullptr, "3;none", nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr));
  for (const char *type : {"MLC", "GRD"})
    ASSERT_TRUE(add_to_files_list_iter(ann.c_str(), nullptr, nullptr, nullptr, type, nullptr,
                                       nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(add_to_files_list((d + "amp.img").c_str()));

  auto name = [](const std::string &input, const NamingScheme *scheme, const char *type) {
    char *n = determine_default_output_file_name_schemed(input.c_str(), scheme, type);
    std::string s = n ? n : "";
    g_free(n);
    return s;
  };
  EXPECT_EQ(name(matrix, current_naming_scheme, nullptr), dir.path().string() + "_Quorvane");
  // The same name without a row of its own has no PolSARpro type.
  EXPECT_EQ(name(d + "T3/T12.bin", current_naming_scheme, nullptr), d + "T3/T12.tif");
  EXPECT_EQ(name(ann, current_naming_scheme, "GRD"), d + "flight_grd.tif");
  // Without a type, the first row of the input gives it.
  EXPECT_EQ(name(ann, current_naming_scheme, nullptr), d + "flight_mlc.tif");
  NamingScheme *scheme = naming_scheme_new("p_", "_s", "%I_x");
  EXPECT_EQ(name(d + "amp.meta", scheme, ""), d + "p_amp_x_s.tif");
  naming_scheme_delete(scheme);
  const std::vector<std::string> outputs = {dir.path().string() + "_Quorvane", d + "flight_mlc.tif",
                                            d + "flight_grd.tif", d + "amp_out.tif"};
  auto current = [this] {
    std::vector<std::string> r;
    for (const auto &row : rows())
      r.push_back(row.second);
    return r;
  };
  EXPECT_EQ(current(), outputs);

  // The naming-scheme dialog: a prefix and a suffix.
  GtkTreeIter amp;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(list_store), &amp, nullptr, 3));
  set_output_name(&amp, (d + "by_hand.tif").c_str());
  put_string_to_entry("dialog_cons_prefix_entry", "n_");
  put_string_to_entry("dialog_cons_suffix_entry", "_v2");
  show_widget("dialog_cons_vbox_advanced", FALSE);
  on_dialog_cons_button_ok_clicked(nullptr, nullptr);
  EXPECT_EQ(current(),
            (std::vector<std::string>{dir.path().string() + "_Quorvane", d + "n_flight_mlc_v2.tif",
                                      d + "n_flight_grd_v2.tif", d + "by_hand.tif"}));
  // Back to the plain scheme for the tests that follow.
  put_string_to_entry("dialog_cons_prefix_entry", "");
  put_string_to_entry("dialog_cons_suffix_entry", "");
  on_dialog_cons_button_ok_clicked(nullptr, nullptr);
  EXPECT_EQ(current()[1], d + "flight_mlc.tif");
  format(OUTPUT_FORMAT_JPEG);
}

} // namespace
