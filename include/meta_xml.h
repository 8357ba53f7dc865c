#ifndef QOR_META_XML_H
#define QOR_META_XML_H

// XML rendition of the metadata record.

#endif // QOR_META_XML_H
