// avfields-host: a command-line stand-in for the file manager. It loads a
// content plugin by path exactly as the file manager does (load, set-up,
// catalogue, value requests, unloading) and prints what the file manager
// would show: the catalogue, or the fields of the files it is given.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interface/content_plugin.h"
#include "base/result_codes.h"
#include "platform/module.h"
#include "platform/process.h"
#include "base/unicode.h"
#include "hostside/loaded_plugin.h"

namespace {

using avf::unicode::Utf16ToUtf8;
using avf::unicode::Utf8ToUtf16;

using avf::hostside::kNameBytes;
using avf::hostside::kValueBytes;
constexpr int kMaxFields = 1000;  // a sanity bound on the catalogue

// The module's file name is joined in as an adjacent literal, so AVF_PLUGIN_FILE_NAME must be a
// string literal; DefaultPlugin builds its path from the same macro.
const char kUsage[] =
    "Usage: avfields-host [OPTIONS] [FILE...]\n"
    "\n"
    "Loads a content plugin as the file manager does and shows, without FILEs,\n"
    "its field catalogue and whether it found its analysis library; with FILEs,\n"
    "the value of every field of every file.\n"
    "\n"
    "Options:\n"
    "  --plugin PATH        the plugin module (default: the one beside this\n"
    "                       program, " AVF_PLUGIN_FILE_NAME ")\n"
    "  --fields LIST        only these fields, by name or index, comma-separated\n"
    "                       (e.g. \"duration,width,height,video codec\")\n"
    "  --unit FIELD=UNIT    ask FIELD in UNIT, by name or index (e.g.\n"
    "                       \"overall bitrate=kbps\", \"video format=profile\");\n"
    "                       may be repeated\n"
    "  --details            every unit of every field with units (all format\n"
    "                       details, every bitrate unit) as a field of its own\n"
    "  --table | --blocks   one row per file, or one block per file (default:\n"
    "                       a table when it fits $COLUMNS, else blocks)\n"
    "  --json               JSON for scripts\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0 when every file could be used, 1 when some file could not\n"
    "(file error from the plugin), 2 on a usage error or an unusable plugin.\n";

// One catalogue entry. `index` is the number the plugin is asked by, `type` is the code a
// successful request must return, and a unit's position in `units` is the unit number sent with
// the request.
struct Field {
  int index;
  std::string name;
  int type;
  std::vector<std::string> units;
};

// One column of the output: a field asked in one unit.
struct Column {
  // Borrowed from the catalogue vector, which must outlive the columns and must not grow or move
  // its elements while they are in use.
  const Field* field;
  int unit;
  std::string title;
};

// One answer in both output forms, made together by Convert, so that the printers need not know
// field types.
struct Value {
  int code;
  std::string text;  // as shown; empty for no value
  std::string json;  // as a JSON value
};

struct Options {
  std::u16string plugin;
  std::vector<std::string> fields;
  // FIELD and UNIT as typed; they can be resolved only after the plugin has given its catalogue,
  // in ChooseColumns.
  std::vector<std::pair<std::string, std::string>> units;
  bool details = false;
  bool json = false;
  // Unset means that neither --table nor --blocks was given, and PrintText then decides by width.
  std::optional<bool> table;
  // Kept in UTF-16 as received, the form in which paths go to the plugin.
  std::vector<std::u16string> files;
};

// Thrown by Fail: main answers 2 once the plugin, if loaded, has been unloaded.
struct UsageError {};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "avfields-host: %s\n", message.c_str());
  throw UsageError{};
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part, not
// an empty list. Callers that want no parts for an empty text must test for it first, as Catalogue
// does.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // The bytes are taken as unsigned because, where char is signed, the bytes of a multi-byte UTF-8
  // character would be negative and fall into the control character branch. As it is they pass
  // through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Terminal columns of UTF-8 text, as the platform counts them.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  avf::unicode::DecodeUtf16(Utf8ToUtf16(text), [&](char32_t cp) {
    width += static_cast<std::size_t>(avf::platform::TerminalWidth(cp));
  });
  return width;
}

