#!/usr/bin/python3
"""Turns the raw results of bench/run (bench/results/, not kept in git) into
docs/benchmarks.md, docs/benchmarks.png and the summaries in docs/benchmarks/,
which are kept, so that a later run can be compared with them.

The page's text is bench/benchmarks.md.in, a string.Template: ${name} is a
figure or table that render() fills in, $$ a dollar sign.

usage: report.py RESULTS_DIR CALLGRIND_DIR DOCS_DIR
"""
import glob
import json
import os
import re
import statistics
import string
import subprocess
import sys

import benchpage

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "benchmarks.md.in")
SCENARIOS = [
    ("pg-scram", "scram-sha-256 (QV_PG, user qvuser)"),
    ("pg-trust", "trust (QV_PG, user qvtrust)"),
    ("sqlite", "SQLite (QV_SQLITE, DB_SYSTEM ACCESS, no server)"),
]
SIZES = ["1K", "1M", "10M", "100M"]
TARGET = 1.02

OWN = "own code"
RUNTIME = "C++ runtime (libstdc++, libgcc_s, libm)"
ODBC = "unixODBC (libodbc, libodbcinst, libltdl)"
DRIVER = "driver and its libraries (psqlodbc/sqliteodbc, libpq, libcrypto, ...)"
LOADER = "dynamic loader (ld.so)"
LIBC = "libc"
COMPONENTS = [OWN, RUNTIME, ODBC, DRIVER, LOADER, LIBC]

# How the tool reaches libodbcinst and the C++ runtime, as readelf found it
# in the run, decides two sentences of the page.
ODBCINST_LINKED = ("`libodbcinst` is among the linked libraries, so every later symbol lookup, the driver's "
                   "libraries included, also searches it. ")
ODBCINST_LOADED = ("`libodbcinst` is not among them: the tool loads it at run time on its own (`dlopen` with "
                   "`RTLD_LOCAL`), only to ask where the configuration files are, so that it joins no symbol lookup "
                   "of the driver's; the tool reads the source's and its driver's sections itself, and that reading "
                   "is part of *own code*. ")
RUNTIME_STATIC = "The C++ runtime is linked into the tool, so it costs the loader nothing."


def scenarios(machine):
    """(name, title) of each scenario; the PostgreSQL ones name the server."""
    pg = f"PostgreSQL {machine['postgresql_major']}"
    return [(s, f"{pg}, {title}" if s.startswith("pg-") else title) for s, title in SCENARIOS]


def read_tsv_rows(path):
    """The rows of a tab-separated file after its head line."""
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in list(f)[1:]]


# --- wall time ------------------------------------------------------------

def pooled_times(res, scenario):
    """Times of all rounds per command, each round's median, and CPU times."""
    times, rounds, cpu = {}, {}, {}
    order = []
    for path in sorted(glob.glob(os.path.join(res, "hyperfine", f"{scenario}-r*.json"))):
        with open(path) as f:
            results = json.load(f)["results"]
        for r in results:
            name = r["command"]
            if name not in times:
                times[name], rounds[name], cpu[name] = [], [], []
                order.append(name)
            times[name].extend(t * 1000.0 for t in r["times"])
            rounds[name].append(r["median"] * 1000.0)
            cpu[name].append((r["user"] + r["system"]) * 1000.0)
    return order, times, rounds, cpu


def quartiles(xs):
    q = statistics.quantiles(xs, n=4, method="inclusive")
    return q[0], statistics.median(xs), q[2]


def round_ratios(a, b):
    """Per-round ratios of medians; load that comes and goes shows as spread."""
    return [x / y for x, y in zip(a, b)]


# --- instructions ---------------------------------------------------------

def read_instructions(res):
    """(scenario, command) -> the total Ir of each callgrind run."""
    ir = {}
    for s, name, _rep, count in read_tsv_rows(os.path.join(res, "instructions.tsv")):
        ir.setdefault((s, name), []).append(int(count))
    return ir


def median_ir(ir, s, name):
    v = ir.get((s, name))
    return int(statistics.median(v)) if v else None


LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*?)(?:\s+\[([^\]]*)\])?\s*$")


