// LAS data descriptor records: reading ".ddr" files, filling a DDR from the
// metadata record, pixel formats, LAS raster lines, the DDR spheroid table
// and packed degrees.

#include "qor_meta.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills a DDR record and uses it to move raster lines between a file and float arrays. The record
// comes from a new-style ".meta" file through meta2ddr or, failing that, from a two-record label
// file whose integers are read before its doubles; both routes then pass it to
// add_meta_ddr_struct. The line functions need nl, ns and dtype to be set, because byte offsets
// and sample conversion are worked out from them. The spheroid table links datum codes and axis
// pairs in both directions, and packed_deg prepares the angles of three map projections.
struct Spheroid {
  // Semi-axes in metres. An entry's index in kSpheroids is its datum code, so entries must not be
  // reordered.
  double major, minor;
};

// The DDR datum codes (GCTP spheroid numbering).
const Spheroid kSpheroids[20] = {
    {6378206.4, 6356583.8},       {6378249.145, 6356514.86955}, {6377397.155, 6356078.96284},
    {6378157.5, 6356772.2},       {6378388.0, 6356911.94613},   {6378135.0, 6356750.519915},
    {6377276.3452, 6356075.4133}, {6378145.0, 6356759.769356},  {6378137.0, 6356752.31414},
    {6377563.396, 6356256.91},    {6377304.063, 6356103.039},   {6377340.189, 6356034.448},
    {6378137.0, 6356752.314245},  {6378155.0, 6356773.3205},    {6378160.0, 6356774.719},
    {6378245.0, 6356863.0188},    {6378270.0, 6356794.343479},  {6378166.0, 6356784.283666},
    {6378150.0, 6356768.337303},  {6370997.0, 6370997.0}};

// Severity 1 makes c_errmsg print and return, which leaves the caller free to clean up and return
// -1.
void getddr_error(const char *message, const char *key = "getddr-call") {
  c_errmsg(message, key, 1);
}

// Clears all 13 bytes first, so the text is terminated even when src fills the 12 usable
// characters. A null src gives an empty text.
void set_text12(char (&dst)[13], const char *src) {
  memset(dst, 0, sizeof dst);
  if (src)
    strncpy(dst, src, 12);
}

[[noreturn]] void bad_dtype(int dtype) {
  printf("Fatal Error: Unrecognized pixel format code '%i' in DDR.\n", dtype);
  fflush(stdout);
  exit(1);
}

