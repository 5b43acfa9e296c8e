/*
 * Cuts text to fit a caller's byte limit.
 */
#include "host/catalogue.h"

#include <algorithm>

namespace avf {

void CopyAsciiTruncated(char* buffer, std::string_view text, std::int32_t maxlen) {
  if (maxlen < 1) return;
  // The check above keeps this subtraction from wrapping when maxlen is 0.
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(maxlen) - 1);
  std::copy_n(text.data(), length, buffer);
  buffer[length] = '\0';
}

}  // namespace avf
