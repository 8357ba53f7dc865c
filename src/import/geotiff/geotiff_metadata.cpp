// The metadata record of a TIFF or GeoTIFF: raster size and sample type, map
// projection and datum from the geo keys (or an ArcGIS side file), pixel
// size, centre and corners, band names, empty bands, statistics and the
// colour map of a palette TIFF.

#include "geotiff_internal.h"

#include "tiff_rows_internal.h"

#include <geokeys.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "band_names.h"
#include "spheroid_fit.h"

namespace {

constexpr double kR2D = 57.29577951308232;
constexpr const char *kMakerPrefix = "QuellhavenRemoteSens";

const char *sample_format_name(int format) {
  switch (format) {
  case SAMPLEFORMAT_UINT:
    return "Unsigned Integer";
  case SAMPLEFORMAT_INT:
    return "Signed Integer";
  case SAMPLEFORMAT_IEEEFP:
    return "Floating Point";
  default:
    return "Unknown or Unsupported";
  }
}

const char *planar_name(int planar) {
  switch (planar) {
  case PLANARCONFIG_CONTIG:
    return "Contiguous (chunky RGB or RGBA etc) / Interlaced";
  case PLANARCONFIG_SEPARATE:
    return "Separate planes (band-sequential)";
  default:
    return "Unknown or unrecognized";
  }
}

const char *format_name(tiff_format_t format) {
  switch (format) {
  case SCANLINE_TIFF:
    return "SCANLINE TIFF";
  case STRIP_TIFF:
    return "STRIP TIFF";
  case TILED_TIFF:
    return "TILED TIFF";
  default:
    return "UNKNOWN";
  }
}

const char *data_type_name(int data_type) {
  switch (data_type) {
  case QOR_BYTE:
    return "8-bit byte";
  case INTEGER16:
    return "16-bit integer";
  case INTEGER32:
    return "32-bit integer";
  case REAL32:
    return "32-bit float";
  default:
    return "unknown(?)";
  }
}

// What in a TIFF's layout made it unreadable, in one line for the refusal.
std::string refusal_reason(short sample_format, short bits, short planar, short num_bands,
                           tiff_format_t format) {
  std::string why;
  auto add = [&why](const std::string &text) { why += "\n  Refused: " + text + "\n"; };
  if (sample_format == SAMPLEFORMAT_COMPLEXINT || sample_format == SAMPLEFORMAT_COMPLEXIEEEFP)
    add("complex samples are not supported.");
  else if (sample_format < SAMPLEFORMAT_UINT || sample_format > SAMPLEFORMAT_IEEEFP)
    add("the sample format is missing or unknown.");
  if (bits != 8 && bits != 16 && bits != 32)
    add(std::to_string(bits) + "-bit " + sample_format_name(sample_format) +
        " samples are not supported (8, 16 or 32 bits per sample only);"
        " convert the file to one of them first.");
  if (num_bands < 1 || num_bands > MAX_BANDS)
    add(std::to_string(num_bands) + " bands (1 to " + std::to_string(MAX_BANDS) +
        " are supported).");
  if (num_bands > 1 && planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
    add("the planar configuration is unknown.");
  if (format != SCANLINE_TIFF && format != STRIP_TIFF && format != TILED_TIFF)
    add("the TIFF organisation is neither scanline, strip nor tiled.");
  return why;
}

} // namespace

// The layout report and refusal shared with the raster import (which adds
// the colour map line).
[[noreturn]] void report_unsupported_tiff(TIFF *tiff, const char *file, short sample_format,
                                          short bits_per_sample, short planar_config,
                                          short num_bands, int is_palette, bool with_colormap) {
  tiff_type_t type;
  get_tiff_type(tiff, &type);
  TIFFSetDirectory(tiff, 0);
  // The band count as the file gives it, also when the layout check did not
  // report it (for a sample depth it refuses).
  uint16_t samples_per_pixel = 0;
  if (num_bands == 0 && TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel))
    num_bands = static_cast<short>(samples_per_pixel);
  std::string detail;
  char line[160];
  if (type.format == STRIP_TIFF) {
    std::snprintf(line, sizeof line, "%s        Rows per Strip: %d\n", "",
                  static_cast<int>(type.rowsPerStrip));
    detail = line;
  } else if (type.format == TILED_TIFF) {
    std::snprintf(line, sizeof line, "%s            Tile Width: %d\n           Tile Height: %d\n",
                  "", static_cast<int>(type.tileWidth), static_cast<int>(type.tileLength));
    detail = line;
  }
  if (with_colormap)
    qorPrintWarning("FOUND TIFF tag data as follows:\n"
                    "         Sample Format: %s\n"
                    "       Bits per Sample: %d\n"
                    "  Planar Configuration: %s\n"
                    "       Number of Bands: %d\n"
                    "                Format: %s\n"
                    "              Colormap: %s\n%s",
                    sample_format_name(sample_format), bits_per_sample, planar_name(planar_config),
                    num_bands, format_name(type.format), is_palette ? "PRESENT" : "NOT PRESENT",
                    detail.c_str());
  else
    qorPrintWarning("FOUND TIFF tag data as follows:\n"
                    "         Sample Format: %s\n"
                    "       Bits per Sample: %d\n"
                    "  Planar Configuration: %s\n"
                    "       Number of Bands: %d\n"
                    "                Format: %s\n%s",
                    sample_format_name(sample_format), bits_per_sample, planar_name(planar_config),
                    num_bands, format_name(type.format), detail.c_str());
  qorPrintError(
      "  Unsupported TIFF type found or required TIFF tags are missing\n"
      "    in TIFF File \"%s\"\n\n"
      "  TIFFs must contain the following:\n"
      "        Sample format: Unsigned or signed integer or IEEE floating point data\n"
      "                       (QOR is not yet supporting TIFF files with complex number "
      "type data),\n"
      "        Planar config: Contiguous (Greyscale, RGB, or RGBA) or separate planes "
      "(band-sequential.)\n"
      "      Bits per sample: 8, 16, or 32\n"
      "      Number of bands: 1 through %d bands allowed.\n"
      "               Format: Scanline, strip, or tiled\n%s%s",
      file, MAX_BANDS,
      with_colormap ? "             Colormap: Present or not present (only valid for "
                      "1-band images)\n"
                    : "",
      refusal_reason(sample_format, bits_per_sample, planar_config, num_bands, type.format)
          .c_str());
}

