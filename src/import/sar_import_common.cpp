// Data files of TerraSAR-X and RADARSAT-2 products: names from the
// annotation, kept inside the product folder, and the checks of their
// GeoTIFF layers.

#include "sar_import_internal.h"

#include <filesystem>
#include <memory>
#include <vector>

#include <geotiff.h>
#include <tiffio.h>
#include <xtiffio.h>

#include "geotiff_import.h"
#include "qor_tiff.h"

namespace qor_sar_import {

// Takes the name as given if such a file exists and otherwise adds ".xml". The second name is not
// tested here, so a missing file shows up only when the caller opens it.
std::string annotation_name(const char *in_name) {
  std::string name = in_name;
  if (!fileExists(name.c_str()))
    name += ".xml";
  return name;
}

std::string product_file(const std::string &annotation, const std::string &relative) {
  const std::filesystem::path rel(relative);
  // The backslash is refused separately because on POSIX systems it is an ordinary character, and
  // the test of the path's parts below would not see a ".." next to it.
  bool inside = !relative.empty() && !rel.has_root_path() && !rel.has_root_name() &&
                relative.find('\\') == std::string::npos;
  // Compares whole parts, so "a..b.tif" is accepted while "x/../a.tif" is not.
  for (const auto &part : rel)
    if (part == "..")
      inside = false;
  if (!inside)
    qorPrintError("Data file (%s) named in %s is not inside the product folder!\n",
                  relative.c_str(), annotation.c_str());
  std::unique_ptr<char, void (*)(void *)> dir(get_dirname(annotation.c_str()),
                                              [](void *p) { FREE(p); });
  std::string path = dir.get();
  if (!path.empty() && path.back() != '/')
    path += '/';
  // For the annotation "/p/x.xml" the name "IMAGEDATA/a.tif" gives "/p/IMAGEDATA/a.tif".
  return path + relative;
}

TIFF *open_layer_tiff(const std::string &file, const meta_parameters *meta, int samples_per_pixel,
                      std::string *citation) {
  // This setting holds for the whole process: libtiff's warnings stay off after the function
  // returns.
  TIFFSetWarningHandler(nullptr);
  TIFF *tiff = XTIFFOpen(file.c_str(), "r");
  if (!tiff)
    qorPrintError("Could not open data file (%s)\n", file.c_str());
  // Needed only for the citation and the check that the keys can be read. It is freed below while
  // the TIFF stays open for the caller, who must close it.
  GTIF *gtif = GTIFNew(tiff);
  if (!gtif)
    qorPrintError("Could not read GeoTIFF keys from data file (%s)\n", file.c_str());
  if (citation) {
    citation->clear();
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    const int count = GTIFKeyInfo(gtif, GTCitationGeoKey, &size, &type);
    if (count > 0 && type == TYPE_ASCII) {
      // One byte more than the key's length, filled with zeros, so the text ends properly even if
      // the stored one has no terminator.
      std::vector<char> text(static_cast<std::size_t>(count) + 1, '\0');
      GTIFKeyGet(gtif, GTCitationGeoKey, text.data(), 0, count);
      *citation = text.data();
      // A blank stands for a citation that is present but empty; an empty string then means that
      // there is no text citation.
      if (citation->empty())
        *citation = " ";
    }
  }
  GTIFFree(gtif);

  uint32_t width = 0, length = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  // Compared in 64 bits, since a plain comparison of int and uint32_t would turn a negative count
  // into a large positive one.
  if (static_cast<int64_t>(width) != samples || static_cast<int64_t>(length) != lines)
    qorPrintError("Problem with image dimensions. Was looking for %d lines and %d samples.\n"
                  "Found %ld lines and %ld samples instead!\n",
                  lines, samples, static_cast<long>(length), static_cast<long>(width));

  short sample_format = 0, bits = 0, planar = 0, bands = 0;
  data_type_t data_type = static_cast<data_type_t>(0);
  int is_scanline = 0, is_palette = 0;
  get_tiff_data_config(tiff, &sample_format, &bits, &planar, &data_type, &bands, &is_scanline,
                       &is_palette, REPORT_LEVEL_NONE);
  // The checks from here on collect their messages, so that one run reports everything wrong with
  // the layer before it ends.
  std::string problems;
  if (sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_INT) {
    const char *found =
        sample_format == SAMPLEFORMAT_COMPLEXIEEEFP ? "found complex floating point instead!\n"
        : sample_format == SAMPLEFORMAT_COMPLEXINT  ? "found complex integer instead!\n"
        : sample_format == SAMPLEFORMAT_IEEEFP      ? "found floating point instead!\n"
        : sample_format == SAMPLEFORMAT_VOID        ? "found void instead!\n"
                                                    : "";
    problems += std::string("Problem with sampling format. Was looking for integer, ") + found;
  }
  if (bits != 16)
    problems += "Problem with bits per sample. Was looking for 16, found " + std::to_string(bits) +
                " instead!\n";
  // Unsigned 16-bit samples are held as INTEGER32 by the TIFF layout
  // helper: they are the 16-bit integers looked for.
  const bool unsigned16 =
      data_type == INTEGER32 && bits == 16 && sample_format == SAMPLEFORMAT_UINT;
  if (data_type != INTEGER16 && !unsigned16) {
    // Indexed by the enumerator's value, so the order must follow data_type_t. The range test
    // below keeps other values from reaching the table.
    static const char *const names[] = {"",
                                        "BYTE",
                                        "INTEGER16",
                                        "INTEGER32",
                                        "REAL32",
                                        "REAL64",
                                        "COMPLEX_BYTE",
                                        "COMPLEX_INTEGER16",
                                        "COMPLEX_INTEGER32",
                                        "COMPLEX_REAL32",
                                        "COMPLEX_REAL64"};
    problems += "Problem with data type. Was looking INTEGER16, ";
    if (data_type >= QOR_BYTE && data_type <= COMPLEX_REAL64)
      problems += std::string("found ") + names[data_type] + " instead!\n";
  }
  // A samples_per_pixel of 0 or less means that the caller accepts any number of bands.
  if (samples_per_pixel > 0 && bands != samples_per_pixel)
    problems += "Problem with number of bands. Was looking for " +
                std::to_string(samples_per_pixel) + ", found " + std::to_string(bands) +
                " instead!\n";
  if (!problems.empty())
    qorPrintError("%s", problems.c_str());
  return tiff;
}

} // namespace qor_sar_import
