#pragma once

#include "medialib/analyser.h"
#include "medialib/file_analysis.h"

namespace avf::medialib {

// The library in the plugin's own process: the analyser, as the seam asks.
// Where no worker can be started, and in the worker itself.
class InProcessAnalysis final : public FileAnalysis {
 public:
  // Takes `analyser` (not nullptr) and destroys it with itself.
  explicit InProcessAnalysis(Analyser* analyser) : analyser_(analyser) {}
  ~InProcessAnalysis() override { Analyser::Destroy(analyser_); }
  InProcessAnalysis(const InProcessAnalysis&) = delete;
  InProcessAnalysis& operator=(const InProcessAnalysis&) = delete;

  // A new analyser of the library at the terminated `library_path`; nullptr
  // only when memory is exhausted.
  static InProcessAnalysis* Create(const char16_t* library_path);

  bool HasHandle() const override { return analyser_->HasHandle(); }
  OpenOutcome Open(const char16_t* path) override {
    return analyser_->Open(path) ? OpenOutcome::kOpened : OpenOutcome::kFailed;
  }
  void Close() override { analyser_->Close(); }
  void Get(StreamKind kind, const wchar_t* parameter, std::u16string& out) override {
    analyser_->Get(kind, parameter, out);
  }

 private:
  Analyser* analyser_;
};

}  // namespace avf::medialib
