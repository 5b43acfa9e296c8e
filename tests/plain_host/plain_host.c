/* avf-plain-host MODULE MEDIA_FOLDER [ROUNDS]

   A host for the plugin written apart from it: plain C, with the
   content-plugin interface declared here from its published form rather than
   taken from the plugin's own header, so that a mistake there (a calling
   convention above all) cannot hide in both. It loads MODULE as Total
   Commander or Double Commander does (what differs between the systems is
   in platform.h), calls each of the eight exports many times through the
   call probe (probe.h), which checks the stack pointer and the callee-saved
   registers around every call, and asks every field in every unit of every
   file in MEDIA_FOLDER, ROUNDS times (default 3); every round must give what
   the first gave.

   Standard output, one JSON object a line: the catalogue
   ({"index", "name", "type", "units"}) and then the first round's values
   ({"file", "field", "unit", "code", "value"}; a time as "h:mm:ss", a date
   as its count of 100-nanosecond intervals since 1601). Exit status 0 when
   every call behaved, 1 when some did not (each fault on standard error),
   2 on a usage error. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"
#include "probe.h"

/* --- The interface, as the host declares it --------------------------------
   Wide file names are UTF-16 on every system. */
typedef struct {
  int32_t size;
  uint32_t plugin_interface_version_low;
  uint32_t plugin_interface_version_hi;
  char default_ini_name[260];
} ContentDefaultParams;

typedef int32_t(PLUGIN_CALL* GetDetectStringFn)(char* detect_string, int32_t maxlen);
typedef int32_t(PLUGIN_CALL* GetSupportedFieldFn)(int32_t field_index, char* field_name,
                                                  char* units, int32_t maxlen);
typedef int32_t(PLUGIN_CALL* GetValueFn)(char* file_name, int32_t field_index,
                                         int32_t unit_index, void* field_value, int32_t maxlen,
                                         int32_t flags);
typedef int32_t(PLUGIN_CALL* GetValueWFn)(uint16_t* file_name, int32_t field_index,
                                          int32_t unit_index, void* field_value, int32_t maxlen,
                                          int32_t flags);
typedef void(PLUGIN_CALL* SetDefaultParamsFn)(ContentDefaultParams* params);
typedef void(PLUGIN_CALL* StopGetValueFn)(char* file_name);
typedef void(PLUGIN_CALL* StopGetValueWFn)(uint16_t* file_name);
typedef void(PLUGIN_CALL* PluginUnloadingFn)(void);

enum {
  kFieldNumber = 1,
  kFieldTime = 5,
  kFieldDateTime = 10,
  kFieldWideString = 11,
  kFlagDelayIfSlow = 1,
  kFileError = -2,
};

/* --- Calls through the probe -------------------------------------------- */

static unsigned long g_calls;
static unsigned long g_faults;

static void Fail(const char* what, const char* detail) {
  ++g_faults;
  fprintf(stderr, "avf-plain-host: %s: %s\n", what, detail);
}

/* Points the probe at `target`, whose `arguments` are 4 bytes each on a
   32-bit stack, and hands back the probe to be called as the target's type. */
static void (*Aim(void* target, uint32_t arguments))(void) {
  avf_probe_target = target;
  avf_probe_argument_bytes = 4 * arguments;
  avf_probe_faults = 0;
  return avf_probe;
}

/* What the probe saw of the last call; true when it behaved. */
static int Behaved(const char* export_name) {
  static const struct {
    uint32_t bit;
    const char* what;
  } kFaults[] = {
      {kProbeStackPointer, "the stack pointer is not where the calling convention leaves it"},
      {kProbeRegister, "a callee-saved register changed"},
      {kProbeVectorRegister, "a callee-saved vector register changed"},
      {kProbeDirectionFlag, "the direction flag was left set"},
  };
  size_t i;
  ++g_calls;
  if (avf_probe_faults == 0) return 1;
  for (i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i) {
    if (avf_probe_faults & kFaults[i].bit) Fail(export_name, kFaults[i].what);
  }
  return 0;
}

