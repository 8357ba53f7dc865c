#ifndef QOR_CLA_H
#define QOR_CLA_H

// Command line, share directory, external commands, version texts, stopwatch.

#endif // QOR_CLA_H
