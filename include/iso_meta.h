#ifndef QOR_ISO_META_H
#define QOR_ISO_META_H

// ISO-style metadata tree, reader and record translation.

#endif // QOR_ISO_META_H
