/*
 * Decides from an extension alone how a file is opened: at once by name, by name once transport
 * packets are seen, or through the head pass. One constant table holds the answers; static_asserts
 * check its order and its reasons at build time, and the queries reach a row through Find, which
 * ignores case. Nothing here is mutable, so the queries can be called in any order. To
 * DirectOpenFormat an extension without a row looks the same as one left to the pass. FormatToName
 * works on a format already found and does not consult the table.
 */
#include "medialib/media_extensions.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <string>

namespace avf::medialib {
namespace {

// Short names that keep a table row on one line. kByName opens at once with the row's forced text,
// kByNameIfPackets first wants transport stream packets in the head, and kPass leaves the choice
// of parser to the head pass.
constexpr auto kByName = Opening::kByName;
constexpr auto kByNameIfPackets = Opening::kByNameIfPackets;
constexpr auto kPass = Opening::kPass;
// The library version whose table first has the row. Each k2504 row below is also a kPass row,
// because a 23.04 library has no such row to open by. No static_assert checks this, so a new k2504
// row has to keep to it by hand.
constexpr auto k2304 = TableVersion::k2304;
constexpr auto k2504 = TableVersion::k2504;

// The reasons most rows share.
constexpr std::string_view kLacksReader =
    "its row names a reader the library lacks, so its open would try every parser";
// Unlike kLacksReader, the row here has no reader to name at all. Both end in kPass, where the
// parsers share one bounded look at the head instead of each opening the file in turn.
constexpr std::string_view kNoReader = "its row names no reader: the open would try every parser";
// For media formats only. A k2504 row such as dylib or fpc carries kArchive or kText instead,
// since that reason holds whichever version is loaded.
constexpr std::string_view kNewIn2504 =
    "not in the 23.04 table, whose open by name would try every parser; the pass finds the "
    "reader with either version";
// Goes with kind T, which AnyMediaExtension does not count: a list of just L"srt vtt" is no media
// list.
constexpr std::string_view kText =
    "a text, subtitle or document format: its parser often refuses a file under the "
    "extension, and the open then tries every other";
// Goes with kind C, which is not counted as media either, so these rows have to be kPass to get
// past EveryRowReasoned.
constexpr std::string_view kArchive =
    "an archive, program or disc image: not media, and its parser may refuse the file";
// Goes with the two kByNameIfPackets rows, ts and mts. Other names such as m2ts and trp are not
// shared in this way and open by name at once.
constexpr std::string_view kSharedWithTypeScript =
    "TypeScript sources share it (.ts, .mts in Debian's node packages), which the transport "
    "stream reader scans to their end";

// The library's format table (MediaInfoLib 23.04 and 25.04, which only adds
// rows) by extension: the kinds of the formats that list it, the version
// that added it, and how the analyser opens its files. Extensions the
// library reads without a row (tta, ofr, tod, xvid, and webp before 25.04)
// are not here: their open by name would try every parser in turn, and the
// pass finds the reader at once. tests/extension_table_test.cpp compares
// the table with the library's own.
constexpr LibraryExtension kExtensions[] = {
    {L"264", L"V", k2304, kByName, L"", {}},
    {L"265", L"V", k2304, kByName, L"", {}},
    {L"266", L"V", k2504, kPass, L"", kNewIn2504},
    {L"3g2", L"M", k2304, kByName, L"", {}},
    {L"3ga", L"M", k2304, kByName, L"", {}},
    {L"3gp", L"M", k2304, kByName, L"", {}},
    {L"3gpa", L"M", k2304, kByName, L"", {}},
    {L"3gpp", L"M", k2304, kByName, L"", {}},
    {L"3gpp2", L"M", k2304, kByName, L"", {}},
    {L"7z", L"C", k2304, kPass, L"", kArchive},
    {L"aa3", L"A", k2304, kByName, L"", {}},
    {L"aac", L"A", k2304, kByName, L"", {}},
    {L"aacp", L"A", k2304, kByName, L"", {}},
    {L"aaf", L"M", k2304, kByName, L"", {}},
    {L"ac3", L"A", k2304, kByName, L"", {}},
    {L"ac4", L"A", k2304, kByName, L"", {}},
    {L"ace", L"C", k2304, kPass, L"", kArchive},
    {L"act", L"A", k2304, kByName, L"", {}},
    {L"adts", L"A", k2304, kByName, L"", {}},
    {L"aif", L"M", k2304, kByName, L"", {}},
    {L"aifc", L"M", k2304, kByName, L"", {}},
    {L"aiff", L"M", k2304, kByName, L"", {}},
    {L"als", L"A", k2304, kByName, L"", {}},
    {L"amr", L"A", k2304, kByName, L"", {}},
    {L"amv", L"M", k2304, kByName, L"", {}},
    {L"ape", L"A", k2304, kByName, L"", {}},
    {L"aqt", L"T", k2304, kPass, L"", kText},
    {L"ari", L"I", k2304, kPass, L"",
     kLacksReader},
    {L"asc", L"T", k2304, kPass, L"", kText},
    {L"asf", L"M", k2304, kByName, L"", {}},
    {L"at3", L"A", k2304, kByName, L"", {}},
    {L"at9", L"A", k2304, kByName, L"", {}},
    {L"au", L"A", k2304, kByName, L"", {}},
    {L"aud", L"A", k2304, kByName, L"", {}},
    {L"aue", L"A", k2304, kByName, L"", {}},
    {L"avc", L"V", k2304, kByName, L"", {}},
    {L"avci", L"M", k2304, kByName, L"", {}},
    {L"avcs", L"M", k2304, kByName, L"", {}},
    {L"avi", L"M", k2304, kByName, L"", {}},
    {L"avif", L"M", k2304, kByName, L"", {}},
    {L"avis", L"M", k2304, kByName, L"", {}},
    {L"avs3", L"V", k2504, kPass, L"", kNewIn2504},
    {L"bdm", L"M", k2304, kByName, L"", {}},
    {L"bdmv", L"M", k2304, kByName, L"", {}},
    {L"blenders", L"O", k2304, kPass, L"", "other (Blender): not media"},
    {L"bmp", L"I", k2304, kByName, L"", {}},
    {L"bms", L"I", k2304, kByName, L"", {}},
    {L"bpg", L"I", k2304, kByName, L"", {}},
    {L"braw", L"M", k2304, kByName, L"", {}},
    {L"caf", L"A", k2304, kByName, L"", {}},
    {L"cda", L"M", k2304, kByName, L"", {}},
    {L"cin", L"I", k2304, kByName, L"", {}},
    {L"clpi", L"M", k2304, kByName, L"", {}},
    {L"dat", L"M", k2304, kPass, L"",
     "far more files under .dat are data than video CDs (MPEG in CDXA)"},
    {L"dd+", L"A", k2304, kByName, L"", {}},
    {L"dde", L"A", k2304, kByName, L"", {}},
    {L"dds", L"I", k2304, kByName, L"", {}},
    {L"dff", L"A", k2304, kByName, L"", {}},
    {L"dfxp", L"T", k2304, kPass, L"", kText},
    {L"dif", L"M", k2304, kPass, L"",
     "its row names a reader (DvdDif) the library lacks, so its open would try every parser"},
    {L"divx", L"M", k2304, kByName, L"", {}},
    {L"dll", L"C", k2304, kPass, L"", kArchive},
    {L"docx", L"C", k2304, kPass, L"", kArchive},
    {L"dpg", L"M", k2304, kByName, L"", {}},
    {L"dpx", L"I", k2304, kByName, L"", {}},
    {L"drc", L"V", k2304, kByName, L"", {}},
    {L"dsf", L"A", k2304, kByName, L"", {}},
    {L"dts", L"A", k2304, kByName, L"", {}},
    {L"dtshd", L"A", k2304, kByName, L"", {}},
    {L"dtshdma", L"A", k2304, kByName, L"", {}},
    {L"dtsx", L"A", k2504, kPass, L"", kNewIn2504},
    {L"dv", L"M", k2304, kPass, L"",
     "its row names a reader (DvdDif) the library lacks, so its open would try every parser"},
    {L"dvr-ms", L"M", k2304, kByName, L"", {}},
    {L"dylib", L"C", k2504, kPass, L"", kArchive},
    {L"eac3", L"A", k2304, kByName, L"", {}},
    {L"ec3", L"A", k2304, kByName, L"", {}},
    {L"evo", L"M", k2304, kByName, L"", {}},
    {L"exe", L"C", k2304, kPass, L"", kArchive},
    {L"exr", L"I", k2304, kByName, L"", {}},
    {L"f4a", L"M", k2304, kByName, L"", {}},
    {L"f4b", L"M", k2304, kByName, L"", {}},
    {L"f4m", L"M", k2304, kByName, L"", {}},
    {L"f4v", L"M", k2304, kByName, L"", {}},
    {L"fla", L"A", k2304, kByName, L"", {}},
    {L"flac", L"A", k2304, kByName, L"", {}},
    {L"flc", L"V", k2304, kByName, L"", {}},
    {L"fli", L"V", k2304, kByName, L"", {}},
    {L"flv", L"M", k2304, kByName, L"", {}},
    {L"fpc", L"T", k2504, kPass, L"", kText},
    {L"gif", L"I", k2304, kByName, L"", {}},
    {L"gis", L"I", k2304, kByName, L"", {}},
    {L"gvi", L"M", k2304, kByName, L"", {}},
    {L"gxf", L"M", k2304, kByName, L"", {}},
    {L"h261", L"V", k2304, kPass, L"", kNoReader},
    {L"h263", L"V", k2304, kPass, L"", kNoReader},
    {L"h264", L"V", k2304, kByName, L"", {}},
    {L"h265", L"V", k2304, kByName, L"", {}},
    {L"h266", L"V", k2504, kPass, L"", kNewIn2504},
    {L"h3d", L"I", k2304, kByName, L"", {}},
    {L"hda", L"A", k2504, kPass, L"", kNewIn2504},
    {L"heic", L"M", k2304, kByName, L"", {}},
    {L"heics", L"M", k2304, kByName, L"", {}},
    {L"heif", L"M", k2304, kByName, L"", {}},
    {L"hevc", L"V", k2304, kByName, L"", {}},
    {L"iamf", L"A", k2504, kPass, L"", kNewIn2504},
    {L"icc", L"", k2504, kPass, L"", "a format of no kind (ICC colour profiles): not media"},
    {L"ico", L"I", k2304, kByName, L"", {}},
    {L"ifo", L"M", k2304, kByName, L"", {}},
    {L"imsc", L"T", k2504, kPass, L"", kText},
    {L"imscr", L"T", k2504, kPass, L"", kText},
    {L"ism", L"M", k2304, kByName, L"", {}},
    {L"isma", L"M", k2304, kByName, L"", {}},
    {L"ismt", L"M", k2304, kByName, L"", {}},
    {L"ismv", L"M", k2304, kByName, L"", {}},
    {L"iso", L"C", k2304, kPass, L"", kArchive},
    {L"it", L"A", k2304, kPass, L"", kLacksReader},
    {L"ivf", L"M", k2304, kByName, L"", {}},
    {L"j2c", L"I", k2504, kPass, L"", kNewIn2504},
    {L"j2k", L"I", k2504, kPass, L"", kNewIn2504},
    {L"jhc", L"I", k2504, kPass, L"", kNewIn2504},
    {L"jng", L"I", k2304, kPass, L"", kLacksReader},
    {L"jp2", L"I", k2304, kByName, L"", {}},
    {L"jpe", L"I", k2304, kByName, L"", {}},
    {L"jpeg", L"I", k2304, kByName, L"", {}},
    {L"jpg", L"I", k2304, kByName, L"", {}},
    {L"jph", L"I", k2504, kPass, L"", kNewIn2504},
    {L"jpm", L"M", k2304, kByName, L"", {}},
    {L"jps", L"I", k2304, kByName, L"", {}},
    {L"jpx", L"M", k2304, kByName, L"", {}},
    {L"k3g", L"M", k2304, kByName, L"", {}},
    {L"kar", L"A", k2304, kByName, L"", {}},
    {L"kext", L"C", k2504, kPass, L"", kArchive},
    {L"la", L"A", k2304, kPass, L"",
     "far more files under .la are libtool archives (texts) than Lossless Audio"},
    {L"lxf", L"M", k2304, kByName, L"", {}},
    {L"m1a", L"A", k2304, kByName, L"", {}},
    {L"m1v", L"V", k2304, kByName, L"", {}},
    {L"m2a", L"A", k2304, kByName, L"", {}},
    {L"m2p", L"M", k2304, kByName, L"", {}},
    {L"m2s", L"M", k2304, kByName, L"", {}},
    {L"m2t", L"M", k2304, kByName, L"", {}},
    {L"m2ts", L"M", k2304, kByName, L"", {}},
    {L"m2v", L"V", k2304, kByName, L"", {}},
    {L"m3u8", L"M", k2304, kByName, L"", {}},
    {L"m4a", L"M", k2304, kByName, L"", {}},
    {L"m4b", L"M", k2304, kByName, L"", {}},
    {L"m4p", L"M", k2304, kByName, L"", {}},
    {L"m4r", L"M", k2304, kByName, L"", {}},
    {L"m4s", L"M", k2304, kByName, L"", {}},
    {L"m4t", L"M", k2304, kByName, L"", {}},
    {L"m4v", L"MV", k2304, kByName, L"", {}},
    {L"mac", L"A", k2304, kByName, L"", {}},
    {L"mid", L"A", k2304, kByName, L"", {}},
    {L"midi", L"A", k2304, kByName, L"", {}},
    {L"mk3d", L"M", k2304, kByName, L"", {}},
    {L"mka", L"M", k2304, kByName, L"", {}},
    {L"mks", L"M", k2304, kByName, L"", {}},
    {L"mkv", L"M", k2304, kByName, L"", {}},
    {L"mlp", L"A", k2304, kByName, L"", {}},
    {L"mng", L"I", k2304, kPass, L"", kLacksReader},
    {L"mod", L"A", k2304, kPass, L"",
     "its row names a reader (Module) the library lacks; Go's go.mod files are texts"},
    {L"mov", L"M", k2304, kByName, L"", {}},
    {L"mp+", L"A", k2304, kByName, L"", {}},
    {L"mp1", L"A", k2304, kByName, L"", {}},
    {L"mp1v", L"V", k2304, kByName, L"", {}},
    {L"mp2", L"A", k2304, kByName, L"", {}},
    {L"mp2v", L"V", k2304, kByName, L"", {}},
    {L"mp3", L"A", k2304, kByName, L"", {}},
    {L"mp4", L"M", k2304, kByName, L"", {}},
    {L"mp4v", L"V", k2304, kByName, L"", {}},
    {L"mpa", L"A", k2304, kByName, L"", {}},
    {L"mpa1", L"A", k2304, kByName, L"", {}},
    {L"mpa2", L"A", k2304, kByName, L"", {}},
    {L"mpc", L"A", k2304, kByName, L"", {}},
    {L"mpd", L"M", k2304, kByName, L"", {}},
    {L"mpeg", L"M", k2304, kByName, L"", {}},
    {L"mpg", L"M", k2304, kByName, L"", {}},
    {L"mpgv", L"V", k2304, kByName, L"", {}},
    {L"mpls", L"M", k2304, kByName, L"", {}},
    {L"mpo", L"I", k2304, kByName, L"", {}},
    {L"mpv", L"V", k2304, kByName, L"", {}},
    {L"mqv", L"M", k2304, kByName, L"", {}},
    {L"mts", L"M", k2304, kByNameIfPackets, L"", kSharedWithTypeScript},
    {L"mtv", L"M", k2304, kPass, L"", "its row names no reader of its own (Other)"},
    {L"mxf", L"M", k2304, kByName, L"", {}},
    {L"nsv", L"M", k2304, kByName, L"", {}},
    {L"nut", L"M", k2304, kByName, L"", {}},
    {L"o", L"C", k2504, kPass, L"", kArchive},
    {L"ods", L"C", k2304, kPass, L"", kArchive},
    {L"odt", L"C", k2304, kPass, L"", kArchive},
    {L"oga", L"M", k2304, kByName, L"", {}},
    {L"ogg", L"M", k2304, kByName, L"", {}},
    {L"ogm", L"M", k2304, kByName, L"", {}},
    {L"ogv", L"M", k2304, kByName, L"", {}},
    {L"ogx", L"M", k2304, kByName, L"", {}},
    {L"oma", L"A", k2304, kByName, L"", {}},
    {L"omg", L"A", k2304, kByName, L"", {}},
    {L"opus", L"M", k2304, kByName, L"", {}},
    {L"pac", L"T", k2504, kPass, L"", kText},
    {L"pcx", L"I", k2304, kPass, L"", kLacksReader},
    {L"pdf", L"T", k2304, kPass, L"", kText},
    {L"pmp", L"M", k2304, kByName, L"", {}},
    {L"png", L"I", k2304, kByName, L"", {}},
    {L"pns", L"I", k2304, kByName, L"", {}},
    {L"psd", L"I", k2304, kByName, L"", {}},
    {L"pss", L"M", k2304, kByName, L"", {}},
    {L"ptx", L"M", k2304, kByName, L"", {}},
    {L"qcp", L"A", k2304, kByName, L"", {}},
    {L"qt", L"M", k2304, kByName, L"", {}},
    {L"ra", L"M", k2304, kByName, L"", {}},
    {L"rar", L"C", k2304, kPass, L"", kArchive},
    {L"rka", L"A", k2304, kByName, L"", {}},
    {L"rle", L"I", k2304, kPass, L"", kNoReader},
    {L"rm", L"M", k2304, kByName, L"", {}},
    {L"rmvb", L"M", k2304, kByName, L"", {}},
    {L"s3m", L"A", k2304, kByName, L"", {}},
    {L"sami", L"T", k2304, kPass, L"", kText},
    {L"sc2", L"T", k2304, kPass, L"", kText},
    {L"scc", L"T", k2304, kPass, L"", kText},
    {L"shn", L"A", k2304, kPass, L"", kNoReader},
    {L"skm", L"M", k2304, kByName, L"", {}},
    {L"sls", L"A", k2304, kPass, L"", kNoReader},
    {L"smi", L"T", k2304, kPass, L"", kText},
    {L"so", L"C", k2304, kPass, L"", kArchive},
    {L"spdif", L"A", k2304, kPass, L"", kLacksReader},
    {L"spx", L"MA", k2304, kByName, L"", {}},
    {L"srt", L"T", k2304, kPass, L"", kText},
    {L"ssa", L"T", k2304, kPass, L"", kText},
    {L"ssif", L"M", k2304, kByName, L"", {}},
    {L"stl", L"T", k2304, kPass, L"", kText},
    {L"swf", L"M", k2304, kByName, L"", {}},
    {L"tak", L"A", k2304, kPass, L"", kNoReader},
    {L"tga", L"I", k2304, kByName, L"", {}},
    {L"thd", L"A", k2304, kByName, L"", {}},
    {L"tif", L"I", k2304, kByName, L"", {}},
    {L"tiff", L"I", k2304, kByName, L"", {}},
    {L"tmf", L"M", k2304, kByName, L"", {}},
    {L"tp", L"M", k2304, kByName, L"", {}},
    {L"trp", L"M", k2304, kByName, L"", {}},
    {L"ts", L"M", k2304, kByNameIfPackets, L"", kSharedWithTypeScript},
    {L"ttml", L"T", k2304, kPass, L"", kText},
    {L"txt", L"T", k2304, kPass, L"", kText},
    {L"ty", L"M", k2304, kByName, L"", {}},
    {L"vc1", L"V", k2304, kByName, L"", {}},
    {L"vob", L"M", k2304, kByName, L"", {}},
    {L"vqf", L"A", k2304, kByName, L"", {}},
    {L"vr", L"A", k2304, kByName, L"", {}},
    {L"vro", L"M", k2304, kByName, L"", {}},
    {L"vtt", L"T", k2304, kPass, L"", kText},
    {L"vvc", L"V", k2504, kPass, L"", kNewIn2504},
    {L"w64", L"A", k2304, kByName, L"", {}},
    {L"wav", L"A", k2304, kByName, L"", {}},
    {L"webm", L"M", k2304, kByName, L"Matroska", {}},
    {L"webp", L"I", k2504, kPass, L"", kNewIn2504},
    {L"wma", L"M", k2304, kByName, L"", {}},
    {L"wmv", L"M", k2304, kByName, L"", {}},
    {L"wtv", L"M", k2304, kByName, L"", {}},
    {L"wv", L"A", k2304, kByName, L"", {}},
    {L"wvc", L"A", k2304, kByName, L"", {}},
    {L"xlsx", L"C", k2304, kPass, L"", kArchive},
    {L"xm", L"A", k2304, kPass, L"", kLacksReader},
    {L"y4m", L"V", k2304, kByName, L"", {}},
    {L"zip", L"C", k2304, kPass, L"", kArchive},
};
// Find searches by halves, so a row out of place could be missed without any error; here it stops
// the build instead. The order is by character code, not by alphabet: digits come before letters,
// "mp+" before "mp1", and "3gp" before the longer "3gpa". Two equal rows would pass this check,
// and Find would then return the first of them.
static_assert(std::ranges::is_sorted(kExtensions, {}, &LibraryExtension::extension));

// Each row opened otherwise than by name at once says why, and only those;
// a row opened by name is one of media.
constexpr bool EveryRowReasoned() {
  for (const LibraryExtension& row : kExtensions) {
    // Both sides must agree: a kByName row has an empty reason and any other row has one. For ts
    // the left side is false (kByNameIfPackets) and so is the right (a reason is given), so the
    // row passes; a kPass row with {} for its reason would fail.
    if ((row.opening == kByName) != row.reason.empty()) return false;
    // One letter of the four is enough, so "MA" for spx passes. Rows for the pass are exempt,
    // which is what allows icc to have no kind and blenders to have O.
    if (row.opening != kPass && row.kinds.find_first_of(L"MVAI") == std::wstring_view::npos) {
      return false;
    }
  }
  return true;
}
// Evaluated by the compiler, so a bad row costs nothing at run time. The failure does not say
// which row broke the rule; look at the rows last changed.
static_assert(EveryRowReasoned());

// `text` in lower case.
std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  // Changes the copy in place, one character for one, so the length stays the same. The caller's
  // text is only viewed and is left as it was.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) {
    // towlower takes and returns wint_t, which need not be the same type as wchar_t; hence a cast
    // each way.
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  });
  return lower;
}

