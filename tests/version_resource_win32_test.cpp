// The module's version resource as Windows' file properties and Total
// Commander read it (the version functions of version.dll): the project's
// version in the fixed part and the strings, and the module's own name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/stage.h"

namespace avf::test {
namespace {

// On Windows wchar_t is a UTF-16 unit, so copying unit by unit loses nothing.
std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

// Loads the resource block once per test; the lookups then return pointers into that block instead
// of copies.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = Wide(PluginIn(u"real"));
    DWORD ignored = 0;
    // Zero means that the size could not be had. The assertion then ends the set-up, and
    // Googletest skips the test body.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "the module has no version resource";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
  }

  // The string `key` of the resource's first language and code page, as
  // the readers look it up; `found` says whether there is one.
  std::wstring String(const wchar_t* key, bool& found) {
    // The layout of one entry in the translation table: two 16-bit words, language first.
    struct LanguageAndCodePage {
      WORD language;
      WORD code_page;
    };
    LanguageAndCodePage* translation = nullptr;
    UINT length = 0;
    found = false;
    // The length is in bytes here, so a table too short for one entry counts as none.
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(LanguageAndCodePage)) {
      return {};
    }
    wchar_t query[128];
    // Both numbers are padded to four hex digits, as the block names are: language 0x0409 with
    // code page 1200 gives "040904b0".
    std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                  translation->code_page, key);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data_.data(), query, reinterpret_cast<void**>(&value), &length)) return {};
    found = true;
    // Copies the terminated text out of data_, so the result does not depend on the block.
    return value;
  }

  // Must stay unchanged while a pointer from a lookup is in use.
  std::vector<unsigned char> data_;
};

TEST_F(VersionResource, TheFixedPartHoldsTheProjectsVersion) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  unsigned major = 0, minor = 0, patch = 0;
  // All three numbers must be read, or the comparisons below would work with zeros.
  ASSERT_EQ(std::swscanf(Wide(AVF_PROJECT_VERSION).c_str(), L"%u.%u.%u", &major, &minor, &patch), 3);
  // Two 16-bit halves share each word: version 1.2.3 gives 0x00010002 here and 0x00030000 in the
  // lower word.
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, TheStringsNameTheVersionTheModuleAndItsLicence) {
  struct Row {
    const wchar_t* key;
    std::wstring expected;
    // Where it is false, `expected` need only occur somewhere in the value, so the rest of the
    // wording may change freely.
    bool whole;  // else a part of the value
    const char* reason;
  };
  const Row rows[] = {
      {L"FileVersion", Wide(AVF_PROJECT_VERSION), true, "the version the properties show"},
      {L"ProductVersion", Wide(AVF_PROJECT_VERSION), true, "the same for the product"},
      {L"ProductName", L"avfields", true, "the plugin's name"},
      {L"OriginalFilename", Wide(AVF_PLUGIN_FILE_NAME), true, "this architecture's module name"},
      {L"FileDescription", Wide(AVF_MODULE_BITS), false, "which Total Commander it is for"},
      {L"LegalCopyright", L"MIT", false, "the licence it comes under"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    bool found = false;
    const std::wstring value = String(row.key, found);
    // A missing string ends the test here, before its empty value could be compared. The key is
    // ASCII, so narrowing it for the message is harmless.
    ASSERT_TRUE(found) << "no " << std::string(row.key, row.key + wcslen(row.key));
    if (row.whole) {
      EXPECT_EQ(value, row.expected);
    } else {
      EXPECT_NE(value.find(row.expected), std::wstring::npos);
    }
  }
}

}  // namespace
}  // namespace avf::test