// Text already wider than `width` is returned whole; without the comparison the unsigned
// subtraction would wrap to a huge count. Padding goes by terminal columns, not bytes, so that
// non-ASCII names line up.
std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

// Works through the arguments in order, so a later --plugin, --fields, --table or --blocks
// replaces an earlier one, while --unit and files add up. Field and unit names are not checked
// here, as no plugin is loaded yet.
Options ParseOptions(const std::vector<std::u16string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string argument = Utf16ToUtf8(arguments[i]);
    // Moves `i` on to the value it returns, so the loop does not read that value again as an
    // option or a file.
    auto next = [&]() -> std::string {
      if (i + 1 >= arguments.size()) Fail(argument + " needs a value (see --help)");
      return Utf16ToUtf8(arguments[++i]);
    };
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      // Leaves the process at once; this is possible because parsing comes before the plugin is
      // loaded, so nothing needs unloading.
      std::exit(0);
    } else if (argument == "--plugin") {
      options.plugin = Utf8ToUtf16(next());
    } else if (argument == "--fields") {
      options.fields = Split(next(), ',');
    } else if (argument == "--unit") {
      const std::string assignment = next();
      // Splitting at the last equals sign leaves a field name that holds one whole. "overall
      // bitrate=kbps" splits at position 15 into "overall bitrate" and "kbps".
      const std::size_t equals = assignment.rfind('=');
      if (equals == std::string::npos) Fail("--unit takes FIELD=UNIT, not \"" + assignment + "\"");
      options.units.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    } else if (argument == "--details") {
      options.details = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--table") {
      options.table = true;
    } else if (argument == "--blocks") {
      options.table = false;
    } else if (argument == "--") {
      // Everything after "--" is a file, even when it starts with a dash.
      options.files.insert(options.files.end(), arguments.begin() + static_cast<long>(i) + 1,
                           arguments.end());
      break;
    } else if (argument.size() > 1 && argument[0] == '-') {
      Fail("unknown option " + argument + " (see --help)");
    } else {
      options.files.push_back(arguments[i]);
    }
  }
  return options;
}

std::u16string DefaultPlugin() {
  const std::u16string program = avf::platform::ExecutableFileName();
  // When the program's path has no separator, find_last_of returns npos and adding 1 wraps to 0,
  // which leaves an empty folder and the bare module name. The empty u"" turns the joined macro
  // literal into UTF-16.
  return program.substr(0, program.find_last_of(u"\\/") + 1) + u"" AVF_PLUGIN_FILE_NAME;
}

// The plugin, loaded as the file manager loads it; every failure to load is
// a usage error. Its release at the end unloads it (hostside/loaded_plugin.h).
class Plugin {
 public:
  // Checked runs before `loaded_` is constructed, so a path that is no regular file gets its own
  // message and no load is tried. Failing in the body still destroys `loaded_`, since members are
  // complete by then.
  explicit Plugin(const std::u16string& path) : loaded_(Checked(path)) {
    if (!loaded_.Loaded()) {
      Fail(loaded_.MissingExport().empty()
               ? "cannot load the plugin module " + Utf16ToUtf8(path)
               : "the plugin module lacks the export " + loaded_.MissingExport());
    }
  }
  void SetUp() { loaded_.SetDefaultParams(); }

  // Asks for indexes from 0 upwards until the plugin reports no field, so an entry's position in
  // the result equals its index. A plugin that never reports the end is cut off at kMaxFields
  // entries.
  std::vector<Field> Catalogue() const {
    std::vector<Field> fields;
    for (int index = 0; index < kMaxFields; ++index) {
      char name[kNameBytes] = {};
      char units[kNameBytes] = {};
      const int type = loaded_.Exports().get_supported_field(index, name, units, kNameBytes);
      if (type == avf::kNoFieldHere) break;
      Field field{index, name, type, {}};
      // Without the test, Split would give a field that has no units a single empty one, and
      // ChooseColumns would title it "name ()". "bps|kbps" gives units 0 and 1.
      if (units[0] != '\0') field.units = Split(units, '|');
      fields.push_back(std::move(field));
    }
    return fields;
  }

