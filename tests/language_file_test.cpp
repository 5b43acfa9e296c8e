// The language file beside the module: the check of the translation table,
// and the written file against the table and against what the module tells
// a host.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extract/field_translations.h"
#include "tests/support/language_file.h"
#include "tests/support/stage.h"

namespace avf::test {
namespace {

using Fault = TranslationFault;

// A catalogue of four fields, two of whose unit lists share units.
constexpr FieldRow kFixtureFields[] = {
    {"width", kFieldNumber, "", Conversion::kNumber, {}},
    {"overall bitrate", kFieldNumber, "bps|kbps|Mbps", Conversion::kScaled, {}},
    {"video format", kFieldWideString, "name|info|bvop", Conversion::kFormatDetail, {}},
    {"audio format", kFieldWideString, "name|info|sbr", Conversion::kFormatDetail, {}},
};

// One spoiled language and the single fault the check must report for it; `key` names the entry at
// fault and is empty when `kind` is kNone.
struct FaultCase {
  const char* reason;
  std::vector<Translation> entries;
  Fault::Kind kind;
  std::string_view key;
};

// A complete, sound language for the fixture; With, Without and Plus spoil
// it by one entry.
std::vector<Translation> Complete() {
  return {{"width", "Breite"},
          {"overall bitrate", "Gesamtbitrate"},
          {"video format", "Videoformat"},
          {"audio format", "Audioformat"},
          {"bps|kbps|Mbps", "Bit/s|kbit/s|Mbit/s"},
          {"name|info|bvop", "Name|Info|BVOP"},
          {"name|info|sbr", "Name|Info|SBR"}};
}

// Swaps the text of the entry whose key equals `key` exactly. A key that no entry has changes
// nothing, so the case would be judged as the sound language.
std::vector<Translation> With(std::string_view key, std::string_view text) {
  auto entries = Complete();
  for (auto& entry : entries)
    if (entry.key == key) entry.text = text;
  return entries;
}

// Drops the entry for `key`, leaving the field or unit list in the fixture without a translation.
std::vector<Translation> Without(std::string_view key) {
  auto entries = Complete();
  std::erase_if(entries, [&](const Translation& entry) { return entry.key == key; });
  return entries;
}

// Appends `extra` after the seven sound entries, so where it repeats a key it is the later of the
// two: "Width" comes after "width", and the case expects the later spelling to be reported.
std::vector<Translation> Plus(Translation extra) {
  auto entries = Complete();
  entries.push_back(extra);
  return entries;
}

TEST(TranslationTable, CheckFindsEachFaultOfALanguage) {
  // Each case departs from the sound language by one entry, so the expected fault can be traced to
  // it. The key expected is not always that of the altered entry: in the last case the text of
  // "name|info|sbr" changes, but the mismatch is reported under "name|info|bvop".
  const FaultCase cases[] = {
      {"complete and sound", Complete(), Fault::kNone, ""},
      {"a field added to the table without its translation", Without("width"), Fault::kMissing,
       "width"},
      {"a unit list without its translation", Without("name|info|sbr"), Fault::kMissing,
       "name|info|sbr"},
      {"a key that is no field (a field renamed in the table)", Plus({"depth", "Tiefe"}),
       Fault::kUnknownKey, "depth"},
      {"a unit name alone is no key: the host looks up whole lists", Plus({"kbps", "kbit/s"}),
       Fault::kUnknownKey, "kbps"},
      {"the host matches keys without case: two entries for one key",
       Plus({"Width", "Weite"}), Fault::kDuplicateKey, "Width"},
      {"one unit fewer: the host would ignore the list",
       With("bps|kbps|Mbps", "Bit/s|kbit/s"), Fault::kUnitCount, "bps|kbps|Mbps"},
      {"one unit more", With("name|info|bvop", "Name|Info|BVOP|GMC"), Fault::kUnitCount,
       "name|info|bvop"},
      {"an empty unit keeps the count but shows nothing", With("name|info|bvop", "Name||BVOP"),
       Fault::kEmptyText, "name|info|bvop"},
      {"an empty translation", With("width", ""), Fault::kEmptyText, "width"},
      {"a trailing blank, which an INI reader strips", With("width", "Breite "),
       Fault::kUnsafeText, "width"},
      {"quotes around a value, which Windows strips", With("width", "\"Breite\""),
       Fault::kUnsafeText, "width"},
      {"a line break would end the entry", With("width", "Bre\nite"), Fault::kUnsafeText,
       "width"},
      {"two fields under one name", With("overall bitrate", "Breite"), Fault::kSameName,
       "overall bitrate"},
      {"a unit both format lists have, translated two ways", With("name|info|sbr", "Titel|Info|SBR"),
       Fault::kUnitMismatch, "name|info|bvop"},
  };
  for (const FaultCase& c : cases) {
    const Language language{"XX", "fixture", c.entries};
    const Fault fault = CheckLanguage(kFixtureFields, language);
    EXPECT_EQ(fault.kind, c.kind) << c.reason;
    EXPECT_EQ(fault.key, c.key) << c.reason;
  }
}

TEST(TranslationTable, EveryLanguageIsCompleteAndSound) {
  std::set<std::string> codes;
  for (const Language& language : field_translations::kLanguages) {
    const Fault fault = CheckLanguage(field_table::kFields, language);
    EXPECT_EQ(fault.kind, Fault::kNone) << language.name << ": " << fault.key;
    // `insert` yields false for a code already in the set, so two languages sharing a code fail
    // here. The set then serves the lookup below, which lets further languages be added without a
    // change to its list.
    EXPECT_TRUE(codes.insert(std::string(language.code)).second) << language.code;
  }
  // The languages the plugin promises, by the host's codes for them: every
  // code Double Commander's language table maps its languages to.
  for (const char* code :
       {"DEU", "FRA", "ESP", "ITA", "PTG", "POR", "DUT", "POL", "CZ", "SK", "HUN", "RUS", "UKR",
        "SWE", "JPN", "KOR", "CHN", "TW", "DAN", "NOR", "ROM", "SVN", "BEL", "BUL", "CAT", "ELL",
        "HR", "SRB", "SRL", "TUR"})
    EXPECT_EQ(codes.count(code), 1u) << code;
}

// The staged copy of the file, beside the module as a host finds it.
LanguageFile Staged() {
  return ReadLanguageFile(ReadWholeFile(Narrow(Join(StageFolder(u"real"), u"avfields.lng"))));
}

TEST(LanguageFile, IsUtf16WithItsMarkAndHoldsEveryEntryOfTheTable) {
  const LanguageFile file = Staged();
  ASSERT_TRUE(file.error.empty()) << file.error;
  std::vector<std::string> codes;
  for (const auto& section : file.sections) codes.push_back(section.name);
  std::vector<std::string> expected_codes;
  for (const Language& language : field_translations::kLanguages)
    expected_codes.emplace_back(language.code);
  // Compared as ordered lists, so a section that is missing, extra or out of the table's order
  // fails.
  EXPECT_EQ(codes, expected_codes);

  // The comparison above doesn't end the test when it fails, so both sizes bound the index: with
  // one section too few, the sections present are still compared and nothing past either list is
  // read.
  for (std::size_t i = 0; i < file.sections.size() && i < expected_codes.size(); ++i) {
    const auto& language = field_translations::kLanguages[i];
    // A list of pairs rather than a map, so that the order of the entries and any repeated key
    // count in the comparison.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Translation& entry : language.entries)
      expected.emplace_back(std::string(entry.key), std::string(entry.text));
    EXPECT_EQ(file.sections[i].entries, expected) << language.name;
  }
}

TEST(LanguageFile, EverySectionTranslatesWhatTheModuleTellsTheHost) {
  Plugin plugin(PluginIn(u"real"));
  ASSERT_TRUE(plugin.Loaded());
  std::vector<std::string> keys;  // what a host looks up: each name and unit list
  // The loop has no bound of its own; it ends when the module answers kNoFieldHere for an index.
  for (std::int32_t index = 0;; ++index) {
    // Both buffers are zeroed anew for each field, so a unit list can't carry over from the field
    // before.
    char name[hostside::kNameBytes] = {};
    char units[hostside::kNameBytes] = {};
    if (plugin.Exports().get_supported_field(index, name, units, hostside::kNameBytes) ==
        kNoFieldHere)
      break;
    keys.emplace_back(name);
    if (units[0] != 0) keys.emplace_back(units);
  }
  // Repeats are kept: a unit list is added once for each field that reports it, six times in all,
  // while a section is expected to hold four distinct lists.
  ASSERT_EQ(keys.size(), 23u + 6u);

  const LanguageFile file = Staged();
  ASSERT_TRUE(file.error.empty()) << file.error;
  for (const auto& section : file.sections) {
    // The map keeps one entry per key, so the size checked at the end counts distinct keys.
    std::map<std::string, std::string> entries(section.entries.begin(), section.entries.end());
    for (const std::string& key : keys) {
      // `find` distinguishes case, so the file has to spell each key exactly as the module does.
      const auto found = entries.find(key);
      // This must end the test on failure, since `found` is dereferenced next.
      ASSERT_NE(found, entries.end()) << section.name << " lacks " << key;
      // A host takes a unit list only when it has as many units.
      EXPECT_EQ(std::count(found->second.begin(), found->second.end(), '|'),
                std::count(key.begin(), key.end(), '|'))
          << section.name << ": " << key;
    }
    // The loop shows that no key is lacking; this count shows that there are none besides, 23
    // names and 4 distinct unit lists making 27.
    EXPECT_EQ(entries.size(), 23u + 4u) << section.name << ": keys the module never names";
  }
}

}  // namespace
}  // namespace avf::test
