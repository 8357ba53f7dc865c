// The workbench's thumbnail dispatcher (make_input_image_thumbnail_pixbuf):
// which reader a product goes to, under the library lock and a recovery
// point, and the pixbuf fitted into its box. The first byte picks the
// product kind (its value modulo 10) and so the names of its files, and the
// UAVSAR product type (its tens, modulo 15: MLC, GRD, SLC, HGT, DAT, INT,
// UNW, COR, AMP, none, then the ground-range AMP_GRD, INT_GRD, UNW_GRD,
// COR_GRD and HGT_GRD); the second byte picks the box; the rest holds the
// product's files, cut at lines "--":
//   0 internal:      .meta, .img
//   1 PolSARpro:     ENVI header, .bin, look-up table (a palette of the share)
//   2 AirSAR:        main header (_meta.airsar), data file (_c.dat), image
//   3 TerraSAR-X:    product XML, browse image (PREVIEW/BROWSE.tif)
//   4 RADARSAT-2:    product XML, browse image (BrowseImage.tif beside it)
//   5 GeoTIFF:       the TIFF
//   6 CEOS:          leader (scene.L), data file (scene.D)
//   7 CEOS prefixed: leader (LED-scene), data file (IMG-HH-scene)
//   8 UAVSAR:        annotation, data file of the type's extension
//   9 SEASAT:        browse JPEG beside an ".h5" product
// The first part is then also read as an ALOS mosaic header by the
// recogniser of the workbench's input rows (is_alos_mosaic).

#include "fuzz_support.h"

#include "caplib.h"
#include "qor_convert_gui.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

// What the thumbnail sources name of the rest of the workbench: its row
// list and columns (never touched here: no row is added) and the row lookup
// of an ancillary file.
GtkListStore *list_store = nullptr;
int g_show_thumbnail_columns = 1;
int COL_INPUT_FILE = 0, COL_ANCILLARY_FILE = 2, COL_INPUT_THUMBNAIL = 6, COL_POLSARPRO_INFO = 12,
    COL_UAVSAR_TYPE = 18;
char *get_ancillary_file_from_input_list(const char *) {
  return nullptr;
}

namespace {

constexpr const char *kUavsarTypes[] = {"MLC",     "GRD",     "SLC",     "HGT",     "DAT",
                                        "INT",     "UNW",     "COR",     "AMP",     "",
                                        "AMP_GRD", "INT_GRD", "UNW_GRD", "COR_GRD", "HGT_GRD"};
constexpr std::size_t kUavsarTypeCount = sizeof kUavsarTypes / sizeof kUavsarTypes[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A share directory of this process's own for the look-up tables, and a
  // folder for the readers' temporary files (a TIFF's colour table).
  static const std::string share = qor_fuzz::scratch_share_dir({"look_up_tables"});
  static const std::string work = qor_fuzz::scratch_subdir("work");
  qor_fuzz::scratch_subdir("PREVIEW");
  if (size < 2)
    return 0;
  const int kind = data[0] % 10;
  const int box = 8 + data[1] % 64;
  const char *uavsar_type = kUavsarTypes[data[0] / 10 % kUavsarTypeCount];
  std::string_view parts[3];
  qor_fuzz::split_input(data + 2, size - 2, parts, 3);
  std::string meta, image, lut;
  switch (kind) {
  case 0:
    meta = qor_fuzz::write_file("scene.meta", parts[0]);
    image = qor_fuzz::write_file("scene.img", parts[1]);
    break;
  case 1:
    meta = qor_fuzz::write_file("scene.bin.hdr", parts[0]);
    image = qor_fuzz::write_file("scene.bin", parts[1]);
    if (!parts[2].empty()) {
      qor_fuzz::write_file("share/look_up_tables/fuzz.pal", parts[2]);
      lut = "fuzz";
    }
    break;
  case 2:
    meta = qor_fuzz::write_file("ts_meta.airsar", parts[0]);
    image = qor_fuzz::write_file("ts_c.dat", parts[1]);
    qor_fuzz::write_file("ts_c.vvi2", parts[2]);
    break;
  case 3:
    meta = image = qor_fuzz::write_file("tsx.xml", parts[0]);
    qor_fuzz::write_file("PREVIEW/BROWSE.tif", parts[1]);
    break;
  case 4:
    meta = image = qor_fuzz::write_file("product.xml", parts[0]);
    qor_fuzz::write_file("BrowseImage.tif", parts[1]);
    break;
  case 5:
    meta = image = qor_fuzz::write_file("scene.tif", parts[0]);
    break;
  case 6:
    meta = qor_fuzz::write_file("scene.L", parts[0]);
    image = qor_fuzz::write_file("scene.D", parts[1]);
    break;
  case 7:
    meta = qor_fuzz::write_file("LED-scene", parts[0]);
    image = qor_fuzz::write_file("IMG-HH-scene", parts[1]);
    break;
  case 8:
    meta = qor_fuzz::write_file("scene.ann", parts[0]);
    image = qor_fuzz::write_file(std::string("scene.") + (*uavsar_type ? uavsar_type : "mlc"),
                                 parts[1]);
    break;
  default:
    meta = image = qor_fuzz::write_file("scene.h5", parts[0]);
    qor_fuzz::write_file("scene.jpg", parts[1]);
  }
  qor_fuzz::guarded_closing([&] {
    set_qor_tmp_dir(work.c_str());
    GdkPixbuf *pb = make_input_image_thumbnail_pixbuf(meta.c_str(), image.c_str(), lut.c_str(),
                                                      uavsar_type, box);
    if (pb)
      g_object_unref(pb);
  });
  // The first part as the header of an ALOS mosaic ("<name>_HDR" or
  // "<name>_HDR.txt" by the second byte), through the recogniser of the
  // workbench's input rows.
  qor_fuzz::write_file((data[1] & 1) ? "mosaic_HDR" : "mosaic_HDR.txt", parts[0]);
  qor_fuzz::guarded([&] { (void)is_alos_mosaic((qor_fuzz::scratch_dir() + "/mosaic").c_str()); });
  // Nothing of this input is left for the next one's recognisers.
  qor_fuzz::clear_scratch({"PREVIEW", "work"});
  return 0;
}