typedef struct {
  GetDetectStringFn get_detect_string;
  GetSupportedFieldFn get_supported_field;
  GetValueFn get_value;
  GetValueWFn get_value_w;
  SetDefaultParamsFn set_default_params;
  StopGetValueFn stop_get_value;
  StopGetValueWFn stop_get_value_w;
  PluginUnloadingFn plugin_unloading;
} Exports;

static Exports g_plugin;

static int32_t GetDetectString(char* text, int32_t maxlen) {
  int32_t result = ((GetDetectStringFn)Aim((void*)g_plugin.get_detect_string, 2))(text, maxlen);
  Behaved("ContentGetDetectString");
  return result;
}

static int32_t GetSupportedField(int32_t index, char* name, char* units, int32_t maxlen) {
  int32_t result = ((GetSupportedFieldFn)Aim((void*)g_plugin.get_supported_field, 4))(
      index, name, units, maxlen);
  Behaved("ContentGetSupportedField");
  return result;
}

static int32_t GetValue(char* file, int32_t field, int32_t unit, void* value, int32_t maxlen,
                        int32_t flags) {
  int32_t result = ((GetValueFn)Aim((void*)g_plugin.get_value, 6))(file, field, unit, value,
                                                                    maxlen, flags);
  Behaved("ContentGetValue");
  return result;
}

static int32_t GetValueW(uint16_t* file, int32_t field, int32_t unit, void* value, int32_t maxlen,
                         int32_t flags) {
  int32_t result = ((GetValueWFn)Aim((void*)g_plugin.get_value_w, 6))(file, field, unit, value,
                                                                      maxlen, flags);
  Behaved("ContentGetValueW");
  return result;
}

static void SetDefaultParams(ContentDefaultParams* params) {
  ((SetDefaultParamsFn)Aim((void*)g_plugin.set_default_params, 1))(params);
  Behaved("ContentSetDefaultParams");
}

static void StopGetValue(char* file) {
  ((StopGetValueFn)Aim((void*)g_plugin.stop_get_value, 1))(file);
  Behaved("ContentStopGetValue");
}

static void StopGetValueW(uint16_t* file) {
  ((StopGetValueWFn)Aim((void*)g_plugin.stop_get_value_w, 1))(file);
  Behaved("ContentStopGetValueW");
}

static void PluginUnloading(void) {
  ((PluginUnloadingFn)Aim((void*)g_plugin.plugin_unloading, 0))();
  Behaved("ContentPluginUnloading");
}

/* --- The probe's self-test ------------------------------------------------
   A probe that reported nothing whatever the callee did would make every
   check above pass: it must see each fault its convention can have, from a
   function made to have it, and none from a compiled function. */

typedef int32_t(PLUGIN_CALL* TwoArgumentsFn)(int32_t a, int32_t b);
typedef void(PLUGIN_CALL* OneArgumentFn)(int32_t a);

static int32_t PLUGIN_CALL Subtract(int32_t a, int32_t b) { return a - b; }

static int ProbeWorks(void) {
  const struct {
    void (*function)(void);
    uint32_t fault;
  } kFaulty[] = {
      {avf_probe_moves_the_stack_pointer, kProbeStackPointer},
      {avf_probe_clobbers_a_register, kProbeRegister},
      {avf_probe_clobbers_a_vector_register, kProbeVectorRegister},
      {avf_probe_sets_the_direction_flag, kProbeDirectionFlag},
  };
  size_t i;
  int works = ((TwoArgumentsFn)Aim((void*)Subtract, 2))(7, 3) == 4 && avf_probe_faults == 0;
  for (i = 0; i < sizeof kFaulty / sizeof kFaulty[0]; ++i) {
    /* A convention without such a fault has a plain return here. */
    const uint32_t expected = kFaulty[i].fault & avf_probe_checks;
    ((OneArgumentFn)Aim((void*)kFaulty[i].function, 1))(0);
    if (avf_probe_faults != expected) {
      fprintf(stderr, "avf-plain-host: the probe's self-test %u saw faults %#x, not %#x\n",
              (unsigned)i, (unsigned)avf_probe_faults, (unsigned)expected);
      works = 0;
    }
  }
  return works;
}

