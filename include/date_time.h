#ifndef QOR_DATE_TIME_H
#define QOR_DATE_TIME_H

// Dates and times.

#endif // QOR_DATE_TIME_H
