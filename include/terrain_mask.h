#ifndef QOR_TERRAIN_MASK_H
#define QOR_TERRAIN_MASK_H

// The values of the terrain-correction masks, shared by every step that
// writes a mask and every step that reads one, and the water mask made from
// a DEM by a height cutoff.

// User and water masks: a pixel excluded from matching and correction holds
// 0, every other pixel 1. A value counts as masked when its magnitude is
// below 0.001 (a NaN is not masked).
constexpr float QOR_MASK_MASKED = 0.0f;
constexpr float QOR_MASK_UNMASKED = 1.0f;
constexpr double QOR_MASK_TOLERANCE = 0.001;

// Codes of the layover/shadow mask ("LAYOVER_MASK") written beside a
// terrain-corrected product.
constexpr float QOR_LAYOVER_MASK_NORMAL = 1.0f;
constexpr float QOR_LAYOVER_MASK_USER_MASKED = 2.0f;
constexpr float QOR_LAYOVER_MASK_SHADOW = 3.0f;
constexpr float QOR_LAYOVER_MASK_LAYOVER = 4.0f;
constexpr float QOR_LAYOVER_MASK_INVALID = 5.0f;

// DEM heights strictly below this are holes for terrain correction and
// geocoding (-900 itself is a height).
constexpr float QOR_DEM_HOLE_CUTOFF = -900.0f;

// Holes of the ground-range DEM that the radiometric correction reads:
// DEM holes and positions off the DEM.
constexpr float QOR_GR_DEM_HOLE = -9999.0f;

// Backgrounds of a DEM and of a mask clipped into SAR geometry: pixels
// outside the source. Heights within 0.0001 of the DEM background count as
// outside.
constexpr float QOR_CLIPPED_DEM_BACKGROUND = -3.333f;
constexpr float QOR_CLIPPED_MASK_BACKGROUND = 2.0f;
constexpr double QOR_CLIP_BACKGROUND_TOLERANCE = 0.0001;

// 0.0 (masked) and 1.0 (unmasked).
float masked_value(void);
float unmasked_value(void);
// 1 when |value| < 0.001, else 0.
int is_masked(double value);

// Writes a byte mask of the DEM's first band: 0 where the height is at or
// below the cutoff (metres), 1 elsewhere (NaN included). Returns 0.
int dem_to_mask(const char *demFile, const char *maskFile, float cutoff);

#endif // QOR_TERRAIN_MASK_H