  // `value` must have room for kValueBytes, the size told to the plugin. The result is either a
  // status code or the type of what was written, which Convert tells apart.
  int Request(const std::u16string& path, int field, int unit, unsigned char* value) const {
    return loaded_.Value(path.c_str(), field, unit, value, kValueBytes);
  }

 private:
  // The error code overload makes a missing or unreadable path a plain false instead of a
  // filesystem exception, which main does not catch. The returned reference is the caller's own
  // `path`.
  static const std::u16string& Checked(const std::u16string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) {
      Fail("no plugin module at " + Utf16ToUtf8(path) + " (build it, or name it with --plugin)");
    }
    return path;
  }

  avf::hostside::LoadedPlugin loaded_;
};

const char* TypeName(int type) {
  switch (type) {
    case avf::kFieldNumber: return "number";
    case avf::kFieldTime: return "time";
    case avf::kFieldDateTime: return "date-time";
    case avf::kFieldWideString: return "wide string";
    default: return "other";
  }
}

std::string Decimal(std::int64_t number) { return std::to_string(number); }

// Status codes are settled first, since they leave no value to read. After that the code must
// equal the catalogue's type, because the type decides how the raw bytes are interpreted.
Value Convert(int code, int type, const unsigned char* value) {
  switch (code) {
    case avf::kNoSuchField: return {code, "(no such field)", "null"};
    case avf::kFileError: return {code, "(file error)", "null"};
    case avf::kFieldEmpty: return {code, "", "null"};
    case avf::kDelayed: return {code, "(delayed)", "null"};
    default: break;
  }
  if (code != type) return {code, "(unexpected type " + Decimal(code) + ")", "null"};
  switch (type) {
    case avf::kFieldNumber: {
      std::int32_t number;
      // The buffer is plain bytes with no promised alignment for wider types, so values are copied
      // out rather than read through a cast pointer.
      std::memcpy(&number, value, sizeof number);
      return {code, Decimal(number), Decimal(number)};
    }
    case avf::kFieldTime: {
      std::uint16_t parts[3];
      std::memcpy(parts, value, sizeof parts);
      char text[32];
      // Parts 0, 3 and 7 print as 0:03:07.
      std::snprintf(text, sizeof text, "%u:%02u:%02u", parts[0], parts[1], parts[2]);
      return {code, text, JsonString(text)};
    }
    case avf::kFieldDateTime: {
      std::uint32_t halves[2];
      std::memcpy(halves, value, sizeof halves);
      // The low half comes first in memory. The high half is widened before the shift, as shifting
      // a 32-bit value by 32 is undefined.
      const std::uint64_t ticks = (std::uint64_t{halves[1]} << 32) | halves[0];
      using namespace std::chrono;
      constexpr sys_days kEpoch = year{1601} / January / 1;
      // Ticks are 100 ns long, so ten million make a second and any fraction is dropped.
      // 116444736000000000 ticks are 11644473600 seconds after the start of 1601, which prints as
      // 1970-01-01 00:00:00 UTC.
      const sys_seconds instant = kEpoch + seconds{static_cast<std::int64_t>(ticks / 10'000'000)};
      const sys_days day = floor<days>(instant);
      const year_month_day date{day};
      const hh_mm_ss time{instant - day};
      char text[40];
      std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC",
                    static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                    static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                    static_cast<long>(time.minutes().count()),
                    static_cast<long>(time.seconds().count()));
      return {code, text, JsonString(text)};
    }
    case avf::kFieldWideString: {
      std::u16string text;
      // Testing `i + 1` keeps both bytes of a unit inside the buffer, so text that fills it
      // without a terminator ends at the buffer's edge.
      for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(kValueBytes); i += 2) {
        char16_t unit;
        std::memcpy(&unit, value + i, sizeof unit);
        if (unit == 0) break;
        text.push_back(unit);
      }
      const std::string utf8 = Utf16ToUtf8(text);
      return {code, utf8, JsonString(utf8)};
    }
    default:
      return {code, "(unknown type)", "null"};
  }
}

