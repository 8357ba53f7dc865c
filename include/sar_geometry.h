#ifndef QOR_SAR_GEOMETRY_H
#define QOR_SAR_GEOMETRY_H

// SAR geometry queries on the record.

#endif // QOR_SAR_GEOMETRY_H
