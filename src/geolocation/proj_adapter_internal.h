#ifndef QOR_PROJ_ADAPTER_INTERNAL_H
#define QOR_PROJ_ADAPTER_INTERNAL_H

// A thin layer over PROJ with the shape the projection functions need:
// open a definition text (PROJ.4 parameters), transform arrays in place
// from one definition to another, and read the error of the last call.
//
// Geographic definitions take and give longitude and latitude in radians;
// projected definitions give metres. A transformation from A to B runs the
// inverse of A and then the forward of B, so the datum shifts that each
// definition names (+datum, +towgs84, +nadgrids) are applied on the way, with
// WGS84 as the hub.

#include <string>

struct qor_pj;

// Error numbers are PROJ's own, plus the two below.
enum : int {
  // The definition was empty.
  QOR_PJ_ERR_EMPTY_DEFINITION = -1,
  // A NAD27 transformation was asked for but no NAD27 shift grid is installed.
  QOR_PJ_ERR_NO_NAD27_GRID = -38,
};

// Opens a definition; NULL on failure (error number in qor_pj_errno()).
// Opened definitions are kept and handed out again for the same text, so
// every handle must be given back with qor_pj_free.
qor_pj *qor_pj_init_plus(const char *definition);
void qor_pj_free(qor_pj *pj);
// Error number of the last call (0: none).
int qor_pj_errno();
// Text of an error number.
std::string qor_pj_strerrno(int err);
// Transforms n points in place from src to dst (stride `offset` doubles).
// z may be NULL. Returns 0 or the error number (also in qor_pj_errno()).
// Points that could not be transformed are set to HUGE_VAL.
int qor_pj_transform(qor_pj *src, qor_pj *dst, long n, int offset, double *x, double *y, double *z);
// Whether a NAD27 shift grid can be found (decided once per process).
bool qor_pj_nad27_grid_available();
// Whether a transformation error means that no shift grid covers a point.
bool qor_pj_is_grid_error(int err);

#endif // QOR_PROJ_ADAPTER_INTERNAL_H
