// Copy of a map projection block with the parameters of its projection type.

#include "qor_meta.h"

// Copies a projection block: first the fields shared by the projection types, then the one member
// of param that src->type selects. The units text is copied as raw bytes and its last byte forced
// to zero, so dest ends up terminated even when src is not. Types without parameters leave
// dest->param as it was. An unlisted type reaches qorPrintError after the shared fields have
// already been written, so a new projection needs its own case here.
void copy_proj_parms(meta_projection *dest, const meta_projection *src) {
  dest->type = src->type;
  dest->startX = src->startX;
  dest->startY = src->startY;
  dest->perX = src->perX;
  dest->perY = src->perY;
  static_assert(sizeof dest->units == sizeof src->units);
  std::memcpy(dest->units, src->units, sizeof dest->units);
  dest->units[sizeof dest->units - 1] = '\0';
  dest->hem = src->hem;
  dest->spheroid = src->spheroid;
  dest->re_major = src->re_major;
  dest->re_minor = src->re_minor;
  dest->datum = src->datum;
  dest->height = src->height;

  switch (src->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    dest->param.utm = src->param.utm;
    break;
  case POLAR_STEREOGRAPHIC:
    dest->param.ps = src->param.ps;
    break;
  case ALBERS_EQUAL_AREA:
    dest->param.albers = src->param.albers;
    break;
  case LAMBERT_CONFORMAL_CONIC:
    dest->param.lamcc = src->param.lamcc;
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    dest->param.lamaz = src->param.lamaz;
    break;
  case MERCATOR:
    dest->param.mer = src->param.mer;
    break;
  case EQUI_RECTANGULAR:
    dest->param.eqr = src->param.eqr;
    break;
  case EQUIDISTANT:
    dest->param.eqc = src->param.eqc;
    break;
  case SINUSOIDAL:
    dest->param.sin = src->param.sin;
    break;
  case STATE_PLANE:
  case LAT_LONG_PSEUDO_PROJECTION:
    break; // no parameters of their own
  default:
    qorPrintError("Unsupported projection type found.\n");
  }
}
