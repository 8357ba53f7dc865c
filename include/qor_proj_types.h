#ifndef QOR_QOR_PROJ_TYPES_H
#define QOR_QOR_PROJ_TYPES_H

// Projection, datum and spheroid enumerations and the projection parameters.

#endif // QOR_QOR_PROJ_TYPES_H
