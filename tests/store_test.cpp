// The answers the plugin remembers, seen from the host's side through the
// fake library: a file asked again unchanged costs no library call, its
// answers are the library's to the byte, a changed file is opened again,
// the store stays within its bounds, answers without waiting for an open on
// another thread, and is gone after the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "extract/answer_store.h"
#include "tests/support/answers.h"
#include "tests/support/fields.h"
#include "testkit/scratch.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

namespace fs = std::filesystem;

enum Kind { G = 0, V = 1, A = 2, I = 5 };

// Scratch files under a media extension, which the plugin opens through the
// library by name, so that the test double sees each open; under other names
// the plugin first reads the file's head itself.
class MediaScratch {
 public:
  std::u16string Host(std::u16string_view name) const { return folder_.Host(Named(name)); }
  std::filesystem::path Path(std::u16string_view name) const { return folder_.Path(Named(name)); }
  void Write(std::u16string_view name, std::string_view bytes) const {
    folder_.Write(Named(name), bytes);
  }
  void Settle() const { folder_.Settle(); }

 private:
  static std::u16string Named(std::u16string_view name) { return std::u16string(name) + u".mp4"; }
  ScratchFolder folder_;
};

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    plugin_.SetDefaultParams();
    fake_.SetDerivedAnswers(true);
    scratch_.Write(u"other", "other");
  }
  void TearDown() override {
    fake_.EndEndlessOpens();
    if (plugin_.Loaded()) plugin_.Unloading();
  }

  std::vector<Answer> AskAll(const std::u16string& path) {
    std::vector<Answer> answers;
    for (const FieldUnit& request : EveryFieldAndUnit(plugin_)) {
      answers.push_back(Ask(plugin_, path, request));
    }
    return answers;
  }
  // Asks another file, so that the next request for any file starts a run
  // of its own (as a field asked again would), then forgets the library's
  // calls so far.
  void Elsewhere() {
    plugin_.Text(scratch_.Host(u"other"), kGeneralFormat);
    fake_.ClearEvents();
  }

  Plugin plugin_{PluginIn(u"fake")};
  FakeLibrary fake_{LibraryIn(u"fake"), FakeLibrary::Hold::kWhileAlive};
  MediaScratch scratch_;
};

TEST_F(Store, AFileAskedAgainIsAnsweredWithoutTheLibrary) {
  scratch_.Write(u"clip", "clip");
  const std::u16string clip = scratch_.Host(u"clip");
  // Answers that yield no value are remembered too.
  fake_.SetAnswer(std::wstring(clip.begin(), clip.end()), V, L"Width", L"wide");
  scratch_.Settle();
  fake_.ClearEvents();
  const std::vector<Answer> first = AskAll(clip);
  EXPECT_EQ(fake_.Count("Open"), 1);
  const std::vector<FieldUnit> requests = EveryFieldAndUnit(plugin_);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].field == kWidth) {
      EXPECT_EQ(first[i].code, -3);
    }
  }
  Elsewhere();
  // A delayed request in the middle of a run still answers at once.
  GuardedBuffer delayed(64);
  EXPECT_EQ(plugin_.Value(clip, kGeneralFormat, 0, delayed.data(), delayed.size(), 1), 0);
  EXPECT_TRUE(delayed.Untouched());
  EXPECT_EQ(AskAll(clip), first);
  EXPECT_EQ(fake_.Events(), "");
  // Twice over, in another order of files: the same.
  Elsewhere();
  EXPECT_EQ(AskAll(clip), first);
  EXPECT_EQ(fake_.Events(), "");
  // And straight after itself, as a refresh of a folder of one file.
  EXPECT_EQ(AskAll(clip), first);
  EXPECT_EQ(fake_.Events(), "");
}

