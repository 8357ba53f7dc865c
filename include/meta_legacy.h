#ifndef QOR_META_LEGACY_H
#define QOR_META_LEGACY_H

// Legacy metadata: old-style text and LAS DDR.

#endif // QOR_META_LEGACY_H