void get_look_up_table_name(const char *, char **look_up_table) {
  *look_up_table = static_cast<char *>(MALLOC(256));
  std::snprintf(*look_up_table, 256, "%s", "UNKNOWN");
}

void write_geotiff_colormap_table(const char *lut_file, const char *in_file,
                                  const meta_colormap *cm) {
  if (!lut_file || !*lut_file || !cm || !cm->rgb)
    return;
  qorPrintStatus("\nSTORING TIFF file embedded color map in look up table file:\n    %s\n",
                 lut_file);
  const std::string partial = std::string(lut_file) + ".partial";
  FILE *out = fopen(partial.c_str(), "w");
  bool ok = out != nullptr;
  ok = ok && std::fprintf(out, "# Look up table type: %s\n", cm->look_up_table) > 0;
  ok = ok && std::fprintf(out, "# Originating source: %s\n", in_file) > 0;
  ok = ok && std::fprintf(out, "# Index   Red   Green   Blue\n") > 0;
  for (int i = 0; ok && i < cm->num_elements; ++i)
    ok = std::fprintf(out, "%03d    %03d    %03d    %03d\n", i, cm->rgb[i].red, cm->rgb[i].green,
                      cm->rgb[i].blue) > 0;
  ok = ok && std::fprintf(out, "\n") > 0;
  if (out)
    ok = (std::fclose(out) == 0) && ok;
  ok = ok && std::rename(partial.c_str(), lut_file) == 0;
  if (!ok) {
    std::remove(partial.c_str());
    qorPrintWarning("Cannot write the look up table file\n    %s\n"
                    "The color map stays in the metadata only.\n",
                    lut_file);
  }
}

namespace {

// Attaches the colour map of a palette TIFF. Returns false when the map is
// missing.
bool read_palette(TIFF *tiff, short bits, meta_parameters *meta) {
  const int map_size = 1 << std::min<int>(bits, 30);
  QOR_REQUIRE(map_size > 0 && map_size <= 256, "Invalid colormap size\n");
  qorPrintStatus("\nFound single-band TIFF with embedded RGB colormap\n\n");
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
    qorPrintWarning("TIFF appears to be a palette-color TIFF, but the embedded\n"
                    "color map (TIFFTAG_COLORMAP) appears to be missing.  Ingest\n"
                    "will continue, but as a non-RGB single-band greyscale image.\n");
    return false;
  }
  meta->colormap = meta_colormap_init();
  meta_colormap *cm = meta->colormap;
  char *lut_name = nullptr;
  get_look_up_table_name(nullptr, &lut_name);
  std::snprintf(cm->look_up_table, sizeof cm->look_up_table, "%s", lut_name);
  FREE(lut_name);
  std::snprintf(cm->band_id, sizeof cm->band_id, "%s", "01");
  cm->num_elements = map_size;
  cm->rgb = static_cast<meta_rgb *>(CALLOC(static_cast<size_t>(map_size), sizeof(meta_rgb)));
  auto to_byte = [](uint16_t v) {
    return static_cast<unsigned char>(static_cast<int>(v / 65535.0 * 255.0));
  };
  for (int i = 0; i < map_size; ++i) {
    cm->rgb[i].red = to_byte(red[i]);
    cm->rgb[i].green = to_byte(green[i]);
    cm->rgb[i].blue = to_byte(blue[i]);
  }

