#ifndef QOR_IMPORT_RECORDS_H
#define QOR_IMPORT_RECORDS_H

// Records that the product importers fill from foreign product files and
// hand to the metadata translators. Included from qor_meta.h after the
// record types.

#endif // QOR_IMPORT_RECORDS_H
