// The language file as Windows' own INI functions read it (Total Commander
// reads plugin language files through them): every section and every entry
// of the table comes back whole, and keys are found in any case.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/field_translations.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

std::wstring Wide(std::string_view utf8) {
  const std::u16string text = Widen(utf8);
  return {text.begin(), text.end()};
}

// The "\0"-separated, doubly terminated strings in `buffer` of which `length`
// characters were written.
std::vector<std::wstring> Split(const std::vector<wchar_t>& buffer, DWORD length) {
  std::vector<std::wstring> items;
  for (DWORD start = 0; start < length;) {
    std::wstring item(buffer.data() + start);
    if (item.empty()) break;
    start += static_cast<DWORD>(item.size()) + 1;
    items.push_back(std::move(item));
  }
  return items;
}

TEST(LanguageFileOnWindows, TheIniFunctionsReadEverySectionAndEntryWhole) {
  const std::u16string path16 = Join(StageFolder(u"real"), u"avfields.lng");
  const std::wstring path(path16.begin(), path16.end());
  ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);

  std::vector<wchar_t> buffer(1 << 16);
  const DWORD names = GetPrivateProfileSectionNamesW(buffer.data(), buffer.size(), path.c_str());
  std::vector<std::wstring> expected_names;
  for (const Language& language : field_translations::kLanguages)
    expected_names.push_back(Wide(language.code));
  EXPECT_EQ(Split(buffer, names), expected_names);

  for (const Language& language : field_translations::kLanguages) {
    const std::wstring section = Wide(language.code);
    const DWORD length =
        GetPrivateProfileSectionW(section.c_str(), buffer.data(), buffer.size(), path.c_str());
    std::vector<std::wstring> expected;
    for (const Translation& entry : language.entries)
      expected.push_back(Wide(entry.key) + L"=" + Wide(entry.text));
    EXPECT_EQ(Split(buffer, length), expected) << language.name;

    // Looked up one by one, as a host does, with the key in upper case.
    for (const Translation& entry : language.entries) {
      std::wstring key = Wide(entry.key);
      for (wchar_t& c : key) c = static_cast<wchar_t>(towupper(c));
      wchar_t value[512] = {};
      GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value, 512, path.c_str());
      EXPECT_EQ(std::wstring(value), Wide(entry.text)) << language.name << ": " << entry.key;
    }
  }
}

}  // namespace
}  // namespace avf::test
