// The two values of the terrain-correction masks and the test of a mask
// value.

#include "terrain_mask.h"

#include <cmath>

float masked_value(void) { return QOR_MASK_MASKED; }

float unmasked_value(void) { return QOR_MASK_UNMASKED; }

int is_masked(double value) { return std::fabs(value) < QOR_MASK_TOLERANCE ? 1 : 0; }
