/*
 * Models the product annotation as plain structs hanging from one root, iso_meta, whose nine
 * pointers lead to the top-level blocks. iso_meta_read fills a tree from XML and iso2meta carries
 * it into a meta_parameters record, while meta2iso goes the other way. Fixed parts are nested by
 * value; repeating or optional parts are raw pointers, with their counts in separate fields. No
 * struct here has a destructor, so iso_meta_free has to release the tree, and assigning one struct
 * to another copies its pointers but not what they point to.
 */
#ifndef QOR_ISO_META_H
#define QOR_ISO_META_H

// ISO-style metadata tree of a level-1 SAR product (XML root level1Product),
// its reader and its translation to and from the metadata record.
//
// Unset values: texts "???", ints -999999999, doubles NaN.  The tree owns
// every block, array and owned text reachable from the root.

struct meta_parameters;

// Codes start at 1, so a zeroed field matches no layer, and the undefined code is the last one,
// here 5, rather than 0. These plain enums put their enumerators in one shared scope, which is why
// the names need suffixes. Inserting a value in the middle shifts the number of every later one,
// including the undefined code.
typedef enum { HH_POL = 1, HV_POL, VH_POL, VV_POL, UNDEF_POL_LAYER } iso_polLayer_t;
typedef enum {
  MAIN_ANNOTATION = 1,
  GEOREF_ANNOTATION,
  GEOCODE_ANNOTATION,
  OTHER_ANNOTATION,
  UNDEF_ANNOTATION
} iso_annotation_t;
typedef enum {
  OPERATIONAL_OPS = 1,
  PREOPERATIONAL_OPS,
  INSTRUMENT_OPS,
  TEST_OPS,
  UNDEF_OPS
} iso_groundOperations_t;
typedef enum {
  AUTO_APPROVED = 1,
  OPERATOR_APPROVED,
  NOT_APPROVED,
  UNDEF_QUALITY
} iso_qualityInspection_t;
typedef enum { ASC_ORBIT = 1, DESC_ORBIT, UNDEF_ORBIT_DIR } iso_orbitDirection_t;
typedef enum {
  FINE_BEAM = 1,
  STANDARD_BEAM,
  STRIPMAP_IMAGE,
  SCANSAR_IMAGE,
  SPOTLIGHT_IMAGE,
  UNDEF_IMAGE_MODE
} iso_imagingMode_t;
typedef enum { LEFT_LOOK = 1, RIGHT_LOOK, UNDEF_LOOK } iso_lookDirection_t;
typedef enum { SINGLE_POL = 1, DUAL_POL, QUAD_POL, UNDEF_POL_MODE } iso_polarizationMode_t;
typedef enum {
  SLC_PRODUCT = 1,
  STD_PRODUCT,
  TC_PRODUCT,
  RTC_PRODUCT,
  GEO_PRODUCT,
  SSC_PRODUCT,
  MGD_PRODUCT,
  GEC_PRODUCT,
  EEC_PRODUCT,
  UNDEF_PRODUCT
} iso_productVariant_t;
// Unlike the other enums this one starts at 0, so zero-filled memory reads as SLANTRANGE_PROJ and
// not as an invalid code. An unknown projection has to be set to UNDEF_PROJ (3) explicitly.
typedef enum { SLANTRANGE_PROJ = 0, GROUNDRANGE_PROJ, MAP_PROJ, UNDEF_PROJ } iso_projection_t;
typedef enum { UTM_PROJ = 1, PS_PROJ, GEOG_PROJ, UNDEF_MAP } iso_mapProjection_t;
typedef enum { SE_RES = 1, RE_RES, UNDEF_RES } iso_resolutionVariant_t;
typedef enum {
  CALIBRATED_RAD = 1,
  RELCALIBRATED_RAD,
  NOTCALIBRATED_RAD,
  UNDEF_RAD_CORR
} iso_radiometricCorrection_t;
typedef enum {
  DETECTED_DATA_TYPE = 1,
  COMPLEX_DATA_TYPE,
  RAW_DATA_TYPE,
  UNDEF_DATA_TYPE
} iso_imageDataType_t;
typedef enum {
  CEOS_DATA_FORMAT = 1,
  GEOTIFF_DATA_FORMAT,
  HDF5_DATA_FORMAT,
  COSAR_DATA_FORMAT,
  UNDEF_DATA_FORMAT
} iso_imageDataFormat_t;
typedef enum { ROWBYROW_ORDER = 1, COLBYCOL_ORDER, UNDEF_STORE_ORDER } iso_imageStoreOrder_t;
typedef enum { RAW_COORD = 1, ZERODOPPLER_COORD, UNDEF_COORD } iso_coordinateType_t;
// One code covers both image axes. Reversing the line order of an EARLYAZNEARRG_START image turns
// code 1 into 3, and reversing its column order turns 1 into 2, so code that flips an image has to
// update this value too.
typedef enum {
  EARLYAZNEARRG_START = 1,
  EARLYAZFARRG_START,
  LATEAZNEARRG_START,
  LATEAZFARRG_START,
  UNDEF_DATA_START
} iso_dataStart_t;
typedef enum {
  PREDICTED_ORBIT = 1,
  RESTITUTED_ORBIT,
  PRECISE_ORBIT,
  TLE_ORBIT,
  UNDEF_ORBIT_ACC
} iso_orbitAccuracy_t;
typedef enum {
  FRAME_SPEC = 1,
  TIME_SPEC,
  CENTERCOORDS_SPEC,
  UNDEF_SCENE_SPEC
} iso_sceneSpecification_t;
typedef enum {
  PRE_PROCESSING = 1,
  LEVEL_ZERO,
  LEVEL_ONE,
  LEVEL_TWO,
  UNDEF_PROC_LEVEL
} iso_processingLevel_t;
// PREDICTED_SENSOR here and PREDICTED_ORBIT in iso_orbitAccuracy_t both equal 1 but belong to
// different types. iso_platform holds one field of each, so take care not to mix them up.
typedef enum {
  PREDICTED_SENSOR = 1,
  SINGLE_GPS,
  DIFFERENTIAL_GPS,
  UNDEF_ORBIT_SENSOR
} iso_orbitSensor_t;
typedef enum { RANDOM_FILL = 1, ZERO_FILL, UNDEF_FILL } iso_gapFill_t;

