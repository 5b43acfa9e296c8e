#pragma once

// The plugin's one analyser, the file it holds and the one lock over both.
// They live in static storage and need no set-up: the lock is usable for the
// module's whole life, so a request that arrives before the set-up, during
// the teardown or after it finds no analyser and answers -2 instead of
// touching freed state. Only the operations below reach them.

#include <optional>

#include "medialib/analyser.h"
#include "platform/file_stamp.h"

namespace avf {

// Under the lock: disposes of the installed analyser (as RemoveAnalyser),
// then installs what `make` returns (nullptr: none). `make` runs under the
// lock too, so that two set-ups at once cannot both load the library.
void ReplaceAnalyser(medialib::Analyser* (*make)());

// Under the lock, after any request inside has finished: closes the file
// last tried, forgets its path, destroys the analyser and with it its load of
// the library. Requests then answer -2 until an analyser is installed again.
void RemoveAnalyser();

// One request's hold on the analyser: takes the lock for the object's life
// and makes the installed analyser hold the terminated `path`, whose stamp
// the caller read at the start of its run of requests for that path
// (nothing: none). An exact code-unit match with the file last tried at the
// same stamp costs nothing, even when its open had failed, unless the
// request begins a new run: a failed file is tried again once other files
// were asked in between, as when each of them moved the analyser on. Any
// other path, or the same one changed since its open, closes the previous
// file and opens this one, shielded from the host's floating-point and
// locale settings. False when no analyser is installed or the open failed.
class HeldFile {
 public:
  HeldFile(const char16_t* path, const std::optional<platform::FileStamp>& stamp,
           bool begins_run);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  explicit operator bool() const { return held_; }
  // Valid only when the object is true.
  medialib::Analyser& analyser() const { return *analyser_; }
  // Whether the analyser holds the file from an open that succeeded after
  // the stamp was read: only then do its answers describe the file.
  bool Opened() const { return opened_; }

 private:
  medialib::Analyser* analyser_;
  bool held_ = false;
  bool opened_ = false;
};

}  // namespace avf
