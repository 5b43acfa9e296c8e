#!/usr/bin/env python3
"""Turns one run of avfields-bench (its JSON output) and of avfields-rss into
the Markdown tables of docs/performance.md and the data of the listing chart.

usage: summarise.py RESULTS_DIR
reads bench.json, rss-plugin.json, rss-library.json and, when there,
bench-before.json (the same benchmarks run on an earlier module); writes
summary.md and listing-ratios.dat there and prints the summary.
"""
import json
import pathlib
import sys

LISTING_LIMIT = 1.02
HELD_LIMIT = 2.0


def runs(bench):
    """One row per benchmark: the median of its repetitions, or its only run."""
    chosen = {}
    for row in bench["benchmarks"]:
        name = row["run_name"]
        if row.get("run_type") == "aggregate":
            if row.get("aggregate_name") == "median":
                chosen[name] = row
        elif name not in chosen or chosen[name].get("run_type") != "aggregate":
            chosen.setdefault(name, row)
    return chosen


def base(name):
    """The benchmark's own name, without Google Benchmark's suffixes."""
    return "/".join(part for part in name.split("/")
                    if not part.startswith(("iterations:", "real_time", "repeats:")))


HELD_ORDER = ["number", "scaled", "time", "date", "string", "frame_size", "format_detail"]


def order(name):
    """Sort key: held requests by kind of field, everything else by name."""
    if name.startswith("held/"):
        kind = name[5:].split("/")[0]
        return (0, HELD_ORDER.index(kind) if kind in HELD_ORDER else len(HELD_ORDER), name)
    return (1, 0, name)


def chart_label(text):
    """The label as the chart's font can draw it: beyond Latin-1, a dot."""
    return "".join(c if ord(c) < 0x250 else "\u00b7" for c in text)


