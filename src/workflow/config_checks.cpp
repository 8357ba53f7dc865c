// Checks of a workflow configuration against its input and the selected
// steps, before a run imports anything (check_config), and the checks that
// need the input's metadata (check_input).

#include "config_internal.h"

#include "ceos.h"
#include "get_stf_names.h"
#include "level0.h"
#include "polsarpro.h"
#include "qor.h"
#include "qor_meta.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace qor_config;

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

bool begins_with_any(std::string_view text, std::initializer_list<const char *> keywords) {
  for (const char *k : keywords)
    if (starts_with_case(text, k))
      return true;
  return false;
}

bool exists(const std::string &name) {
  return fileExists(name.c_str()) != 0;
}

// A TIFF file (classic or BigTIFF, either byte order), by its first bytes.
bool is_tiff_file(const char *name) {
  FILE *fp = std::fopen(name, "rb");
  if (!fp)
    return false;
  unsigned char head[4] = {0, 0, 0, 0};
  const size_t got = std::fread(head, 1, sizeof head, fp);
  std::fclose(fp);
  if (got != sizeof head)
    return false;
  const bool little =
      head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool big =
      head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;
}

// A level-0 file beside the input: ".RAW"/".raw" in place of its known
// extension, or appended.
bool level0_exists(const char *in_name) {
  char *stripped = stripExt(in_name);
  const std::string base(stripped);
  FREE(stripped);
  for (const char *ext : {".RAW", ".raw"})
    if (exists(base + ext) || exists(std::string(in_name) + ext))
      return true;
  return false;
}

// Name found as a directory, a file or a DEM file with a known extension.
bool dem_like_exists(const char *name) {
  std::vector<char> buffer(std::strlen(name) + 8, '\0');
  std::strcpy(buffer.data(), name);
  return is_dir(name) || fileExists(name) || findDemFile(buffer.data());
}

const char *const kRadiometries[] = {"AMPLITUDE_IMAGE", "POWER_IMAGE", "SIGMA_IMAGE", "GAMMA_IMAGE",
                                     "BETA_IMAGE"};

bool radiometry_supported(const char *radiometry) {
  for (const char *r : kRadiometries)
    if (starts_with_case(radiometry, r))
      return true;
  return false;
}

// The input will arrive map-projected: it then keeps its own pixel size in
// geocoding unless the user asks for another.
bool input_is_map_projected(const convert_config *cfg) {
  const char *in = cfg->general->in_name;
  if (cfg->general->import && starts_with_case(cfg->import->format, "GEOTIFF"))
    return true;
  if ((!cfg->general->import || starts_with_case(cfg->import->format, "QOR")) &&
      extExists(in, ".meta")) {
    MetaPtr meta(meta_read(in));
    return is_map_projected(meta.get()) || is_lat_lon_pseudo(meta.get());
  }
  return false;
}

// Default output pixel size in metres for the input of a run.
double default_pixel_size(const char *in_name) {
  if (isAIRSAR(in_name) || isUAVSAR(in_name))
    return 5.0;
  char *reason = nullptr;
  const int ceos = isCEOS(in_name, &reason);
  FREE(reason);
  if (!ceos)
    return 12.5;
  MetaPtr meta(meta_read(in_name));
  const std::string_view sensor = meta->general->sensor;
  const std::string_view mode = meta->general->mode;
  if (equals_case(sensor, "RSAT-1") && (equals_case(mode, "SNA") || equals_case(mode, "SNB") ||
                                        equals_case(mode, "SWA") || equals_case(mode, "SWB")))
    return 100.0;
  if (equals_case(sensor, "ALOS") && starts_with_case(mode, "WB"))
    return 100.0;
  return 12.5;
}

void check_geocoding_pixel(convert_config *cfg) {
  s_geocoding *geo = cfg->geocoding;
  if (geo->pixel >= 0.0)
    return;
  if (input_is_map_projected(cfg)) {
    qorPrintStatus("   No pixel size for geocoding selected. The input is map-projected:\n"
                   "   it keeps its own pixel size.\n");
    return;
  }
  double pixel = default_pixel_size(cfg->general->in_name);
  if (equals_case(geo->projection, "geographic") || equals_case(geo->projection, "latlon")) {
    pixel /= 108000.0;
    qorPrintStatus("   No pixel size for geocoding selected. Choosing a default value of %g "
                   "degrees.\n",
                   pixel);
  } else {
    qorPrintStatus("   No pixel size for geocoding selected. Choosing a default value of %g "
                   "meters.\n",
                   pixel);
  }
  geo->pixel = pixel;
}

