#ifndef QOR_LOG_H
#define QOR_LOG_H

// Reporting: status, warnings, errors, log, status and stop files.

#endif // QOR_LOG_H
