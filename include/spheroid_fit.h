#ifndef QOR_SPHEROID_FIT_H
#define QOR_SPHEROID_FIT_H

// The reference spheroid nearest to a pair of semi-axes, and the datum that
// goes with a spheroid (used where a product gives its earth model only as
// axis lengths: CEOS map projection records, user-defined GeoTIFF
// ellipsoids).

#include "qor_proj_types.h"

// Distance between the reference spheroid and the ellipse of the given axes
// (metres): the difference of the axes combined with the mean squared gap
// between the two outlines sampled over a quarter turn. Negative or absurdly
// large axes and spheroids without reference axes end the process.
double spheroidDiffFromAxis(spheroid_type_t spheroid, double semi_major, double semi_minor);

// The reference spheroid whose outline lies nearest to the given axes (the
// first in table order on an exact tie).
spheroid_type_t axis_to_spheroid(double semi_major, double semi_minor);

// The datum a spheroid stands for: Clarke 1866 NAD27, GRS 1980 NAD83, Hughes
// HUGHES, the two spheres none (UNKNOWN_DATUM), every other WGS 84.
datum_type_t spheroid_datum(spheroid_type_t spheroid);

#endif // QOR_SPHEROID_FIT_H
