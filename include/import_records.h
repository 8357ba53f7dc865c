#ifndef QOR_IMPORT_RECORDS_H
#define QOR_IMPORT_RECORDS_H

struct meta_state_vectors;

// Records that the product importers fill from foreign product files and
// hand to the metadata translators. Included from qor_meta.h after the
// record types (gamma_isp and gamma_msp hold a meta_state_vectors block).
//
// Unless a record says otherwise, an unset text is "???", an unset integer
// -999999999 and an unset real NaN, as in the metadata record.

// ---- AirSAR -------------------------------------------------------------------
// Header values are found by their key text in the product's headers; a key
// that is not found leaves the member zero.

// General header, from the first bytes of an AirSAR data file.
struct airsar_header {
  int record_length;            // "RECORD LENGTH IN BYTES ="
  int header_records;           // "NUMBER OF HEADER RECORDS ="
  int sample_count;             // "NUMBER OF SAMPLES PER RECORD ="
  int line_count;               // "NUMBER OF LINES IN IMAGE ="
  char version[12];             // "JPL AIRCRAFT SAR PROCESSOR VERSION"
  int data_type;                // "DATA TYPE =": 2 for "INTEGER*2", else 0
  char range_projection[32];    // "RANGE PROJECTION ="
  double range_pixel_spacing;   // "RANGE PIXEL SPACING (METERS) ="
  double azimuth_pixel_spacing; // "AZIMUTH PIXEL SPACING (METERS) ="
  int data_offset;              // "BYTE OFFSET OF FIRST DATA RECORD ="
  int param_offset;             // "BYTE OFFSET OF PARAMETER HEADER ="
  int cal_offset;               // "BYTE OFFSET OF CALIBRATION HEADER ="
  int dem_offset;               // "BYTE OFFSET OF DEM HEADER ="
};

// Parameter header.
struct airsar_param_header {
  char site_name[50];            // "SITE NAME"
  char cct_type[10];             // "CCT TYPE"
  int cct_id;                    // "CCT ID"
  double lat_start, lon_start;   // "LATITUDE/LONGITUDE AT START OF SCENE (DEGREES)"
  double lat_end, lon_end;       // "LATITUDE/LONGITUDE AT END OF SCENE (DEGREES)"
  char acquisition_date[56];     // "DATE OF ACQUISITION (GMT)"
  double acquisition_seconds;    // "TIME OF ACQUISITION: SECONDS IN DAY"
  char frequencies[8];           // "FREQUENCIES COLLECTED"
  double prf;                    // "PRF AT START OF TRANSFER (HZ)"
  double sampling_rate;          // "SAMPLING RATE (MHZ)"
  double chirp_bandwidth;        // "CHIRP BANDWIDTH (MHZ)"
  double pulse_length;           // "PULSE LENGTH (MICROSECONDS)"
  double wavelength;             // "PROCESSOR WAVELENGTH (METERS)"
  double near_slant_range;       // "NEAR SLANT RANGE (METERS)"
  double far_slant_range;        // "FAR SLANT RANGE (METERS)"
  double near_look_angle;        // "NEAR LOOK ANGLE (DEGREES)"
  double far_look_angle;         // "FAR LOOK ANGLE (DEGEES)"
  int azimuth_looks;             // "NUMBER OF LOOKS PROCESSED IN AZIMUTH"
  int range_looks;               // "NUMBER OF LOOKS PROCESSED IN RANGE"
  int deskew_flag;               // "DESKEW FLAG (1=DESKEWED, 2=NOT DESKEWED)"
  double range_spacing;          // "SLANT RANGE SAMPLE SPACING (METERS)"
  double range_resolution;       // "NOMINAL SLANT RANGE RESOLUTION (METERS)"
  double azimuth_spacing;        // "AZIMUTH SAMPLE SPACING (METERS)"
  double azimuth_resolution;     // "NOMINAL AZIMUTH RESOLUTION (METERS)"
  double center_lat, center_lon; // "IMAGE CENTER LATITUDE/LONGITUDE (DEGREES)"
  double scale_factor;           // "GENERAL SCALE FACTOR"
  double cal_factor_hh, cal_factor_hv, cal_factor_vh,
      cal_factor_vv;         // "CALIBRATION FACTOR APPLIED, DB, .."
  double gps_altitude;       // "GPS ALTITUDE, M"
  double lat_peg_point;      // "LATITUDE OF PEG POINT"
  double lon_peg_point;      // "LONGITUDE OF PEG POINT"
  double head_peg_point;     // "HEADING AT PEG POINT"
  double along_track_offset; // "ALONG-TRACK OFFSET S0  (M)"
  double cross_track_offset; // "CROSS-TRACK OFFSET C0  (M)"
};

