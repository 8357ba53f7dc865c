#ifndef QOR_LAS_H
#define QOR_LAS_H

// LAS label services, number formats and messages.

#endif // QOR_LAS_H
