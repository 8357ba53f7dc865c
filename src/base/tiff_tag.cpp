// Registration of the system's private TIFF tag, which carries the metadata
// text of an exported image.

#include "qor.h"

#include <mutex>
#include <tiffio.h>

namespace {

const TIFFFieldInfo xtiffFieldInfo[] = {
    {TIFFTAG_QOR_METADATA, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char *>("QOR Metadata")},
};

TIFFExtendProc _ParentExtender = nullptr;

} // namespace

void _XTIFFDefaultDirectory(TIFF *tiff) {
  TIFFMergeFieldInfo(tiff, xtiffFieldInfo, sizeof(xtiffFieldInfo) / sizeof(xtiffFieldInfo[0]));
  if (_ParentExtender)
    (*_ParentExtender)(tiff);
}

void _XTIFFInitialize(void) {
  static std::once_flag once;
  std::call_once(once, [] { _ParentExtender = TIFFSetTagExtender(_XTIFFDefaultDirectory); });
}
