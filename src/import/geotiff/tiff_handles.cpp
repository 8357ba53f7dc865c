// The list of open libtiff and libgeotiff handles, freed at exit: a reader
// refusing its file through exit() does not unwind its stack, so its handles
// would never be freed (each GeoTIFF handle holds close to a megabyte).

#include "tiff_rows_internal.h"

#include "exit_hooks.h"
#include "qor.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
// Never destroyed: the exit hook runs after static objects may be gone.
std::vector<TIFF *> &open_tiffs() {
  static auto *list = new std::vector<TIFF *>();
  return *list;
}
std::vector<GTIF *> &open_gtifs() {
  static auto *list = new std::vector<GTIF *>();
  return *list;
}

template <typename T> void remove_from(std::vector<T *> &list, T *handle) {
  const auto it = std::find(list.rbegin(), list.rend(), handle);
  if (it != list.rend())
    list.erase(std::next(it).base());
}

// The geo keys before the files they were read from, the latest first.
void free_open_handles() {
  std::vector<GTIF *> gtifs;
  std::vector<TIFF *> tiffs;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    gtifs.swap(open_gtifs());
    tiffs.swap(open_tiffs());
  }
  for (auto it = gtifs.rbegin(); it != gtifs.rend(); ++it)
    GTIFFree(*it);
  for (auto it = tiffs.rbegin(); it != tiffs.rend(); ++it)
    XTIFFClose(*it);
}

template <typename T> T *track(std::vector<T *> &list, T *handle) {
  if (!handle)
    return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  list.push_back(handle);
  // Once per process, whichever thread opens the first handle (the
  // workbench reads GeoTIFF previews on two threads).
  static std::once_flag hooked;
  std::call_once(hooked, [] { qor_add_exit_hook(free_open_handles); });
  return handle;
}

} // namespace

TIFF *tracked_tiff(TIFF *tiff) {
  return track(open_tiffs(), tiff);
}

GTIF *tracked_gtif(GTIF *gtif) {
  return track(open_gtifs(), gtif);
}

void refuse_unseekable_tiff(const char *name) {
  if (name && is_special_file(name))
    qorPrintError("Cannot read the TIFF file %s: it is a pipe, a device or a socket, and a TIFF "
                  "is read in place: give a regular file.\n",
                  name);
}

void untrack_tiff(TIFF *tiff) {
  std::lock_guard<std::mutex> lock(g_mutex);
  remove_from(open_tiffs(), tiff);
}

void untrack_gtif(GTIF *gtif) {
  std::lock_guard<std::mutex> lock(g_mutex);
  remove_from(open_gtifs(), gtif);
}
