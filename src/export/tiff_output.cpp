// Opening, describing and finishing TIFF and GeoTIFF outputs.

#include "export.h"

#include "export_internal.h"
#include "look_up_table.h"
#include "qor.h"

#include <geotiffio.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>

using namespace export_detail;

namespace {

// Past this size (uncompressed) the file is written as BigTIFF.
constexpr double kClassicTiffLimit = 3.9e9;

// GDAL's no-data tag: the value as ASCII text, for all bands of the file.
const TIFFFieldInfo kNoDataField = {
    TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII,
    FIELD_CUSTOM,        1,  0,  const_cast<char *>("GDALNoDataValue")};

// The no-data tag, for a file whose samples are not palette indices: the
// product's no-data value where the samples written are the product's own
// values and can hold it; 0 where they are grey levels scaled from a band
// with a no-data value, in which the line writers keep 0 for the no-data
// pixels alone.
void write_no_data_tag(TIFF *tif, const meta_parameters *md, int bits,
                       sample_mapping_t sample_mapping, int rgb) {
  const meta_general *g = md->general;
  const float nd = g->no_data;
  auto set = [&](const char *text) {
    TIFFMergeFieldInfo(tif, &kNoDataField, 1);
    TIFFSetField(tif, TIFFTAG_GDAL_NODATA, text);
  };
  // A NaN no-data value is written as GDAL writes it, for float samples
  // only (no integer holds it); an unset one gives no tag.
  const bool nan_no_data = meta_no_data_is_nan(nd);
  if (!nan_no_data && std::isnan(nd))
    return;
  if (bits == 32 || bits == 16) {
    if (sample_mapping != NONE)
      return;
    if (nan_no_data) {
      if (bits == 32)
        set("nan");
      return;
    }
    if (bits == 16 && !(nd == std::trunc(nd) && nd >= -32768 && nd <= 32767))
      return;
  } else {
    const bool byte_nd = !nan_no_data && nd == std::trunc(nd) && nd >= 0 && nd <= 255;
    const bool float_input = !md->optical && g->data_type != QOR_BYTE;
    if (float_input) {
      // Every scaling of a float band keeps 0 for its no-data pixels.
      set("0");
      return;
    }
    // Byte input: copied as it is (NONE, TRUNCATE, every colour image), or
    // scaled with 0 kept for the no-data value.
    if (!byte_nd)
      return;
    if (sample_mapping != NONE && sample_mapping != TRUNCATE && !rgb) {
      set("0");
      return;
    }
    if (g->data_type != QOR_BYTE)
      return;
  }
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, nd);
  if (ec != std::errc())
    return;
  *end = '\0';
  set(text);
}

} // namespace

