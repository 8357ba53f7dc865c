#ifndef QOR_PRODUCT_RECOGNIZE_H
#define QOR_PRODUCT_RECOGNIZE_H

// Product recognition tests: what kind of product a file name points to.
//
// Each test answers 1 or 0 and never ends the process, whatever the file
// holds. Where a test takes a reason, the caller sets it to null before the
// call; a test that finds the product unusable may store a new text there
// (lines each ending in a newline) that the caller releases with FREE.
// The tests read names, annotation texts and file existence only, never
// pixels, and keep no state: they may run in several threads at once.

// CEOS product: 1 when both a leader and a data file exist for the name.
// For a non-empty name the reason is null on success, else a new text.
int isCEOS(const char *name, char **reason);

// AirSAR product: 1 when one of its "_l.dat", "_c.dat" or "_p.dat" headers
// names a processor version above 0.
int isAIRSAR(const char *name);

// TerraSAR-X / TanDEM-X level-1 annotation (".xml") whose data files exist;
// with complex_required, also of complex (SLC) data.
int isTerrasar_ext(const char *name, int complex_required, char **reason);
int isTerrasar(const char *name);

// RADARSAT-2 complex product annotation whose data files exist; ".xml" is
// appended to a name that does not exist and has no known extension.
int isRadarsat2(const char *name, char **reason);

// UAVSAR annotation file (".ann" in any case) that names the UAVSAR data
// service host.
int isUAVSAR(const char *name);

// Host of the UAVSAR data service that annotation files carry.
inline constexpr const char UAVSAR_SERVICE_HOST[] = "uavsar.jpl.nasa.gov";

#endif // QOR_PRODUCT_RECOGNIZE_H