TEST_F(Store, AStoredTextIsCutForEachBufferAsTheLibrarysWouldBe) {
  // Surrogate pairs where the cuts fall, so that a cut of a cut would show.
  const wchar_t* title = L"a\U0001F600b\U0001F600\U0001F600c\u65e5\U00010000 and more";
  fake_.SetAnswer(L"*", V, L"Title", title);
  scratch_.Write(u"titled", "titled");
  const std::u16string stored = scratch_.Host(u"titled");
  // A path with no file behind it is never stored: the library's road each time.
  const std::u16string unstored = scratch_.Host(u"no such file");
  scratch_.Settle();
  GuardedBuffer small(9);
  EXPECT_EQ(plugin_.Value(stored, kVideoTitle, 0, small.data(), small.size()), 11);
  for (int maxlen = -1; maxlen <= 64; ++maxlen) {
    SCOPED_TRACE(maxlen);
    GuardedBuffer from_store(static_cast<std::size_t>(std::max(maxlen, 0)));
    GuardedBuffer from_library(static_cast<std::size_t>(std::max(maxlen, 0)));
    const std::int32_t code = plugin_.Value(stored, kVideoTitle, 0, from_store.data(), maxlen);
    EXPECT_EQ(plugin_.Value(unstored, kVideoTitle, 0, from_library.data(), maxlen), code);
    if (code == 11) {
      EXPECT_EQ(from_store.Text(), from_library.Text());
      EXPECT_TRUE(from_store.UntouchedFrom(2 * (from_store.Text().size() + 1)));
    } else {
      EXPECT_TRUE(from_store.Untouched());
    }
    EXPECT_EQ(fake_.Count("Open"), 2) << "the stored file was opened again";
  }
}

// Tried once a run: the fields of one listing cost one open, and each visit,
// a refresh (a field asked again) included, tries the file once more.
TEST_F(Store, AFileThatFailsToOpenIsNotRemembered) {
  scratch_.Write(u"missing.bin", "the fake fails to open it");
  const std::u16string missing = scratch_.Host(u"missing.bin");
  scratch_.Settle();
  fake_.ClearEvents();
  for (int visit = 0; visit < 3; ++visit) {
    SCOPED_TRACE(visit);
    EXPECT_EQ(plugin_.Text(missing, kGeneralFormat).first, -2);
    EXPECT_EQ(plugin_.Text(missing, kVideoCodec).first, -2);
    EXPECT_EQ(fake_.Count("Open"), 1);
    EXPECT_EQ(fake_.Count("Get"), 0);
    if (visit == 0) Elsewhere(); else fake_.ClearEvents();
  }
}

