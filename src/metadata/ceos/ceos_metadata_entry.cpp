// The entry by which a CEOS product becomes a metadata record: classify,
// then the common SAR part, the rules of the facility that made the product
// and the calibration parameters, or the optical builder.

#include "qor_meta.h"

#include "calibrate.h"

void ceos_init(const char *fileName, meta_parameters *meta, report_level_t level) {
  ceos_description *ceos = get_ceos_description_ext(fileName, level, 1);
  switch (ceos->sensor) {
  case SAR:
  case PALSAR:
    ceos_init_sar_ext(ceos, fileName, meta, 0);
    break;
  case AVNIR:
  case PRISM:
    ceos_init_optical(fileName, meta);
    break;
  default:
    break; // an unknown sensor leaves the record as it is
  }
  FREE(ceos);
}

void ceos_init_sar_ext(ceos_description *ceos, const char *fileName, meta_parameters *meta,
                       int leader_only) {
  ceos_init_sar_general(ceos, fileName, meta, leader_only);
  switch (ceos->facility) {
  case unknownFacility:
    qorPrintError("Unknown CEOS facility! Data cannot be imported at this time.\n");
  case QOR:
    if (ceos->processor == FOCUS || ceos->processor == LZP)
      ceos_init_sar_focus(ceos, fileName, meta);
    else
      ceos_init_sar_qor(ceos, fileName, meta);
    break;
  case CDPF:
  case CSTARS:
    ceos_init_sar_focus(ceos, fileName, meta);
    break;
  case ESA:
    ceos_init_sar_esa(ceos, fileName, meta);
    break;
  case EOC:
    ceos_init_sar_eoc(ceos, fileName, meta);
    break;
  case RSI:
  case KACST:
    ceos_init_sar_rsi(ceos, fileName, meta);
    break;
  case JPL:
    ceos_init_sar_jpl(ceos, fileName, meta);
    break;
  case DPAF:
    ceos_init_sar_dpaf(ceos, fileName, meta);
    break;
  case IPAF:
    ceos_init_sar_ipaf(ceos, fileName, meta);
    break;
  case BEIJING:
    ceos_init_sar_beijing(ceos, fileName, meta);
    break;
  case TROMSO:
    ceos_init_sar_tromso(ceos, fileName, meta);
    break;
  case WESTFREUGH:
    ceos_init_sar_westfreugh(ceos, fileName, meta);
    break;
  case DERA:
    ceos_init_sar_dera(ceos, fileName, meta);
    break;
  default:
    qorPrintError("Should never get here!\n");
  }
  create_cal_params(fileName, meta, REPORT_LEVEL_NONE);
}

void ceos_init_sar(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  ceos_init_sar_ext(ceos, fileName, meta, 0);
}
