/* The plain host's system part on Linux (see platform.h): dlopen, readdir,
   iconv. Names are bytes here, UTF-8 as a Linux file manager takes them. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <link.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

/* UTF-16 in the processor's byte order: both processors this builds for
   (x86-64, ARM64) are little-endian. */
#define UTF16 "UTF-16LE"

/* The library's name as its package installs it. */
static const char kLibraryName[] = "libmediainfo.so.0";

const char kSettingsFile[] = "/home/user/.config/doublecmd/wdx.ini";
/* glibc never frees a library with unique symbols, as the C++ library that
   MediaInfo is has: whether the plugin released it cannot be seen. */
const int kLoaderFreesLibraries = 0;

int main(int argc, char** argv) { return PlainHostMain(argc, argv); }

PlainModule* LoadPluginModule(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) fprintf(stderr, "avf-plain-host: cannot load the module: %s\n", dlerror());
  return (PlainModule*)module;
}

void* ResolveExport(PlainModule* module, const char* name) { return dlsym(module, name); }

void UnloadPluginModule(PlainModule* module) { dlclose(module); }

/* The full name of `path`, links resolved, into `name`; "" when it has none. */
static void FullName(const char* path, char* name, size_t room) {
  char resolved[PATH_MAX];
  name[0] = 0;
  if (realpath(path, resolved) != NULL && strlen(resolved) < room) strcpy(name, resolved);
}

void LoadedLibrary(char* name, size_t room) {
  /* A library is also known by its soname, whatever file it came from. */
  void* library = dlopen(kLibraryName, RTLD_LAZY | RTLD_NOLOAD);
  struct link_map* map = NULL;
  name[0] = 0;
  if (library == NULL) return;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0) FullName(map->l_name, name, room);
  dlclose(library);
}

int LibraryBesidePlugin(PlainModule* module, char* name, size_t room) {
  void* anchor = dlsym(module, "ContentPluginUnloading");
  Dl_info info;
  char plugin[PATH_MAX];
  char beside[PATH_MAX + sizeof kLibraryName];
  char* slash;
  struct stat status;
  name[0] = 0;
  if (anchor == NULL || dladdr(anchor, &info) == 0) return 0;
  FullName(info.dli_fname, plugin, sizeof plugin);
  slash = strrchr(plugin, '/');
  if (slash == NULL) return 0;
  slash[1] = 0;
  snprintf(beside, sizeof beside, "%s%s", plugin, kLibraryName);
  if (stat(beside, &status) != 0) return 0;
  FullName(beside, name, room);
  return 1;
}

int WorkerBesidePlugin(PlainModule* module) {
  static const char kWorkerName[] = "avfields-worker";
  void* anchor = dlsym(module, "ContentPluginUnloading");
  Dl_info info;
  char beside[PATH_MAX + sizeof kWorkerName];
  char* slash;
  if (anchor == NULL || dladdr(anchor, &info) == 0) return 0;
  FullName(info.dli_fname, beside, PATH_MAX);
  slash = strrchr(beside, '/');
  if (slash == NULL) return 0;
  strcpy(slash + 1, kWorkerName);
  return access(beside, X_OK) == 0;
}

/* `in_bytes` bytes of `text` converted from `from` to `to`, allocated with
   malloc and ended by four zero bytes; each ill-formed input unit
   (`unit_bytes` long) becomes `replacement`. */
static char* Convert(const char* from, const char* to, const char* text, size_t in_bytes,
                     const char* replacement, size_t replacement_bytes, size_t unit_bytes) {
  iconv_t converter = iconv_open(to, from);
  size_t room = 4 * in_bytes + 8;
  char* out = malloc(room);
  char* in = (char*)text;
  char* next = out;
  size_t out_left = room - 4;
  if (converter == (iconv_t)-1 || out == NULL) abort();
  while (in_bytes > 0 && iconv(converter, &in, &in_bytes, &next, &out_left) == (size_t)-1) {
    if (errno == E2BIG) abort();
    /* EILSEQ or EINVAL: one ill-formed unit, replaced and skipped. */
    memcpy(next, replacement, replacement_bytes);
    next += replacement_bytes;
    out_left -= replacement_bytes;
    in += unit_bytes;
    in_bytes = in_bytes > unit_bytes ? in_bytes - unit_bytes : 0;
  }
  iconv_close(converter);
  memset(next, 0, 4);
  return out;
}

char* Utf16ToUtf8(const uint16_t* text, size_t length) {
  return Convert(UTF16, "UTF-8", (const char*)text, 2 * length, "\xEF\xBF\xBD", 3, 2);
}

static uint16_t* Utf8ToUtf16(const char* text) {
  static const uint16_t kReplacement = 0xFFFD;
  return (uint16_t*)Convert("UTF-8", UTF16, text, strlen(text), (const char*)&kReplacement,
                            2, 1);
}

MediaFile* ListFiles(const char* folder, int* count) {
  DIR* directory = opendir(folder);
  struct dirent* entry;
  MediaFile* files = NULL;
  int capacity = 0;
  *count = 0;
  if (directory == NULL) return NULL;
  while ((entry = readdir(directory)) != NULL) {
    const size_t folder_length = strlen(folder);
    char* path = malloc(folder_length + strlen(entry->d_name) + 2);
    struct stat status;
    if (path == NULL) abort();
    sprintf(path, "%s/%s", folder, entry->d_name);
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
      free(path);
      continue;
    }
    if (*count == capacity) {
      capacity = capacity ? 2 * capacity : 16;
      files = realloc(files, (size_t)capacity * sizeof *files);
      if (files == NULL) abort();
    }
    files[*count].path = Utf8ToUtf16(path);
    files[*count].name = strdup(path + folder_length + 1);
    if (files[*count].name == NULL) abort();
    free(path);
    ++*count;
  }
  closedir(directory);
  return files;
}
