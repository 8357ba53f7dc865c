#ifndef QOR_ORBIT_H
#define QOR_ORBIT_H

// State vectors and orbits.

#endif // QOR_ORBIT_H
