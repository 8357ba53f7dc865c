// The run's thumbnail side product: a small PNG of the first result and,
// but for look-up-table thumbnails and UAVSAR products, its KML overlay.

#include "band_names.h"
#include "config_internal.h"
#include "export.h"
#include "meta_read.h"
#include "qor.h"
#include "resample.h"
#include "run_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qor_run {

namespace {

// Lets a unique_ptr release metadata through meta_free, so the early returns below need no cleanup
// of their own.
struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// Band names of a product in BAND_NAME_SLOTS slots (owned texts), for the
// exporter.
struct BandSlots {
  // The slots point into the texts of `names`, so they hold only while those strings are neither
  // reassigned nor moved; whoever changes a name must set its slot again. A copy of the struct
  // would still point into the original.
  std::vector<std::string> names;
  std::vector<char *> slots = std::vector<char *>(BAND_NAME_SLOTS, nullptr);
  // Splits a comma-separated list into `count` names: "HH,HV" with 2 gives "HH" and "HV", and with
  // 3 the third is empty. Names past BAND_NAME_SLOTS are dropped, and unused slots stay null.
  explicit BandSlots(const char *list, int count) {
    std::string rest = list ? list : "";
    for (int i = 0; i < count && i < BAND_NAME_SLOTS; ++i) {
      const std::size_t comma = rest.find(',');
      names.push_back(rest.substr(0, comma));
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    // The pointers are taken only after the last push_back, since growing the vector moves the
    // strings and would leave earlier pointers dangling.
    for (std::size_t i = 0; i < names.size(); ++i)
      slots[i] = names[i].data();
  }
  char **data() { return slots.data(); }
};

// Frees a list of names and its texts; a null list is accepted, so it can follow an export that
// returned no names.
void free_names(char **names, int count) {
  if (!names)
    return;
  for (int i = 0; i < count; ++i)
    FREE(names[i]);
  FREE(names);
}

void overlay(convert_config *cfg, const std::string &work, const std::string &kml) {
  // An image without any geolocation (no map projection, SAR geometry,
  // location block or transform) has no place on the globe: the thumbnail
  // stays, the overlay is left out instead of failing the run.
  {
    MetaPtr meta(meta_read((work + ".meta").c_str()));
    if (!meta || !(meta->projection || meta->sar || meta->location || meta->transform)) {
      qorPrintStatus("Skipping KML Overlay Generation: the image has no geolocation\n");
      return;
    }
  }
  // kml_overlay takes writable character buffers, so it gets terminated copies instead of the
  // strings' own storage.
  std::vector<char> in(work.begin(), work.end()), out(kml.begin(), kml.end());
  in.push_back('\0');
  out.push_back('\0');
  kml_overlay(in.data(), out.data(), 0);
  list_intermediate(cfg, "KML File", kml);
}

} // namespace

// Picks one of four routes: look-up table, optical true or false colour, single band, or the
// configured RGB bands. The first exports the full-size result and returns without an overlay; the
// others export a resampled work image, from which the overlay is also made.
void make_thumbnail(convert_config *cfg, const std::string &first_result) {
  const s_general *g = cfg->general;
  const s_export *ex = cfg->export_;
  qorPrintStatus("Generating Thumbnail image...\n");
  qorPrintStatus("Generating thumbnail from: %s\n", first_result.c_str());
  const sample_mapping_t scale = sample_mapping_of(ex->byte, false);
  if (first_result.empty())
    return;
  MetaPtr meta(meta_read(first_result.c_str()));
  if (!meta)
    qorPrintError("Cannot read the metadata of %s\n", first_result.c_str());
  const int type = meta->general->image_data_type;
  // A range test that relies on the order of the image type constants; a type added between the
  // two ends counts as polarimetric.
  const bool polarimetric = type >= POLARIMETRIC_SEGMENTATION && type <= POLARIMETRIC_T4_MATRIX;
  const bool uavsar = strcmp_case(meta->general->sensor, "UAVSAR") == 0;

  // The export section's table comes first. Only polarimetric data then falls back to the import
  // colormap and, after that, to the one in the metadata.
  std::string lut = ex->lut;
  if (lut.empty() && polarimetric) {
    if (cfg->import->polsarpro_colormap[0])
      lut = cfg->import->polsarpro_colormap;
    else if (meta->colormap && meta->colormap->look_up_table[0])
      lut = meta->colormap->look_up_table;
  }

  // The run's intermediates go into the configured folder itself (the run
  // works in a subfolder of it); the work image always lies in the run's
  // own folder, removed with it.
  const std::string base = take(get_basename(g->out_name));
  const std::string folder = take(get_dirname(g->tmp_dir));
  // With temporary directory "work/run1" and output "res/scene", kept intermediates give
  // "work/scene_thumb.png"; without them the file is "res/scene_thumb.png". An empty parent
  // becomes "." so that the path stays relative.
  const std::string kept = qor_config::join_dir(folder.empty() ? "." : folder, base);
  const std::string work = qor_config::join_dir(g->tmp_dir, base + "_thumb");
  const std::string out_base = take(stripExt(g->out_name));
  // Without intermediates the PNG lies beside the output: the run's folder
  // is removed at the end.
  const std::string thumb_png = g->intermediates ? kept + "_thumb.png" : out_base + "_thumb.png";
  const std::string kml = g->intermediates ? kept + "_overlay.kml" : out_base + "_overlay.kml";

  BandSlots all(meta->general->bands, meta->general->band_count);
  int outputs = 0;
  char **output_names = nullptr;
  if (ex->lut[0] || (polarimetric && !lut.empty())) {
    check_return(qor_export_bands(export_format_t::PNG, polarimetric ? MINMAX : TRUNCATE, 1, 0, 0,
                                  lut.c_str(), first_result.c_str(), thumb_png.c_str(), all.data(),
                                  &outputs, &output_names),
                 "exporting thumbnail (qor_export), using rgb look up table.\n");
    free_names(output_names, outputs);
    return;
  }

  // The longer side becomes 512 pixels and the shape is kept: 4096 by 2048 gives a factor of 0.125
  // and 512 by 256. A smaller image is enlarged, 256 giving a factor of 2. The constant is a
  // double so that the division is not an integer one.
  const double factor = 512.0 / std::max(meta->general->line_count, meta->general->sample_count);
  if (resample(first_result.c_str(), work.c_str(), factor, factor) != 0)
    qorPrintError("resampling data to thumbnail size (resample)\n");

  const bool optical = meta->optical != nullptr;
  if (!ex->rgb[0] && optical && (ex->truecolor || ex->falsecolor)) {
    // Four names are overwritten below, so the list must hold at least four entries.
    if (meta->general->band_count >= 4) {
      BandSlots colour(meta->general->bands, meta->general->band_count);
      const char *const true_bands[] = {"03", "02", "01"};
      const char *const false_bands[] = {"04", "03", "02"};
      for (int i = 0; i < 3; ++i)
        colour.names[i] = ex->truecolor ? true_bands[i] : false_bands[i];
      colour.names[3].clear();
      // Assigning a name can move its text, so the four slots are pointed at the new ones before
      // the export. True colour wins when both settings are on.
      for (int i = 0; i < 4; ++i)
        colour.slots[i] = colour.names[i].data();
      check_return(qor_export_bands(export_format_t::PNG, NONE, 1, ex->truecolor, ex->falsecolor,
                                    nullptr, work.c_str(), thumb_png.c_str(), colour.data(),
                                    &outputs, &output_names),
                   "exporting thumbnail (qor_export), color banded.\n");
      free_names(output_names, outputs);
    }
    overlay(cfg, work, kml);
    return;
  }

  if (!ex->rgb[0]) {
    MetaPtr work_meta(meta_read(work.c_str()));
    // Polarimetric data without a table is shown as one plain band. The changed metadata must be
    // written before the export, which reads it from the work image's file, and before the band
    // list is built from it.
    if (polarimetric) {
      work_meta->general->image_data_type = BROWSE_IMAGE;
      work_meta->general->band_count = 1;
      meta_write(work_meta.get(), (work + ".meta").c_str());
    }
    BandSlots bands(work_meta->general->bands, work_meta->general->band_count);
    check_return(qor_export_bands(export_format_t::PNG, scale, 0, 0, 0, nullptr, work.c_str(),
                                  thumb_png.c_str(), bands.data(), &outputs, &output_names),
                 "exporting thumbnail data file (qor_export)\n");
    const std::string first = bands.names.empty() ? "" : bands.names[0];
    std::string target;
    // UAVSAR thumbnails keep the name the exporter chose, as the target then equals the current
    // name and the rename is skipped. Others get the first band in the name, such as
    // "scene_thumb_HH.png".
    if (uavsar)
      target = outputs > 0 ? output_names[0] : "";
    else if (g->intermediates)
      target = kept + "_thumb_" + first + ".png";
    else
      target = out_base + "_thumb_" + first + ".png";
    if (outputs > 0 && !target.empty() && target != output_names[0])
      fileRename(output_names[0], target.c_str());
    free_names(output_names, outputs);
    if (uavsar)
      qorPrintStatus("Skipping KML Overlay Generation for UAVSAR\n");
    else
      overlay(cfg, work, kml);
    return;
  }

  char *red = nullptr, *green = nullptr, *blue = nullptr;
  if (split3(ex->rgb, &red, &green, &blue, ',')) {
    int found = 0;
    // The bands are looked up in the full-size result but exported from the work image, which
    // relies on resampling keeping the band names.
    char **channels = find_bands(first_result.c_str(), 1, red, green, blue, &found);
    if (found > 0)
      check_return(qor_export_bands(export_format_t::PNG, scale, 1, 0, 0, nullptr, work.c_str(),
                                    thumb_png.c_str(), channels, &outputs, &output_names),
                   "exporting thumbnail data file (qor_export), banded\n");
    free_names(output_names, outputs);
    // The channel list is freed over all its BAND_NAME_SLOTS entries, not just the `found` ones.
    free_names(channels, BAND_NAME_SLOTS);
    FREE(red);
    FREE(green);
    FREE(blue);
  }
  if (uavsar)
    qorPrintStatus("Skipping KML Overlay Generation for UAVSAR\n");
  else
    overlay(cfg, work, kml);
}

} // namespace qor_run
