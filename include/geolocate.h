#ifndef QOR_GEOLOCATE_H
#define QOR_GEOLOCATE_H

// SAR geolocation, projection dispatch and local image geometries.

#endif // QOR_GEOLOCATE_H
