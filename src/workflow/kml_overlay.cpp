// The KML overlay: a nested workflow run geocodes the product to the
// equirectangular world projection and exports a PNG; the vector converter
// then writes the KML that places the PNG on the globe. The KMZ packer.

#include "qor_convert.h"

#include "envi.h"
#include "geolocate.h"
#include "meta_read.h"
#include "output_stage.h"
#include "qor.h"
#include "qor_vector.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// unique_ptr skips the deleter for a null pointer, so a failed read can be held in a MetaPtr and
// tested afterwards.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The size test comes first because the subtraction would wrap round for a text shorter than the
// tail. The match is case-sensitive.
bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An absolute name; the current directory is never changed.
std::string absolute(const char *name) {
  std::error_code ec;
  const fs::path p = fs::absolute(name, ec);
  if (ec)
    qorPrintError("Cannot resolve the file name %s: %s\n", name, ec.message().c_str());
  // Resolves "." and ".." in the text alone, so "/data/a/../b" becomes "/data/b" and the file need
  // not exist.
  return p.lexically_normal().string();
}

// A line break in a name would start a new key in the temporary
// configurations.
void refuse_line_break(const char *what, const char *value) {
  // A null value passes, since an option that was not given has nothing to check.
  if (value && std::strpbrk(value, "\r\n"))
    qorPrintError("The %s holds a line break: %s\n", what, value);
}

void write_text(const std::string &name, const std::string &text) {
  FILE *fp = std::fopen(name.c_str(), "w");
  if (!fp)
    qorPrintError("Cannot write %s: %s\n", name.c_str(), std::strerror(errno));
  const bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  // fclose is tested because buffered text may fail to reach the disk until then. It stands first
  // in the condition so that the file is closed after a short write too.
  if (std::fclose(fp) != 0 || !ok)
    qorPrintError("Cannot write %s\n", name.c_str());
}