  return true;
}

// GDAL's no-data text (tag 42113). libtiff does not know the tag, so it reads
// it as an anonymous field with a count; both forms are accepted.
std::optional<std::string> gdal_nodata(TIFF *tiff) {
  const TIFFField *field = TIFFFindField(tiff, TIFFTAG_GDAL_NODATA, TIFF_ANY);
  if (!field || TIFFFieldDataType(field) != TIFF_ASCII)
    return std::nullopt;
  if (!TIFFFieldPassCount(field)) {
    const char *text = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &text) && text)
      return std::string(text);
    return std::nullopt;
  }
  void *data = nullptr;
  std::size_t count = 0;
  if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    uint32_t n = 0;
    if (!TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &n, &data))
      return std::nullopt;
    count = n;
  } else {
    uint16_t n = 0;
    if (!TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &n, &data))
      return std::nullopt;
    count = n;
  }
  if (!data)
    return std::nullopt;
  const char *text = static_cast<const char *>(data);
  return std::string(text, strnlen(text, count));
}

// The tie point and pixel scale of a file georeferenced by a transformation
// matrix (ModelTransformationTag) instead. Only a north-up grid has them: a
// rotated or sheared grid is refused with the reason. False without a matrix.
bool georeferencing_matrix(TIFF *tiff, double tie[6], double scale[3]) {
  uint16_t count = 0;
  double *m = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_GEOTRANSMATRIX, &count, &m) || !m)
    return false;
  if (count != 16)
    qorPrintError("GeoTIFF file has a transformation matrix (ModelTransformationTag) of %d\n"
                  "values instead of 16 and no tie points: its georeferencing cannot be read.\n",
                  static_cast<int>(count));
  // x = m[0] i + m[1] j + m[3], y = m[4] i + m[5] j + m[7].
  if (m[1] != 0.0 || m[4] != 0.0 || !(m[0] > 0.0) || !(m[5] < 0.0) || !std::isfinite(m[3]) ||
      !std::isfinite(m[7]))
    qorPrintError("GeoTIFF file is georeferenced by a transformation matrix\n"
                  "(ModelTransformationTag) that rotates, shears or flips the grid:\n"
                  "  x = %g i + %g j + %g, y = %g i + %g j + %g\n"
                  "Only north-up grids (no rotation terms, rows running south) are supported.\n"
                  "Resample the file onto a north-up grid first.\n",
                  m[0], m[1], m[3], m[4], m[5], m[7]);
  tie[0] = tie[1] = tie[2] = tie[5] = 0.0;
  tie[3] = m[3];
  tie[4] = m[7];
  scale[0] = m[0];
  scale[1] = -m[5];
  scale[2] = 0.0;
  return true;
}

// The postings of the common elevation models (SRTM, NED, DTED levels), in
// arc-seconds; a file within 1 % of one of them in both directions matches.
bool dem_posting(double x_arc_seconds, double y_arc_seconds) {
  auto near = [](double v) {
    for (double p : {1.0 / 3.0, 1.0, 2.0, 3.0, 6.0})
      if (std::fabs(v - p) <= 0.01 * p)
        return true;
    return false;
  };
  return near(std::fabs(x_arc_seconds)) && near(std::fabs(y_arc_seconds));
}

// Ends the process for a ModelTiepointTag that is not the one tie point the
// grid is read from (count values, the tag absent at 0), saying what the
// file holds instead.
[[noreturn]] void refuse_tie_points(int count, bool has_scale) {
  const std::string file = GeotiffInReading::line();
  if (count == 0)
    qorPrintError("%sGeoTIFF file does not contain tie points\n", file.c_str());
  if (count % 6 != 0)
    qorPrintError("%sGeoTIFF file does not contain tie points: its ModelTiepointTag holds %d\n"
                  "values, not whole tie points of six (raster i, j, k and map x, y, z).\n",
                  file.c_str(), count);
  if (!has_scale)
    qorPrintError("%sThe file is georeferenced by %d ground control points only: its\n"
                  "ModelTiepointTag holds %d tie points, and it has no pixel scale\n"
                  "(ModelPixelScaleTag) and no transformation matrix.  Ground control points\n"
                  "place single pixels; they give no affine georeference (an origin and a pixel\n"
                  "size on a north-up map grid), which is what the import reads.  Warp the file\n"
                  "onto a map grid first, for example:\n   gdalwarp -r bilinear in.tif out.tif\n",
                  file.c_str(), count / 6, count / 6);
  qorPrintError("%sGeoTIFF file does not contain tie points as the import reads them (one\n"
                "tie point beside a pixel scale): it holds %d tie points beside its pixel scale\n"
                "(ModelPixelScaleTag).  Several tie points are ground control points; warp the\n"
                "file onto a map grid first, for example:\n   gdalwarp -r bilinear in.tif "
                "out.tif\n",
                file.c_str(), count / 6);
}

