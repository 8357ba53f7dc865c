#ifndef QOR_LIBQOR_PROJ_H
#define QOR_LIBQOR_PROJ_H

// Map projections over PROJ, projection parameter files and options.

#endif // QOR_LIBQOR_PROJ_H
