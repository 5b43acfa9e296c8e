#pragma once

// The plugin's side of the worker: an analysis whose library runs in a
// worker process (worker/worker_main.cpp), one file per request, every
// query answered in the reply. What the worker sends is checked as
// untrusted input. A worker that does not answer within the time limit, or
// uses more than its processor time for the file, dies, or answers
// nonsense costs only the file it had: the file is given up and a
// fresh worker takes the next one. Where no worker can be started, or the
// one started is of another build, the library runs in the plugin's own
// process, as it did before there were workers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialib/file_analysis.h"
#include "platform/child_process.h"

namespace avf::worker {

// The address space a worker may take. The library's largest need on real
// files is some tens of MiB; the worker's code, its two threads' stacks and
// the allocator's arenas reserve some hundreds more. A runaway parse (a
// damaged file grows by up to 4 MB/s) or a crafted size then ends in an
// allocation failure instead of eating the user's memory. Sanitizer builds
// reserve terabytes of shadow memory: there the build sets no limit.
#ifndef AVF_WORKER_MEMORY_LIMIT
#define AVF_WORKER_MEMORY_LIMIT (std::uint64_t{1} << 30)
#endif
inline constexpr std::uint64_t kMemoryLimit = AVF_WORKER_MEMORY_LIMIT;

// The most workers one installed analysis runs at once, one per asking
// thread, and no more than the cores: 8 workers within their memory limit
// take at most 8 GiB of address space, some 30 MiB of memory each in use.
inline constexpr std::size_t kMaxWorkers = 8;

class WorkerAnalysis;

// Whether `worker_program` is a program that could be started: a full path
// to a regular file that may be executed.
bool WorkerAvailable(const std::u16string& worker_program);

// The analysis that runs the library in a worker started from
// `worker_program` (a full path; without a folder no worker is started),
// which loads the library from `library_path`. nullptr only when memory is
// exhausted. Starts nothing yet: the first open does.
medialib::FileAnalysis* NewWorkerAnalysis(const std::u16string& worker_program,
                                          const std::u16string& library_path);

// Ends at once the work of every worker on the host's file `path`: its open
// answers kStopped. Safe from any thread, without the analyser lock.
void StopFile(const char16_t* path) noexcept;

// Ends at once the work of every worker, as StopFile.
void StopAll() noexcept;

}  // namespace avf::worker