// DEM header.
struct airsar_dem_header {
  double elevation_increment; // "ELEVATION INCREMENT (M) ="
  double elevation_offset;    // "ELEVATION OFFSET (M) ="
  double corner1_lat, corner1_lon;
  double corner2_lat, corner2_lon;
  double corner3_lat, corner3_lon;
  double corner4_lat, corner4_lon;
  double lat_peg_point;
  double lon_peg_point;
  double head_peg_point;
  double along_track_offset;
  double cross_track_offset;
};

// ---- Vexcel Plain ----------------------------------------------------------------
// The ".par" parameter tree; every member is named after the last component of
// its key. Texts are owned by the record; arrays are owned by the record with
// their counts beside them (a missing or non-positive count: no array).

// A two-dimensional coefficient set; coefficient (j, k) at j * n1 + k.
struct vp_coefficients {
  double reference_first_dimension;
  double reference_second_dimension;
  int number_of_coefficients_first_dimension;  // n1
  int number_of_coefficients_second_dimension; // n2
  double *a;                                   // n1 * n2 values
};

struct vp_polarization {
  char *polarization;
  double polarization_amplitude;
  double polarization_phase;
  int stc_pattern_id;
  double I_mean, Q_mean, I_std, Q_std, IQ_corr; // IQStatistics
};

struct vp_doppler_centroid {
  vp_coefficients doppler_centroid_coefficients;
  double reference_range;
  char *reference_date;
  int ambiguity_number;
  int MLCC_ambiguity_number_occurence;
  int MLBF_ambiguity_number_occurence;
  double DAR_doppler;
  double Predict_doppler;
  double DAR_confidence;
  double doppler_fit_correlation;
  char *doppler_status;
};

struct vp_doppler_rate {
  vp_coefficients effective_velocity_coefficients;
  double veff;
  double reference_range;
  char *reference_date;
  double autofocus_scale_factor;
  double autofocus_snr;
  double autofocus_suggested_ambiguity_number; // an integer stored as a real
  char *autofocus_status;
};

struct vp_beam {
  char *beam_name;
  int nr_of_samples;
  double echo_delay;
  double carrier_freq;
  double sampling_freq;
  double PRF;
  double chirp_rate;
  double pulse_length;
  double look_angle;
  double incidence_angle;
  double range_spectrum_snr;
  double replica_energy_ref_level;
  double cal1_cal2_diff_ref_level;
  double thermal_noise_ref_level;
  double gain_corctn_factor;
  double gain_scale;
  int NrPolarizations;
  vp_polarization *polarizations;
  vp_doppler_centroid doppler_centroid;
  vp_doppler_rate doppler_rate;
};

struct vp_state_vector {
  double x, y, z;    // m
  double xv, yv, zv; // m/s
  char *Date;
};

// An attitude or ground-to-slant polynomial.
struct vp_polynomial {
  char *reference_date; // ground-to-slant records only
  double reference;     // reference (attitude) or reference_range (ground-to-slant)
  int number_of_coefficients;
  double *a;
};

