// The import step: the configuration's input into one or more internal
// products with their output-name suffixes, and the import of a GeoTIFF DEM
// or mask for terrain correction.

#include "qor_convert.h"

#include "band_names.h"
#include "config_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"

#include "import_sar.h"
#include "qor_import.h"
#include "qor_geocode.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using qor_config::starts_with_case;
using qor_run::take;
using qor_run::upper;

namespace {

// Turns the configured input into internal image and metadata files and hands back their base
// names with output suffixes. do_import settles calibration, the output place and the format code,
// in that order, then runs qor_import once. For AirSAR and UAVSAR data it then looks on disk for
// what was really produced and adjusts the flags in the shared configuration; other formats give
// one product, checked against the export settings. When no later step is configured, the files
// are written under a staged name and the collected names are translated after the commit.
// convert_tiff stands apart: it brings a GeoTIFF DEM or mask onto a map grid.
bool product_exists(const std::string &base) {
  return fileExists((base + ".img").c_str()) && fileExists((base + ".meta").c_str());
}

// The result lists, closed by a null entry.
void hand_out(const std::vector<std::string> &names, const std::vector<std::string> &suffixes,
              char ***imported, char ***out_suffixes) {
  *imported = static_cast<char **>(CALLOC(names.size() + 1, sizeof(char *)));
  *out_suffixes = static_cast<char **>(CALLOC(names.size() + 1, sizeof(char *)));
  // An empty suffix becomes a null entry, so the suffix list can hold nulls before its end. Its
  // length has to be taken from the list of names, where the first null is the closing one.
  for (std::size_t i = 0; i < names.size(); ++i) {
    (*imported)[i] = STRDUP(names[i].c_str());
    (*out_suffixes)[i] = suffixes[i].empty() ? nullptr : STRDUP(suffixes[i].c_str());
  }
}

struct FormatKeyword {
  const char *keyword;
  import_format_t code;
};
// Searched from the top with a prefix test, and the first match wins. A keyword that begins with
// another keyword would have to stand before the shorter one.
constexpr FormatKeyword kFormats[] = {{"CEOS", CEOS},
                                      {"STF", STF},
                                      {"GEOTIFF", GEOTIFF},
                                      {"BIL", BIL},
                                      {"GRIDFLOAT", GRIDFLOAT},
                                      {"AIRSAR", AIRSAR},
                                      {"VP", VP},
                                      {"POLSARPRO", POLSARPRO},
                                      {"TERRASAR", TERRASAR},
                                      {"RADARSAT2", RADARSAT2},
                                      {"ALOS_MOSAIC", ALOS_MOSAIC},
                                      {"GAMMA", GAMMA},
                                      {"ROIPAC", ROIPAC},
                                      {"UAVSAR", UAVSAR},
                                      {"SEASAT_H5", SEASAT_H5},
                                      {"SMAP", SMAP}};

// The UAVSAR products of the configured list for the annotation's data
// type, one name each ("<base>_<product>" when there are several), with
// their flags set in the record. A product that the import did not produce
// (slant range SLC, missing data files) is announced and left out. Several
// products carry their "_<product>" as output suffix, so that each result
// gets an output name of its own.
void uavsar_result(convert_config *cfg, const std::string &out_base,
                   std::vector<std::string> &names, std::vector<std::string> &sfx) {
  const std::string type = take(check_data_type(cfg->general->in_name));
  if (strcmp_case(type.c_str(), "POLSAR") != 0 && strcmp_case(type.c_str(), "INSAR") != 0)
    qorPrintError("Impossible UAVSAR type: %s\n", type.c_str());
  int count = 0;
  char **products = get_uavsar_products(cfg->import->uavsar, type.c_str(), &count);
  // The names are copied before the C array is released. The copy goes by the count and the
  // freeing loop by the closing null, so both have to describe the same array.
  std::vector<std::string> list(products, products + count);
  for (int i = 0; products[i]; ++i)
    FREE(products[i]);
  FREE(products);

  s_uavsar *u = cfg->uavsar;
  // Pairs each product word with a pointer to its record member, so that the loop below can set a
  // flag by name. A product word without an entry here would still be listed, but would set no
  // flag.
  const std::pair<const char *, int s_uavsar::*> kFlags[] = {
      {"SLC", &s_uavsar::slc},         {"MLC", &s_uavsar::mlc},
      {"DAT", &s_uavsar::dat},         {"GRD", &s_uavsar::grd},
      {"HGT", &s_uavsar::hgt},         {"AMP", &s_uavsar::amp},
      {"INT", &s_uavsar::igram},       {"UNW", &s_uavsar::unw},
      {"COR", &s_uavsar::cor},         {"AMP_GRD", &s_uavsar::amp_grd},
      {"INT_GRD", &s_uavsar::int_grd}, {"UNW_GRD", &s_uavsar::unw_grd},
      {"COR_GRD", &s_uavsar::cor_grd}, {"HGT_GRD", &s_uavsar::hgt_grd}};
  for (const std::string &product : list) {
    std::string suffix;
    // The number of products asked for decides, not the number found. With MLC and HGT requested
    // and only MLC on disk, the name still ends in "_mlc".
    if (list.size() > 1)
      suffix.append("_").append(qor_run::lower(product));
    const std::string name = out_base + suffix;
    if (!product_exists(name)) {
      qorPrintStatus("No UAVSAR %s product.\n", product.c_str());
      continue;
    }
    // Reached only for a product whose files exist. Flags are set to 1 here and not cleared, so a
    // skipped product leaves its flag as it was.
    for (const auto &[word, flag] : kFlags)
      if (strcmp_case(product.c_str(), word) == 0)
        u->*flag = 1;
    names.push_back(name);
    sfx.push_back(suffix);
  }
  if (names.empty())
    qorPrintError("No UAVSAR products to process!\n");
}

// Selected AirSAR products that the import left on disk.
void airsar_result(convert_config *cfg, const std::string &out_base,
                   std::vector<std::string> &names, std::vector<std::string> &suffixes) {
  s_airsar *a = cfg->airsar;
  // Holds the address of the flag rather than its value, because the loop below clears the flag in
  // the record itself when the files are absent.
  struct Product {
    int *flag;
    const char *suffix;
    const char *missing;
  };
  const Product products[] = {{&a->l_pol, "_l", "No L-band polarimetric AirSAR product.\n"},
                              {&a->p_pol, "_p", "No P-band polarimetric AirSAR product.\n"},
                              {&a->c_pol, "_c", "No C-band polarimetric AirSAR product.\n"},
                              {&a->c_vv, "_c_vv", "No C-band interferometric AirSAR product.\n"},
                              {&a->l_vv, "_l_vv", "No L-band interferometric AirSAR product.\n"}};
  auto with = [&](const char *suffix) { return take(appendToBasename(out_base.c_str(), suffix)); };
  // Has to run before the entry table below is built, since that table copies the flag values.
  // Clearing a flag here thus also drops the DEM and coherence entries that hang on it.
  for (const Product &p : products)
    if (*p.flag && !product_exists(with(p.suffix))) {
      qorPrintStatus("%s", p.missing);
      *p.flag = 0;
    }
  if (!a->l_pol && !a->p_pol && !a->c_pol && !a->c_vv && !a->l_vv)
    qorPrintError("No airsar products to process!\n");
  struct Entry {
    int flag;
    const char *suffix;
    bool side; // DEM or coherence: listed only when its files exist
  };
  // One interferometric flag governs three entries. With c_vv set, the DEM on disk and no
  // coherence file, the result is "_c_vv" and "_c_dem".
  const Entry entries[] = {
      {a->l_pol, "_l", false},   {a->p_pol, "_p", false},   {a->c_pol, "_c", false},
      {a->c_vv, "_c_vv", false}, {a->c_vv, "_c_dem", true}, {a->c_vv, "_c_coh", true},
      {a->l_vv, "_l_vv", false}, {a->l_vv, "_l_dem", true}, {a->l_vv, "_l_coh", true}};
  for (const Entry &e : entries) {
    // A missing side product is passed over without a message. The main products need no second
    // look at the disk, as their flags were cleared above if the files were absent.
    if (!e.flag || (e.side && !product_exists(with(e.suffix))))
      continue;
    names.push_back(with(e.suffix));
    suffixes.push_back(e.suffix);
  }
  qorPrintStatus("Found %d AIRSAR file%s to process.\n", static_cast<int>(names.size()),
                 names.size() == 1 ? "" : "s");
}

// The checks of a single imported product against the export settings.
void check_imported(const convert_config *cfg, const std::string &base) {
  meta_parameters *meta = meta_read(base.c_str());
  const s_export *ex = cfg->export_;
  if (meta->optical && cfg->general->terrain_correct)
    qorPrintError("Terrain correction cannot be applied to optical images (...and\n"
                  "orthorectification is not yet supported.)\n");
  if (!meta->optical && (ex->truecolor || ex->falsecolor))
    qorPrintError("Cannot select True Color or False Color output with non-optical data\n");
  // An empty band name means that no single band was selected. A negative number from the lookup
  // means that the name is not among the product's bands.
  if (ex->band[0] && get_band_number(meta->general->bands, meta->general->band_count, ex->band) < 0)
    qorPrintError("Selected export band (%s) does not exist: \n   Imported file: %s.img\n"
                  " Available bands: %s\n",
                  ex->band, cfg->general->in_name, meta->general->bands);
  meta_free(meta);
}

} // namespace

