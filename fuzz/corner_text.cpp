// Products through the corner texts of the vector converter: meta2text and
// geotiff2text take a name and find what it is (a GeoTIFF, a CEOS leader, a
// ".meta" file). The input goes there as a GeoTIFF and as a native metadata
// file; each text must be the polygon header and four corner lines.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <dirent.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

std::set<int> open_descriptors() {
  std::set<int> fds;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        fds.insert(std::atoi(e->d_name));
    closedir(d);
  }
  return fds;
}

// Runs one corner text into a scratch file and checks its shape: four
// comment lines, four "latitude, longitude" lines and a blank line.
void corner_text(void (*write)(const char *, FILE *), const std::string &name,
                 const std::string &out) {
  FILE *fp = std::fopen(out.c_str(), "w");
  if (!fp)
    std::abort();
  qor_fuzz::guarded([&] { write(name.c_str(), fp); });
  std::fclose(fp);
  FILE *in = std::fopen(out.c_str(), "r");
  if (!in)
    std::abort();
  std::string text;
  for (int c; (c = std::fgetc(in)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(in);
  if (text.empty())
    return; // the reader ended before writing (a fatal error of its own)
  if (text.rfind("# File type        , polygon\n", 0) != 0 || text.back() != '\n')
    std::abort();
  int numbers = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#')
      continue;
    double lat = 0, lon = 0;
    if (std::sscanf(line.c_str(), "%lf, %lf", &lat, &lon) != 2)
      std::abort();
    ++numbers;
  }
  if (numbers != 4)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool setup = [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    set_qor_tmp_dir(qor_fuzz::scratch_dir().c_str());
    quietflag = 2;
    return true;
  }();
  (void)setup;
  const std::string tif = qor_fuzz::write_file("in.tif", data, size);
  const std::string meta = qor_fuzz::write_file("in.meta", data, size);
  const std::string out = qor_fuzz::scratch_dir() + "/corners.txt";
  const std::set<int> before = open_descriptors();
  corner_text(geotiff2text, tif, out);
  corner_text(meta2text, meta, out);
  for (int fd : open_descriptors())
    if (!before.count(fd))
      close(fd);
  qor_fuzz::remove_file("corners.txt");
  return 0;
}