// Reads the DDR from its label-services file (steps after the ".meta" test).
int read_ddr_file(const char *hname, DDR *ddr) {
  // The 16 spare bytes leave room for the extension and the terminator. If the name still did not
  // fit, c_lsmknm would leave it empty instead of cutting it.
  std::vector<char> name(strlen(hname) + 16);
  c_lsmknm(hname, ".ddr", name.data(), name.size());
  // Tests existence first (mode 0), then read permission. Failing either one ends the process with
  // status 99, whereas the later failures in this function return -1.
  if (c_lsstat(name.data(), 0) != 0 || c_lsstat(name.data(), R_OK) != 0) {
    fprintf(stderr,
            "****************** ERROR! ***************\nCouldn't open DDR file named '%s'.\n"
            "Does the file exist?  Is it readable?\n",
            name.data());
    exit(99);
  }
  FILE *fp = nullptr;
  if (c_lsopen(&fp, name.data(), 0) != 0) {
    getddr_error("Error returned from lsopen");
    return -1;
  }
  char cbuf[48] = {0};
  unsigned char ibuf[72];
  char type[LAS_TYPE_WORD_SIZE];
  // On entry these are buffer sizes, on return the byte counts read. The text needs 48 bytes for
  // its 47 characters because c_lsread adds a terminator.
  int clen = 48, dlen = 72;
  // c_lsread searches forward from the current position, so "DDRINT" has to come before "DDRDUB"
  // in the file.
  int rc = c_lsread(fp, "DDRINT", &clen, &dlen, cbuf, ibuf, type);
  if (rc != 0) {
    getddr_error("Error returned from lsread");
    fclose(fp);
    return -1;
  }
  // The sizes must match exactly: 47 text bytes, and 18 integers of 4 bytes, which make 72.
  if (clen != 47 || dlen != 72) {
    getddr_error("Error reading record 1 of associated DDR file", "getddr-read");
    fclose(fp);
    return -1;
  }
  // Four 12-character texts; the last byte of the last one is not stored.
  char texts[48] = {0};
  memcpy(texts, cbuf, 47);
  char *t[4] = {ddr->system, ddr->proj_units, ddr->last_used_date, ddr->last_used_time};
  for (int i = 0; i < 4; ++i) {
    // Clearing 13 bytes before copying 12 leaves the terminator in place.
    memset(t[i], 0, 13);
    memcpy(t[i], texts + 12 * i, 12);
  }
  int32_t ints[18];
  // The integers are big-endian in the file whatever system it names; the system name matters just
  // for the doubles of the second record.
  byte2intArr(ibuf, ints, 18);
  ddr->nl = ints[0];
  ddr->ns = ints[1];
  ddr->nbands = ints[2];
  ddr->dtype = ints[3];
  ddr->master_line = ints[4];
  ddr->master_sample = ints[5];
  for (int i = 0; i < 8; ++i)
    ddr->valid[i] = ints[6 + i];
  ddr->proj_code = ints[14];
  ddr->zone_code = ints[15];
  ddr->datum_code = ints[16];
  ddr->spare = ints[17];

  unsigned char dbuf[216];
  // Both counts are set again because the first read overwrote them. This record has no text, so a
  // null text buffer will do.
  clen = 0;
  dlen = 216;
  rc = c_lsread(fp, "DDRDUB", &clen, &dlen, nullptr, dbuf, type);
  if (rc != 0) {
    getddr_error("Error returned from lsread");
    fclose(fp);
    return -1;
  }
  if (clen != 0 || dlen != 216) {
    getddr_error("Error reading record 2 of associated DDR file", "getddr-read");
    fclose(fp);
    return -1;
  }
  // The system name from the first record tells how the doubles are encoded. They are converted in
  // place when it differs from the native name; a name c_sysset does not know ends the read with
  // -1.
  if (strcmp(ddr->system, c_getsys()) != 0) {
    int code = 0;
    if (c_sysset(ddr->system, &code) != 0) {
      getddr_error("Error returned from sysset");
      fclose(fp);
      return -1;
    }
    if (c_pxsys(code, dbuf, LAS_PX_R8, 27) != 0) {
      getddr_error("Error returned from pxsys");
      fclose(fp);
      return -1;
    }
  }
  // Copied out of the byte buffer because that buffer need not be aligned for doubles. Entries 15
  // to 22 are the four corners, each stored as y then x, the order meta2ddr uses too.
  double d[27];
  memcpy(d, dbuf, sizeof d);
  memcpy(ddr->proj_coef, d, sizeof ddr->proj_coef);
  ddr->upleft[0] = d[15];
  ddr->upleft[1] = d[16];
  ddr->loleft[0] = d[17];
  ddr->loleft[1] = d[18];
  ddr->upright[0] = d[19];
  ddr->upright[1] = d[20];
  ddr->loright[0] = d[21];
  ddr->loright[1] = d[22];
  ddr->pdist_y = d[23];
  ddr->pdist_x = d[24];
  ddr->line_inc = d[25];
  ddr->sample_inc = d[26];
  c_up2low(ddr->proj_units, 12);
  // Mode 0 just closes the stream. fp must not be used after this call, even on failure, so this
  // error path has no fclose.
  if (c_lsclos(fp, name.data(), 0) != 0) {
    getddr_error("Error returned from lsclos");
    return -1;
  }
  add_meta_ddr_struct(hname, nullptr, ddr);
  return 0;
}

int32_t to_int32(int v) {
  return static_cast<int32_t>(v);
}

} // namespace

