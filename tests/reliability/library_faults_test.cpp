// A library that fails in the middle of a file switch, through the test
// double: whatever it leaves behind, no later request may be answered from a
// file the analyser no longer holds.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"
#include "tests/support/fields.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

constexpr FieldUnit kFormatRequest{kGeneralFormat, 0, kFieldWideString};

class LibraryFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    ASSERT_TRUE(fake_.Loaded());
    fake_.SetAnswer(L"/a.mp4", 0, L"Format", L"A format");
    fake_.SetAnswer(L"/b.mp4", 0, L"Format", L"B format");
  }
  void TearDown() override { plugin_.Unloading(); }

  Plugin plugin_{PluginIn(u"fake")};
  FakeLibrary fake_{LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive};
};

// The open of the new path throws after the old file was closed: the old
// path must not stay current, or its next request would read the closed
// analyser and show empty values for a good file.
TEST_F(LibraryFaults, AnErrorOutOfTheOpenLeavesNoFileCurrent) {
  const struct {
    const char16_t* path;
    Answer expected;
  } steps[] = {
      {u"/a.mp4", {kFieldWideString, u"A format", {}}},
      {u"/throw.mp4", {kFileError, u"", {}}},
      {u"/a.mp4", {kFieldWideString, u"A format", {}}},
      {u"/throw.mp4", {kFileError, u"", {}}},
      {u"/throw.mp4", {kFileError, u"", {}}},  // tried again: it never became current
      {u"/b.mp4", {kFieldWideString, u"B format", {}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(Narrow(step.path));
    EXPECT_EQ(Ask(plugin_, step.path, kFormatRequest), step.expected);
  }
  EXPECT_EQ(fake_.Events(),
            std::string(kNewAnalyserEvents) +
                "Open(/a.mp4);Get(0,0,Format,1,0);"
                "Close;Open(/throw.mp4);"
                "Open(/a.mp4);Get(0,0,Format,1,0);"
                "Close;Open(/throw.mp4);"
                "Open(/throw.mp4);"
                "Open(/b.mp4);Get(0,0,Format,1,0);");
}

}  // namespace
}  // namespace avf::test
