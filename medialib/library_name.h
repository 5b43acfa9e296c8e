#pragma once

#include <string_view>

// The build names the library's module file for the platform
// (AVF_MEDIA_LIBRARY_FILE, a UTF-16 literal).
namespace avf::medialib {

// The analysis library's module file name on this platform.
inline constexpr std::u16string_view kLibraryFileName = AVF_MEDIA_LIBRARY_FILE;

// What every library query yields while the library is not loaded: string
// fields show it, so the user learns what is missing.
inline constexpr std::u16string_view kLibraryMissingText = u"Unable to load " AVF_MEDIA_LIBRARY_FILE;

}  // namespace avf::medialib
