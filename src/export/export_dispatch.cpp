// The export entry: names the output by format, hands the product to the
// format's writer, adds the interferogram colour rendering and the InSAR or
// DEM side file, and reports the files written.

#include "export.h"

#include "export_formats.h"
#include "export_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "raster_lines.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes over a heap string from the C helpers: the text is copied, the original is freed here, and
// null becomes an empty string. The caller must not use or free the pointer afterwards.
std::string owned(char *text) {
  std::string s = text ? text : "";
  FREE(text);
  return s;
}

// The second test is a range check, so it depends on the enum order: every value from
// POLARIMETRIC_C2_MATRIX to POLARIMETRIC_STOKES_MATRIX counts, both ends included. A type inserted
// between them is accepted without any change here.
bool is_matrix_or_decomposition(int t) {
  return t == POLARIMETRIC_DECOMPOSITION ||
         (t >= POLARIMETRIC_C2_MATRIX && t <= POLARIMETRIC_STOKES_MATRIX);
}

// Separates the formats written through export_band_image from those with a writer of their own in
// the switch of qor_export_bands. A new raster format has to be added here as well as in that
// switch, or its image step is skipped.
bool raster_format(export_format_t f) {
  switch (f) {
  case export_format_t::GEOTIFF:
  case export_format_t::TIFF:
  case export_format_t::JPEG:
  case export_format_t::PGM:
  case export_format_t::PNG:
  case export_format_t::PNG_ALPHA:
  case export_format_t::PNG_GE:
    return true;
  default:
    return false;
  }
}

// Frees the first n strings and then the array itself. A null list is accepted because some export
// paths never fill one in.
void free_list(int n, char **list) {
  if (!list)
    return;
  for (int i = 0; i < n; ++i)
    FREE(list[i]);
  FREE(list);
}

} // namespace

// Returns 0 when it reaches the end. The list of written files passes to the caller only if both
// noutputs and output_names are given; otherwise it is freed here.
int qor_export_bands(export_format_t format, sample_mapping_t sample_mapping, int rgb,
                     int true_color, int false_color, const char *look_up_table_name,
                     const char *in_base_name, const char *final_output_name, char **band_names,
                     int *noutputs, char ***output_names) {
  qorPrintStatus("Exporting ...\n");
  const std::string meta_name = owned(appendExt(in_base_name, ".meta"));
  const std::string data_name = owned(appendExt(in_base_name, ".img"));
  export_detail::MetaPtr md(meta_read(meta_name.c_str()));
  // Every writer sizes its buffers from the record: a raster that is not the
  // size the record gives (or a record without a size) is refused first.
  meta_require_raster_size(md.get(), data_name.c_str(), true);
  // An RGB stack is exported in colour whatever the caller asked for; only the PGM case below
  // clears the flag again.
  if (md->general->image_data_type == RGB_STACK)
    rgb = 1;
  const bool bare = is_matrix_or_decomposition(md->general->image_data_type);
  // A request the export cannot write is refused before anything exists,
  // never answered with success and no file.
  if (format == export_format_t::KML)
    qorPrintError("The export writes no KML: a KML overlay (the product as a PNG with the KML that "
                  "places it) is made by qor_export -format kml or qor_kml_overlay.\n");
  if (!raster_format(format) && format != export_format_t::ENVI &&
      format != export_format_t::ESRI && format != export_format_t::POLSARPRO &&
      format != export_format_t::HDF5 && format != export_format_t::NETCDF)
    qorPrintError("Unknown export format code %d.\n", static_cast<int>(format));

  // Every file is written in a private folder beside the output and moved
  // into place when complete: a failed or interrupted export leaves the
  // earlier output as it was.
  OutputStage stage(final_output_name);
  if (!stage.ok())
    qorPrintError("Cannot write the output %s:\n%s\n", final_output_name, stage.error().c_str());
  // From here on the writers get the staged path, not the final one. The pointer borrows its text
  // from stage, so stage has to outlive each use of it.
  const char *output_name = stage.staged().c_str();

  std::string name;
  // The ENVI and ESRI writers are not handed count and list, so for them these stay 0 and null,
  // which the loops and free_list below accept.
  int count = 0;
  char **list = nullptr;
  switch (format) {
  case export_format_t::GEOTIFF:
  case export_format_t::TIFF:
    // Matrix and decomposition products pass the staged name on without an extension; other
    // products have .tif or .tiff settled here.
    name = bare ? output_name : export_detail::name_with_ext(output_name, ".tif", ".tiff");
    break;
  case export_format_t::JPEG:
    name = bare ? output_name : export_detail::name_with_ext(output_name, ".jpg", ".jpeg");
    break;
  case export_format_t::PGM:
    name = bare ? output_name : export_detail::name_with_ext(output_name, ".pgm", nullptr);
    if (rgb || true_color || false_color ||
        md->general->image_data_type == POLARIMETRIC_SEGMENTATION)
      qorPrintWarning("Greyscale PGM output is not compatible with color options:\n(RGB, True "
                      "Color, False Color, color look-up tables, PolSARpro\nclassifications, etc) "
                      " ...\nDefaulting to producing separate greyscale PGM files for available "
                      "bands.\n");
    // Clearing all three flags makes the warning true: export_band_image below then sees no colour
    // request, even for an RGB stack.
    rgb = true_color = false_color = 0;
    break;
  case export_format_t::PNG:
  case export_format_t::PNG_ALPHA:
  case export_format_t::PNG_GE:
    name = bare ? output_name : export_detail::name_with_ext(output_name, ".png", nullptr);
    break;
  case export_format_t::ENVI:
    name = owned(appendExt(output_name, ".bsq"));
    export_as_envi(meta_name.c_str(), data_name.c_str(), name.c_str());
    break;
  case export_format_t::ESRI:
    name = owned(appendExt(output_name, ".esri"));
    export_as_esri(meta_name.c_str(), data_name.c_str(), name.c_str());
    break; // export_as_esri refuses the format; no fall-through to PolSARpro
  case export_format_t::POLSARPRO:
    name = output_name;
    export_polsarpro(meta_name.c_str(), data_name.c_str(), name.c_str(), &count, &list);
    break;
  case export_format_t::HDF5:
  case export_format_t::NETCDF: {
    // The writers add their extension in place.
    std::vector<char> buffer(std::strlen(output_name) + 8, '\0');
    // The terminator is not copied; the zero-filled buffer supplies it. With 8 spare bytes, a
    // 10-character name gets 18 bytes: 10 for the name, up to 7 for the added extension and 1 for
    // the terminator.
    std::memcpy(buffer.data(), output_name, std::strlen(output_name));
    if (format == export_format_t::HDF5)
      export_hdf(meta_name.c_str(), data_name.c_str(), buffer.data(), band_names, &count, &list);
    else
      export_netcdf(meta_name.c_str(), data_name.c_str(), buffer.data(), band_names, &count, &list);
    // Read back after the writer has run, so that the side file name below is derived from the
    // name with its extension.
    name = buffer.data();
    break;
  }
  default:
    break;
  }
  if (!name.empty() && raster_format(format))
    export_band_image(meta_name.c_str(), data_name.c_str(), name.c_str(), sample_mapping,
                      band_names, rgb, true_color, false_color, look_up_table_name, format, &count,
                      &list);

  if (raster_format(format) && strstr_case(md->general->bands, "INTERFEROGRAM_PHASE"))
    write_insar_rgb(format, meta_name.c_str(), data_name.c_str(), name.c_str());

  // InSAR data takes precedence when the record holds both blocks, and the same test picks the
  // text and its writer, so the two always match. An output scene.tif gets the side file
  // scene.xml. That file is not added to list, so the report does not count it.
  if (!name.empty() && (md->insar || md->dem)) {
    const std::string side = owned(stripExt(name.c_str())) + ".xml";
    char *text = md->insar ? get_insar_xml_string(md.get(), 0) : get_dem_xml_string(md.get(), 0);
    if (md->insar)
      write_insar_xml_to_file(side.c_str(), text);
    else
      write_dem_xml_to_file(side.c_str(), text);
    FREE(text);
  }

  // The writers recorded staged paths. Each is replaced by its final path, as a fresh heap copy,
  // so the entries can still be released with FREE.
  for (int i = 0; i < count; ++i) {
    const std::string final_name = stage.final_of(list[i]);
    FREE(list[i]);
    list[i] = STRDUP(final_name.c_str());
  }
  // Commit comes after the images, the interferogram rendering and the side file, so that they are
  // moved into place together, and before any success is reported.
  if (!stage.commit())
    qorPrintError("Cannot put the exported files in place:\n%s\n", stage.error().c_str());

  // Ownership moves to the caller here, who must free each string and then the array.
  if (noutputs && output_names) {
    qorPrintStatus("\n\nExport complete.\nGenerated %d output file%s:\n", count,
                   count == 1 ? "" : "s");
    for (int i = 0; i < count; ++i)
      qorPrintStatus("  %s\n", list[i]);
    qorPrintStatus("\n");
    *noutputs = count;
    *output_names = list;
  } else {
    free_list(count, list);
  }
  qorPrintStatus("Export successful!\n\n");
  return 0;
}

