#pragma once

// The test double's controls (tests/fake_mediainfo), reached through a load
// of the very module the plugin loaded.

#include <string>
#include <string_view>

#include "platform/module.h"

namespace avf::test {

class FakeLibrary {
 public:
  // How long the fake stays loaded on this object's account.
  enum class Hold {
    // Only for each call, so that the plugin's own release still unloads it.
    kPerCall,
    // For the object's whole life, so that the fake's answers, mode and
    // counts outlive the plugin's releases and loads of it.
    kWhileAlive,
  };

  explicit FakeLibrary(std::u16string module_path, Hold hold = Hold::kPerCall);
  ~FakeLibrary();
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  // Whether the fake can be reached.
  bool Loaded() const;
  // Answers `answer` for `parameter` of the stream `kind` of `path` (L"*":
  // any file); false when the fake cannot be reached, like every control.
  bool SetAnswer(std::wstring_view path, int kind, std::wstring_view parameter,
                 std::wstring_view answer);
  // Answers `answer` to the next query that finds a file open, whatever it asks.
  bool QueueAnswer(const wchar_t* answer);
  // Forgets every answer, set and queued.
  bool ClearAnswers();
  // With `on`, a query without an answer gets one made from its file,
  // stream and parameter instead of the empty text.
  bool SetDerivedAnswers(bool on);
  // With `on`, MediaInfo_New gives no handle.
  bool SetNoHandle(bool on);
  // With `on`, MediaInfo_Get answers a null pointer instead of a text.
  bool SetNullAnswers(bool on);
  // Answers `version` to "Info_Version" (by default "MediaInfoLib - v23.04").
  bool SetVersion(const wchar_t* version);
  // Calls of the library's function `name` ("Open", "Get", ...); -1 when the
  // fake cannot be reached.
  int Count(const char* name);
  // Every call since the last ClearEvents, as "Name(arguments);" in order.
  std::string Events();
  bool ClearEvents();
  // Opens of exactly `path` wait, as an open that does not come back, until
  // EndEndlessOpens (or two minutes have passed).
  bool MakeEndless(std::wstring_view path);
  // Opens of the endless path now waiting inside the fake; safe while
  // other threads call the library. -1 when the fake cannot be reached.
  int EndlessOpensInside();
  // Waits until `count` opens of the endless path wait inside the fake,
  // without a time limit of its own (the fake's two minutes end a wait that
  // never comes true), and gives how many do; -1 when it cannot be reached.
  int AwaitEndlessOpens(int count);
  // Lets every endless open return, those waiting and those to come.
  bool EndEndlessOpens();
  // The fake appends "unload" to `file` when it is unloaded.
  bool SetLogFile(const std::string& file);

 private:
  template <class Use>
  bool With(Use&& use) const;

  std::u16string path_;
  platform::ModuleHandle held_ = nullptr;
};

}  // namespace avf::test
