// The store's bookkeeping directly: what it finds, the order in which files
// leave it at each bound, that a visit begun before the store was turned
// off and on again leaves nothing in it, which requests begin a run of
// requests (and read the stamp), and when a stamp cannot vouch for a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/answer_store.h"
#include "testkit/scratch.h"

namespace avf {
namespace {

using platform::FileStamp;

FileStamp Stamp(std::uint64_t size) {
  FileStamp stamp;
  stamp.size = size;
  stamp.written[1] = 7;
  return stamp;
}

FieldAnswer Text(std::u16string text) {
  FieldAnswer answer;
  answer.code = 11;
  answer.text = std::move(text);
  return answer;
}

bool Holds(AnswerStore& store, std::u16string_view path, const FileStamp& stamp, int field = 1,
           int unit = 0) {
  FieldAnswer out;
  return store.Find(path, stamp, field, unit, out);
}

TEST(AnswerStore, FindsExactlyWhatWasKeptAtTheSameStamp) {
  AnswerStore store(10, 1 << 20);
  FieldAnswer number;
  number.code = 1;
  number.size = 4;
  number.bytes = {1, 2, 3, 4};
  store.Remember(u"/a", Stamp(1), 3, 1, number);
  store.Remember(u"/a", Stamp(1), 1, 0, Text(u"first"));
  store.Remember(u"/a", Stamp(1), 2, 0, Text(u""));
  store.Remember(u"/a", Stamp(1), 1, 0, Text(u"again"));  // the first answer stays
  FieldAnswer out;
  ASSERT_TRUE(store.Find(u"/a", Stamp(1), 3, 1, out));
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(out.size, 4);
  EXPECT_EQ(out.bytes, number.bytes);
  ASSERT_TRUE(store.Find(u"/a", Stamp(1), 1, 0, out));
  EXPECT_EQ(out.text, u"first");
  ASSERT_TRUE(store.Find(u"/a", Stamp(1), 2, 0, out));
  EXPECT_EQ(out.text, u"");
  const struct {
    const char* why;
    std::u16string path;
    FileStamp stamp;
    int field;
    int unit;
  } misses[] = {
      {"another unit", u"/a", Stamp(1), 3, 2},
      {"another field", u"/a", Stamp(1), 4, 0},
      {"another stamp", u"/a", Stamp(2), 1, 0},
      {"a path that differs in case", u"/A", Stamp(1), 1, 0},
      {"a prefix of the path", u"/", Stamp(1), 1, 0},
  };
  for (const auto& miss : misses) {
    SCOPED_TRACE(miss.why);
    EXPECT_FALSE(Holds(store, miss.path, miss.stamp, miss.field, miss.unit));
  }
}

TEST(AnswerStore, AnswerUnderANewStampReplacesTheFilesOldOnes) {
  AnswerStore store(10, 1 << 20);
  store.Remember(u"/a", Stamp(1), 1, 0, Text(u"old"));
  store.Remember(u"/a", Stamp(1), 2, 0, Text(u"old too"));
  store.Remember(u"/a", Stamp(2), 1, 0, Text(u"new"));
  FieldAnswer out;
  ASSERT_TRUE(store.Find(u"/a", Stamp(2), 1, 0, out));
  EXPECT_EQ(out.text, u"new");
  EXPECT_FALSE(Holds(store, u"/a", Stamp(2), 2));
  EXPECT_FALSE(Holds(store, u"/a", Stamp(1), 1));
  EXPECT_EQ(store.Files(), 1u);
  store.ForgetUnless(u"/a", Stamp(2));
  EXPECT_EQ(store.Files(), 1u);
  store.ForgetUnless(u"/a", Stamp(3));
  EXPECT_EQ(store.Files(), 0u);
  EXPECT_EQ(store.Bytes(), 0u);
}

TEST(AnswerStore, TheLeastRecentlyUsedFileGoesFirstAtTheFileBound) {
  AnswerStore store(3, 1 << 20);
  for (const char16_t* path : {u"/1", u"/2", u"/3"}) store.Remember(path, Stamp(1), 1, 0, Text(u"x"));
  EXPECT_TRUE(Holds(store, u"/1", Stamp(1)));  // /2 is now the least recent
  store.Remember(u"/4", Stamp(1), 1, 0, Text(u"x"));
  EXPECT_EQ(store.Files(), 3u);
  EXPECT_FALSE(Holds(store, u"/2", Stamp(1)));
  store.Remember(u"/3", Stamp(1), 2, 0, Text(u"y"));  // keeping counts as a use
  store.Remember(u"/5", Stamp(1), 1, 0, Text(u"x"));
  EXPECT_FALSE(Holds(store, u"/1", Stamp(1)));
  for (const char16_t* path : {u"/3", u"/4", u"/5"}) EXPECT_TRUE(Holds(store, path, Stamp(1)));
}

TEST(AnswerStore, TheByteBoundHoldsAndAFileAlonePastItIsNotKept) {
  AnswerStore probe(10, 1 << 20);
  probe.Remember(u"/p", Stamp(1), 1, 0, Text(std::u16string(1000, u't')));
  const std::size_t one = probe.Bytes();
  ASSERT_GT(one, 2000u);
  AnswerStore store(100, 3 * one + one / 2);
  for (int i = 0; i < 10; ++i) {
    store.Remember(u"/p" + std::u16string(1, static_cast<char16_t>(u'0' + i)), Stamp(1), 1, 0,
                   Text(std::u16string(1000, u't')));
    EXPECT_LE(store.Bytes(), 3 * one + one / 2);
  }
  EXPECT_EQ(store.Files(), 3u);
  EXPECT_TRUE(Holds(store, u"/p9", Stamp(1)));
  EXPECT_FALSE(Holds(store, u"/p6", Stamp(1)));
  store.Remember(u"/big", Stamp(1), 1, 0, Text(std::u16string(4 * one, u'b')));
  EXPECT_EQ(store.Files(), 0u);
  EXPECT_EQ(store.Bytes(), 0u);
}

TEST(AnswerStore, AFileKeepsABoundedNumberOfAnswers) {
  AnswerStore store(10, 1 << 20);
  for (int unit = 0; unit < 1000; ++unit) store.Remember(u"/a", Stamp(1), 1, unit, Text(u"x"));
  EXPECT_TRUE(Holds(store, u"/a", Stamp(1), 1, kStoreAnswersPerFile - 1));
  EXPECT_FALSE(Holds(store, u"/a", Stamp(1), 1, kStoreAnswersPerFile));
}

// The module's store, as the set-up and teardown turn it on and off: a
// request that began before the teardown (stuck in the library, say) and
// comes back after a new set-up must not leave its answer there.
TEST(StoreVisit, AVisitFromBeforeATurnOffKeepsNothing) {
  test::ScratchFolder scratch;
  scratch.Write(u"file", "content");
  const std::u16string path = scratch.Host(u"file");
  EnableStore();
  const StoreVisit early(path.c_str(), 1, 0);
  ASSERT_TRUE(early.Stamp().has_value());
  DisableStore();
  EnableStore();
  early.Remember(1, 0, Text(u"stale"));
  FieldAnswer out;
  EXPECT_FALSE(StoreVisit(path.c_str(), 1, 0).Recall(1, 0, out));
  const StoreVisit now(path.c_str(), 1, 0);
  now.Remember(1, 0, Text(u"fresh"));
  ASSERT_TRUE(StoreVisit(path.c_str(), 1, 0).Recall(1, 0, out));
  EXPECT_EQ(out.text, u"fresh");
  DisableStore();
  EXPECT_FALSE(StoreVisit(path.c_str(), 1, 0).Recall(1, 0, out));
  EXPECT_FALSE(StoreVisit(path.c_str(), 1, 0).Stamp().has_value());
}

// Which requests begin a run and read the file's stamp: the host's order of
// requests decides, never the time between them.
TEST(StoreVisit, ARunEndsAtAnotherPathOrAFieldAndUnitAskedAgain) {
  test::ScratchFolder scratch;
  scratch.Write(u"a", "a");
  scratch.Write(u"b", "b");
  const std::u16string a = scratch.Host(u"a");
  const std::u16string b = scratch.Host(u"b");
  const struct {
    const std::u16string* path;
    std::int32_t field;
    std::int32_t unit;
    bool begins;
    const char* why;
  } requests[] = {
      {&a, 0, 0, true, "the first request"},
      {&a, 1, 0, false, "another field of the same file"},
      {&a, 1, 1, false, "the same field in another unit"},
      {&a, 23, 0, false, "a field beyond the catalogue is one more request of the run"},
      {&a, 2, 0, false, "the listing goes on"},
      {&a, 1, 1, true, "a field and unit asked already: a refresh or another view"},
      {&a, 0, 0, false, "asked in the run before, not in this one"},
      {&b, 0, 0, true, "another path"},
      {&a, 3, 0, true, "back to the first path, even for a field not asked yet"},
      {&a, 3, 0, true, "the same request twice in a row"},
  };
  EnableStore();
  int n = 0;
  for (const auto& r : requests) {
    SCOPED_TRACE(std::to_string(n++) + ": " + r.why);
    const StoreVisit visit(r.path->c_str(), r.field, r.unit);
    EXPECT_EQ(visit.BeganRun(), r.begins);
    EXPECT_TRUE(visit.Stamp().has_value());
  }
  // A host asking beyond every field and unit still reads the stamp anew
  // after a bounded number of requests.
  const StoreVisit first(b.c_str(), 0, 0);
  ASSERT_TRUE(first.BeganRun());
  int continued = 0;
  for (std::int32_t unit = 1; unit < 10'000; ++unit) {
    if (StoreVisit(b.c_str(), 0, unit).BeganRun()) break;
    ++continued;
  }
  EXPECT_GT(continued, 100) << "a run ended before a listing of every field in every unit";
  EXPECT_LT(continued, 10'000 - 1) << "a run without end";
  DisableStore();
}

// When a stamp cannot vouch for a file: a later write inside the same step
// of the file system's clock would leave every part of it the same.
TEST(FileStamp, MayRepeatWhileATimeIsWithinItsGranularityOfTheClock) {
  constexpr std::int64_t kMs = 1'000'000;
  const platform::FileClock clock{{1000, 500 * kMs}};
  auto stamp = [](std::int64_t written_s, std::int64_t written_ns, std::int64_t changed_s,
                  std::int64_t changed_ns) {
    FileStamp s;
    s.written[0] = written_s;
    s.written[1] = written_ns;
    s.changed[0] = changed_s;
    s.changed[1] = changed_ns;
    return s;
  };
  const struct {
    FileStamp stamp;
    bool may_repeat;
    const char* why;
  } cases[] = {
      {stamp(1000, 500 * kMs + 1, 900, 1), true, "written at the clock's present step"},
      {stamp(1000, 500 * kMs - 1, 900, 1), false, "written at an earlier step of a fine time"},
      {stamp(900, 1, 1000, 500 * kMs + 7), true, "changed now, written long ago"},
      {stamp(999, 0, 900, 1), true, "whole seconds: taken as 2 s, and 1.5 s have passed"},
      {stamp(998, 0, 900, 1), false, "whole seconds, 2.5 s ago"},
      {stamp(1001, 1, 900, 1), true, "ahead of the clock"},
      {stamp(999'999'999'999, 1, 900, 1), true, "far ahead of the clock"},
      {stamp(0, 0, 0, 0), false, "times a system does not keep (zero)"},
      {stamp(-999'999'999'999, 1, 900, 1), false, "far in the past"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(platform::MayRepeat(c.stamp, clock), c.may_repeat);
  }
  // A time on 10 ms steps (FAT's change times) is as coarse as they are.
  const platform::FileClock later{{1000, 495 * kMs}};
  EXPECT_TRUE(platform::MayRepeat(stamp(900, 1, 1000, 490 * kMs), later)) << "5 ms ago";
  EXPECT_FALSE(platform::MayRepeat(stamp(900, 1, 1000, 480 * kMs), later)) << "15 ms ago";
}

}  // namespace
}  // namespace avf