/* --- Output ---------------------------------------------------------------- */

/* Writes `text` (`length` bytes of UTF-8) as a JSON string. */
static void PrintJsonString(const char* text, size_t length) {
  size_t i;
  putchar('"');
  for (i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      printf("\\%c", c);
    } else if (c < 0x20) {
      printf("\\u%04x", c);
    } else {
      putchar(c);
    }
  }
  putchar('"');
}

/* Field names and units are ASCII: the same bytes in every code page. */
static void PrintNarrowJsonString(const char* text) {
  const char* c;
  for (c = text; *c; ++c) {
    if ((unsigned char)*c >= 0x80) Fail("ContentGetSupportedField", "a name or unit not in ASCII");
  }
  PrintJsonString(text, strlen(text));
}

/* --- The run ------------------------------------------------------------- */

enum {
  kNameRoom = 256,     /* what the host passes for field names and units */
  kValueBytes = 2048,  /* and for values */
  kGuard = 64,         /* bytes after the value that nothing may write */
  kGuardByte = 0xA5,
  kMaxFields = 100,
  kMaxUnits = 32,
};

typedef struct {
  char name[kNameRoom];
  int32_t type;
  int unit_count;
} Field;

typedef struct {
  int32_t code;
  unsigned char value[kValueBytes];
} Answer;

static int CompareFiles(const void* a, const void* b) {
  return strcmp(((const MediaFile*)a)->name, ((const MediaFile*)b)->name);
}

static int Units(const char* units) {
  int count = 1;
  if (units[0] == '\0') return 1;
  for (; *units; ++units) count += *units == '|';
  return count;
}

static void PrintValue(const MediaFile* file, int field, int unit, const Field* fields,
                       const Answer* answer) {
  printf("{\"file\": ");
  PrintJsonString(file->name, strlen(file->name));
  printf(", \"field\": %d, \"unit\": %d, \"code\": %ld, \"value\": ", field, unit,
         (long)answer->code);
  if (answer->code != fields[field].type) {
    printf("null");
  } else if (answer->code == kFieldNumber) {
    int32_t number;
    memcpy(&number, answer->value, sizeof number);
    printf("%ld", (long)number);
  } else if (answer->code == kFieldTime) {
    uint16_t parts[3];
    memcpy(parts, answer->value, sizeof parts);
    printf("\"%u:%02u:%02u\"", parts[0], parts[1], parts[2]);
  } else if (answer->code == kFieldDateTime) {
    uint32_t halves[2]; /* low, high */
    memcpy(halves, answer->value, sizeof halves);
    printf("%" PRIu64, ((uint64_t)halves[1] << 32) | halves[0]);
  } else if (answer->code == kFieldWideString) {
    uint16_t text[kValueBytes / 2];
    size_t length = 0;
    char* utf8;
    memcpy(text, answer->value, sizeof text);
    while (length < kValueBytes / 2 && text[length] != 0) ++length;
    if (length == kValueBytes / 2) Fail("ContentGetValueW", "a string without its terminator");
    utf8 = Utf16ToUtf8(text, length);
    PrintJsonString(utf8, strlen(utf8));
    free(utf8);
  } else {
    printf("null");
  }
  printf("}\n");
}

/* Loads the module, as the host does, with its library not yet there, and
   resolves every export; NULL after a failure. */