def annotate_rows(path):
    """(Ir, file:function, object) rows of a callgrind_annotate listing."""
    rows = []
    started = False
    with open(path, errors="replace") as f:
        for line in f:
            if "file:function" in line:
                started = True
                continue
            if not started:
                continue
            if line.startswith("--") and rows:
                break  # the source annotation that may follow is not per function
            m = LINE.match(line)
            if m:
                rows.append((int(m.group(1).replace(",", "")), m.group(2), m.group(3) or ""))
    # The listing leaves out the object for code of a function that was
    # inlined from another file; it is the object the function lives in.
    where = {function_name(fn): obj for _ir, fn, obj in rows if obj}
    return [(ir, fn, obj or where.get(function_name(fn), "")) for ir, fn, obj in rows]


def dedupe(rows):
    """Drops an inclusive row that repeats the one before under another file
    name (code of one function that callgrind saw under two source paths)."""
    out = []
    for r in rows:
        if out and function_name(out[-1][1]) == function_name(r[1]) and abs(out[-1][0] - r[0]) <= 0.001 * r[0]:
            continue
        out.append(r)
    return out


def function_name(fileloc):
    return fileloc.split(":", 1)[1] if ":" in fileloc else fileloc


def component(obj):
    base = os.path.basename(obj)
    if base in ("norvalix", "odbc_floor"):
        return OWN
    if base.startswith(("libstdc++", "libgcc_s", "libm.so")):
        return RUNTIME
    if base.startswith(("libodbc.so", "libodbcinst", "libltdl")):
        return ODBC
    if base.startswith("ld-linux"):
        return LOADER
    if base.startswith("libc.so"):
        return LIBC
    return DRIVER


def by_component(path):
    out = {c: 0 for c in COMPONENTS}
    for ir, _fn, obj in annotate_rows(path):
        out[component(obj)] += ir
    return out


def by_function(path):
    out = {}
    for ir, fn, obj in annotate_rows(path):
        key = f"{function_name(fn)} [{os.path.basename(obj)}]"
        out[key] = out.get(key, 0) + ir
    return out


def inclusive_of(path, name):
    for ir, fn, _obj in annotate_rows(path):
        if function_name(fn) == name:
            return ir
    return 0


