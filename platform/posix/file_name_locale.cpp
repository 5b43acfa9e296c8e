#include <locale.h>

#include <atomic>

#include "platform/file_name_locale.h"

namespace avf::platform {
namespace {

// The module's one UTF-8 character-type locale. Making a locale loads its
// files anew unless something else in the process holds them, which costs
// as much as the analysis of a small file: it is made once, on first use,
// and freed when the module is unloaded.
class KeptLocale {
 public:
  constexpr KeptLocale() = default;
  ~KeptLocale() {
    if (locale_t kept = locale_.load(); kept != static_cast<locale_t>(0)) freelocale(kept);
  }
  KeptLocale(const KeptLocale&) = delete;
  KeptLocale& operator=(const KeptLocale&) = delete;

  // The locale, made now when not yet there; null when it cannot be made,
  // and then tried again on the next call.
  locale_t Get() {
    locale_t kept = locale_.load(std::memory_order_acquire);
    if (kept != static_cast<locale_t>(0)) return kept;
    const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) return made;
    if (locale_.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return made;
    freelocale(made);  // another thread made one first
    return kept;
  }

 private:
  std::atomic<locale_t> locale_{static_cast<locale_t>(0)};
};

constinit KeptLocale g_utf8;

}  // namespace

// The library turns wide names into bytes through the thread's character-type
// locale; in the "C" locale every name beyond ASCII would fail to open.
FileNameLocaleScope::FileNameLocaleScope() {
  const locale_t utf8 = g_utf8.Get();
  if (utf8 == static_cast<locale_t>(0)) return;
  own_ = utf8;
  previous_ = uselocale(utf8);
}

FileNameLocaleScope::~FileNameLocaleScope() {
  if (own_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
}

}  // namespace avf::platform
