#pragma once

// The library's readable texts: at the end of every parse it writes, beside
// each value, the forms meant for people ("Duration/String" and the like,
// translated and with units), which is about a third of its time on a small
// file. The plugin never asks for them: it converts the raw values itself.
// A process of the plugin's own (the worker) may turn them off; the host's
// process may not, since the setting holds for every user of the library in
// the process.

#include <string_view>

namespace avf::medialib {

// Whether the library that answers `info_version` to "Info_Version" (e.g.
// "MediaInfoLib - v23.04") is a release found to answer every query of the
// field rows alike with its readable texts left out.
bool AnswersAlikeWithoutReadableTexts(std::wstring_view info_version);

}  // namespace avf::medialib
