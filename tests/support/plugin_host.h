#pragma once

// The tests' side of the host: loads a built plugin module by path, as the
// file manager does, and calls it only through its exports.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interface/content_plugin.h"
#include "tests/support/fake_library.h"
#include "hostside/loaded_plugin.h"
#include "base/result_codes.h"
#include "platform/module.h"

namespace avf::test {

// Folder of the running test program, with its trailing separator.
std::u16string ProgramFolder();

// `folder` (with its trailing separator) joined with `name`, using the
// folder's own separator.
std::u16string Join(std::u16string_view folder, std::u16string_view name);

// A staged plugin folder next to the test program: stage/<scenario>/.
std::u16string StageFolder(std::u16string_view scenario);

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// UTF-8 for messages and file APIs that take bytes.
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view text);

using hostside::PluginExports;

// A loaded plugin module, with what tests ask of it besides a host's calls.
class Plugin : public hostside::LoadedPlugin {
 public:
  using LoadedPlugin::LoadedPlugin;

  // A string field's text (in a buffer of the size the hosts give) and its
  // result code.
  std::pair<std::int32_t, std::u16string> Text(std::u16string_view path, std::int32_t field,
                                               std::int32_t unit = 0);
};

// What the fake library records when the plugin makes its analyser: a new
// handle, then the one option set on that handle alone.
inline constexpr std::string_view kNewAnalyserEvents =
    "New;Option(handle,File_TestContinuousFileNames=0);";

// A host value buffer with guard bytes on both sides.
class GuardedBuffer {
 public:
  static constexpr unsigned char kGuard = 0xA5;
  explicit GuardedBuffer(std::size_t size, std::size_t guard = 32)
      : bytes_(size + 2 * guard, kGuard), size_(size), guard_(guard) {}
  void* data() { return bytes_.data() + guard_; }
  std::int32_t size() const { return static_cast<std::int32_t>(size_); }
  // Whether every byte outside the buffer, and inside from `from` on, is untouched.
  bool UntouchedFrom(std::size_t from) const;
  bool Untouched() const { return UntouchedFrom(0); }
  template <class T>
  T As() const {
    T value;
    std::memcpy(&value, bytes_.data() + guard_, sizeof value);
    return value;
  }
  std::u16string Text() const;

 private:
  std::vector<unsigned char> bytes_;
  std::size_t size_;
  std::size_t guard_;
};

}  // namespace avf::test
