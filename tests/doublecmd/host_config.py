"""The host's configuration: the doublecmd.xml the tests give Double Commander
(the view of all 23 fields, the plugin registered alone, a new user's
configuration) and what the tests read back from the one it saves.
"""

import os
import xml.etree.ElementTree as ET

from host_session import host_version

# The view's columns: field name, unit (None: the field has no units), and
# the title and width in pixels the view gives them, for a screenshot in
# which every column shows.
COLUMNS = [
    ("duration", None, "duration", 120),
    ("audio codec", None, "audio codec", 92),
    ("video codec", None, "video codec", 92),
    ("overall bitrate", "kbps", "kbps", 52),
    ("video bitrate", "kbps", "video kbps", 82),
    ("audio bitrate", "kbps", "audio kbps", 82),
    ("audio bitrate mode", None, "mode", 50),
    ("audio channels", None, "channels", 72),
    ("audio sampling rate", "kHz", "kHz", 44),
    ("width", None, "width", 52),
    ("height", None, "height", 56),
    ("frame size", None, "frame size", 80),
    ("depth", None, "depth", 52),
    ("aspect ratio", None, "aspect", 56),
    ("frame rate", None, "fps", 60),
    ("video format", "name", "video format", 120),
    ("audio format", "name", "audio format", 116),
    ("video encoded library", None, "encoded library", 214),
    ("video encoded library settings", None, "library settings", 130),
    ("general format", None, "format", 100),
    ("video title", None, "title", 120),
    ("encoded date", None, "encoded date", 196),
    ("recorded date", None, "recorded date", 196),
]
NAME_WIDTH = 176

# The screen: as wide as the view's columns, and tall enough for every file
# (the host asks only for what is visible).
SCREEN_WIDTH = 2560
ROW_PIXELS = 36
FRAME_PIXELS = 270


def screen_size(files):
    """(width, height) of a screen on which the view shows every one of `files`."""
    return SCREEN_WIDTH, FRAME_PIXELS + ROW_PIXELS * (len(files) + 1)


def element(parent, tag, text=None, **attributes):
    """A new child `tag` of `parent`, with `text` (any value, as text) and
    `attributes`."""
    child = ET.SubElement(parent, tag, attributes)
    if text is not None:
        child.text = str(text)
    return child


def field_function(name, unit):
    """How a column names a field of the plugin and its unit (None: none)."""
    return f"[Plugin(avfields).{name}{{{unit or ''}}}]"


def add_column(columns, title, function, width):
    """A column, left aligned, at the end of a column set's `columns`."""
    column = element(columns, "Column")
    element(column, "Title", title)
    element(column, "FuncString", function)
    element(column, "Width", width)
    element(column, "Align", 0)


def write_configuration(folder, recorder, media, empty, screen):
    """doublecmd.xml that registers the stand-in as the only plugin of any
    kind and opens `media` on the left in the 23-field view, `empty` on the
    right. What it leaves out the host fills with its defaults."""
    root = ET.Element("doublecmd", host_version())
    position = element(element(root, "MainWindow"), "Position", Save="False")
    for tag, value in (("Left", 0), ("Top", 0), ("Width", screen[0]), ("Height", screen[1]),
                       ("PixelsPerInch", 96), ("Maximized", "False"), ("Splitter", 98)):
        element(position, tag, value)

    tabs = element(element(root, "Tabs"), "OpenedTabs")
    for side, path, columns_set in (("Left", media, "avfields"), ("Right", empty, "Default")):
        panel = element(tabs, side)
        element(panel, "ActiveTab", 0)
        view = element(element(panel, "Tab"), "FileView", Type="columns")
        entry = element(element(view, "History"), "Entry", Active="True")
        element(entry, "FileSource", Type="FileSystem")
        element(element(entry, "Paths"), "Path", path.rstrip("/") + "/", Filename="")
        element(element(view, "ColumnsView"), "ColumnsSet", columns_set)

    sets = element(root, "ColumnsSets")
    view = element(sets, "ColumnsSet", UseFrameCursor="False")
    element(view, "Name", "avfields")
    element(view, "CustomView", "False")
    element(view, "FileSystem", "<General>")
    columns = element(view, "Columns")
    add_column(columns, "name", "[DC().GETFILENAME{}]", NAME_WIDTH)
    for name, unit, title, width in COLUMNS:
        add_column(columns, title, field_function(name, unit), width)

    plugins = element(root, "Plugins")
    for kind in ("DsxPlugins", "WcxPlugins", "WfxPlugins", "WlxPlugins"):
        element(plugins, kind)
    plugin = element(element(plugins, "WdxPlugins"), "WdxPlugin")
    element(plugin, "Name", "avfields")
    element(plugin, "Path", recorder)
    element(plugin, "DetectString")

    ET.ElementTree(root).write(os.path.join(folder, "doublecmd.xml"), encoding="UTF-8",
                               xml_declaration=True)


def write_plain_configuration(folder, media, empty, screen, recorder=None):
    """doublecmd.xml as a new user has it: both panels in the host's own
    Default column set, and no content plugin registered unless `recorder`
    is given (registered in an earlier run, with no column of its own)."""
    write_configuration(folder, recorder or "", media, empty, screen)
    path = os.path.join(folder, "doublecmd.xml")
    tree = ET.parse(path)
    root = tree.getroot()
    for chosen in root.iter("ColumnsSet"):
        if chosen.text == "avfields":
            chosen.text = "Default"
    root.remove(root.find("ColumnsSets"))
    if recorder is None:
        listed = root.find("Plugins/WdxPlugins")
        for plugin in list(listed):
            listed.remove(plugin)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def saved_columns(folder, columns_set="Default"):
    """(title, function, width) of every column of a set in the host's saved
    configuration."""
    root = ET.parse(os.path.join(folder, "doublecmd.xml")).getroot()
    for view in root.iter("ColumnsSet"):
        if view.findtext("Name") == columns_set:
            return [(c.findtext("Title"), c.findtext("FuncString"), c.findtext("Width"))
                    for c in view.iter("Column")]
    return []


def registered_plugins(folder):
    """Every plugin module path that the host's saved configuration names."""
    root = ET.parse(os.path.join(folder, "doublecmd.xml")).getroot()
    plugins = root.find("Plugins")
    return [path.text for path in plugins.iter("Path")] if plugins is not None else []


