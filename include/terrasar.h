#ifndef QOR_TERRASAR_H
#define QOR_TERRASAR_H

// TerraSAR-X / TanDEM-X level-1 products: the annotation XML (root element
// level1Product) read into a flat product record, and the translation of that
// record into a metadata record.

#include "qor_meta.h"

// One TerraSAR-X annotation. Texts are cut to their field widths; a value the
// annotation does not give keeps the unset marker ("???", -999999999, NaN).
struct terrasar_meta {
  char filename[1025]; // annotation file name
  char mission[20];
  char sensor[20];
  char imagingMode[5];
  char elevationBeamConfiguration[25];
  char imageDataType[25]; // "COMPLEX", "DETECTED"
  int imageDataDepth;
  char imageDataFormat[255]; // "COSAR", ...
  char azimuthTimeUTC[37];   // scene centre time
  int absOrbit;
  char orbitDirection[28];
  int numberOfLayers;
  char bands[512]; // polarisation layers joined by ","
  int numberOfRows;
  int numberOfColumns;
  double rangeResolution;   // m: ground range resolution or slant range spacing
  double azimuthResolution; // m
  double sceneCenterCoordLat;
  double sceneCenterCoordLon;
  char projection[25]; // "SLANTRANGE", "GROUNDRANGE"
  char lookDirection[15];
  int azimuthLooks;
  int rangeLooks;
  char imageCoordinateType[32];
  double rowSpacing;
  double columnSpacing;
  double rangeTimeFirstPixel;            // s, two-way
  double rangeTimeLastPixel;             // s, two-way
  double centerFrequency;                // Hz
  double prf;                            // Hz
  double totalProcessedAzimuthBandwidth; // Hz
  double pulseLength;                    // s
  double rsf;                            // range sampling frequency, Hz
  char polarisationMode[12];
  meta_doppler *doppler; // TerraSAR-X Doppler estimates
  char startTimeUTC[30];
  char stopTimeUTC[30];
  meta_state_vectors *state_vectors; // epoch: scene start
  double sceneCornerCoord1Lat;
  double sceneCornerCoord1Lon;
  double sceneCornerCoord2Lat;
  double sceneCornerCoord2Lon;
  double sceneCornerCoord3Lat;
  double sceneCornerCoord3Lon;
  double sceneCornerCoord4Lat;
  double sceneCornerCoord4Lon;
  double calFactor; // only for calibrated products
  // Line spacing on the ground of a slant-range product, m.
  double projectedSpacingAzimuth;
  // Map grid of a map-projected product (projection "MAP"); unset otherwise.
  char mapProjection[25]; // "UTM", ...
  int zone;
  char geodeticDatum[25]; // "WGS 84"
  double falseEasting;    // map origin, m
  double falseNorthing;
  double centralMeridian; // projection centre longitude, degrees
  double scaleFactor;
  double upperLeftEasting; // outer corner of the first pixel, m
  double upperLeftNorthing;
  double pixelSpacingEasting; // m
  double pixelSpacingNorthing;
};

// A new record with every field unset (the range times 0.0, the blocks null);
// released with FREE.
terrasar_meta *terrasar_meta_init(void);

// Reads the annotation XML. A missing or unreadable file, or one whose root
// element is not level1Product, ends the process.
terrasar_meta *read_terrasar_meta(const char *dataFile);

// A new metadata record translated from the product record. The record's
// Doppler and state-vector blocks are handed over: afterwards both records
// point to the same blocks, which belong to the metadata record (the product
// record's pointers follow when the state vectors are replaced).
meta_parameters *terrasar2meta(terrasar_meta *terrasar);

// Path of the product's browse image (a new text the caller frees), or null
// after a warning when the annotation cannot be read or names a browse image
// outside the product folder.
char *get_terrasar_browse_file(const char *xml_file_name);

// A new TerraSAR-X Doppler parameter block of `numDopplerEstimates` estimates
// (a negative count gives none), every value unset.
tsx_doppler_params *tsx_doppler_init(int numDopplerEstimates);

#endif // QOR_TERRASAR_H
