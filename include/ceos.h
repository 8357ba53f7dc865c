#ifndef QOR_CEOS_H
#define QOR_CEOS_H

// CEOS product metadata services used by the metadata library.

#endif // QOR_CEOS_H
