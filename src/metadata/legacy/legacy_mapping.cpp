// Mapping of the legacy metadata forms (old-style text, LAS DDR) into the
// metadata record, and the record's legacy blocks.

#include "qor_meta.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// c_getddr registers the caller's DDR in the process-wide registry; a DDR that
// lives on our stack must leave the registry before it goes out of scope.
struct DdrRegistration {
  // Borrowed pointer that is compared by address and not freed here.
  const DDR *ddr;
  // Clears every registry slot that holds this DDR's address, so it runs on normal scope exit and
  // on an early return alike. Slots of other DDRs stay as they are, and nothing happens when the
  // address was not registered.
  ~DdrRegistration() {
    for (meta_ddr_struct &slot : meta_ddr_structs)
      if (slot.ddr == ddr)
        slot.ddr = nullptr;
  }
};

} // namespace

namespace {

// Ellipsoid axes for texts up to version 0.8, which are not asked for their own, and for the
// general block of an old text without a projection.
constexpr double kOldMajor = 6378144.0;
constexpr double kOldMinor = 6356754.9;
// Stored by ddr2meta as the projection type when the DDR carries a projection code it has no case
// for.
constexpr int kUnknownDdrProjection = 63; // '?'

// A projection type that names one of the record's projections.
bool known_projection(int type) {
  // Relies on UNKNOWN_PROJECTION being numbered above the real projections. Negative values, such
  // as the -1 of old_projection_type, are refused as well.
  return type >= 0 && type < UNKNOWN_PROJECTION;
}

// Maps a projection text, long or one-letter, to its type by exact, case-sensitive comparison. An
// empty or unlisted text gives -1, which the caller stores in the record, so a switch on the type
// needs a default.
int old_projection_type(const char *t) {
  struct Name {
    const char *text;
    int type;
  };
  static const Name names[] = {
      {"UNIVERSAL_TRANSVERSE_MERCATOR", UNIVERSAL_TRANSVERSE_MERCATOR},
      {"U", UNIVERSAL_TRANSVERSE_MERCATOR},
      {"POLAR_STEREOGRAPHIC", POLAR_STEREOGRAPHIC},
      {"P", POLAR_STEREOGRAPHIC},
      {"ALBERS_EQUAL_AREA", ALBERS_EQUAL_AREA},
      {"LAMBERT_CONFORMAL_CONIC", LAMBERT_CONFORMAL_CONIC},
      {"L", LAMBERT_CONFORMAL_CONIC},
      {"LAMBERT_AZIMUTHAL_EQUAL_AREA", LAMBERT_AZIMUTHAL_EQUAL_AREA},
      {"STATE_PLANE", STATE_PLANE},
      {"SCANSAR_PROJECTION", SCANSAR_PROJECTION},
      {"A", SCANSAR_PROJECTION},
      {"G", LAT_LONG_PSEUDO_PROJECTION},
  };
  for (const auto &n : names) {
    if (strcmp(t, n.text) == 0)
      return n.type;
  }
  return -1;
}

// DDR pixel format code to data type; -1 for codes without one.
int ddr_data_type(int dtype) {
  // Codes 0 and 1 both mean bytes. The codes 6 to 9 fall to the default, and both callers end the
  // program on -1.
  switch (dtype) {
  case 0:
  case 1:
    return QOR_BYTE;
  case 2:
    return INTEGER16;
  case 3:
    return INTEGER32;
  case 4:
    return REAL32;
  case 5:
    return REAL64;
  case 10:
    return COMPLEX_REAL32;
  default:
    return -1;
  }
}

// Copies a text into a fixed field, cut to the field's room.
template <size_t N> void copy_text(char (&dst)[N], const char *src) {
  // Looks at no more than N - 1 characters, which keeps the last place for the terminator: a field
  // of 16 takes at most 15. A null source counts as an empty text.
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n)
    memcpy(dst, src, n);
  dst[n] = '\0';
}

// Takes the buffer as an array reference so that N is its real size; a plain pointer does not
// compile here.
template <size_t N>
void io_str(coniStruct *coni, const char *prefix, const char *key, char (&buf)[N]) {
  coniIO_str(coni, prefix, key, buf, N, nullptr);
}

// The 0-based start of a DDR's 1-based master line or sample. A DDR written
// from a record without a start holds the unset marker plus one; anything
// below that is no position and reads as unset (and cannot overflow).
int start_from_master(int32_t master) {
  // A master line of 1 gives 0 and one of 201 gives 200. The test comes before the subtraction,
  // since the smallest int32_t minus one would overflow.
  return master <= META_UNSET_INT ? META_UNSET_INT : master - 1;
}

