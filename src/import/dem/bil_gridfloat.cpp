// BIL and GridFloat elevation models in geographic coordinates: a raster of
// 16-bit integers (BIL, with header, world file and projection file) or of
// 32-bit floats (GridFloat, with header and projection file), imported as a
// one-band DEM with a latitude/longitude pseudo-projection.

#include "import_sar.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "libqor_proj.h"
#include "products_internal.h"
#include "sar_import_internal.h"

using namespace qor_products;

namespace {

std::string companion(const char *base, const char *ext) {
  // The result is copied into a std::string before the Text that holds the name goes out of scope.
  Text name(appendExt(base, ext));
  return name.get();
}

// The value of a header line "KEY value" when the line begins with the key
// (any case, on the key's length): the text after the first run of white
// space behind the key, trimmed.
bool get_value(const std::string &line, const char *key, std::string &value) {
  const std::size_t n = std::strlen(key);
  if (line.size() < n || strncmp_case(line.c_str(), key, static_cast<int>(n)) != 0)
    return false;
  // Whatever is attached to the key, such as a colon, is skipped up to the first blank: "Units:
  // DD" gives "DD". A line with the key alone still counts as found, with an empty value.
  std::size_t p = n;
  while (p < line.size() && !is_blank(line[p]))
    ++p;
  value = std::string(trim(std::string_view(line).substr(p)));
  return true;
}

bool parse_int(const std::string &text, int &out) {
  const char *p = text.c_str();
  // The whole value must be a number: scan_int moves p past the digits, and anything but blanks
  // behind them makes the result false, as in "3601x".
  return scan_int(p, out) && trim(p).empty();
}

struct Geo {
  datum_type_t datum = UNKNOWN_DATUM;
  spheroid_type_t spheroid = UNKNOWN_SPHEROID;
  // Set by a Spheroid line, so that the datum's ellipsoid doesn't replace one named explicitly.
  bool has_spheroid = false;
  bool seconds = false; // "DS": world file in seconds of arc
};

// The projection file of both readers; `allow_seconds` for BIL.
Geo read_projection_file(const std::string &file, bool allow_seconds) {
  qorPrintStatus("Parsing %s ...\n", file.c_str());
  File fp(FOPEN(file.c_str(), "r"));
  Geo geo;
  std::string line, v;
  static const struct {
    const char *name;
    spheroid_type_t type;
  } spheroids[] = {{"CLARKE1866", CLARKE1866_SPHEROID},
                   {"BESSEL", BESSEL_SPHEROID},
                   {"CLARKE1880", CLARKE1880_SPHEROID},
                   {"GEM6", GEM6_SPHEROID},
                   {"GEM10C", GEM10C_SPHEROID},
                   {"GRS1980", GRS1980_SPHEROID},
                   {"WGS72", WGS72_SPHEROID},
                   {"WGS84", WGS84_SPHEROID},
                   {"INTERNATIONAL1924", INTERNATIONAL1924_SPHEROID},
                   {"INTERNATIONAL1967", INTERNATIONAL1967_SPHEROID}};
  bool first = true;
  while (qor_read_line(fp.get(), line)) {
    // a UTF-8 byte-order mark before the first key is no part of it
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
      line.erase(0, 3);
    // Cleared on the first pass, so only the start of the file is searched for the mark.
    first = false;
    if (get_value(line, "Projection", v)) {
      if (v != "GEOGRAPHIC")
        qorPrintError("Unsupported Projection (should be GEOGRAPHIC): %s\n", v.c_str());
    } else if (get_value(line, "Units", v)) {
      // Only the BIL reader converts seconds to degrees. The GridFloat reader passes false, and DS
      // then ends in the error below.
      if (v == "DS" && allow_seconds)
        geo.seconds = true;
      else if (v != "DD")
        qorPrintError(allow_seconds ? "Unsupported Units (should be DD or DS): %s\n"
                                    : "Unsupported Units (should be DD): %s\n",
                      v.c_str());
    } else if (get_value(line, "Zunits", v)) {
      if (v != "METERS")
        qorPrintError("Unsupported Zunits (should be METERS): %s\n", v.c_str());
    } else if (get_value(line, "Datum", v)) {
      if (strcmp_case(v.c_str(), "NAD27") == 0)
        geo.datum = NAD27_DATUM;
      else if (strcmp_case(v.c_str(), "NAD83") == 0)
        geo.datum = NAD83_DATUM;
      else if (strcmp_case(v.c_str(), "WGS84") == 0)
        geo.datum = WGS84_DATUM;
      else
        qorPrintError("Unsupported Datum (should be NAD27, NAD83, or WGS84): %s\n", v.c_str());
    } else if (get_value(line, "Spheroid", v)) {
      bool found = false;
      for (const auto &s : spheroids)
        if (strcmp_case(v.c_str(), s.name) == 0) {
          geo.spheroid = s.type;
          found = true;
        }
      if (!found)
        qorPrintError("Unsupported Spheroid: %s\n", v.c_str());
      geo.has_spheroid = true;
    }
  }
  // Decided after the last line, so the order of the Datum and Spheroid lines doesn't matter.
  if (!geo.has_spheroid && geo.datum != UNKNOWN_DATUM) {
    // No spheroid line: the datum's own ellipsoid.
    geo.spheroid = datum_spheroid(geo.datum);
  }
  // This isn't fatal: dem_record then keeps both axes at META_UNSET_DOUBLE.
  if (geo.spheroid == UNKNOWN_SPHEROID)
    qorPrintWarning("The projection file %s names neither a spheroid nor a datum with one:\n"
                    "the earth axes of the elevation model are left unset.\n",
                    file.c_str());
  return geo;
}

// Pixel size in metres from degrees (0 to 360, checked by the readers), to
// a multiple of 10 m.
double pixel_size_metres(double degrees) {
  // A degree is taken as 111319.5 m, and counting in tens of metres rounds to 10 m. One second of
  // arc, 0.00027778 degree, gives 3.09 + 0.5, cut to 3, so 30 m. The limit of 360 degrees gives
  // 40075020, which still fits an int.
  const int metres = 10 * static_cast<int>(std::trunc(degrees * 11131.95 + 0.5));
  // Other sizes only draw a warning; the value is returned all the same.
  if (metres != 30 && metres != 60 && metres != 90)
    qorPrintWarning("Unexpected pixel size of %dm (%.10f degree) detected.\n"
                    "USGS Seamless data should be 30, 60, or 90 meter.\n",
                    metres, degrees);
  return metres;
}

// Builds the record for both readers. startX and startY are the outer corner of the first pixel in
// degrees, perX and perY the signed steps per sample and per line. pixel_degrees is passed
// separately because the size in metres needs a positive angle.
meta_parameters *dem_record(const char *base, int cols, int rows, const Geo &geo, double startX,
                            double startY, double perX, double perY, data_type_t type,
                            double pixel_degrees) {
  meta_parameters *meta = raw_init();
  meta->projection = meta_projection_init();
  meta->location = meta_location_init();
  meta_general *g = meta->general;
  Text file(get_basename(base));
  put_field(g->basename, file.get());
  put_field(g->sensor, "USGS Seamless data (e.g., NED, STRM)");
  put_field(g->mode, "N/A");
  put_field(g->processor, "Unknown");
  g->data_type = type;
  g->image_data_type = DEM;
  g->line_count = rows;
  g->sample_count = cols;
  g->band_count = 1;
  g->start_line = g->start_sample = 0;
  // One rounded size serves both directions; the exact steps are kept in perX and perY of the
  // projection block.
  g->x_pixel_size = g->y_pixel_size = pixel_size_metres(pixel_degrees);
  double major = META_UNSET_DOUBLE, minor = META_UNSET_DOUBLE;
  if (geo.spheroid != UNKNOWN_SPHEROID)
    spheroid_axes_lengths(geo.spheroid, &major, &minor);
  g->re_major = major;
  g->re_minor = minor;
  // Half the extent is added to the corner: 3600 rows of -1/3600 degree from 45 give 44.5. The
  // step carries the sign, so this is a sum even when the lines run southward.
  g->center_latitude = startY + rows * perY / 2.0;
  g->center_longitude = startX + cols * perX / 2.0;

  meta_projection *p = meta->projection;
  p->type = LAT_LONG_PSEUDO_PROJECTION;
  put_field(p->units, "degrees");
  p->startX = startX;
  p->startY = startY;
  p->perX = perX;
  p->perY = perY;
  // A centre exactly on the equator counts as south.
  p->hem = g->center_latitude > 0 ? 'N' : 'S';
  p->datum = geo.datum;
  p->spheroid = geo.spheroid;
  p->re_major = major;
  p->re_minor = minor;

  meta_location *l = meta->location;
  // Start and end stand for the first and last line, near and far range for the left and right
  // edge. The four corners therefore form a rectangle in latitude and longitude.
  l->lat_start_near_range = l->lat_start_far_range = startY;
  l->lon_start_near_range = l->lon_end_near_range = startX;
  l->lon_start_far_range = l->lon_end_far_range = startX + cols * perX;
  l->lat_end_near_range = l->lat_end_far_range = startY + rows * perY;
  return meta;
}

[[noreturn]] void no_size() {
  qorPrintError("Header file did not contain Row/Column infomation.\nIt is a valid .HDR file?\n");
}

void check_size(const char *header, int cols, int rows) {
  // The column count is later cast to an unsigned buffer length, where a negative value would
  // become huge, so such sizes stop here.
  if (cols <= 0 || rows <= 0)
    qorPrintError("Header file %s gives %d rows of %d columns: both must be positive.\n", header,
                  rows, cols);
}

const char *found(const std::string &name) {
  return fileExists(name.c_str()) ? "Found" : "NOT FOUND";
}

struct BilHeader {
  int cols = 0, rows = 0;
  // Kept apart from the numbers, so that a value that can't be parsed is reported in the same way
  // as a missing line.
  bool have_cols = false, have_rows = false;
  bool is_signed = false;
};

BilHeader read_bil_header(const std::string &hdr) {
  qorPrintStatus("Parsing %s ...\n", hdr.c_str());
  File fp(FOPEN(hdr.c_str(), "r"));
  BilHeader h;
  std::string line, v;
  while (qor_read_line(fp.get(), line)) {
    if (get_value(line, "BYTEORDER", v)) {
      // import_bil reads the low byte first, so only 'I' fits. A header without this line is taken
      // to have that order.
      if (v != "I")
        qorPrintError("Unsupported byte order (should be 'I'): %s\n", v.c_str());
    } else if (get_value(line, "LAYOUT", v)) {
      if (v != "BIL")
        qorPrintError("Unsupported layout (should be BIL): %s\n", v.c_str());
    } else if (get_value(line, "NROWS", v)) {
      h.have_rows = parse_int(v, h.rows);
    } else if (get_value(line, "NCOLS", v)) {
      h.have_cols = parse_int(v, h.cols);
    } else if (get_value(line, "NBANDS", v)) {
      // With a single band, line-interleaved data is just one image line after another, which is
      // how import_bil reads it.
      if (v != "1")
        qorPrintError("Unsupported number of bands (should be 1): %s\n", v.c_str());
    } else if (get_value(line, "NBITS", v)) {
      if (v != "16")
        qorPrintError("Unsupported number of bits per sample (should be 16): %s\n", v.c_str());
    } else if (get_value(line, "PIXELTYPE", v)) {
      // Without the line the samples are unsigned.
      if (strcmp_case(v.c_str(), "SIGNEDINT") == 0)
        h.is_signed = true;
      else if (strcmp_case(v.c_str(), "UNSIGNEDINT") != 0)
        qorPrintError("Unsupported pixel type (should be SIGNEDINT or UNSIGNEDINT): %s\n",
                      v.c_str());
    }
  }
  if (!h.have_rows || !h.have_cols)
    no_size();
  check_size(hdr.c_str(), h.cols, h.rows);
  return h;
}

// The BIL record and whether its samples are signed.
meta_parameters *bil_record(const char *base, int *ncols, int *nrows, bool *is_signed) {
  const std::string bil = companion(base, ".bil"), blw = companion(base, ".blw"),
                    prj = companion(base, ".prj"), hdr = companion(base, ".hdr");
  // The four files are tested together, so that one message can show which of them are missing.
  if (!fileExists(bil.c_str()) || !fileExists(blw.c_str()) || !fileExists(prj.c_str()) ||
      !fileExists(hdr.c_str()))
    qorPrintError("The BIL and/or associated metadata files were not found:\n"
                  "  BIL File: %s %s\n  BLW File: %s %s\n  PRJ File: %s %s\n  HDR File: %s %s\n",
                  bil.c_str(), found(bil), blw.c_str(), found(blw), prj.c_str(), found(prj),
                  hdr.c_str(), found(hdr));
  const BilHeader h = read_bil_header(hdr);

  qorPrintStatus("Parsing %s ...\n", blw.c_str());
  double px = 0.0, py = 0.0, ulx = -999.0, uly = -999.0;
  {
    File fp(FOPEN(blw.c_str(), "r"));
    std::string line;
    for (int n = 1; n <= 6 && qor_read_line(fp.get(), line); ++n) {
      double *target = n == 1 ? &px : n == 4 ? &py : n == 5 ? &ulx : n == 6 ? &uly : nullptr;
      if (target) {
        const char *p = line.c_str();
        scan_double(p, *target);
      }
    }
  }
  const Geo geo = read_projection_file(prj, true);
  // The conversion has to come before the range checks, which are in degrees: 162000 seconds of
  // arc become 45.
  if (geo.seconds) {
    px /= 3600.0;
    py /= 3600.0;
    ulx /= 3600.0;
    uly /= 3600.0;
  }
  // Written as a negated range so that NaN, for which each comparison is false, is rejected too.
  if (!(uly > -90.0 && uly < 90.0 && ulx > -360.0 && ulx < 360.0))
    qorPrintError("Lat/Lon UL corner value is out of range:\n  Latitude: %f\n  Longitude: %f\n",
                  uly, ulx);
  // The y size may have either sign, negative when lines run southward, but not be zero. The zeros
  // set at the start make a world file without the size lines fail here.
  if (!(px > 0.0 && px <= 360.0) || !(py != 0.0 && std::fabs(py) <= 360.0))
    qorPrintError("World file %s gives no usable pixel size (x %g, y %g degrees).\n", blw.c_str(),
                  px, py);
  // A world file locates the centre of the upper-left pixel; the record
  // keeps the pixel's outer corner.
  const double startX = ulx - px / 2.0, startY = uly - py / 2.0;
  // Callers that don't need an output pass a null pointer for it.
  if (ncols)
    *ncols = h.cols;
  if (nrows)
    *nrows = h.rows;
  if (is_signed)
    *is_signed = h.is_signed;
  // Unsigned heights above 32767 do not fit 16-bit signed samples.
  return dem_record(base, h.cols, h.rows, geo, startX, startY, px, py,
                    h.is_signed ? INTEGER16 : REAL32, std::fabs(py));
}

// Values that stand when the header has no line for them: high byte first, and -9999 for no data.
// A cellsize of 0 is refused by the reader, so that line is required.
struct GridHeader {
  int cols = 0, rows = 0;
  double xll = -999.0, yll = -999.0, cellsize = 0.0, nodata = -9999.0;
  bool big_endian = true;
};

meta_parameters *gridfloat_record(const char *base, int *ncols, int *nrows, bool *big_endian) {
  const std::string flt = companion(base, ".flt"), prj = companion(base, ".prj"),
                    hdr = companion(base, ".hdr");
  if (!fileExists(flt.c_str()) || !fileExists(prj.c_str()) || !fileExists(hdr.c_str()))
    qorPrintError("The BIL and/or associated metadata files were not found:\n"
                  "  FLT File: %s %s\n  PRJ File: %s %s\n  HDR File: %s %s\n",
                  flt.c_str(), found(flt), prj.c_str(), found(prj), hdr.c_str(), found(hdr));
  qorPrintStatus("Parsing %s ...\n", hdr.c_str());
  GridHeader h;
  bool have_cols = false, have_rows = false;
  {
    File fp(FOPEN(hdr.c_str(), "r"));
    std::string line, v;
    while (qor_read_line(fp.get(), line)) {
      if (get_value(line, "ncols", v))
        have_cols = parse_int(v, h.cols);
      else if (get_value(line, "nrows", v))
        have_rows = parse_int(v, h.rows);
      else if (get_value(line, "xllcorner", v))
        h.xll = text_double(v.c_str());
      else if (get_value(line, "yllcorner", v))
        h.yll = text_double(v.c_str());
      else if (get_value(line, "cellsize", v))
        h.cellsize = text_double(v.c_str());
      else if (get_value(line, "NODATA_value", v))
        h.nodata = text_double(v.c_str());
      else if (get_value(line, "byteorder", v)) {
        // The two words must match in case, although the key before them need not.
        if (v == "LSBFIRST")
          h.big_endian = false;
        else if (v == "MSBFIRST")
          h.big_endian = true;
        else
          qorPrintError("Unsupported byte order (should be 'LSBFIRST' or 'MSBFIRST'): %s\n",
                        v.c_str());
      }
    }
  }
  if (!have_rows || !have_cols)
    no_size();
  check_size(hdr.c_str(), h.cols, h.rows);
  // pixel_size_metres relies on this range, so the test comes before dem_record. The negated form
  // turns down NaN as well.
  if (!(h.cellsize > 0.0 && h.cellsize <= 360.0))
    qorPrintError("Header file %s gives no usable cell size (%g degrees).\n", hdr.c_str(),
                  h.cellsize);
  const Geo geo = read_projection_file(prj, false);
  if (ncols)
    *ncols = h.cols;
  if (nrows)
    *nrows = h.rows;
  if (big_endian)
    *big_endian = h.big_endian;
  // The header gives the lower-left corner but the raster starts at the top, so startY is yll plus
  // the full height and the line step is negative: yll = 44 with 3600 rows of 1/3600 degree starts
  // at 45. This is already an outer edge, so the half-pixel shift of bil_record isn't needed.
  meta_parameters *meta = dem_record(base, h.cols, h.rows, geo, h.xll, h.yll + h.rows * h.cellsize,
                                     h.cellsize, -h.cellsize, REAL32, h.cellsize);
  // Narrowed to float like the samples, so that a comparison with them can match exactly.
  meta->general->no_data = static_cast<float>(h.nodata);
  return meta;
}

// The raster must hold every line before anything is written.
void check_raster(const std::string &raster, int cols, int rows, int bytes) {
  // A raster of 3601 lines of 3601 samples of 2 bytes needs 25934402 bytes.
  if (!qor_sar_import::file_holds(raster.c_str(), 0, rows, cols, bytes))
    qorPrintError("Raster %s holds %lld bytes, fewer than %d lines of %d samples of %d bytes.\n",
                  raster.c_str(), static_cast<long long>(fileSize(raster.c_str())), rows, cols,
                  bytes);
}

std::string with_ext(const char *base, const char *ext) {
  // Joined as they are, so a dot already in the output name stays.
  return std::string(base) + ext;
}

} // namespace