static PlainModule* LoadPlugin(const char* path) {
  static const char* const kNames[] = {
      "ContentGetDetectString", "ContentGetSupportedField", "ContentGetValue",
      "ContentGetValueW",       "ContentSetDefaultParams",  "ContentStopGetValue",
      "ContentStopGetValueW",   "ContentPluginUnloading",
  };
  static char loaded_library[32768];
  void* resolved[8];
  PlainModule* module;
  int i;
  LoadedLibrary(loaded_library, sizeof loaded_library);
  if (loaded_library[0] != 0) Fail("before loading", "the analysis library is loaded");
  module = LoadPluginModule(path);
  if (module == NULL) return NULL;
  for (i = 0; i < 8; ++i) {
    resolved[i] = ResolveExport(module, kNames[i]);
    if (resolved[i] == NULL) Fail(kNames[i], "not exported");
  }
  if (g_faults) return NULL;
  g_plugin.get_detect_string = (GetDetectStringFn)resolved[0];
  g_plugin.get_supported_field = (GetSupportedFieldFn)resolved[1];
  g_plugin.get_value = (GetValueFn)resolved[2];
  g_plugin.get_value_w = (GetValueWFn)resolved[3];
  g_plugin.set_default_params = (SetDefaultParamsFn)resolved[4];
  g_plugin.stop_get_value = (StopGetValueFn)resolved[5];
  g_plugin.stop_get_value_w = (StopGetValueWFn)resolved[6];
  g_plugin.plugin_unloading = (PluginUnloadingFn)resolved[7];
  return module;
}

/* The catalogue, which the host reads before anything else, printed one
   line a field; the number of fields, and of columns (a field in each of
   its units) in `columns`. */
static int ReadCatalogue(Field* fields, int* columns) {
  int count;
  *columns = 0;
  for (count = 0; count < kMaxFields; ++count) {
    char units[kNameRoom];
    Field* field = &fields[count];
    field->type = GetSupportedField(count, field->name, units, kNameRoom);
    if (field->type == 0) break;
    field->unit_count = Units(units);
    if (field->unit_count > kMaxUnits) Fail(field->name, "too many units");
    *columns += field->unit_count;
    printf("{\"index\": %d, \"name\": ", count);
    PrintNarrowJsonString(field->name);
    printf(", \"type\": %ld, \"units\": ", (long)field->type);
    PrintNarrowJsonString(units);
    printf("}\n");
  }
  if (count == 0) Fail("ContentGetSupportedField", "no fields");
  return count;
}

/* The set-up with the parameters the host passes; then, where the plugin's
   worker program is beside it, no library may be in this process (the
   worker runs it); otherwise the library in use must be the one beside the
   plugin where there is one, and some library (the system's) where there is
   none. */
static void SetUp(PlainModule* module) {
  static char expected_library[32768];
  static char loaded_library[32768];
  ContentDefaultParams params;
  memset(&params, 0, sizeof params);
  params.size = sizeof params;
  params.plugin_interface_version_low = 10;
  params.plugin_interface_version_hi = 2;
  strcpy(params.default_ini_name, kSettingsFile);
  SetDefaultParams(&params);
  LoadedLibrary(loaded_library, sizeof loaded_library);
  if (WorkerBesidePlugin(module)) {
    if (loaded_library[0] != 0) {
      Fail("ContentSetDefaultParams", "the library was loaded into the host beside its worker");
    }
  } else if (LibraryBesidePlugin(module, expected_library, sizeof expected_library)) {
    if (strcmp(expected_library, loaded_library) != 0) {
      Fail("ContentSetDefaultParams", "the library was not loaded from the plugin's folder");
      fprintf(stderr, "  expected %s\n  loaded   %s\n", expected_library, loaded_library);
    }
  } else if (loaded_library[0] == 0) {
    Fail("ContentSetDefaultParams", "no analysis library was loaded");
  }
}

/* What the host asks besides values, at any time. */
static void AskTheRest(const MediaFile* file) {
  static unsigned char buffer[kValueBytes];
  char detect[100];
  memset(detect, 'x', sizeof detect);
  if (GetDetectString(detect, sizeof detect) != 0 || detect[0] != 0 || detect[1] != 'x') {
    Fail("ContentGetDetectString", "not the empty string, or more written");
  }
  StopGetValueW(file->path);
  StopGetValue("C:\\file.mp4");
  memset(buffer, kGuardByte, sizeof buffer);
  if (GetValue("C:\\file.mp4", 0, 0, buffer, kValueBytes, 0) != kFileError ||
      buffer[0] != kGuardByte) {
    Fail("ContentGetValue", "not a file error, or something written");
  }
}

/* Every field of `file` in every unit, into `answers` (one a column) in the
   first round, which prints them, and against them in the later rounds;
   a slow field is asked again with the flag for a delay, as the host does. */