def main():
    folder = pathlib.Path(sys.argv[1])
    bench = json.loads((folder / "bench.json").read_text())
    # Random interleaving shuffles the rows: held requests in the order of
    # the kinds below, the rest by name.
    rows = dict(sorted(((base(name), row) for name, row in runs(bench).items()),
                       key=lambda item: order(item[0])))
    before_path = folder / "bench-before.json"
    before = {}
    if before_path.exists():
        before = {base(name): row
                  for name, row in runs(json.loads(before_path.read_text())).items()}
    context = bench["context"]
    out = []

    out.append("| | |\n|---|---|")
    out.append(f"| run | {context.get('date', '')} |")
    out.append(f"| processor | {context.get('num_cpus')} x {context.get('mhz_per_cpu')} MHz |")
    out.append(f"| host locale | {context.get('host_locale', '')} |")
    out.append(f"| repetitions (median shown) | "
               f"{next(iter(rows.values())).get('repetitions', 1)} |")
    out.append("")

    out.append("**Held-file requests** (the file already analysed; ns per request)\n")
    out.append("| field kind | plugin ns | library ns | ratio plugin / library |")
    out.append("|---|---:|---:|---:|")
    worst_held = 0.0
    for name, row in rows.items():
        if name.startswith("held/"):
            worst_held = max(worst_held, row["ratio"])
            out.append(f"| {name[5:]} | {row['plugin_ns']:.0f} | {row['library_ns']:.0f} | "
                       f"{row['ratio']:.2f} |")
    out.append("")

    out.append("**Listings** (a file switch and all 23 fields; µs per file)\n")
    if before:
        out.append("| sample | plugin µs | library µs | plugin's share | ratio | "
                   "ratio before the change |")
        out.append("|---|---:|---:|---:|---:|---:|")
    else:
        out.append("| sample | plugin µs | library µs | plugin's share | ratio |")
        out.append("|---|---:|---:|---:|---:|")
    chart = []
    worst_listing = 0.0
    for name, row in rows.items():
        if name.startswith("listing/"):
            sample = name[8:]
            worst_listing = max(worst_listing, row["ratio"])
            earlier = before.get(name, {}).get("ratio")
            chart.append((sample, row["ratio"], earlier))
            line = (f"| {sample} | {row['plugin_ns'] / 1e3:.0f} | "
                    f"{row['library_ns'] / 1e3:.0f} | {(row['ratio'] - 1) * 100:+.1f} % | "
                    f"{row['ratio']:.3f} |")
            if before:
                line += f" {earlier:.3f} |" if earlier else " |"
            out.append(line)
    out.append("")

    listing = rows.get("folder/plugin_vs_library")
    if listing:
        earlier = before.get("folder/plugin_vs_library", {}).get("ratio")
        chart.append((f"folder of {context.get('folder_files')}", listing["ratio"], earlier))
        if before and earlier:
            out.append(f"The folder's listing ratio plugin / library: {listing['ratio']:.3f} "
                       f"(before the change: {earlier:.3f}).\n")
        worst_listing = max(worst_listing, listing["ratio"])
        out.append(f"**A folder of {context.get('folder_files')} copies of the samples** "
                   f"(the command-line tools on the first {context.get('tool_files')})\n")
        out.append("| way | files / s | plugin's files / s ÷ these |")
        out.append("|---|---:|---:|")
        plugin = listing["plugin_files_per_s"]
        out.append(f"| plugin, 23 fields per file | {plugin:.0f} | |")
        out.append(f"| library called directly, same queries | "
                   f"{listing['library_files_per_s']:.0f} | {plugin / listing['library_files_per_s']:.3f} |")
        for tool, label in (("folder/mediainfo_cli", "`mediainfo FILE`, one process per file"),
                            ("folder/ffprobe",
                             "`ffprobe -v error -show_format -show_streams FILE`")):
            if tool in rows:
                rate = rows[tool]["files_per_s"]
                out.append(f"| {label} | {rate:.1f} | {plugin / rate:.1f} |")
        out.append("")

    numbered = sorted(((int(name.split("/")[1]), row) for name, row in rows.items()
                       if name.startswith("numbered/")), key=lambda item: item[0])
    if numbered:
        smallest, first = numbered[0]
        out.append("**Folders of numbered pictures** (IMG_00001.png, ...; every file listed "
                   "in turn, a file switch and all 23 fields; µs per file, and as a ratio to "
                   f"the folder of {smallest})\n")
        out.append("| pictures in the folder | plugin µs | ratio | "
                   "library, default options, µs | ratio |")
        out.append("|---:|---:|---:|---:|---:|")
        for size, row in numbered:
            out.append(f"| {size:,} | {row['plugin_ns'] / 1e3:.0f} | "
                       f"{row['plugin_ns'] / first['plugin_ns']:.2f} | "
                       f"{row['library_ns'] / 1e3:.0f} | "
                       f"{row['library_ns'] / first['library_ns']:.2f} |")
        out.append("")

    out.append("**Requests that return at once** (ns)\n")
    out.append("| request | ns |")
    out.append("|---|---:|")
    for name, label in (("request/delayed", "delayed (flag bit 0)"),
                        ("request/delayed_while_busy",
                         "delayed, while another thread lists files"),
                        ("request/field_out_of_range", "field index 23, file held")):
        if name in rows:
            row = rows[name]
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[row["time_unit"]]
            out.append(f"| {label} | {row['real_time'] * scale:.1f} |")
    out.append("")

    sides = {}
    for side in ("plugin", "library"):
        path = folder / f"rss-{side}.json"
        if path.exists():
            sides[side] = {m["switches"]: m["rss_kib"] for m in json.loads(path.read_text())["marks"]}
    if sides:
        out.append("**Resident memory** of the host process (MiB; a switch lists all fields "
                   "of the next file)\n")
        out.append("| side | after set-up | after 100 switches | after 10,000 switches |")
        out.append("|---|---:|---:|---:|")
        for side, marks in sides.items():
            label = "plugin" if side == "plugin" else "library called directly"
            out.append(f"| {label} | {marks[0] / 1024:.1f} | {marks[100] / 1024:.1f} | "
                       f"{marks[10000] / 1024:.1f} |")
        out.append("")

    out.append(f"Highest listing ratio: {worst_listing:.3f} (limit {LISTING_LIMIT}); "
               f"highest held-request ratio: {worst_held:.2f} (limit {HELD_LIMIT}).")

    text = "\n".join(out) + "\n"
    (folder / "summary.md").write_text(text)
    with open(folder / "listing-ratios.dat", "w") as data:
        data.write("# sample ratio ratio-before\n")
        for label, ratio, earlier in chart:
            data.write(f"\"{chart_label(label)}\" {ratio:.4f} "
                       f"{earlier if earlier else float('nan'):.4f}\n")
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