TEST_F(Store, AChangedFileIsOpenedAgain) {
  using Change = void (*)(const MediaScratch&, const fs::path&);
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"rewritten, longer", [](const MediaScratch& s, const fs::path&) { s.Write(u"f", "longer content"); }},
      {"truncated", [](const MediaScratch&, const fs::path& p) { fs::resize_file(p, 2); }},
      {"touched", [](const MediaScratch&, const fs::path& p) {
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
       }},
      {"replaced by rename", [](const MediaScratch& s, const fs::path& p) {
         s.Write(u"g", "content");
         fs::rename(s.Path(u"g"), p);
       }},
      {"deleted", [](const MediaScratch&, const fs::path& p) { fs::remove(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_.Write(u"f", "content");
    scratch_.Settle();
    const std::u16string file = scratch_.Host(u"f");
    plugin_.Text(file, kGeneralFormat);
    Elsewhere();
    plugin_.Text(file, kGeneralFormat);
    EXPECT_EQ(fake_.Count("Open"), 0) << "not stored before the change";
    Elsewhere();
    c.change(scratch_, scratch_.Path(u"f"));
    plugin_.Text(file, kGeneralFormat);
    EXPECT_EQ(fake_.Count("Open"), 1);
    // The file changed again while the plugin held it: the field asked
    // once more begins a run, which reads the stamp and opens it again, with
    // no other file asked in between and however soon.
    if (fs::exists(scratch_.Path(u"f"))) {
      scratch_.Write(u"f", "changed while held");
      fake_.ClearEvents();
      plugin_.Text(file, kGeneralFormat);
      EXPECT_EQ(fake_.Count("Open"), 1);
    }
    Elsewhere();
    fs::remove(scratch_.Path(u"f"));
  }
}

TEST_F(Store, StaysWithinItsBoundOfFiles) {
  const std::size_t files = kStoreFileLimit + 1;
  for (std::size_t i = 0; i < files; ++i) scratch_.Write(Widen(std::to_string(i)), "");
  scratch_.Settle();
  for (std::size_t i = 0; i < files; ++i) {
    plugin_.Text(scratch_.Host(Widen(std::to_string(i))), kAudioCodec);
  }
  fake_.ClearEvents();
  // The last ones are there; the first one left as the last came.
  plugin_.Text(scratch_.Host(Widen(std::to_string(files - 1))), kAudioCodec);
  plugin_.Text(scratch_.Host(Widen(std::to_string(2))), kAudioCodec);
  EXPECT_EQ(fake_.Count("Open"), 0);
  plugin_.Text(scratch_.Host(u"0"), kAudioCodec);
  EXPECT_EQ(fake_.Count("Open"), 1);
}

TEST_F(Store, StaysWithinItsBoundOfBytes) {
  // Each file's one answer takes 16 KB: far fewer files fit than the file bound.
  fake_.SetAnswer(L"*", V, L"Title", std::wstring(8000, L't'));
  const std::size_t fit = kStoreByteLimit / 16000;
  ASSERT_LT(fit + 100, kStoreFileLimit);
  for (std::size_t i = 0; i < fit + 100; ++i) scratch_.Write(Widen(std::to_string(i)), "");
  scratch_.Settle();
  for (std::size_t i = 0; i < fit + 100; ++i) {
    plugin_.Text(scratch_.Host(Widen(std::to_string(i))), kVideoTitle);
  }
  fake_.ClearEvents();
  plugin_.Text(scratch_.Host(Widen(std::to_string(fit + 99))), kVideoTitle);
  plugin_.Text(scratch_.Host(Widen(std::to_string(fit - 100))), kVideoTitle);
  EXPECT_EQ(fake_.Count("Open"), 0);
  plugin_.Text(scratch_.Host(u"0"), kVideoTitle);
  EXPECT_EQ(fake_.Count("Open"), 1);
}

TEST_F(Store, AStoredFileIsAnsweredWhileAnOpenWaitsOnAnotherThread) {
  scratch_.Write(u"stored", "stored");
  scratch_.Write(u"slow", "slow");
  scratch_.Settle();
  const std::u16string stored = scratch_.Host(u"stored");
  const std::u16string slow = scratch_.Host(u"slow");
  ASSERT_TRUE(fake_.MakeEndless(std::wstring(slow.begin(), slow.end())));
  const std::vector<Answer> first = AskAll(stored);
  std::int32_t slow_code = 0;
  std::thread other([&] { slow_code = plugin_.Text(slow, kGeneralFormat).first; });
  ASSERT_EQ(fake_.AwaitEndlessOpens(1), 1);
  EXPECT_EQ(AskAll(stored), first);
  EXPECT_EQ(fake_.EndlessOpensInside(), 1) << "answered only once the open had ended";
  fake_.EndEndlessOpens();
  other.join();
  EXPECT_EQ(slow_code, 11);
}

TEST_F(Store, TheTeardownEmptiesTheStoreAndRequestsThenAnswerFileError) {
  scratch_.Write(u"clip", "clip");
  scratch_.Settle();
  const std::u16string clip = scratch_.Host(u"clip");
  plugin_.Text(clip, kGeneralFormat);
  plugin_.Unloading();
  GuardedBuffer buffer(64);
  EXPECT_EQ(plugin_.Value(clip, kGeneralFormat, 0, buffer.data(), buffer.size()), -2);
  EXPECT_TRUE(buffer.Untouched());
  plugin_.SetDefaultParams();
  fake_.ClearEvents();
  EXPECT_EQ(plugin_.Text(clip, kGeneralFormat).first, 11);
  EXPECT_EQ(fake_.Count("Open"), 1);
}

}  // namespace
}  // namespace avf::test
