#ifndef QOR_RADARSAT2_H
#define QOR_RADARSAT2_H

// RADARSAT-2 products: the product annotation (product.xml, root element
// product) and its calibration look-up tables read into a flat product
// record, and the translation of that record into a metadata record.

#include "qor_meta.h"

// One RADARSAT-2 annotation. Texts are cut to their field widths; a value the
// annotation does not give keeps the unset marker ("???", -999999999, NaN).
struct radarsat2_meta {
  char filename[1025]; // image file names joined by ","
  char satellite[20];
  char sensor[20];
  char beamModeMnemonic[10];
  char acquisitionType[25];
  char productType[25]; // "SLC", "SGF", ...
  char dataType[25];    // "COMPLEX", "MAGNITUDE"
  char zeroDopplerAzimuthTime[30];
  char processingFacility[15];
  char softwareVersion[15];
  int bitsPerSample;
  int absOrbit; // not in the annotation: 0
  char passDirection[25];
  int band_count;  // polarisations found
  char bands[512]; // "AMP-%s,PHASE-%s" per image file
  int numberOfLines;
  int numberOfSamplesPerLine;
  double sampledPixelSpacing; // m
  double sampledLineSpacing;  // m
  double semiMajorAxis;       // m
  double semiMinorAxis;       // m
  char lineTimeOrdering[20];  // "INCREASING", "DECREASING"
  char pixelTimeOrdering[20];
  char antennaPointing[15];
  int numberOfAzimuthLooks;
  int numberOfRangeLooks;
  double slantRangeNearEdge;             // m
  double radarCenterFrequency;           // Hz
  double pulseRepetitionFrequency;       // Hz
  double totalProcessedAzimuthBandwidth; // Hz
  double satelliteHeight;                // m above the ellipsoid
  double pulseLength;                    // s
  double adcSamplingRate;                // Hz
  char polarizations[20];                // "HH,VV,HV,VH"
  meta_doppler *doppler;                 // RADARSAT-2 Doppler polynomials
  char zeroDopplerTimeFirstLine[30];
  char zeroDopplerTimeLastLine[30];
  meta_state_vectors *state_vectors; // epoch: the earlier line time
  double sceneCornerCoord1Lat;
  double sceneCornerCoord1Lon;
  double sceneCornerCoord2Lat;
  double sceneCornerCoord2Lon;
  double sceneCornerCoord3Lat;
  double sceneCornerCoord3Lon;
  double sceneCornerCoord4Lat;
  double sceneCornerCoord4Lon;
  double offset;      // not read: NaN
  double *gains_beta; // numberOfSamplesPerLine values each, or null
  double *gains_gamma;
  double *gains_sigma;
};

// A new record with every field unset (zeroDopplerAzimuthTime empty, absOrbit
// 0, the blocks and gain tables null); released with FREE.
radarsat2_meta *radarsat2_meta_init(void);

// Reads product.xml and the look-up tables it names (which must lie inside
// the product folder). A missing or unreadable annotation, or an image file
// name outside the product folder, ends the process; a look-up table that
// cannot be read is left out with a warning.
radarsat2_meta *read_radarsat2_meta(const char *dataFile);

// A new metadata record translated from the product record. The record's
// Doppler and state-vector blocks are handed over as for terrasar2meta; the
// gain tables stay with the product record.
meta_parameters *radarsat2meta(radarsat2_meta *radarsat2);

// A new RADARSAT-2 Doppler parameter block with `numDopplerEstimates`
// centroid and rate coefficients (a negative count gives none), all NaN.
radarsat2_doppler_params *radarsat2_doppler_init(int numDopplerEstimates);

// Reads the gains of a look-up table: a new array of `num_elements` values
// (freed with FREE). A table with fewer values is completed with its last
// value and a warning; null after a warning when the file cannot be read or
// holds no value, or the count is out of range.
double *read_radarsat2_lut(const char *dataFile, int num_elements);

#endif // QOR_RADARSAT2_H
