// A thin adapter over PROJ: one lazily created context per thread,
// definitions opened as plain coordinate operations, array transformations in
// place.

#include "proj_adapter_internal.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qor.h"

struct qor_pj {
  PJ *pj = nullptr;
  // "+proj=latlong +datum=WGS84": the hub itself, nothing to do.
  bool identity = false;
  // The definition names the NAD27 datum.
  bool nad27 = false;
  // Handles given out and not yet freed.
  int users = 0;

  ~qor_pj() {
    if (pj)
      proj_destroy(pj);
  }
};

namespace {

// Error of the last call, per thread like everything else here.
thread_local int g_errno = 0;

void proj_log_to_system_log(void *, int, const char *message) {
  if (message && *message)
    qorPrintToLogOnly("PROJ: %s\n", message);
}

// The share folder's "proj" first, then PROJ's own search path (never
// through PROJ_LIB/PROJ_DATA, which would hide PROJ's own database). Taken
// once: proj_info() rewrites its texts on every call.
const std::vector<std::string> &search_paths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> result;
    std::string share = get_qor_share_dir();
    if (!share.empty())
      result.push_back(share + "/proj");
    std::string_view own = proj_info().searchpath ? proj_info().searchpath : "";
    while (!own.empty()) {
      size_t colon = own.find(':');
      std::string_view part = own.substr(0, colon);
      if (!part.empty())
        result.emplace_back(part);
      if (colon == std::string_view::npos)
        break;
      own.remove_prefix(colon + 1);
    }
    return result;
  }();
  return paths;
}

PJ_CONTEXT *new_context() {
  PJ_CONTEXT *c = proj_context_create();
  proj_log_func(c, nullptr, proj_log_to_system_log);
  proj_log_level(c, PJ_LOG_ERROR);
  std::vector<const char *> raw;
  for (const auto &p : search_paths())
    raw.push_back(p.c_str());
  proj_context_set_search_paths(c, static_cast<int>(raw.size()), raw.data());
  return c;
}

// Every thread has its own PROJ context with the definitions opened in it:
// a PROJ context and its objects must not be used by two threads at once.
struct thread_proj {
  PJ_CONTEXT *ctx = new_context();
  std::unordered_map<std::string, std::unique_ptr<qor_pj>> cache;
  ~thread_proj() {
    cache.clear(); // the definitions before their context
    proj_context_destroy(ctx);
  }
};

thread_proj &this_thread_proj() {
  thread_local thread_proj state;
  return state;
}

PJ_CONTEXT *context() {
  return this_thread_proj().ctx;
}

bool is_identity_definition(std::string_view def) {
  return def == "+proj=latlong +datum=WGS84" || def == "+proj=longlat +datum=WGS84";
}

int run(qor_pj *pj, PJ_DIRECTION dir, long n, int offset, double *x, double *y, double *z) {
  if (pj->identity || n <= 0)
    return 0;
  size_t stride = sizeof(double) * static_cast<size_t>(offset);
  proj_errno_reset(pj->pj);
  proj_trans_generic(pj->pj, dir, x, stride, static_cast<size_t>(n), y, stride,
                     static_cast<size_t>(n), z, z ? stride : 0, z ? static_cast<size_t>(n) : 0,
                     nullptr, 0, 0);
  return proj_errno(pj->pj);
}

} // namespace

namespace {

// Opened definitions, kept for reuse: the projection functions open the same
// one or two definitions for every point, and opening one costs far more
// than transforming a point. An entry is dropped only while nobody holds it.
constexpr size_t kCachedDefinitions = 32;

std::unordered_map<std::string, std::unique_ptr<qor_pj>> &definition_cache() {
  return this_thread_proj().cache;
}

void drop_unused_definitions() {
  auto &cache = definition_cache();
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second->users == 0)
      it = cache.erase(it);
    else
      ++it;
  }
}

} // namespace

qor_pj *qor_pj_init_plus(const char *definition) {
  g_errno = 0;
  std::string_view def = definition ? definition : "";
  if (def.find_first_not_of(" \t") == std::string_view::npos) {
    g_errno = QOR_PJ_ERR_EMPTY_DEFINITION;
    return nullptr;
  }
  auto &cache = definition_cache();
  std::string key(def);
  if (auto it = cache.find(key); it != cache.end()) {
    ++it->second->users;
    return it->second.get();
  }
  auto result = std::make_unique<qor_pj>();
  result->nad27 = def.find("+datum=NAD27") != std::string_view::npos;
  result->identity = is_identity_definition(def);
  PJ_CONTEXT *ctx = context();
  result->pj = proj_create(ctx, key.c_str());
  if (!result->pj) {
    g_errno = proj_context_errno(ctx);
    if (g_errno == 0)
      g_errno = PROJ_ERR_INVALID_OP;
    return nullptr;
  }
  if (cache.size() >= kCachedDefinitions)
    drop_unused_definitions();
  result->users = 1;
  qor_pj *handle = result.get();
  cache.emplace(std::move(key), std::move(result));
  return handle;
}

void qor_pj_free(qor_pj *pj) {
  if (pj && pj->users > 0)
    --pj->users;
}

int qor_pj_errno() {
  return g_errno;
}

std::string qor_pj_strerrno(int err) {
  switch (err) {
  case 0:
    return "no error";
  case QOR_PJ_ERR_EMPTY_DEFINITION:
    return "empty projection definition";
  case QOR_PJ_ERR_NO_NAD27_GRID:
    return "no NAD27 datum shift grid found (put one in the share folder's \"proj\" folder)";
  default:
    break;
  }
  const char *text = proj_context_errno_string(context(), err);
  return text ? text : "unknown PROJ error";
}

bool qor_pj_nad27_grid_available() {
  static const bool available = [] {
    // The grids that PROJ's NAD27 datum names; any one of them is enough to
    // shift the points it covers (the others then fail as outside the grid).
    for (const char *grid : {"conus", "alaska", "ntv2_0.gsb", "ntv1_can.dat"}) {
      std::string def = std::string("+proj=hgridshift +grids=") + grid;
      PJ_CONTEXT *ctx = context();
      PJ *pj = proj_create(ctx, def.c_str());
      if (pj) {
        proj_destroy(pj);
        return true;
      }
    }
    return false;
  }();
  return available;
}

bool qor_pj_is_grid_error(int err) {
  return err == QOR_PJ_ERR_NO_NAD27_GRID || err == PROJ_ERR_COORD_TRANSFM_OUTSIDE_GRID ||
         err == PROJ_ERR_COORD_TRANSFM_GRID_AT_NODATA;
}

int qor_pj_transform(qor_pj *src, qor_pj *dst, long n, int offset, double *x, double *y,
                     double *z) {
  g_errno = 0;
  if (offset < 1)
    offset = 1;
  if ((src->nad27 || dst->nad27) && !qor_pj_nad27_grid_available()) {
    // PROJ would silently skip the shift and give coordinates hundreds of
    // metres off; fail the way a missing grid always did.
    for (long i = 0; i < n; ++i) {
      x[i * offset] = HUGE_VAL;
      y[i * offset] = HUGE_VAL;
    }
    g_errno = QOR_PJ_ERR_NO_NAD27_GRID;
    return g_errno;
  }
  int err = run(src, PJ_INV, n, offset, x, y, z);
  if (err == 0)
    err = run(dst, PJ_FWD, n, offset, x, y, z);
  g_errno = err;
  return err;
}
