// The terrain-correction step of the processing chain (or the refinement of
// the geolocation alone), and the side products it leaves for the end of
// the run: the clipped DEM, the incidence angles and correction factors,
// and the layover/shadow mask.

#include "qor_convert.h"

#include "config_internal.h"
#include "export.h"
#include "output_stage.h"
#include "qor.h"
#include "qor_geocode.h"
#include "run_internal.h"
#include "terrain_correct.h"

#include <cmath>
#include <cstring>
#include <string>

using qor_config::join_dir;
using qor_config::starts_with_case;
using qor_run::take;

namespace {

// Looks only at the text from the last dot, ignoring case: "alps.v2.TIF" counts, while "alps" and
// "maps.tif/alps" do not.
bool is_tiff_name(const char *name) {
  const char *dot = std::strrchr(name, '.');
  return dot && (strcmp_case(dot, ".tif") == 0 || strcmp_case(dot, ".tiff") == 0);
}

std::string file_base(const std::string &name) {
  return take(get_basename(name.c_str()));
}

// Puts a pair under `target` (a base name) through a private name, so that
// an earlier result there is replaced only by a complete one.
void move_pair(const std::string &from, const std::string &target) {
  // The pair is renamed to the staged name first and reaches the target only on commit, so a
  // failure before that leaves an earlier result as it was.
  OutputStage stage(target);
  if (!stage.ok())
    qorPrintError("Cannot write the output %s:\n%s\n", target.c_str(), stage.error().c_str());
  renameImgAndMeta(from.c_str(), stage.staged().c_str());
  if (!stage.commit())
    qorPrintError("Cannot put the output in place:\n%s\n", stage.error().c_str());
}

// For an output directory, the side product's file name there: prefixed by
// the decomposition's name for a polarimetric decomposition.
std::string in_output_dir(const convert_config *cfg, const char *file) {
  // The decomposition is known only from the metadata of the import step. Without that file the
  // result is empty, and the callers differ: the incidence angles end the run, the layover mask
  // falls back to its plain name.
  const std::string meta_name = join_dir(cfg->general->tmp_dir, "import.meta");
  if (!fileExists(meta_name.c_str()))
    return "";
  meta_parameters *meta = meta_read(meta_name.c_str());
  std::string name = file;
  if (meta->general->image_data_type == POLARIMETRIC_DECOMPOSITION)
    name = take(find_decomposition(meta)) + "_" + file;
  meta_free(meta);
  return join_dir(cfg->general->out_name, name);
}

// May give UNKNOWN_DATUM; the clipped DEM replaces that with WGS84 before geocoding.
datum_type_t side_product_datum(const convert_config *cfg) {
  return str_to_datum(cfg->geocoding->datum);
}

} // namespace