// Matches the exact name or the plain decimal index, and the first match in catalogue order wins.
// It does not return null, as Fail throws, and the pointer is into `fields`.
const Field* FindField(const std::vector<Field>& fields, const std::string& key) {
  for (const Field& field : fields) {
    if (field.name == key || Decimal(field.index) == key) return &field;
  }
  Fail("no field \"" + key + "\" (run without FILEs to list them)");
}

// Returns the unit's position, which is the number the plugin expects. A field without units fails
// for any key.
int FindUnit(const Field& field, const std::string& key) {
  for (std::size_t i = 0; i < field.units.size(); ++i) {
    if (field.units[i] == key || Decimal(static_cast<std::int64_t>(i)) == key) {
      return static_cast<int>(i);
    }
  }
  Fail("field \"" + field.name + "\" has no unit \"" + key + "\"");
}

// Turns the typed names into the requests to make. --unit entries are resolved first, so a wrong
// one is an error even if its field is not shown, and a repeated field keeps its last unit.
// Columns follow the order of --fields, or of the catalogue when none are named.
std::vector<Column> ChooseColumns(const std::vector<Field>& fields, const Options& options) {
  std::map<int, int> chosen_units;
  for (const auto& [field_key, unit_key] : options.units) {
    const Field* field = FindField(fields, field_key);
    chosen_units[field->index] = FindUnit(*field, unit_key);
  }
  std::vector<const Field*> selected;
  if (options.fields.empty()) {
    for (const Field& field : fields) selected.push_back(&field);
  } else {
    for (const std::string& key : options.fields) selected.push_back(FindField(fields, key));
  }
  std::vector<Column> columns;
  for (const Field* field : selected) {
    // --details takes precedence over --unit here: a field with three units becomes three columns,
    // whatever unit was chosen for it.
    if (options.details && !field->units.empty()) {
      for (std::size_t unit = 0; unit < field->units.size(); ++unit) {
        columns.push_back({field, static_cast<int>(unit), field->name + " (" + field->units[unit] + ")"});
      }
      continue;
    }
    const auto found = chosen_units.find(field->index);
    // Unit 0 is the default, and also what a field without units is asked in.
    const int unit = found == chosen_units.end() ? 0 : found->second;
    std::string title = field->name;
    if (!field->units.empty()) title += " (" + field->units[static_cast<std::size_t>(unit)] + ")";
    columns.push_back({field, unit, title});
  }
  return columns;
}

void PrintCatalogue(const std::vector<Field>& fields, const std::string& library, bool json) {
  if (json) {
    std::printf("{\"library\": %s, \"fields\": [", JsonString(library).c_str());
    for (const Field& field : fields) {
      // The comma depends on the first entry having index 0, which Catalogue ensures by counting
      // from there.
      std::printf("%s\n  {\"index\": %d, \"name\": %s, \"type\": %d, \"units\": [", field.index ? "," : "",
                  field.index, JsonString(field.name).c_str(), field.type);
      for (std::size_t i = 0; i < field.units.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", JsonString(field.units[i]).c_str());
      }
      std::printf("]}");
    }
    std::printf("\n]}\n");
    return;
  }
  std::printf("%-5s  %-30s  %-14s  %s\n", "index", "name", "type", "units");
  for (const Field& field : fields) {
    std::string units;
    for (const std::string& unit : field.units) units += (units.empty() ? "" : "|") + unit;
    std::printf("%5d  %-30s  %-14s  %s\n", field.index, field.name.c_str(),
                (Decimal(field.type) + " " + TypeName(field.type)).c_str(), units.c_str());
  }
  std::printf("\n%zu fields; library: %s\n", fields.size(), library.c_str());
}

