/* The plain host's system part on Windows (see platform.h): LoadLibraryW,
   FindFirstFileW, the UTF-16 of Windows' own names. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "platform.h"

/* Both modules share the release's folder, each with the library of its
   architecture under a name of its own. */
#ifdef _WIN64
static const WCHAR kLibraryName[] = L"MediaInfo64.dll";
static const WCHAR kWorkerName[] = L"avfields-worker64.exe";
#else
static const WCHAR kLibraryName[] = L"MediaInfo.dll";
static const WCHAR kWorkerName[] = L"avfields-worker.exe";
#endif

const char kSettingsFile[] = "C:\\Users\\user\\AppData\\Roaming\\GHISLER\\contplug.ini";
const int kLoaderFreesLibraries = 1;

/* The caller frees the result. The first call only measures and the second writes. As `length`
   leaves out the terminator, so does `size`, hence the extra byte: one unit of U+00E9 measures 2,
   so 3 bytes are allocated. An empty text skips both calls, because the API treats a length of
   zero as an error, and gives "". */
char* Utf16ToUtf8(const uint16_t* text, size_t length) {
  const WCHAR* wide = (const WCHAR*)text;
  int size = length == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, (int)length, NULL, 0, NULL, NULL);
  char* utf8 = malloc((size_t)size + 1);
  if (utf8 == NULL) abort();
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, (int)length, utf8, size, NULL, NULL);
  utf8[size] = 0;
  return utf8;
}

/* `length` wide characters of `wide` in UTF-8 into `name` (`room` bytes),
   or "" when they do not fit. */
static void CopyAsUtf8(const WCHAR* wide, size_t length, char* name, size_t room) {
  char* utf8 = Utf16ToUtf8((const uint16_t*)wide, length);
  name[0] = 0;
  /* `room` counts the terminator, so a text of 259 bytes still fits a room of 260. A longer one
     leaves "" rather than a cut path. */
  if (strlen(utf8) < room) strcpy(name, utf8);
  free(utf8);
}

/* `text` (UTF-8) as a terminated wide string, allocated with malloc. */
static WCHAR* Wide(const char* text) {
  /* With -1 the count includes the terminator, so nothing is added to it below. A failed
     conversion gives 0, which still allocates one unit for the "" returned then. */
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  WCHAR* wide = malloc((size_t)(length > 0 ? length : 1) * sizeof(WCHAR));
  if (wide == NULL) abort();
  if (length <= 0 || MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, length) <= 0) wide[0] = 0;
  return wide;
}


int wmain(int argc, WCHAR** argv) {
  char** arguments = malloc((size_t)(argc + 1) * sizeof *arguments);
  int i;
  if (arguments == NULL) abort();
  for (i = 0; i < argc; ++i) arguments[i] = Utf16ToUtf8((const uint16_t*)argv[i], wcslen(argv[i]));
  arguments[argc] = NULL;
  /* In text mode the C runtime would write each line feed as CR LF and so change the output's
     bytes. */
  _setmode(_fileno(stdout), _O_BINARY);
  return PlainHostMain(argc, arguments);
}

/* PlainModule merely stands for the HMODULE here: the functions below cast it back and never look
   inside. NULL means the load failed. */
PlainModule* LoadPluginModule(const char* path) {
  WCHAR* wide = Wide(path);
  HMODULE module = LoadLibraryW(wide);
  free(wide);
  if (module == NULL) {
    fprintf(stderr, "avf-plain-host: cannot load the module (error %lu)\n", GetLastError());
  }
  return (PlainModule*)module;
}

void* ResolveExport(PlainModule* module, const char* name) {
  return (void*)GetProcAddress((HMODULE)module, name);
}

void UnloadPluginModule(PlainModule* module) { FreeLibrary((HMODULE)module); }

void LoadedLibrary(char* name, size_t room) {
  static WCHAR wide[32768];
  /* This finds the library only if the process has already loaded it, and takes no reference, so
     there is nothing to release. Otherwise `name` becomes "". */
  HMODULE library = GetModuleHandleW(kLibraryName);
  DWORD length = library ? GetModuleFileNameW(library, wide, 32768) : 0;
  CopyAsUtf8(wide, length < 32768 ? length : 0, name, room);
}

int LibraryBesidePlugin(PlainModule* module, char* name, size_t room) {
  static WCHAR beside[32768];
  /* The array's size includes the terminator: 14 units for "MediaInfo.dll". */
  const size_t suffix = sizeof kLibraryName / sizeof kLibraryName[0];
  DWORD length = GetModuleFileNameW((HMODULE)module, beside, 32768);
  WCHAR* slash;
  name[0] = 0;
  /* A length equal to the buffer's size means that the path was cut. */
  if (length == 0 || length >= 32768) return 0;
  slash = wcsrchr(beside, L'\\');
  /* The part kept ends with the backslash: for C:\p\x.dll that is index 4, so 5 units, and 5 + 14
     must fit the buffer. */
  if (slash == NULL || (size_t)(slash - beside) + 1 + suffix > 32768) return 0;
  wcscpy(slash + 1, kLibraryName);
  if (GetFileAttributesW(beside) == INVALID_FILE_ATTRIBUTES) return 0;
  CopyAsUtf8(beside, wcslen(beside), name, room);
  return 1;
}

int WorkerBesidePlugin(PlainModule* module) {
  static WCHAR beside[32768];
  const size_t suffix = sizeof kWorkerName / sizeof kWorkerName[0];
  DWORD length = GetModuleFileNameW((HMODULE)module, beside, 32768);
  WCHAR* slash;
  if (length == 0 || length >= 32768) return 0;
  slash = wcsrchr(beside, L'\\');
  if (slash == NULL || (size_t)(slash - beside) + 1 + suffix > 32768) return 0;
  wcscpy(slash + 1, kWorkerName);
  return GetFileAttributesW(beside) != INVALID_FILE_ATTRIBUTES;
}

/* Lists the folder itself, not its subfolders. The caller owns the array and the `path` and `name`
   of each entry. NULL with a count of 0 means either a failed search or no files. */
MediaFile* ListFiles(const char* folder, int* count) {
  WCHAR* wide_folder = Wide(folder);
  size_t folder_length = wcslen(wide_folder);
  /* Three more units: the backslash, the star and the terminator. */
  WCHAR* pattern = malloc((folder_length + 3) * sizeof(WCHAR));
  WIN32_FIND_DATAW found;
  HANDLE search;
  MediaFile* files = NULL;
  int capacity = 0;
  *count = 0;
  if (pattern == NULL) abort();
  swprintf(pattern, folder_length + 3, L"%ls\\*", wide_folder);
  search = FindFirstFileW(pattern, &found);
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) {
    free(wide_folder);
    return NULL;
  }
  do {
    size_t path_length = folder_length + wcslen(found.cFileName) + 2;
    WCHAR* path;
    /* In a do-while loop `continue` goes to the condition, so the search still moves on. This also
       drops "." and "..". */
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (*count == capacity) {
      /* Capacity goes 16, 32, 64; the first realloc gets NULL and acts as malloc. */
      capacity = capacity ? 2 * capacity : 16;
      files = realloc(files, (size_t)capacity * sizeof *files);
      if (files == NULL) abort();
    }
    path = malloc(path_length * sizeof(WCHAR));
    if (path == NULL) abort();
    swprintf(path, path_length, L"%ls\\%ls", wide_folder, found.cFileName);
    files[*count].path = (uint16_t*)path;
    files[*count].name = Utf16ToUtf8((const uint16_t*)found.cFileName, wcslen(found.cFileName));
    ++*count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  free(wide_folder);
  return files;
}