// Number of "vector" blocks that follow, at most `limit`. The CONI search
// wraps around to the start of the text, so a "number:" larger than the
// blocks present would read the first vectors again as further ones: a wrap
// shows as a line number that does not grow. Leaves the text at its start.
int present_state_vectors(coniStruct *coni, int limit) {
  // Expects the text at its start, because the search goes on from the current line. With "number:
  // 5" and three vector blocks, three searches move forward; the fourth wraps to the first vector,
  // its line number does not grow, and the result is 3.
  int present = 0;
  while (present < limit) {
    int err = 0;
    const int before = coni->lineNo;
    // The value itself is dropped; just the error flag and the new line number count.
    coniDouble(coni, "state.vector.time:", &err);
    if (err == 1 || coni->lineNo <= before)
      break;
    ++present;
  }
  // The reads in meta_io_state must meet the first vector first, so the position left by the
  // search is undone.
  coniReopen(coni);
  return present;
}

} // namespace

// Reads the header and then the vectors into a block that the caller has already made. On entry
// state->vector_count is the room of the block; on return it is the number of vectors read.
void meta_io_state(coniStruct *coni, meta_state_vectors *state) {
  coniIO_int(coni, "state.", "year:", &state->year, nullptr);
  coniIO_int(coni, "state.", "day:", &state->julDay, nullptr);
  coniIO_double(coni, "state.", "second:", &state->second, nullptr);
  int count = 0;
  coniIO_int(coni, "state.", "number:", &count, nullptr);
  // The block was made for the probed count: never read more vectors than it holds.
  if (count < 0)
    count = 0;
  // With room for 3 vectors, a stated 5 is cut to 3 and a stated 2 stays 2.
  if (count > state->vector_count)
    count = state->vector_count;
  // From here vector_count no longer tells the room of the block, so the clamp above has to come
  // first.
  state->vector_count = count;
  state->num = count;
  // The keys are the same for each vector. Successive vectors are told apart by their position in
  // the text alone, so the reads must keep the order of the file.
  for (int i = 0; i < count; ++i) {
    state_loc &v = state->vecs[i];
    coniIO_double(coni, "state.vector.", "time:", &v.time, nullptr);
    coniIO_double(coni, "state.vector.", "x:", &v.vec.pos.x, nullptr);
    coniIO_double(coni, "state.vector.", "y:", &v.vec.pos.y, nullptr);
    coniIO_double(coni, "state.vector.", "z:", &v.vec.pos.z, nullptr);
    coniIO_double(coni, "state.vector.", "vx:", &v.vec.vel.x, nullptr);
    coniIO_double(coni, "state.vector.", "vy:", &v.vec.vel.y, nullptr);
    coniIO_double(coni, "state.vector.", "vz:", &v.vec.vel.z, nullptr);
  }
}