// A new-style ".meta" file takes precedence over the ".ddr" file. Returns 0 on success and -1 on
// null arguments or a failed read, but a missing or unreadable ".ddr" file ends the process inside
// read_ddr_file.
int c_getddr(const char *hname, DDR *ddr) {
  if (!hname || !ddr)
    return -1;
  char *metaName = appendExt(hname, ".meta");
  // The order of the tests matters: the style is checked only once the name is non-null and the
  // file is known to exist.
  bool newStyle = metaName && fileExists(metaName) && meta_is_new_style(metaName);
  if (newStyle) {
    meta_parameters *meta = meta_read(metaName);
    meta2ddr(meta, ddr);
    // meta2ddr copies numbers and texts into the DDR by value, so the metadata can be released
    // here.
    meta_free(meta);
    FREE(metaName);
    add_meta_ddr_struct(hname, nullptr, ddr);
    return 0;
  }
  FREE(metaName);
  return read_ddr_file(hname, ddr);
}

// Skips the ".meta" test and goes straight to the label file, with the same exit when that file
// cannot be opened for reading.
int c_getddr_old(const char *hname, DDR *ddr) {
  if (!hname || !ddr)
    return -1;
  return read_ddr_file(hname, ddr);
}

// Gives the DDR its starting state: numbers and validity flags zero, lines and samples counted
// from 1, increments 1.0, the native system name and blank texts. Earlier contents are lost.
void c_intddr(DDR *ddr) {
  memset(ddr, 0, sizeof *ddr);
  ddr->master_line = 1;
  ddr->master_sample = 1;
  set_text12(ddr->system, c_getsys());
  set_text12(ddr->proj_units, " ");
  set_text12(ddr->last_used_date, " ");
  set_text12(ddr->last_used_time, " ");
  ddr->line_inc = 1.0;
  ddr->sample_inc = 1.0;
}

