#ifndef QOR_QOR_UTIL_H
#define QOR_QOR_UTIL_H

// Strings, byte order, vector, complex and matrix helpers, TIFF tag extender.

#endif // QOR_QOR_UTIL_H
