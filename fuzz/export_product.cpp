// The export of a product from outside (qor_export, the workflow's export,
// qor_export -format kml and qor_kml_overlay): the writers read the
// product's ".meta" and ".img" as a user hands them. The first input byte
// picks the format (its value modulo 12: GeoTIFF, TIFF, JPEG, PGM, PNG, PNG
// with transparency, PNG for Google Earth, ENVI, PolSARpro, HDF5, netCDF,
// the KML overlay with its KMZ), the byte scaling (the next factor of 6) and
// true or false colour (what is left); the ".meta" text, the raster and an
// optional band list ("HH,HV,VV", given as the bands to export, in colour
// when it names three; the overlay's band or colour channels) follow, cut at
// lines "--".

#include "fuzz_support.h"
#include "support/hdf5_fresh.h"

#include "export.h"
#include "qor.h"
#include "qor_convert.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array kFormats = {
    export_format_t::GEOTIFF, export_format_t::TIFF,   export_format_t::JPEG,
    export_format_t::PGM,     export_format_t::PNG,    export_format_t::PNG_ALPHA,
    export_format_t::PNG_GE,  export_format_t::ENVI,   export_format_t::POLSARPRO,
    export_format_t::HDF5,    export_format_t::NETCDF, export_format_t::KML};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string share = [] {
    const std::string dir = qor_fuzz::scratch_share_dir({"look_up_tables"});
    // The colours of an interferogram's phase; the overlay's projection and
    // the column catalogue of its KML.
    qor_fuzz::link_share_files({"look_up_tables/interferogram.lut",
                                "projections/equi_rectangular/equi_rectangular_world.proj",
                                "header.lst", "quorvane_settings.cfg"});
    return dir;
  }();
  static const std::string out_dir = qor_fuzz::scratch_subdir("out");
  if (size < 1)
    return 0;
  qor_fuzz::fresh_hdf5_library();
  const export_format_t format = kFormats[data[0] % kFormats.size()];
  const unsigned rest = data[0] / kFormats.size();
  const auto mapping = static_cast<sample_mapping_t>(1 + rest % 6);
  const int true_color = rest / 6 == 1, false_color = rest / 6 == 2;
  std::string_view parts[3];
  qor_fuzz::split_input(data + 1, size - 1, parts, 3);
  const std::string meta = qor_fuzz::write_file("in.meta", parts[0]);
  qor_fuzz::write_file("in.img", parts[1]);
  const std::string base = meta.substr(0, meta.size() - 5);

  // The band list: up to 50 names, as the export takes them.
  std::vector<std::string> names;
  for (std::string_view list = parts[2]; !list.empty() && names.size() < 50;) {
    const std::size_t comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  std::vector<char *> band_names(50, nullptr);
  for (std::size_t i = 0; i < names.size(); ++i)
    band_names[i] = names[i].data();
  const int rgb = names.size() == 3;

  qor_fuzz::guarded([&] {
    if (format == export_format_t::KML) {
      const std::string list(parts[2]);
      kml_overlay_ext(base.c_str(), (out_dir + "/out").c_str(), 8, 0, nullptr,
                      rgb ? list.c_str() : nullptr, nullptr,
                      names.size() == 1 ? names[0].c_str() : nullptr, 1);
      return;
    }
    int count = 0;
    char **outputs = nullptr;
    qor_export_bands(format, mapping, rgb, true_color, false_color, nullptr, base.c_str(),
                     (out_dir + "/out").c_str(), names.empty() ? nullptr : band_names.data(),
                     &count, &outputs);
    for (int i = 0; i < count; ++i)
      FREE(outputs[i]);
    FREE(outputs);
  });
  qor_fuzz::clear_scratch({"out"});
  return 0;
}
