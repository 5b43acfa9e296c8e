#pragma once

#include <cstddef>
#include <string>

#include "medialib/media_library.h"

namespace avf::medialib {

// What became of an open.
enum class OpenOutcome {
  kOpened,   // the file is held; its answers may be asked
  kFailed,   // the library did not take the file (or there is no library)
  kGivenUp,  // the analysis ran out of time, crashed or answered nonsense: the
             // file is not to be tried again while it stays as it is
  kStopped,  // the host asked to stop it: the next request tries it again
};

// Something that opens one file at a time and answers the field rows' queries
// about it: the library in the plugin's own process, or a worker process
// that runs it. The analyser lock (extract/current_file.h) serialises every
// call on one object.
class FileAnalysis {
 public:
  virtual ~FileAnalysis() = default;

  // False only when the library could not be had: then every Get answers the
  // text that names the missing library. Meaningful after the first Open.
  virtual bool HasHandle() const = 0;
  // Opens the terminated `path` (the host's name), closing nothing: Close
  // comes first.
  virtual OpenOutcome Open(const char16_t* path) = 0;
  virtual void Close() = 0;
  // Replaces `out` with the text the library answers for `parameter` of the
  // first stream of `kind` of the file held; the empty text when the last
  // open did not succeed.
  virtual void Get(StreamKind kind, const wchar_t* parameter, std::u16string& out) = 0;

  // How many analyses of this kind may work at once, one per asking thread:
  // 1 for the library in the host's process, which has one binding.
  virtual std::size_t Lanes() const { return 1; }
  // Another analysis of this kind for another lane, sharing what this one
  // shares; nullptr when it has no lanes beyond one.
  virtual FileAnalysis* NewLane() { return nullptr; }
  // Lets go, between files, of what it holds while in use (a worker
  // process); the next open takes it again.
  virtual void Rest() {}
};

}  // namespace avf::medialib
