// The CEOS import driver: finds the files of a product, runs one band pass
// per data file, rescales and corrects the y pixel size; band names, status
// lines and the leader-only metadata reader.

#include "ceos_import_internal.h"

#include "ceos.h"
#include "level0.h"
#include "log.h"
#include "qor.h"
#include "qor_meta.h"
#include "qor_util.h"
#include "rd_geolocate.h"
#include "resample.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Codes are 1-based and index the table directly, so its order must follow the numeric radiometry
// codes. A code outside 1 to 8 gives an empty text.
const char *radiometry_word(int r) {
  static const char *words[] = {"amplitude",
                                "calibrated sigma (power scale)",
                                "calibrated beta (power scale)",
                                "calibrated gamma (power scale)",
                                "calibrated sigma (decibel)",
                                "calibrated beta (decibel)",
                                "calibrated gamma (decibel)",
                                "power"};
  return r >= 1 && r <= 8 ? words[r - 1] : "";
}

// The table starts at code 2, so code 5 picks entry 3, "SIGMA_DB-". Amplitude and unknown codes
// carry no radiometry prefix and are marked only when the output stays complex.
const char *radiometry_prefix(int r, int complex_flag) {
  static const char *prefixes[] = {"SIGMA-",   "BETA-",     "GAMMA-", "SIGMA_DB-",
                                   "BETA_DB-", "GAMMA_DB-", "POWER-"};
  if (r >= 2 && r <= 8)
    return prefixes[r - 2];
  return complex_flag ? "COMPLEX-" : "";
}

