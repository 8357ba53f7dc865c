// State vectors and orbits: vector arithmetic, Hermite interpolation of
// state vectors, earth-fixed/inertial rotation, Greenwich hour angle and
// J2 orbit propagation.

#include "qor_meta.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;

// Orbit integrator and Keplerian elements.
constexpr double kGM = 3.986004418e14;
constexpr double kOneOverGM = 2.5087779518863543e-15;
constexpr double kJ2 = 0.00108263;
constexpr double kReSquared = 40680631590769.0; // 6378137 m squared
// Frame rotation.
constexpr double kEarthRotation = 7.292116792292688e-05;
// Ellipsoid of orbital_state_vector_height_above_ellipsoid.
constexpr double kHeightMajor = 6378137.0;
constexpr double kHeightMinor = 6377994.081175867;

bool is_leap(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Central gravity plus the J2 term, inertial frame. y = (x, y, z, vx, vy, vz).
int j2_derivatives(double /*t*/, const double y[], double dydt[], void * /*params*/) {
  double x = y[0], yy = y[1], z = y[2];
  double r2 = x * x + yy * yy + z * z;
  double r = std::sqrt(r2);
  double r3 = r2 * r;
  double r5 = r3 * r2;
  double zr = 5.0 * z * z / r2;
  double k = 1.5 * kJ2 * kGM * kReSquared / r5;
  dydt[0] = y[3];
  dydt[1] = y[4];
  dydt[2] = y[5];
  dydt[3] = -kGM * x / r3 + k * x * (zr - 1.0);
  dydt[4] = -kGM * yy / r3 + k * yy * (zr - 1.0);
  dydt[5] = -kGM * z / r3 - k * z * (3.0 - zr);
  return GSL_SUCCESS;
}

} // namespace

// ---- vectors by value --------------------------------------------------------

