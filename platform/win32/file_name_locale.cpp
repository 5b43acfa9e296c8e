#include "platform/file_name_locale.h"

namespace avf::platform {

// The library takes UTF-16 file names as they are: nothing to convert.
FileNameLocaleScope::FileNameLocaleScope() {}

FileNameLocaleScope::~FileNameLocaleScope() {}

}  // namespace avf::platform
