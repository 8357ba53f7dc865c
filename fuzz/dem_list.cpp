// The DEM assembly of a terrain correction: its DEM list, the walk of the
// directories the list names and the overlap test against the SAR scene for
// every input; the whole assembly (build_dem, with the mosaic of the
// overlapping DEMs, on one geocoding thread) for one input in eight, and
// for every input of the replay. The input is the list, then after a line
// "--" the ".meta" of the DEM dems/a (beside a 64 x 64 REAL32 raster), then
// after another "--" the ".meta" of the SAR scene (beside a 100 x 80 REAL32
// raster). The list's lines are taken inside the scratch folder ("dems",
// ".", "dems/a.img").

#include "fuzz_support.h"

#include "../src/terrain/dem/dem_search.h"

#include "caplib.h"
#include "qor.h"
#include "qor_meta.h"
#include "terrain_correct.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A list line as a path inside the scratch folder: no root, no "..".
std::string inside_scratch(std::string_view line) {
  std::string out;
  size_t at = 0;
  while (at <= line.size()) {
    size_t slash = line.find('/', at);
    if (slash == std::string_view::npos)
      slash = line.size();
    std::string_view part = line.substr(at, slash - at);
    if (!part.empty() && part != "..") {
      if (!out.empty())
        out += '/';
      out.append(part);
    }
    at = slash + 1;
  }
  return qor_fuzz::scratch_dir() + "/" + (out.empty() ? "." : out);
}

void write_raster(const std::string &name, size_t bytes) {
  // Heights (and amplitudes) of 100, big-endian REAL32.
  std::string data;
  data.reserve(bytes);
  while (data.size() + 4 <= bytes)
    data.append("\x42\xc8\x00\x00", 4);
  qor_fuzz::write_file(name, data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool once = [] {
    // The mosaic on one thread: an input costs what its own work costs.
    setenv("QOR_GEOCODE_THREADS", "1", 1);
    std::error_code ec;
    std::filesystem::create_directories(qor_fuzz::scratch_dir() + "/dems", ec);
    std::filesystem::create_directories(qor_fuzz::scratch_dir() + "/work", ec);
    write_raster("dems/a.img", 64 * 64 * 4);
    write_raster("sar.img", 100 * 80 * 4);
    return true;
  }();
  (void)once;
  std::string_view parts[3];
  qor_fuzz::split_input(data, size, parts, 3);

  std::string list;
  size_t at = 0;
  while (at < parts[0].size()) {
    size_t end = parts[0].find('\n', at);
    if (end == std::string_view::npos)
      end = parts[0].size();
    list += inside_scratch(parts[0].substr(at, end - at)) + "\n";
    at = end + 1;
  }
  const std::string list_path = qor_fuzz::write_file("dems.lst", list);
  qor_fuzz::write_file("dems/a.meta", parts[1]);
  const std::string sar = qor_fuzz::write_file("sar.meta", parts[2]);
  const std::string work = qor_fuzz::scratch_dir() + "/work";

  qor_fuzz::guarded([&] {
    set_qor_tmp_dir(work.c_str());
    meta_parameters *meta = meta_read(sar.c_str());
    if (qor_fuzz::replaying() || size % 8 == 0) {
      char *dem = build_dem(meta, list_path.c_str(), (work + "/").c_str());
      FREE(dem);
    } else {
      overlapping_dems(meta, list_path.c_str());
    }
    meta_free(meta);
  });
  // What the run wrote (the mosaic, its temporary files) goes before the next.
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(work, ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
