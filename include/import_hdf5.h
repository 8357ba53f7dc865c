#ifndef QOR_IMPORT_HDF5_H
#define QOR_IMPORT_HDF5_H

// Import of HDF5 radar products into the internal format (".img" + ".meta").
// Every failure ends the process with a message (qorPrintError).

#include "qor_meta.h"

// SMAP: the thirteen grids of the group "Sigma0_Data" become float bands
// "HH_aft,HH_fore,HH_kp,HV_aft,HV_fore,HV_kp,VV_aft,VV_fore,VV_kp,LAT,LON,
// grid_lat,grid_lon" of outBaseName; the record comes from the attributes
// of the group "Metadata". The input is inFileName when that file exists,
// else inFileName with ".h5". When all four corners (degrees) are numbers,
// only the window between the grid cells nearest to them is written (its
// last row and column included); NaN in any of them means the whole grid.
void import_smap(const char *inFileName, const char *outBaseName, float upperLeftLat,
                 float upperLeftLon, float lowerRightLat, float lowerRightLon);

// The SMAP header record from the "Metadata" attributes of an HDF5 file: a
// new record (release with FREE); attributes that are missing or of another
// class keep their unset markers. Null when the file cannot be opened.
smap_meta *smap_meta_init(void);
smap_meta *read_smap_meta(const char *fileName);

// Seasat: the 2-D dataset "/data/HH" of inBaseName with ".h5" becomes one
// float band of outBaseName; the record comes from the ISO XML file
// inBaseName with ".xml" and must agree with the dataset's size.
void import_seasat_h5(const char *inBaseName, const char *outBaseName);

#endif // QOR_IMPORT_HDF5_H
