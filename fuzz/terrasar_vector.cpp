// TerraSAR-X annotations through the vector converters: the first byte of
// the input picks one (CSV of the catalogue's "META" columns, shapefile, KML
// or the native metadata file), the rest is the annotation, so that each
// input is parsed once. The CSV's two rows must hold the same number of
// fields, the attribute table one record.

#include "fuzz_support.h"

#include "../src/vector/meta/meta_convert_internal.h"
#include "qor_vector.h"

#include <shapefil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char kCatalogue[] =
    "[META]\n"
    "meta.general.basename = STRING\nmeta.general.sensor = STRING\n"
    "meta.general.image_data_type = STRING\nmeta.general.acquisition_date = STRING\n"
    "meta.general.orbit_direction = STRING\nmeta.general.bands = STRING\n"
    "meta.general.line_count = INTEGER\nmeta.general.x_pixel_size = DOUBLE\n"
    "meta.sar.image_type = STRING\nmeta.sar.azimuth_time_per_pixel = DOUBLE\n"
    "meta.sar.range_time_per_pixel = DOUBLE\nmeta.sar.polarization = STRING\n"
    "meta.projection.type = STRING\nmeta.projection.startX = DOUBLE\n"
    "meta.projection.perY = DOUBLE\nmeta.projection.hem = STRING\n"
    "meta.projection.param.utm.zone = INTEGER\nmeta.state.vector_count = INTEGER\n"
    "meta.state.vectors = DOUBLE\nmeta.location.lat_start_near_range = DOUBLE\n"
    "meta.location.lon_end_far_range = DOUBLE\n";

// Fields of a CSV line, quotes and doubled quotes as a reader takes them.
std::size_t fields(const std::string &line) {
  std::size_t n = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      ++n;
  }
  return n;
}

std::string read_all(const std::string &name) {
  std::string text;
  FILE *fp = std::fopen(name.c_str(), "r");
  if (!fp)
    std::abort(); // a conversion that returned wrote its output
  for (int c; (c = std::fgetc(fp)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(fp);
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string catalogue = qor_fuzz::write_file(
      "header.lst", reinterpret_cast<const uint8_t *>(kCatalogue), sizeof kCatalogue - 1);
  if (size < 1)
    return 0;
  const int converter = data[0] % 4;
  const std::string xml = qor_fuzz::write_file("in.xml", data + 1, size - 1);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string csv = dir + "/out.csv", kml = dir + "/out.kml", shp = dir + "/out",
                    meta = dir + "/out.meta";
  qor_fuzz::guarded([&] {
    switch (converter) {
    case 0: {
      vector_detail::terrasar2csv_ext(xml.c_str(), csv.c_str(), catalogue.c_str());
      const std::string text = read_all(csv);
      const std::size_t end = text.find('\n');
      if (end == std::string::npos || text.back() != '\n' ||
          fields(text.substr(0, end)) != fields(text.substr(end + 1, text.size() - end - 2)))
        std::abort();
      break;
    }
    case 1: {
      vector_detail::terrasar2shape_ext(xml.c_str(), shp.c_str(), 0, catalogue.c_str());
      DBFHandle dbase = DBFOpen((shp + ".dbf").c_str(), "rb");
      if (!dbase || DBFGetRecordCount(dbase) != 1)
        std::abort();
      DBFClose(dbase);
      break;
    }
    case 2:
      terrasar2kml(xml.c_str(), kml.c_str(), 0);
      if (read_all(kml).find("</kml>") == std::string::npos)
        std::abort();
      break;
    default: {
      write_terrasar2meta(xml.c_str(), meta.c_str(), 0);
      meta_parameters *back = meta_read(meta.c_str());
      meta_free(back);
    }
    }
  });
  for (const char *name :
       {"out.csv", "out.kml", "out.shp", "out.shx", "out.dbf", "out.prj", "out.meta"})
    qor_fuzz::remove_file(name);
  return 0;
}
