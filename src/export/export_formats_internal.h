#ifndef QOR_EXPORT_FORMATS_INTERNAL_H
#define QOR_EXPORT_FORMATS_INTERNAL_H
// Pieces shared by the ENVI, PolSARpro, netCDF and HDF5 writers: number
// texts, path joining, the band list of an export, the descriptive texts of
// netCDF and HDF5 files, their map projection texts and the geolocation fit.

#include "export_formats.h"
#include "export_internal.h"

#include <optional>
#include <string>
#include <vector>

namespace export_detail {

// Locale-independent fixed-point text ("%.*f").
std::string fixed_text(double value, int precision);
// Shortest text that reads back as the same double.
std::string number_text(double value);

// "a/b": a trailing separator of a is not doubled.
std::string join_path(const std::string &dir, const std::string &name);

// The product's band names (a missing name reads "???").
std::vector<std::string> product_bands(const meta_parameters *meta);

// The bands an export writes: the caller's list (null-terminated, at most 50
// names) or every band of the product, each with its position in the
// product. A name the product lacks, a repeated band, a complex product or
// an empty product ends the process before any file is written.
struct ExportBand {
  std::string name;
  int index;
};
std::vector<ExportBand> export_bands(const meta_parameters *meta, char **band_names);

// Map projected in the sense of the netCDF and HDF5 files: a projection
// block of any type but the ScanSAR frame.
bool has_map_grid(const meta_parameters *meta);

// Descriptive texts of the netCDF and HDF5 files.
std::string title_text(const meta_parameters *meta);
std::string source_text(const meta_parameters *meta);
std::string comment_text(const meta_parameters *meta);
std::string references_text();
// "Thu Dec 17 23:12:01 2026" in UTC.
std::string utc_time_text();
std::string band_long_name(const meta_parameters *meta);
std::string band_units_description(const meta_parameters *meta);
// The fill value of the band variables of the netCDF and HDF5 files: the
// product's own no-data value (NaN for a NaN no-data value), so that
// readers take exactly the product's no-data pixels for fill; none when the
// product has no no-data value.
std::optional<float> band_fill_value(const meta_parameters *meta);
// Seconds since 1900-01-01 of the acquisition date (NaN when unset).
double acquisition_seconds(const meta_parameters *meta);

// projection_texts (export.h) gives the PROJ and ESRI texts of a record.

// Latitude and longitude of every pixel from a least-squares cubic surface
// through a 16 x 16 grid of geolocated points (longitudes unwrapped around
// the first pixel's, results wrapped to [-180, 180)); images under 4 lines
// or samples are geolocated pixel by pixel; a record without any geometry
// gives fill values (-999) with a warning. Map-projected products are
// geolocated at pixel centres (line + 0.5, sample + 0.5).
class GeolocationFit {
public:
  GeolocationFit(const meta_parameters *meta, int lines, int samples);
  // Rows [first, first + count) into lat and lon (count x samples each);
  // either may be null. Each value is computed alone, so a block's values
  // do not depend on which other blocks or outputs are computed with it.
  void rows(int first, int count, float *lat, float *lon) const;
  // Whether rows() only reads the fit, so that several threads may call it
  // at once (it geolocates pixel by pixel otherwise).
  bool rows_concurrent() const { return !per_pixel_; }

private:
  const meta_parameters *meta_;
  int lines_, samples_;
  double offset_;
  bool per_pixel_ = false;
  bool unlocated_ = false; // no geometry: fill values
  double lon_ref_ = 0.0;
  double lat_c_[11] = {}, lon_c_[11] = {};
};

// Rows written at once by the netCDF and HDF5 writers.
constexpr int kBlockRows = 100;

} // namespace export_detail

#endif // QOR_EXPORT_FORMATS_INTERNAL_H
