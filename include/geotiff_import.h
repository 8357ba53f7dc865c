#ifndef QOR_GEOTIFF_IMPORT_H
#define QOR_GEOTIFF_IMPORT_H

// GeoTIFF import: rows of TIFF files whatever their organisation, band
// statistics, the classification of GeoTIFF geo keys into the system's
// projection block, the metadata record of a GeoTIFF and the import of its
// raster into an internal ".img" + ".meta" pair.
//
// Errors that the input can cause end the process through qorPrintError
// (exit status 1) with the texts the system prints for them.

#include <cstdint>

#include "qor_meta.h"
#include "arcgis_aux.h"

// libgeotiff's key handle (declared as libgeotiff declares it).
typedef struct gtiff GTIF;

// Most bands a GeoTIFF may have.
#define MAX_BANDS 50

// ---- rows and statistics -------------------------------------------------------------------

// One row of one band (both from 0) of a strip-organised or tiled TIFF into
// the caller's buffer, packed in the file's sample type (1, 2 or 4 bytes a
// sample). The decoded strip or tile row is kept, so the following rows of
// the same strip or tile row cost no further decoding. A strip or tile that
// cannot be decoded ends the process.
void ReadScanline_from_TIFF_Strip(TIFF *tiff, void *buffer, long row, int band);
void ReadScanline_from_TIFF_TileRow(TIFF *tiff, void *buffer, long row, int band);

// Releases the kept strip or tile row.
void tiff_row_cache_release(void);

// Statistics (min, max, mean, std_deviation) of one band of an open TIFF: 0
// when valid, 1 when the band holds no usable value. Non-finite samples take
// no part; with the elevation flag float values below -1e11 count as -999.
int tiff_image_band_statistics(TIFF *tiff, meta_parameters *meta, meta_stats *stats, int is_dem,
                               int num_bands, int band_no, short bits_per_sample,
                               short sample_format, short planar_config);
// The same, leaving out every sample equal to mask_value (relative tolerance
// 1e-11) when use_mask_value is set.
int tiff_image_band_statistics_ext(TIFF *tiff, meta_parameters *meta, meta_stats *stats, int is_dem,
                                   int num_bands, int band_no, short bits_per_sample,
                                   short sample_format, short planar_config, int use_mask_value,
                                   double mask_value);

// ---- geo keys ------------------------------------------------------------------------------

// Status texts of EPSG unit codes ("Linear_Meter", "Angular_Degree", ...,
// "Unrecognized unit").
const char *linear_units_to_string(short units);
const char *angular_units_to_string(short units);

// Classifies the keys: model type (1 projected, 2 geographic), raster type (1
// area, 2 point), linear and angular unit codes (-1 where unset) and the
// flags. A file without any of the keys is not georeferenced (all flags 0).
void classify_geotiff(GTIF *input_gtif, short *model_type, short *raster_type, short *linear_units,
                      short *angular_units, int *geographic_geotiff, int *geocentric_geotiff,
                      int *map_projected_geotiff, int *geotiff_data_exists);

// 3 (model 1, raster 1, metres, flag 1) for a UTM citation of the system's
// own older exports, else 0 with the outputs untouched.
int check_for_vintage_qor_utm_geotiff(const char *citation, int *geotiff_data_exists,
                                      short *model_type, short *raster_type, short *linear_units);
// 1 with the EPSG code of the WGS 84 UTM zone such a citation names, else 0
// (zone 0, hemisphere 0, UNKNOWN_DATUM, code 0).
int vintage_utm_citation_to_pcs(const char *citation, int *zone, char *hem, datum_type_t *datum,
                                short *pcs);

// Validates the parameters of the block's type; errors end the process, a
// few missing or wrong values of a UTM block are repaired with a warning.
void check_projection_parameters(meta_projection *proj);

// Placeholders kept for callers of older versions: both return 0.
int check_for_datum_in_string(const char *citation, datum_type_t *datum);
int check_for_ellipse_definition_in_geotiff(GTIF *input_gtif, spheroid_type_t *spheroid);

// ---- metadata and raster -------------------------------------------------------------------

// The metadata record of a TIFF or GeoTIFF (the caller frees it with
// meta_free). ignore has one flag per band (MAX_BANDS entries); an empty band
// gets 1. image_data_type: null, or "DEM" / "MASK" (any case). Nothing is
// written: the colour map of a palette TIFF goes into the record only.
meta_parameters *read_generic_geotiff_metadata(const char *inFileName, int *ignore,
                                               const char *image_data_type);
// Writes a palette TIFF's colour map (the record's) as the ".lut" look-up
// table lut_file, through a temporary name beside it; the import names it
// after its output ("<out>.lut"). A table that cannot be written is warned
// about. Nothing happens without a colour map or a name.
void write_geotiff_colormap_table(const char *lut_file, const char *in_file,
                                  const meta_colormap *colormap);
// A new 256-byte text "UNKNOWN" (the look-up table name of a palette TIFF).
void get_look_up_table_name(const char *citation, char **look_up_table);

// Imports a TIFF or GeoTIFF into outBaseName ".img" and ".meta".
void import_generic_geotiff(const char *inFileName, const char *outBaseName,
                            const char *image_data_type);
// Writes every band whose ignore flag is 0 into outBaseName ".img"; 0 on
// success, 1 when the TIFF has no positive scanline size.
int geotiff_band_image_write(TIFF *tiff, meta_parameters *omd, const char *outBaseName,
                             int num_bands, int *ignore, short bits_per_sample, short sample_format,
                             short planar_config);

// Writes a band-stacked image (band b's line l is image row b * line_count
// + l) into outBaseName ".img", leaving out the bands whose ignore flag is
// set; byte pixels become the record's data type through float. 0, or 1 when
// the output cannot be opened.
struct FloatImage;
struct UInt8Image;
int band_float_image_write(FloatImage *image, meta_parameters *meta, const char *outBaseName,
                           int num_bands, int *ignore);
int band_byte_image_write(UInt8Image *image, meta_parameters *meta, const char *outBaseName,
                          int num_bands, int *ignore);

#endif // QOR_GEOTIFF_IMPORT_H