// The table's row for `extension` (any case); nullptr for none.
const LibraryExtension* Find(std::wstring_view extension) {
  // The rows are all in lower case, so the key has to be too: L"MKV" would otherwise sort before
  // "mkv" and match nothing. The copy must outlive the search, which only views it; the result
  // points into the table and not into this string.
  const std::wstring lower = Lower(extension);
  // Gives the first row that is not less than the key, which is the wanted row only if there is
  // one. For L"tta", which has no row, it stops at "ttml"; for L"zz" it runs past "zip" to the
  // end.
  const auto* row = std::ranges::lower_bound(kExtensions, std::wstring_view(lower), {},
                                             &LibraryExtension::extension);
  // The test for the end has to come first, as there is no row to read there. The comparison then
  // turns down a mere neighbour, such as "ttml" for L"tta".
  return row != std::end(kExtensions) && row->extension == lower ? row : nullptr;
}

}  // namespace

// A view of the table itself, with no copy made; it stays valid for the life of the program, and
// its rows cannot be changed through it.
std::span<const LibraryExtension> LibraryExtensions() { return kExtensions; }

// An empty optional means "do not open by name at once", whether the extension has no row, is left
// to the pass, or first needs its packets checked. For the last case ask OpenedByNameIfPackets,
// which does its own lookup; at most one of the two says yes for an extension.
std::optional<const wchar_t*> DirectOpenFormat(std::wstring_view extension) {
  const LibraryExtension* row = Find(extension);
  if (row == nullptr || row->opening != Opening::kByName) return std::nullopt;
  // Points at a string literal in the table, so it is terminated and the caller neither frees it
  // nor has to copy it. L"WebM" as the extension gives L"Matroska", the one row that forces a
  // parser by name.
  return row->forced.data();
}