static void AskEveryValue(const MediaFile* file, const Field* fields, int field_count,
                          Answer* answers, int round) {
  static unsigned char buffer[kValueBytes + kGuard];
  int column = 0;
  int f;
  for (f = 0; f < field_count; ++f) {
    int unit;
    char ignored[kNameRoom];
    if (GetSupportedField(f, ignored, ignored, kNameRoom) != fields[f].type) {
      Fail("ContentGetSupportedField", "answered differently");
    }
    for (unit = 0; unit < fields[f].unit_count; ++unit, ++column) {
      Answer* answer = &answers[column];
      int32_t code;
      int g;
      memset(buffer, kGuardByte, sizeof buffer);
      code = GetValueW(file->path, f, unit, buffer, kValueBytes, 0);
      for (g = kValueBytes; g < kValueBytes + kGuard; ++g) {
        if (buffer[g] != kGuardByte) {
          Fail("ContentGetValueW", "wrote beyond the value buffer");
          break;
        }
      }
      if (round == 1) {
        answer->code = code;
        memcpy(answer->value, buffer, kValueBytes);
        PrintValue(file, f, unit, fields, answer);
      } else if (code != answer->code || memcmp(answer->value, buffer, kValueBytes) != 0) {
        Fail("ContentGetValueW", "another answer than in the first round");
        fprintf(stderr, "  %s, field %d, unit %d\n", file->name, f, unit);
      }
      if (unit == 0) {
        memset(buffer, kGuardByte, sizeof buffer);
        if (GetValueW(file->path, f, unit, buffer, kValueBytes, kFlagDelayIfSlow) != 0 ||
            buffer[0] != kGuardByte) {
          Fail("ContentGetValueW", "a delayed request was not answered 0 untouched");
        }
      }
    }
  }
}

/* The unloading, after which the library must be gone where the loader
   frees libraries, and the module's own release. */
static void Unload(PlainModule* module) {
  static char loaded_library[32768];
  PluginUnloading();
  LoadedLibrary(loaded_library, sizeof loaded_library);
  if (kLoaderFreesLibraries && loaded_library[0] != 0) {
    Fail("ContentPluginUnloading", "the analysis library is still loaded");
  }
  UnloadPluginModule(module);
}

int PlainHostMain(int argc, char** argv) {
  Field fields[kMaxFields];
  int field_count;
  int columns;
  MediaFile* files;
  int file_count = 0;
  int rounds = argc > 3 ? atoi(argv[3]) : 3;
  Answer* first;
  PlainModule* module;
  int i, round;

  if (argc < 3 || rounds < 1) {
    fprintf(stderr, "usage: avf-plain-host MODULE MEDIA_FOLDER [ROUNDS]\n");
    return 2;
  }
  if (!ProbeWorks()) {
    fprintf(stderr, "avf-plain-host: the call probe does not see faults: no check would hold\n");
    return 1;
  }
  module = LoadPlugin(argv[1]);
  if (module == NULL) return 1;
  field_count = ReadCatalogue(fields, &columns);
  SetUp(module);

  files = ListFiles(argv[2], &file_count);
  if (files != NULL) qsort(files, (size_t)file_count, sizeof *files, CompareFiles);
  if (file_count == 0) {
    fprintf(stderr, "avf-plain-host: no files in the media folder\n");
    return 2;
  }
  first = malloc((size_t)file_count * (size_t)columns * sizeof *first);
  if (first == NULL) abort();
  for (round = 1; round <= rounds; ++round) {
    for (i = 0; i < file_count; ++i) {
      AskTheRest(&files[i]);
      AskEveryValue(&files[i], fields, field_count, first + (size_t)i * (size_t)columns, round);
    }
  }

  Unload(module);
  for (i = 0; i < file_count; ++i) {
    free(files[i].path);
    free(files[i].name);
  }
  free(files);
  free(first);
  fprintf(stderr, "avf-plain-host: %d files, %d rounds, %lu calls through the probe, %lu faults\n",
          file_count, rounds, g_calls, g_faults);
  fflush(stdout);
  return g_faults == 0 ? 0 : 1;
}