struct vp_ephemeris {
  int NrSV;
  vp_state_vector *state_vectors;
  double yaw, roll, pitch; // start at -999999999.0
  char *Date;
  vp_polynomial yawpoly, rollpoly, pitchpoly;
  int OrbitNr;
  char *OrbitNr_Date;
  double angle; // Greenwich hour angle
  char *date;   // time of the hour angle
  char *Type;
};

struct vp_sensor {
  char *sensor_name;
  char *instrument_name;
  char *instrument_type;
  double clock_angle;
  int nr_temperatures;
  int nr_beams;
  vp_beam *beams;
  vp_ephemeris ephemeris;
};

struct vp_earth_model {
  char *name;
  char *ellipsoid_name;
  double major, minor, terrain_height, mass;
  double delta_x, delta_y, delta_z;
  double g, j2, j3, j4;
};

// Corner and centre coordinates: latitude, longitude, height.
struct vp_coord {
  vp_earth_model earth_model;
  double first_line_first_pixel[3];
  double first_line_last_pixel[3];
  double last_line_first_pixel[3];
  double last_line_last_pixel[3];
  double center_line_center_pixel[3];
};

struct vp_image_desc {
  char *Facility;
  char *Format;
  char *Type;
  int BytesPerPixel;
  char *Title;
  double PixelSpacing, PixelResolution, LineSpacing, LineResolution;
  int NrPixels, NrLines;
  double MinValue, MaxValue, MeanValue, SigmaValue, MeanIntensityValue, SigmaIntensityValue;
  vp_coord coord;
};

struct vp_raw_image {
  vp_image_desc image_desc;
  char *processor_name;
  char *processor_version;
  char *first_line;
  char *first_line_txpol;
  double time_per_line;
};

struct vp_gli_product {
  vp_image_desc image_desc;
  char *processor_name;
  char *processor_version;
  char *image_type;
  char *polarization;
  char *first_line;
  double time_per_line;
  double OrbitNr; // an integer stored as a real
  char *OrbitNr_Date;
  double track_angle;
  double near_range, center_range, far_range;
  double skew_flag; // an integer stored as a real
  double Kaiser_range, Kaiser_azimuth;
  int range_looks, azimuth_looks;
  int range_block_average_factor, azimuth_block_average_factor;
  int calibration_mode;
  int scan_id;
  int NrGr2Sr;
  vp_polynomial *gr2sr; // NrGr2Sr ground-to-slant records
  int range_FFT_size;
  double azimuth_offset;
  double processor_bandwidth;
  double Kaiser_multilook;
  double bandwidth_per_look;
  double multi_look_overlap;
  double output_range_pixel_spacing;
  double eff_azimuth_looks;
  double total_multilook_bw;
  int raw_start_line, nr_raw_lines, raw_start_pixel, nr_raw_pixels;
};

struct vexcel_plain_parameters {
  vp_sensor sensor;
  char *flight_path_direction;
  vp_raw_image RawSARImage;
  vp_gli_product GLIProduct;
};
typedef vexcel_plain_parameters vp_meta;

