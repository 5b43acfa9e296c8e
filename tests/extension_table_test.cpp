// The analyser's table of the library's extensions (medialib/media_extensions.h)
// against the library's own format table, as the real library reports it:
// for each kind of format, the extensions its rows list. A library version
// that adds a format, or gives an extension to another kind, fails here
// instead of having its files opened the slow way.
#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

#include "medialib/media_extensions.h"
#include "medialib/media_library.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

using medialib::EntryPoints;
using medialib::LibraryExtension;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

class ExtensionTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(medialib::g_media_library.Load(LibraryIn(u"real").c_str()));
    // The library keeps the answers of its handle-less calls until the last
    // of its handles goes: one lives while the test asks.
    handle_ = Library().media_info_new();
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (!medialib::g_media_library.IsLoaded()) return;
    // The option is the library's own, for every handle of the process.
    Library().media_info_option(nullptr, L"ParseOnlyKnownExtensions", L"");
    if (handle_ != nullptr) Library().media_info_delete(handle_);
    medialib::g_media_library.Unload();
  }
  static const EntryPoints& Library() { return medialib::g_media_library.Entries(); }
  void* handle_ = nullptr;

  // The library's version as 100 * major + minor (23.04 is 2304).
  static int Version() {
    const std::wstring text = Library().media_info_option(nullptr, L"Info_Version", L"");
    const std::size_t v = text.rfind(L" - v");
    if (v == std::wstring::npos) return 0;
    return std::stoi(text.substr(v + 4)) * 100 + std::stoi(text.substr(text.find(L'.', v) + 1));
  }

  // The extensions the library's rows list, lower case: of the formats of
  // `kind` (one of its letters), or of all with an empty one. The library
  // gives them as the list it would keep to with ParseOnlyKnownExtensions,
  // where "+M;" keeps the extensions of containers.
  static std::set<std::wstring> LibraryList(wchar_t kind) {
    const std::wstring value = kind == 0 ? std::wstring(L"1") : std::wstring{L'+', kind, L';'};
    const wchar_t* answer = Library().media_info_option(nullptr, L"ParseOnlyKnownExtensions",
                                                        value.c_str());
    EXPECT_STREQ(answer, L"") << "the library takes no ParseOnlyKnownExtensions";
    const std::wstring list =
        Library().media_info_option(nullptr, L"ParseOnlyKnownExtensions_GetList", L"");
    Library().media_info_option(nullptr, L"ParseOnlyKnownExtensions", L"");
    std::set<std::wstring> extensions;
    for (std::size_t start = 0; start < list.size();) {
      const std::size_t end = std::min(list.find(L',', start), list.size());
      if (end > start) extensions.insert(Lower(list.substr(start, end - start)));
      start = end + 1;
    }
    return extensions;
  }

  // The table's extensions that a library of `version` lists for `kind`
  // (all with an empty one).
  static std::set<std::wstring> TableList(int version, wchar_t kind) {
    std::set<std::wstring> extensions;
    for (const LibraryExtension& row : medialib::LibraryExtensions()) {
      if (static_cast<int>(row.since) > version) continue;
      if (kind != 0 && row.kinds.find(kind) == std::wstring_view::npos) continue;
      extensions.insert(std::wstring(row.extension));
    }
    return extensions;
  }
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Missing(const std::set<std::wstring>& from, const std::set<std::wstring>& in) {
  std::string missing;
  for (const std::wstring& extension : from) {
    if (in.count(extension) == 0) missing += " " + Narrow(extension);
  }
  return missing;
}

// Every kind the library letters its formats by, and all of them together
// (formats of no kind, which 25.04 has, count only there).
TEST_F(ExtensionTable, ListsEveryExtensionOfTheLibrarysTableUnderTheSameKinds) {
  const int version = Version();
  ASSERT_GE(version, 2304) << "a library older than the table";
  struct Case {
    wchar_t kind;
    const char* what;
  };
  const Case cases[] = {
      {L'M', "containers: opened by name, or media for the pass"},
      {L'V', "video formats: media"},
      {L'A', "audio formats: media"},
      {L'I', "pictures: media"},
      {L'T', "texts, subtitles, documents: not media"},
      {L'C', "archives, programs, disc images: not media"},
      {L'O', "other formats: not media"},
      {0, "every extension: a row each, so that none is opened as an unknown one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<char>(c.kind) << ": " << c.what);
    const std::set<std::wstring> library = LibraryList(c.kind);
    const std::set<std::wstring> table = TableList(version, c.kind);
    EXPECT_FALSE(library.empty());
    EXPECT_EQ(Missing(library, table), "")
        << "the library (" << version << ") lists these, the table does not: give each a row";
    EXPECT_EQ(Missing(table, library), "")
        << "the table lists these, the library (" << version << ") does not";
  }
}

}  // namespace
}  // namespace avf::test
