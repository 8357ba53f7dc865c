// Heap 3-vectors.

#include "qor.h"

#include <cmath>
#include <cstdlib>
#include <new>

// The caller owns the result and releases it with vector_free.
vector *vector_new(double x, double y, double z) {
  // Plain allocation: a failure gives no vector, which callers may test.
  auto *v = static_cast<vector *>(std::malloc(sizeof(vector)));
  if (v)
    vector_set(v, x, y, z);
  return v;
}

vector *vector_copy(const vector *v) {
  return vector_new(v->x, v->y, v->z);
}

// Allocates the product and leaves both operands alone; (1,0,0) and (0,1,0) give (0,0,1). The
// result is null when the allocation fails.
vector *vector_cross(const vector *a, const vector *b) {
  return vector_new(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                    a->x * b->y - a->y * b->x);
}

void vector_set(vector *v, double x, double y, double z) {
  v->x = x;
  v->y = y;
  v->z = z;
}

double vector_dot(const vector *a, const vector *b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

// Changes a in place, unlike vector_cross, which returns a new vector.
void vector_add(vector *a, const vector *b) {
  a->x += b->x;
  a->y += b->y;
  a->z += b->z;
}

void vector_subtract(vector *a, const vector *b) {
  a->x -= b->x;
  a->y -= b->y;
  a->z -= b->z;
}

void vector_multiply(vector *v, double s) {
  v->x *= s;
  v->y *= s;
  v->z *= s;
}

double vector_magnitude(const vector *v) {
  return std::sqrt(vector_dot(v, v));
}

double vector_angle(const vector *a, const vector *b) {
  double ma = vector_magnitude(a), mb = vector_magnitude(b);
  // Written as a negated test so that a NaN magnitude stops here too, as a zero one does, before
  // the division below.
  if (!(ma > 0.0 && mb > 0.0)) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s:%d: vector_angle: Assertion `vector_magnitude (self) > 0.0 && "
                 "vector_magnitude (other) > 0.0' failed.\n",
                 __FILE__, __LINE__);
    std::abort();
  }
  // The cosine must lie in -1..1 or acos returns NaN. For (1,0,0) and (1,1,0) it is 1/1.414 =
  // 0.707, an angle of pi/4 in radians.
  double c = vector_dot(a, b) / (ma * mb);
  // Rounding can push the cosine of (anti)parallel vectors just past +-1.
  if (c > 1.0)
    c = 1.0;
  if (c < -1.0)
    c = -1.0;
  return std::acos(c);
}

void vector_free(vector *v) {
  std::free(v);
}
