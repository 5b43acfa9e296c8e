#pragma once

// A reader of the language file as the tests see it, apart from the program
// that writes it: UTF-16LE after its byte-order mark, CRLF lines, "[code]"
// section lines, "key=value" entries split at the first "=", blank lines
// between sections.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avf::test {

struct LanguageSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // UTF-8, in file order
};

struct LanguageFile {
  std::vector<LanguageSection> sections;
  std::string error;  // the first thing the reader could not take; empty when none
};

// The sections of the file whose bytes are `bytes`.
LanguageFile ReadLanguageFile(std::string_view bytes);

}  // namespace avf::test
