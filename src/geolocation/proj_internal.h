#ifndef QOR_PROJ_INTERNAL_H
#define QOR_PROJ_INTERNAL_H

// Helpers shared by the projection sources (and their tests).

#include <string>

#include "qor_proj_types.h"

// PROJ definition texts built from a parameter record and a datum. The texts
// are owned by the module; each stays valid until the next description of
// the same kind is built.
const char *utm_projection_description(project_parameters_t *pps, datum_type_t datum);
const char *ps_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *lamaz_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *lamcc_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *albers_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *mer_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *eqr_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *eqc_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *sin_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *ease_global_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *pseudo_projection_desc(datum_type_t datum);

// Whether a set of longitudes (radians) lies on both sides of the date line.
bool longitudes_cross_dateline(const double *lon, long n);

// The name of a datum in PROJ definitions ("UNKNOWN" for datums without one).
const char *datum_proj_name(datum_type_t datum);

// A number of a PROJ definition: locale-independent, in fixed notation, with
// as many digits as it takes to read back the same double (never rounded to
// a fixed count of decimals).
std::string proj_number(double value);

#endif // QOR_PROJ_INTERNAL_H