bool begins_case(const char *text, const char *prefix) {
  return strncmp_case(text, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

bool has_letter(const char *s) {
  // The cast matters: isalpha is undefined for negative values, which a plain char may hold.
  for (; *s; ++s)
    if (std::isalpha(static_cast<unsigned char>(*s)))
      return true;
  return false;
}

// The band text of a data file by the product's classification.
std::string band_text_of(const ceos_description *ceos, const char *dataName) {
  // RADARSAT-1 and JERS-1 transmit and receive horizontally, ERS
  // vertically.
  if (ceos->satellite == RSAT || ceos->satellite == JERS)
    return "HH";
  if (ceos->satellite == ERS)
    return "VV";
  if (ceos->sensor == SAR || ceos->sensor == PALSAR) {
    char *p = get_polarization(dataName);
    std::string s = p ? p : "???";
    FREE(p);
    return s;
  }
  if (ceos->sensor == AVNIR || ceos->sensor == PRISM) {
    char b[16];
    // Optical bands are named by number with at least two digits, so band 3 reads "03".
    std::snprintf(b, sizeof b, "%02d", get_alos_band_number(dataName) % 1000);
    return b;
  }
  return "???";
}

// Rewrites the y pixel size in the metadata file of a finished image. A negative y asks for the
// size derived from the geometry; zero or a positive value is taken as given.
void correct_y_pixel_size(const char *outBaseName, double y) {
  std::string metaName = std::string(outBaseName) + ".meta";
  meta_parameters *meta = meta_read(metaName.c_str());
  if (y < 0) {
    float xp, yp;
    xpyp_getPixSizes(meta, &xp, &yp);
    // Only the derived size is checked here, before it can replace the stored one.
    if (!std::isfinite(yp) || yp <= 0)
      qorPrintError("No default y pixel size for %s: the geometry gives %g\n", outBaseName, yp);
    y = yp;
  }
  qorPrintStatus("Applying y pixel size correction to the metadata...\n");
  qorPrintStatus("Original y pixel size: %g\n", meta->general->y_pixel_size);
  qorPrintStatus("            corrected: %g\n", y);
  meta->general->y_pixel_size = y;
  meta_write(meta, metaName.c_str());
  meta_free(meta);
}

// Resamples the work image into the final one. A negative factor, in either direction, asks for
// its default.
void rescale(const std::string &work, const char *outBaseName, double rs, double as,
             bool remove_work) {
  if (rs < 0)
    rs = 1.00343642612;
  // This default is computed from the metadata of the work image, so it must be obtained before
  // the work files are removed.
  if (as < 0)
    as = get_default_azimuth_scale(work.c_str());
  qorPrintStatus("Resampling with scale factors: %f range, %f azimuth.\n", rs, as);
  resample(work.c_str(), outBaseName, rs, as);
  if (remove_work) {
    // Both halves of the work image go only after resample has read them.
    remove_file((work + ".img").c_str());
    remove_file((work + ".meta").c_str());
  }
  qorPrintStatus("\n\nDone.\n\n");
}

} // namespace

// Extends the comma-separated band list in meta for one pass. From the second band on, the names
// written by earlier passes are read from bandsSoFarMeta, so that file must still hold the
// previous pass's metadata.
void assign_band_names(meta_parameters *meta, const char *bandsSoFarMeta, const char *bandExt,
                       int band_number, int nBands, int nBandsToImport, int radiometry,
                       int complex_flag) {
  std::string list = meta->general->bands;
  if (nBands > 1)
    qorPrintStatus("   Input band: %s\n", bandExt);
  if (band_number > 1) {
    meta_parameters *sofar = meta_read(bandsSoFarMeta);
    list += sofar->general->bands;
    meta_free(sofar);
  }
  if (!list.empty())
    list += ",";
  const char *prefix = radiometry_prefix(radiometry, complex_flag);
  // Complex input that is not kept complex is written as two bands, amplitude and phase, so it
  // needs two names.
  const bool amp_phase = meta->general->image_data_type == COMPLEX_IMAGE && !complex_flag;
  if (band_number == 1 && nBandsToImport == 1 && radiometry == r_AMP) {
    // a complex band turned into amplitude and phase writes both (an
    // amplitude-band-zero pass, band text "AMP", writes the amplitude alone)
    list += amp_phase && strcmp_case(bandExt, "AMP") != 0 ? "AMP,PHASE" : "AMP";
  } else {
    // An empty band text falls back to the SAR polarization, or to nothing without SAR metadata.
    // For code 2 and band HH the name is "SIGMA-HH", or "SIGMA-AMP-HH,SIGMA-PHASE-HH" when
    // amplitude and phase are both written.
    const std::string b =
        bandExt && *bandExt ? bandExt : (meta->sar ? meta->sar->polarization : "");
    if (amp_phase)
      list += std::string(prefix) + "AMP-" + b + "," + prefix + "PHASE-" + b;
    else
      list += std::string(prefix) + b;
  }
  // A list that does not fit, terminator included, is refused instead of being cut in the middle
  // of a name.
  if (list.size() >= sizeof meta->general->bands)
    qorPrintError("Band list too long for the metadata: %s\n", list.c_str());
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", list.c_str());
}

// Only reports the input and output types; the metadata is left unchanged. The first matching
// branch decides the input level, and prefix carries its geocoded or georeferenced wording to the
// output line.
void status_data_type(const meta_general *general, const meta_projection *projection,
                      data_type_t data_type, radiometry_t radiometry, int complex_flag,
                      int multilook_flag) {
  std::string prefix;
  const char *word = radiometry_word(radiometry);
  const bool cplx = data_type > 5;
  if (cplx) {
    qorPrintStatus("   Input data type: single look complex\n");
  } else if (!projection || projection->type == 63) {
    qorPrintStatus("   Input data type: level one data\n");
  } else if (projection->type == SCANSAR_PROJECTION && (begins_case(general->processor, "CSTARS") ||
                                                        begins_case(general->processor, "CDPF"))) {
    // ScanSAR projection from these two processors is tested before the general CSTARS and CDPF
    // branch below, which would report the same scene as level two and geocoded.
    qorPrintStatus("   Input data type: level one data\n");
  } else if (begins_case(general->sensor, "RSAT") && std::strcmp(general->processor, "QOR") == 0) {
    if (!(projection->type == POLAR_STEREOGRAPHIC && projection->hem == 'S'))
      qorPrintWarning("Import of map projected (Level 2) CEOS images other than northern "
                      "hemisphere polar stereo images is prohibited, because these products "
                      "are broken.  Don't use them.\n");
    qorPrintStatus("   Input data type: level two data\n");
    prefix = "geocoded ";
  } else if (begins_case(general->processor, "CSTARS") || begins_case(general->processor, "CDPF")) {
    qorPrintStatus("   Input data type: level two data\n");
    prefix = "geocoded ";
  } else if (std::strcmp(general->sensor, "ALOS") == 0 && std::strcmp(general->mode, "1B2G") == 0) {
    qorPrintStatus("   Input data type: level two data\n");
    prefix = "geocoded ";
  }
  // Standing outside the chain, this sets the wording for 1B2R whichever branch was taken above.
  if (std::strcmp(general->sensor, "ALOS") == 0 && std::strcmp(general->mode, "1B2R") == 0)
    prefix = "georeferenced ";
  // For complex input a calibrated radiometry is reported first, then output kept complex, then
  // multilooking; what remains is the two-band form.
  if (!cplx)
    qorPrintStatus("   Output data type: %s%s image\n", prefix.c_str(), word);
  else if (radiometry >= 2 && radiometry <= 7)
    qorPrintStatus("   Output data type: %s image\n", word);
  else if (complex_flag)
    qorPrintStatus("   Output data type: single look complex\n");
  else if (multilook_flag)
    qorPrintStatus("   Output data type: multilooked amplitude\n");
  else
    qorPrintStatus("   Output data type: single look complex (2-band)\n");
}

// Builds metadata from the product's leader without importing image samples. A sensor that matches
// neither branch returns the metadata just as raw_init made it. The caller frees the result.
meta_parameters *meta_read_only(const char *inFileName) {
  meta_parameters *meta = raw_init();
  ceos_description *ceos = get_ceos_description_ext(inFileName, REPORT_LEVEL_NONE, 0);
  if (ceos->sensor == SAR || ceos->sensor == PALSAR)
    ceos_init_sar_ext(ceos, inFileName, meta, 1);
  else if (ceos->sensor == AVNIR || ceos->sensor == PRISM)
    ceos_init_optical(inFileName, meta);
  FREE(ceos);
  return meta;
}

// Derives the azimuth factor that brings lines to the y pixel size given by the geometry. The
// stored size is first scaled by the velocity ratio vc / vpp. With vpp 7600, vc 6840 and a stored
// size of 5 that gives 4.5, so a geometric size of 9 yields a scale of 2.
float get_default_azimuth_scale(const char *baseName) {
  std::string metaName = std::string(baseName) + ".meta";
  meta_parameters *meta = meta_read(metaName.c_str());
  float vpp, vc, xp, yp;
  xpyp_getVelocities(meta, &vpp, &vc);
  qorPrintStatus("       PP Velocity: %g\n", vpp);
  qorPrintStatus("Corrected Velocity: %g\n", vc);
  xpyp_getPixSizes(meta, &xp, &yp);
  qorPrintStatus("      y pixel size: %g (xpix_ypix)\n", yp);
  qorPrintStatus("      y pixel size: %g (metadata)\n", meta->general->y_pixel_size);
  const float a = static_cast<float>(vc * meta->general->y_pixel_size / vpp);
  const float scale = yp / a;
  meta_free(meta);
  // The test follows the divisions because a zero velocity there gives an infinity or NaN rather
  // than a trap, and all three inputs as well as the result are checked before use.
  if (!std::isfinite(vpp) || !std::isfinite(vc) || vpp <= 0 || vc <= 0 || !std::isfinite(yp) ||
      yp <= 0 || !std::isfinite(scale) || scale <= 0)
    qorPrintError("No default azimuth scale for %s: velocities %g and %g, y pixel size %g\n",
                  baseName, vpp, vc, yp);
  qorPrintStatus("             Scale: %g\n\n", scale);
  return scale;
}

// Returns the geometric size as computed; the test for a positive, finite value is made in
// correct_y_pixel_size.
float get_default_ypix(const char *baseName) {
  std::string metaName = std::string(baseName) + ".meta";
  meta_parameters *meta = meta_read(metaName.c_str());
  float xp, yp;
  xpyp_getPixSizes(meta, &xp, &yp);
  meta_free(meta);
  return yp;
}

void fix_ypix(const char *baseName, double y_pixel_size) {
  correct_y_pixel_size(baseName, y_pixel_size);
}

// Returns 1 when the window does not lie wholly inside the image. With 100 samples, start 80 and
// width 20 just fit, while start 90 and width 20 do not. Note the argument order: width precedes
// height, but lines precede samples.
int outOfBounds(int start_sample, int start_line, int width, int height, int lines, int samples) {
  if (start_sample < 0 || start_line < 0 || width > samples || height > lines ||
      start_sample + width > samples || start_line + height > lines)
    return 1;
  return 0;
}

// Finds the data and metadata files, runs one import pass per selected band into a common image,
// then optionally resamples it and corrects the y pixel size. The passes depend on their order,
// since later bands extend the image and band list left by earlier ones.
void import_ceos(const char *inBaseName, const char *outBaseName, const char *band_id_in,
                 const char *lut, double *range_scale, double *azimuth_scale, double *y_pixel_size,
                 int line, int sample, int width, int height, const char *metaName,
                 radiometry_t radiometry, int db_flag, int complex_flag, int multilook_flag,
                 int azimuth_look_count, int range_look_count, int amp0_flag,
                 int apply_ers2_gain_fix) {
  char **dataNames = nullptr, **metaNames = nullptr;
  int nBands = 0, trailer = 0;
  // With a separate metadata name the two sides are looked up independently; otherwise both come
  // from the same base name.
  if (metaName && *metaName) {
    require_ceos_data(inBaseName, &dataNames, &nBands);
    require_ceos_metadata(metaName, &metaNames, &trailer);
  } else {
    require_ceos_pair(inBaseName, &dataNames, &metaNames, &nBands, &trailer);
  }
  // Resampling needs both pointers; one scale alone has no effect. A value of -1 or any other
  // negative number selects the default in rescale.
  const bool do_resample = range_scale && azimuth_scale;
  const double rs = range_scale ? *range_scale : -1, as = azimuth_scale ? *azimuth_scale : -1;
  // When resampling follows, the passes write to a separate "_unscaled" image, so the resampler
  // does not read and write the same file.
  const std::string work = std::string(outBaseName) + (do_resample ? "_unscaled" : "");
  int nBandsToImport = amp0_flag ? 1 : nBands;
  if (radiometry == r_AMP && db_flag) {
    qorPrintWarning("Since the requested output radiometry is AMPLITUDE, the DB flag will\n"
                    "be ignored.\n");
    // Clearing the flag also keeps the shift to decibel codes further down from turning the
    // amplitude code into a calibrated one.
    db_flag = 0;
  }
  // a copy: the caller's band identifier is never rewritten
  std::string band_id = band_id_in ? band_id_in : "";
  // An empty identifier selects all bands, "NONE" the first file alone, and any other text one
  // named band.
  const bool band_none = strcmp_case(band_id.c_str(), "NONE") == 0;
  const bool band_given = !band_id.empty() && !band_none;
  // "NONE": the first band file alone, as a one-band import
  if (band_none)
    nBandsToImport = 1;

  ceos_description *ceos = get_ceos_description(inBaseName, REPORT_LEVEL_NONE);
  int single_band = 0;
  if (ceos->sensor == PRISM && (ceos->product == LEVEL_1A || ceos->product == LEVEL_1B1)) {
    qorPrintWarning("FOUND: PRISM Level %s data.  This data exists as several strips\n"
                    "of data in separate files.  Ingesting all 4 strips and combining\n"
                    "them into a single band image is not yet supported ...but will\n"
                    "be in a future build.  The import process will now continue, but\n"
                    "only a single (first found) strip from the image will be imported.\n",
                    ceos->product == LEVEL_1A ? "1A" : "1B1");
    nBandsToImport = 1;
    single_band = 1;
  }

  // a raw signal output holds one band: the first data file unless one was named
  if (ceos->ceos_data_type == CEOS_RAW_DATA && nBandsToImport > 1 && !band_given) {
    qorPrintWarning("Level-0 data hold one band per output; importing the first of %d data "
                    "files only.\n",
                    nBandsToImport);
    // The pass count and single_band change together: one limits the loop, the other tells the
    // import routines that the output holds a single band.
    nBandsToImport = 1;
    single_band = 1;
  }

  for (int i = 0; i < nBandsToImport; ++i) {
    const bool amp0_pass = amp0_flag && i == 0;
    const int data_index = amp0_flag && i > 0 ? i - 1 : i;
    std::string dataName = dataNames[data_index];
    // An amplitude-band-zero pass is written as plain amplitude whatever radiometry was requested.
    int pass_radiometry = amp0_pass ? r_AMP : radiometry;
    std::string bandExt = amp0_pass ? "AMP" : band_text_of(ceos, dataName.c_str());
    int band = i + 1, band_count = nBands;
    if (band_given && !amp0_pass) {
      const int n = std::atoi(band_id.c_str());
      // A purely numeric identifier from 1 to 50 is padded to two digits, so "3" becomes "03" and
      // matches names beginning "IMG-03-". Polarizations such as "HH" are used unchanged.
      if (n >= 1 && n <= 50 && !has_letter(band_id.c_str())) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", n);
        band_id = b;
      }
      const std::string prefix = "IMG-" + band_id + "-";
      bool found = false;
      // The search runs over all data files, not only the one for this pass, and stops at the
      // first match.
      for (int k = 0; k < nBands && !found; ++k) {
        char *base = get_basename(dataNames[k]);
        if (std::strncmp(base, prefix.c_str(), prefix.size()) == 0) {
          dataName = dataNames[k];
          found = true;
        }
        FREE(base);
      }
      if (!found)
        qorPrintError("Expected ALOS-type, CEOS-formatted, multi-band data and\nselected band "
                      "(\"%s\") file was not found \"%s\"\n",
                      band_id.c_str(), (prefix + inBaseName).c_str());
      bandExt = band_id;
      band = std::atoi(band_id.c_str());
      band_count = 1;
      // Lowering the loop bound here ends the loop after this pass, as a named band gives a
      // one-band output.
      nBandsToImport = 1;
      single_band = 1;
    } else if (single_band || band_none) {
      band_count = 1;
    }
    if (!amp0_pass)
      qorPrintStatus("\n   File: %s\n", dataName.c_str());

    meta_parameters *meta = nullptr;
    const bool cdpf_detected = ceos->facility == CDPF &&
                               ceos->ceos_data_type != CEOS_SLC_DATA_INT &&
                               ceos->ceos_data_type != CEOS_RAW_DATA;
    if (cdpf_detected) {
      // The two slant-range importers need metadata prepared by the caller, so it is created here;
      // the other import routines are called without it.
      meta = meta_create(metaNames[0]);
      meta->general->radiometry = static_cast<radiometry_t>(pass_radiometry);
    }
    // Adding 3 turns a power-scale code into its decibel partner: sigma 2 to 5, beta 3 to 6, gamma
    // 4 to 7. The metadata above receives the code before this shift, and cdpf_pass later stores
    // the shifted one.
    if (db_flag && !amp0_pass)
      pass_radiometry += 3;
    std::string outData = work, outMeta = work + ".meta";
    // The import routines take plain char pointers, so names are handed over in writable,
    // zero-terminated buffers with spare room. They are rebuilt for each pass, so a change made by
    // one pass does not reach the next.
    std::vector<char> outDataBuf(outData.begin(), outData.end()),
        outMetaBuf(outMeta.begin(), outMeta.end());
    outDataBuf.resize(outData.size() + 512, '\0');
    outMetaBuf.resize(outMeta.size() + 512, '\0');
    std::vector<char> bandBuf(bandExt.begin(), bandExt.end());
    bandBuf.resize(bandExt.size() + 64, '\0');
    // An empty table name is passed on as null, so both ways of giving none look alike to the
    // import routines.
    const char *pass_lut = lut && *lut ? lut : nullptr;

    if (ceos->ceos_data_type == CEOS_RAW_DATA) {
      std::string rawBase = outDataBuf.data();
      import_ceos_raw(dataName.c_str(), metaNames[0], rawBase.c_str(), outMetaBuf.data(),
                      bandBuf.data(), band, band_count, static_cast<radiometry_t>(pass_radiometry),
                      line, sample, width, height, single_band);
    } else if (!cdpf_detected) {
      import_ceos_data(dataName.c_str(), metaNames[0], outDataBuf.data(), outMetaBuf.data(),
                       bandBuf.data(), band, band_count, nBandsToImport,
                       static_cast<radiometry_t>(pass_radiometry), line, sample, width, height,
                       single_band, complex_flag, multilook_flag, azimuth_look_count,
                       range_look_count, pass_lut, amp0_flag, apply_ers2_gain_fix);
    } else if (pass_radiometry >= 2 && pass_radiometry <= 7) {
      // Calibrated output of detected CDPF data is chosen before the product type is looked at, so
      // SSG, SCN and GEC products also come here when sigma, beta or gamma is requested.
      import_ceos_int_slant_range_cal(dataName.c_str(), metaNames[0], outDataBuf.data(),
                                      outMetaBuf.data(), meta, band, single_band, band_count,
                                      static_cast<radiometry_t>(pass_radiometry), db_flag);
    } else if (ceos->product == SSG || ceos->product == SCN || ceos->product == GEC) {
      // For amplitude or power these three products go through the general importer, without the
      // slant-range resampling given to the remaining detected ones.
      import_ceos_data(dataName.c_str(), metaNames[0], outDataBuf.data(), outMetaBuf.data(),
                       bandBuf.data(), band, band_count, nBandsToImport,
                       static_cast<radiometry_t>(pass_radiometry), line, sample, width, height,
                       single_band, complex_flag, multilook_flag, azimuth_look_count,
                       range_look_count, pass_lut, amp0_flag, apply_ers2_gain_fix);
    } else {
      import_ceos_int_slant_range_amp(dataName.c_str(), metaNames[0], outDataBuf.data(),
                                      outMetaBuf.data(), meta, band, single_band, band_count,
                                      static_cast<radiometry_t>(pass_radiometry));
    }
    if (meta)
      meta_free(meta);
  }

  // The order matters: rescale creates the final metadata file that correct_y_pixel_size then
  // rewrites. Without resampling the passes have already written under the final name.
  if (do_resample)
    rescale(work, outBaseName, rs, as, true);
  // A null pointer leaves the size alone, while a pointer to a negative value requests the
  // geometric default.
  if (y_pixel_size)
    correct_y_pixel_size(outBaseName, *y_pixel_size);
  free_ceos_names(dataNames, metaNames);
  FREE(ceos);
}