def sleep_calls(out_file):
    """Calls to any *nanosleep function recorded in a callgrind out file."""
    names = {}
    current = None
    per_name = {}
    with open(out_file, errors="replace") as f:
        for line in f:
            if line.startswith("cfn="):
                m = re.match(r"cfn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if m:
                    if m.group(2):
                        names[m.group(1)] = m.group(2)
                    current = names.get(m.group(1), "")
                else:
                    current = line[4:].strip()
            elif line.startswith("fn="):
                m = re.match(r"fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if m and m.group(2):
                    names[m.group(1)] = m.group(2)
            elif line.startswith("calls=") and current is not None:
                if "nanosleep" in current:
                    per_name[current] = per_name.get(current, 0) + int(line.split("=")[1].split()[0])
                current = None
    return max(per_name.values(), default=0)


def cg_file(cg, s, name, ext):
    return os.path.join(cg, f"{s}-{name.replace(' ', '_')}.1.{ext}")


# --- collect --------------------------------------------------------------

def time_rows(res, ir, scenario_names):
    """One dict per scenario and command: wall, CPU and instructions, each
    also as a ratio to the ODBC floor's."""
    summary = []
    for s in scenario_names:
        order, times, rounds, cpu = pooled_times(res, s)
        floor_med = statistics.median(times["odbc-floor"])
        floor_cpu = statistics.mean(cpu["odbc-floor"])
        floor_ir = median_ir(ir, s, "odbc-floor")
        for name in order:
            q1, med, q3 = quartiles(times[name])
            rr = round_ratios(rounds[name], rounds["odbc-floor"])
            count = median_ir(ir, s, name)
            c = statistics.mean(cpu[name])
            summary.append(dict(s=s, name=name, med=med, q1=q1, q3=q3, n=len(times[name]), ratio=med / floor_med,
                                lo=min(rr), hi=max(rr), cpu=c, cpu_ratio=c / floor_cpu,
                                ir=count, ir_ratio=(count / floor_ir) if count else None))
    return summary


def find(summary, s, name):
    for r in summary:
        if r["s"] == s and r["name"] == name:
            return r
    return None


def write_summary(path, summary):
    with open(path, "w") as f:
        f.write("scenario\tcommand\tmedian_ms\tq1_ms\tq3_ms\truns\ttime_ratio\tround_ratio_min\tround_ratio_max\t"
                "cpu_ms\tcpu_ratio\tinstructions\tinstr_ratio\n")
        for r in summary:
            f.write(f"{r['s']}\t{r['name']}\t{r['med']:.3f}\t{r['q1']:.3f}\t{r['q3']:.3f}\t{r['n']}\t"
                    f"{r['ratio']:.4f}\t{r['lo']:.4f}\t{r['hi']:.4f}\t{r['cpu']:.3f}\t{r['cpu_ratio']:.4f}\t"
                    f"{r['ir']}\t{r['ir_ratio']:.4f}\n")


def profile(cg, s):
    """The tool's instructions against the ODBC floor's in scenario s: by
    component, by function, the loader's share, and its sleep calls."""
    nv_incl, nv_excl = cg_file(cg, s, "norvalix", "incl"), cg_file(cg, s, "norvalix", "excl")
    fl_incl, fl_excl = cg_file(cg, s, "odbc-floor", "incl"), cg_file(cg, s, "odbc-floor", "excl")
    fn_nv, fn_fl = by_function(nv_excl), by_function(fl_excl)
    # Ties by name, so that two reports of the same run list the same rows.
    deltas = sorted(((fn_nv.get(k, 0) - fn_fl.get(k, 0), k) for k in set(fn_nv) | set(fn_fl)),
                    key=lambda d: (-abs(d[0]), d[1]))
    return dict(comp_nv=by_component(nv_excl), comp_fl=by_component(fl_excl), deltas=deltas,
                top=dedupe(annotate_rows(nv_incl))[:25],
                dl_start_nv=inclusive_of(nv_incl, "_dl_start"), dl_start_fl=inclusive_of(fl_incl, "_dl_start"),
                reloc_nv=inclusive_of(nv_incl, "_dl_relocate_object"),
                reloc_fl=inclusive_of(fl_incl, "_dl_relocate_object"),
                sleeps=sleep_calls(cg_file(cg, s, "norvalix", "out")),
                sleeps_floor=sleep_calls(cg_file(cg, s, "odbc-floor", "out")))


def write_listing(path, s, p, total):
    """The per-function listing of the tool in scenario s, for bench/results/."""
    with open(path, "w") as f:
        f.write(f"callgrind_annotate --inclusive=yes of norvalix, {s}: top 25 (total {total:,} Ir)\n\n")
        for ir, fn, obj in p["top"]:
            f.write(f"{ir:>14,}  {fn} [{obj}]\n")
        f.write("\nexclusive Ir by component: norvalix, odbc-floor, difference\n\n")
        for c in COMPONENTS:
            f.write(f"{p['comp_nv'][c]:>14,} {p['comp_fl'][c]:>14,} {p['comp_nv'][c] - p['comp_fl'][c]:>+12,}  {c}\n")
        f.write("\nlargest differences in exclusive Ir per function (norvalix - odbc-floor)\n\n")
        for d, k in p["deltas"][:25]:
            f.write(f"{d:>+12,}  {k}\n")


def sleeps_of(profiles, key):
    """The most sleep calls of one command (key "sleeps": the tool's,
    "sleeps_floor": the ODBC floor's) in any scenario."""
    return max(p[key] for p in profiles.values())


def read_pauses(res):
    with open(os.path.join(res, "pauses.tsv")) as f:
        return dict(line.rstrip("\n").split("\t") for line in f)


def size_rows(res):
    """Per settings-file size: precise times from hyperfine, peak RSS from
    /usr/bin/time, and the cost per MB above the smallest file."""
    rss, nbytes = {}, {}
    for label, b, _run, _secs, kb in read_tsv_rows(os.path.join(res, "filesize.tsv")):
        rss.setdefault(label, []).append(int(kb))
        nbytes[label] = int(b)
    sizes = []
    for label in SIZES:
        with open(os.path.join(res, "hyperfine", f"size-{label}.json")) as f:
            r = json.load(f)["results"][0]
        ts = [t * 1000.0 for t in r["times"]]
        sizes.append(dict(label=label, bytes=nbytes[label], med=statistics.median(ts), n=len(ts),
                          rss_max=max(rss[label]), rss_min=min(rss[label])))
    base = sizes[0]
    for z in sizes[1:]:
        mb = (z["bytes"] - base["bytes"]) / 1048576.0
        z["ms_per_mb"] = (z["med"] - base["med"]) / mb
    return sizes


def write_sizes(path, sizes):
    with open(path, "w") as f:
        f.write("label\tbytes\tmedian_ms\truns\tmax_rss_kb\tms_per_mb_above_1K\n")
        for z in sizes:
            f.write(f"{z['label']}\t{z['bytes']}\t{z['med']:.2f}\t{z['n']}\t{z['rss_max']}\t"
                    f"{z.get('ms_per_mb', float('nan')):.2f}\n")


# --- targets --------------------------------------------------------------

def targets(scenario_names, summary, sleeps, trace_sleeps, trace_s, sizes):
    """(what, ok, detail) of every target."""
    out = []
    for s in scenario_names:
        r = find(summary, s, "norvalix")
        out.append((f"{s}: instructions norvalix / ODBC floor <= {TARGET}", r["ir_ratio"] <= TARGET,
                    f"{r['ir_ratio']:.3f}"))
        out.append((f"{s}: median wall time norvalix / ODBC floor <= {TARGET}", r["ratio"] <= TARGET,
                    f"{r['ratio']:.3f} (rounds {r['lo']:.3f} to {r['hi']:.3f}; CPU time {r['cpu_ratio']:.3f})"))
    for s in scenario_names:
        r, i = find(summary, s, "norvalix"), find(summary, s, "isql -b")
        out.append((f"{s}: faster than isql -b on the same DSN", r["med"] < i["med"],
                    f"{r['med']:.2f} ms vs {i['med']:.2f} ms median; {r['ir'] / i['ir']:.3f}x isql's instructions"))
    out.append(("no pause in a normal run", sleeps == 0,
                f"{sleeps} sleep calls in the normal runs (pg-scram, pg-trust, sqlite); {trace_sleeps} in a /D run, "
                f"which takes {trace_s} s against {find(summary, 'sqlite', 'norvalix')['med']:.1f} ms"))
    rss_growth = sizes[-1]["rss_max"] - sizes[0]["rss_max"]
    out.append(("memory flat in the settings-file size", rss_growth <= 1024,
                f"peak RSS {sizes[0]['rss_max']} KB at 1 KB, {sizes[-1]['rss_max']} KB at 100 MB ({rss_growth:+d} KB)"))
    m10, m100 = sizes[2]["ms_per_mb"], sizes[3]["ms_per_mb"]
    # Linear: the cost per MB does not grow with the size (noise allows 25%).
    out.append(("time linear in the settings-file size", 0.6 <= m100 / m10 <= 1.25,
                f"{m10:.1f} ms/MB at 10 MB, {m100:.1f} ms/MB at 100 MB (above the 1 KB run)"))
    return out


# --- plot -----------------------------------------------------------------

def plot(png, work, titled, summary, sizes):
    """Draws png with gnuplot; its data and script go to the directory work."""
    gp = []
    for s, _title in titled:
        with open(os.path.join(work, f"plot-{s}.dat"), "w") as f:
            for r in [x for x in summary if x["s"] == s]:
                f.write(f"\"{r['name']}\" {r['med']:.3f} {r['q1']:.3f} {r['q3']:.3f} {r['ratio']:.3f}\n")
    with open(os.path.join(work, "plot-size.dat"), "w") as f:
        for z in sizes:
            f.write(f"{z['bytes']} {z['med']:.3f} {z['rss_max'] / 1024.0:.3f} \"{z['label']}\"\n")
    gp.append(f"set terminal pngcairo size 1400,1000 font 'Sans,10' noenhanced\nset output '{png}'")
    gp.append("set multiplot layout 2,2 title 'norvalix benchmarks (median wall time, bars: interquartile range; "
              "label: ratio to the ODBC floor)'")
    gp.append("set style fill solid 0.6 border -1\nset boxwidth 0.6\nset grid ytics\nset yrange [0:*]\n"
              "set ylabel 'ms'\nunset key")
    for s, title in titled:
        dat = os.path.join(work, f"plot-{s}.dat")
        gp.append(f"set title '{title}'\n"
                  f"plot '{dat}' using 0:2:xtic(1) with boxes lc rgb '#4a7ebb', "
                  f"'' using 0:2:3:4 with yerrorbars lc rgb 'black' pt -1, "
                  f"'' using 0:4:(sprintf('%.2fx', $5)) with labels offset 0,1")
    dat = os.path.join(work, "plot-size.dat")
    gp.append("set title 'Settings file size (settings at the end, QV_SQLITE)'\nset logscale x\nset logscale y\n"
              "set xtics ('1 KB' 1024, '1 MB' 1048576, '10 MB' 10485760, '100 MB' 104857600)\n"
              "set xrange [500:200000000]\n"
              "set xlabel 'settings file size'\nset ylabel 'median wall time (ms)'\nset y2label 'peak RSS (MiB)'\n"
              "set y2range [0:*]\nset y2tics\nset ytics nomirror\nset key bottom right\nset yrange [*:*]\n"
              f"plot '{dat}' using 1:2 with linespoints pt 7 lw 2 title 'time (ms, log)', "
              f"'' using 1:3 axes x1y2 with linespoints pt 5 lw 2 title 'peak RSS (MiB)'")
    gp.append("unset multiplot")
    gpfile = os.path.join(work, "plot.gp")
    with open(gpfile, "w") as f:
        f.write("\n".join(gp) + "\n")
    subprocess.run(["gnuplot", gpfile], check=True)


# --- the page -------------------------------------------------------------

def mb(ir):
    return f"{ir / 1e6:.2f} M"


def signed_mb(ir):
    return f"{ir / 1e6:+.2f} M"


def scenario_table(title, rows):
    out = [f"## {title}\n",
           "| Command | Median ms | IQR ms | Runs | Time / ODBC floor | per round | CPU ms | CPU / floor "
           "| Instructions | Instr. / ODBC floor |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        rr = "" if r["name"] == "odbc-floor" else f"{r['lo']:.2f}–{r['hi']:.2f}"
        out.append(f"| {r['name']} | {r['med']:.2f} | {r['q1']:.2f}–{r['q3']:.2f} | {r['n']} | "
                   f"{r['ratio']:.3f} | {rr} | {r['cpu']:.2f} | {r['cpu_ratio']:.3f} | {mb(r['ir'])} | "
                   f"{r['ir_ratio']:.3f} |")
    return "\n".join(out)


def size_table_rows(sizes):
    out = []
    for z in sizes:
        per = f"{z['ms_per_mb']:.1f}" if "ms_per_mb" in z else "–"
        out.append(f"| {z['label']} | {z['bytes']:,} | {z['med']:.1f} | {z['n']} | {z['rss_max']} | {per} |")
    return "\n".join(out)


def profile_block(s, p, tot_nv, tot_fl):
    diff = tot_nv - tot_fl
    loader = p["comp_nv"][LOADER] - p["comp_fl"][LOADER]
    out = [f"**{s}** (norvalix {mb(tot_nv)}, ODBC floor {mb(tot_fl)}, difference {signed_mb(diff)})\n",
           "| Component | norvalix | share | ODBC floor | difference |",
           "|---|---:|---:|---:|---:|"]
    for c in COMPONENTS:
        out.append(f"| {c} | {mb(p['comp_nv'][c])} | {100.0 * p['comp_nv'][c] / tot_nv:.1f}% | "
                   f"{mb(p['comp_fl'][c])} | {signed_mb(p['comp_nv'][c] - p['comp_fl'][c])} |")
    out.append("")
    out.append(f"Of the difference of {mb(diff)}: the dynamic loader {signed_mb(loader)}, everything else "
               f"{signed_mb(diff - loader)}.\n")
    out.append(f"Inclusive: start-up linking (`_dl_start`) {mb(p['dl_start_nv'])} against {mb(p['dl_start_fl'])}; "
               f"all relocation (`_dl_relocate_object`, start-up and driver load) {mb(p['reloc_nv'])} against "
               f"{mb(p['reloc_fl'])}.")
    return "\n".join(out)


def render(template, machine, root, titled, summary, ir, profiles, sizes, verdicts, pauses, trace_sleeps):
    """The page: the template with the machine's facts under their names in
    machine.txt and the figures of the run."""
    nv = machine["norvalix"]
    needed = machine.get("norvalix_needed", "").split()
    sq = profiles["sqlite"]
    values = dict(machine)
    values.update(
        targets="\n".join(f"| {what} | {benchpage.verdict(ok)} | {detail} |" for what, ok, detail in verdicts),
        norvalix_path=os.path.relpath(nv, root) if nv.startswith(root + "/") else nv,
        scenario_tables="\n\n".join(scenario_table(title, [r for r in summary if r["s"] == s]) for s, title in titled),
        size_rows=size_table_rows(sizes),
        ms_per_mb=f"{sizes[-1]['ms_per_mb']:.1f}",
        mb_per_s=f"{4000.0 / sizes[-1]['ms_per_mb']:.0f}",
        sleeps=sleeps_of(profiles, "sleeps"),
        sleeps_floor=sleeps_of(profiles, "sleeps_floor"),
        trace_sleeps=trace_sleeps,
        trace_s=pauses["trace_s"],
        sqlite_ms=f"{find(summary, 'sqlite', 'norvalix')['med']:.1f}",
        profiles="\n\n".join(profile_block(s, profiles[s], median_ir(ir, s, "norvalix"), median_ir(ir, s, "odbc-floor"))
                             for s, _title in titled),
        needed=", ".join(f"`{n}`" for n in needed) or "nothing",
        odbcinst=ODBCINST_LINKED if any(n.startswith("libodbcinst") for n in needed) else ODBCINST_LOADED,
        sqlite_odbc_more=f"{(sq['comp_nv'][ODBC] - sq['comp_fl'][ODBC]) / 1e6:+.2f}",
        sqlite_own=f"{sq['comp_nv'][OWN] / 1e6:.2f}",
        runtime=RUNTIME_STATIC if machine.get("norvalix_libstdcxx") == "static" else "",
    )
    # substitute, not safe_substitute: a name the run does not give is an error.
    return string.Template(template).substitute(values)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    res, cg, docs = argv[1:4]
    summary_dir = os.path.join(docs, "benchmarks")
    os.makedirs(summary_dir, exist_ok=True)
    with open(os.path.join(res, "machine.txt")) as src, open(os.path.join(summary_dir, "machine.txt"), "w") as dst:
        dst.write(src.read())
    machine = benchpage.read_machine(os.path.join(res, "machine.txt"))
    titled = scenarios(machine)
    names = [s for s, _title in titled]

    ir = read_instructions(res)
    summary = time_rows(res, ir, names)
    write_summary(os.path.join(summary_dir, "summary.tsv"), summary)
    profiles = {s: profile(cg, s) for s in names}
    for s in names:
        write_listing(os.path.join(res, f"callgrind-{s}-norvalix.txt"), s, profiles[s], median_ir(ir, s, "norvalix"))
    trace_sleeps = sleep_calls(os.path.join(cg, "sqlite-norvalix-trace.out"))
    pauses = read_pauses(res)
    sizes = size_rows(res)
    write_sizes(os.path.join(summary_dir, "filesize.tsv"), sizes)

    verdicts = targets(names, summary, sleeps_of(profiles, "sleeps"), trace_sleeps, pauses["trace_s"], sizes)
    plot(os.path.join(docs, "benchmarks.png"), cg, titled, summary, sizes)

    with open(TEMPLATE) as f:
        template = f.read()
    root = os.path.dirname(os.path.abspath(docs))
    page = render(template, machine, root, titled, summary, ir, profiles, sizes, verdicts, pauses, trace_sleeps)
    # The sections of bench/plugin and bench/network are their own; they stay,
    # in their order, when the rest is written anew.
    doc = os.path.join(docs, "benchmarks.md")
    page += "".join("\n" + kept for kept in benchpage.owned_sections(doc))
    with open(doc, "w") as f:
        f.write(page)
    benchpage.print_targets(verdicts)


if __name__ == "__main__":
    main(sys.argv)