// Reads an old-style text in the order version, geometry, state vectors, sensor fields, then takes
// raster size and type from the DDR beside it, and at the end derives orbit direction and
// ellipsoid. meta->general must exist; the sar block is made when absent.
void meta_read_old(meta_parameters *meta, const char *fileName) {
  coniStruct *coni = coniOpen(fileName, CONI_READ);
  meta_general *g = meta->general;
  // These fields have no key that is read below, so they get fixed or unset values here.
  g->frame = 0;
  g->band_count = 1;
  g->center_latitude = NAN;
  g->center_longitude = NAN;
  g->missing_lines = META_UNSET_INT;
  if (!meta->sar)
    meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;

  coniIO_double(coni, "", "meta_version:", &meta->meta_version, nullptr);
  // Decides which keys are asked for. A text of version 0.75 is read for looks, processor, mode
  // and orbit, but not for ellipsoid axes, which need more than 0.8.
  const double version = meta->meta_version;
  coniIO_char(coni, "geo.", "type:", &sar->image_type, nullptr);
  if (sar->image_type == 'P') {
    meta->projection = meta_projection_init();
    meta_projection *proj = meta->projection;
    char type[256] = "";
    io_str(coni, "geo.proj.", "type:", type);
    // An unlisted name stores -1 here, and reading goes on.
    proj->type = static_cast<projection_type_t>(old_projection_type(type));
    coniIO_double(coni, "geo.proj.", "startX:", &proj->startX, nullptr);
    coniIO_double(coni, "geo.proj.", "startY:", &proj->startY, nullptr);
    coniIO_double(coni, "geo.proj.", "perX:", &proj->perX, nullptr);
    coniIO_double(coni, "geo.proj.", "perY:", &proj->perY, nullptr);
    coniIO_char(coni, "geo.proj.", "hem:", &proj->hem, nullptr);
    if (version > 0.8) {
      coniIO_double(coni, "geo.proj.", "re_major:", &proj->re_major, nullptr);
      coniIO_double(coni, "geo.proj.", "re_minor:", &proj->re_minor, nullptr);
    } else {
      proj->re_major = kOldMajor;
      proj->re_minor = kOldMinor;
    }
    // Switches on the int value because the type may be -1, which is no enumerator. Albers,
    // azimuthal, state plane and geographic types reach the default too, so no parameters are read
    // for them.
    switch (static_cast<int>(proj->type)) {
    case POLAR_STEREOGRAPHIC:
      coniIO_double(coni, "geo.proj.", "ps_lat:", &proj->param.ps.slat, nullptr);
      coniIO_double(coni, "geo.proj.", "ps_lon:", &proj->param.ps.slon, nullptr);
      break;
    case LAMBERT_CONFORMAL_CONIC:
      coniIO_double(coni, "geo.proj.", "lam_plat1:", &proj->param.lamcc.plat1, nullptr);
      coniIO_double(coni, "geo.proj.", "lam_plat2:", &proj->param.lamcc.plat2, nullptr);
      coniIO_double(coni, "geo.proj.", "lam_lat:", &proj->param.lamcc.lat0, nullptr);
      coniIO_double(coni, "geo.proj.", "lam_lon:", &proj->param.lamcc.lon0, nullptr);
      break;
    case SCANSAR_PROJECTION:
      coniIO_double(coni, "geo.proj.", "rlocal:", &proj->param.atct.rlocal, nullptr);
      coniIO_double(coni, "geo.proj.", "atct_alpha1:", &proj->param.atct.alpha1, nullptr);
      coniIO_double(coni, "geo.proj.", "atct_alpha2:", &proj->param.atct.alpha2, nullptr);
      coniIO_double(coni, "geo.proj.", "atct_alpha3:", &proj->param.atct.alpha3, nullptr);
      break;
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      coniIO_int(coni, "geo.proj.", "utm_zone:", &proj->param.utm.zone, nullptr);
      break;
    default:
      break;
    }
  }
  coniIO_char(coni, "geo.", "lookDir:", &sar->look_direction, nullptr);
  coniIO_int(coni, "geo.", "deskew:", &sar->deskewed, nullptr);
  coniIO_double(coni, "geo.", "xPix:", &g->x_pixel_size, nullptr);
  coniIO_double(coni, "geo.", "yPix:", &g->y_pixel_size, nullptr);
  coniIO_double(coni, "geo.", "rngPixTime:", &sar->range_time_per_pixel, nullptr);
  coniIO_double(coni, "geo.", "azPixTime:", &sar->azimuth_time_per_pixel, nullptr);
  coniIO_double(coni, "geo.", "slantShift:", &sar->slant_shift, nullptr);
  coniIO_double(coni, "geo.", "timeShift:", &sar->time_shift, nullptr);
  coniIO_double(coni, "geo.", "slantFirst:", &sar->slant_range_first_pixel, nullptr);
  coniIO_double(coni, "geo.", "wavelength:", &sar->wavelength, nullptr);
  // Index 0 takes the "Cen" key, 1 the "Lin" key and 2 the "Quad" key; meta_new2old copies them
  // back in the same order.
  coniIO_double(coni, "geo.", "dopRangeCen:", &sar->range_doppler_coefficients[0], nullptr);
  coniIO_double(coni, "geo.", "dopRangeLin:", &sar->range_doppler_coefficients[1], nullptr);
  coniIO_double(coni, "geo.", "dopRangeQuad:", &sar->range_doppler_coefficients[2], nullptr);
  coniIO_double(coni, "geo.", "dopAzCen:", &sar->azimuth_doppler_coefficients[0], nullptr);
  coniIO_double(coni, "geo.", "dopAzLin:", &sar->azimuth_doppler_coefficients[1], nullptr);
  coniIO_double(coni, "geo.", "dopAzQuad:", &sar->azimuth_doppler_coefficients[2], nullptr);
  // The "ifm." values have no block of their own in the new record and go into the sar block.
  coniIO_double(coni, "ifm.", "er:", &sar->earth_radius, nullptr);
  coniIO_double(coni, "ifm.", "ht:", &sar->satellite_height, nullptr);
  if (version > 0.6)
    coniIO_int(coni, "ifm.", "nLooks:", &sar->azimuth_look_count, nullptr);
  coniIO_int(coni, "ifm.", "orig_lines:", &sar->original_line_count, nullptr);
  coniIO_int(coni, "ifm.", "orig_samples:", &sar->original_sample_count, nullptr);

  // State vectors, when the text has any.
  int err = 0;
  // A first look that tells through err whether the text has state vectors at all, before any
  // block is allocated.
  int count = coniInt(coni, "state.number:", &err);
  // The look moved the position in the text; later reads start from the top again.
  coniReopen(coni);
  if (err == 0 && count > 0) {
    // The block is sized by the vectors the text holds, never by the count
    // alone. Without any vector block one slot is enough: the first read
    // below reports the missing field.
    const int present = present_state_vectors(coni, count);
    // A text that says 100 but holds 3 vector blocks gives 3, so a wrong count cannot cause a
    // large allocation.
    count = present > 0 ? present : 1;
  }
  if (err == 0 && count > 0) {
    // The init call must get the final count, because meta_io_state takes the block's vector_count
    // as its room.
    meta->state_vectors = meta_state_vectors_init(count);
    meta_io_state(coni, meta->state_vectors);
  }

  // Extra sensor fields, when the text has them.
  char *sensor = coniStr(coni, "extra.sensor:", &err);
  coniReopen(coni);
  if (err == 0) {
    // The text was read just to learn whether the key exists. The field itself is filled by the
    // bounded read that follows.
    free(sensor);
    io_str(coni, "extra.", "sensor:", g->sensor);
    if (version > 0.7)
      io_str(coni, "extra.", "mode:", g->mode);
    if (version > 0.6)
      io_str(coni, "extra.", "processor:", g->processor);
    if (version > 0.7) {
      coniIO_int(coni, "extra.", "orbit:", &g->orbit, nullptr);
      coniIO_double(coni, "extra.", "bitErrorRate:", &g->bit_error_rate, nullptr);
      io_str(coni, "extra.", "satBinTime:", sar->satellite_binary_time);
      io_str(coni, "extra.", "satClkTime:", sar->satellite_clock_time);
      coniIO_double(coni, "extra.", "prf:", &sar->prf, nullptr);
    }
  }

  // The DDR beside the text gives the raster's size and type.
  char *ddrName = appendExt(fileName, ".ddr");
  // Without a DDR, the size, start and data type of the record keep the values they had.
  if (ddrName && fileExists(ddrName)) {
    DDR ddr;
    // Declared after ddr, so it is destroyed first and clears the registry while the DDR still
    // exists.
    DdrRegistration registration{&ddr};
    c_intddr(&ddr);
    // Zero means success; on any other result the record's raster fields stay untouched.
    if (c_getddr(fileName, &ddr) == 0) {
      g->line_count = ddr.nl;
      g->sample_count = ddr.ns;
      g->start_line = start_from_master(ddr.master_line);
      g->start_sample = start_from_master(ddr.master_sample);
      // Taken without looking at the DDR's validity flags, unlike in ddr2meta.
      sar->line_increment = ddr.line_inc;
      sar->sample_increment = ddr.sample_inc;
      if (sar->image_type == 'P' && meta->projection) {
        copy_text(meta->projection->units, ddr.proj_units);
      }
      int dt = ddr_data_type(ddr.dtype);
      // A raster of unknown pixel type ends the whole process; the caller gets no chance to handle
      // it.
      if (dt < 0) {
        printf("ERROR in meta_read_old(): Unrecognized DDR data type: (code %d)... "
               "Exit program.\n",
               ddr.dtype);
        fflush(stdout);
        exit(1);
      }
      g->data_type = static_cast<data_type_t>(dt);
    }
  }
  FREE(ddrName);

  g->orbit_direction = '?';
  // The sign of the first vector's z velocity tells the flight direction: positive is northward
  // and gives 'A', negative gives 'D'. Zero, or no vectors, leaves '?'.
  if (meta->state_vectors && meta->state_vectors->vector_count > 0) {
    double vz = meta->state_vectors->vecs[0].vec.vel.z;
    if (vz > 0)
      g->orbit_direction = 'A';
    else if (vz < 0)
      g->orbit_direction = 'D';
  }
  // The general block repeats the projection's ellipsoid so that both parts of the record agree.
  if (meta->projection) {
    g->re_major = meta->projection->re_major;
    g->re_minor = meta->projection->re_minor;
  } else {
    g->re_major = kOldMajor;
    g->re_minor = kOldMinor;
  }
  coniClose(coni);
}

