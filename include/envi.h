#ifndef QOR_ENVI_H
#define QOR_ENVI_H

// ENVI header reading and writing.

#endif // QOR_ENVI_H