// fmt must take exactly one double; a result longer than 63 characters is cut.
std::string format(const char *fmt, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

// The first name of a comma-separated band list.
std::string first_band(const char *bands) {
  // "HH,HV" gives "HH". A list without a comma is returned whole, and a null one gives an empty
  // name.
  std::string list = bands ? bands : "";
  return list.substr(0, list.find(','));
}

// Pixel spacing of the PNG (metres) and the product's band count and first band.
struct Source {
  double spacing = 0.0;
  int bands = 1;
  std::string first_band;
  bool has_no_data = false; // a no-data value of its own (NaN itself counts)
};

// Besides reading the spacing and bands, this checks that colormap, rgb and type fit together, so
// a bad combination stops the job before the nested run starts. The type must arrive in upper
// case, as the caller makes it.
Source polsarpro_source(const std::string &in, int reduction, const char *colormap, const char *rgb,
                        const std::string &type) {
  std::string bin = in;
  // The header's own name is recognised as PolSARpro input too.
  if (ends_with(bin, ".bin.hdr"))
    bin.resize(bin.size() - 4);
  // "scene", "scene.bin" and "scene.bin.hdr" all end up as scene.bin here.
  if (!ends_with(bin, ".bin"))
    bin += ".bin";
  const std::string hdr = bin + ".hdr";
  envi_header *envi = read_envi(hdr.c_str());
  if (!envi)
    qorPrintError("Cannot read the ENVI header %s\n", hdr.c_str());
  MetaPtr meta(envi2meta(envi));
  FREE(envi);
  // The code below reads perX without a further check, so it counts on this error not returning.
  if (!meta || !meta->projection)
    qorPrintError("PolSARPro data (%s) is not map projected\n", bin.c_str());
  Source s;
  s.spacing = meta->projection->perX;
  // Larger images are reduced by coarsening the spacing: with a reduction of 8, a spacing of 10
  // becomes 80 at 1025 lines and stays 10 at 1024.
  if (meta->general->line_count > 1024)
    s.spacing *= reduction;
  s.bands = meta->general->band_count;
  s.first_band = first_band(meta->general->bands);
  if (colormap && rgb)
    qorPrintError("Only colormap or rgb option can be chosen. Not both.\n");
  if (colormap && type.empty())
    qorPrintError("When applying a colormap to PolSARPro data, the PolSARPro\n"
                  "data type needs to be defined as well.\n");
  if (colormap)
    qorPrintStatus("Colormap (%s) is applied to PolSARPro %s ...\n", colormap, type.c_str());
  // An RGB choice is accepted for decompositions alone; with another type, or none, it is an
  // error.
  if (type == "DECOMPOSITION" && rgb)
    qorPrintStatus("PolSARPro decomposition stored as RGB (%s)\n", rgb);
  else if (rgb)
    qorPrintError("For PolSARPro decomposition the RGB channels need to be \n"
                  "defined as well.\n");
  // Lat/long data has its spacing in degrees, while the configuration needs metres: 0.0001 becomes
  // 10.8.
  if (meta->projection->type == LAT_LONG_PSEUDO_PROJECTION)
    s.spacing *= 108000.0;
  // has_no_data stays false for PolSARpro input, so the nested run gets a background of 0.
  return s;
}

// Follows the same reduction and degree rules as the PolSARpro reader, but takes the spacing from
// the general block, so a product without a projection is accepted.
Source internal_source(const std::string &in, int reduction) {
  MetaPtr meta(meta_read(in.c_str()));
  if (!meta)
    qorPrintError("Cannot read the metadata of %s\n", in.c_str());
  Source s;
  s.spacing = meta->general->x_pixel_size;
  if (meta->general->line_count > 1024)
    s.spacing *= reduction;
  if (meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION)
    s.spacing *= 108000.0;
  s.bands = meta->general->band_count;
  s.first_band = first_band(meta->general->bands);
  const float nd = meta->general->no_data;
  // An ordinary number counts as a no-data value. A NaN counts when meta_no_data_is_nan confirms
  // it; otherwise it means that none was set.
  s.has_no_data = meta_no_data_is_nan(nd) || !std::isnan(nd);
  return s;
}

// Copies one file into the open archive as a deflated entry.
bool add_entry(zipFile zf, const std::string &path) {
  FILE *in = fopen_regular(path.c_str(), "rb");
  if (!in)
    return false;
  // The folder is dropped so that the entries lie side by side in the archive. The KML names its
  // PNG without a folder and finds it there.
  const std::string name = fs::path(path).filename().string();
  // Entries carry the local time of writing, as zip archives do (a zeroed
  // stamp reads as the invalid 1980-01-00).
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the conversion fails, the stamp stays zeroed and the entry is still written.
  if (localtime_r(&now, &local)) {
    // tm_sec can be 60 in a leap second, so it is capped at 59.
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec > 59 ? 59 : local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  }
  bool ok = zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK;
  std::vector<char> block(16384);
  // A block that is not full means the end of the file or a read error, and ferror tells which. A
  // 20000-byte file is read as 16384 and 3616 bytes; one of exactly 16384 bytes takes a second
  // read of 0, which writes nothing.
  while (ok) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got > 0 && zipWriteInFileInZip(zf, block.data(), static_cast<unsigned>(got)) != ZIP_OK)
      ok = false;
    if (got < block.size()) {
      ok = ok && !std::ferror(in);
      break;
    }
  }
  // Runs after a failed write too. A failure to close counts against the entry, as its last
  // compressed data is written here.
  if (zipCloseFileInZip(zf) != ZIP_OK)
    ok = false;
  std::fclose(in);
  return ok;
}

} // namespace

// Returns 0 on success and -1 on failure. The archive is built under the staged name and takes its
// final name at the commit, so a failed run does not leave a partial KMZ there.
int zipFiles(const char *zipName, const char *kmlFile, const char *pngFile) {
  OutputStage stage(zipName);
  if (!stage.ok())
    return -1;
  zipFile zf = zipOpen(stage.staged().c_str(), APPEND_STATUS_CREATE);
  if (!zf)
    return -1;
  bool ok = add_entry(zf, kmlFile) && add_entry(zf, pngFile);
  // The archive is closed whether or not the entries succeeded. This must come before the commit,
  // because zipClose writes the directory that makes the file a readable zip.
  if (zipClose(zf, nullptr) != ZIP_OK)
    ok = false;
  // Not committed, the staged file is removed with the stage.
  if (!ok || !stage.commit())
    return -1;
  return 0;
}