void check_import(convert_config *cfg) {
  s_import *im = cfg->import;
  const char *format = im->format;
  if (!begins_with_any(format, {"QOR", "CEOS", "STF", "AIRSAR", "BIL", "GRIDFLOAT", "GAMMA",
                                "ROIPAC", "POLSARPRO", "TERRASAR", "RADARSAT2", "ALOS_MOSAIC",
                                "GEOTIFF", "UAVSAR", "SEASAT_H5", "SMAP"}))
    qorPrintError("Selected import format not supported\n");
  // CEOS is the default format: a GeoTIFF input needs its own.
  const char *in = cfg->general->in_name;
  if (starts_with_case(format, "CEOS") && !is_dir(in) && is_tiff_file(in))
    qorPrintError("The input %s is a TIFF file, but the import format is %s\n"
                  "([Import] \"format\" is CEOS when not set). For a GeoTIFF, set\n"
                  "\"format = GEOTIFF\" in the [Import] section.\n",
                  in, format);
  if (!radiometry_supported(im->radiometry))
    qorPrintError("Selected radiometry not supported\n");
  if (cfg->general->calibration && starts_with_case(format, "UAVSAR")) {
    if (std::strcmp(im->uavsar, "DAT") == 0)
      qorPrintError("Calibration of UAVSAR Stokes matrix data not supported!\n");
    if (std::strcmp(cfg->calibrate->radiometry, "GAMMA") == 0) {
      qorPrintWarning("Calibration of UAVSAR data to GAMMA radiometry is not supported.\n"
                      "Calibration is switched off.\n");
      cfg->general->calibration = 0;
    }
  }
  if (im->lut[0] && !fileExists(im->lut))
    qorPrintError("Look up table file does not exist\n");
  if (cfg->general->terrain_correct &&
      (starts_with_case(format, "AIRSAR") || starts_with_case(format, "UAVSAR")))
    qorPrintError("Terrain correction of %s data is not supported.\n", format);
  if (cfg->general->terrain_correct && starts_with_case(format, "GEOTIFF"))
    qorPrintError("Terrain correction of GeoTIFFs is not supported.\n");
  if (im->complex_slc && im->multilook_slc)
    qorPrintError(
        "Only single look complex data stored as amplitude and phase can be multilooked.\n");
  if (starts_with_case(format, "QOR"))
    cfg->general->import = 0;
}

void check_external(convert_config *cfg) {
  const std::string_view cmd = cfg->external->cmd;
  if (cmd.empty()) {
    qorPrintWarning("No external command specified.  Ignored.\n");
    cfg->general->external = 0;
    return;
  }
  const bool has_input = cmd.find("{Input}") != std::string_view::npos;
  const bool has_output = cmd.find("{Output}") != std::string_view::npos;
  if (!has_input && has_output)
    qorPrintError("External command does not contain the {Input} placeholder.");
  if (!has_input)
    qorPrintError("External command does not contain the {Input}\nand {Output} placeholders.");
  if (!has_output)
    qorPrintError("External command does not contain the {Output} placeholder.");
}

void check_polarimetry_selection(const s_polarimetry *p) {
  const int selected = (p->pauli != 0) + (p->sinclair != 0) + (p->cloude_pottier != 0) +
                       (p->cloude_pottier_ext != 0) + (p->cloude_pottier_nc != 0) +
                       (p->k_means_wishart != 0) + (p->k_means_wishart_ext != 0) +
                       (p->freeman_durden != 0);
  if (selected > 1)
    qorPrintError("More than one polarimetric processing scheme selected.\n"
                  "Only one of these options may be selected at a time.\n");
  if (selected == 0 && p->faraday_fix == FARADAY_FIX_OFF)
    qorPrintError("No polarimetric processing selected.\n");
}

