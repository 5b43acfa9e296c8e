// The library's readable texts, which the worker turns off for its own
// process where the library's release answers alike without them.
#include <gtest/gtest.h>

#include <string>

#include "medialib/analyser.h"
#include "medialib/readable_texts.h"
#include "tests/support/fake_library.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

struct VersionCase {
  const wchar_t* info_version;
  bool alike;
  const char* why;
};

constexpr VersionCase kVersionCases[] = {
    {L"MediaInfoLib - v23.04", true, "Debian 12's release and the Windows library's"},
    {L"MediaInfoLib - v25.04", true, "Debian 13's release"},
    {L"MediaInfoLib - v24.12", false, "a release between them, never checked"},
    {L"MediaInfoLib - v26.01", false, "a later release may write its texts elsewhere"},
    {L"MediaInfoLib - v23.04.1", false, "a point release is another release"},
    {L"MediaInfoLib - v23.0", false, "a prefix of a checked release"},
    {L"MediaInfoLib - v", false, "no version at all"},
    {L"23.04", false, "not the library's form of the answer"},
    {L"", false, "a library that does not say"},
};

TEST(ReadableTexts, OnlyTheCheckedReleasesGoWithout) {
  for (const VersionCase& c : kVersionCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(medialib::AnswersAlikeWithoutReadableTexts(c.info_version), c.alike);
  }
}

// What the analyser asks of the library: the setting goes to the library as
// a whole (it is not a handle's), and only for a checked release.
TEST(ReadableTexts, TheAnalyserSetsTheLibrarysOwnOptionForACheckedReleaseOnly) {
  for (const VersionCase& c : kVersionCases) {
    SCOPED_TRACE(c.why);
    FakeLibrary fake(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
    ASSERT_TRUE(fake.SetVersion(c.info_version));
    medialib::Analyser* analyser = medialib::Analyser::Create(LibraryIn(u"fake").c_str());
    ASSERT_NE(analyser, nullptr);
    ASSERT_TRUE(analyser->HasHandle());
    fake.ClearEvents();
    EXPECT_EQ(analyser->LeaveOutReadableTexts(), c.alike);
    EXPECT_EQ(fake.Events(), c.alike ? "Option(library,Info_Version=);Option(library,ReadByHuman=0);"
                                     : "Option(library,Info_Version=);");
    medialib::Analyser::Destroy(analyser);
  }
}

TEST(ReadableTexts, WithoutAHandleTheLibraryIsLeftAlone) {
  FakeLibrary fake(LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive);
  ASSERT_TRUE(fake.SetNoHandle(true));
  medialib::Analyser* analyser = medialib::Analyser::Create(LibraryIn(u"fake").c_str());
  ASSERT_NE(analyser, nullptr);
  fake.ClearEvents();
  EXPECT_FALSE(analyser->LeaveOutReadableTexts());
  EXPECT_EQ(fake.Events(), "");
  medialib::Analyser::Destroy(analyser);
  ASSERT_TRUE(fake.SetNoHandle(false));
}

}  // namespace
}  // namespace avf::test
