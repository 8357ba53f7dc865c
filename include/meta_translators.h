#ifndef QOR_META_TRANSLATORS_H
#define QOR_META_TRANSLATORS_H

// Foreign metadata translators (TerraSAR-X, RADARSAT-2, UAVSAR, AirSAR, GAMMA, Vexcel Plain, SMAP, ALOS mosaic, level-zero parameters, ESRI).

#endif // QOR_META_TRANSLATORS_H
