// A thin adapter over PROJ: one lazily created context per thread,
// definitions opened as plain coordinate operations, array transformations in
// place.

#include "proj_adapter_internal.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <mutex>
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
  // Without a NAD27 shift grid: the definition's projection alone, on the
  // NAD27 ellipsoid, and longitude/latitude in radians on NAD27 on its
  // geographic side (the datum shift is then PROJ's best available one).
  PJ *nad27_projection = nullptr;
  // Handles given out and not yet freed.
  int users = 0;

  ~qor_pj() {
    if (pj)
      proj_destroy(pj);
    if (nad27_projection)
      proj_destroy(nad27_projection);
  }
};

namespace {

std::string format_metres(double metres) {
  char text[32];
  std::snprintf(text, sizeof text, "%g m", metres);
  return text;
}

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
  // NAD27 to WGS 84 by PROJ's best available operation for each point
  // (longitude, latitude in degrees), made when first needed.
  PJ *nad27_shift = nullptr;
  ~thread_proj() {
    cache.clear(); // the definitions before their context
    if (nad27_shift)
      proj_destroy(nad27_shift);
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

int run_nad27_without_grid(qor_pj *pj, PJ_DIRECTION dir, long n, int offset, double *x, double *y,
                           double *z);

int run(qor_pj *pj, PJ_DIRECTION dir, long n, int offset, double *x, double *y, double *z) {
  if (pj->nad27_projection && n > 0)
    return run_nad27_without_grid(pj, dir, n, offset, x, y, z);
  if (pj->identity || n <= 0)
    return 0;
  size_t stride = sizeof(double) * static_cast<size_t>(offset);
  proj_errno_reset(pj->pj);
  proj_trans_generic(pj->pj, dir, x, stride, static_cast<size_t>(n), y, stride,
                     static_cast<size_t>(n), z, z ? stride : 0, z ? static_cast<size_t>(n) : 0,
                     nullptr, 0, 0);
  return proj_errno(pj->pj);
}

// The most accurate NAD27 to WGS 84 operation around a point that PROJ
// cannot use for want of a grid: its first missing grid and its accuracy.
struct MissingGrid {
  std::string grid;
  double accuracy = -1;
};
MissingGrid best_missing_grid(PJ_CONTEXT *ctx, double lon, double lat) {
  MissingGrid best;
  PJ *source = proj_create_from_database(ctx, "EPSG", "4267", PJ_CATEGORY_CRS, 0, nullptr);
  PJ *target = proj_create_from_database(ctx, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr);
  PJ_OPERATION_FACTORY_CONTEXT *factory = proj_create_operation_factory_context(ctx, nullptr);
  if (source && target && factory) {
    proj_operation_factory_context_set_grid_availability_use(
        ctx, factory, PROJ_GRID_AVAILABILITY_USED_FOR_SORTING);
    proj_operation_factory_context_set_spatial_criterion(
        ctx, factory, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    proj_operation_factory_context_set_area_of_interest(ctx, factory, lon - 0.01, lat - 0.01,
                                                        lon + 0.01, lat + 0.01);
    PJ_OBJ_LIST *ops = proj_create_operations(ctx, source, target, factory);
    const int count = ops ? proj_list_get_count(ops) : 0;
    for (int i = 0; i < count; ++i) {
      PJ *op = proj_list_get(ctx, ops, i);
      if (!op)
        continue;
      const double accuracy = proj_coordoperation_get_accuracy(ctx, op);
      const int grids = proj_coordoperation_get_grid_used_count(ctx, op);
      for (int g = 0; g < grids; ++g) {
        const char *short_name = nullptr;
        int available = 1;
        if (proj_coordoperation_get_grid_used(ctx, op, g, &short_name, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, &available) &&
            !available && short_name && accuracy > 0 &&
            (best.accuracy < 0 || accuracy < best.accuracy)) {
          best.grid = short_name;
          best.accuracy = accuracy;
          break;
        }
      }
      proj_destroy(op);
    }
    if (ops)
      proj_list_destroy(ops);
  }
  if (factory)
    proj_operation_factory_context_destroy(factory);
  if (source)
    proj_destroy(source);
  if (target)
    proj_destroy(target);
  return best;
}

// Says once per process which operation stands in for the missing grid and
// how accurate it is, at the first point transformed.
void tell_nad27_operation(PJ_CONTEXT *ctx, PJ *shift, double lon, double lat) {
  static std::once_flag told;
  std::call_once(told, [&] {
    PJ *used = proj_trans_get_last_used_operation(shift);
    // The operation's own name, without the axis-order steps around it.
    std::string name = proj_get_name(used ? used : shift) ? proj_get_name(used ? used : shift) : "";
    std::string own;
    for (size_t from = 0; from <= name.size();) {
      size_t plus = name.find(" + ", from);
      std::string part =
          name.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
      if (part.rfind("axis order change", 0) != 0)
        own += (own.empty() ? "" : " + ") + part;
      if (plus == std::string::npos)
        break;
      from = plus + 3;
    }
    const double accuracy = proj_coordoperation_get_accuracy(ctx, used ? used : shift);
    const MissingGrid missing = best_missing_grid(ctx, lon, lat);
    std::string accurate =
        accuracy > 0 ? "about " + format_metres(accuracy) : "an unknown accuracy";
    std::string grid = missing.grid.empty() ? "a NAD27 datum shift grid"
                                            : "the NAD27 datum shift grid \"" + missing.grid + "\"";
    std::string grid_accuracy =
        missing.accuracy > 0 ? " (" + format_metres(missing.accuracy) + " with the grid)" : "";
    qorPrintWarning("NAD27: %s is not installed%s.\n"
                    "Using \"%s\" instead, accurate to %s.\n"
                    "Install the grid (or put it in the share folder's \"proj\" folder) for\n"
                    "the full accuracy.\n",
                    grid.c_str(), grid_accuracy.c_str(),
                    own.empty() ? "PROJ's best available operation" : own.c_str(),
                    accurate.c_str());
    if (used)
      proj_destroy(used);
  });
}

PJ *nad27_shift(PJ_CONTEXT *ctx) {
  PJ *&shift = this_thread_proj().nad27_shift;
  if (!shift) {
    // No ballpark operation: a point outside every operation's area fails
    // rather than take an unshifted position.
    const char *options[] = {"ALLOW_BALLPARK=NO", nullptr};
    PJ *source = proj_create_from_database(ctx, "EPSG", "4267", PJ_CATEGORY_CRS, 0, nullptr);
    PJ *target = proj_create_from_database(ctx, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr);
    PJ *raw = source && target
                  ? proj_create_crs_to_crs_from_pj(ctx, source, target, nullptr, options)
                  : nullptr;
    if (raw) {
      shift = proj_normalize_for_visualization(ctx, raw);
      proj_destroy(raw);
    }
    if (source)
      proj_destroy(source);
    if (target)
      proj_destroy(target);
  }
  return shift;
}

// NAD27 without a shift grid: the definition's projection on the NAD27
// ellipsoid, then the datum shift by PROJ's best available operation (as
// PROJ's own tools do), between NAD27 and the WGS 84 hub.
int run_nad27_without_grid(qor_pj *pj, PJ_DIRECTION dir, long n, int offset, double *x, double *y,
                           double *z) {
  PJ_CONTEXT *ctx = context();
  PJ *shift = nad27_shift(ctx);
  if (!shift)
    return QOR_PJ_ERR_NO_NAD27_GRID;
  const size_t stride = sizeof(double) * static_cast<size_t>(offset);
  const size_t count = static_cast<size_t>(n);
  auto project = [&](PJ_DIRECTION d) {
    proj_errno_reset(pj->nad27_projection);
    proj_trans_generic(pj->nad27_projection, d, x, stride, count, y, stride, count, z,
                       z ? stride : 0, z ? count : 0, nullptr, 0, 0);
    return proj_errno(pj->nad27_projection);
  };
  auto degrees = [&](double factor) {
    for (long i = 0; i < n; ++i) {
      x[i * offset] *= factor;
      y[i * offset] *= factor;
    }
  };
  auto datum = [&](PJ_DIRECTION d) {
    proj_errno_reset(shift);
    proj_trans_generic(shift, d, x, stride, count, y, stride, count, z, z ? stride : 0,
                       z ? count : 0, nullptr, 0, 0);
    return proj_errno(shift);
  };
  int err = 0;
  if (dir == PJ_INV) {
    err = project(PJ_INV);
    degrees(180.0 / M_PI);
    const double lon = x[0], lat = y[0];
    const int shift_err = datum(PJ_FWD);
    if (!shift_err && std::isfinite(x[0]))
      tell_nad27_operation(ctx, shift, lon, lat);
    err = err ? err : shift_err;
    degrees(M_PI / 180.0);
  } else {
    degrees(180.0 / M_PI);
    err = datum(PJ_INV);
    degrees(M_PI / 180.0);
    const int project_err = project(PJ_FWD);
    err = err ? err : project_err;
  }
  return err;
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
  if (result->pj && result->nad27 && !qor_pj_nad27_grid_available()) {
    // The projection on the NAD27 ellipsoid alone; the shift follows apart.
    std::string plain = key;
    plain.replace(plain.find("+datum=NAD27"), 12, "+ellps=clrk66");
    result->nad27_projection = proj_create(ctx, plain.c_str());
    if (!result->nad27_projection) {
      g_errno = proj_context_errno(ctx);
      return nullptr;
    }
  }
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
         err == PROJ_ERR_COORD_TRANSFM_GRID_AT_NODATA || err == PROJ_ERR_COORD_TRANSFM_NO_OPERATION;
}

int qor_pj_transform(qor_pj *src, qor_pj *dst, long n, int offset, double *x, double *y,
                     double *z) {
  g_errno = 0;
  if (offset < 1)
    offset = 1;
  int err = run(src, PJ_INV, n, offset, x, y, z);
  if (err == 0)
    err = run(dst, PJ_FWD, n, offset, x, y, z);
  g_errno = err;
  return err;
}