// What the plugin says of its library: a request for the empty path opens
// nothing and shows the library's answer for no file, which names the
// library's absence when it did not load.
std::string LibraryState(Plugin& plugin, const std::vector<Field>& fields) {
  const auto format = std::find_if(fields.begin(), fields.end(),
                                   [](const Field& f) { return f.name == "general format"; });
  if (format == fields.end()) return "unknown";
  std::vector<unsigned char> value(kValueBytes);
  const Value answer = Convert(plugin.Request(u"", format->index, 0, value.data()), format->type,
                               value.data());
  if (answer.code == avf::kFileError) return "not set up (no analyser)";
  // rfind with position 0 tests for a prefix: it looks for a match at the very start and nowhere
  // else.
  if (answer.text.rfind("Unable to load", 0) == 0) return "not found (" + answer.text + ")";
  // AskAll compares against this exact word to choose its error message, so the two must change
  // together.
  return "found";
}

std::size_t TerminalColumns() {
  const char* columns = std::getenv("COLUMNS");
  const long value = columns != nullptr ? std::strtol(columns, nullptr, 10) : 0;
  // An unset, non-numeric, zero or negative COLUMNS gives 100.
  return value > 0 ? static_cast<std::size_t>(value) : 100;
}

// One file's values, one a column.
struct Row {
  std::string name;
  // Runs parallel to the columns; the printers index both with the same number.
  std::vector<Value> values;
  bool usable;
};

// Asks every column of every file, as the file manager fills a panel; a file
// the plugin cannot use is reported on stderr and makes `status` 1.
std::vector<Row> AskAll(Plugin& plugin, const std::vector<std::u16string>& files,
                        const std::vector<Column>& columns, const std::string& library,
                        int& status) {
  std::vector<Row> rows;
  std::vector<unsigned char> buffer(kValueBytes);
  for (const std::u16string& file : files) {
    const std::filesystem::path path(file);
    Row row{Utf16ToUtf8(file), {}, true};
    std::error_code error;
    // The plugin gets an absolute path, while `row.name` keeps the name as typed for the output.
    // The error code keeps a failure here from throwing and ending the whole run.
    const std::u16string absolute = std::filesystem::absolute(path, error).u16string();
    for (const Column& column : columns) {
      // Clearing the shared buffer keeps bytes of the previous answer from showing up in a shorter
      // one.
      std::fill(buffer.begin(), buffer.end(), 0);
      const int code = plugin.Request(absolute, column.field->index, column.unit, buffer.data());
      row.values.push_back(Convert(code, column.field->type, buffer.data()));
      // A file the library cannot open answers file error to its first request only.
      if (code == avf::kFileError && row.values.size() == 1) row.usable = false;
    }
    // The row is still added below, so the output has an entry for each file asked, in the order
    // given.
    if (!row.usable) {
      status = 1;
      const bool exists = std::filesystem::exists(path, error);
      std::fprintf(stderr, "avfields-host: cannot use %s: %s\n", row.name.c_str(),
                   !exists ? "no such file"
                   : library == "found" ? "the library cannot open it"
                                        : ("the analysis library is " + library).c_str());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Numbers and null go out bare and text already quoted, because Convert has prepared each value's
// `json`. An unusable file keeps its fields beside "usable": false.
void PrintJson(const std::vector<Row>& rows, const std::vector<Column>& columns) {
  std::printf("[");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::printf("%s\n  {\"file\": %s, \"usable\": %s, \"fields\": {", r ? "," : "",
                JsonString(rows[r].name).c_str(), rows[r].usable ? "true" : "false");
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::printf("%s\n    %s: {\"code\": %d, \"value\": %s}", c ? "," : "",
                  JsonString(columns[c].title).c_str(), rows[r].values[c].code,
                  rows[r].values[c].json.c_str());
    }
    std::printf("\n  }}");
  }
  std::printf("\n]\n");
}

// One row a file; `widths` holds the name column's width, then each column's.
void PrintTable(const std::vector<Row>& rows, const std::vector<Column>& columns,
                const std::vector<std::size_t>& widths) {
  std::string line = Pad("file", widths[0]);
  for (std::size_t c = 0; c < columns.size(); ++c) line += "  " + Pad(columns[c].title, widths[c + 1]);
  std::printf("%s\n", line.c_str());
  for (const Row& row : rows) {
    line = Pad(row.name, widths[0]);
    for (std::size_t c = 0; c < columns.size(); ++c) line += "  " + Pad(row.values[c].text, widths[c + 1]);
    std::printf("%s\n", line.c_str());
  }
}

// One block a file, a line a column.
void PrintBlocks(const std::vector<Row>& rows, const std::vector<Column>& columns) {
  std::size_t title_width = 0;
  for (const Column& column : columns) title_width = std::max(title_width, Width(column.title));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::printf("%s%s\n", r ? "\n" : "", rows[r].name.c_str());
    if (!rows[r].usable) {
      std::printf("  (cannot be used)\n");
      // The answers of an unusable file are left out, since the line above already says all there
      // is to show.
      continue;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::printf("  %s  %s\n", Pad(columns[c].title, title_width).c_str(),
                  rows[r].values[c].text.c_str());
    }
  }
}