void check_terrain_correction(convert_config *cfg) {
  const s_terrain_correct *tc = cfg->terrain_correct;
  if (!tc->dem[0])
    qorPrintError("A DEM was not selected.\n");
  if (!dem_like_exists(tc->dem))
    qorPrintError("Reference DEM file '%s' does not exist\n", tc->dem);
  const std::string_view type = cfg->import->image_data_type;
  if (tc->do_radiometric) {
    const char *what = nullptr;
    const char *one = nullptr;
    if (type == "POLARIMETRIC_SEGMENTATION")
      what = "segmentations", one = "segmentation";
    else if (type == "POLARIMETRIC_DECOMPOSITION")
      what = "decompositions", one = "decomposition";
    else if (type == "POLARIMETRIC_PARAMETER")
      what = "parameters", one = "parameter";
    if (what)
      qorPrintError("Polarimetric %s can't be radiometrically terrain corrected!\n"
                    "In order to produce a radiometrically terrain corrected product, the matrix "
                    "files should be radiometrically terrain corrected prior to generating a "
                    "polarimetric %s.\n",
                    what, one);
  }
  if (tc->mask[0]) {
    if (!dem_like_exists(tc->mask))
      qorPrintError("MASK file '%s' does not exist\n", tc->mask);
    if (tc->auto_mask_water) {
      qorPrintStatus("Mask File: %s\n", tc->mask);
      qorPrintStatus("Auto Water Mask: %d\n", tc->auto_mask_water);
      qorPrintWarning("You cannot specify a mask for terrain correction and also request an "
                      "automatically generated mask.\nIgnoring auto water mask -- will use the "
                      "mask provided.\n");
    }
  }
}

void check_geocoding(convert_config *cfg) {
  s_geocoding *geo = cfg->geocoding;
  const char *proj = geo->projection;
  if (!equals_case(proj, "geographic") && !equals_case(proj, "latlon") &&
      !equals_case(proj, "utm") && !fileExists(proj))
    qorPrintError("Projection parameter file '%s' does not exist\n", proj);
  // Lat/long output takes its spacing in degrees: a spacing in metres
  // written by habit (30) would ask for a grid of continents.
  if ((equals_case(proj, "geographic") || equals_case(proj, "latlon")) && geo->pixel >= 1.0)
    qorPrintError("The pixel spacing of [Geocoding] (%g) is read in degrees for lat/long\n"
                  "output (projection = %s): %g degrees is about %.0f km.\n"
                  "Write the spacing in degrees: %g m is about %.2g degrees.\n",
                  geo->pixel, proj, geo->pixel, geo->pixel * 111.32, geo->pixel,
                  geo->pixel / 111320.0);
  check_geocoding_pixel(cfg);
  if (meta_is_valid_string(geo->datum) && geo->datum[0] &&
      !begins_with_any(geo->datum,
                       {"NONE", "WGS84", "NAD27", "NAD83", "HUGHES", "ITRF97", "ED50", "SAD69"}))
    qorPrintError("Selected datum not supported\n");
  if (!begins_with_any(geo->resampling, {"NEAREST_NEIGHBOR", "BILINEAR", "BICUBIC"}))
    qorPrintError("Selected resampling method not supported\n");
  const s_polarimetry *p = cfg->polarimetry;
  if (cfg->general->polarimetry && (p->cloude_pottier || p->cloude_pottier_ext) &&
      !starts_with_case(geo->resampling, "NEAREST_NEIGHBOR")) {
    qorPrintWarning("When performing a Cloude-Pottier decomposition with geocoding, the\n"
                    "resampling method must be Nearest Neighbor (since interpolating\n"
                    "classification numbers does not make sense).\n\n"
                    "Changing resampling method from %s to NEAREST_NEIGHBOR.\n",
                    geo->resampling);
    text_set(geo->resampling, kWordCap, "NEAREST_NEIGHBOR");
  }
  if (std::strcmp(cfg->import->image_data_type, "POLARIMETRIC_SEGMENTATION") == 0 &&
      std::strcmp(geo->resampling, "NEAREST_NEIGHBOR") != 0) {
    qorPrintWarning("Input is a polarimetric segmentation that requires nearest neighbor "
                    "interpolation.\n");
    text_set(geo->resampling, kWordCap, "NEAREST_NEIGHBOR");
  }
  if (cfg->general->terrain_correct && !cfg->terrain_correct->geoloc_refine_only &&
      geo->height != 0.0)
    qorPrintWarning("Since terrain correction is being applied, qor_geocode will ignore the\n"
                    "specified average height.\n");
}

