#include "medialib/media_extensions.h"

#include <algorithm>
#include <iterator>
#include <cwctype>
#include <string>

namespace avf::medialib {
namespace {

// The extensions for which the library's format table (MediaInfoLib 23.04)
// names first a container, video, audio or picture format whose parser the
// library has, sorted. Left out: subtitle, archive, program and document
// formats (ELF, ZIP, PDF, the captions the table gives .txt), whose parsers
// often refuse a file under their extension, and the rows that name a parser
// the library lacks (WebM's "Mkv", DV's "DvdDif", ...): for both the reader
// goes on through every other parser. Left out too: .dat (the table's MPEG
// of a video CD) and .la (an audio format), which far more often name data
// files and libtool's archives. A library whose table differs changes only
// which way a file is opened, not its values.
constexpr std::wstring_view kDirectExtensions[] = {
    L"264", L"265", L"3g2", L"3ga", L"3gp", L"3gpa", L"3gpp", L"3gpp2", L"aa3", L"aac", L"aacp",
    L"aaf", L"ac3", L"ac4", L"act", L"adts", L"aif", L"aifc", L"aiff", L"als", L"amr", L"amv",
    L"ape", L"asf", L"at3", L"at9", L"au", L"aud", L"aue", L"avc", L"avci", L"avcs", L"avi",
    L"avif", L"avis", L"bdm", L"bdmv", L"bmp", L"bms", L"bpg", L"braw", L"caf", L"cda", L"cin",
    L"clpi", L"dd+", L"dde", L"dds", L"dff", L"divx", L"dpg", L"dpx", L"drc", L"dsf",
    L"dts", L"dtshd", L"dtshdma", L"dvr-ms", L"eac3", L"ec3", L"evo", L"exr", L"f4a", L"f4b",
    L"f4m", L"f4v", L"fla", L"flac", L"flc", L"fli", L"flv", L"gif", L"gis", L"gvi", L"gxf",
    L"h264", L"h265", L"h3d", L"heic", L"heics", L"heif", L"hevc", L"ico", L"ifo", L"ism",
    L"isma", L"ismt", L"ismv", L"ivf", L"jp2", L"jpe", L"jpeg", L"jpg", L"jpm", L"jps", L"jpx",
    L"k3g", L"kar", L"lxf", L"m1a", L"m1v", L"m2a", L"m2p", L"m2s", L"m2t", L"m2ts",
    L"m2v", L"m3u8", L"m4a", L"m4b", L"m4p", L"m4r", L"m4s", L"m4t", L"m4v", L"mac", L"mid",
    L"midi", L"mk3d", L"mka", L"mks", L"mkv", L"mlp", L"mov", L"mp+", L"mp1", L"mp1v", L"mp2",
    L"mp2v", L"mp3", L"mp4", L"mp4v", L"mpa", L"mpa1", L"mpa2", L"mpc", L"mpd", L"mpeg", L"mpg",
    L"mpgv", L"mpls", L"mpo", L"mpv", L"mqv", L"mts", L"mxf", L"nsv", L"nut", L"oga", L"ogg",
    L"ogm", L"ogv", L"ogx", L"oma", L"omg", L"opus", L"pmp", L"png", L"pns", L"psd", L"pss",
    L"ptx", L"qcp", L"qt", L"ra", L"rka", L"rm", L"rmvb", L"s3m", L"skm", L"spx", L"ssif", L"swf",
    L"tga", L"thd", L"tif", L"tiff", L"tmf", L"tp", L"trp", L"ts", L"ty", L"vc1", L"vob", L"vqf",
    L"vr", L"vro", L"w64", L"wav", L"wma", L"wmv", L"wtv", L"wv", L"wvc", L"y4m",
};
static_assert(std::is_sorted(std::begin(kDirectExtensions), std::end(kDirectExtensions)));

// Every extension the table lists for a container, video, audio or picture
// format, sorted.
constexpr std::wstring_view kMediaExtensions[] = {
    L"264", L"265", L"3g2", L"3ga", L"3gp", L"3gpa", L"3gpp", L"3gpp2", L"aa3", L"aac", L"aacp",
    L"aaf", L"ac3", L"ac4", L"act", L"adts", L"aif", L"aifc", L"aiff", L"als", L"amr", L"amv",
    L"ape", L"ari", L"asf", L"at3", L"at9", L"au", L"aud", L"aue", L"avc", L"avci", L"avcs",
    L"avi", L"avif", L"avis", L"bdm", L"bdmv", L"bmp", L"bms", L"bpg", L"braw", L"caf", L"cda",
    L"cin", L"clpi", L"dat", L"dd+", L"dde", L"dds", L"dff", L"dif", L"divx", L"dpg", L"dpx",
    L"drc", L"dsf", L"dts", L"dtshd", L"dtshdma", L"dv", L"dvr-ms", L"eac3", L"ec3", L"evo",
    L"exr", L"f4a", L"f4b", L"f4m", L"f4v", L"fla", L"flac", L"flc", L"fli", L"flv", L"gif",
    L"gis", L"gvi", L"gxf", L"h261", L"h263", L"h264", L"h265", L"h3d", L"heic", L"heics",
    L"heif", L"hevc", L"ico", L"ifo", L"ism", L"isma", L"ismt", L"ismv", L"it", L"ivf", L"jng",
    L"jp2", L"jpe", L"jpeg", L"jpg", L"jpm", L"jps", L"jpx", L"k3g", L"kar", L"la", L"lxf",
    L"m1a", L"m1v", L"m2a", L"m2p", L"m2s", L"m2t", L"m2ts", L"m2v", L"m3u8", L"m4a", L"m4b",
    L"m4p", L"m4r", L"m4s", L"m4t", L"m4v", L"mac", L"mid", L"midi", L"mk3d", L"mka", L"mks",
    L"mkv", L"mlp", L"mng", L"mod", L"mov", L"mp+", L"mp1", L"mp1v", L"mp2", L"mp2v", L"mp3",
    L"mp4", L"mp4v", L"mpa", L"mpa1", L"mpa2", L"mpc", L"mpd", L"mpeg", L"mpg", L"mpgv", L"mpls",
    L"mpo", L"mpv", L"mqv", L"mts", L"mtv", L"mxf", L"nsv", L"nut", L"oga", L"ogg", L"ogm",
    L"ogv", L"ogx", L"oma", L"omg", L"opus", L"pcx", L"pmp", L"png", L"pns", L"psd", L"pss",
    L"ptx", L"qcp", L"qt", L"ra", L"rka", L"rle", L"rm", L"rmvb", L"s3m", L"shn", L"skm", L"sls",
    L"spdif", L"spx", L"ssif", L"swf", L"tak", L"tga", L"thd", L"tif", L"tiff", L"tmf", L"tp",
    L"trp", L"ts", L"ty", L"vc1", L"vob", L"vqf", L"vr", L"vro", L"w64", L"wav", L"webm", L"wma",
    L"wmv", L"wtv", L"wv", L"wvc", L"xm", L"y4m",
};
static_assert(std::is_sorted(std::begin(kMediaExtensions), std::end(kMediaExtensions)));

// `text` in lower case.
std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  });
  return lower;
}

template <std::size_t N>
bool Lists(const std::wstring_view (&extensions)[N], std::wstring_view extension) {
  return std::binary_search(std::begin(extensions), std::end(extensions),
                            std::wstring_view(Lower(extension)));
}

}  // namespace

std::optional<const wchar_t*> DirectOpenFormat(std::wstring_view extension) {
  if (Lists(kDirectExtensions, extension)) return L"";
  // The table's WebM row names a parser the library lacks, so the reader
  // goes through all others before the Matroska parser, which reads WebM.
  if (Lower(extension) == L"webm") return L"Matroska";
  return std::nullopt;
}

bool AnyMediaExtension(std::wstring_view extensions) {
  while (!extensions.empty()) {
    const std::size_t end = std::min(extensions.find(L' '), extensions.size());
    if (end > 0 && Lists(kMediaExtensions, extensions.substr(0, end))) return true;
    extensions.remove_prefix(std::min(end + 1, extensions.size()));
  }
  return false;
}

const wchar_t* FormatToName(const std::wstring& format) {
  if (format == L"WebM") return L"Matroska";
  return format.c_str();
}

}  // namespace avf::medialib
