// The counting library of file_opens.h. Each open call whose path is the
// counted one marks the descriptor it returns; reads of marked descriptors
// add their bytes; a close unmarks. A dup of a marked descriptor is not
// followed: neither the plugin nor the library reads through one.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "testkit/file_opens.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kMarkedLimit = 4096;
std::atomic<bool> g_marked[kMarkedLimit];
std::atomic<std::uint64_t> g_opens{0};
std::atomic<std::uint64_t> g_bytes{0};
std::atomic<std::uint64_t> g_stats{0};
std::mutex g_path_lock;
std::string g_path;  // empty: not counting

// The C library's own definition of `name`, found past this library.
template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool IsCounted(const char* path) {
  if (path == nullptr) return false;
  std::lock_guard<std::mutex> hold(g_path_lock);
  return !g_path.empty() && g_path == path;
}

// Counts an open of `path` that gave `fd`, and marks the descriptor.
int Opened(const char* path, int fd) {
  if (fd >= 0 && IsCounted(path)) {
    g_opens.fetch_add(1);
    if (fd < kMarkedLimit) g_marked[fd].store(true);
  }
  return fd;
}

ssize_t Read(int fd, ssize_t count) {
  if (count > 0 && fd >= 0 && fd < kMarkedLimit && g_marked[fd].load()) {
    g_bytes.fetch_add(static_cast<std::uint64_t>(count));
  }
  return count;
}

// The mode argument, present only when the flags create a file.
mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

void avf_count_file(const char* path) {
  std::lock_guard<std::mutex> hold(g_path_lock);
  g_path = path == nullptr ? "" : path;
  g_opens.store(0);
  g_bytes.store(0);
  g_stats.store(0);
  for (auto& marked : g_marked) marked.store(false);
}

std::uint64_t avf_counted_opens() { return g_opens.load(); }
std::uint64_t avf_counted_bytes() { return g_bytes.load(); }
std::uint64_t avf_counted_stats() { return g_stats.load(); }

// The C library has named these functions since 2.33; callers built before
// reach them through __xstat, which no one here uses.
int stat(const char* path, struct stat* status) {
  static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
  if (IsCounted(path)) g_stats.fetch_add(1);
  return next(path, status);
}

int stat64(const char* path, struct stat64* status) {
  static const auto next = Next<int (*)(const char*, struct stat64*)>("stat64");
  if (IsCounted(path)) g_stats.fetch_add(1);
  return next(path, status);
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return Opened(path, next(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  return Opened(path, next(path, flags, mode));
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  return Opened(path, next(directory, path, flags, mode));
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  return Opened(path, next(directory, path, flags, mode));
}

// The fortified forms a caller built with _FORTIFY_SOURCE reaches.
int __open_2(const char* path, int flags) {
  static const auto next = Next<int (*)(const char*, int)>("__open_2");
  return Opened(path, next(path, flags));
}

int __open64_2(const char* path, int flags) {
  static const auto next = Next<int (*)(const char*, int)>("__open64_2");
  return Opened(path, next(path, flags));
}

FILE* fopen(const char* path, const char* mode) {
  static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
  FILE* file = next(path, mode);
  if (file != nullptr) Opened(path, fileno(file));
  return file;
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
  FILE* file = next(path, mode);
  if (file != nullptr) Opened(path, fileno(file));
  return file;
}

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  return Read(fd, next(fd, buffer, count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return Read(fd, next(fd, buffer, count, offset));
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return Read(fd, next(fd, buffer, count, offset));
}

ssize_t readv(int fd, const struct iovec* vectors, int count) {
  static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("readv");
  return Read(fd, next(fd, vectors, count));
}

size_t fread(void* buffer, size_t size, size_t count, FILE* file) {
  static const auto next = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  const size_t items = next(buffer, size, count, file);
  Read(fileno(file), static_cast<ssize_t>(items * size));
  return items;
}

int fclose(FILE* file) {
  static const auto next = Next<int (*)(FILE*)>("fclose");
  // A null stream is no stream (glibc declares the argument non-null).
  const int fd = fileno(file);
  if (fd >= 0 && fd < kMarkedLimit) g_marked[fd].store(false);
  return next(file);
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  if (fd >= 0 && fd < kMarkedLimit) g_marked[fd].store(false);
  return next(fd);
}

}  // extern "C"