// ---- SMAP ---------------------------------------------------------------------------
// Attributes of the HDF5 group "Metadata". Date fields hold ten characters
// (year-month-day) without terminator.
struct smap_meta {
  char algorithm_descriptor[2048];   // "AlgorithmDescriptor"
  char collection_description[2048]; // "CollectionDescription"
  int east_bounding_coordinate;      // "EastBoundingCoordinate"
  char equator_crossing_date[12];    // "EquatorCrossingDate"
  float equator_crossing_longitude;  // "EquatorCrossingLongitude"
  char equator_crossing_time[13];    // "EquatorCrossingTime"
  char granule_name[256];            // "GranuleName"
  float grid_spacing;                // "GridSpacing", km (whole number)
  char input_name[256];              // "InputName"
  int north_bounding_coordinate;     // "NorthBoundingCoordinate"
  char orbit_direction[12];          // "OrbitDirection"
  float orbit_inclination;           // "OrbitInclination"
  float orbit_period;                // "OrbitPeriod"
  char orbit_start_date[10];         // "OrbitStartDate"
  char orbit_start_time[13];         // "OrbitStartTime"
  char orbit_stop_date[10];          // "OrbitStopDate"
  char orbit_stop_time[13];          // "OrbitStopTime"
  char production_date_time[24];     // "ProductionDateTime"
  char project_id[18];               // "ProjectID"
  float radar_resolution;            // "RadarResolution"
  char range_beginning_date[10];     // "RangeBeginningDate"
  char range_beginning_time[13];     // "RangeBeginningTime"
  char range_ending_date[10];        // "RangeEndingDate"
  char range_ending_time[13];        // "RangeEndingTime"
  char short_name[18];               // "ShortName"
  int south_bounding_coordinate;     // "SouthBoundingCoordinate"
  int start_orbit_number;            // "StartOrbitNumber"
  int stop_orbit_number;             // "StopOrbitNumber"
  int version_id;                    // "VersionID"
  int west_bounding_coordinate;      // "WestBoundingCoordinate"
};

// ---- ALOS PALSAR mosaic --------------------------------------------------------------
// One value per line of the 80-line header, in line order (skipped lines
// have no member). Members the translator does not read are named by line.
struct alos_mosaic_header {
  char basename[60]; // line 1
  char line2[15];
  char line3[15];
  char acquisition_date[25]; // line 4
  char mode[25];             // line 5 (first three characters: imaging mode)
  char line6[8];
  int line7;
  char line8[10];
  char sensor[10];      // line 9
  char sensor_name[10]; // line 10
  char line11[10];
  double pixel_size;        // line 12, m
  char orbit_direction[10]; // line 13 ("AS..." or "DE...")
  char line14[6];
  int line15;
  int line16;
  char line17[16];
  double corner1_lat, corner1_lon; // lines 19, 20: first line, first sample
  double corner2_lat, corner2_lon; // lines 21, 22: first line, last sample
  double corner3_lat, corner3_lon; // lines 23, 24: last line, last sample
  double corner4_lat, corner4_lon; // lines 25, 26: last line, first sample
  char line27[25];
  char lines28_36[9][5];
  char projection[5];        // line 38: "UTM", "PS", "LCC", "MER" or "EQR"
  double utm_lat0, utm_lon0; // lines 39, 40
  double ps_slat, ps_slon;   // lines 41, 42
  char hemisphere[12];       // line 43: "NORTH" or "SOUTH"
  int utm_zone;              // line 44
  double std_parallel1;      // line 45 (Mercator: standard parallel)
  double std_parallel2;      // line 46
  double pixel_spacing_x;    // line 47
  double pixel_spacing_y;    // line 48
  double line49;
  char datum[10];       // line 51
  char ellipsoid[14];   // line 52
  double semi_major_km; // line 53
  double semi_minor_km; // line 54
  double line55;
  double cal_factor; // line 57, dB
  int sample_count;  // line 59
  int line_count;    // line 60
  int line61;
  char lines63_66[4][10];
  char line67[15];
  char processor[20]; // line 68
  char line69[15];
  char lines70_71[2][5];
  int line73;
  char line74[52];
  int line75;
  char line76[20];
  double line77;
  char line78[10];
  char line79[6];
  int line80;
};

// ---- GAMMA --------------------------------------------------------------------------

