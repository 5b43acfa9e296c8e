// A file that exists but that the user may not read, through the real
// library: a file error on every field, without a crash (a handle whose
// open failed makes the library dereference null on some queries), and the
// next file answers as always. The Linux suite also runs this as an
// ordinary user, where root's reading of every file cannot hide it
// (BadMedia.FilesTheUserMayNotRead).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/answers.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"
#include "tests/support/unreadable_file.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

TEST(UnreadableFiles, AreAFileErrorOnEveryFieldAndTheNextFileAnswers) {
  Plugin plugin(PluginIn(u"real"));
  ASSERT_TRUE(plugin.Loaded());
  plugin.SetDefaultParams();
  const std::vector<FieldUnit> requests = EveryFieldAndUnit(plugin);
  const std::u16string good = MediaFile(u"h264_aac.mp4");
  std::vector<Answer> reference;
  for (const FieldUnit& request : requests) reference.push_back(Ask(plugin, good, request));
  ASSERT_NE(reference[0].code, kFileError);

  const ScratchFolder scratch;
  const struct {
    const char16_t* name;
    const char16_t* sample;
    const char* why;
  } cases[] = {
      {u"locked.mp3", u"audio.mp3", "a media extension: the library's own open"},
      {u"locked.mp4", u"h264_aac.mp4", "the container whose open crashed"},
      {u"locked.bin", u"audio.mp3", "no media extension: the pass over the head first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::copy_file(fs::path(MediaFile(c.sample)), scratch.Path(c.name));
    const UnreadableFile locked(scratch.Path(c.name));
    if (!locked.Unreadable()) {
      GTEST_SKIP() << "this process reads files without permissions (root); "
                      "BadMedia.FilesTheUserMayNotRead asks them as an ordinary user";
    }
    for (int visit = 0; visit < 2; ++visit) {
      for (const FieldUnit& request : requests) {
        EXPECT_EQ(Ask(plugin, scratch.Host(c.name), request).code, kFileError)
            << "visit " << visit << ", field " << request.field << " unit " << request.unit;
      }
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(Ask(plugin, good, requests[i]), reference[i]) << "field " << requests[i].field;
    }
  }
  plugin.Unloading();
}

}  // namespace
}  // namespace avf::test