// Checks the options, runs the nested workflow to make the PNG, reads the corners back from that
// run's metadata, then writes the KML and, if asked, the KMZ. Failures go through qorPrintError,
// so the return value is 0 whenever there is one.
int kml_overlay_ext(const char *inFile, const char *outFile, int reduction, int transparency,
                    const char *colormap, const char *rgb, const char *polsarpro, const char *band,
                    int zip) {
  // Empty options become null, so the code below can test the pointer alone.
  auto given = [](const char *text) { return text && *text ? text : nullptr; };
  colormap = given(colormap);
  rgb = given(rgb);
  polsarpro = given(polsarpro);
  band = given(band);
  refuse_line_break("input name", inFile);
  refuse_line_break("output name", outFile);
  refuse_line_break("colour map", colormap);
  refuse_line_break("RGB banding", rgb);
  refuse_line_break("PolSARpro data type", polsarpro);
  refuse_line_break("band name", band);

  const std::string in = absolute(inFile);
  const std::string out = absolute(outFile);
  if (isInSAR(in.c_str()))
    qorPrintStatus("InSAR file\n");
  const bool polsar = isPolSARpro(in.c_str());
  const std::string type = polsarpro ? upper(polsarpro) : "";

  const std::string work = private_folder("qor_kml_overlay");
  const Source src = polsar ? polsarpro_source(in, reduction, colormap, rgb, type)
                            : internal_source(in, reduction);

  const std::string dir = fs::path(out).parent_path().string();
  // stem drops the last extension whatever it is: "/data/scene.kml" and "/data/scene.v2" both give
  // "scene", and with it the same PNG, KML and KMZ names.
  const std::string base = fs::path(out).stem().string();
  const std::string png = dir + "/" + base + ".png";
  const std::string kml_name = base + ".kml";
  const std::string kml = dir + "/" + kml_name;
  const std::string kmz = dir + "/" + base + ".kmz";

  std::string c = "Temporary qor_quorvane configuration file\n\n[General]\n";
  c += "input file = " + in + "\n";
  c += "output file = " + png + "\n";
  c += "project = 0\nfiles = 0\n";
  // PolSARpro data has to be imported first; an internal product goes straight to geocoding.
  c += polsar ? "import = 1\n" : "import = 0\n";
  c += "terrain correction = 0\ngeocoding = 1\nexport = 1\ndump envi header = 0\n"
       "short configuration file = 1\n\n";
  if (polsar) {
    c += "[Import]\nformat = POLSARPRO\nradiometry = AMPLITUDE_IMAGE\n";
    if (colormap)
      c += std::string("polsarpro colormap = ") + colormap + "\n";
    // A type other than these three adds no line here and is left to the import.
    if (type == "SEGMENTATION")
      c += "image data type = POLARIMETRIC_SEGMENTATION\n";
    else if (type == "DECOMPOSITION")
      c += "image data type = POLARIMETRIC_DECOMPOSITION\noutput db = 1\n";
    else if (type == "PARAMETER")
      c += "image data type = POLARIMETRIC_PARAMETER\n";
    c += "\n";
  }
  c += "[Geocoding]\nprojection = " + std::string(get_qor_share_dir()) +
       "/projections/equi_rectangular/equi_rectangular_world.proj\n";
  // The overlay's margins around the scene are no-data: transparent, and
  // out of the statistics of the byte scaling. A product with a no-data
  // value of its own fills them with it; one without gets 0 as its no-data.
  c += "pixel spacing = " + format("%.9f", src.spacing) + "\nforce = 1\n";
  c += src.has_no_data ? "\n" : "background = 0\n\n";
  c += "[Export]\nformat = PNG_GE\n";
  // The colour map is tested first, so a decomposition with a colour map is truncated, not
  // stretched.
  if (colormap)
    c += "byte conversion = TRUNCATE\n";
  else if (type == "DECOMPOSITION")
    c += "byte conversion = MINMAX_MEDIAN\n";
  else
    c += "byte conversion = SIGMA\n";
  if (rgb)
    c += std::string("rgb banding = ") + rgb + "\n";
  if (band)
    c += std::string("band = ") + band + "\n";
  const std::string workflow_config = work + "/qor_quorvane.config";
  write_text(workflow_config, c);

  // The nested run changes process-wide state. The folder name is copied into a string because the
  // pointer returned may not stay valid once the folder is set anew.
  const std::string saved_tmp = get_qor_tmp_dir() ? get_qor_tmp_dir() : "";
  const int saved_status = statusflag;
  const int saved_quiet = quietflag;
  statusflag = 0;
  qorPrintStatus("\n\nGenerating overlay PNG file ...\n\n");
  // qor_convert takes a writable C string, hence the copy with its own terminating zero.
  std::vector<char> config_name(workflow_config.begin(), workflow_config.end());
  config_name.push_back('\0');
  qor_convert(0, config_name.data());
  // Put back at once, so that the steps below work with the caller's temporary folder.
  set_qor_tmp_dir(saved_tmp.c_str());

  // The corners come from the geocoded product, not from the input, because geocoding changes the
  // extent and the pixel grid.
  const std::string png_meta = dir + "/" + base + ".meta";
  MetaPtr meta(meta_read(png_meta.c_str()));
  if (!meta || !meta->projection)
    qorPrintError("Cannot read the map projection of %s\n", png_meta.c_str());
  const meta_projection *p = meta->projection;
  const double x0 = p->startX, y0 = p->startY;
  // The far edge is the start plus count times spacing: 1000 samples of 80 m end 80000 m from x0.
  // A negative perY puts y1 south of y0.
  const double x1 = x0 + meta->general->sample_count * p->perX;
  const double y1 = y0 + meta->general->line_count * p->perY;
  double lat[4], lon[4];
  EQR2latLon(x0, y0, &lat[0], &lon[0]);
  EQR2latLon(x1, y0, &lat[1], &lon[1]);
  EQR2latLon(x0, y1, &lat[2], &lon[2]);
  EQR2latLon(x1, y1, &lat[3], &lon[3]);
  // Taking the extremes of all four corners gives the right sides whatever the signs of perX and
  // perY.
  const double north = *std::max_element(lat, lat + 4), south = *std::min_element(lat, lat + 4);
  const double east = *std::max_element(lon, lon + 4), west = *std::min_element(lon, lon + 4);

  // The export writes one file per band unless the bands form one colour image.
  std::string overlay;
  // This must match the name the export chose. For output "scene" and first band "HH", a four-band
  // product without RGB gives scene_HH.png; a requested band takes the place of "HH".
  if (src.bands == 1 || rgb)
    overlay = base + ".png";
  else
    overlay = base + "_" + (band ? std::string(band) : src.first_band) + ".png";
  // This case replaces the name chosen above, for single-band products too.
  if (band && colormap && std::strcmp(band, "INTERFEROGRAM_PHASE") == 0)
    overlay = base + "_INTERFEROGRAM_RGB.png";

  qorPrintStatus("\n\nGenerating KML file ...\n\n");
  std::string v = "[General]\n";
  v += "input file = " + png_meta + "\n";
  v += "output file = " + kml + "\n";
  v += "input format = META\noutput format = KML\nlist = 0\n\n[KML]\n";
  v += "time = 0\nboundary = line\nheight = clampToGround\nwidth = 2\ncolor = ffff9900\n";
  // The PNG is named without its folder, so the KML and the PNG must stay together when they are
  // moved.
  v += "overlay = " + overlay + "\n";
  // Four decimals of a degree are about 11 m of latitude, which limits how exactly the overlay is
  // placed.
  v += "north = " + format("%.4f", north) + "\n";
  v += "south = " + format("%.4f", south) + "\n";
  v += "east = " + format("%.4f", east) + "\n";
  v += "west = " + format("%.4f", west) + "\n";
  v += "transparency = " + std::to_string(transparency) + "\n";
  const std::string vector_config = work + "/vector_convert.config";
  write_text(vector_config, v);
  vector_convert_config *vcfg = read_vector_convert_config(vector_config.c_str());
  if (!vcfg)
    qorPrintError("Cannot read %s\n", vector_config.c_str());
  vector_convert(vcfg);
  FREE(vcfg);
  qorPrintStatus("\nGenerated %s ...\n", kml_name.c_str());
  qorPrintStatus("Generated %s ...\n", overlay.c_str());

  // The KMZ packs the two files already written; this function leaves the loose KML and PNG in
  // place.
  if (zip) {
    qorPrintStatus("\n\nGenerating KMZ file ...\n\n");
    if (zipFiles(kmz.c_str(), kml.c_str(), (dir + "/" + overlay).c_str()) != 0)
      qorPrintError("Could not write the KMZ file %s\n", kmz.c_str());
  }
  if (src.bands > 1 && rgb)
    qorPrintStatus("Generating %s ...\n", overlay.c_str());

  // The folder is removed first and then taken off the cleanup list. The two flags are restored
  // last, so the messages above still run under the settings of the nested job.
  remove_dir(work.c_str());
  cleanup_forget(work.c_str());
  statusflag = saved_status;
  quietflag = saved_quiet;
  return 0;
}

// Uses a reduction of 8 and a transparency of 0, with no colour map, RGB choice, PolSARpro type or
// band, so a product of more than 1024 lines gets eight times its pixel spacing.
int kml_overlay(const char *inFile, const char *outFile, int zip) {
  return kml_overlay_ext(inFile, outFile, 8, 0, nullptr, nullptr, nullptr, nullptr, zip);
}