// The signedness isn't handed out, but it shows in the data type of the record: INTEGER16 for
// signed samples, REAL32 for unsigned ones.
meta_parameters *read_meta_bil_ext(const char *inBaseName, int *ncols, int *nrows) {
  return bil_record(inBaseName, ncols, nrows, nullptr);
}

meta_parameters *read_meta_bil(const char *inBaseName) {
  return bil_record(inBaseName, nullptr, nullptr, nullptr);
}

// The byte order isn't handed out here; import_gridfloat gets it by calling gridfloat_record
// itself.
meta_parameters *read_meta_gridfloat_ext(const char *inBaseName, int *ncols, int *nrows) {
  return gridfloat_record(inBaseName, ncols, nrows, nullptr);
}

meta_parameters *read_meta_gridfloat(const char *inBaseName) {
  return gridfloat_record(inBaseName, nullptr, nullptr, nullptr);
}

// The headers are read and the raster size is checked before the first output is written, so a bad
// header or a short raster leaves no files behind. Lines are converted one at a time, so the
// buffers depend on the width only and not on the number of rows.
void import_bil(const char *inBaseName, const char *outBaseName) {
  int cols = 0, rows = 0;
  bool is_signed = false;
  Meta meta(bil_record(inBaseName, &cols, &rows, &is_signed));
  const std::string raster = companion(inBaseName, ".bil");
  const std::string meta_name = with_ext(outBaseName, ".meta"),
                    img_name = with_ext(outBaseName, ".img");
  check_raster(raster, cols, rows, 2);
  qorPrintStatus("Building %s ...\n", meta_name.c_str());
  meta_write(meta.get(), meta_name.c_str());

  qorPrintStatus("Reading %s, writing %s ...\n", raster.c_str(), img_name.c_str());
  File in(FOPEN(raster.c_str(), "rb"));
  File out(FOPEN(img_name.c_str(), "wb"));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(cols) * 2);
  std::vector<float> line(cols);
  for (int i = 0; i < rows; ++i) {
    FREAD(bytes.data(), 1, bytes.size(), in.get());
    for (int j = 0; j < cols; ++j) {
      // The low byte comes first: F1 D8 is 0xD8F1 = 55537, which becomes -9999 when the samples
      // are signed. A float holds each 16-bit value exactly.
      const unsigned short u = lilInt16(&bytes[2 * static_cast<std::size_t>(j)]);
      line[j] = is_signed ? static_cast<float>(static_cast<int16_t>(u)) : static_cast<float>(u);
    }
    put_float_line(out.get(), meta.get(), i, line.data());
    qorLineMeter(i, rows);
  }
}