// meta->general must be present, as it is used without a test; sar and projection may be null. The
// DDR is reset first, so fields not set here keep the c_intddr values.
void meta2ddr(meta_parameters *meta, DDR *ddr) {
  c_intddr(ddr);
  meta_general *g = meta->general;
  ddr->nl = to_int32(g->line_count);
  ddr->ns = to_int32(g->sample_count);
  ddr->nbands = 1;
  switch (g->data_type) {
  case QOR_BYTE:
    ddr->dtype = DTYPE_BYTE;
    break;
  case INTEGER16:
    ddr->dtype = DTYPE_SHORT;
    break;
  case INTEGER32:
    ddr->dtype = DTYPE_LONG;
    break;
  case REAL32:
    ddr->dtype = DTYPE_FLOAT;
    break;
  case REAL64:
    ddr->dtype = DTYPE_DOUBLE;
    break;
  case COMPLEX_REAL32:
    ddr->dtype = DTYPE_COMPLEX;
    break;
  default:
    printf("WARNING * There is not a direct conversion from meta.general.data_type\n"
           "        * to ddr.dtype. Setting ddr.dtype value to -1.\n");
    ddr->dtype = -1;
    break;
  }
  set_text12(ddr->last_used_date, "");
  set_text12(ddr->last_used_time, "");
  // A name matching none of these leaves the system text that c_intddr stored.
  const char *sys = meta_get_system();
  if (sys && strcmp(sys, "BIG_IEEE") == 0)
    set_text12(ddr->system, "ieee-std");
  else if (sys && strcmp(sys, "LIL_IEEE") == 0)
    set_text12(ddr->system, "ieee-lil");
  else if (sys && strcmp(sys, "cray_float") == 0)
    set_text12(ddr->system, "cray-unicos");

  meta_projection *proj = meta->projection;
  set_text12(ddr->proj_units, proj ? proj->units : "meters");
  ddr->valid[DDPUV] = VALID;

  // Increments from the SAR block count as valid only when both are. Without that block 1.0 is
  // used and marked valid.
  if (meta->sar) {
    ddr->line_inc = meta->sar->line_increment;
    ddr->sample_inc = meta->sar->sample_increment;
    ddr->valid[DDINCV] =
        meta_is_valid_double(ddr->line_inc) && meta_is_valid_double(ddr->sample_inc) ? VALID
                                                                                     : INVAL;
  } else {
    ddr->line_inc = 1.0;
    ddr->sample_inc = 1.0;
    ddr->valid[DDINCV] = VALID;
  }
  // The metadata counts from 0 and the DDR from 1, so start_line 0 becomes master_line 1.
  ddr->master_line = to_int32(g->start_line + 1);
  ddr->master_sample = to_int32(g->start_sample + 1);
  ddr->pdist_y = g->y_pixel_size;
  ddr->pdist_x = g->x_pixel_size;
  ddr->valid[DDPDV] =
      meta_is_valid_double(ddr->pdist_x) && meta_is_valid_double(ddr->pdist_y) ? VALID : INVAL;

  // Without a projection the zone, projection, datum and corner flags stay at the zero set by
  // c_intddr.
  if (!proj)
    return;

  // Decides whether datum and corners are derived at the end. It turns false for
  // SCANSAR_PROJECTION and for unrecognized types.
  bool applicable = true;
  if (proj->type == UNIVERSAL_TRANSVERSE_MERCATOR) {
    ddr->zone_code = proj->param.utm.zone;
    ddr->valid[DDZCV] = VALID;
    // Pixel distances are magnitudes, while perX and perY may be negative; the signed steps are
    // kept for the corners below.
    ddr->pdist_x = fabs(proj->perX);
    ddr->pdist_y = fabs(proj->perY);
    ddr->proj_code = 1;
    ddr->valid[DDPCV] = VALID;
    ddr->proj_coef[0] = g->center_latitude;
    ddr->proj_coef[1] = g->center_longitude;
    ddr->valid[DDPPV] = VALID;
  } else {
    ddr->zone_code = 62;
    ddr->valid[DDZCV] = VALID;
    if (proj->type == SCANSAR_PROJECTION) {
      applicable = false;
    } else {
      ddr->pdist_x = fabs(proj->perX);
      ddr->pdist_y = fabs(proj->perY);
      switch (proj->type) {
      case POLAR_STEREOGRAPHIC:
        ddr->proj_code = 6;
        // Coefficients 0 and 1 take the axes, 4 and 5 the packed longitude and latitude. The two
        // conic cases below also put their standard parallels in 2 and 3.
        ddr->proj_coef[0] = proj->re_major;
        ddr->proj_coef[1] = proj->re_minor;
        ddr->proj_coef[4] = packed_deg(proj->param.ps.slon);
        ddr->proj_coef[5] = packed_deg(proj->param.ps.slat);
        ddr->proj_coef[6] = ddr->proj_coef[7] = 0.0;
        ddr->valid[DDPCV] = ddr->valid[DDPPV] = VALID;
        break;
      case ALBERS_EQUAL_AREA:
        ddr->proj_code = 3;
        ddr->proj_coef[0] = proj->re_major;
        ddr->proj_coef[1] = proj->re_minor;
        ddr->proj_coef[2] = packed_deg(proj->param.albers.std_parallel1);
        ddr->proj_coef[3] = packed_deg(proj->param.albers.std_parallel2);
        ddr->proj_coef[4] = packed_deg(proj->param.albers.center_meridian);
        ddr->proj_coef[5] = packed_deg(proj->param.albers.orig_latitude);
        ddr->proj_coef[6] = ddr->proj_coef[7] = 0.0;
        ddr->valid[DDPCV] = ddr->valid[DDPPV] = VALID;
        break;
      case LAMBERT_CONFORMAL_CONIC:
        ddr->proj_code = 4;
        ddr->proj_coef[0] = proj->re_major;
        ddr->proj_coef[1] = proj->re_minor;
        ddr->proj_coef[2] = packed_deg(proj->param.lamcc.plat1);
        ddr->proj_coef[3] = packed_deg(proj->param.lamcc.plat2);
        ddr->proj_coef[4] = packed_deg(proj->param.lamcc.lon0);
        ddr->proj_coef[5] = packed_deg(proj->param.lamcc.lat0);
        ddr->proj_coef[6] = ddr->proj_coef[7] = 0.0;
        ddr->valid[DDPCV] = ddr->valid[DDPPV] = VALID;
        break;
      case LAT_LONG_PSEUDO_PROJECTION:
        // Only the code is set here; no coefficients are filled, so the DDPPV flag stays zero.
        ddr->proj_code = 0;
        ddr->valid[DDPCV] = VALID;
        break;
      default:
        printf("Unrecognized map projection type '%c' passed to meta2ddr!\n",
               static_cast<char>(proj->type));
        printf("Continuing...\n");
        ddr->proj_code = -1;
        applicable = false;
        break;
      }
    }
  }
  if (applicable) {
    // An axis pair missing from the table gives -1, and the datum flag is then left unset.
    ddr->datum_code = earth_radius2datum(proj->re_major, proj->re_minor);
    if (ddr->datum_code != -1)
      ddr->valid[DDDCV] = VALID;
    double nl = ddr->nl, ns = ddr->ns;
    // Corners are outer edges, reached by stepping the full line and sample counts. With startY
    // 5000, perY -30 and 100 lines, the lower corners get y = 5000 - 3000 = 2000.
    ddr->upleft[0] = proj->startY;
    ddr->upleft[1] = proj->startX;
    ddr->loleft[0] = proj->startY + nl * proj->perY;
    ddr->loleft[1] = proj->startX;
    ddr->upright[0] = proj->startY;
    ddr->upright[1] = proj->startX + ns * proj->perX;
    ddr->loright[0] = proj->startY + nl * proj->perY;
    ddr->loright[1] = proj->startX + ns * proj->perX;
    ddr->valid[DDCCV] =
        meta_is_valid_double(proj->startX) && meta_is_valid_double(proj->startY) ? VALID : INVAL;
  } else {
    // Overrides the zone flag that was marked VALID further up for these types.
    ddr->valid[DDPCV] = ddr->valid[DDZCV] = ddr->valid[DDDCV] = ddr->valid[DDPPV] = UNKNOW;
    ddr->valid[DDCCV] = INVAL;
  }
}

