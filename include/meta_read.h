#ifndef QOR_META_READ_H
#define QOR_META_READ_H

// Native metadata reader and block/field mapping.

#endif // QOR_META_READ_H
