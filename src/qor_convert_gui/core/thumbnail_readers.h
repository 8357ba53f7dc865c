#ifndef QOR_WORKBENCH_THUMBNAIL_READERS_H
#define QOR_WORKBENCH_THUMBNAIL_READERS_H

// Previews of input products, without a window: each reader takes a
// product's files, reads a reduced copy of its image (every f-th sample of
// every f-th line) and turns it into 8-bit RGB. The workbench wraps the
// result in a pixbuf and scales it into its box (thumbnail_fit_size gives
// the size). The readers call into the libraries, which keep static state
// and may end the process on a malformed product: the caller holds the
// workbench's library lock and a recovery point around them.

#include "ceos_records.h"
#include "qor_meta.h"

#include <tiffio.h>

#include <optional>
#include <string>
#include <vector>

// A reduced image: width × height pixels of red, green, blue, row after row.
struct ThumbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // Browse images scale by a whole number (they are never enlarged).
  bool whole_number_scale = false;
};
using ThumbResult = std::optional<ThumbImage>;

// The list's box and the pop-up's.
constexpr int kThumbnailListBox = 48;
constexpr int kThumbnailPopupBox = 512;

// The integer reduction factor: the larger of lines / divisor and
// samples / divisor (integer quotients), at least 1.
int thumbnail_reduction_factor(long lines, long samples, long divisor);

// Size of a reduced image fitted into a square box: both sides divided by
// r = max(height / box, width / box) (whole-number quotients when
// `whole_number`, real ones otherwise; r = 1 when that is 0).
void thumbnail_fit_size(int width, int height, int box, bool whole_number, int *out_width,
                        int *out_height);

// Grey stretch over two standard deviations of the values: below
// mean − 2σ black, above mean + 2σ white, linear between. Values that are
// not finite are left out of the statistics and become black; values of a
// band without spread become black.
std::vector<unsigned char> thumbnail_grey_stretch(const std::vector<float> &values);
// The same between given bounds.
std::vector<unsigned char> thumbnail_stretch_between(const std::vector<float> &values, double lo,
                                                     double hi);
// The RGB image of grey bytes.
ThumbImage thumbnail_from_grey(int width, int height, const std::vector<unsigned char> &grey);
// The colour of a colour-map index; outside the map (or none) black.
void thumbnail_colormap_lookup(const meta_colormap *map, double value, unsigned char *rgb);

// The colour-map slot of a value: the range from `range_min` to `range_max`
// split into equal steps, one per entry of the record's colour map up to
// its last entry that is not a grey 0 or 1. A value below the range (or not
// a number) gets slot 0, one at or above its top the last slot; no colour
// map or an empty range gives 0. The steps are kept in `polsarpro_table`
// ({lower, upper} per slot) while `polsarpro_table_calculated` is set; the
// PolSARpro reader clears it, and a call for another range or map length
// computes them again.
int get_polsarpro_bin(double value, double range_min, double range_max,
                      const meta_parameters *meta);
extern int polsarpro_table_calculated;
extern double polsarpro_table[256][2];

// ---- readers ---------------------------------------------------------------------------------

// A product in the internal format (".meta" and ".img"): band 0 stretched
// in grey, or the colour-mapped band in the colours of its map.
ThumbResult thumbnail_read_internal(const std::string &meta_name, const std::string &data_name);

// A PolSARpro ".bin" with its ENVI header; `lut_name` (may be empty) gives
// the colour map.
ThumbResult thumbnail_read_polsarpro(const std::string &header_name, const std::string &data_name,
                                     const std::string &lut_name);

// An AirSAR product named by its "_meta.airsar" file.
ThumbResult thumbnail_read_airsar(const std::string &meta_name, const std::string &data_name);

// Where a CEOS product's image lines lie.
struct CeosLineLayout {
  int reclen = 0;   // bytes per record (one image line)
  int bytgroup = 0; // bytes per sample
  int lbrdrpxl = 0; // left border pixels
  int rbrdrpxl = 0; // right border pixels
};

// Detected CEOS data (bytes or 16-bit big-endian), one data file per band.
// The record gives lines, samples, data type and sensor name.
ThumbResult thumbnail_read_ceos_detected(const meta_parameters *meta,
                                         const std::vector<std::string> &data_files,
                                         const CeosLineLayout &layout);

// Complex CEOS data (pairs of bytes, big-endian 16- or 32-bit integers, or
// big-endian floats): amplitude averaged over the azimuth looks.
ThumbResult thumbnail_read_ceos_complex(const meta_parameters *meta, const std::string &data_file,
                                        const CeosLineLayout &layout);

// UAVSAR float data (little-endian); complex when the file holds exactly
// lines × samples × 8 bytes (the real parts are previewed).
ThumbResult thumbnail_read_uavsar(const meta_parameters *meta, const std::string &data_name);

// A GeoTIFF, or a RADARSAT-2 product's GeoTIFF (`radarsat2`: the record is
// read from the product's XML `meta_name`, the image from its first band).
ThumbResult thumbnail_read_geotiff(const std::string &meta_name, const std::string &data_name,
                                   bool radarsat2);

// One row of one band of an open TIFF as floats: 1, or 0 when the layout or
// the sample type cannot be read.
int get_geotiff_float_line(TIFF *tiff, const meta_parameters *meta, long row, int band,
                           float *line);

// An 8-bit browse TIFF as RGB (grey when it has fewer than three samples
// per pixel): 1 with a new buffer of lines × samples × 3 bytes, or 0.
int read_tiff(const char *file_name, int *lines, int *samples, unsigned char **data);

// The browse images of TerraSAR-X (named in the product's XML) and
// RADARSAT-2 ("BrowseImage.tif" beside it, previewed in grey from red).
ThumbResult thumbnail_read_terrasarx(const std::string &meta_name);
ThumbResult thumbnail_read_radarsat2(const std::string &meta_name);

// The browse JPEG of a SEASAT ".h5" product: the name with ".jpg", else
// with "_QCFULL" before it; empty when neither exists.
std::string thumbnail_seasat_browse_name(const std::string &data_name);

#endif // QOR_WORKBENCH_THUMBNAIL_READERS_H