// Calendar fields, not a running count, so intervals need a conversion first. From 23:59:59.5 to
// 00:00:00.25 on the next day is 0.75 s, while subtracting the second fields alone gives -59.25.
// Fractions of a second live in second, which is why it is a double.
struct iso_dateTime {
  int year, month, day, hour, min;
  double second;
};

// Each text holds at most 1023 characters plus the terminator. With a 4-byte int one record takes
// 3 * 1024 + 4 = 3076 bytes, so pass it by pointer or reference rather than by value.
struct iso_file {
  char host[1024];
  char path[1024];
  char filename[1024];
  int size;
};

struct iso_generalHeader {
  char itemName[80];
  char mission[20];
  char source[20];
  char destination[20];
  char generationSystem[80];
  iso_dateTime generationTime;
  // This and the next two texts are separate blocks, unlike the arrays above. sizeof gives the
  // size of a pointer here, so a bounded copy must use the stated capacity, after a null check.
  char *referenceDocument; // capacity 255, or null
  char *revision;          // capacity 20, or null
  char *revisionComment;   // capacity 1024, or null
};

struct iso_annotation {
  iso_annotation_t type;
  iso_file file;
};

struct iso_layer {
  iso_polLayer_t polLayer;
  iso_file file;
};

struct iso_productComponents {
  iso_annotation *annotation;
  iso_layer *imageData;
  iso_layer *quicklooks;
  int numAnnotations;
  // Also the length of acquisitionInfo.polLayer in another block, so the two must change together
  // or a loop over the layers runs past the end of that array. The quicklooks array has no count
  // of its own.
  int numLayers;
  iso_file browseImage;
  iso_file mapPlot;
};

struct iso_sceneCoord {
  int refRow;
  int refColumn;
  double lat;
  double lon;
  iso_dateTime azimuthTimeUTC;
  double rangeTime;
  double incidenceAngle;
};

