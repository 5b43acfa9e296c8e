#include <locale.h>

#include "platform/file_name_locale.h"

namespace avf::platform {

// The library turns wide names into bytes through the thread's character-type
// locale; in the "C" locale every name beyond ASCII would fail to open.
FileNameLocaleScope::FileNameLocaleScope() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return;
  own_ = utf8;
  previous_ = uselocale(utf8);
}

FileNameLocaleScope::~FileNameLocaleScope() {
  if (own_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}

}  // namespace avf::platform