void check_export(convert_config *cfg) {
  s_export *ex = cfg->export_;
  if (!begins_with_any(ex->format, {"QOR", "TIFF", "GEOTIFF", "JPEG", "PNG", "PGM", "POLSARPRO"}))
    qorPrintError("Selected export format (%s) not supported\n", ex->format);
  if (starts_with_case(ex->format, "QOR"))
    cfg->general->export_ = 0;
  if (starts_with_case(ex->format, "GEOTIFF")) {
    if (!ex->byte[0])
      text_set(ex->byte, kWordCap, "NONE");
    if (!begins_with_any(ex->byte, {"NONE", "SIGMA", "MINMAX", "TRUNCATE", "HISTOGRAM_EQUALIZE"}))
      qorPrintError("Selected scaling method (%s) not supported\n", ex->byte);
    if (std::strcmp(cfg->import->image_data_type, "POLARIMETRIC_PARAMETER") == 0 &&
        cfg->import->polsarpro_colormap[0])
      text_set(ex->byte, kWordCap, "SIGMA");
  }
  // The image formats hold bytes: a product of other samples needs a byte
  // conversion (true and false colour bring their own).
  if (begins_with_any(ex->format, {"JPEG", "PNG", "PGM"}) && starts_with_case(ex->byte, "NONE") &&
      !ex->truecolor && !ex->falsecolor)
    qorPrintError("Export format %s holds byte values: \"byte conversion = %s\" in [Export]\n"
                  "leaves the samples as they are, which only TIFF and GEOTIFF can hold.\n"
                  "Choose a byte conversion: SIGMA, MINMAX, TRUNCATE or HISTOGRAM_EQUALIZE\n"
                  "(TRUNCATE keeps byte data as it is).\n",
                  ex->format, ex->byte);
  if (starts_with_case(ex->format, "POLSARPRO") &&
      !starts_with_case(cfg->import->format, "POLSARPRO"))
    qorPrintError("Export format 'POLSARPRO' requires the same format as input format!\n");
  if (ex->rgb[0] && equals_case(ex->rgb, "IGNORE,IGNORE,IGNORE"))
    qorPrintError("Exporting as RGB was selected, but no values for each RGB\n"
                  "channels were selected.  Please choose which bands you wish\n"
                  "to have placed into at least one of the RGB channels.\n");
}

// The polarimetric type tests on a product's record.
void check_quad_pol(const convert_config *cfg, const meta_parameters *meta, bool needs_quad_pol,
                    const char *quad_pol_message) {
  const meta_general *g = meta->general;
  const bool quad = meta->sar && equals_case(meta->sar->polarization, "QUAD-POL");
  if (needs_quad_pol) {
    const image_data_type_t t = g->image_data_type;
    const bool pol_type = t == POLARIMETRIC_IMAGE || t == POLARIMETRIC_C3_MATRIX ||
                          t == POLARIMETRIC_T3_MATRIX || t == POLARIMETRIC_S2_MATRIX;
    if (!pol_type || !quad || g->band_count <= 7)
      qorPrintError("%s", quad_pol_message);
  }
  if (cfg->polarimetry->sinclair && (g->image_data_type != POLARIMETRIC_IMAGE || !quad))
    qorPrintError("Sinclair decomposition requires quad-pol data\n");
}

bool polsarpro_matrix(const char *input) {
  char *matrix = nullptr, *message = nullptr;
  const int found = isPolsarproMatrix(input, &matrix, &message);
  FREE(matrix);
  FREE(message);
  return found != 0;
}