struct iso_generationInfo {
  char logicalProductID[1024];
  char receivingStation[20];
  char level0ProcessingFacility[20];
  char level1ProcessingFacility[20];
  iso_groundOperations_t groundOperationsType;
  char deliveryInfo[1024];
  char copyrightInfo[1024];
  iso_qualityInspection_t qualityInspection;
  char *qualityRemark;
};

struct iso_missionInfo {
  char mission[1024];
  int orbitPhase;
  int orbitCycle;
  int absOrbit;
  int relOrbit;
  int numOrbitsInCycle;
  iso_orbitDirection_t orbitDirection;
};

struct iso_acquisitionInfo {
  char sensor[20];
  iso_imagingMode_t imagingMode;
  iso_lookDirection_t lookDirection;
  iso_polarizationMode_t polarizationMode;
  iso_polLayer_t *polLayer; // numLayers entries of productComponents
  char elevationBeamConfiguration[20];
  char azimuthBeamID[20];
  // Bounds beamID. The unset marker -999999999 makes an upward loop from 0 do nothing, but
  // converted to an unsigned allocation size it becomes enormous, so test for it before
  // allocating.
  int numberOfBeams;
  char **beamID; // numberOfBeams owned texts
  int numberOfBursts;
  int numberOfAzimuthBeams;
  char azimuthBeamIDFirst[20];
  char azimuthBeamIDLast[20];
  double azimuthSteeringAngleFirst;
  double azimuthSteeringAngleLast;
};

struct iso_productVariantInfo {
  char productType[128];
  iso_productVariant_t productVariant;
  iso_projection_t projection;
  iso_mapProjection_t mapProjection;
  iso_resolutionVariant_t resolutionVariant;
  iso_radiometricCorrection_t radiometricCorrection;
};

struct iso_imageRaster {
  int numberOfRows;
  int numberOfColumns;
  int startRow;
  int startColumn;
  double rowScaling;
  double columnScaling;
  double rowSpacing;
  double columnSpacing;
  double groundRangeResolution;
  double azimuthResolution;
  double azimuthLooks;
  double rangeLooks;
};

struct iso_imageDataInfo {
  char pixelValueID[128];
  iso_imageDataType_t imageDataType;
  iso_imageDataFormat_t imageDataFormat;
  // Stored apart from productComponents.numLayers, and nothing in the types keeps the two equal.
  // Arrays documented with numLayers must be walked with that count, not this one.
  int numberOfLayers;
  int imageDataDepth;
  iso_imageStoreOrder_t imageStoreOrder;
  char rowContent[20];
  char columnContent[20];
  iso_imageRaster imageRaster;
};

struct iso_rangeTime {
  double firstPixel;
  double lastPixel;
};

struct iso_sceneInfo {
  char sceneID[1024];
  iso_dateTime start;
  iso_dateTime stop;
  iso_rangeTime rangeTime;
  double sceneAzimuthExtent;
  double sceneRangeExtent;
  iso_sceneCoord sceneCenterCoord;
  double sceneAverageHeight;
  // The four corners are part of the struct and so exist even when nothing was read. Test lat and
  // lon with isnan before use, since a NaN compares unequal even to itself.
  iso_sceneCoord sceneCornerCoord[4];
  double yawAngle;
  double pitchAngle;
  double rollAngle;
  double earthRadius;
  double satelliteHeight;
  double headingAngle;
};

// The block lengths list column before row, but the spacings list row before column. A positional
// initialiser that assumes one order throughout would swap values without any compile error, as
// all four are doubles.
struct iso_quicklookInfo {
  char imageDataFormat[256];
  int imageDataDepth;
  int numberOfRows;
  int numberOfColumns;
  double columnBlockLength;
  double rowBlockLength;
  double rowSpacing;
  double columnSpacing;
};

struct iso_browseImageInfo {
  char imageDataFormat[256];
  int imageDataDepth;
};

struct iso_previewInfo {
  iso_quicklookInfo quicklooks;
  iso_browseImageInfo browseImage;
  char mapPlotFormat[256];
};

struct iso_productInfo {
  iso_generationInfo generationInfo;
  iso_missionInfo missionInfo;
  iso_acquisitionInfo acquisitionInfo;
  iso_productVariantInfo productVariantInfo;
  iso_imageDataInfo imageDataInfo;
  iso_sceneInfo sceneInfo;
  iso_previewInfo previewInfo;
};

