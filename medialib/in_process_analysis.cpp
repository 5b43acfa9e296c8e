/*
 * Makes the analyser first and its owner second, so a failed second allocation must destroy the
 * analyser, which nobody owns yet.
 */
#include "medialib/in_process_analysis.h"

#include <new>

namespace avf::medialib {

InProcessAnalysis* InProcessAnalysis::Create(const char16_t* library_path) {
  Analyser* analyser = Analyser::Create(library_path);
  if (analyser == nullptr) return nullptr;
  InProcessAnalysis* analysis = new (std::nothrow) InProcessAnalysis(analyser);
  if (analysis == nullptr) Analyser::Destroy(analyser);
  return analysis;
}

}  // namespace avf::medialib
