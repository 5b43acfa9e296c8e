#!/usr/bin/env python3
"""The plugin in the real Double Commander.

Starts Debian's doublecmd-gtk under Xvfb with a configuration of its own
that lists this plugin alone, opens a folder of the sample media in a view
whose columns are all 23 fields (six of them in a unit), and checks, from
what the recording stand-in module logged of every call and answer, that
every field of every file was asked and answered with the type and value
that the command-line host gets from the same module, that no other plugin
module was loaded, that the host neither crashed nor hung, and that closing
it unloaded the plugin and the real module. Saves a screenshot of the view.
Every wait is bounded; the script stops by itself.

Then the routes a user takes through the options dialog, each in a host of
its own that starts with no column of the plugin, driven by keys and clicks:
the plugin added in Plugins WDX (unless an earlier run registered it), a
duration column added in Custom columns through the "+" menu of its field
contents, Save, OK. Each checks that every visible file is then answered as
the command-line host answers, again after a refresh (Ctrl+R), that the
host's set-ups and unloadings of the plugin balance, and saves a screenshot
of the view after the refresh (and one at a failure).

Then a folder shown again (how often the library opens its files on each
visit) and, with --hangs, the samples with files on which the library loops
for ever (every good file answered, the host still quits, no worker left),
and the host run as user nobody on the samples and files it may not read (a
copy of mode 000, one of root's of mode 600, a folder it may not enter):
those answered -2 on every cell, the rest as the command-line host answers,
a clean exit, no worker left.

Where each step is: host_session.py (Xvfb, the host process, its versions,
a run's work folder), host_config.py (the configuration given and read
back), views.py (the view of all fields, the folder shown again, the files
that hang, the host as an ordinary user), routes.py (the options dialog's routes), checks.py (the
command-line host's answers, the call log and the strace log judged). This
file holds the options and the order of the runs.

Usage: run_test.py --module avfields.wdx --recorder stage/recorder/avfields.wdx
                   --host avfields-host --media tests/media [--screenshot PNG]
                   [--routes apply,ok,registered|none] [--shots DIR]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from checks import Checks
from host_session import Failure, Session, add_common_arguments, end_run, host_version, run_failed
from routes import ROUTES, run_route
from views import run_all_fields, run_hanging, run_revisit, run_unprivileged


def main():
    if sys.argv[1:] == ["--host-versions"]:
        # For tools/run-doublecmd-test: the versions, learnt once for both
        # scripts, as the last line.
        print(json.dumps(host_version()))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_common_arguments(parser)
    parser.add_argument("--screenshot", help="where to save a PNG of the view")
    parser.add_argument("--routes", default=",".join(ROUTES),
                        help="the options-dialog routes to run after the view of all fields, "
                             "comma-separated, of: " + "; ".join(
                                 f"{k} ({v})" for k, v in ROUTES.items()) + "; or none")
    parser.add_argument("--revisit-expect-no-open", action="store_true",
                        help="a folder shown again must not open its media files again "
                             "(the counts are printed either way)")
    parser.add_argument("--no-revisit", action="store_true",
                        help="leave out the count of opens on a folder shown again")
    parser.add_argument("--hangs", nargs="*", default=[],
                        help="files on which the library loops for ever: shown with the "
                             "samples in a view of their own")
    parser.add_argument("--no-unprivileged", action="store_true",
                        help="leave out the host run as an ordinary user on files it may "
                             "not read")
    parser.add_argument("--trace", action="store_true",
                        help="screenshots of the routes' steps in their work folders (kept)")
    parser.add_argument("--shots", help="where the routes' screenshots go (default: the "
                                        "screenshot's folder, else the work folder)")
    args = parser.parse_args()
    routes = [] if args.routes == "none" else args.routes.split(",")
    unknown = [r for r in routes if r not in ROUTES]
    if unknown:
        parser.error(f"unknown route {unknown[0]}")
    module, recorder, host = (os.path.abspath(p) for p in (args.module, args.recorder, args.host))

    check = Checks()
    results = check.results

    work = tempfile.mkdtemp(prefix="avfields-doublecmd-")
    session = Session(work)
    status = 1
    try:
        files, columns, reference = run_all_fields(args, session, work, module, recorder, host,
                                                   check)
        session.end()

        shots = args.shots or (os.path.dirname(os.path.abspath(args.screenshot))
                               if args.screenshot else work)
        if routes:
            os.makedirs(shots, exist_ok=True)
        for name in routes:
            run_route(name, args, module, recorder, reference, files, check, shots)
        if not args.no_revisit:
            run_revisit(args, module, recorder, files, columns, check,
                        args.revisit_expect_no_open)
        if args.hangs:
            run_hanging(args, module, recorder, host, check)
        if not args.no_unprivileged:
            run_unprivileged(args, module, recorder, host, check)
        status = 0 if all(results) else 1
    except (Failure, subprocess.TimeoutExpired) as error:
        run_failed(check, error)
    finally:
        end_run(session, work, status, args.keep)
    failed = results.count(False)
    print(f"doublecmd: {results.count(True)} passed, {failed} failed")
    return status


if __name__ == "__main__":
    sys.exit(main())
