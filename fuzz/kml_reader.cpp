// The KML reader: the document check (empty, truncated, zipped, declared
// document types), recognition, the generic parser with its CSV rendering
// and tag extraction, and every back-converter on the same document.

#include "fuzz_support.h"

#include "kml_reader.h"
#include "qor.h"

#include <cstdint>
#include <string>

// Saves the input once and runs independent guarded passes over that file. The first opens it
// through the document check alone, the second parses it into a placemark list and queries that
// list, and the rest each convert the file from scratch to an output of their own. No parsed state
// passes between them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = qor_fuzz::write_file("in.kml", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  qor_fuzz::guarded([&] {
    std::string format;
    int lines = 0, coords = 0;
    std::fclose(kml_open(in.c_str(), format, &lines, &coords));
  });
  qor_fuzz::guarded([&] {
    kml_data *doc = parse_kml(in.c_str());
    kml_get_csv_header(doc);
    kml_get_coords_header(doc);
    for (int i = 0; i < doc->count; ++i) {
      const kml_placemark &p = doc->placemarks[static_cast<std::size_t>(i)];
      // Asks for tag indices 0, 1 and 2 whatever the description holds, so short or empty
      // descriptions are queried too.
      for (int n = 0; n < 3; ++n)
        extract_tag(n, p.description, "<strong>", "</strong>");
      int count = 0;
      char **array = nullptr;
      kml_get_meta(doc, i, &count, &array);
      // The same pointer and count serve both queries, so the first array must be released before
      // kml_get_data fills them again.
      free_char_array(&array, count);
      kml_get_data(doc, i, 0, &count, &array);
      free_char_array(&array, count);
    }
    kml_data_free(doc);
  });
  qor_fuzz::guarded([&] { kml2point(in.c_str(), (dir + "/p.txt").c_str()); });
  qor_fuzz::guarded([&] { kml2polygon(in.c_str(), (dir + "/g.txt").c_str()); });
  qor_fuzz::guarded([&] { kml2csv(in.c_str(), (dir + "/c.csv").c_str(), 0); });
  qor_fuzz::guarded([&] { kml2auig(in.c_str(), (dir + "/a.csv").c_str()); });
  qor_fuzz::guarded([&] { kml2vorn(in.c_str(), (dir + "/v.txt").c_str()); });
  qor_fuzz::guarded([&] { kml2shape(in.c_str(), (dir + "/s").c_str(), 0); });
  qor_fuzz::guarded([&] { kml2shape_from_vector_convert(in.c_str(), (dir + "/m").c_str()); });
  return 0;
}
