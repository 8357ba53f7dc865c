#ifndef QOR_GAMMA_H
#define QOR_GAMMA_H

#include "qor_meta.h"

// GAMMA ISP image parameters and MSP processing parameters to a new metadata
// record (meta_free). Both take over the state-vector block of the record
// they are given (its pointer is left null).
//
// A Doppler polynomial whose cubic term exceeds 0.0001 cannot be kept by the
// quadratic Doppler of the record and ends the process.
meta_parameters *gamma_isp2meta(gamma_isp *gamma);
meta_parameters *gamma_msp2meta(gamma_msp *gamma);

// Helpers of the MSP translation: seconds per azimuth line from the azimuth
// pixel spacing and the sensor's orbit; earth radius (m) below the sensor.
double get_gamma_msp_azimuth_time_per_pixel(const gamma_msp *gamma);
double get_gamma_msp_earth_radius_below_sensor(const gamma_msp *gamma);

#endif // QOR_GAMMA_H