void check_polarimetry_input(convert_config *cfg, const char *input) {
  const s_polarimetry *p = cfg->polarimetry;
  const bool needs_quad_pol = p->pauli || p->cloude_pottier || p->cloude_pottier_ext ||
                              p->cloude_pottier_nc || p->k_means_wishart ||
                              p->k_means_wishart_ext || p->lee_preserving || p->freeman_durden;
  const char *product_message = "The polarimetric decomposition requires complex quad-pol data\n";

  int c = 0, l = 0, pband = 0;
  MetaPtr meta(isAirSAR(input, &c, &l, &pband));
  if (meta || c || l || pband) {
    text_set(cfg->import->radiometry, kWordCap, "SIGMA_IMAGE");
    cfg->airsar->c_pol = c;
    cfg->airsar->l_pol = l;
    cfg->airsar->p_pol = pband;
    // A damaged band file has been announced; the import reports it.
    if (!meta)
      return;
  } else if (is_uavsar(input)) {
    if (p->sinclair || p->cloude_pottier || p->cloude_pottier_ext || p->cloude_pottier_nc ||
        p->k_means_wishart || p->k_means_wishart_ext || p->lee_preserving || p->freeman_durden)
      qorPrintError(
          "Only the pauli polarimetric decomposition is supported for UAVSAR data at this time\n");
    if (p->faraday_fix != FARADAY_FIX_OFF)
      qorPrintError("Faraday rotation correction of UAVSAR data is not supported at this time\n");
    if (p->pauli &&
        (std::strstr(cfg->import->uavsar, "HGT") || std::strstr(cfg->import->uavsar, "hgt")))
      qorPrintError("Pauli decomposition cannot be performed on the UAVSAR .hgt file.\n");
    return;
  } else if (polsarpro_matrix(input)) {
    // A PolSARpro matrix directory: its matrices are what the schemes need.
    return;
  } else if (isQORInternal(input)) {
    MetaPtr internal(meta_read(input));
    if (!internal->sar)
      qorPrintError("Polarimetry requires SAR data.\n");
    check_quad_pol(cfg, internal.get(), needs_quad_pol,
                   "Pauli decomposition requires complex quad-pol data\n");
    return;
  } else {
    std::string leader;
    char *reason = nullptr;
    const bool radarsat2 = isRadarsat2(input, &reason) != 0;
    FREE(reason);
    reason = nullptr;
    const bool ceos = !radarsat2 && isCEOS(input, &reason) != 0;
    FREE(reason);
    if (radarsat2) {
      radarsat2_meta *r = read_radarsat2_meta(input);
      meta.reset(radarsat2meta(r));
      FREE(r->gains_beta);
      FREE(r->gains_sigma);
      FREE(r->gains_gamma);
      FREE(r);
    } else if (ceos) {
      char **names = nullptr;
      int trailer = 0;
      require_ceos_metadata(input, &names, &trailer);
      leader = names[0];
      free_ceos_names(nullptr, names);
      meta.reset(meta_read(leader.c_str()));
    } else {
      // STF raw data; without a pair the STF names end the process with
      // the list of the names they looked for.
      char *data = nullptr, *par = nullptr;
      require_stf_pair(input, &data, &par);
      free_stf_names(data, par);
      meta.reset(meta_read_stf(input));
    }
    if (!meta->sar)
      qorPrintError("Polarimetry requires SAR data.\n");
    if (!leader.empty() && !equals_case(meta->general->sensor, "AIRSAR") &&
        !equals_case(meta->general->sensor, "RADARSAT-2"))
      meta.reset(meta_read_cfg(leader.c_str(), cfg));
  }
  if (!meta->sar)
    qorPrintError("Polarimetry requires SAR data.\n");
  check_quad_pol(cfg, meta.get(), needs_quad_pol, product_message);
}

} // namespace

void check_input(convert_config *cfg, const char *processing_step, const char *input) {
  if (!cfg || !processing_step || !input)
    return;
  if (std::strcmp(processing_step, "polarimetry") == 0) {
    check_polarimetry_input(cfg, input);
  } else if (std::strcmp(processing_step, "terrain_correction") == 0) {
    MetaPtr meta(meta_read(input));
    const meta_general *g = meta->general;
    if (std::strcmp(g->sensor, "UAVSAR") == 0 && std::strcmp(g->sensor_name, "PolSAR") == 0 &&
        std::strcmp(g->mode, "MLC") == 0)
      qorPrintError("UAVSAR MLC can't be terrain corrected. Use the UAVSAR GRD data instead.\n");
    if (g->radiometry != r_AMP)
      qorPrintError("Data need to be in amplitude radiometry at this stage in order to be "
                    "terrain corrected.\n");
  }
}

