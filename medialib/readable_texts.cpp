#include "medialib/readable_texts.h"

#include <algorithm>
#include <array>

namespace avf::medialib {
namespace {

// The releases checked: 23.04 by its sources (the step that writes the
// readable texts fills only their own slots, never a raw value the rows ask
// for, and the library's open keeps no parser from which a query could
// still read them) and by every query of the samples and of some hundreds
// of other media files either way; 25.04, whose sources the archive does
// not give, by the same files. Another release keeps its default.
constexpr std::array<std::wstring_view, 2> kCheckedReleases = {L"23.04", L"25.04"};

constexpr std::wstring_view kVersionPrefix = L"MediaInfoLib - v";

}  // namespace

bool AnswersAlikeWithoutReadableTexts(std::wstring_view info_version) {
  if (!info_version.starts_with(kVersionPrefix)) return false;
  info_version.remove_prefix(kVersionPrefix.size());
  return std::find(kCheckedReleases.begin(), kCheckedReleases.end(), info_version) !=
         kCheckedReleases.end();
}

}  // namespace avf::medialib