// Ends the process, naming the tag at fault, when the georeference is not
// made of numbers: a tie point or pixel scale that is infinite or NaN, a
// pixel scale not above 0, or a grid whose far edges (width x height pixels
// from the tie point) no double holds. `matrix`: both came from the
// transformation matrix.
void check_georeference_numbers(const double tie[6], const double scale[3], uint32_t width,
                                uint32_t height, bool matrix) {
  const std::string file = GeotiffInReading::line();
  const char *tie_tag = matrix ? "ModelTransformationTag" : "ModelTiepointTag";
  const char *scale_tag = matrix ? "ModelTransformationTag" : "ModelPixelScaleTag";
  if (!std::isfinite(tie[3]) || !std::isfinite(tie[4]))
    qorPrintError("%sGeoTIFF file contains an invalid tie point: its %s places\n"
                  "raster (%g, %g) at map x %g, y %g, which is not a number.\n",
                  file.c_str(), tie_tag, tie[0], tie[1], tie[3], tie[4]);
  if (!(scale[0] > 0.0) || !(scale[1] > 0.0) || !std::isfinite(scale[0]) ||
      !std::isfinite(scale[1]))
    qorPrintError("%sGeoTIFF file contains invalid pixel scale parameters\n"
                  "  %s: pixel size x %g, y %g; both must be numbers above 0.\n",
                  file.c_str(), scale_tag, scale[0], scale[1]);
  const double x_end = tie[3] + static_cast<double>(width) * scale[0];
  const double y_end = tie[4] - static_cast<double>(height) * scale[1];
  if (!std::isfinite(x_end) || !std::isfinite(y_end))
    qorPrintError("%sThe file's grid overflows: %u x %u pixels of %g x %g (%s)\n"
                  "from the tie point at x %g, y %g (%s) end at x %g, y %g,\n"
                  "beyond any number.\n",
                  file.c_str(), width, height, scale[0], scale[1], scale_tag, tie[3], tie[4],
                  tie_tag, x_end, y_end);
}

void print_band_stats(const char *title, const meta_stats &s) {
  qorPrintStatus("%s   min = %f\n   max = %f\n  mean = %f\n  sdev = %f\n\n", title, s.min, s.max,
                 s.mean, s.std_deviation);
}

} // namespace

