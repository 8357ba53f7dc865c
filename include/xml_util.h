#ifndef QOR_XML_UTIL_H
#define QOR_XML_UTIL_H

// XML loading and dotted-path getters.

#endif // QOR_XML_UTIL_H
