#ifndef QOR_SAR_GEOMETRY_INTERNAL_H
#define QOR_SAR_GEOMETRY_INTERNAL_H

// Helpers shared by the record queries and the range-Doppler engine.

// Ends the process in an internal assertion for a record in the lat/long
// pseudo-projection (its pixels have no SAR geometry).
void require_not_pseudo_projected(const meta_parameters *meta, const char *file, int line);

// Azimuth time and slant range of a pixel of a map-projected ('P') or
// georeferenced ('R') image, through the pixel's latitude and longitude.
void projected_time_slant(const meta_parameters *meta, double yLine, double xSample, double *time,
                          double *slant);

// Ends the process for a SAR block of a type that no geometry query knows
// (a record a user wrote: the message names the type, not a routine).
[[noreturn]] void unknown_image_type(char type);

#endif // QOR_SAR_GEOMETRY_INTERNAL_H