namespace qor_run {

// Prepares DEM and mask, corrects or refines, lists the intermediates, then places the result. The
// preparation overwrites tc->dem and tc->mask in the configuration, and save_terrain_side_products
// later builds its file names from that changed tc->dem, so it has to run after this step with the
// same configuration.
std::string terrain_correct_step(convert_config *cfg, const std::string &in, bool later,
                                 int save_dem) {
  s_general *g = cfg->general;
  s_terrain_correct *tc = cfg->terrain_correct;
  check_input(cfg, "terrain_correction", in.c_str());

  // A GeoTIFF DEM or mask is imported (and geocoded where needed) first.
  if (is_tiff_name(tc->dem))
    qor_config::text_set_grow(tc->dem, qor_config::kTextCap,
                              take(convert_tiff(tc->dem, "dem", cfg, save_dem)));
  // The mask is optional: null and an empty text both mean there is none, so its name is tested
  // only after both checks.
  if (tc->mask && tc->mask[0] && is_tiff_name(tc->mask))
    qor_config::text_set_grow(tc->mask, qor_config::kTextCap,
                              take(convert_tiff(tc->mask, "mask", cfg, save_dem)));
  // Heights above the geoid become heights above the ellipsoid; the
  // converted DEM lies in the run's temporary directory, never beside the
  // user's DEM.
  if (tc->geoid_correct) {
    // A DEM with the base "alps" becomes "alps_ell" in the temporary directory. This comes after
    // the GeoTIFF import because the geoid correction reads the imported DEM.
    const std::string ell = join_dir(g->tmp_dir, file_base(tc->dem) + "_ell");
    if (geoid_correct(tc->dem, ell.c_str()) != 0)
      qorPrintError("correcting the DEM for the geoid (geoid_correct)\n");
    // From here on the converted DEM is the run's DEM. Names derived from it carry the ending too,
    // such as "alps_ell_sim_sar_trim.img" below and "alps_ell_cut" for the clipped DEM.
    qor_config::text_set_grow(tc->dem, qor_config::kTextCap, ell);
  }

  // The step always writes into the temporary directory, where its mask and
  // side products lie beside it; without a later step the result is moved
  // to the output name.
  const std::string out = join_dir(g->tmp_dir, "terrain_correct");
  // An empty mask name is turned into null, so both branches below see one form of "no mask".
  const char *mask = tc->mask && tc->mask[0] ? tc->mask : nullptr;
  // Refinement alone takes no side product settings, and save_terrain_side_products skips its
  // three products under the same flag.
  if (tc->geoloc_refine_only) {
    update_status("Refining Geolocation...");
    if (geoloc_refine(in.c_str(), tc->dem, mask, out.c_str(), 0, tc->auto_mask_water,
                      tc->water_height_cutoff, !g->intermediates, nullptr) != 0)
      qorPrintError("refining geolocation of the data file (geoloc_refine)\n");
  } else {
    update_status("Terrain Correcting...");
    // The arguments are positional and many are plain numbers or flags, so a swapped pair would
    // still compile. Two settings go in negated: intermediates and no_resampling.
    if (qor_terrcorr_ext(in.c_str(), tc->dem, mask, out.c_str(), tc->pixel, !g->intermediates,
                         !tc->no_resampling, 0, tc->interp, 1, 20, 1, tc->fill_value,
                         tc->auto_mask_water, tc->save_terrcorr_dem, 0, tc->water_height_cutoff,
                         tc->do_radiometric, tc->smooth_dem_holes, nullptr, tc->no_matching,
                         tc->range_offset, tc->azimuth_offset, tc->use_gr_dem, 1,
                         tc->if_coreg_fails_use_zero_offsets, 0, tc->save_incid_angles,
                         tc->use_nearest_neighbor) != 0)
      qorPrintError("terrain correcting data file (qor_terrcorr)\n");
  }
  // Intermediates kept under the names the driver gave them.
  const std::string sim = join_dir(g->tmp_dir, file_base(tc->dem) + "_sim_sar_trim.img");
  // Listed only if present, since not every run leaves this file. The name follows the DEM as
  // converted above, whereas the slant range image below is named after the input product.
  if (fileExists(sim.c_str()))
    list_intermediate(cfg, "Simulated SAR", sim);
  const std::string slant = join_dir(g->tmp_dir, file_base(in) + "_slant.img");
  if (fileExists(slant.c_str()))
    list_intermediate(cfg, "Imported Slant Range", slant);

  // A later step reads the result from the temporary directory, so the output name stays untouched
  // until that step writes it.
  if (later)
    return out;
  // Only the corrected image and its metadata move; the mask and side products stay in the
  // temporary directory, where save_terrain_side_products looks for them.
  move_pair(out, g->out_name);
  return g->out_name;
}

// Works from files that terrain_correct_step left in the temporary directory, so it must run
// before that directory is removed. The three products are independent: each is optionally
// geocoded, then either exported or moved beside the output, and finally listed. A failed
// geocoding or export ends the run.
void save_terrain_side_products(convert_config *cfg) {
  s_general *g = cfg->general;
  const s_terrain_correct *tc = cfg->terrain_correct;
  const s_geocoding *geo = cfg->geocoding;
  const std::string tmp = g->tmp_dir;

  // The clipped DEM.
  if (tc->save_terrcorr_dem && !tc->geoloc_refine_only) {
    const std::string dem = file_base(tc->dem);
    // The clipped DEM's name records its treatment: "alps_ell" with hole smoothing is looked for
    // as "alps_ell_tc_smooth_cut" and, failing that, as "alps_ell_tc_smooth_chunk_cut".
    const std::string smooth = tc->smooth_dem_holes ? "_tc_smooth" : "";
    std::string source = join_dir(tmp, dem + smooth + "_cut");
    if (!fileExists((source + ".img").c_str()))
      source = join_dir(tmp, dem + smooth + "_chunk_cut");
    // A missing clipped DEM gives only a warning and the other products still follow. The two
    // blocks below pass over a missing file without a message.
    if (!fileExists((source + ".img").c_str())) {
      qorPrintWarning("Could not find DEM chunk to export!\n");
    } else {
      // With geocoding the saved DEM comes in the output's projection, with
      // the heights the correction used (the geoid is not added again).
      if (g->geocoding) {
        const std::string geocoded = join_dir(tmp, "terrcorr_dem_geocoded");
        datum_type_t datum = side_product_datum(cfg);
        if (datum == UNKNOWN_DATUM)
          datum = WGS84_DATUM;
        // The background depends on the export format and the source, so it is worked out before
        // the geocoding that fills the empty cells with it.
        const float background =
            geocoding_background(cfg, export_format_of(cfg->export_), {source});
        // This setting outlives the call, so the old value is kept and put back right after the
        // geocoding, before the result is tested. Otherwise later geocoding in the same process
        // would run with it switched off.
        const int add_geoid = qor_geocode_set_dem_geoid(0);
        // Height 0 and a NAN pixel size are passed here, where the angles and the mask below use
        // the configured height and pixel size.
        const int result = qor_geocode_from_proj_file(
            geo->projection, geo->force, RESAMPLE_NEAREST_NEIGHBOR, 0, datum, NAN, nullptr,
            source.c_str(), geocoded.c_str(), background);
        qor_geocode_set_dem_geoid(add_geoid);
        if (result != 0)
          qorPrintError("geocoding clipped dem (qor_geocode)\n");
        source = geocoded;
      }
      // An output directory gets a file "dem" inside it; an output name such as "res/scene" gives
      // "res/scene_dem".
      std::string target = is_dir(g->out_name) ? join_dir(g->out_name, "dem")
                                               : take(appendToBasename(g->out_name, "_dem"));
      if (g->export_) {
        update_status("Exporting clipped DEM... ");
        qorPrintStatus("Exporting clipped DEM: %s -> %s\n", source.c_str(), target.c_str());
        const export_format_t code = export_format_of(cfg->export_);
        if (qor_export(code, sample_mapping_of(cfg->export_->byte, true), source.c_str(),
                       target.c_str()) != 0)
          qorPrintError("exporting clipped dem (qor_export)\n");
        // The target is handed to the exporter without an extension, so the one belonging to the
        // format is added afterwards for the listed name to match the file.
        target += export_extension(code);
      } else {
        move_pair(source, target);
        target += ".img";
      }
      list_intermediate(cfg, "Clipped DEM", target);
    }
  }

  const datum_type_t datum = side_product_datum(cfg);
  // Incidence angles and correction factors.
  const std::string side = join_dir(tmp, "terrcorr_side_products");
  if (tc->save_incid_angles && !tc->geoloc_refine_only &&
      fileExists((side + ".img").c_str())) {
    std::string source = side;
    if (g->geocoding) {
      qorPrintStatus("Geocoding incidence angles...\n");
      update_status("Geocoding incidence angles...");
      const std::string geocoded = join_dir(tmp, "terrcorr_side_products_geocoded");
      // Angles and factors vary continuously, so bilinear interpolation suits them, unlike the
      // mask below. Cells without data become 0.
      if (qor_geocode_from_proj_file(geo->projection, geo->force, RESAMPLE_BILINEAR, geo->height,
                                     datum, geo->pixel, nullptr, side.c_str(), geocoded.c_str(),
                                     0.0f) != 0)
        qorPrintError("geocoding incidence angles (qor_geocode)\n");
      source = geocoded;
    }
    std::string target;
    if (is_dir(g->out_name)) {
      // Inside a directory the name depends on the import metadata; an empty answer ends the run
      // here instead of writing under a guessed name.
      target = in_output_dir(cfg, "terrcorr_side_products");
      if (target.empty())
        qorPrintError("Can't save incidence angle map!\n");
    } else {
      target = take(appendToBasename(g->out_name, "_terrcorr_side_products"));
    }
    if (g->export_) {
      update_status("Exporting terrain correction side products...");
      qorPrintStatus("Exporting terrain correction side products...\n");
      const std::string tif = take(appendExt(target.c_str(), ".tif"));
      // Side products are exported as GeoTIFF whatever format the configuration names, and without
      // scaling (NONE), so the angles and factors keep their values.
      if (qor_export_bands(export_format_t::GEOTIFF, NONE, 0, 0, 0, nullptr, source.c_str(), tif.c_str(), nullptr,
                           nullptr, nullptr) != 0)
        qorPrintError("exporting terrain correction side products (qor_export)\n");
      // The exporter writes one file per band. For the output "scene" the first listed one is
      // "scene_terrcorr_side_products_INCIDENCE_ANGLE_ELLIPSOID.tif".
      auto band_file = [&](const char *band) {
        return take(appendToBasename(tif.c_str(), band));
      };
      list_intermediate(cfg, "Incidence Angles", band_file("_INCIDENCE_ANGLE_ELLIPSOID"));
      // The set of bands depends on the radiometric correction: with it three further files are
      // listed, without it only the DEM height joins the ellipsoid angle. These names must match
      // the bands the correction writes.
      if (tc->do_radiometric) {
        list_intermediate(cfg, "Local Incidence Angles", band_file("_INCIDENCE_ANGLE_LOCAL"));
        list_intermediate(cfg, "Radiometric Correction", band_file("_RADIOMETRIC_CORRECTION"));
        list_intermediate(cfg, "Cos Phi", band_file("_COS_PHI"));
      } else {
        list_intermediate(cfg, "DEM Height", band_file("_DEM_HEIGHT"));
      }
    } else {
      move_pair(source, target);
      // Without export the bands stay together in one image, so a single entry covers them all.
      list_intermediate(cfg, "Incidence Angles", target + ".img");
    }
  }

  // The layover/shadow mask.
  const std::string mask = join_dir(tmp, "terrain_correct_mask");
  if (tc->save_terrcorr_layover_mask && !tc->geoloc_refine_only &&
      fileExists((mask + ".img").c_str())) {
    std::string source = mask;
    if (g->geocoding) {
      update_status("Geocoding layover mask...");
      qorPrintStatus("Geocoding layover mask...\n");
      const std::string geocoded = join_dir(tmp, "layover_mask_geocoded");
      // The mask holds class codes, which must not be blended: averaging 1 and 3 would produce 2,
      // a different class. Nearest neighbour keeps the codes, and cells outside the image get the
      // background 5.
      if (qor_geocode_from_proj_file(geo->projection, geo->force, RESAMPLE_NEAREST_NEIGHBOR,
                                     geo->height, datum, geo->pixel, nullptr, mask.c_str(),
                                     geocoded.c_str(), 5.0f) != 0)
        qorPrintError("geocoding layover mask (qor_geocode)\n");
      source = geocoded;
    }
    std::string target;
    if (is_dir(g->out_name)) {
      target = in_output_dir(cfg, "layover_mask");
      // Without import metadata the mask still gets a plain name in the directory, as only the
      // prefix is lost.
      if (target.empty())
        target = join_dir(g->out_name, "layover_mask");
    } else {
      target = take(appendToBasename(g->out_name, "_layover_mask"));
    }
    if (g->export_) {
      update_status("Exporting layover mask...");
      qorPrintStatus("Exporting layover mask...\n");
      meta_parameters *meta = meta_read(source.c_str());
      // The exporter takes a list of band names; one slot is filled and the rest stay null. The
      // name is duplicated because the metadata that owns it is freed before the export.
      char *bands[50] = {nullptr};
      bands[0] = STRDUP(meta->general->bands);
      meta_free(meta);
      const std::string tif = take(appendExt(target.c_str(), ".tif"));
      // TRUNCATE keeps the small class codes as they are, so that they can index the look-up
      // table.
      const int result = qor_export_bands(export_format_t::GEOTIFF, TRUNCATE, 1, 0, 0, "layover_mask.lut",
                                          source.c_str(), tif.c_str(), bands, nullptr, nullptr);
      // Released before the result is tested, because the error call does not return.
      FREE(bands[0]);
      if (result != 0)
        qorPrintError("exporting layover mask (qor_export)\n");
      target = tif;
    } else {
      move_pair(source, target);
      target += ".img";
    }
    list_intermediate(cfg, "Layover/Shadow Mask", target);
  }
}

} // namespace qor_run