struct iso_productSpecific {
  double commonPRF;
  double commonRSF;
  double slantRangeResolution;
  double projectedSpacingAzimuth;
  double groundNear;
  double groundFar;
  double slantRange;
  double slantRangeShift;
  iso_coordinateType_t imageCoordinateType;
  iso_dataStart_t imageDataStartWith;
  iso_dataStart_t quicklookDataStartWith;
};

struct iso_processingStep {
  char softwareID[128];
  char softwareVersion[128];
  iso_dateTime processingTimeUTC;
  char description[256];
  char algorithm[1024];
  iso_processingLevel_t processingLevel;
};

// Repeats settings that productInfo also holds, such as imagingMode, lookDirection and
// productVariant. They are independent copies, so changing one side leaves the other as it was.
// polLayer is a single code here but an array in iso_acquisitionInfo.
struct iso_setup {
  char orderType[128];
  char processingPriority[20];
  iso_orbitAccuracy_t orbitAccuracy;
  iso_sceneSpecification_t sceneSpecification;
  int frameID;
  iso_dateTime startTimeUTC;
  iso_dateTime stopTimeUTC;
  double lat;
  double lon;
  iso_imagingMode_t imagingMode;
  iso_lookDirection_t lookDirection;
  iso_polarizationMode_t polarizationMode;
  iso_polLayer_t polLayer;
  char elevationBeamConfiguration[20];
  iso_productVariant_t productVariant;
  iso_resolutionVariant_t resolutionVariant;
  iso_projection_t projection;
  char inputDataTakeID[1024];
  char level0ProductID[1024];
  iso_dateTime L0SARGenerationTimeUTC;
  int numProcessingSteps;
  iso_processingStep *processingSteps;
};

struct iso_dopplerCentroid {
  iso_polLayer_t polLayer;
  int numberOfBlocks;
  int numberOfRejectedBlocks;
  int numberOfDopplerRecords;
  iso_dateTime timeUTC;
  double dopplerAtMidRange;
  // The degree, not the number of coefficients: degree 2 means three entries, coefficient[0] to
  // coefficient[2], so loops run up to and including this value. Check coefficient for null first.
  int polynomialDegree;
  double *coefficient; // polynomialDegree + 1 entries, or null
};

struct iso_processingParameter {
  iso_coordinateType_t processingInfoCoordinateType;
  // The look counts are float here but double in iso_imageRaster. A fractional value such as 0.1
  // rounds differently in the two types, so compare them with a tolerance.
  float rangeLooks;
  float azimuthLooks;
  double rangeLookBandwidth;
  double azimuthLookBandwidth;
  double totalProcessedRangeBandwidth;
  double totalProcessedAzimuthBandwidth;
  double chirpRate;
  double pulseDuration;
};

struct iso_processing {
  char dopplerBasebandEstimationMethod[256];
  iso_coordinateType_t dopplerCentroidCoordinateType;
  iso_dopplerCentroid *dopplerCentroid;         // one entry, or null
  iso_processingParameter *processingParameter; // one entry, or null
  // The flags are ints, so an unset one holds -999999999, which a plain truth test takes as true.
  // Check for the marker before treating any of these as yes or no.
  int chirpReplicaUsedFlag;
  int geometricDopplerUsedFlag;
  int azimuthPatternCorrectedFlag;
  int elevationPatternCorrectedFlag;
  int detectedFlag;
  int multiLookedFlag;
  int polarimetricProcessedFlag;
  int terrainCorrectedFlag;
  int layoverShadowMaskGeneratedFlag;
  int geocodedFlag;
  int nominalProcessingPerformedFlag;
};

struct iso_settingRecord {
  iso_dateTime startTimeUTC;
  iso_dateTime stopTimeUTC;
  int numberOfRows;
  double PRF;
  double echoWindowPosition;
  double echoWindowLength;
  char pulseType[20];
};

struct iso_setting {
  iso_polLayer_t polLayer;
  char beamID[20];
  double rxBandwidth;
  double RSF;
  int numberOfPRFChanges;
  int numberOfEchoWindowPositionChanges;
  int numberOfEchoWindowLengthChanges;
  int numberOfSettingRecords;
  // A second level of ownership: each entry of iso_instrument.settings has its own record array,
  // which must be released before the settings array that holds the pointer to it.
  iso_settingRecord *settingRecords;
};