void initialize_tiff_file(TIFF **otif, GTIF **ogtif, const char *output_file_name,
                          const char *metadata_file_name, int is_geotiff,
                          sample_mapping_t sample_mapping, int rgb, int *palette_color_tiff,
                          char **band_names, const char *look_up_table_name, int is_colormap) {
  const bool have_table = look_up_table_name && look_up_table_name[0];
  export_detail::MetaPtr md(meta_read(metadata_file_name));
  const meta_general *g = md->general;

  int bits = 32;
  int sample_format = SAMPLEFORMAT_IEEEFP;
  if (g->data_type == QOR_BYTE || sample_mapping != NONE || md->optical || have_table) {
    bits = 8;
    sample_format = SAMPLEFORMAT_UINT;
  } else if (g->data_type == INTEGER16 && !rgb) {
    // The samples are signed: -3 must not read 65533.
    bits = 16;
    sample_format = SAMPLEFORMAT_INT;
  }

  unsigned short *colors = nullptr;
  int palette = 0;
  int map_size = 0;
  if (bits == 8 && have_table) {
    const int entries = lut_to_tiff_palette(&colors, MAX_LUT_DN, look_up_table_name);
    FREE(colors);
    colors = nullptr;
    if (entries < 256) {
      map_size = 256;
      lut_to_tiff_palette(&colors, map_size, look_up_table_name);
      palette = 1;
    }
  }
  if (is_colormap && md->colormap && !have_table) {
    qorPrintStatus("\nFound single-band image with RGB color map ...storing as a Palette\nColor "
                   "TIFF\n\n");
    meta_colormap_to_tiff_palette(&colors, nullptr, md->colormap);
    map_size = std::max(md->colormap->num_elements, 256);
    palette = 1;
  }

  const int channels = ((have_table && !palette) || (!have_table && rgb)) ? 3 : 1;
  const double bytes = static_cast<double>(g->line_count) * g->sample_count * channels * bits / 8;
  _XTIFFInitialize();
  TIFF *tif = XTIFFOpen(output_file_name, bytes > kClassicTiffLimit ? "w8" : "w");
  if (!tif) {
    FREE(colors);
    qorPrintError("Error opening output TIFF file.\n");
  }
  output_begin(output_file_name);
  tiff_rows_begin(tif);

  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(g->sample_count));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(g->line_count));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sample_format);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (channels == 3) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  } else if (bits == 8 && palette) {
    QOR_REQUIRE(colors != NULL, "Color map not allocated.\n");
    QOR_REQUIRE(map_size > 0, "Color map not initialized.\n");
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COLORMAP, colors, colors + map_size, colors + 2 * map_size);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  }
  if (bits != 8)
    palette = 0;
  FREE(colors);
  // LZW with the predictor that suits the samples (differences of
  // neighbours for integers, of byte planes for floats) in strips of at
  // least 64 KiB: smaller than raw data and quick to write and read.
  TIFFSetField(tif, TIFFTAG_PREDICTOR,
               sample_format == SAMPLEFORMAT_IEEEFP ? PREDICTOR_FLOATINGPOINT
                                                    : PREDICTOR_HORIZONTAL);
  const double line_bytes =
      std::max(1.0, static_cast<double>(g->sample_count) * channels * bits / 8);
  const double strip_rows = std::ceil(65536.0 / line_bytes);
  TIFFSetField(
      tif, TIFFTAG_ROWSPERSTRIP,
      static_cast<uint32_t>(std::clamp(strip_rows, 1.0, std::max(1.0, double(g->line_count)))));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

  *ogtif = is_geotiff ? write_tags_for_geotiff(tif, metadata_file_name, rgb, band_names, palette)
                      : nullptr;
  // GeoTIFF and plain TIFF alike: GDAL reads the tag in either.
  if (!have_table && !palette)
    write_no_data_tag(tif, md.get(), bits, sample_mapping, rgb);

  char *text = nullptr;
  if (md->insar)
    text = get_insar_xml_string(md.get(), 1);
  else if (md->dem)
    text = get_dem_xml_string(md.get(), 1);
  if (text) {
    TIFFSetField(tif, TIFFTAG_QOR_METADATA, text);
    FREE(text);
  }
  *palette_color_tiff = palette;
  *otif = tif;
}

void finalize_tiff_file(TIFF *otif, GTIF *ogtif, int is_geotiff) {
  if (otif)
    tiff_rows_end(otif);
  if (is_geotiff && ogtif) {
    // A file without georeferencing stays a plain TIFF: no empty key directory.
    int size = 0;
    tagtype_t type;
    if (GTIFKeyInfo(ogtif, GTModelTypeGeoKey, &size, &type) > 0 && !GTIFWriteKeys(ogtif)) {
      GTIFFree(ogtif);
      output_fail("Error writing GeoTIFF keys.\n");
    }
    GTIFFree(ogtif);
  }
  if (otif) {
    const std::string name = TIFFFileName(otif);
    const bool flushed = TIFFFlush(otif) == 1;
    XTIFFClose(otif);
    if (!flushed)
      output_fail("Error writing the TIFF file %s.\n", name.c_str());
  }
  output_end();
}
