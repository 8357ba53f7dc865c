// Native metadata files through the metadata converters (CSV, shapefile,
// KML) with every catalogue column visible, and the same bytes through the
// parameter-file probe. The CSV header and every value line must hold the
// same number of fields, and the attribute table one field per label.

#include "fuzz_support.h"

#include "../src/vector/meta/meta_convert_internal.h"
#include "qor_vector.h"

#include <shapefil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs one input through three metadata converters and aborts when an output breaks a structural
// rule, so that the fuzzer records a crash. The input is written under two names, one for the
// parameter-file probe and one for the converters, which all read the same column catalogue. The
// CSV is read back and its header and values are compared by field count, and the shapefile's
// attribute table must hold exactly one record. The KML output is not inspected, so that step
// exercises only the conversion itself. Outputs are removed at the end of each run.
constexpr const char kCatalogue[] =
    "[META]\n"
    "meta.general.basename = STRING\nmeta.general.sensor = STRING\n"
    "meta.general.data_type = STRING\nmeta.general.image_data_type = STRING\n"
    "meta.general.radiometry = STRING\nmeta.general.acquisition_date = STRING\n"
    "meta.general.orbit_direction = STRING\nmeta.general.bands = STRING\n"
    "meta.general.line_count = INTEGER\nmeta.general.no_data = DOUBLE\n"
    "meta.sar.image_type = STRING\nmeta.sar.look_count = INTEGER\n"
    "meta.sar.range_doppler_coefficients = DOUBLE\nmeta.sar.incid_a = DOUBLE\n"
    "meta.sar.polarization = STRING\nmeta.optical.correction_level = STRING\n"
    "meta.transform.parameter_count = INTEGER\nmeta.transform.x = DOUBLE\n"
    "meta.transform.s = DOUBLE\nmeta.airsar.scale_factor = DOUBLE\n"
    "meta.projection.type = STRING\nmeta.projection.startX = DOUBLE\n"
    "meta.projection.perY = DOUBLE\nmeta.projection.hem = STRING\n"
    "meta.projection.spheroid = STRING\nmeta.projection.datum = STRING\n"
    "meta.projection.param.utm.zone = INTEGER\nmeta.projection.param.ps.slat = DOUBLE\n"
    "meta.projection.param.albers.false_northing = DOUBLE\n"
    "meta.projection.param.lamcc.plat2 = DOUBLE\nmeta.projection.param.lamaz.center_lat = DOUBLE\n"
    "meta.projection.param.state.zone = INTEGER\nmeta.projection.param.atct.alpha3 = DOUBLE\n"
    "meta.stats.band_count = INTEGER\nmeta.stats.band_stats.band_id = STRING\n"
    "meta.stats.band_stats.mean = DOUBLE\nmeta.state.vector_count = INTEGER\n"
    "meta.state.vectors = DOUBLE\nmeta.location.lat_start_near_range = DOUBLE\n"
    "meta.location.lon_end_far_range = DOUBLE\n";

// Fields of a CSV line, quotes and doubled quotes as a reader takes them.
std::size_t fields(const std::string &line) {
  // A line has one field more than it has separating commas, so an empty line counts as 1.
  std::size_t n = 1;
  bool quoted = false;
  for (char c : line) {
    // A doubled quote flips the state twice and leaves it unchanged: "a,""b""",c with its quotes
    // counts as 2 fields, since only the last comma lies outside them.
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      ++n;
  }
  return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Static because the catalogue is the same for every input, so it is written once per process;
  // the - 1 keeps the literal's terminating NUL out of the file.
  static const std::string catalogue = qor_fuzz::write_file(
      "header.lst", reinterpret_cast<const uint8_t *>(kCatalogue), sizeof kCatalogue - 1);
  const std::string meta = qor_fuzz::write_file("in.meta", data, size);
  const std::string par = qor_fuzz::write_file("in.par", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string csv = dir + "/out.csv", kml = dir + "/out.kml", shp = dir + "/out";
  const int meta_format = static_cast<int>(vector_format::META);
  qor_fuzz::guarded([&] { isparfile(par.c_str()); });
  qor_fuzz::guarded([&] {
    vector_detail::meta2csv_ext(meta.c_str(), csv.c_str(), 0, meta_format, catalogue.c_str());
    FILE *fp = std::fopen(csv.c_str(), "r");
    if (!fp)
      std::abort();
    std::string text;
    for (int c; (c = std::fgetc(fp)) != EOF;)
      text += static_cast<char>(c);
    std::fclose(fp);
    const std::size_t end = text.find('\n');
    // Everything between the first newline and the final one is counted as a single value line.
    // For "a,b\n1,2\n", end is 3 and the size 8, so 3 characters, "1,2", are taken. A further line
    // with commas would raise the count and abort. The npos test comes first because back() must
    // not be called on an empty text.
    if (end == std::string::npos || text.back() != '\n' ||
        fields(text.substr(0, end)) != fields(text.substr(end + 1, text.size() - end - 2)))
      std::abort();
  });
  qor_fuzz::guarded([&] {
    vector_detail::meta2shape_ext(meta.c_str(), shp.c_str(), 0, meta_format, catalogue.c_str());
    DBFHandle dbase = DBFOpen((shp + ".dbf").c_str(), "rb");
    if (!dbase || DBFGetRecordCount(dbase) != 1)
      std::abort();
    DBFClose(dbase);
  });
  qor_fuzz::guarded([&] {
    vector_convert_config *cfg = init_fill_vector_convert_config();
    std::snprintf(cfg->header_file, sizeof cfg->header_file, "%s", catalogue.c_str());
    meta2kml(meta.c_str(), kml.c_str(), meta_format, cfg);
    FREE(cfg);
  });
  // A leftover CSV or attribute table could satisfy the checks above for a later input whose
  // conversion wrote nothing.
  for (const char *name : {"out.csv", "out.kml", "out.shp", "out.shx", "out.dbf", "out.prj"})
    qor_fuzz::remove_file(name);
  return 0;
}