// Both lists and their strings are newly allocated and pass to the caller.
void do_import(convert_config *cfg, char ***imported, char ***suffixes) {
  s_general *g = cfg->general;
  s_import *im = cfg->import;
  std::vector<std::string> names, sfx;
  // With the import off, the input itself is the only product, with a null suffix. The calibration
  // settings and the format are then left alone.
  if (!g->import) {
    hand_out({g->in_name}, {""}, imported, suffixes);
    return;
  }

  struct Calibrated {
    const char *keyword, *plain, *db;
  };
  constexpr Calibrated kCalibrated[] = {{"SIGMA_IMAGE", "SIGMA", "SIGMA_DB"},
                                        {"GAMMA_IMAGE", "GAMMA", "GAMMA_DB"},
                                        {"BETA_IMAGE", "BETA", "BETA_DB"}};
  // Comes before the choice of output place, which reads the calibration flag set here. For
  // example, SIGMA_IMAGE with decibel output switches calibration on with the radiometry SIGMA_DB.
  for (const Calibrated &c : kCalibrated)
    if (starts_with_case(im->radiometry, c.keyword)) {
      g->calibration = 1;
      qor_config::text_set(cfg->calibrate->radiometry, qor_config::kWordCap,
                           im->output_db ? c.db : c.plain);
    }

  // A later step will read the imported files, so they go to the temporary directory. Only when
  // all of these flags are off is the import itself the final output.
  const bool to_tmp = g->raster_stats || g->reflector_scan || g->sar_processing || g->polarimetry ||
                      g->terrain_correct || g->calibration || g->geocoding || g->export_;
  // Imported straight to the output: under a private name beside it, moved
  // into place once complete.
  std::unique_ptr<OutputStage> stage;
  if (!to_tmp) {
    stage = std::make_unique<OutputStage>(g->out_name);
    if (!stage->ok())
      qorPrintError("Cannot write the output %s:\n%s\n", g->out_name, stage->error().c_str());
  }
  // The stage exists only when the import is the final output, so it may be used only on that side
  // of the choice.
  const std::string out_base =
      to_tmp ? qor_config::join_dir(g->tmp_dir, "import") : stage->staged();

  const FormatKeyword *format = nullptr;
  for (const FormatKeyword &f : kFormats)
    if (starts_with_case(im->format, f.keyword)) {
      format = &f;
      break;
    }
  if (!format)
    qorPrintError("Unknown Format: %s\n", im->format);
  std::string colormap;
  // The colour map is passed on for POLSARPRO input only; for other formats the import gets a null
  // pointer even if one is configured.
  if (format->code == POLSARPRO && im->polsarpro_colormap[0])
    colormap = im->polsarpro_colormap;

  const int result = qor_import(
      r_AMP, 0, im->complex_slc, im->multilook_slc, im->azimuth_look_count, im->range_look_count, 0,
      format->code, nullptr, 0, im->image_data_type, im->lut, im->prc, im->lat_begin, im->lat_end,
      -99, -99, im->line, im->sample, im->width, im->height, g->intermediates, nullptr, nullptr,
      nullptr, im->ers2_gain_fix, im->metadata_file[0] ? im->metadata_file : nullptr, g->in_name,
      g->ancillary_file, colormap.empty() ? nullptr : colormap.c_str(), im->slave_metadata,
      im->interferogram, im->coherence, im->baseline, im->complex_gamma, im->uavsar, 0,
      out_base.c_str());
  if (result != 0)
    qorPrintError("ingesting data file (qor_import)\n");

  if (format->code == AIRSAR) {
    airsar_result(cfg, out_base, names, sfx);
  } else if (format->code == UAVSAR) {
    uavsar_result(cfg, out_base, names, sfx);
  } else {
    check_imported(cfg, out_base);
    names.push_back(out_base);
    sfx.emplace_back();
  }
  // The product checks above look for files under the staged name, so the commit has to follow
  // them. The names are then mapped to their final places, while the suffixes stay valid as they
  // are.
  if (stage) {
    if (!stage->commit())
      qorPrintError("Cannot put the output in place:\n%s\n", stage->error().c_str());
    for (std::string &name : names)
      name = stage->final_of(name);
  }
  hand_out(names, sfx, imported, suffixes);
}

