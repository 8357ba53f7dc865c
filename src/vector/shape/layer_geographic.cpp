// A layer's coordinates as WGS 84 longitude/latitude in degrees, from its
// ".prj" (ESRI well-known text) through PROJ.

#include "shape_internal.h"

#include "qor.h"
#include "vector_internal.h"

#include <proj.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using namespace vector_detail;

namespace {

// A ".prj" holds one line of well-known text; anything much larger is not one.
constexpr std::size_t kMaxPrjSize = 64 * 1024;

// The share folder's "proj" first, then PROJ's own search path (never
// through PROJ_LIB/PROJ_DATA, which would hide PROJ's own database).
PJ_CONTEXT *new_context() {
  PJ_CONTEXT *ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  std::vector<std::string> paths;
  const char *share = get_qor_share_dir();
  if (share && *share)
    paths.push_back(std::string(share) + "/proj");
  std::string_view own = proj_info().searchpath ? proj_info().searchpath : "";
  while (!own.empty()) {
    const std::size_t colon = own.find(':');
    if (colon != 0)
      paths.emplace_back(own.substr(0, colon));
    if (colon == std::string_view::npos)
      break;
    own.remove_prefix(colon + 1);
  }
  std::vector<const char *> raw;
  for (const std::string &p : paths)
    raw.push_back(p.c_str());
  proj_context_set_search_paths(ctx, static_cast<int>(raw.size()), raw.data());
  return ctx;
}

// The ".prj" beside a layer: the base name with ".prj" or ".PRJ"; empty
// when there is none.
std::string find_prj(const char *base) {
  const LayerNames n = layer_names(base);
  std::string upper = n.prj.substr(0, n.prj.size() - 4) + ".PRJ";
  for (const std::string &name : {n.prj, upper}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec))
      return name;
  }
  return std::string();
}

std::string read_prj(const std::string &name) {
  FILE *fp = fopen_regular(name.c_str(), "rb");
  if (!fp)
    fail("Cannot open the projection file '%s': %s\n", name.c_str(), std::strerror(errno));
  std::string text(kMaxPrjSize + 1, '\0');
  const std::size_t n = std::fread(text.data(), 1, text.size(), fp);
  std::fclose(fp);
  if (n > kMaxPrjSize)
    fail("The projection file '%s' is larger than %zu bytes: it is no well-known text of a "
         "coordinate system\n",
         name.c_str(), kMaxPrjSize);
  text.resize(n);
  // Some writers start the text with a UTF-8 byte-order mark.
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.erase(0, kByteOrderMark.size());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
    ++start;
  return text.substr(start);
}

// The name a well-known text gives its system: the first quoted text.
std::string wkt_name(const std::string &wkt) {
  const std::size_t open = wkt.find('"');
  if (open == std::string::npos)
    return wkt.substr(0, 60);
  const std::size_t close = wkt.find('"', open + 1);
  return wkt.substr(open + 1, close == std::string::npos ? 60 : close - open - 1);
}

bool could_be_degrees(double x, double y) {
  // NaN passes: it is no coordinate at all, and the writers refuse it.
  return !(std::fabs(x) > 360.0) && !(std::fabs(y) > 90.0);
}

} // namespace

namespace vector_detail {

struct GeographicCoordinates::State {
  PJ_CONTEXT *ctx = nullptr;
  PJ *op = nullptr;
  ~State() {
    if (op)
      proj_destroy(op);
    if (ctx)
      proj_context_destroy(ctx);
  }
};

GeographicCoordinates::GeographicCoordinates(const char *base, const double min[2],
                                             const double max[2])
    : base_(base) {
  prj_ = find_prj(base);
  // An empty ".prj" names no system: the layer is read as one without.
  const std::string wkt = prj_.empty() ? std::string() : read_prj(prj_);
  if (wkt.empty())
    prj_.clear();
  if (prj_.empty()) {
    // Without a ".prj" the coordinates are taken for degrees where they can be.
    if (!could_be_degrees(min[0], min[1]) || !could_be_degrees(max[0], max[1]))
      fail("The shapefile '%s' has no .prj file, and its coordinates (x %g to %g, y %g to %g) "
           "cannot be longitude and latitude in degrees\n",
           base, min[0], max[0], min[1], max[1]);
    return;
  }
  state_ = std::make_unique<State>();
  PJ_CONTEXT *ctx = state_->ctx = new_context();
  PJ *source = proj_create(ctx, wkt.c_str());
  if (!source || !proj_is_crs(source)) {
    const int err = proj_context_errno(ctx);
    if (source)
      proj_destroy(source);
    fail("The projection '%s' of '%s' is no coordinate system that can be converted to "
         "longitude/latitude%s%s\n",
         wkt_name(wkt).c_str(), prj_.c_str(), err ? ": " : "",
         err ? proj_context_errno_string(ctx, err) : "");
  }
  name_ = proj_get_name(source) ? proj_get_name(source) : wkt_name(wkt);
  PJ *target = proj_create_from_database(ctx, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr);
  if (target && proj_is_equivalent_to_with_ctx(ctx, source, target,
                                               PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS)) {
    // WGS 84 longitude/latitude already.
    proj_destroy(source);
    proj_destroy(target);
    state_.reset();
    return;
  }
  PJ *op = target ? proj_create_crs_to_crs_from_pj(ctx, source, target, nullptr, nullptr) : nullptr;
  PJ *normalized = op ? proj_normalize_for_visualization(ctx, op) : nullptr;
  const int err = proj_context_errno(ctx);
  proj_destroy(source);
  if (target)
    proj_destroy(target);
  if (op)
    proj_destroy(op);
  if (!normalized)
    fail("The projection '%s' of '%s' cannot be converted to longitude/latitude%s%s\n",
         name_.c_str(), prj_.c_str(), err ? ": " : "",
         err ? proj_context_errno_string(ctx, err) : "");
  state_->op = normalized;
}

GeographicCoordinates::~GeographicCoordinates() = default;

void GeographicCoordinates::apply(double *x, double *y, int n, int shape) const {
  if (n <= 0)
    return;
  if (!state_) {
    if (!prj_.empty())
      return; // WGS 84 longitude/latitude
    for (int k = 0; k < n; ++k)
      if (!could_be_degrees(x[k], y[k]))
        fail("The shapefile '%s' has no .prj file, and the coordinates %g, %g of its shape %d "
             "cannot be longitude and latitude in degrees\n",
             base_.c_str(), x[k], y[k], shape + 1);
    return;
  }
  proj_errno_reset(state_->op);
  proj_trans_generic(state_->op, PJ_FWD, x, sizeof(double), static_cast<std::size_t>(n), y,
                     sizeof(double), static_cast<std::size_t>(n), nullptr, 0, 0, nullptr, 0, 0);
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || x[k] == HUGE_VAL || y[k] == HUGE_VAL)
      fail("The coordinates of shape %d of '%s' cannot be converted from the projection '%s' to "
           "longitude/latitude\n",
           shape + 1, base_.c_str(), name_.c_str());
}

} // namespace vector_detail
