#ifndef QOR_REMAP_POLY_H
#define QOR_REMAP_POLY_H

// Tie-point grids between a SAR image and a map-projected image, 2-D
// polynomials fitted to them, and the remapping of the map image into the
// SAR image's pixel grid through the polynomials.

#include <cstdio>

// A 2-D polynomial: term k of total degree n at position p (k = n(n+1)/2 +
// p) is x^(n-p) y^p: 1, x, y, x^2, xy, y^2, ...
struct poly {
  int degree;
  int nTerms; // (degree + 1)(degree + 2) / 2
  double *v;  // one coefficient per term
};

poly *poly_allocate(int degree);
void poly_delete(poly *p);
double poly_term(int term, double x, double y);
double poly_eval(const poly *p, double x, double y);
// "%d" and five blanks, then each coefficient "%.18g" and two blanks, then a
// newline.
void poly_write(const poly *p, FILE *fp);
// None when the stream holds no polynomial.
poly *poly_read(FILE *fp);
// Least-squares polynomial of a degree through count points.
poly *find_poly(int degree, const double *out, const double *x, const double *y, int count);

// A grid x grid tie-point file over a width x height area of the SAR image
// (negative sizes: the SAR image's; a negative grid: 20); the share of
// points inside the map image in percent when coverage is not null. A grid
// below 2 is refused. Returns 1.
int create_dem_grid_ext(const char *demName, const char *sarName, const char *outName, int w,
                        int h, int size, double *coverage_pct);
int create_dem_grid(const char *demName, const char *sarName, const char *outName);
// Four polynomials of a degree fitted to a tie-point file: forward (map image
// to SAR) and backward (SAR to map image); the largest forward misfit in
// pixels. Returns 1.
int fit_poly(const char *gridFile, int degree, double *maxErr, poly **fwX, poly **fwY,
             poly **bwX, poly **bwY);

// The mapping of an output (SAR) position to an input (map image) position:
// out[0] = bwX(x, y), out[1] = bwY(x, y).
struct mappingFunction_poly {
  void (*doMap)(mappingFunction_poly *map, double x, double y, double *out);
  poly *fwX, *fwY; // map image to SAR
  poly *bwX, *bwY; // SAR to map image
};
void poly_doMap(mappingFunction_poly *map, double x, double y, double *out);

// Resamples the map image bilinearly into a new float image of outSizeX x
// outSizeY (sizes <= 0 from the forward polynomials); pixels next to the
// background stay background, and DEM holes (heights below -900 m, or no
// number) are never blended with heights: a position nearest to a hole is a
// hole, any other interpolates the heights around it. Returns 1.
int remap_poly(poly *fwX, poly *fwY, poly *bwX, poly *bwY, int outSizeX,
               int outSizeY, const char *inFile, const char *outFile, float bgFill);

#endif // QOR_REMAP_POLY_H
