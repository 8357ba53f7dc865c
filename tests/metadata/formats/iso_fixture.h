// A small level1Product document for the ISO metadata tests.
#ifndef QOR_TESTS_ISO_FIXTURE_H
#define QOR_TESTS_ISO_FIXTURE_H

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "test_temp_dir.h"

namespace iso_test {

// Puts the text into a file that the reader or validator under test can open by path, and returns
// that path. A fixed prefix goes before the name, so "counts.xml" becomes "qor_iso_counts.xml".
// The same name gives the same file name again, so give files that must exist together different
// names. Removing the file is left to the caller.
inline std::string write_temp(const std::string &name, const std::string &text) {
  std::string path = (qor_test::process_temp_dir() / ("qor_iso_" + name)).string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is returned. A named stream would still be open at the return. An existing file is
  // truncated, which lets a test write a second document under a name it has used before.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Edits the document text in place so that a test can change one element and keep the rest. The
// two strings may differ in length, and an empty replacement deletes the element.
inline void replace(std::string &s, const std::string &from, const std::string &to) {
  // Finds the first match only. "<azimuthLooks>4</azimuthLooks>" stands in both imageRaster and
  // processingParameter, for instance, and only the imageRaster one would change. Include enough
  // of the surrounding tags to pick out one place.
  size_t at = s.find(from);
  // Text that isn't found leaves the document as it was, with no error. After rewording an element
  // in document(), update the tests that search for it, or they will run on the unedited text.
  if (at != std::string::npos)
    s.replace(at, from.size(), to);
}

// Builds one scene corner. Only the reference row, reference column, latitude and longitude vary;
// time, range time and incidence angle are the same for each corner, so they can't tell one corner
// from another in a check.
inline std::string corner(int row, int col, double lat, double lon) {
  // std::to_string writes a double with six decimals, so 64.1 becomes "64.100000". It takes the
  // decimal separator from the current C locale, so build the document before switching to a
  // decimal comma locale.
  return "<sceneCornerCoord><refRow>" + std::to_string(row) + "</refRow><refColumn>" +
         std::to_string(col) + "</refColumn><lat>" + std::to_string(lat) + "</lat><lon>" +
         std::to_string(lon) +
         "</lon><azimuthTimeUTC>1978-07-07T16:21:01.0Z</azimuthTimeUTC>"
         "<rangeTime>0.0056</rangeTime><incidenceAngle>20.5</incidenceAngle></sceneCornerCoord>";
}

// Builds one state vector whose values follow from its index, so a test can tell which vector
// landed in which slot. Index 2 gives posX 3000, second 23 and velZ 6998. From index 6 on the
// seconds pass 59 (6 gives 63), so for long lists check posX and not the time.
inline std::string state_vec(int i) {
  // Counts from 1000 and not from 0, so the first vector's posX differs from a field left at zero.
  std::string n = std::to_string(1000 * (i + 1));
  return "<stateVec><timeUTC>1978-07-07T16:21:" + std::to_string(3 + 10 * i) +
         ".0Z</timeUTC><posX>" + n +
         "</posX><posY>2.5</posY><posZ>-3.5</posZ>"
         "<velX>1.0</velX><velY>2.0</velY><velZ>" +
         std::to_string(7000 - i) + "</velZ></stateVec>";
}

// The element list of a level-1 product, 100 rows by 80 columns.
inline std::string document() {
  // Several elements are odd on purpose, and the tests depend on them. There are two imageData
  // elements but numberOfLayers is 1, the scene's stop time is empty, polynomialDegree is the
  // fraction 2.7 with three coefficients, and multiLookedFlag says "yes". referenceDocument and
  // the L0 generation time are left out altogether. The three state vectors, one gap and one
  // setting record match their declared counts, and the count tests break that match through
  // replace(). Keep the tags of a count and its value together, since those tests search for the
  // exact text.
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<level1Product>\n"
             "<generalHeader><itemName>LEVEL 1 PRODUCT</itemName><mission>SEASAT</mission>"
             "<source>(seasat tape)</source><destination>DATAPOOL</destination>"
             "<generationSystem>Quorvane 3.2.1</generationSystem>"
             "<generationTime>2008-03-14T05:06:07.123456Z</generationTime>"
             "<revision>OPERATIONAL</revision></generalHeader>\n"
             "<productComponents>"
             "<annotation><type>MAIN</type><file><location><host>.</host><path>.</path>"
             "<filename>scene.h5.xml</filename></location><size>-1</size></file></annotation>"
             "<imageData><polLayer>HH</polLayer><file><location><host>.</host><path>.</path>"
             "<filename>scene.h5</filename></location><size>-1</size></file></imageData>"
             "<imageData><polLayer>HV</polLayer><file><location><filename>second.h5</filename>"
             "</location></file></imageData>"
             "<quicklooks><polLayer>hh</polLayer></quicklooks>"
             "</productComponents>\n"
             "<productInfo>"
             "<generationInfo><receivingStation>FAIRBANKS</receivingStation>"
             "<groundOperationsType>OPERATIONAL</groundOperationsType>"
             "<qualityInfo><qualityInspection>AUTO APPROVED</qualityInspection></qualityInfo>"
             "</generationInfo>"
             "<missionInfo><mission>SEASAT</mission><absOrbit>1234</absOrbit>"
             "<orbitDirection>descending</orbitDirection></missionInfo>"
             "<acquisitionInfo><sensor>SAR</sensor><imagingMode>STANDARD BEAM</imagingMode>"
             "<lookDirection>RIGHT</lookDirection><polarizationMode>SINGLE</polarizationMode>"
             "<elevationBeamConfiguration>STD</elevationBeamConfiguration>"
             "<imagingModeSpecificInfo><standardBeam><azimuthBeamID>boresightAzimuth"
             "</azimuthBeamID></standardBeam></imagingModeSpecificInfo></acquisitionInfo>"
             "<productVariantInfo><productType>STANDARD PRODUCT</productType>"
             "<productVariant>STD</productVariant><projection>GROUNDRANGE</projection>"
             "</productVariantInfo>"
             "<imageDataInfo><pixelValueID>radar brightness</pixelValueID>"
             "<imageDataType>DETECTED</imageDataType><imageDataFormat>HDF5-EOS</imageDataFormat>"
             "<numberOfLayers>1</numberOfLayers><imageDataDepth>32</imageDataDepth>"
             "<imageRaster><numberOfRows>100</numberOfRows><numberOfColumns>80</numberOfColumns>"
             "<startRow>0</startRow><startColumn>0</startColumn><rowScaling>1</rowScaling>"
             "<columnScaling>1</columnScaling><rowSpacing>0.0006</rowSpacing>"
             "<columnSpacing>5.0e-8</columnSpacing><groundRangeResolution>12.5"
             "</groundRangeResolution><azimuthResolution>12.5</azimuthResolution>"
             "<azimuthLooks>4</azimuthLooks><rangeLooks>1</rangeLooks></imageRaster>"
             "</imageDataInfo>"
             "<sceneInfo><sceneID>scene</sceneID><start><timeUTC>1978-07-07T16:21:03.0Z"
             "</timeUTC></start><stop><timeUTC></timeUTC></stop>"
             "<sceneCenterCoord><refRow>50</refRow><refColumn>40</refColumn><lat>64.5</lat>"
             "<lon>-147.5</lon><azimuthTimeUTC>1978-07-07T16:21:03.6Z</azimuthTimeUTC>"
             "<incidenceAngle>22.75</incidenceAngle></sceneCenterCoord>") +
         corner(0, 0, 64.0, -148.0) + corner(0, 80, 64.1, -147.0) + corner(100, 0, 64.9, -148.1) +
         corner(100, 79, 65.0, -147.1) +
         "<yawAngle>0.5</yawAngle><pitchAngle>0.25</pitchAngle><rollAngle>0.125</rollAngle>"
         "<earthRadius>6360000</earthRadius><satelliteHeight>7170000</satelliteHeight>"
         "<headingAngle>-165</headingAngle></sceneInfo>"
         "</productInfo>\n"
         "<productSpecific><complexImageInfo><commonPRF>1647</commonPRF>"
         "<commonRSF>22765000</commonRSF><projectedSpacingRange><slantRange>850000"
         "</slantRange><slantRangeShift>12</slantRangeShift></projectedSpacingRange>"
         "<imageCoordinateType>RAW</imageCoordinateType>"
         "<imageDataStartWith>earlyaznearrg</imageDataStartWith>"
         "<quicklookDataStartWith>earlyaznearrg</quicklookDataStartWith>"
         "</complexImageInfo></productSpecific>\n"
         "<setup><orderInfo><orderType>L1 STD</orderType><orderedScene><frameID>7</frameID>"
         "<lookDirection>RIGHT</lookDirection></orderedScene></orderInfo>"
         "<processingSteps><software><softwareID>prep_raw</softwareID>"
         "<processingLevel>PRE-PROCESSING</processingLevel></software>"
         "<software><softwareID>Quorvane</softwareID><softwareVersion>3.2.1</softwareVersion>"
         "<processingLevel>level one</processingLevel></software></processingSteps>"
         "</setup>\n"
         "<processing><doppler><dopplerCentroid><polLayer>HH</polLayer><dopplerEstimate>"
         "<polynomialDegree>2.7</polynomialDegree><basebandDoppler>"
         "<coefficient>100</coefficient><coefficient>-0.5</coefficient>"
         "<coefficient>0.001</coefficient></basebandDoppler></dopplerEstimate>"
         "</dopplerCentroid></doppler>"
         "<processingParameter><azimuthLooks>4</azimuthLooks><chirpRate>5.6e11</chirpRate>"
         "<pulseDuration>3.38e-5</pulseDuration></processingParameter>"
         "<processingFlags><detectedFlag>true</detectedFlag><multiLookedFlag>yes"
         "</multiLookedFlag></processingFlags></processing>\n"
         "<instrument><radarParameters><centerFrequency>1.275e9</centerFrequency>"
         "</radarParameters><settings><polLayer>HH</polLayer>"
         "<numberOfSettingRecords>1</numberOfSettingRecords><settingRecords><dataSegment>"
         "<numberOfRows>100</numberOfRows></dataSegment></settingRecords></settings>"
         "</instrument>\n"
         "<platform><orbit><orbitHeader><numStateVectors>3</numStateVectors></orbitHeader>" +
         state_vec(0) + state_vec(1) + state_vec(2) +
         "</orbit></platform>\n"
         "<productQuality><rawDataQuality><numGaps>1</numGaps><gap><start>42</start>"
         "<length>3</length><fill>ZERO</fill></gap><gapSignificanceFlag>FALSE"
         "</gapSignificanceFlag></rawDataQuality>"
         "<processingParameterQuality><dopplerOutsideLimitsFlag>TRUE"
         "</dopplerOutsideLimitsFlag></processingParameterQuality>"
         "<imageDataQuality><imageDataStatistics><missingLines>3</missingLines>"
         "<bitErrorRate>0.001</bitErrorRate><noDataValue>0</noDataValue>"
         "</imageDataStatistics></imageDataQuality>"
         "<limits><rawData><gapDefinition>8</gapDefinition></rawData></limits>"
         "</productQuality>\n"
         "</level1Product>\n";
}

} // namespace iso_test

#endif // QOR_TESTS_ISO_FIXTURE_H