meta_parameters *read_generic_geotiff_metadata(const char *inFileName, int *ignore,
                                               const char *image_data_type) {
  const GeotiffInReading reading(inFileName);
  refuse_unseekable_tiff(inFileName);
  // 1. The file and its keys.
  std::unique_ptr<TIFF, TiffCloser> tiff_handle(tracked_tiff(XTIFFOpen(inFileName, "rm")));
  if (!tiff_handle)
    qorPrintError("Error opening input TIFF file:\n  %s: %s\n", inFileName,
                  tiff_open_cause(inFileName).c_str());
  TIFF *tiff = tiff_handle.get();
  std::unique_ptr<GTIF, GtifCloser> gtif_handle(tracked_gtif(GTIFNew(tiff)));
  if (!gtif_handle)
    qorPrintError("Error reading GeoTIFF keys from input TIFF file:\n  %s\n", inFileName);
  GTIF *gtif = gtif_handle.get();

  // 2. Sample layout.
  short sample_format = 0, bits = 0, planar = 0, num_bands = 0;
  data_type_t data_type = static_cast<data_type_t>(0);
  int is_scanline = 0, is_palette = 0;
  const int refused =
      get_tiff_data_config(tiff, &sample_format, &bits, &planar, &data_type, &num_bands,
                           &is_scanline, &is_palette, REPORT_LEVEL_WARNING);
  TIFFSetDirectory(tiff, 0);
  if (refused)
    report_unsupported_tiff(tiff, inFileName, sample_format, bits, planar, num_bands, is_palette,
                            false);

  // 3. What was found.
  qorPrintStatus("\n   Found %d-banded Generic GeoTIFF with %d-bit %s type data\n"
                 "        (Note: Empty or missing bands will be ignored)\n",
                 num_bands, bits, sample_format_name(sample_format));

  // 4. Citation.
  const std::optional<std::string> citation = geotiff_citation(gtif);
  if (citation)
    qorPrintStatus("\nCitation: %s\n\n", citation->c_str());
  else
    qorPrintStatus("\nCitation: The GeoTIFF citation string is MISSING (Not req'd)\n\n");

  meta_parameters *meta = raw_init();
  meta->projection = meta_projection_init();
  meta->location = meta_location_init();
  meta_general *mg = meta->general;
  meta_projection *mp = meta->projection;

  // 5. Palette.
  if (is_palette && num_bands == 1)
    read_palette(tiff, bits, meta);

  // 6. Tie point and pixel scale.
  uint16_t tie_count = 0, scale_count = 0;
  double *tie_values = nullptr, *scale_values = nullptr;
  double tie[6], scale[3];
  if (!TIFFGetField(tiff, TIFFTAG_GEOTIEPOINTS, &tie_count, &tie_values) || !tie_values)
    tie_count = 0;
  if (!TIFFGetField(tiff, TIFFTAG_GEOPIXELSCALE, &scale_count, &scale_values) || !scale_values)
    scale_count = 0;
  const bool has_tie = tie_count == 6;
  const bool has_scale = scale_count == 3;
  const bool matrix = !has_tie && !has_scale && georeferencing_matrix(tiff, tie, scale);
  if (matrix) {
    // A north-up grid given by a transformation matrix: the same tie point
    // and pixel scale in another form.
  } else {
    if (!has_tie)
      refuse_tie_points(tie_count, scale_count > 0);
    if (!has_scale)
      qorPrintError("%sGeoTIFF file does not contain pixel scale parameters\n",
                    GeotiffInReading::line().c_str());
    std::memcpy(tie, tie_values, sizeof tie);
    std::memcpy(scale, scale_values, sizeof scale);
  }
  uint32_t tiff_height = 0, tiff_width = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tiff_height);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tiff_width);
  check_georeference_numbers(tie, scale, tiff_width, tiff_height, matrix);

  // 7. Classification (a spherical Mercator or geostationary file is refused
  // by name first: producers write them as user-defined models).
  refuse_unsupported_projection(gtif);
  short model = -1, raster = -1, linear = -1, angular = -1;
  int geographic = 0, geocentric = 0, map_projected = 0, georeferenced = 0;
  classify_geotiff(gtif, &model, &raster, &linear, &angular, &geographic, &geocentric,
                   &map_projected, &georeferenced);
  qorPrintStatus("Input GeoTIFF key GTModelTypeGeoKey is %s\n",
                 model == ModelTypeProjected    ? "ModelTypeProjected"
                 : model == ModelTypeGeographic ? "ModelTypeGeographic"
                 : model == ModelTypeGeocentric ? "ModelTypeGeocentric"
                                                : "Unknown");
  qorPrintStatus("Input GeoTIFF key GTRasterTypeGeoKey is %s\n",
                 raster == RasterPixelIsArea    ? "RasterPixelIsArea"
                 : raster == RasterPixelIsPoint ? "RasterPixelIsPoint"
                                                : "(Unsupported type)");
  if (map_projected) {
    qorPrintStatus("Input GeoTIFF key ProjLinearUnitsGeoKey is %s\n",
                   linear >= 9001 && linear <= 9006 ? linear_units_to_string(linear)
                                                    : "(Unsupported type of linear units)");
  } else if (geographic) {
    qorPrintStatus("Input GeoTIFF key GeogAngularUnitsGeoKey is %s\n",
                   angular == Angular_Degree       ? "Angular_Degree"
                   : angular == Angular_Arc_Second ? "Angular_Arc_Second"
                                                   : "(Unsupported type of angular units)");
  } else {
    qorPrintError("Cannot determine type of linear or angular units in GeoTIFF\n");
  }

  // 8. Projection.
  const bool arc_seconds = geographic && angular == Angular_Arc_Second;
  const double angle_unit = arc_seconds ? 1.0 / 3600.0 : 1.0;
  int is_arcgis = 0;
  // The unit of the tie point and scale (an IMAGINE citation may say feet
  // where the keys say metres).
  const short coordinate_units = map_projected ? geotiff_coordinate_units(gtif, linear) : linear;
  if (map_projected) {
    geotiff_map_projection(gtif, tie, scale, raster, linear, coordinate_units, mp);
    is_arcgis = isArcgisGeotiff(inFileName);
    if (is_arcgis) {
      qorPrintStatus("Checking ArcGIS GeoTIFF auxiliary file (.aux) for\nprojection "
                     "parameters...\n");
      if (readArcgisAuxProjectionParameters(inFileName, mp) == 0)
        qorPrintStatus("\nSUCCESS ...Found projection parameters in the .aux file.\n"
                       "(These will supercede any found in the TIFF - which should have been\n"
                       " the same anyway.)\n\n");
    }
  } else {
    geotiff_geographic_projection(gtif, tie, mp);
  }

  // 9. Size and type.
  qorPrintStatus("\nLoading input TIFF/GeoTIFF file into %d-banded %s image structure...\n\n",
                 num_bands, data_type_name(data_type));
  const uint32_t height = tiff_height, width = tiff_width;
  if (height == 0 || width == 0)
    qorPrintError("Invalid height and width parameters in TIFF file,\nHeight = %ld, Width = %ld\n",
                  static_cast<long>(height), static_cast<long>(width));
  // A row of every band as floats is held in memory: refuse widths no image
  // has before they size a buffer.
  if (width > (1u << 24) || height > 2147483647u)
    qorPrintError("Image too large in TIFF file,\nHeight = %ld, Width = %ld\n",
                  static_cast<long>(height), static_cast<long>(width));
  mg->data_type = data_type;
  mg->line_count = static_cast<int>(height);
  mg->sample_count = static_cast<int>(width);
  mg->start_line = 0;
  mg->start_sample = 0;

  // 10. Sensor. A geographic file is taken for an elevation model only where
  // it looks like the models it was made for: one band of 16-bit or wider
  // integers or of floats, posted at 1/3, 1, 2, 3 or 6 arc-seconds (SRTM,
  // NED, DTED) or carrying the IMAGINE citation. Anything else is a geocoded
  // image and keeps its values (the geocoder adds the geoid to elevation
  // models only).
  const bool imagine = citation && is_imagine_citation(*citation);
  bool dem_like = false;
  if (geographic) {
    const bool elevation_samples =
        num_bands == 1 &&
        (sample_format == SAMPLEFORMAT_IEEEFP ||
         ((sample_format == SAMPLEFORMAT_INT || sample_format == SAMPLEFORMAT_UINT) && bits >= 16));
    dem_like = elevation_samples && (imagine || dem_posting(scale[0] * angle_unit * 3600.0,
                                                            scale[1] * angle_unit * 3600.0));
  }
  if (geographic && dem_like) {
    if (imagine)
      qorPrintStatus("\nGeoTIFF contains lat/long in decimal degrees.  Assuming this is a\n"
                     "USGS Seamless Server (or compatible) type of DEM GeoTIFF with pixel\n"
                     "size of 30, 60, 90, or 190 meters, i.e. SRTM, NED, DTED, etcetera...\n");
    else
      qorPrintStatus("\nGeoTIFF contains lat/long in %s.  Assuming this is a\n"
                     "USGS Seamless Server (or compatible) type of DEM GeoTIFF with pixel\n"
                     "size of 30, 60, 90, 190 meters, i.e. SRTM, NED, DTED, etcetera...\n",
                     arc_seconds ? "Angular_Arc_Second" : "Angular_Degree");
    mg->sensor[0] = '\0';
  } else {
    if (geographic)
      qorPrintStatus("\nGeoTIFF contains lat/long in %s.  Taking it for a geocoded image,\n"
                     "not an elevation model (an elevation model has one band of 16-bit or\n"
                     "wider integer or float samples and a posting of 1/3, 1, 2, 3 or 6\n"
                     "arc-seconds): its values are kept as they are.\n",
                     arc_seconds ? "Angular_Arc_Second" : "Angular_Degree");
    std::snprintf(mg->sensor, sizeof mg->sensor, "%s", "GEOTIFF");
    std::snprintf(mg->sensor_name, sizeof mg->sensor_name, "%s", "GEOTIFF");
  }
  std::snprintf(mg->basename, sizeof mg->basename, "%s", inFileName);

  // 11. Image data type.
  std::string kind;
  if (image_data_type && std::strlen(image_data_type) >= 3) {
    std::string up(image_data_type);
    for (char &c : up)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (up.rfind("DEM", 0) == 0 || up.rfind("MASK", 0) == 0)
      kind = up;
  }
  if (kind.empty())
    kind = dem_like ? "DEM" : "GEOCODED_IMAGE";
  if (kind.rfind("DEM", 0) == 0)
    mg->image_data_type = DEM;
  else if (kind.rfind("MASK", 0) == 0)
    mg->image_data_type = MASK;
  else
    mg->image_data_type = GEOCODED_IMAGE;

  // 12. Pixel size.
  const double unit_metres = map_projected ? linear_unit_to_metres(coordinate_units) : 1.0;
  // Kept in double precision: a scale rounded to float shifts the far
  // corners of a large scene.
  if (geographic) {
    mg->x_pixel_size = scale[0] * angle_unit;
    mg->y_pixel_size = scale[1] * angle_unit;
  } else if (coordinate_units >= 9002 && coordinate_units <= 9006) {
    mg->x_pixel_size = scale[0] * unit_metres;
    mg->y_pixel_size = scale[1] * unit_metres;
    qorPrintWarning("Units converted from feet to meters by adjusting the pixel size.\n"
                    "Azimuth pixel size changed from %.3f ft to %.3f m.\n"
                    "Range pixel size changed from %.3f ft to %.3f m.\n"
                    "The start coordinates and the false easting and northing are\n"
                    "converted to meters likewise.\n",
                    scale[0], mg->x_pixel_size, scale[1], mg->y_pixel_size);
  } else {
    mg->x_pixel_size = scale[0];
    mg->y_pixel_size = scale[1];
  }
  if (std::fabs(mg->x_pixel_size - mg->y_pixel_size) > 0.0001) {
    qorPrintStatus("Pixel size is (x,y): (%f, %f)\n", mg->x_pixel_size, mg->y_pixel_size);
    qorPrintWarning("Found non-square pixels: x versus y pixel size differs\n"
                    "by more than 0.0001 <units>\n");
  }

  // 14. Datum and spheroid.
  if (mp->datum != UNKNOWN_DATUM) {
    if (mp->spheroid == UNKNOWN_SPHEROID)
      mp->spheroid = datum_spheroid(mp->datum);
  } else {
    if (mp->spheroid == UNKNOWN_SPHEROID && meta_is_valid_double(mp->re_major) &&
        meta_is_valid_double(mp->re_minor))
      mp->spheroid = axis_to_spheroid(mp->re_major, mp->re_minor);
    if (mp->spheroid != UNKNOWN_SPHEROID)
      mp->datum = spheroid_datum(mp->spheroid);
  }
  if (mp->spheroid != UNKNOWN_SPHEROID)
    spheroid_axes_lengths(mp->spheroid, &mg->re_major, &mg->re_minor);
  if (is_arcgis && meta_is_valid_double(mp->re_major) && meta_is_valid_double(mp->re_minor)) {
    mg->re_major = mp->re_major;
    mg->re_minor = mp->re_minor;
  }
  mp->re_major = mg->re_major;
  mp->re_minor = mg->re_minor;

  // 15. Geographic start and pixel sizes (degrees; the tie point is moved to
  // the outer corner of the first pixel for point-registered files).
  if (geographic) {
    // Longitudes east of Greenwich, whatever meridian the file counts from.
    double tx = tie[3] * angle_unit + geotiff_prime_meridian(gtif), ty = tie[4] * angle_unit;
    if (raster == RasterPixelIsPoint) {
      tx -= mg->x_pixel_size / 2.0;
      ty += mg->y_pixel_size / 2.0;
    }
    mp->startX = tx - tie[0] * mg->x_pixel_size;
    mp->startY = ty + tie[1] * mg->y_pixel_size;
    mp->perX = mg->x_pixel_size;
    mp->perY = -mg->y_pixel_size;
  }

  // 16. Band names and empty bands.
  mg->band_count = num_bands;
  std::vector<char> names_buffer(sizeof mg->bands, '\0');
  char *names_ptr = names_buffer.data();
  int empty[MAX_BANDS] = {0};
  int citation_bands = 0;
  get_bands_from_citation(&citation_bands, &names_ptr, names_buffer.size(), empty, MAX_BANDS,
                          citation ? citation->c_str() : nullptr, num_bands);
  const bool have_names = citation_bands > 0 && names_buffer[0] != '\0';
  std::vector<meta_stats> stats(static_cast<std::size_t>(num_bands));
  bool gathered = false;
  bool mask_zero = false;
  const bool is_dem = mg->image_data_type == DEM;
  if (!citation || citation->find(kMakerPrefix) == std::string::npos) {
    qorPrintStatus("\nNo QOR-exported band names found in GeoTIFF citation tag.\n"
                   "Band names will be assigned in numerical order.\n");
    if (const auto nodata = gdal_nodata(tiff)) {
      char *end = nullptr;
      const double v = qor_strtod(nodata->c_str(), &end);
      // GDAL's "nan" (in any case or sign) makes NaN itself the no-data
      // value, which is not the same as having none.
      mg->no_data = end == nodata->c_str() ? static_cast<float>(META_UNSET_DOUBLE)
                    : std::isnan(v)        ? meta_nan_no_data()
                                           : static_cast<float>(v);
    } else {
      mg->no_data = static_cast<float>(META_UNSET_DOUBLE);
    }
  } else if (!have_names) {
    qorPrintStatus("\nGathering image statistics (per available band)...\n");
    mg->no_data = 0.0f;
    gathered = true;
    mask_zero = true;
    for (int b = 0; b < num_bands; ++b) {
      meta_stats &s = stats[static_cast<std::size_t>(b)];
      const int bad = tiff_image_band_statistics(tiff, meta, &s, is_dem, num_bands, b, bits,
                                                 sample_format, planar);
      if (bad || (s.mean == s.min && s.mean == s.max && s.mean == s.std_deviation)) {
        print_band_stats("\nFound empty band (see statistics below):\n", s);
        ignore[b] = 1;
      } else {
        print_band_stats("\nBand Statistics:\n", s);
        ignore[b] = 0;
      }
    }
  }
  if (geographic && is_dem) {
    qorPrintStatus("\nCalculating average height for USGS Seamless (SRTM, NED, etc) or DTED "
                   "DEM...\n\n");
    gathered = true;
    for (int b = 0; b < num_bands; ++b) {
      meta_stats &s = stats[static_cast<std::size_t>(b)];
      const int bad = tiff_image_band_statistics(tiff, meta, &s, is_dem, num_bands, b, bits,
                                                 sample_format, planar);
      print_band_stats("\nBand Statistics:\n", s);
      if (!bad) {
        ignore[b] = 0;
        mp->height = stats[0].mean;
      } else {
        ignore[b] = 1;
        mp->height = 0.0;
        qorPrintWarning("USGS Seamless (NED, SRTM, etc) or DTED DEM band %d appears to have no "
                        "data.\nSetting the average height to 0.0m and continuing...\n",
                        b + 1);
      }
    }
  }
  if (have_names) {
    int marked = 0;
    for (int b = 0; b < num_bands; ++b) {
      ignore[b] = empty[b];
      marked += empty[b];
    }
    std::snprintf(mg->bands, sizeof mg->bands, "%s", names_buffer.data());
    mg->band_count = num_bands - marked;
  } else {
    std::string list;
    int kept = 0;
    for (int b = 0; b < num_bands; ++b) {
      if (ignore[b])
        continue;
      char name[8];
      std::snprintf(name, sizeof name, "%02d", b + 1);
      if (!list.empty())
        list += ',';
      list += name;
      ++kept;
    }
    std::snprintf(mg->bands, sizeof mg->bands, "%s", list.c_str());
    mg->band_count = kept;
  }
  if (mg->band_count < 1 || mg->bands[0] == '\0')
    qorPrintError("GeoTIFF file must contain at least one non-empty color channel (band)\n");
  if (gathered) {
    meta->stats = meta_statistics_init(mg->band_count);
    char **band_names = extract_band_names(mg->bands, mg->band_count);
    int k = 0;
    for (int b = 0; b < num_bands && k < mg->band_count; ++b) {
      if (ignore[b])
        continue;
      meta_stats &out = meta->stats->band_stats[k];
      const meta_stats &s = stats[static_cast<std::size_t>(b)];
      if (band_names && band_names[k] && std::strcmp(band_names[k], "???") != 0)
        std::snprintf(out.band_id, sizeof out.band_id, "%s", band_names[k]);
      else
        std::snprintf(out.band_id, sizeof out.band_id, "%02d", k + 1);
      out.min = s.min;
      out.max = s.max;
      out.mean = s.mean;
      out.std_deviation = s.std_deviation;
      out.rmse = s.std_deviation;
      out.mask = mask_zero ? 0.0 : META_UNSET_DOUBLE;
      ++k;
    }
    if (band_names) {
      for (int i = 0; i < mg->band_count; ++i)
        FREE(band_names[i]);
      FREE(band_names);
    }
  }

  // 13 and 17. Centre and corners.
  meta_location *loc = meta->location;
  const double w = mg->sample_count, h = mg->line_count;
  if (geographic) {
    mg->center_latitude = mp->startY + (h / 2.0) * mp->perY;
    mg->center_longitude = mp->startX + (w / 2.0) * mp->perX;
    mp->hem = mg->center_latitude > 0.0 ? 'N' : 'S';
    loc->lon_start_near_range = mp->startX;
    loc->lat_start_near_range = mp->startY;
    loc->lon_start_far_range = mp->startX + w * mp->perX;
    loc->lat_start_far_range = mp->startY;
    loc->lon_end_near_range = mp->startX;
    loc->lat_end_near_range = mp->startY + h * mp->perY;
    loc->lon_end_far_range = mp->startX + w * mp->perX;
    loc->lat_end_far_range = mp->startY + h * mp->perY;
  } else {
    // The block is in metres already (a file in feet was converted as its
    // keys were read).
    meta_projection pc;
    copy_proj_parms(&pc, mp);
    auto to_degrees = [&pc](double x, double y, double &lat, double &lon) {
      double la = 0, lo = 0, hh = 0;
      if (proj_to_latlon(&pc, x, y, 0.0, &la, &lo, &hh)) {
        lat = la * kR2D;
        lon = lo * kR2D;
      } else {
        lat = lon = META_UNSET_DOUBLE;
      }
    };
    if (coordinate_units >= 9001 && coordinate_units <= 9006)
      to_degrees(pc.startX + (w / 2.0) * pc.perX, pc.startY + (h / 2.0) * pc.perY,
                 mg->center_latitude, mg->center_longitude);
    to_degrees(pc.startX, pc.startY, loc->lat_start_near_range, loc->lon_start_near_range);
    to_degrees(pc.startX + w * pc.perX, pc.startY, loc->lat_start_far_range,
               loc->lon_start_far_range);
    to_degrees(pc.startX, pc.startY + h * pc.perY, loc->lat_end_near_range,
               loc->lon_end_near_range);
    to_degrees(pc.startX + w * pc.perX, pc.startY + h * pc.perY, loc->lat_end_far_range,
               loc->lon_end_far_range);
    // The sinusoidal hemisphere follows the scene centre.
    if (mp->type == SINUSOIDAL && meta_is_valid_double(mg->center_latitude))
      mp->hem = mg->center_latitude > 0.0 ? 'N' : 'S';
  }
  tiff_row_cache_release();
  return meta;
}