// True for ts and mts in any case. It looks only at the name: whether the packets are there is for
// the caller to find out from the file, as HeadHasTransportPackets does.
bool OpenedByNameIfPackets(std::wstring_view extension) {
  const LibraryExtension* row = Find(extension);
  return row != nullptr && row->opening == Opening::kByNameIfPackets;
}

// Takes bare extensions separated by spaces, without dots: L".mp3" matches no row. One hit is
// enough, and the way a row is opened plays no part, so L"dat" counts although its files go to the
// pass. Extensions without a row add nothing, and an empty list gives false.
bool AnyMediaExtension(std::wstring_view extensions) {
  while (!extensions.empty()) {
    // find answers npos, the largest value there is, when no space is left; the minimum turns that
    // into the length, so the last word ends where the list does.
    const std::size_t end = std::min(extensions.find(L' '), extensions.size());
    // A leading or doubled space gives an empty word, which is skipped. In L"srt  mkv" the first
    // word ends at 3 and is of kind T; four characters are dropped, the empty word before the
    // second space drops one more, and "mkv" then gives true.
    if (end > 0) {
      const LibraryExtension* row = Find(extensions.substr(0, end));
      // A row whose kinds are empty, such as icc, finds none of the letters and so does not count.
      if (row != nullptr && row->kinds.find_first_of(L"MVAI") != std::wstring_view::npos) {
        return true;
      }
    }
    // Drops the word and the space after it. The last word has no space: for "mkv" end + 1 is 4
    // but only 3 characters are left, and removing more than the view holds is undefined. As at
    // least one character goes each time, the loop ends.
    extensions.remove_prefix(std::min(end + 1, extensions.size()));
  }
  return false;
}

// The result may point into `format`, so the caller has to keep that string alive and unchanged
// while using it; a temporary would leave the pointer dangling at the end of the full expression.
// The comparison is exact, case included, and any other name comes back as it is. This matches the
// webm row, which forces the same parser when the file is opened by its extension.
const wchar_t* FormatToName(const std::wstring& format) {
  // The table's WebM row names a parser the library lacks; the Matroska
  // parser reads WebM.
  if (format == L"WebM") return L"Matroska";
  return format.c_str();
}

}  // namespace avf::medialib
