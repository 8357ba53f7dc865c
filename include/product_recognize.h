#ifndef QOR_PRODUCT_RECOGNIZE_H
#define QOR_PRODUCT_RECOGNIZE_H

// Product recognition tests.

#endif // QOR_PRODUCT_RECOGNIZE_H
