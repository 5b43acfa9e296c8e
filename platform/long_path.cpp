#include "platform/long_path.h"

namespace avf::platform {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Units of `path` from `from` up to the next separator or the end.
std::size_t SegmentEnd(std::u16string_view path, std::size_t from) {
  while (from < path.size() && !IsSeparator(path[from])) ++from;
  return from;
}

std::size_t SkipSeparators(std::u16string_view path, std::size_t from) {
  while (from < path.size() && IsSeparator(path[from])) ++from;
  return from;
}

// Appends the segments of `rest` to `out`, whose first `root` units are the
// root that ".." never climbs above, as the ordinary name processing does:
// one trailing "." of each inner segment goes (a segment of periods only is
// a name), the last segment loses its trailing dots and spaces.
void AppendResolved(std::u16string_view rest, std::size_t root, std::u16string& out) {
  std::size_t at = SkipSeparators(rest, 0);
  while (at < rest.size()) {
    const std::size_t end = SegmentEnd(rest, at);
    std::u16string_view segment = rest.substr(at, end - at);
    at = SkipSeparators(rest, end);
    const bool last = end == rest.size();
    if (segment == u"." || segment == u"..") {
      if (segment == u".." && out.size() > root) {
        out.pop_back();
        out.resize(out.find_last_of(u'\\') + 1);
      }
      // A name that ends on a relative segment ends on its folder, not on a
      // separator.
      if (last && out.size() > root) out.pop_back();
      continue;
    }
    if (last) {
      const std::size_t kept = segment.find_last_not_of(u". ");
      segment = segment.substr(0, kept == std::u16string_view::npos ? 0 : kept + 1);
    } else if (segment.back() == u'.' && segment.find_first_not_of(u'.') != segment.npos) {
      segment.remove_suffix(1);
    }
    out += segment;
    if (!last) out += u'\\';
  }
}

}  // namespace

std::u16string LongPathForm(std::u16string_view path) {
  std::u16string out;
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && IsSeparator(path[2])) {
    out = u"\\\\?\\";
    out += path.substr(0, 2);
    out += u'\\';
    AppendResolved(path.substr(3), out.size(), out);
    return out;
  }
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
    return std::u16string(path);  // relative to a folder or a drive of the moment
  }
  // "\\?\" and "\\.\" name devices or are in the long form already.
  if (path.size() >= 3 && (path[2] == u'?' || path[2] == u'.') &&
      (path.size() == 3 || IsSeparator(path[3]))) {
    return std::u16string(path);
  }
  const std::size_t server_end = SegmentEnd(path, 2);
  const std::size_t share = SkipSeparators(path, server_end);
  const std::size_t share_end = SegmentEnd(path, share);
  if (server_end == 2 || share_end == share) return std::u16string(path);
  out = u"\\\\?\\UNC\\";
  out += path.substr(2, server_end - 2);
  out += u'\\';
  out += path.substr(share, share_end - share);
  if (share_end == path.size()) return out;
  out += u'\\';
  AppendResolved(path.substr(share_end), out.size(), out);
  return out;
}

}  // namespace avf::platform
