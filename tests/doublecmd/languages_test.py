#!/usr/bin/env python3
"""The plugin's language file in the real Double Commander.

Runs Debian's doublecmd-gtk under Xvfb as run_test.py does, through the
same modules (host_session.py, host_config.py, checks.py), with the
recording stand-in and the shipped avfields.lng beside it, once per language
of LANGUAGES, one configuration carried from run to run. In each run the
host's Find Files dialog lists the plugin's fields and a field's units in
its plugin conditions: the test opens both lists, reads them from a
screenshot (OCR; the host keeps the translated names in no saved state and
hands none to the plugin) and checks that they are the language's entries of
the file, not the English names. The view's columns, saved by the host in
the previous language, must still be asked of the plugin and answered as the
command-line host answers them; the configuration the host saves names the
fields and units of its columns in English. Every wait is bounded.

Usage: languages_test.py --module avfields.wdx --recorder stage/recorder/avfields.wdx
                         --host avfields-host --media tests/media
                         [--language-file avfields.lng] [--screenshot PNG]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from checks import (Checks, catalogue, columns_of, host_answers, misanswered, read_log,
                    value_requests, view_filled)
from host_config import COLUMNS, add_column, field_function, saved_columns, write_configuration
from host_session import (STARTUP_SECONDS, VALUES_SECONDS, Failure, Session,
                          add_common_arguments, deadline_wait, end_run, host_build, run,
                          run_failed, screenshot, work_folders)

# Host language, the section of the file it reads, Tesseract's language.
LANGUAGES = [("de", "DEU", "deu"), ("ru", "RUS", "rus")]
# The view's columns: a field of each type and a unit of each kind of list.
COLUMN_FIELDS = ["duration", "overall bitrate", "audio sampling rate", "video format",
                 "general format"]
SAMPLE = "h264_aac.mp4"
# The field whose units the test opens (a unit list every language translates
# in some way but for the symbols it keeps).
UNIT_FIELD = "overall bitrate"
# Screen and window: the whole window, its button bar included, on screen.
SCREEN = (1400, 900)
WINDOW = (1280, 800)
# The Find Files dialog is opened by its key, the same in every version,
# where its toolbar button is not (1.1.22 has another button before it).
FIND_FILES_KEY = "alt+F7"
# On its plugins page, per host version and toolkit: the keys from the
# page's first control that turn content plugins on, and where the dialog
# has its controls from its top left corner (fixed by its layout, not by the
# length of its captions): the button that adds a rule, the first rule's
# plugin box, and whether its list, clicked open, is closed by Escape or by
# another click (the Qt build without a window manager hands that Escape to
# the dialog, which closes).
FIND_FILES_LAYOUTS = {
    ("1.0", "gtk"): {"keys": ("Tab", "space"), "more_rules": (30, 426), "rule_plugin": (40, 188),
                     "close_list": "Escape"},
    ("1.1", "gtk"): {"keys": ("space",), "more_rules": (64, 458), "rule_plugin": (40, 188),
                     "close_list": "Escape"},
    ("1.1", "qt"): {"keys": ("space",), "more_rules": (64, 458), "rule_plugin": (85, 169),
                    "close_list": "click"},
}
# Smaller than any dialog the test opens, larger than a hint.
DIALOG_LEAST = (250, 120)
# Enough of the field list's visible lines read exactly (of 17 or so; OCR
# misses a few).
MIN_FIELDS_READ = 8
# The most a dialog may take to appear: a bound for a failure, not a pace;
# on two busy cores the host has taken more than 15 s to open Find Files.
UI_SECONDS = 60


def read_language_file(path):
    """{section: {key: value}} of the UTF-16LE file with its byte-order mark."""
    with open(path, "rb") as source:
        data = source.read()
    if not data.startswith(b"\xff\xfe"):
        raise Failure(f"{path} has no UTF-16LE byte-order mark")
    sections, current = {}, None
    for line in data[2:].decode("utf-16-le").split("\r\n"):
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


def configure(config, recorder, media, empty, fields, language):
    """The view of all fields' configuration with this test's columns, window
    and language."""
    write_configuration(config, recorder, media, empty, SCREEN)
    path = os.path.join(config, "doublecmd.xml")
    tree = ET.parse(path)
    root = tree.getroot()
    position = root.find("MainWindow/Position")
    position.find("Width").text, position.find("Height").text = map(str, WINDOW)
    columns = root.find("ColumnsSets/ColumnsSet/Columns")
    for column in list(columns)[1:]:
        columns.remove(column)
    for name, unit, title, width in fields:
        add_column(columns, title, field_function(name, unit), max(width, 110))
    set_language(tree, language)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def set_language(tree, language):
    root = tree.getroot()
    element = root.find("Language")
    if element is None:
        element = ET.SubElement(root, "Language")
    po = element.find("POFileName")
    if po is None:
        po = ET.SubElement(element, "POFileName")
    po.text = f"doublecmd.{language}.po"


def saved_functions(config):
    """The FuncStrings of the plugin's columns (its set's but the first, the
    name) as the host saved them."""
    return [function for _, function, _ in saved_columns(config, "avfields")][1:]


# --- What the host shows -------------------------------------------------------

def visible_windows(session):
    found = session.xdotool("search", "--onlyvisible", "--name", "")
    return set(found.stdout.split())


def new_window(session, before, what, least=(1, 1)):
    """The largest visible window that was not there `before`, of at least
    `least` (width, height): a dialog, not a hint or popup that comes and
    goes as it opens (the Qt build shows such)."""
    def appeared():
        sizes = {}
        for window in visible_windows(session) - before:
            shape = session.geometry(window)
            if shape and shape[2] >= least[0] and shape[3] >= least[1]:
                sizes[window] = shape[2] * shape[3]
        return max(sizes, key=sizes.get, default=None)
    return deadline_wait(what, UI_SECONDS, appeared, interval=0.3)


def click(session, x, y):
    session.xdotool("mousemove", str(x), str(y), "click", "1")
    time.sleep(0.6)


def read_text(session, window, work, name, ocr_language):
    """The lines OCR reads in `window` (a list's popup). The chosen line, light
    on dark, is not among them."""
    shot = os.path.join(work, name + ".png")
    result = screenshot(session, shot, window)
    if result.returncode != 0:
        raise Failure(f"no screenshot of the list: {result.stderr}")
    big = os.path.join(work, name + "-ocr.png")
    # Without the popup's frame, which OCR takes for text; large, with a margin.
    run(["convert", shot, "-shave", "3x3", "-colorspace", "Gray", "-resize", "400%",
         "-bordercolor", "white", "-border", "40", big])
    text = run(["tesseract", big, "-", "-l", f"{ocr_language}+eng", "--psm", "6"],
               seconds=60).stdout
    return {re.sub(r"\s+", " ", line).strip() for line in text.splitlines()} - {""}


def open_list(session, what):
    """Opens the list of the focused combo box; its popup window."""
    before = visible_windows(session)
    session.xdotool("key", "alt+Down")
    return new_window(session, before, what)


def keys(session, *names):
    for name in names:
        session.xdotool("key", name)
        time.sleep(0.2)


def find_files_lists(session, window, work, language, section, fields, check):
    """Opens Find Files, a plugin rule, its field list and the units of
    UNIT_FIELD; checks what they show against the file's section."""
    host_code, _, ocr_language = language
    names = [field["name"] for field in fields]
    translated = {name: section[name] for name in names}
    build = host_build()
    layout = FIND_FILES_LAYOUTS.get(build)
    if layout is None:
        raise Failure(f"the Find Files dialog of Double Commander {build[0]} ({build[1]}) has "
                      f"no known layout: add its positions to FIND_FILES_LAYOUTS")
    session.xdotool("windowfocus", "--sync", window)
    if build[1] == "qt":
        # Without a window manager the Qt build takes the main window's Alt
        # shortcuts only once a dialog of its own has been open: the new
        # folder's (F7), cancelled.
        before = visible_windows(session)
        session.xdotool("key", "F7")
        close_dialog(session,
                     new_window(session, before, "the new folder's dialog", DIALOG_LEAST))
        session.xdotool("windowfocus", "--sync", window)
    before = visible_windows(session)
    session.xdotool("key", FIND_FILES_KEY)
    dialog = new_window(session, before, "the Find Files dialog", DIALOG_LEAST)
    session.xdotool("windowfocus", "--sync", dialog)
    # Its third page (plugins), where a box turns content plugins on.
    keys(session, "ctrl+Tab", "ctrl+Tab", *layout["keys"])
    shape = session.geometry(dialog)
    if shape is None:
        raise Failure("the Find Files dialog went away as it opened")
    x, y, _, _ = shape
    click(session, x + layout["more_rules"][0], y + layout["more_rules"][1])
    # The new rule's plugin list (clicked open and closed: it holds the
    # focus), then the next box, its field list.
    click(session, x + layout["rule_plugin"][0], y + layout["rule_plugin"][1])
    if layout["close_list"] == "click":
        click(session, x + layout["rule_plugin"][0], y + layout["rule_plugin"][1])
    else:
        keys(session, "Escape")
    keys(session, "Tab")

    popup = open_list(session, "the field list")
    screenshot(session, os.path.join(work, f"view-{host_code}.png"))
    lines = read_text(session, popup, work, f"fields-{host_code}", ocr_language)
    read = sorted(name for name in names if translated[name] in lines)
    english = sorted(name for name in names if name in lines and translated[name] != name)
    check(f"{host_code}: Find Files lists the fields by their translated names "
          f"({len(read)} read)", len(read) >= MIN_FIELDS_READ and not english,
          f"translated names read: {read}; English names shown: {english}; OCR: {sorted(lines)}")
    # Down the list to UNIT_FIELD, chosen with Return; past the operator and
    # the value to the unit box. Its list is read twice, with another unit
    # chosen, so that each unit is once not the chosen line.
    keys(session, *["Down"] * names.index(UNIT_FIELD), "Return", "Tab", "Tab", "Tab")
    field = next(f for f in fields if f["name"] == UNIT_FIELD)
    units = section["|".join(field["units"])].split("|")
    lines = set()
    for attempt in range(2):
        popup = open_list(session, "the unit list")
        lines |= read_text(session, popup, work, f"units-{host_code}-{attempt}", ocr_language)
        keys(session, "Down", "Return")
    check(f"{host_code}: its units for {UNIT_FIELD} are the translated ones ({'|'.join(units)})",
          all(unit in lines for unit in units), f"OCR: {sorted(lines)}")
    return dialog


def close_dialog(session, dialog):
    session.xdotool("windowfocus", "--sync", dialog)
    session.xdotool("key", "Escape")
    deadline_wait("the dialog to close", UI_SECONDS,
                  lambda: dialog not in visible_windows(session), interval=0.3)


# --- The runs -------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_common_arguments(parser)
    parser.add_argument("--language-file", help="avfields.lng (default: beside the module)")
    parser.add_argument("--screenshot", help="where to save a PNG of Find Files with the German field list open")
    args = parser.parse_args()
    module, recorder, host = (os.path.abspath(p) for p in (args.module, args.recorder, args.host))
    language_file = os.path.abspath(args.language_file or
                                    os.path.join(os.path.dirname(module), "avfields.lng"))

    check = Checks()
    results = check.results

    work = tempfile.mkdtemp(prefix="avfields-dclang-")
    status = 1
    session = None
    try:
        home, config, media, empty = work_folders(work)
        plugin = os.path.join(work, "plugin")
        os.makedirs(plugin)
        shutil.copy(os.path.join(args.media, SAMPLE), media)
        # The host reads the language file beside the module it loads.
        shutil.copy(recorder, plugin)
        shutil.copy(language_file, os.path.join(plugin, "avfields.lng"))
        recorder = os.path.join(plugin, os.path.basename(recorder))
        sections = read_language_file(language_file)

        fields = catalogue(host, module)
        chosen = [c for c in COLUMNS if c[0] in COLUMN_FIELDS]
        columns = [c for c in columns_of(fields) if fields[c[0]]["name"] in COLUMN_FIELDS]
        files = [os.path.join(media, SAMPLE)]
        reference = host_answers(host, module, files)
        english = [field_function(name, unit) for name, unit, _, _ in chosen]

        for number, language in enumerate(LANGUAGES):
            host_code, section_name, _ = language
            section = sections.get(section_name)
            if section is None:
                raise Failure(f"{language_file} has no section [{section_name}]")
            if number == 0:
                configure(config, recorder, media, empty, chosen, host_code)
            else:
                # What the host saved in the previous language, in this one.
                path = os.path.join(config, "doublecmd.xml")
                tree = ET.parse(path)
                set_language(tree, host_code)
                tree.write(path, encoding="UTF-8", xml_declaration=True)
            log = os.path.join(work, f"calls-{host_code}.jsonl")
            session = Session(work)
            session.start_display(SCREEN)
            session.start_manager(config, media, empty, session.environment(home, log, module))
            window = deadline_wait("the main window", STARTUP_SECONDS, session.main_window)
            deadline_wait("the view's columns", VALUES_SECONDS,
                          view_filled(session, log, files, columns), interval=0.2)
            wrong = []
            for e in value_requests(read_log(log)):
                if e["flags"] & 1:
                    continue
                title = next(t for f, u, _, t in columns if (f, u) == (e["field"], e["unit"]))
                differs = misanswered(e, reference[files[0]][title])
                if differs:
                    wrong.append(f"{title}: {differs}")
            check(f"{host_code}: the {len(columns)} columns"
                  + (" saved in the previous language" if number else "")
                  + " are asked and answered as the command-line host answers", not wrong, wrong)

            dialog = find_files_lists(session, window, work, language, section, fields, check)
            if args.screenshot and number == 0:
                shutil.copy(os.path.join(work, f"view-{host_code}.png"), args.screenshot)
            close_dialog(session, dialog)
            code = session.close_manager(window)
            check(f"{host_code}: the host quit cleanly", code == 0, f"exit code {code}")
            session.end()
            session = None
            saved = saved_functions(config)
            check(f"{host_code}: the saved columns name fields and units in English",
                  saved == english, saved)
        status = 0 if all(results) else 1
    except (Failure, subprocess.TimeoutExpired) as error:
        run_failed(check, error)
    finally:
        end_run(session, work, status, args.keep)
    print(f"doublecmd languages: {results.count(True)} passed, {results.count(False)} failed")
    return status


if __name__ == "__main__":
    sys.exit(main())