// A table when one is asked for, or when it fits the terminal; else blocks.
void PrintText(const std::vector<Row>& rows, const std::vector<Column>& columns,
               std::optional<bool> table) {
  // Measures names, titles and values together, so the widths that decide on the layout are those
  // PrintTable pads with.
  std::vector<std::size_t> widths{Width("file")};
  for (const Row& row : rows) widths[0] = std::max(widths[0], Width(row.name));
  std::size_t total = widths[0];
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::size_t width = Width(columns[c].title);
    for (const Row& row : rows) width = std::max(width, Width(row.values[c].text));
    widths.push_back(width);
    // Two is the gap PrintTable puts before each column. A name column of 10 with columns of 8 and
    // 5 needs 10 + 10 + 7 = 27.
    total += 2 + width;
  }
  // An explicit --table or --blocks wins, whatever the width.
  if (table.value_or(total <= TerminalColumns())) {
    PrintTable(rows, columns, widths);
  } else {
    PrintBlocks(rows, columns);
  }
}

// The whole program but its usage errors; returns the exit status.
int Run(int argc, char** argv) {
  const Options options = ParseOptions(avf::platform::CommandLineArguments(argc, argv));
  Plugin plugin(options.plugin.empty() ? DefaultPlugin() : options.plugin);
  // Set-up comes before the first request, as in the file manager's order, and LibraryState
  // already makes one to learn about the library.
  plugin.SetUp();
  const std::vector<Field> fields = plugin.Catalogue();
  const std::string library = LibraryState(plugin, fields);
  // Without files the column options are not looked up, so --fields and --unit have no effect on
  // the catalogue.
  if (options.files.empty()) {
    PrintCatalogue(fields, library, options.json);
    return 0;
  }
  const std::vector<Column> columns = ChooseColumns(fields, options);
  // AskAll sets this to 1 for an unusable file and does not reset it, so one such file among many
  // decides the exit status.
  int status = 0;
  const std::vector<Row> rows = AskAll(plugin, options.files, columns, library, status);
  if (options.json) {
    PrintJson(rows, columns);
  } else {
    PrintText(rows, columns, options.table);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const UsageError&) {
    return 2;
  }
}