int check_config(const char *configFileName, convert_config *cfg) {
  s_general *g = cfg->general;
  s_import *im = cfg->import;

  if (equals_case(im->format, "CEOS") && strcmp_case(g->in_name, g->out_name) == 0 &&
      level0_exists(g->in_name))
    qorPrintError("Input and Output names are the same: %s\n", g->in_name);
  if (equals_case(im->format, "CEOS (1)")) {
    const std::string in = g->in_name;
    if (exists(in + ".raw") && exists(in + ".ldr"))
      qorPrintError("You selected CEOS Level 1 import, however the input file appears to be "
                    "Level 0:\n  %s\n",
                    (in + ".raw").c_str());
    if (exists(in + ".RAW") && exists(in + ".LDR"))
      qorPrintError("You selected CEOS Level 1 import, however the input file appears to be "
                    "Level 0:\n  %s\n",
                    (in + ".RAW").c_str());
  }
  if (equals_case(im->format, "POLSARPRO") && g->calibration &&
      !starts_with_case(cfg->calibrate->radiometry, "AMPLITUDE"))
    qorPrintError("No changes in radiometry allowed when processing PolSARPro matrices\n");
  if (g->import)
    check_import(cfg);
  if (g->external)
    check_external(cfg);
  if (g->sar_processing) {
    if (starts_with_case(im->format, "AIRSAR"))
      qorPrintError("Cannot perform SAR Processing on AirSAR data.\n");
    if (starts_with_case(im->format, "UAVSAR"))
      qorPrintError("Cannot perform SAR Processing on UAVSAR data.\n");
    qorPrintWarning("Processing from level 0 is not fully tested yet!\n");
    if (!radiometry_supported(cfg->sar_processing->radiometry))
      qorPrintError("Selected radiometry not supported\n");
  }
  if (g->c2p) {
    qorPrintWarning("SLC ingest with c2p is still underdevelopment.\n");
    const char *ext = findExt(g->in_name);
    if (!ext || strcmp_case(ext, ".img") != 0) {
      qorPrintWarning("Input data is not complex.  c2p flag ignored.\n");
      g->c2p = 0;
    }
  }
  if (g->raster_stats) {
    const std::string_view values = cfg->raster_stats->values;
    if (!values.starts_with("LOOK") && !values.starts_with("INCIDENCE") &&
        !values.starts_with("RANGE"))
      qorPrintError("Selected values not supported\n");
  }
  if (g->polarimetry)
    check_polarimetry_selection(cfg->polarimetry);
  if (g->terrain_correct)
    check_terrain_correction(cfg);
  if (g->geocoding)
    check_geocoding(cfg);
  if (g->export_)
    check_export(cfg);
  const s_export *ex = cfg->export_;
  if ((ex->rgb[0] != 0) + (ex->truecolor != 0) + (ex->falsecolor != 0) > 1)
    qorPrintError("More than one color export mode was selected (rgb banding, truecolor\n"
                  "or falsecolor)  Only one of these options may be selected at a time.\n");

  if (g->import || g->sar_processing) {
    if (g->polarimetry)
      check_input(cfg, "polarimetry", g->in_name);
    return 1;
  }
  if (g->polarimetry) {
    check_input(cfg, "polarimetry", g->in_name);
    return 1;
  }
  if (g->terrain_correct || g->geocoding || g->export_)
    return 1;
  qorPrintError("Invalid configuration file found (%s) or no processing\n"
                "is enabled, e.g. import, terrain correction, geocoding,\n"
                "and export processing flags are all set to zero in the\n"
                "configuration file.\n",
                configFileName);
}