// Fills the record from a DDR alone. If the DDR cannot be read, the function returns with the
// record unchanged and gives no message of its own.
void meta_read_only_ddr(meta_parameters *meta, const char *ddrName) {
  DDR ddr;
  DdrRegistration registration{&ddr};
  c_intddr(&ddr);
  if (c_getddr(ddrName, &ddr) != 0)
    return;
  ddr2meta(&ddr, meta);
}

// Copies a DDR into the record. Size, start and data type are taken unconditionally, the rest when
// its validity slot is set. meta->general must exist, while a missing sar block just skips the
// fields that belong there.
void ddr2meta(DDR *ddr, meta_parameters *meta) {
  meta_general *g = meta->general;
  g->line_count = ddr->nl;
  g->sample_count = ddr->ns;
  g->band_count = 1;
  g->start_line = start_from_master(ddr->master_line);
  g->start_sample = start_from_master(ddr->master_sample);
  int dt = ddr_data_type(ddr->dtype);
  if (dt < 0) {
    printf("ERROR in meta_read_only_ddr(): Unrecognized DDR data type (%d)... Exit program.\n",
           ddr->dtype);
    fflush(stdout);
    exit(1);
  }
  g->data_type = static_cast<data_type_t>(dt);

  // A slot counts when it equals VALID exactly; any other value reads as not valid.
  auto valid = [&](int slot) { return ddr->valid[slot] == VALID; };
  if (valid(DDPDV)) {
    g->x_pixel_size = ddr->pdist_x;
    g->y_pixel_size = ddr->pdist_y;
  }
  if (valid(DDINCV) && meta->sar) {
    meta->sar->line_increment = ddr->line_inc;
    meta->sar->sample_increment = ddr->sample_inc;
  }
  // One valid slot between DDPCV and DDCCV is enough to make a projection block, so the block may
  // be only partly filled. The loop needs these slot numbers to be consecutive.
  bool anyProj = false;
  for (int i = DDPCV; i <= DDCCV; ++i)
    anyProj = anyProj || valid(i);
  if (anyProj) {
    meta->projection = meta_projection_init();
    meta_projection *proj = meta->projection;
    if (valid(DDPUV)) {
      copy_text(proj->units, ddr->proj_units);
    } else {
      copy_text(proj->units, "meters");
    }
    // No case below sets a hemisphere, so it stays unknown.
    proj->hem = '?';
    // Both axes come from the datum code, or are NaN without one. The UTM case keeps them; the
    // other supported projections overwrite them.
    if (valid(DDDCV)) {
      datum2earth_radius(ddr->datum_code, &proj->re_major, &proj->re_minor);
    } else {
      proj->re_major = NAN;
      proj->re_minor = NAN;
    }
    // The code without its coefficients, or the reverse, is not enough to set a type.
    if (valid(DDPCV) && valid(DDPPV)) {
      const double *c = ddr->proj_coef;
      switch (ddr->proj_code) {
      case 1:
        proj->type = UNIVERSAL_TRANSVERSE_MERCATOR;
        proj->param.utm.zone = valid(DDZCV) ? ddr->zone_code : META_UNSET_INT;
        break;
      case 3:
        proj->type = ALBERS_EQUAL_AREA;
        proj->re_major = proj->re_minor = c[2] == 0.0 ? 6370997.0 : c[0];
        proj->param.albers.std_parallel1 = unpacked_deg(c[2]);
        proj->param.albers.std_parallel2 = unpacked_deg(c[3]);
        proj->param.albers.center_meridian = unpacked_deg(c[4]);
        proj->param.albers.orig_latitude = unpacked_deg(c[5]);
        break;
      case 4:
        proj->type = LAMBERT_CONFORMAL_CONIC;
        proj->re_major = proj->re_minor = c[2] == 0.0 ? 6370997.0 : c[0];
        proj->param.lamcc.plat1 = unpacked_deg(c[2]);
        proj->param.lamcc.plat2 = unpacked_deg(c[3]);
        // The coefficients hold the longitude before the latitude, so index 4 goes to lon0 and 5
        // to lat0.
        proj->param.lamcc.lon0 = unpacked_deg(c[4]);
        proj->param.lamcc.lat0 = unpacked_deg(c[5]);
        break;
      case 6:
        proj->type = POLAR_STEREOGRAPHIC;
        // The first two coefficients are the axes here and replace those from the datum.
        proj->re_major = c[0];
        proj->re_minor = c[1];
        proj->param.ps.slon = unpacked_deg(c[4]);
        proj->param.ps.slat = unpacked_deg(c[5]);
        break;
      default:
        // An unsupported code is not fatal: a warning is printed and the corner coordinates are
        // still taken.
        proj->type = static_cast<projection_type_t>(kUnknownDdrProjection);
        printf("WARNING: DDR projection code '%d' not supported by meta file\n", ddr->proj_code);
        break;
      }
    }
    if (valid(DDCCV)) {
      // Corner pairs are stored as y first, then x.
      proj->startY = ddr->upleft[0];
      proj->startX = ddr->upleft[1];
      // A raster of one line or one sample spans no corner distance: take
      // the pixel distance (map y grows upwards) when there is one.
      if (ddr->nl > 1) {
        // n lines have n - 1 steps between the corners. With 101 lines and y going from 5000 to
        // 2000, perY is -3000 / 100 = -30.
        proj->perY = (ddr->loright[0] - ddr->upleft[0]) / (ddr->nl - 1);
      } else {
        proj->perY = valid(DDPDV) ? -fabs(ddr->pdist_y) : NAN;
      }
      if (ddr->ns > 1) {
        proj->perX = (ddr->loright[1] - ddr->upleft[1]) / (ddr->ns - 1);
      } else {
        proj->perX = valid(DDPDV) ? fabs(ddr->pdist_x) : NAN;
      }
    }
  }
  // Stands outside the block above, so a projection already present in the record marks the image
  // as projected too.
  if (meta->projection && known_projection(meta->projection->type) && meta->sar) {
    meta->sar->image_type = 'P';
  }
}