vector vecNew(double x, double y, double z) {
  vector v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

void vecAdd(vector a, vector b, vector *c) {
  c->x = a.x + b.x;
  c->y = a.y + b.y;
  c->z = a.z + b.z;
}

void vecSub(vector a, vector b, vector *c) {
  c->x = a.x - b.x;
  c->y = a.y - b.y;
  c->z = a.z - b.z;
}

void vecScale(vector *v, double s) {
  v->x *= s;
  v->y *= s;
  v->z *= s;
}

double vecMagnitude(vector a) {
  return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

void vecNormalize(vector *v) {
  vecScale(v, 1.0 / vecMagnitude(*v));
}

double vecDot(vector a, vector b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

void vecCross(vector a, vector b, vector *c) {
  vector r;
  r.x = a.y * b.z - a.z * b.y;
  r.y = a.z * b.x - a.x * b.z;
  r.z = a.x * b.y - a.y * b.x;
  *c = r;
}

void vecMul(const vector *M, vector a, vector *c) {
  vector r;
  r.x = a.x * M[0].x + a.y * M[1].x + a.z * M[2].x;
  r.y = a.x * M[0].y + a.y * M[1].y + a.z * M[2].y;
  r.z = a.x * M[0].z + a.y * M[1].z + a.z * M[2].z;
  *c = r;
}

double vecAngle(vector a, vector b) {
  vecNormalize(&a);
  vecNormalize(&b);
  return std::acos(vecDot(a, b));
}

void cart2sph(vector a, double *r, double *lat, double *lon) {
  *r = vecMagnitude(a);
  *lat = std::asin(a.z / *r);
  *lon = atan2_check(a.y, a.x);
}

void sph2cart(double r, double lat, double lon, vector *v) {
  v->x = r * std::cos(lat) * std::cos(lon);
  v->y = r * std::cos(lat) * std::sin(lon);
  v->z = r * std::sin(lat);
}

double atan2_check(double y, double x) {
  if (y == 0.0 && x == 0.0)
    return 0.0;
  return std::atan2(y, x);
}

// ---- state-vector helpers ---------------------------------------------------------------

void interp_stVec(const stateVector *st1, double time1, const stateVector *st2, double time2,
                  stateVector *out, double time) {
  double delta = time2 - time1;
  double s = (time - time1) / delta;
  double s2 = s * s, s3 = s2 * s;
  auto axis = [&](double p1, double v1, double p2, double v2, double *p, double *v) {
    double a0 = p1;
    double a1 = v1 * delta;
    double a2 = 3 * p2 - 3 * p1 - 2 * v1 * delta - v2 * delta;
    double a3 = 2 * p1 - 2 * p2 + v1 * delta + v2 * delta;
    *p = a0 + a1 * s + a2 * s2 + a3 * s3;
    *v = (a1 + 2 * a2 * s + 3 * a3 * s2) / delta;
  };
  stateVector r;
  axis(st1->pos.x, st1->vel.x, st2->pos.x, st2->vel.x, &r.pos.x, &r.vel.x);
  axis(st1->pos.y, st1->vel.y, st2->pos.y, st2->vel.y, &r.pos.y, &r.vel.y);
  axis(st1->pos.z, st1->vel.z, st2->pos.z, st2->vel.z, &r.pos.z, &r.vel.z);
  *out = r;
}

void stVec2array(const stateVector *st, double *a) {
  a[0] = st->pos.x;
  a[1] = st->pos.y;
  a[2] = st->pos.z;
  a[3] = st->vel.x;
  a[4] = st->vel.y;
  a[5] = st->vel.z;
}

void array2stVec(const double *a, stateVector *st) {
  st->pos.x = a[0];
  st->pos.y = a[1];
  st->pos.z = a[2];
  st->vel.x = a[3];
  st->vel.y = a[4];
  st->vel.z = a[5];
}

void printStVec(const char *name, stateVector st, FILE *stream) {
  std::fprintf(stream,
               "%s:\npos.x=%.2f m\npos.y=%.2f m\npos.z=%.2f m\nvel.x=%.2f m/s\nvel.y=%.2f "
               "m/s\nvel.z=%.2f m/s\n\n",
               name, st.pos.x, st.pos.y, st.pos.z, st.vel.x, st.vel.y, st.vel.z);
}

void printYMDS_date(double secs, FILE *stream) {
  ordinal_date od;
  clock_time time;
  calendar_date date;
  sec2date(secs, &od, &time);
  if (od.year == META_UNSET_INT)
    date.year = date.month = date.day = META_UNSET_INT; // no instant (NaN or absurd count)
  else
    date_jd2ymd(&od, &date);
  std::fprintf(stream, "%d\n", date.year);
  std::fprintf(stream, "%d\n", date.month);
  std::fprintf(stream, "%d\n", date.day);
  std::fprintf(stream, "%f\n", date_hms2sec(&time));
}

// ---- frames and time ------------------------------------------------------------------------

void fixed2gei(stateVector *st, double gha) {
  double g = gha * kDegToRad;
  double rho = std::hypot(st->pos.x, st->pos.y);
  double lon = atan2_check(st->pos.y, st->pos.x);
  st->pos.x = rho * std::cos(lon + g);
  st->pos.y = rho * std::sin(lon + g);
  double rhov = std::hypot(st->vel.x, st->vel.y);
  double lonv = atan2_check(st->vel.y, st->vel.x);
  st->vel.x = rhov * std::cos(lonv + g) - kEarthRotation * st->pos.y;
  st->vel.y = rhov * std::sin(lonv + g) + kEarthRotation * st->pos.x;
}

void gei2fixed(stateVector *st, double gha) {
  double g = gha * kDegToRad;
  double rho = std::hypot(st->pos.x, st->pos.y);
  double lon = atan2_check(st->pos.y, st->pos.x);
  st->pos.x = rho * std::cos(lon - g);
  st->pos.y = rho * std::sin(lon - g);
  double rhov = std::hypot(st->vel.x, st->vel.y);
  double lonv = atan2_check(st->vel.y, st->vel.x);
  st->vel.x = rhov * std::cos(lonv - g) + kEarthRotation * st->pos.y;
  st->vel.y = rhov * std::sin(lonv - g) - kEarthRotation * st->pos.x;
}

int getDaysInYear(int year) {
  return is_leap(year) ? 366 : 365;
}

double getJulianYear(int year) {
  // Julian date of January 0.0 (00:00 UT of 31 December of the previous
  // year): 1975's plus or minus the lengths of the years in between, counted
  // in closed form.
  auto days_before = [](long long y) {
    auto fdiv = [](long long a, long long b) {
      return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    };
    return 365 * y + fdiv(y + 3, 4) - fdiv(y + 99, 100) + fdiv(y + 399, 400);
  };
  return 2442412.5 + static_cast<double>(days_before(year) - days_before(1975));
}

double utc2gha(int year, int julDay, int hour, int min, double sec) {
  double jd0 = getJulianYear(year);
  double t = (jd0 + julDay + hour / 24.0 + min / 1440.0 + sec / 86400.0 - 2415020.0) / 36525.0;
  double g =
      99.691716 + 36000.7689 * t + 0.0004 * t * t + (3600.0 * hour + 60.0 * min + sec) / 240.0;
  return std::fmod(g, 360.0);
}

double sec2gha(double secs) {
  ordinal_date od;
  clock_time time;
  sec2date(secs, &od, &time);
  return utc2gha(od.year, od.day_of_year, time.hour, time.minute, time.second);
}

// ---- orbit object ------------------------------------------------------------------------------

orbital_state_vector *orbital_state_vector_new(double x, double y, double z, double vx, double vy,
                                               double vz) {
  auto *self = static_cast<orbital_state_vector *>(MALLOC(sizeof(orbital_state_vector)));
  self->position = vector_new(x, y, z);
  self->velocity = vector_new(vx, vy, vz);
  return self;
}

orbital_state_vector *orbital_state_vector_copy(const orbital_state_vector *self) {
  return orbital_state_vector_new(self->position->x, self->position->y, self->position->z,
                                  self->velocity->x, self->velocity->y, self->velocity->z);
}

void orbital_state_vector_propagate(orbital_state_vector *self, double dt) {
  const bool finite_state = std::isfinite(self->position->x) && std::isfinite(self->position->y) &&
                            std::isfinite(self->position->z) && std::isfinite(self->velocity->x) &&
                            std::isfinite(self->velocity->y) && std::isfinite(self->velocity->z);
  if (std::isinf(dt) || !finite_state) {
    // No end time to reach, or no state to start from: the integration
    // would never finish.
    vector_set(self->position, NAN, NAN, NAN);
    vector_set(self->velocity, NAN, NAN, NAN);
    return;
  }
  // The state lives in this call's array; the right-hand side needs no
  // other scratch, so the integration is re-entrant.
  double y[6] = {self->position->x, self->position->y, self->position->z,
                 self->velocity->x, self->velocity->y, self->velocity->z};
  gsl_odeiv_system system = {j2_derivatives, nullptr, 6, nullptr};
  gsl_odeiv_step *step = gsl_odeiv_step_alloc(gsl_odeiv_step_rkf45, 6);
  gsl_odeiv_control *control = gsl_odeiv_control_y_new(1e-6, 0.0);
  gsl_odeiv_evolve *evolve = gsl_odeiv_evolve_alloc(6);

  double t = 0.0;
  double h = dt >= 0 ? 1.0 : -1.0;
  // An orbit needs some hundreds of steps an hour; a state that is not on
  // an orbit (at or through the earth's centre) shrinks the steps without
  // end. Past the budget the result is unset.
  constexpr long kMaxSteps = 200000;
  long steps = 0;
  while (std::fabs(t) < std::fabs(dt) && steps++ < kMaxSteps) {
    int status = gsl_odeiv_evolve_apply(evolve, control, step, &system, &t, dt, &h, y);
    require_function(__FILE__, __LINE__, status == GSL_SUCCESS, "status == GSL_SUCCESS", "%s", "");
  }
  if (std::fabs(t) < std::fabs(dt))
    for (double &v : y)
      v = NAN;

  gsl_odeiv_evolve_free(evolve);
  gsl_odeiv_control_free(control);
  gsl_odeiv_step_free(step);

  vector_set(self->position, y[0], y[1], y[2]);
  vector_set(self->velocity, y[3], y[4], y[5]);
}

void orbital_state_vector_propagate_interpolate(orbital_state_vector * /*self*/, double /*dt*/) {
  require_function(__FILE__, __LINE__, 0, "FALSE", "%s", "");
}

void orbital_state_vector_get_keplerian_elements(const orbital_state_vector *self,
                                                 double *semimajor_axis, double *eccentricity,
                                                 double *inclination,
                                                 double *right_ascension_of_ascending_node,
                                                 double *argument_of_perigee, double *true_anomaly,
                                                 double *eccentric_anomaly, double *mean_anomaly) {
  vector r = *self->position, v = *self->velocity;
  vector zhat = vecNew(0, 0, 1), xhat = vecNew(1, 0, 0);
  vector h, n;
  vecCross(r, v, &h);
  vecCross(zhat, h, &n);
  double rmag = vecMagnitude(r), vmag = vecMagnitude(v);
  vector e;
  double k1 = vmag * vmag - kGM / rmag;
  double k2 = vecDot(r, v);
  e.x = (k1 * r.x - k2 * v.x) * kOneOverGM;
  e.y = (k1 * r.y - k2 * v.y) * kOneOverGM;
  e.z = (k1 * r.z - k2 * v.z) * kOneOverGM;
  double ecc = vecMagnitude(e);
  double hmag = vecMagnitude(h), nmag = vecMagnitude(n);
  *eccentricity = ecc;
  *semimajor_axis = hmag * hmag / kGM / (1.0 - ecc * ecc);
  *inclination = std::acos(vecDot(h, zhat) / hmag);
  *right_ascension_of_ascending_node = std::acos(vecDot(n, xhat) / nmag);
  *argument_of_perigee = std::acos(vecDot(n, e) / (nmag * ecc));
  double nu = std::acos(vecDot(e, r) / (rmag * ecc));
  *true_anomaly = nu;
  double E = std::acos((ecc + std::cos(nu)) / (ecc * std::cos(nu) + 1.0));
  *eccentric_anomaly = E;
  *mean_anomaly = E - ecc * std::sin(E);
}

double orbital_state_vector_height_above_ellipsoid(const orbital_state_vector *self) {
  vector p = *self->position;
  double phi = kPi / 2 - vecAngle(p, vecNew(0, 0, 1));
  double a = kHeightMajor * std::cos(phi), b = kHeightMinor * std::sin(phi);
  return vecMagnitude(p) - std::sqrt(a * a + b * b);
}

// ---- propagation of earth-fixed state vectors
// ------------------------------------------------------

int stateVector_on_orbit(const stateVector *s, double lowest_perigee) {
  constexpr double kGM = 3.986004418e14;     // m^3/s^2
  constexpr double kEarthRate = 7.292115e-5; // rad/s
  const vector r = s->pos;
  const vector v{s->vel.x - kEarthRate * r.y, s->vel.y + kEarthRate * r.x, s->vel.z};
  const double rm = vecMagnitude(r), vm = vecMagnitude(v);
  if (!(rm >= lowest_perigee) || !std::isfinite(vm))
    return 0;
  const double energy = 0.5 * vm * vm - kGM / rm;
  vector h{};
  vecCross(r, v, &h);
  const double h2 = vecDot(h, h);
  const double e = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * h2 / (kGM * kGM)));
  const double perigee = h2 / kGM / (1.0 + e);
  return energy < 0.0 && perigee >= lowest_perigee;
}

stateVector propagate(stateVector source, double sourceSec, double destSec) {
  ordinal_date od;
  clock_time time;
  sec2date(sourceSec, &od, &time);
  fixed2gei(&source, utc2gha(od.year, od.day_of_year, time.hour, time.minute, time.second));

  orbital_state_vector *orbit = orbital_state_vector_new(source.pos.x, source.pos.y, source.pos.z,
                                                         source.vel.x, source.vel.y, source.vel.z);
  orbital_state_vector_propagate(orbit, destSec - sourceSec);
  stateVector result;
  result.pos = *orbit->position;
  result.vel = *orbit->velocity;
  vector_free(orbit->position);
  vector_free(orbit->velocity);
  FREE(orbit);

  sec2date(destSec, &od, &time);
  gei2fixed(&result, utc2gha(od.year, od.day_of_year, time.hour, time.minute, time.second));
  return result;
}

namespace {

// State vectors further than a day from the scene are refused: orbit data
// come with vectors around the data take, and the propagation's cost grows
// with the gap (seconds for each year).
constexpr double kMaxStateVectorGap = 86400.0;
// An earth orbit of a radar satellite: above the polar radius (less a
// margin) and within the geostationary distance (with a margin); no state
// moves faster than the escape speed at its distance.
constexpr double kMinOrbitRadius = 6.3e6;
constexpr double kMaxOrbitRadius = 5.0e7;
// Nearest approach to the earth's centre of an orbit taken: deep inside the
// earth, so that hand-made test orbits pass, but far from the centre, where
// a falling state's integration would take steps without end.
constexpr double kMinPerigeeRadius = 5.0e6;

// Why a state vector is no state of a radar satellite near a scene between
// `first` and `last` seconds, or null when it is one. Integrating a vector
// across a gap of years, or one on no earth orbit, takes time without bound
// and gives nothing usable.
const char *implausible_state(const state_loc &v, double first, double last) {
  if (!std::isfinite(v.time) || v.time < first - kMaxStateVectorGap ||
      v.time > last + kMaxStateVectorGap)
    return "more than a day from the scene";
  const double r = vecMagnitude(v.vec.pos);
  if (!std::isfinite(r) || r < kMinOrbitRadius || r > kMaxOrbitRadius)
    return "not at the distance of an earth orbit";
  // The orbit is judged in the inertial frame: the earth-fixed velocity
  // plus the earth's rotation at the position.
  const vector inertial = vecNew(v.vec.vel.x - kEarthRotation * v.vec.pos.y,
                                 v.vec.vel.y + kEarthRotation * v.vec.pos.x, v.vec.vel.z);
  const double speed = vecMagnitude(inertial);
  if (!std::isfinite(speed) || speed >= std::sqrt(2.0 * kGM / r))
    return "faster than any earth orbit allows";
  // The nearest approach of its (elliptic) orbit: a state falling into the
  // earth is on no satellite's orbit, and its integration never ends.
  vector h;
  vecCross(v.vec.pos, inertial, &h);
  const double energy = 0.5 * speed * speed - kGM / r;
  const double momentum = vecMagnitude(h);
  const double eccentricity =
      std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * momentum * momentum / (kGM * kGM)));
  if (momentum * momentum / (kGM * (1.0 + eccentricity)) < kMinPerigeeRadius)
    return "on a path into the earth";
  return nullptr;
}

