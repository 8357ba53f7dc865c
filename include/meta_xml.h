#ifndef QOR_META_XML_H
#define QOR_META_XML_H

// XML rendition of the metadata record.
//
// meta_write_xml writes most fields of a record as an XML document (root
// element "metadata", first child metadata_type "QuellhavenRemoteSensingCo"),
// block after block in the order of the native ".meta" text, with unit
// attributes. Texts are escaped, so any record gives a well-formed document.
// Nothing in the system reads it back.

struct meta_parameters;

// Creates or truncates exactly the named file (no extension is added) and
// writes the record's rendition. The record must have a general block. A file
// that cannot be created or written ends the process through the file
// wrappers; under the continue-on-error behaviour nothing is written.
void meta_write_xml(const meta_parameters *meta, const char *file_name);

#endif // QOR_META_XML_H