// ISP image parameter file.
struct gamma_isp {
  char title[256];
  int orbit; // no key; stays unset
  char sensor[256];
  int acquisition_year, acquisition_month, acquisition_day; // "date:"
  double start_time, center_time, end_time;                 // seconds of day
  double azimuth_line_time;                                 // s
  int line_header_size;
  int range_samples;
  int azimuth_lines;
  int range_looks;
  int azimuth_looks;
  char image_format[256];    // the importer's data-type text
  char image_data_type[256]; // the importer's image-data-type text or "UNKNOWN"
  char image_geometry[256];
  double range_scale_factor;
  double azimuth_scale_factor;
  double center_latitude; // degrees
  double center_longitude;
  double heading;
  double range_pixel_spacing; // m
  double azimuth_pixel_spacing;
  double near_range_slc; // m
  double center_range_slc;
  double far_range_slc;
  double first_slant_range_polynomial[6];
  double center_slant_range_polynomial[6];
  double last_slant_range_polynomial[6];
  double incidence_angle;
  int azimuth_deskew; // 1 for "ON"
  double azimuth_angle;
  double radar_frequency; // Hz
  double adc_sampling_rate;
  double chirp_bandwidth;
  double prf;
  double azimuth_proc_bandwidth;
  double doppler_polynomial[4];
  double doppler_poly_dot[4];
  double doppler_poly_ddot[4];
  double receiver_gain;
  double calibration_gain;
  double sar_to_earth_center; // m
  double earth_radius_below_sensor;
  double earth_semi_major_axis;
  double earth_semi_minor_axis;
  int number_of_state_vectors;
  meta_state_vectors *stVec; // owned; epoch at the scene start, or null
};

// MSP processing parameter file.
struct gamma_msp {
  char title[256];
  int orbit;                                                // no key; stays unset
  int acquisition_year, acquisition_month, acquisition_day; // "date:"
  int raw_data_start_hour;
  int raw_data_start_minute;
  double raw_data_start_second;
  char channel[256];         // band name
  char image_data_type[256]; // the importer's text, "IMAGE" when none
  double earth_semi_major_axis;
  double earth_semi_minor_axis;
  double scene_center_latitude; // degrees
  double scene_center_longitude;
  double track_angle;
  double platform_altitude;
  double terrain_height;
  double sensor_position_vector[3];
  double sensor_velocity_vector[3];
  double sensor_acceleration_vector[3];
  double pulse_repetition_frequency; // Hz
  double I_bias, Q_bias, I_sigma, Q_sigma, IQ_corr;
  double SNR_range_spectrum;
  double DAR_doppler;
  double DAR_snr;
  double doppler_polynomial[4];
  double doppler_poly_dot[4];
  double doppler_poly_ddot[4];
  int sec_range_migration; // 1 for "ON..."
  int azimuth_deskew;      // 1 for "ON..."
  double autofocus_snr;
  double echo_time_delay; // s
  double receiver_gain;   // dB
  double calibration_gain;
  double near_range_raw; // slant ranges of the raw data, m
  double center_range_raw;
  double far_range_raw;
  double near_range_slc; // slant ranges of the image: no key; stay unset
  double center_range_slc;
  double far_range_slc;
  double range_pixel_spacing; // m
  double range_resolution;    // m
  double azimuth_bandwidth_fraction;
  int prefilter_azimuth_offset;
  int total_raw_echoes;
  int offset_to_first_echo_to_process;
  int echoes_to_process;
  int range_offset;
  int raw_range_samples;
  int near_range_extension;
  int far_range_extension;
  int range_looks;
  int azimuth_looks;
  double azimuth_offset;        // s
  double azimuth_pixel_spacing; // m
  double azimuth_resolution;    // m
  int range_pixels;
  double azimuth_pixels;  // "azimuth_pixels:", truncated toward zero
  char image_format[256]; // the importer's data-format text
  double sensor_latitude; // degrees
  double sensor_longitude;
  double sensor_track_angle;
  // "map_coordinate_1:" .. "_5:": latitude, longitude (degrees), height (m).
  double map_coordinate_1[3];
  double map_coordinate_2[3];
  double map_coordinate_3[3];
  double map_coordinate_4[3];
  double map_coordinate_5[3];
  int number_of_state_vectors;
  meta_state_vectors *stVec; // owned; epoch at the scene start, or null
};

#endif // QOR_IMPORT_RECORDS_H
