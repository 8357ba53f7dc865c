#ifndef QOR_RASTER_LINES_H
#define QOR_RASTER_LINES_H

// Raster line input and output of .img files.

#endif // QOR_RASTER_LINES_H