// Fills the legacy blocks from the current record. It does nothing unless geo and ifm exist;
// meta->general must exist, and a null sar block skips its fields.
void meta_new2old(meta_parameters *meta) {
  if (!meta || !meta->geo || !meta->ifm)
    return;
  geo_parameters *geo = meta->geo;
  meta_sar *sar = meta->sar;
  meta_general *g = meta->general;
  if (sar) {
    geo->type = sar->image_type;
    geo->lookDir = sar->look_direction;
    geo->deskew = sar->deskewed;
    geo->rngPixTime = sar->range_time_per_pixel;
    geo->azPixTime = sar->azimuth_time_per_pixel;
    geo->timeShift = sar->time_shift;
    geo->slantShift = sar->slant_shift;
    geo->slantFirst = sar->slant_range_first_pixel;
    geo->wavelen = sar->wavelength;
    for (int i = 0; i < 3; ++i) {
      geo->dopRange[i] = sar->range_doppler_coefficients[i];
      geo->dopAz[i] = sar->azimuth_doppler_coefficients[i];
    }
    meta->ifm->er = sar->earth_radius;
    meta->ifm->ht = sar->satellite_height;
    meta->ifm->nLooks = sar->azimuth_look_count;
    meta->ifm->orig_nLines = sar->original_line_count;
    meta->ifm->orig_nSamples = sar->original_sample_count;
  }
  // Shares the block instead of copying it: geo->proj and meta->projection are the same memory and
  // must be released once. The same holds for stVec below.
  geo->proj = meta->projection;
  geo->xPix = g->x_pixel_size;
  geo->yPix = g->y_pixel_size;
  meta->stVec = meta->state_vectors;
  // Made on the first call and reused by later ones, which overwrite its fields.
  if (!meta->info)
    meta->info = static_cast<extra_info *>(CALLOC(1, sizeof(extra_info)));
  extra_info *info = meta->info;
  // snprintf cuts a longer text to the legacy field and still terminates it.
  snprintf(info->sensor, sizeof info->sensor, "%s", g->sensor);
  snprintf(info->mode, sizeof info->mode, "%s", g->mode);
  snprintf(info->processor, sizeof info->processor, "%s", g->processor);
  info->orbit = g->orbit;
  info->bitErrorRate = g->bit_error_rate;
  if (sar) {
    snprintf(info->satBinTime, sizeof info->satBinTime, "%s", sar->satellite_binary_time);
    snprintf(info->satClkTime, sizeof info->satClkTime, "%s", sar->satellite_clock_time);
    info->prf = sar->prf;
  }
}