// Plain export: no colour flags, no look-up table and no band selection. The null list arguments
// mean the file names are freed, not returned.
int qor_export(export_format_t format, sample_mapping_t sample_mapping, const char *in_base_name,
               const char *output_name) {
  return qor_export_bands(format, sample_mapping, 0, 0, 0, nullptr, in_base_name, output_name,
                          nullptr, nullptr, nullptr);
}

// Sets rgb to 1 along with the table name, so a PGM request draws the colour warning and falls
// back to greyscale.
int qor_export_with_lut(export_format_t format, sample_mapping_t sample_mapping,
                        const char *look_up_table_name, const char *in_base_name,
                        const char *output_name) {
  return qor_export_bands(format, sample_mapping, 1, 0, 0, look_up_table_name, in_base_name,
                          output_name, nullptr, nullptr, nullptr);
}

void write_insar_rgb(export_format_t format, const char *meta_name, const char *data_name,
                     const char *output_name) {
  // The phase band as the product spells it, so that a lower-case name is
  // found in the band list.
  export_detail::MetaPtr md(meta_read(meta_name));
  const char *at = strstr_case(md->general->bands, "INTERFEROGRAM_PHASE");
  // Copies only the 19 characters of the match, in the product's own case: from
  // "Interferogram_Phase,COHERENCE" it takes "Interferogram_Phase". Without a match the upper-case
  // name is used.
  std::string phase =
      at ? std::string(at, std::strlen("INTERFEROGRAM_PHASE")) : std::string("INTERFEROGRAM_PHASE");
  char *bands[50] = {};
  bands[0] = STRDUP(phase.c_str());
  int n = 0;
  char **list = nullptr;
  // The colour comes from the look-up table alone; the three colour flags stay 0 and the samples
  // are mapped with MINMAX.
  export_band_image(meta_name, data_name, output_name, MINMAX, bands, 0, 0, 0, "interferogram.lut",
                    format, &n, &list);
  FREE(bands[0]);
  // The names are dropped here, so these files do not appear in the count or list that
  // qor_export_bands reports.
  free_list(n, list);
}
