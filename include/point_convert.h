#ifndef QOR_POINT_CONVERT_H
#define QOR_POINT_CONVERT_H

// The core of the projection point converter: a point list in one map
// projection (or latitude/longitude) becomes the same points in another.
// Shared by reproject_cli and reproject_gui.
//
// In the point lists, latitude/longitude points are written latitude first,
// in degrees; projected points are x and y in metres. A third value is the
// height (0 when a line gives only two values). Numbers are read and written
// in the "C" form whatever the process locale.

#include <string>

#include "libqor_proj.h"
#include "qor_proj_types.h"

// One side of a conversion.
struct point_projection {
  projection_type_t type;
  project_parameters_t params;
  datum_type_t datum;
};

namespace point_convert {

// The latitude/longitude pseudo projection of the point lists: forward gives
// x = latitude and y = longitude in degrees (radians in), the inverse takes
// them back to radians; the height is copied. Both always succeed.
int project_lat_long_pseudo(project_parameters_t *pps, double lat, double lon, double height,
                            double *x, double *y, double *z, datum_type_t datum);
int project_lat_long_pseudo_inv(project_parameters_t *pps, double x, double y, double z,
                                double *lat, double *lon, double *height, datum_type_t datum);

// The forward and inverse functions of a projection type; false (both null)
// for a type that has none.
bool projection_functions(projection_type_t type, project_fn_t *forward, project_inv_fn_t *inverse);

// Reads one point line: values separated by blanks, "," or ";", the first two
// required, the height optional. false when the line holds no point.
bool parse_point_line(const char *line, double *first, double *second, double *height);

// Converts points from `source` to `target` in one run. The first converted
// point of a run fills in the target's UTM parameters when the target is UTM
// with zone 0 (the zone of that point).
class PointConverter {
public:
  // false when either projection has no function pair (nothing converts).
  bool begin(const point_projection &source, const point_projection &target);
  // The output line of one point (with its line end). `*filled_zone` becomes
  // the zone when this point filled in the target's UTM zone, else 0.
  std::string convert(double first, double second, double height, int *filled_zone);
  const point_projection &target() const { return target_; }

private:
  point_projection source_{}, target_{};
  project_fn_t forward_ = nullptr;
  project_inv_fn_t inverse_ = nullptr;
  bool first_ = true;
};

} // namespace point_convert

#endif // QOR_POINT_CONVERT_H
