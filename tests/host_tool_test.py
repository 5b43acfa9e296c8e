#!/usr/bin/env python3
"""The command-line host as a user runs it, and the plugin's values of every
sample checked against the analysis library's own command-line tool."""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import unittest

HOST, PLUGIN, MEDIA = sys.argv[1:4]
del sys.argv[1:4]
# A cross-built host runs under its emulator (Wine).
EMULATOR = os.environ.get("AVF_HOST_EMULATOR", "").split()
MP4 = os.path.join(MEDIA, "h264_aac.mp4")


def run(*arguments, env=None):
    return subprocess.run([*EMULATOR, HOST, "--plugin", PLUGIN, *arguments], capture_output=True,
                          text=True, env=env)


class HostTool(unittest.TestCase):
    def test_lists_the_catalogue_and_finds_the_library(self):
        result = run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("23 fields; library: found", result.stdout)
        self.assertRegex(result.stdout, r"15\s+video format\s+11 wide string\s+name\|info")

    def test_prints_a_table_that_fits_or_blocks(self):
        table = run("--fields", "duration,width,height", MP4)
        self.assertEqual(table.returncode, 0, table.stderr)
        self.assertRegex(table.stdout.splitlines()[1], r"h264_aac.mp4\s+0:00:01\s+160\s+120")
        blocks = run(MP4, env={**os.environ, "COLUMNS": "80"})
        self.assertRegex(blocks.stdout, r"\n  frame size\s+160x120\n")
        self.assertRegex(blocks.stdout, r"\n  encoded date\s+2021-03-04 05:06:07 UTC\n")

    def test_table_columns_line_up_after_names_of_any_width(self):
        # An oracle of its own: Python's Unicode tables, not the C library's.
        def columns(text):
            return sum(0 if unicodedata.combining(c) or unicodedata.category(c) == "Mn"
                       else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
        names = ["plain", "cafe\u0301", "\U0001FAE0 melting", "\u65e5\u672c"]
        with tempfile.TemporaryDirectory() as folder:
            files = []
            for name in names:
                files.append(os.path.join(folder, name + ".mp3"))
                shutil.copy(os.path.join(MEDIA, "audio.mp3"), files[-1])
            result = run("--table", "--fields", "duration", *files)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 1 + len(names))
        starts = {line: columns(line[:line.index("duration" if i == 0 else "0:00:02")])
                  for i, line in enumerate(lines)}
        self.assertEqual(len(set(starts.values())), 1, starts)

    def test_units_choose_scaling_and_details(self):
        result = run("--json", "--fields", "overall bitrate,video format",
                     "--unit", "overall bitrate=kbps", "--unit", "video format=profile", MP4)
        fields = json.loads(result.stdout)[0]["fields"]
        self.assertEqual(fields["overall bitrate (kbps)"], {"code": 1, "value": 112})
        self.assertEqual(fields["video format (profile)"]["value"], "High@L1.1")
        details = json.loads(run("--json", "--details", "--fields", "16", MP4).stdout)[0]
        self.assertEqual(len(details["fields"]), 12)
        self.assertEqual(details["fields"]["audio format (sbr)"]["value"], "No (Explicit)")

    def test_a_file_that_cannot_be_used_fails_with_a_message(self):
        missing = os.path.join(MEDIA, "no such file.mp4")
        result = run(MP4, missing)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot use " + missing + ": no such file", result.stderr)
        self.assertIn("h264_aac.mp4", result.stdout)

    def test_usage_errors(self):
        for arguments, message in [(["--unit", "width"], "FIELD=UNIT"),
                                   (["--fields", "colour", MP4], 'no field "colour"'),
                                   (["--unit", "width=px", MP4], 'has no unit "px"'),
                                   (["--bogus"], "unknown option")]:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
        result = subprocess.run([*EMULATOR, HOST, "--plugin", MEDIA], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no plugin module at", result.stderr)


# The plugin's field rows: for each field title the host shows (with
# --details), how the answer is converted and which stream and parameter are
# asked, in order; a later query is made only when the earlier ones answered
# nothing. The unit names come from the catalogue the host lists; what each
# unit asks or divides by is this test's own statement, unit by unit.
VIDEO_DETAILS = [("General", "Video_Format_List"), ("Video", "Format/Info"),
                 ("Video", "Format_Version"), ("Video", "Format_Profile"),
                 ("Video", "Format_Settings_BVOP"), ("Video", "Format_Settings_QPel"),
                 ("Video", "Format_Settings_GMC"), ("Video", "Format_Settings_Matrix"),
                 ("Video", "Format_Settings_Matrix_Data"), ("Video", "Format_Settings_CABAC"),
                 ("Video", "Format_Settings_RefFrames"), ("Video", "Format_Settings_Pulldown")]
AUDIO_DETAILS = [("General", "Audio_Format_List"), ("Audio", "Format/Info"),
                 ("Audio", "Format_Version"), ("Audio", "Format_Profile"),
                 ("Audio", "Format_Settings_SBR"), ("Audio", "Format_Settings_PS"),
                 ("Audio", "Format_Settings_Floor"), ("Audio", "Format_Settings_Firm"),
                 ("Audio", "Format_Settings_Endianness"), ("Audio", "Format_Settings_Sign"),
                 ("Audio", "Format_Settings_Law"), ("Audio", "Format_Settings_ITU")]
BITRATE_DIVISORS = [1, 1000, 1000000]
SAMPLING_RATE_DIVISORS = [1, 1000]
FRAME_SIZE = [("Video", "Width"), ("Video", "Height"), ("Image", "Width"), ("Image", "Height")]


def catalogue_units():
    """{field name: [unit names]} as the host lists the plugin's catalogue."""
    listing = json.loads(run("--json").stdout)
    return {field["name"]: field["units"] for field in listing["fields"]}


def by_unit(units, field, per_unit):
    """(unit name, what it asks or divides by) for each unit of `field`."""
    if len(units[field]) != len(per_unit):
        raise AssertionError(f"{field}: the catalogue lists {units[field]}")
    return zip(units[field], per_unit)


def field_rows(units):
    rows = [("duration", "duration", [("General", "Duration")]),
            ("audio codec", "text", [("Audio", "CodecID")]),
            ("video codec", "text", [("Video", "CodecID")])]
    for name, kind in [("overall", "General"), ("video", "Video"), ("audio", "Audio")]:
        parameter = "OverallBitRate" if kind == "General" else "BitRate"
        rows += [(f"{name} bitrate ({unit})", ("scaled", divisor), [(kind, parameter)])
                 for unit, divisor in by_unit(units, f"{name} bitrate", BITRATE_DIVISORS)]
    rows += [("audio bitrate mode", "text", [("Audio", "BitRate_Mode")]),
             ("audio channels", "text", [("Audio", "Channel(s)")])]
    rows += [(f"audio sampling rate ({unit})", ("scaled", divisor), [("Audio", "SamplingRate")])
             for unit, divisor in by_unit(units, "audio sampling rate", SAMPLING_RATE_DIVISORS)]
    rows += [("width", "number", [("Video", "Width"), ("Image", "Width")]),
             ("height", "number", [("Video", "Height"), ("Image", "Height")]),
             ("frame size", "size", FRAME_SIZE),
             # "Resolution" is the library's older name of the bit depth.
             ("depth", "number", [("Video", "Resolution"), ("Video", "BitDepth"),
                                  ("Image", "Resolution"), ("Image", "BitDepth")]),
             ("aspect ratio", "text", [("Video", "DisplayAspectRatio")]),
             ("frame rate", "text", [("Video", "FrameRate")])]
    rows += [(f"video format ({unit})", "text", [query])
             for unit, query in by_unit(units, "video format", VIDEO_DETAILS)]
    rows += [(f"audio format ({unit})", "text", [query])
             for unit, query in by_unit(units, "audio format", AUDIO_DETAILS)]
    rows += [("video encoded library", "text", [("Video", "Encoded_Library")]),
             ("video encoded library settings", "text", [("Video", "Encoded_Library_Settings")]),
             ("general format", "text", [("General", "Format")]),
             ("video title", "text", [("Video", "Title")]),
             ("encoded date", "date", [("Video", "Encoded_Date"), ("General", "Encoded_Date")]),
             ("recorded date", "date", [("Video", "Recorded_Date"), ("General", "Recorded_Date")])]
    return rows


# The host's value buffer holds 2048 bytes: 1023 UTF-16 code units and the terminator.
TEXT_LIMIT = 1023
WHITE_SPACE = "\t\n\v\f\r \u00a0"


def parse_integer(text, bits=32):
    """The leading decimal number of `text` (blanks, a sign, ASCII digits; the
    rest ignored), or None when there is no digit or it leaves `bits` bits."""
    rest = text.lstrip(WHITE_SPACE)
    sign = -1 if rest[:1] == "-" else 1
    if rest[:1] in ("+", "-"):
        rest = rest[1:]
    digits = ""
    for c in rest:
        if not "0" <= c <= "9":
            break
        digits += c
    if not digits:
        return None
    value = sign * int(digits)
    return value if -2**(bits - 1) <= value < 2**(bits - 1) else None


def truncated_quotient(value, divisor):
    quotient = abs(value) // divisor
    return quotient if value >= 0 else -quotient


DATE = r"(\d{4})-(\d{2})-(\d{2})"
TIME = r"(\d{2}):(\d{2}):(\d{2})"
DATE_FORMS = [
    # Older libraries: the zone first, the time of day optional.
    (re.compile(rf"UTC {DATE}(?: {TIME})?"), False),
    # Today's: the zone last, a fraction of a second dropped.
    (re.compile(rf"{DATE}(?: {TIME}(?:\.\d+)?)? UTC"), False),
    # ISO 8601 with Z or an offset, a blank allowed for the T.
    (re.compile(rf"{DATE}[T ]{TIME}(?:\.\d+)?(Z|[+-]\d\d:?\d\d)"), True),
]


def parse_date(text):
    """The UTC instant of a date text as the host shows it, or None for a
    text with no zone, an unreal date or an offset beyond 14:00."""
    for pattern, zoned in DATE_FORMS:
        match = pattern.fullmatch(text)
        if not match:
            continue
        parts = [int(part) if part else 0 for part in match.groups()[:6]]
        try:
            instant = datetime.datetime(*parts)
        except ValueError:
            return None
        zone = match.group(7) if zoned else "Z"
        if zone != "Z":
            hours, minutes = int(zone[1:3]), int(zone[-2:])
            if minutes > 59 or hours * 60 + minutes > 14 * 60:
                return None
            offset = datetime.timedelta(hours=hours, minutes=minutes)
            instant -= offset if zone[0] == "+" else -offset
        if instant.year < 1601:
            return None
        return instant.strftime("%Y-%m-%d %H:%M:%S UTC")
    return None


# The zero instants of the containers' clocks (Windows and ASF, QuickTime,
# Unix): a file whose clock was never set carries one.
CLOCK_ZEROS = {"1601-01-01 00:00:00 UTC", "1904-01-01 00:00:00 UTC", "1970-01-01 00:00:00 UTC"}


def cut(text):
    """The text as the host's buffer receives it: at most TEXT_LIMIT UTF-16 units."""
    units = text.encode("utf-16-le")[:2 * TEXT_LIMIT]
    return units.decode("utf-16-le", errors="ignore")


def expected_value(conversion, queries, answers):
    """The host's code and value for a field whose row is (conversion,
    queries), given the library's answers {(kind, parameter): text}."""
    empty = {"code": -3, "value": None}
    if conversion == "size":
        for kind in ("Video", "Image"):
            joined = answers[(kind, "Width")] + "x" + answers[(kind, "Height")]
            if joined != "x":
                return {"code": 11, "value": cut(joined)}
        return empty
    text = ""
    for query in queries:
        text = answers[query]
        # A clock's zero instant counts as no answer.
        if text and not (conversion == "date" and parse_date(text) in CLOCK_ZEROS):
            break
        text = ""
    if conversion == "text":
        return {"code": 11, "value": cut(text)}
    if conversion == "date":
        date = parse_date(text)
        return empty if date is None else {"code": 10, "value": date}
    if conversion == "number":
        number = parse_integer(text)
        return empty if number is None else {"code": 1, "value": number}
    if conversion[0] == "scaled":
        # Counts are read in 64 bits: one that fits the field only once scaled shows.
        number = parse_integer(text, 64)
        scaled = None if number is None else truncated_quotient(number, conversion[1])
        if scaled is None or not -2**31 <= scaled < 2**31:
            return empty
        return {"code": 1, "value": scaled}
    # The duration: milliseconds as hours:minutes:seconds, each 16 bits.
    number = parse_integer(text)
    if number is None:
        return empty
    hours = truncated_quotient(number, 3600000)
    minutes = truncated_quotient(number - hours * 3600000, 60000)
    seconds = truncated_quotient(number - hours * 3600000 - minutes * 60000, 1000)
    return {"code": 5, "value": f"{hours % 65536}:{minutes % 65536:02}:{seconds % 65536:02}"}


def sample_files():
    """Every sample: the media folder's files (its notes and script left out),
    the numbered pictures and the files whose clocks were never set."""
    files = [os.path.join(MEDIA, name) for name in sorted(os.listdir(MEDIA))
             if os.path.isfile(os.path.join(MEDIA, name)) and not name.endswith((".md", ".sh"))]
    for folder in ("numbered", "zero_clock"):
        files += [os.path.join(MEDIA, folder, name)
                  for name in sorted(os.listdir(os.path.join(MEDIA, folder)))]
    return files


MARK = "@avf@"


def library_answers(files, rows):
    """{file: {(kind, parameter): text}} from one run of the library's tool
    per file, with the option the plugin sets on its handle: numbered files
    are each described as themselves."""
    queries = sorted({query for _, _, row_queries in rows for query in row_queries})
    with tempfile.TemporaryDirectory() as folder:
        template = os.path.join(folder, "template.txt")
        with open(template, "w", encoding="utf-8") as out:
            for kind in ("General", "Video", "Audio", "Image"):
                out.write(kind + ";" + "".join(f"{MARK}{kind}|{parameter}=%{parameter}%\\n"
                                                for k, parameter in queries if k == kind) + "\n")
        answers = {}
        for file in files:
            result = subprocess.run(
                ["mediainfo", "--File_TestContinuousFileNames=0", "--Inform=file://" + template,
                 file], capture_output=True, text=True, encoding="utf-8", check=True,
                env={**os.environ, "LC_ALL": "C.UTF-8"})
            found = {}
            for line in result.stdout.splitlines():
                if line.startswith(MARK):
                    key, _, text = line[len(MARK):].partition("=")
                    # Only the first stream of each kind counts.
                    found.setdefault(tuple(key.split("|", 1)), text)
            answers[file] = {query: found.get(query, "") for query in queries}
    return answers


def tool_library_version():
    """The version ("25.04") of the library that the `mediainfo` command runs."""
    result = subprocess.run(["mediainfo", "--Version"], capture_output=True, text=True)
    found = re.search(r"v(\d+\.\d+)", result.stdout)
    return found.group(1) if found else ""


# The plugin's library where it is not the one the tool runs (a Windows
# build's MediaInfo.dll; the build names its version): the tool's answers are
# then another version's, which differ here and there. The release zip test
# compares those modules with the answers of their own version.
PLUGIN_LIBRARY_VERSION = os.environ.get("AVF_PLUGIN_LIBRARY_VERSION", "")


@unittest.skipUnless(shutil.which("mediainfo"), "the library's command-line tool is missing")
@unittest.skipIf(PLUGIN_LIBRARY_VERSION and shutil.which("mediainfo") and
                 tool_library_version() != PLUGIN_LIBRARY_VERSION,
                 f"the library's command-line tool is of another version than the plugin's "
                 f"library {PLUGIN_LIBRARY_VERSION}")
class AgainstTheLibrarysOwnTool(unittest.TestCase):
    """Every field and unit of every sample equals the library tool's answer
    for the same parameters, converted as the plugin converts it: the leading
    decimal integer divided toward zero to the unit, milliseconds as
    hours:minutes:seconds, a date with its zone as the UTC instant (none
    without a zone), width "x" height, texts cut to the host's buffer."""

    def test_every_field_and_unit_of_every_sample(self):
        files = sample_files()
        rows = field_rows(catalogue_units())
        answers = library_answers(files, rows)
        result = run("--json", "--details", *files)
        self.assertEqual(result.returncode, 0, result.stderr)
        listing = json.loads(result.stdout)
        self.assertEqual(len(listing), len(files))
        differences = []
        for file, row in zip(files, listing):
            name = os.path.relpath(file, MEDIA)
            if not name.endswith(".txt"):
                # The tool's answers were read: a check against nothing proves nothing.
                self.assertNotEqual(answers[file][("General", "Format")], "", name)
            self.assertEqual(list(row["fields"]), [title for title, _, _ in rows], name)
            for title, conversion, queries in rows:
                expected = expected_value(conversion, queries, answers[file])
                if row["fields"][title] != expected:
                    texts = ", ".join(f"{kind} {parameter} {answers[file][(kind, parameter)]!r}"
                                      for kind, parameter in queries)
                    differences.append(f"{name}: {title}: the plugin answers "
                                       f"{row['fields'][title]}, the library's {texts} give "
                                       f"{expected}")
        if differences:
            self.fail(f"{len(differences)} differences:\n" + "\n".join(differences))


if __name__ == "__main__":
    unittest.main(verbosity=2)
