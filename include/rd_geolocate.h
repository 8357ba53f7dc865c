#ifndef QOR_RD_GEOLOCATE_H
#define QOR_RD_GEOLOCATE_H

// Range-Doppler geolocation engine.

#endif // QOR_RD_GEOLOCATE_H