// The propagation and the interpolation count seconds from the block's
// date: a day of the year that no year has is refused by name, before any
// arithmetic on it.
void refuse_impossible_date(const meta_state_vectors *sv) {
  if (sv && (sv->julDay < 1 || sv->julDay > 366))
    qorPrintError("The state vectors are dated day %d of the year %d: no year has that day.\n",
                  sv->julDay, sv->year);
}

} // namespace

int drop_implausible_state_vectors(meta_state_vectors *sv, double span) {
  if (!sv)
    return 0;
  const double end = std::isfinite(span) ? span : 0.0;
  const double first = std::min(0.0, end), last = std::max(0.0, end);
  int kept = 0;
  for (int i = 0; i < sv->vector_count; ++i) {
    const state_loc &v = sv->vecs[i];
    if (const char *why = implausible_state(v, first, last)) {
      qorPrintWarning("State vector %d (%g s from the reference time) is %s: left out.\n", i + 1,
                      v.time, why);
      continue;
    }
    sv->vecs[kept++] = v;
  }
  const int dropped = sv->vector_count - kept;
  sv->vector_count = kept;
  sv->num = kept;
  return dropped;
}

void propagate_state(meta_parameters *meta, int n, double interval) {
  meta_state_vectors *old = meta->state_vectors;
  refuse_impossible_date(old);
  drop_implausible_state_vectors(old, (n - 1) * interval);
  int nearest = -1;
  for (int i = 0; old && i < old->vector_count; ++i)
    if (nearest < 0 || std::fabs(old->vecs[i].time) < std::fabs(old->vecs[nearest].time))
      nearest = i;
  if (nearest < 0) {
    std::snprintf(errbuf, sizeof errbuf,
                  "   ERROR: Couldn't find any nearby state vectors in propagate_state!\n");
    printErr(errbuf);
  }

  ordinal_date od;
  clock_time time;
  od.year = old->year;
  od.day_of_year = old->julDay;
  date_sec2hms(old->second, &time);
  double reference = date2sec(&od, &time);

  meta_state_vectors *fresh = meta_state_vectors_init(n);
  fresh->year = old->year;
  fresh->julDay = old->julDay;
  fresh->second = date_hms2sec(&time);
  const state_loc &chosen = old->vecs[nearest];
  for (int i = 0; i < fresh->vector_count; ++i) {
    fresh->vecs[i].time = interval * i;
    fresh->vecs[i].vec = propagate(chosen.vec, reference + chosen.time, reference + interval * i);
  }
  FREE(old);
  meta->state_vectors = fresh;
}