// Returns the bytes per sample. The description is optional and points to a string literal, so it
// must not be freed.
int dtype2dsize(int dtype, const char **description) {
  const char *text = nullptr;
  int size = 0;
  switch (dtype) {
  case DTYPE_BYTE:
    size = 1;
    text = "Unsigned Char pixels (1-byte unsigned).\n";
    break;
  case DTYPE_SHORT:
    size = 2;
    text = "Short int pixels (2-byte signed).\n";
    break;
  case DTYPE_LONG:
    size = 4;
    text = "Long int pixels (4-byte signed).\n";
    break;
  case DTYPE_FLOAT:
    size = 4;
    text = "Floating point pixels (32-bit IEEE).\n";
    break;
  case DTYPE_DOUBLE:
    size = 8;
    text = "Double pixels (64-bit IEEE).\n";
    break;
  case DTYPE_COMPLEX:
    size = 8;
    text = "Complex pixels (2x 4-byte IEEE).\n";
    break;
  // The real and imaginary views still count 8 bytes, because the file holds both parts of every
  // sample.
  case DTYPE_COMPLEXREAL:
    size = 8;
    text = "Complex pixels-- real component (2x 4-byte IEEE)\n";
    break;
  case DTYPE_COMPLEXIMAG:
    size = 8;
    text = "Complex pixels-- imaginary component (2x 4-byte IEEE)\n";
    break;
  default:
    // Does not return, so the initial size of 0 never reaches a caller.
    bad_dtype(dtype);
  }
  if (description)
    *description = text;
  return size;
}

long long seekLoc(const DDR *ddr, int line, int band) {
  long long size = dtype2dsize(ddr->dtype, nullptr);
  return (static_cast<long long>(line) + static_cast<long long>(band) * ddr->nl) * ddr->ns * size;
}

