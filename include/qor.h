#ifndef QOR_QOR_H
#define QOR_QOR_H

// The base runtime library: everything a Quorvane program needs before it
// touches a product.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "caplib.h"
#include "cla.h"
#include "qor_util.h"

#endif // QOR_QOR_H