namespace {

// Vectors of a Lagrange window: at most this many, nearest in time.
constexpr int kLagrangeNodes = 8;

// The state at `time` from the time-ordered vectors `v` that surround it.
stateVector interpolated_state(const std::vector<state_loc> &v, double time) {
  const int count = static_cast<int>(v.size());
  if (count < 4) {
    int i = 0;
    while (i < count - 2 && time > v[i + 1].time)
      ++i;
    stateVector out;
    interp_stVec(&v[i].vec, v[i].time, &v[i + 1].vec, v[i + 1].time, &out, time);
    return out;
  }
  const int k = std::min(kLagrangeNodes, count);
  // The window of k consecutive vectors whose farthest member lies nearest.
  int first = 0;
  double best = INFINITY;
  for (int s = 0; s + k <= count; ++s) {
    const double reach = std::max(time - v[s].time, v[s + k - 1].time - time);
    if (reach < best) {
      best = reach;
      first = s;
    }
  }
  double a[6] = {0, 0, 0, 0, 0, 0};
  for (int j = first; j < first + k; ++j) {
    double w = 1.0;
    for (int m = first; m < first + k; ++m)
      if (m != j)
        w *= (time - v[m].time) / (v[j].time - v[m].time);
    double s[6];
    stVec2array(&v[j].vec, s);
    for (int c = 0; c < 6; ++c)
      a[c] += w * s[c];
  }
  stateVector out;
  array2stVec(a, &out);
  return out;
}

} // namespace