namespace {

// Reads one line of big-endian samples and converts them to floats. dest must have room for ns
// values; a negative ns counts as 0.
void read_line(FILE *file, const DDR *ddr, int line, int band, float *dest) {
  int size = dtype2dsize(ddr->dtype, nullptr);
  size_t ns = ddr->ns > 0 ? static_cast<size_t>(ddr->ns) : 0;
  std::vector<unsigned char> buf(ns * static_cast<size_t>(size));
  FSEEK64(file, seekLoc(ddr, line, band), SEEK_SET);
  FREAD(buf.data(), 1, buf.size(), file);
  // Builds the n-byte value of sample i with the first byte highest, so the result does not depend
  // on the host's byte order.
  auto be = [&](size_t i, int n) {
    uint64_t v = 0;
    for (int b = 0; b < n; ++b)
      v = (v << 8) | buf[i * static_cast<size_t>(n) + b];
    return v;
  };
  for (size_t i = 0; i < ns; ++i) {
    switch (ddr->dtype) {
    case DTYPE_BYTE:
      dest[i] = buf[i];
      break;
    case DTYPE_SHORT:
      // The cast to int16_t restores the sign: bytes FF FE give 0xFFFE, which becomes -2.
      dest[i] = static_cast<int16_t>(be(i, 2));
      break;
    case DTYPE_LONG:
      // A float holds 24 significant bits, so larger values are rounded: 16777217 becomes
      // 16777216.
      dest[i] = static_cast<float>(static_cast<int32_t>(be(i, 4)));
      break;
    case DTYPE_FLOAT: {
      uint32_t u = static_cast<uint32_t>(be(i, 4));
      memcpy(&dest[i], &u, 4);
      break;
    }
    case DTYPE_DOUBLE: {
      uint64_t u = be(i, 8);
      double d;
      memcpy(&d, &u, 8);
      dest[i] = static_cast<float>(d);
      break;
    }
    default:
      break; // complex pixels are read but not converted
    }
  }
}

// Whole-number value of a sample for the integer pixel formats: truncated
// toward zero through 64 bits (NaN gives 0, values beyond the range saturate)
// so that the narrowing below is a defined wrap-around.
uint64_t to_wrapped_integer(float v) {
  // NaN has to be caught first: it fails both range tests below, and casting it to an integer is
  // undefined.
  if (std::isnan(v))
    return 0;
  // The constant is 2^63, one more than the largest int64_t, hence the comparison includes
  // equality.
  if (v >= 9.2233720368547758e18f)
    return static_cast<uint64_t>(INT64_MAX);
  if (v <= -9.2233720368547758e18f)
    return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// Counterpart of read_line: the whole line is encoded in memory and then written with one call.
void write_line(FILE *file, const DDR *ddr, int line, int band, const float *src) {
  int size = dtype2dsize(ddr->dtype, nullptr);
  size_t ns = ddr->ns > 0 ? static_cast<size_t>(ddr->ns) : 0;
  std::vector<unsigned char> buf(ns * static_cast<size_t>(size), 0);
  // Stores the highest byte first: 0x1234 with n = 2 is written as 12 34.
  auto put = [&](size_t i, uint64_t v, int n) {
    for (int b = 0; b < n; ++b)
      buf[i * static_cast<size_t>(n) + b] = static_cast<unsigned char>(v >> (8 * (n - 1 - b)));
  };
  for (size_t i = 0; i < ns; ++i) {
    switch (ddr->dtype) {
    case DTYPE_BYTE:
      // Keeps the low 8 bits, so values outside the range wrap: 300.7 is cut to 300 and stored as
      // 44.
      buf[i] = static_cast<unsigned char>(to_wrapped_integer(src[i]));
      break;
    case DTYPE_SHORT:
      put(i, static_cast<uint16_t>(to_wrapped_integer(src[i])), 2);
      break;
    case DTYPE_LONG:
      put(i, static_cast<uint32_t>(to_wrapped_integer(src[i])), 4);
      break;
    case DTYPE_FLOAT: {
      uint32_t u;
      memcpy(&u, &src[i], 4);
      put(i, u, 4);
      break;
    }
    case DTYPE_DOUBLE: {
      double d = src[i];
      uint64_t u;
      memcpy(&u, &d, 8);
      put(i, u, 8);
      break;
    }
    default:
      break; // complex pixels have no conversion: zeros are stored
    }
  }
  // The position is absolute, so lines may be written in any order.
  FSEEK64(file, seekLoc(ddr, line, band), SEEK_SET);
  FWRITE(buf.data(), 1, buf.size(), file);
}

} // namespace

void getFloatLine(FILE *file, const DDR *ddr, int line, float *dest) {
  read_line(file, ddr, line, 0, dest);
}
// band counts from 0. For bands above 0 the offset depends on ddr->nl, so it must already be
// right.
void getFloatLine_mb(FILE *file, const DDR *ddr, int line, int band, float *dest) {
  read_line(file, ddr, line, band, dest);
}
void putFloatLine(FILE *file, const DDR *ddr, int line, const float *source) {
  write_line(file, ddr, line, 0, source);
}
void putFloatLine_mb(FILE *file, const DDR *ddr, int line, int band, const float *source) {
  write_line(file, ddr, line, band, source);
}

// Finds the datum code for a pair of axes, or -1 when none lies within 0.1 m on both. The first
// match wins: entries 8 and 12 differ by about 0.0001 m in the minor axis, so either pair gives 8.
int earth_radius2datum(double re_major, double re_minor) {
  for (int i = 0; i < 20; ++i) {
    if (fabs(kSpheroids[i].major - re_major) < 0.1 && fabs(kSpheroids[i].minor - re_minor) < 0.1) {
      return i;
    }
  }
  return -1;
}

// Reverse lookup by table index; either output pointer may be null.
void datum2earth_radius(int datum, double *re_major, double *re_minor) {
  // Codes outside the table give no axes (NaN).
  double a = NAN, b = NAN;
  if (datum >= 0 && datum < 20) {
    a = kSpheroids[datum].major;
    b = kSpheroids[datum].minor;
  }
  if (re_major)
    *re_major = a;
  if (re_minor)
    *re_minor = b;
}

// Zero counts as positive, so the result is 1.0 or -1.0 and never 0.
double sgn(double x) {
  return x >= 0 ? 1.0 : -1.0;
}

// Packs degrees as DDDMMMSSS.SS and puts the sign on the whole number: -45.5125 is 45 degrees, 30
// minutes and 45 seconds, giving about -45030045.
double packed_deg(double x) {
  double s = x < 0 ? -1.0 : 1.0;
  // The tiny additions keep floor from dropping a whole unit when rounding leaves a value just
  // below it.
  double a = fabs(x) + 1e-10;
  double d = floor(a);
  double mp = (a - d) * 60.0 + 1e-10;
  double m = floor(mp);
  double sec = (mp - m) * 60.0 + 1e-10;
  // Seconds this close to 60 carry into the minutes, and from there into the degrees if needed:
  // 10.99999 has 59.964 seconds and becomes 11000000.
  if (sec > 59.95) {
    if (m + 1 >= 60)
      return s * (d + 1) * 1000000.0;
    return s * (d * 1000000.0 + (m + 1) * 1000.0);
  }
  return s * (d * 1000000.0 + m * 1000.0 + sec);
}

// Inverse of packed_deg: 45030045 splits into 45, 30 and 45, and 163845 / 3600 gives 45.5125.
// Returns -1 when degrees exceed 360 or minutes or seconds exceed 60.
double unpacked_deg(double p) {
  double a = fabs(p);
  double d = floor(floor(a) / 1000000.0);
  if (d > 360)
    return -1;
  a -= d * 1000000.0;
  double m = floor(floor(a) / 1000.0);
  if (m > 60)
    return -1;
  double sec = a - m * 1000.0;
  if (sec > 60)
    return -1;
  double r = (d * 3600.0 + m * 60.0 + sec) / 3600.0;
  return p < 0 ? -r : r;
}