namespace {

std::string fixed_text(double value, int decimals) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// The settings of one step, as lines of its section.
struct StepSettings {
  const char *heading, *step;
  std::string lines;
};

std::vector<StepSettings> steps_without_section(const convert_config *cfg,
                                                const std::vector<std::string> &headings) {
  const s_general *g = cfg->general;
  auto missing = [&headings](const char *heading) {
    return std::find(headings.begin(), headings.end(), heading) == headings.end();
  };
  auto line = [](const char *key, const std::string &value) {
    return std::string(key) + " = " + value + "\n";
  };
  std::vector<StepSettings> found;
  if (g->import && missing("[Import]")) {
    const s_import *im = cfg->import;
    found.push_back(
        {"[Import]", "import", line("format", im->format) + line("radiometry", im->radiometry)});
  }
  if (g->calibration && missing("[Calibration]")) {
    const s_calibrate *c = cfg->calibrate;
    found.push_back({"[Calibration]", "calibration",
                     line("radiometry", c->radiometry) +
                         line("woods hole scale", std::to_string(c->wh_scale))});
  }
  if ((g->geocoding || g->mosaic) && missing("[Geocoding]")) {
    const s_geocoding *geo = cfg->geocoding;
    std::string text = line("projection", geo->projection);
    text +=
        line("pixel spacing", fixed_text(geo->pixel, 6) +
                                  (geo->pixel < 0 ? " (a spacing for the input is chosen)" : ""));
    text += line("height", fixed_text(geo->height, 1));
    text += line("datum", geo->datum);
    text += line("resampling", geo->resampling);
    if (!std::isnan(geo->background))
      text += line("background", fixed_text(geo->background, 2));
    text += line("force", std::to_string(geo->force));
    found.push_back({"[Geocoding]", g->geocoding ? "geocoding" : "the mosaic", text});
  }
  if (g->export_ && missing("[Export]")) {
    const s_export *ex = cfg->export_;
    std::string text = line("format", ex->format) + line("byte conversion", ex->byte);
    if (ex->lut[0])
      text += line("rgb look up table", ex->lut);
    if (ex->rgb[0])
      text += line("rgb banding", ex->rgb);
    if (ex->truecolor)
      text += line("truecolor", "1");
    if (ex->falsecolor)
      text += line("falsecolor", "1");
    if (ex->band[0])
      text += line("band", ex->band);
    found.push_back({"[Export]", "export", text});
  }
  if (g->mosaic && missing("[Mosaic]"))
    found.push_back({"[Mosaic]", "the mosaic", line("overlap", cfg->mosaic->overlap)});
  return found;
}

} // namespace

namespace qor_config {

void report_default_sections(const char *configFile, const convert_config *cfg) {
  const std::vector<StepSettings> steps = steps_without_section(cfg, section_headings(configFile));
  if (steps.empty())
    return;
  const char *defaults = cfg->general->defaults;
  const bool from_defaults = defaults[0] && fileExists(defaults);
  // The names of the steps and of their sections, each once.
  auto joined = [&steps](const char *StepSettings::*part, int *count) {
    std::vector<std::string> seen;
    for (const StepSettings &s : steps)
      if (std::find(seen.begin(), seen.end(), s.*part) == seen.end())
        seen.emplace_back(s.*part);
    std::string text;
    for (std::size_t i = 0; i < seen.size(); ++i)
      text += (i == 0 ? "" : i + 1 == seen.size() ? " and " : ", ") + seen[i];
    *count = static_cast<int>(seen.size());
    return text;
  };
  int step_count = 0, section_count = 0;
  const std::string what = joined(&StepSettings::step, &step_count);
  const std::string headings = joined(&StepSettings::heading, &section_count);
  std::string sections;
  for (const StepSettings &s : steps)
    sections += std::string(s.heading) + "\n" + s.lines;
  const bool one_step = step_count == 1, one_section = section_count == 1;
  if (from_defaults) {
    qorPrintStatus("The configuration file %s has no %s: %s %s the settings of\n"
                   "the default values file %s and the built-in defaults:\n%s\n",
                   configFile, headings.c_str(), what.c_str(), one_step ? "takes" : "take",
                   defaults, sections.c_str());
    return;
  }
  // -create writes a batch file's [General] alone: no hint to it there.
  std::string hint;
  if (!cfg->general->batchFile[0] || cfg->general->mosaic)
    hint = std::string("; \"qor_quorvane -create ") + configFile + "\"\nwrites the section" +
           (one_section ? "" : "s") + " of every step switched on";
  qorPrintWarning("The configuration file %s switches %s on\nwithout %s %s %s;\n"
                  "%s the built-in defaults:\n%s"
                  "Write %s into the file to choose otherwise%s.\n",
                  configFile, what.c_str(), one_step ? "its" : "their",
                  one_section ? "section" : "sections", headings.c_str(),
                  one_step ? "it takes" : "they take", sections.c_str(),
                  one_section ? "the section" : "the sections", hint.c_str());
}

} // namespace qor_config