// Works in the order of import_bil, with 4-byte samples. The first message appears before the
// headers are read, but the metadata is written only after the raster check.
void import_gridfloat(const char *inBaseName, const char *outBaseName) {
  int cols = 0, rows = 0;
  bool big_endian = true;
  const std::string meta_name = with_ext(outBaseName, ".meta"),
                    img_name = with_ext(outBaseName, ".img");
  qorPrintStatus("Building %s ...\n", meta_name.c_str());
  Meta meta(gridfloat_record(inBaseName, &cols, &rows, &big_endian));
  const std::string raster = companion(inBaseName, ".flt");
  check_raster(raster, cols, rows, 4);
  meta_write(meta.get(), meta_name.c_str());

  qorPrintStatus("Reading %s, writing %s ...\n", raster.c_str(), img_name.c_str());
  File in(FOPEN(raster.c_str(), "rb"));
  File out(FOPEN(img_name.c_str(), "wb"));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(cols) * 4);
  std::vector<float> line(cols);
  for (int i = 0; i < rows; ++i) {
    FREAD(bytes.data(), 1, bytes.size(), in.get());
    for (int j = 0; j < cols; ++j) {
      const unsigned char *b = &bytes[4 * static_cast<std::size_t>(j)];
      // The value is assembled in the byte order named by the header, so the result doesn't depend
      // on the machine's own order. With LSBFIRST, the bytes 00 00 80 3F give 0x3F800000, which is
      // 1.0.
      const uint32_t u =
          big_endian ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                     : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
      // Copies the bit pattern unchanged. A cast from uint32_t to float would convert the
      // integer's value instead, and reading it through a float pointer would break the aliasing
      // rules.
      std::memcpy(&line[j], &u, 4);
    }
    put_float_line(out.get(), meta.get(), i, line.data());
    qorLineMeter(i, rows);
  }
}