void interpolate_state(meta_parameters *meta, int n, double interval) {
  meta_state_vectors *old = meta->state_vectors;
  refuse_impossible_date(old);
  drop_implausible_state_vectors(old, (n - 1) * interval);
  std::vector<state_loc> nodes;
  for (int i = 0; old && i < old->vector_count; ++i)
    if (std::isfinite(old->vecs[i].time))
      nodes.push_back(old->vecs[i]);
  std::sort(nodes.begin(), nodes.end(),
            [](const state_loc &a, const state_loc &b) { return a.time < b.time; });
  // Two vectors of one time give no span to interpolate over.
  const bool distinct =
      std::adjacent_find(nodes.begin(), nodes.end(), [](const state_loc &a, const state_loc &b) {
        return a.time == b.time;
      }) == nodes.end();
  if (nodes.size() < 2 || !distinct) {
    propagate_state(meta, n, interval);
    return;
  }
  const double first = nodes.front().time, last = nodes.back().time;
  ordinal_date od;
  clock_time time;
  od.year = old->year;
  od.day_of_year = old->julDay;
  date_sec2hms(old->second, &time);
  const double reference = date2sec(&od, &time);

  meta_state_vectors *fresh = meta_state_vectors_init(n);
  fresh->year = old->year;
  fresh->julDay = old->julDay;
  fresh->second = old->second;
  for (int i = 0; i < n; ++i) {
    const double t = interval * i;
    fresh->vecs[i].time = t;
    // Inside the span (a millisecond's margin for the rounding of the
    // times) the vectors are interpolated; a polynomial drifts fast outside
    // it, where the nearest vector is propagated instead.
    if (t >= first - 1e-3 && t <= last + 1e-3) {
      fresh->vecs[i].vec = interpolated_state(nodes, t);
    } else {
      const state_loc &nearest = t < first ? nodes.front() : nodes.back();
      fresh->vecs[i].vec = propagate(nearest.vec, reference + nearest.time, reference + t);
    }
  }
  FREE(old);
  meta->state_vectors = fresh;
}
