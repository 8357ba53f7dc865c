#ifndef QOR_QOR_PROJ_TYPES_H
#define QOR_QOR_PROJ_TYPES_H

// Projection, datum and spheroid enumerations and the projection parameters.
//
// The enumerations have a fixed underlying type (int) so that the record's
// unset marker (-999999999) can be stored in them without leaving the range
// of the type.

// The enumerator names are also the keywords of the native metadata text.
enum projection_type_t : int {
  UNIVERSAL_TRANSVERSE_MERCATOR = 0,
  POLAR_STEREOGRAPHIC = 1,
  ALBERS_EQUAL_AREA = 2,
  LAMBERT_CONFORMAL_CONIC = 3,
  LAMBERT_AZIMUTHAL_EQUAL_AREA = 4,
  STATE_PLANE = 5,
  SCANSAR_PROJECTION = 6,
  LAT_LONG_PSEUDO_PROJECTION = 7,
  MERCATOR = 8,
  EQUI_RECTANGULAR = 9,
  EQUIDISTANT = 10,
  SINUSOIDAL = 11,
  EASE_GRID_NORTH = 12,
  EASE_GRID_SOUTH = 13,
  EASE_GRID_GLOBAL = 14,
  UNKNOWN_PROJECTION = 15
};

enum datum_type_t : int {
  EGM96_DATUM = 0,
  ED50_DATUM = 1,
  ETRF89_DATUM = 2,
  ETRS89_DATUM = 3,
  ITRF97_DATUM = 4,
  NAD27_DATUM = 5,
  NAD83_DATUM = 6,
  WGS72_DATUM = 7,
  WGS84_DATUM = 8,
  TOKYO_DATUM = 9,
  JGD2000_DATUM = 10,
  HUGHES_DATUM = 11,
  SAD69_DATUM = 12,
  UNKNOWN_DATUM = 13
};

enum spheroid_type_t : int {
  BESSEL_SPHEROID = 0,
  CLARKE1866_SPHEROID = 1,
  CLARKE1880_SPHEROID = 2,
  GEM6_SPHEROID = 3,
  GEM10C_SPHEROID = 4,
  GRS1967_SPHEROID = 5,
  GRS1980_SPHEROID = 6,
  INTERNATIONAL1924_SPHEROID = 7,
  INTERNATIONAL1967_SPHEROID = 8,
  INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997_SPHEROID = 9,
  WGS66_SPHEROID = 10,
  WGS72_SPHEROID = 11,
  WGS84_SPHEROID = 12,
  HUGHES_SPHEROID = 13,
  TOKYO_SPHEROID = 14,
  JGD2000_SPHEROID = 15,
  SINUSOIDAL_SPHERE = 16,
  AUTHALIC_SPHERE = 17,
  UNKNOWN_SPHEROID = 18
};

// Per-projection parameter records. Angles are degrees, distances metres;
// an unset double is NaN and an unset integer -999999999.

// Albers conical equal area.
struct proj_albers {
  double std_parallel1;   // first standard parallel
  double std_parallel2;   // second standard parallel
  double center_meridian; // longitude of the central meridian
  double orig_latitude;   // latitude of the projection origin
  double false_easting;
  double false_northing;
};

// Along-track/cross-track frame of ScanSAR products (not a PROJ projection).
struct proj_atct {
  double rlocal; // local earth radius, metres
  double alpha1; // rotation about z, degrees
  double alpha2; // rotation about y, degrees
  double alpha3; // rotation about z, degrees
};

// Lambert azimuthal equal area (also the EASE north and south grids).
struct proj_lamaz {
  double center_lon;
  double center_lat;
  double false_easting;
  double false_northing;
};

// Lambert conformal conic.
struct proj_lamcc {
  double plat1; // first standard parallel
  double plat2; // second standard parallel
  double lat0;  // latitude of origin
  double lon0;  // central meridian
  double false_easting;
  double false_northing;
  double scale_factor;
};

// Polar stereographic.
struct proj_ps {
  double slat;       // standard parallel (latitude of true scale)
  double slon;       // central meridian
  int is_north_pole; // 1 north, 0 south
  double false_easting;
  double false_northing;
};

// Universal transverse Mercator. A southern zone is marked by a false
// northing of exactly 10000000.
struct proj_utm {
  int zone; // 1 to 60; unset -999999999
  double false_easting;
  double false_northing;
  double lat0;
  double lon0;
  double scale_factor;
};

// State plane coordinates (kept in records, never transformed).
struct proj_state {
  int zone;
  char projection[50];
  double orig_latitude;
  double central_meridian;
  double scale_factor;
  double false_easting;
  double false_northing;
};

// Mercator.
struct proj_mer {
  double orig_latitude;
  double central_meridian;
  double standard_parallel;
  double scale_factor;
  double false_easting;
  double false_northing;
};

// Equirectangular.
struct proj_eqr {
  double orig_latitude;
  double central_meridian;
  double false_easting;
  double false_northing;
};

// Equidistant.
struct proj_eqc {
  double orig_latitude;
  double central_meridian;
};

// Sinusoidal on a sphere.
struct proj_sin {
  double longitude_center;
  double false_easting;
  double false_northing;
  double sphere; // sphere radius, metres
};

// Cylindrical equal area (EASE global grid) on a sphere.
struct proj_cea {
  double standard_parallel;
  double central_meridian;
  double false_easting;
  double false_northing;
  double sphere; // sphere radius, metres
};

// The parameters of one projection; the projection type stored beside it
// selects the meaningful member.
union param_t {
  proj_albers albers;
  proj_atct atct;
  proj_lamaz lamaz;
  proj_lamcc lamcc;
  proj_ps ps;
  proj_utm utm;
  proj_state state;
  proj_mer mer;
  proj_eqr eqr;
  proj_eqc eqc;
  proj_sin sin;
  proj_cea cea;
};
typedef union param_t project_parameters_t;

#endif // QOR_QOR_PROJ_TYPES_H
