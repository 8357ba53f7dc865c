// The geocoding entry points: one product through the geocoder, with the
// bands chosen by index or name, UTM from the scene, or a projection file.

#include "qor_geocode.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "band_names.h"
#include "qor.h"

// Narrows a geocoding request down to a single call of the mosaicking code with one input. The UTM
// and projection-file entries only prepare projection parameters and hand over to qor_geocode,
// which reads the input's metadata to turn the band identifier into an index or a request for all
// bands. That goes through qor_geocode_ext, which wraps the input name in a list of one.
int qor_geocode_ext(project_parameters_t *pps, projection_type_t proj_type, int force,
                    resample_method_t resample_method, double average_height, datum_type_t datum,
                    double pixel_size, int multiband, int band_num, const char *in_base_name,
                    const char *out_base_name, float background, int save_line_sample_mapping) {
  std::string input = in_base_name;
  char *names[2] = {input.data(), nullptr};
  return qor_mosaic(pps, proj_type, force, resample_method, average_height, datum, UNKNOWN_SPHEROID,
                    pixel_size, multiband, band_num, names, out_base_name, background, -999, 999,
                    -999, 999, "OVERLAY", save_line_sample_mapping);
}

// Geocodes one band when band_id names one, and all bands when it is null, empty or "all" in any
// letter case. The metadata is read here only for the band names and count; the geocoding call
// gets the base name again.
int qor_geocode(project_parameters_t *pps, projection_type_t proj_type, int force,
                resample_method_t resample_method, double average_height, datum_type_t datum,
                double pixel_size, const char *band_id, const char *in_base_name,
                const char *out_base_name, float background, int save_line_sample_mapping) {
  constexpr int kMaxBands = 50;
  std::unique_ptr<char, decltype(&std::free)> meta_name(appendExt(in_base_name, ".meta"),
                                                        std::free);
  meta_parameters *meta = meta_read(meta_name.get());
  // Copied because the band lookups below come after the metadata is freed.
  std::string bands = meta->general->bands;
  const int count = meta->general->band_count;
  meta_free(meta);
  if (count > kMaxBands)
    qorPrintWarning("Data contains too many bands (%d)\nqor_geocode cannot geocode more than %d "
                    "bands\n",
                    count, kMaxBands);
  if (count < 1)
    qorPrintError("Invalid band_count in metadata (%d bands)\n", count);
  std::string id = band_id ? band_id : "";
  // The upper-case copy serves only the test for ALL; the band lookup gets the identifier as the
  // caller wrote it.
  std::string upper = id;
  // toupper is undefined for negative values, which a plain char above 127 can have, so each
  // character goes through unsigned char.
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!id.empty() && upper != "ALL") {
    int band = get_band_number(bands.c_str(), count, id.c_str());
    // Accepted indexes run from 0 to 49; a negative lookup result stops here as well.
    if (band < 0 || band >= kMaxBands)
      qorPrintError("Selected band number out of range\n");
    int ret =
        qor_geocode_ext(pps, proj_type, force, resample_method, average_height, datum, pixel_size,
                        0, band, in_base_name, out_base_name, background, save_line_sample_mapping);
    if (ret != 0)
      qorPrintError("Failed to geocode band number 01\n");
    return ret;
  }
  // With the multiband flag at 1, the band number is passed as 0 instead of a chosen index.
  int ret =
      qor_geocode_ext(pps, proj_type, force, resample_method, average_height, datum, pixel_size, 1,
                      0, in_base_name, out_base_name, background, save_line_sample_mapping);
  if (ret != 0) {
    // The name is owned here and may be null, which must not reach the %s below.
    std::unique_ptr<char, decltype(&std::free)> first(get_band_name(bands.c_str(), count, 0),
                                                      std::free);
    qorPrintError("Failed to geocode band %s\n", first ? first.get() : "");
  }
  return 0;
}

int qor_geocode_utm(resample_method_t resample_method, double average_height, datum_type_t datum,
                    double pixel_size, const char *band_id, const char *in_base_name,
                    const char *out_base_name, float background) {
  project_parameters_t pps{};
  // The initialiser above leaves zeros, which would pass for real values such as latitude 0, so
  // the fields set here are marked as unset instead.
  pps.utm.zone = META_UNSET_INT;
  pps.utm.lat0 = NAN;
  pps.utm.lon0 = NAN;
  pps.utm.false_easting = NAN;
  pps.utm.false_northing = NAN;
  pps.utm.scale_factor = NAN;
  return qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, resample_method, average_height, datum,
                     pixel_size, band_id, in_base_name, out_base_name, background, 0);
}

// Takes the projection type and its parameters from a file. The datum argument is handed to the
// parser by address, so the file can replace the caller's value. The spheroid is received only
// because the parser returns one; it is not passed on.
int qor_geocode_from_proj_file(const char *projection_file, int force,
                               resample_method_t resample_method, double average_height,
                               datum_type_t datum, double pixel_size, const char *band_id,
                               const char *in_base_name, const char *out_base_name,
                               float background) {
  project_parameters_t pps{};
  projection_type_t proj_type;
  spheroid_type_t spheroid;
  char *err = nullptr;
  if (!parse_proj_args_file(projection_file, &pps, &proj_type, &datum, &spheroid, &err)) {
    // The message is copied so that the parser's buffer can be freed before the error is reported;
    // a failure without a message gives an empty text.
    std::string text = err ? err : "";
    std::free(err);
    qorPrintError("%s", text.c_str());
  }
  return qor_geocode(&pps, proj_type, force, resample_method, average_height, datum, pixel_size,
                     band_id, in_base_name, out_base_name, background, 0);
}
