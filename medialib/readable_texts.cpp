#include "medialib/readable_texts.h"

#include <algorithm>
#include <array>

namespace avf::medialib {
namespace {

// The releases checked. 23.04 by its sources: the step that writes the
// readable texts fills only their own slots (the rows after each value, or
// slots named for them), never a raw value the rows ask for, and the open
// deletes its parser before any query, so the one query that could read a
// readable form ("Encoded_Library") reads the raw value either way. Both by
// behaviour: every query of the rows for 3,898 files (the samples, media of
// 27 Debian packages, some 300 forms made with ffmpeg, files that are not
// media), with the texts and without, none different; and 25.04's own table
// of parameters, with their units, places the readable slots as 23.04's.
// Another release keeps its default.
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
