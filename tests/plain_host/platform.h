/* What the plain host needs from the system it runs on: loading the plugin,
   the analysis library's file, a folder's files and UTF-16 text. One
   implementation per system (platform_win32.c, platform_posix.c), chosen by
   the build; every name here is UTF-8, whatever the system's own form. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* The convention of the plugin's functions: stdcall on Windows (64-bit
   Windows has one convention and reads the keyword as that one), the
   system's only one elsewhere. */
#if defined(_WIN32)
#define PLUGIN_CALL __stdcall
#else
#define PLUGIN_CALL
#endif

typedef struct PlainModule PlainModule;

/* The host itself, run by the system's entry point with the command line in
   UTF-8 and standard output in binary mode; the exit status. */
int PlainHostMain(int argc, char** argv);

/* Loads the module at `path`; NULL, after a message on standard error, when
   it cannot be loaded. */
PlainModule* LoadPluginModule(const char* path);
/* The address of the export `name`, or NULL. */
void* ResolveExport(PlainModule* module, const char* name);
void UnloadPluginModule(PlainModule* module);

/* The full name of the analysis library's file as loaded in this process
   into `name` (`room` bytes), or "" when it is not loaded. */
void LoadedLibrary(char* name, size_t room);
/* The full name of the analysis library's file beside `module` into `name`;
   1 when that file exists, 0 when it does not. */
int LibraryBesidePlugin(PlainModule* module, char* name, size_t room);
/* 1 when the plugin's worker program is beside `module`: the plugin then
   runs the library in that program, not in this process. */
int WorkerBesidePlugin(PlainModule* module);
/* The settings file a host of this system names to the plugin. */
extern const char kSettingsFile[];

/* 1 when the loader frees a library once its last handle is closed, so that
   a library left loaded after the plugin's teardown is the plugin's fault. */
extern const int kLoaderFreesLibraries;

typedef struct {
  uint16_t* path;   /* the full name, UTF-16 and terminated: what the plugin is handed */
  char* name;       /* the name in the folder, for the output */
} MediaFile;       /* both allocated with malloc */

/* The plain files of `folder` in any order, their count in `count`; NULL
   when the folder cannot be read. */
MediaFile* ListFiles(const char* folder, int* count);

/* `length` UTF-16 units as UTF-8, terminated, allocated with malloc; each
   ill-formed unit becomes U+FFFD. */
char* Utf16ToUtf8(const uint16_t* text, size_t length);
