// The store's bookkeeping directly: what it finds, the order in which files
// leave it at each bound, and that a visit begun before the store was turned
// off and on again leaves nothing in it.
#include <gtest/gtest.h>

#include <string>

#include "extract/answer_store.h"
#include "tests/support/scratch.h"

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
  const StoreVisit early(path.c_str());
  ASSERT_TRUE(early.Stamp().has_value());
  DisableStore();
  EnableStore();
  early.Remember(1, 0, Text(u"stale"));
  FieldAnswer out;
  EXPECT_FALSE(StoreVisit(path.c_str()).Recall(1, 0, out));
  const StoreVisit now(path.c_str());
  now.Remember(1, 0, Text(u"fresh"));
  ASSERT_TRUE(StoreVisit(path.c_str()).Recall(1, 0, out));
  EXPECT_EQ(out.text, u"fresh");
  DisableStore();
  EXPECT_FALSE(StoreVisit(path.c_str()).Recall(1, 0, out));
  EXPECT_FALSE(StoreVisit(path.c_str()).Stamp().has_value());
}

}  // namespace
}  // namespace avf