struct iso_instrument {
  iso_coordinateType_t instrumentInfoCoordinateType;
  double centerFrequency;
  int numSettings;
  iso_setting *settings;
};

struct iso_stateVec {
  iso_dateTime timeUTC;
  double posX, posY, posZ;
  double velX, velY, velZ;
};

struct iso_platform {
  iso_orbitSensor_t sensor;
  iso_orbitAccuracy_t accuracy;
  char stateVectorRefFrame[80];
  int numStateVectors;
  iso_dateTime firstStateTimeUTC;
  iso_dateTime lastStateTimeUTC;
  double stateVectorTimeSpacing;
  iso_stateVec *stateVec;
};

struct iso_gap {
  int start;
  int length;
  iso_gapFill_t fill;
};

struct iso_rawDataQuality {
  iso_polLayer_t polLayer;
  char beamID[20];
  int numGaps;
  // Test the pointer as well as numGaps before reading, because the array may be null.
  iso_gap *gap; // numGaps entries, or null
  int gapSignificanceFlag;
  int missingLinesSignificanceFlag;
  int bitErrorSignificanceFlag;
  int timeReconstructionSignificanceFlag;
};

struct iso_imageDataQuality {
  iso_polLayer_t polLayer;
  char beamID[20];
  double minValue;
  double maxValue;
  double meanValue;
  double standardDeviation;
  int missingLines;
  double bitErrorRate;
  // When unset this is NaN, and comparing a pixel with it for equality is then false for every
  // pixel, so no pixel would be masked.
  double noDataValue;
};

// Each of the two quality pointers leads to one entry with a single polLayer and beamID. For a
// product with four layers the tree can therefore hold these figures for just one of them.
struct iso_productQuality {
  iso_rawDataQuality *rawDataQuality; // one entry, or null
  int dopplerAmbiguityNotZeroFlag;
  int dopplerOutsideLimitsFlag;
  int geolocationQualityLowFlag;
  iso_imageDataQuality *imageDataQuality; // one entry, or null
  int gapDefinition;
  double gapPercentageLimit;
  double missingLinePercentageLimit;
  double bitErrorLimit;
  double timeReconstructionPercentageLimit;
  double dopplerCentroidLimit;
  double geolocationQualityLimit;
  char *instrumentStateRemark; // capacity 1024, or null
};

struct iso_meta {
  iso_generalHeader *generalHeader;
  iso_productComponents *productComponents;
  iso_productInfo *productInfo;
  iso_productSpecific *productSpecific;
  iso_setup *setup;
  iso_processing *processing;
  iso_instrument *instrument;
  iso_platform *platform;
  iso_productQuality *productQuality;
};

// Constructors of the fresh blocks and the tree.
iso_generalHeader *iso_generalHeader_init();
iso_productComponents *iso_productComponents_init();
iso_productInfo *iso_productInfo_init();
iso_productSpecific *iso_productSpecific_init();
iso_setup *iso_setup_init();
iso_processing *iso_processing_init();
iso_instrument *iso_instrument_init();
iso_platform *iso_platform_init();
iso_productQuality *iso_productQuality_init();
iso_meta *iso_meta_init();

// Reads a level1Product XML file into a new tree; fatal when the file is
// missing or cannot be parsed.
iso_meta *iso_meta_read(const char *xmlFile);
// Releases the tree and everything it owns; null is accepted.
void iso_meta_free(iso_meta *iso);
// Validates an XML file against an XML Schema; fatal unless it validates.
void validateXML(const char *xmlFile, const char *schemaFile);

// Translation between the tree and the metadata record.
meta_parameters *iso2meta(iso_meta *iso);
iso_meta *meta2iso(meta_parameters *meta);
// New 20-byte text of a layer code ("" for codes without a name).
char *polLayer2str(iso_polLayer_t pol);
// The date-time of an image line of the record.
void dateTimeStamp(meta_parameters *meta, int line, iso_dateTime *dt);

#endif // QOR_ISO_META_H
