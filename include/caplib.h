#ifndef QOR_CAPLIB_H
#define QOR_CAPLIB_H

// Allocation and file wrappers, file names, temporary directory.

#endif // QOR_CAPLIB_H
