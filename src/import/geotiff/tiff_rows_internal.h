#ifndef QOR_IMPORT_TIFF_ROWS_INTERNAL_H
#define QOR_IMPORT_TIFF_ROWS_INTERNAL_H

// Row access shared by the GeoTIFF metadata reader, its statistics and the
// raster import.

#include "geotiff_import.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <geotiff.h>
#include <xtiffio.h>

// The layout a row request was checked against.
struct RowLayout {
  uint16_t planar = 1, spp = 1, bits = 8, format = 1;
  uint32_t width = 0, height = 0;
  int bytes = 1;
};

// Checks a row request (tags, band, row, sample kind); errors end the process.
RowLayout check_row_request(TIFF *tiff, long row, int band);

// The organisation of the TIFF, checked for one the readers handle (else
// the process ends); the file is left on its first image. A multi-image file
// prints the warning given.
tiff_type_t checked_tiff_type(TIFF *tiff, const char *multi_image_warning);

// Why libtiff could not open `name` for reading, in a user's words (the
// file is missing, unreadable, a directory, or not a TIFF file).
std::string tiff_open_cause(const char *name);

// The raster's name: outBaseName with ".img" in place of a known extension
// (as the ".meta" beside it is named), else with ".img" added.
std::string image_file_name(const char *out_base_name);

// Writes every band whose ignore flag is 0 into the raster `name`, row by
// row from read_row(band, row, out); the first band opens the file for
// writing, later ones for appending, and the bands left out move the later
// ones up. False when the file cannot be opened (with open_fatal the process
// ends instead).
bool write_kept_bands(const std::string &name, const meta_parameters *meta, int num_bands,
                      const int *ignore, const std::function<void(int, int, float *)> &read_row,
                      bool open_fatal);

// Handles of libtiff and libgeotiff that are freed even when a fatal error
// ends the process through exit() with them open: tracked_tiff and
// tracked_gtif keep a handle in a list whose exit hook frees what is still in
// it (a reader run again in the same process, as under the fuzzing support,
// would otherwise leave each input's handles behind). The closers take a
// handle out of the list and free it.
TIFF *tracked_tiff(TIFF *tiff);
// Ends the process, naming the file, when a TIFF to be read is a pipe, a
// device or a socket: a TIFF is read in place and opened more than once, and
// libtiff would wait for a pipe's writer, then fail on a seek.
void refuse_unseekable_tiff(const char *name);
GTIF *tracked_gtif(GTIF *gtif);
void untrack_tiff(TIFF *tiff);
void untrack_gtif(GTIF *gtif);

// Closes libtiff and libgeotiff handles.
struct TiffCloser {
  void operator()(TIFF *t) const {
    if (t) {
      untrack_tiff(t);
      XTIFFClose(t);
    }
  }
};
struct GtifCloser {
  void operator()(GTIF *g) const {
    if (g) {
      untrack_gtif(g);
      GTIFFree(g);
    }
  }
};

// Converts n samples of the given kind to float; false for a kind the system
// does not read.
bool samples_to_float(const void *in, float *out, std::size_t n, int bits, int format);

// Reads rows of one band as floats from a TIFF of any organisation.
class TiffBandReader {
public:
  TiffBandReader(TIFF *tiff, int num_bands, short planar_config, const tiff_type_t &type);
  // False for an organisation that is not scanline, strip or tiled.
  bool read_raw(long row, int band, int bytes);
  const unsigned char *raw() const { return raw_.data(); }
  // The row of a band as floats (count values). Errors end the process.
  void read_floats(long row, int band, int bits, int format, float *out, int count);

private:
  TIFF *tiff_;
  int num_bands_;
  short planar_;
  tiff_type_t type_;
  std::size_t width_ = 0;
  std::vector<unsigned char> raw_;
};

#endif // QOR_IMPORT_TIFF_ROWS_INTERNAL_H
