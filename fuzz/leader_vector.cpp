// CEOS and STF products through the vector converters. The first input byte
// picks the product: even, a CEOS leader and (after a line "--") its data
// file, through the metadata converters to CSV, shapefile and KML and
// through leader2meta; odd, an STF raw data file and (after "--") its
// parameter file, to KML.

#include "fuzz_support.h"

#include "../src/vector/meta/meta_convert_internal.h"
#include "qor_vector.h"

#include <shapefil.h>

#include <cstdlib>
#include <string>

namespace {

// Sends one product through the metadata converters, using a fixed field list that picks the
// metadata entries to export. The scratch directory outlasts a single input, so each branch first
// removes the other product's files, and the outputs are deleted at the end. The leader branch
// runs four guarded conversions on the same files and checks two of the results by reading them
// back; the STF branch runs only the KML conversion.
constexpr const char kCatalogue[] =
    "[META]\n"
    "meta.general.basename = STRING\nmeta.general.sensor = STRING\n"
    "meta.general.image_data_type = STRING\nmeta.general.acquisition_date = STRING\n"
    "meta.general.orbit_direction = STRING\nmeta.general.line_count = INTEGER\n"
    "meta.sar.image_type = STRING\nmeta.sar.look_count = INTEGER\n"
    "meta.sar.range_doppler_coefficients = DOUBLE\nmeta.optical.correction_level = STRING\n"
    "meta.transform.x = DOUBLE\nmeta.projection.type = STRING\n"
    "meta.projection.startX = DOUBLE\nmeta.projection.param.utm.zone = INTEGER\n"
    "meta.state.vector_count = INTEGER\nmeta.state.vectors = DOUBLE\n"
    "meta.location.lat_start_near_range = DOUBLE\nmeta.location.lon_end_far_range = DOUBLE\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  // Written on the first non-empty input only and reused afterwards, so the cleanup below must
  // leave header.lst alone. The size drops the literal's closing NUL, which keeps it out of the
  // text file.
  static const std::string catalogue = qor_fuzz::write_file(
      "header.lst", reinterpret_cast<const uint8_t *>(kCatalogue), sizeof kCatalogue - 1);
  const bool stf = data[0] & 1;
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string csv = dir + "/out.csv", kml = dir + "/out.kml", shp = dir + "/out",
                    meta = dir + "/out.meta";
  if (stf) {
    // Both products share the base name "scene", so a leader pair left by an earlier input would
    // otherwise lie beside this one.
    qor_fuzz::remove_file("scene.L");
    qor_fuzz::remove_file("scene.D");
    qor_fuzz::write_parts(data + 1, size - 1, {"scene", "scene.par"});
    const std::string par = dir + "/scene.par";
    qor_fuzz::guarded([&] {
      vector_convert_config *cfg = init_fill_vector_convert_config();
      std::snprintf(cfg->header_file, sizeof cfg->header_file, "%s", catalogue.c_str());
      meta2kml(par.c_str(), kml.c_str(), static_cast<int>(vector_format::STF), cfg);
      FREE(cfg);
    });
  } else {
    qor_fuzz::remove_file("scene");
    qor_fuzz::remove_file("scene.par");
    std::string_view parts[2];
    qor_fuzz::split_input(data + 1, size - 1, parts, 2);
    const std::string leader = qor_fuzz::write_file("scene.L", parts[0]);
    // With no second part the data file has to be absent, not empty or left over from an earlier
    // input, so that the leader is converted on its own.
    if (parts[1].empty())
      qor_fuzz::remove_file("scene.D");
    else
      qor_fuzz::write_file("scene.D", parts[1]);
    const int format = static_cast<int>(vector_format::LEADER);
    qor_fuzz::guarded([&] {
      vector_detail::meta2csv_ext(leader.c_str(), csv.c_str(), 0, format, catalogue.c_str());
    });
    qor_fuzz::guarded([&] {
      vector_detail::meta2shape_ext(leader.c_str(), shp.c_str(), 0, format, catalogue.c_str());
      // One leader describes one product, so a conversion that returns must have left a readable
      // attribute table with exactly one record; zero or two records abort the run.
      DBFHandle dbase = DBFOpen((shp + ".dbf").c_str(), "rb");
      if (!dbase || DBFGetRecordCount(dbase) != 1)
        std::abort();
      DBFClose(dbase);
    });
    qor_fuzz::guarded([&] {
      vector_convert_config *cfg = init_fill_vector_convert_config();
      std::snprintf(cfg->header_file, sizeof cfg->header_file, "%s", catalogue.c_str());
      meta2kml(leader.c_str(), kml.c_str(), format, cfg);
      FREE(cfg);
    });
    qor_fuzz::guarded([&] {
      // The order matters: the .meta file written here is the input of the read that follows,
      // which tests that the writer's output can be parsed again.
      leader2meta(leader.c_str(), meta.c_str(), 0);
      meta_free(meta_read(meta.c_str()));
    });
  }
  // Removes the outputs of both branches, so the table check above cannot pass on a file from an
  // earlier input.
  for (const char *name :
       {"out.csv", "out.kml", "out.shp", "out.shx", "out.dbf", "out.prj", "out.meta"})
    qor_fuzz::remove_file(name);
  return 0;
}