// Returns the base name of the geocoded file as a new string that the caller has to free. The kind
// is compared without regard to case, but enters the file names as given.
char *convert_tiff(const char *tiff_file, const char *what, convert_config *cfg, int save_dem) {
  const s_general *g = cfg->general;
  const std::string kind = upper(what);
  const std::string imported = qor_config::join_dir(g->tmp_dir, std::string("imported_") + what);
  const std::string tiff_base = take(get_basename(tiff_file));
  // A DEM to be kept goes beside the output and carries the GeoTIFF's own name; otherwise a fixed
  // name in the temporary directory is enough.
  const std::string geocoded =
      save_dem ? take(get_dirname(g->out_name)) + "geocoded_" + what + "_" + tiff_base
               : qor_config::join_dir(g->tmp_dir, std::string("geocoded_") + what);

  update_status("Importing %s...", kind.c_str());
  const std::string input = take(stripExt(tiff_file));
  if (qor_import(r_AMP, 0, 0, 0, -1, -1, 0, GEOTIFF, nullptr, 0, what, nullptr, nullptr, -999, -999,
                 -999, -999, 0, 0, -99, -99, 0, nullptr, nullptr, nullptr, 0, nullptr,
                 input.c_str(), "", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                 imported.c_str()) != 0)
    qorPrintError("ingesting GeoTIFF %s (qor_import)\n", kind.c_str());

  update_status("Geocoding %s...", kind.c_str());
  meta_parameters *meta = meta_read(imported.c_str());
  // Written back to disk before geocoding, because the geocoding calls get only file names. Any
  // kind other than DEM is marked as a mask.
  meta->general->image_data_type = kind == "DEM" ? DEM : MASK;
  meta_write(meta, imported.c_str());
  // Taken before the metadata is freed, as the choice of path further down still needs it.
  const bool projected = is_map_projected(meta) || is_lat_lon_pseudo(meta);
  meta_free(meta);

  // The DEM (or mask) the correction uses depends on no side product: a
  // map-projected file is used on its own grid (the saved DEM is geocoded
  // at the end of the run), and heights moved to a grid keep their datum:
  // the geoid is added only where the configuration asks for it.
  const s_geocoding *geo = cfg->geocoding;
  int result = 0;
  // The call returns the previous setting, which is put back after the geocoding, before the
  // result is checked, so that later geocoding in the same run is not affected.
  const int add_geoid = qor_geocode_set_dem_geoid(0);
  if (projected) {
    // The result stays 0 on this path, so the check below passes.
    copyImgAndMeta(imported.c_str(), geocoded.c_str());
  } else if (!g->geocoding) {
    // Without configured geocoding there is no projection to follow, so the grid is UTM. Nearest
    // neighbour takes over existing pixel values instead of blending them, which keeps mask values
    // intact.
    result = qor_geocode_utm(RESAMPLE_NEAREST_NEIGHBOR, 0, WGS84_DATUM, NAN, nullptr,
                             imported.c_str(), geocoded.c_str(), 0);
  } else {
    result = qor_geocode_from_proj_file(geo->projection, geo->force, RESAMPLE_NEAREST_NEIGHBOR, 0,
                                        WGS84_DATUM, NAN, nullptr, imported.c_str(),
                                        geocoded.c_str(), geo->background);
  }
  qor_geocode_set_dem_geoid(add_geoid);
  if (result != 0)
    qorPrintError("geocoding GeoTIFF %s (qor_geocode)\n", kind.c_str());
  return STRDUP(geocoded.c_str());
}
