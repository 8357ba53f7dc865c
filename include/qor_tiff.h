#ifndef QOR_QOR_TIFF_H
#define QOR_QOR_TIFF_H

// The record types (this header is also included from qor_meta.h).
#include "qor_meta.h"

// TIFF and GeoTIFF helpers: the organisation of an open TIFF (scanline,
// strip or tile), its sample layout and the matching data_type_t, the UTM
// zone of an EPSG projected coordinate system code and the band names the
// system's GeoTIFF export writes into the citation text.

#include <cstddef>
#include <cstdint>

// libtiff's handle (declared as libtiff declares it).
struct tiff;
typedef struct tiff TIFF;

// TIFF values used.
#define QOR_TIFF_SAMPLE_FORMAT_UINT 1
#define QOR_TIFF_SAMPLE_FORMAT_INT 2
#define QOR_TIFF_SAMPLE_FORMAT_IEEEFP 3

enum tiff_format_t : int {
  UNKNOWN_TIFF_TYPE = 0,
  SCANLINE_TIFF = 1,
  STRIP_TIFF = 2,
  TILED_TIFF = 3
};

// Organisation of an open TIFF (filled by get_tiff_type).
struct tiff_type_t {
  tiff_format_t format;
  uint32_t scanlineSize;
  uint32_t numStrips;
  uint32_t rowsPerStrip;
  uint32_t tileWidth;
  uint32_t tileLength;
  int imageCount;  // images in the file (directories but overviews and masks)
  int volume_tiff; // 1 for a volume TIFF
};

// Sample layout of a TIFF as the callers keep it.
struct tiff_data_config_t {
  short sample_format;
  short bits_per_sample;
  short planar_config;
  short samples_per_pixel;
};

// UTM hemisphere ('N', 'S' or 0), datum and zone of an EPSG projected
// coordinate system code; 1 when it is a UTM system known here, else 0 (the
// datum is then UNKNOWN_DATUM and the zone 0). The 160xx/161xx codes leave
// the datum as it was.
int PCS_2_UTM(short pcs, char *hem, datum_type_t *datum, int *zone);

// Organisation of the TIFF's first image, and the number of images (its
// overviews and transparency masks not counted); the file is left on its
// first directory, a JPEG-compressed YCbCr image set to decode to RGB
// (tiff_decode_ycbcr_jpeg_as_rgb).
void get_tiff_type(TIFF *tiff, tiff_type_t *tiff_type);

// Makes a JPEG-compressed YCbCr image of a TIFF opened for reading decode to
// RGB samples (libtiff's JPEG colour mode), as GeoTIFF readers take such
// files; its strip, tile and scanline sizes are then those of the RGB
// samples. Reading a directory anew resets the mode, so get_tiff_type sets
// it on the image it leaves the file on. 1 when the image now decodes to
// RGB, 0 for any other image (left as it is).
int tiff_decode_ycbcr_jpeg_as_rgb(TIFF *tiff);

// Sample layout of the TIFF and the data_type_t that holds its samples. 0 when
// the layout is usable, -1 otherwise; messages go to qorReport at the given
// level.
int get_tiff_data_config(TIFF *tiff, short *sample_format, short *bits_per_sample,
                         short *planar_config, data_type_t *data_type, short *num_bands,
                         int *is_scanline_format, int *is_palette_color_tiff,
                         report_level_t report_level);

// Planar configuration of a multi-band TIFF from its tag or, without one, from
// its scanline length. 0 after writing it (nothing is written for one sample
// per pixel), -1 when it cannot be told.
int guess_planar_configuration(TIFF *tiff, short *planar_config);

// Band names from a GeoTIFF citation written by the system's export: the
// names after "Color Channel (Band) Contents in RGBA+ order", comma-separated,
// with "EMPTY" entries flagged. The list goes to *band_str (a caller buffer of
// band_str_size bytes) joined by commas; empty[i] gets the flag of the i-th
// entry, 1 for EMPTY (at most empty_size flags). When expected_bands is above 0 the
// count must match it less the empty bands among the first expected_bands.
// Returns the band count (also in *num_bands). A list or flag set that would
// not fit the caller's buffers gives 0 and an empty list.
int get_bands_from_citation(int *num_bands, char **band_str, std::size_t band_str_size, int *empty,
                            int empty_size, const char *citation, int expected_bands);

// 1 when the file opens as a GeoTIFF with a 6-value tie point and a 3-value
// pixel scale whose first two values are above 0.
int isGeotiff(const char *file);

#endif // QOR_QOR_TIFF_H
