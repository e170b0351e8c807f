#!/usr/bin/python3
"""Turns the raw results of bench/run (bench/results/, not kept in git) into
docs/benchmarks.md, docs/benchmarks.png and the summaries in docs/benchmarks/,
which are kept, so that a later run can be compared with them.

usage: report.py RESULTS_DIR CALLGRIND_DIR DOCS_DIR
"""
import glob
import json
import os
import re
import statistics
import subprocess
import sys

RES, CG, DOCS = sys.argv[1:4]
SCENARIOS = [
    ("pg-scram", "scram-sha-256 (QV_PG, user qvuser)"),
    ("pg-trust", "trust (QV_PG, user qvtrust)"),
    ("sqlite", "SQLite (QV_SQLITE, DB_SYSTEM ACCESS, no server)"),
]
TARGET = 1.02


def read_kv(path):
    out = {}
    for line in open(path):
        k, _, v = line.rstrip("\n").partition("=")
        out[k] = v
    return out


M = read_kv(os.path.join(RES, "machine.txt"))
SUMMARY = os.path.join(DOCS, "benchmarks")
os.makedirs(SUMMARY, exist_ok=True)
with open(os.path.join(SUMMARY, "machine.txt"), "w") as f:
    f.write(open(os.path.join(RES, "machine.txt")).read())
PG = f"PostgreSQL {M['postgresql_major']}"
SCENARIOS = [(s, f"{PG}, {title}" if s.startswith("pg-") else title) for s, title in SCENARIOS]


# --- wall time ------------------------------------------------------------

def pooled_times(scenario):
    """Times of all rounds per command, each round's median, and CPU times."""
    times, rounds, cpu = {}, {}, {}
    order = []
    for f in sorted(glob.glob(os.path.join(RES, "hyperfine", f"{scenario}-r*.json"))):
        for r in json.load(open(f))["results"]:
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

IR = {}
for line in list(open(os.path.join(RES, "instructions.tsv")))[1:]:
    s, name, _rep, ir = line.rstrip("\n").split("\t")
    IR.setdefault((s, name), []).append(int(ir))


def ir_of(s, name):
    v = IR.get((s, name))
    return int(statistics.median(v)) if v else None


LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*?)(?:\s+\[([^\]]*)\])?\s*$")


def annotate_rows(path):
    """(Ir, file:function, object) rows of a callgrind_annotate listing."""
    rows = []
    started = False
    for line in open(path, errors="replace"):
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
        return "own code"
    if base.startswith(("libstdc++", "libgcc_s", "libm.so")):
        return "C++ runtime (libstdc++, libgcc_s, libm)"
    if base.startswith(("libodbc.so", "libodbcinst", "libltdl")):
        return "unixODBC (libodbc, libodbcinst, libltdl)"
    if base.startswith("ld-linux"):
        return "dynamic loader (ld.so)"
    if base.startswith("libc.so"):
        return "libc"
    return "driver and its libraries (psqlodbc/sqliteodbc, libpq, libcrypto, ...)"


COMPONENTS = [
    "own code",
    "C++ runtime (libstdc++, libgcc_s, libm)",
    "unixODBC (libodbc, libodbcinst, libltdl)",
    "driver and its libraries (psqlodbc/sqliteodbc, libpq, libcrypto, ...)",
    "dynamic loader (ld.so)",
    "libc",
]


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
    for line in open(out_file, errors="replace"):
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


def cg_file(s, name, ext):
    return os.path.join(CG, f"{s}-{name.replace(' ', '_')}.1.{ext}")


# --- collect --------------------------------------------------------------

summary = []  # dicts
times_by = {}
for s, _title in SCENARIOS:
    order, times, rounds, cpu = pooled_times(s)
    times_by[s] = times
    floor_med = statistics.median(times["odbc-floor"])
    floor_cpu = statistics.mean(cpu["odbc-floor"])
    floor_ir = ir_of(s, "odbc-floor")
    for name in order:
        q1, med, q3 = quartiles(times[name])
        rr = round_ratios(rounds[name], rounds["odbc-floor"])
        ir = ir_of(s, name)
        c = statistics.mean(cpu[name])
        summary.append(dict(s=s, name=name, med=med, q1=q1, q3=q3, n=len(times[name]), ratio=med / floor_med,
                            lo=min(rr), hi=max(rr), cpu=c, cpu_ratio=c / floor_cpu,
                            ir=ir, ir_ratio=(ir / floor_ir) if ir else None))

with open(os.path.join(SUMMARY, "summary.tsv"), "w") as f:
    f.write("scenario\tcommand\tmedian_ms\tq1_ms\tq3_ms\truns\ttime_ratio\tround_ratio_min\tround_ratio_max\t"
            "cpu_ms\tcpu_ratio\tinstructions\tinstr_ratio\n")
    for r in summary:
        f.write(f"{r['s']}\t{r['name']}\t{r['med']:.3f}\t{r['q1']:.3f}\t{r['q3']:.3f}\t{r['n']}\t{r['ratio']:.4f}\t"
                f"{r['lo']:.4f}\t{r['hi']:.4f}\t{r['cpu']:.3f}\t{r['cpu_ratio']:.4f}\t{r['ir']}\t{r['ir_ratio']:.4f}\n")


def row(s, name):
    for r in summary:
        if r["s"] == s and r["name"] == name:
            return r
    return None


# Per-function profile of the tool, against the ODBC floor.
profiles = {}
for s, _title in SCENARIOS:
    nv_incl, nv_excl = cg_file(s, "norvalix", "incl"), cg_file(s, "norvalix", "excl")
    fl_excl, fl_incl = cg_file(s, "odbc-floor", "excl"), cg_file(s, "odbc-floor", "incl")
    comp_nv, comp_fl = by_component(nv_excl), by_component(fl_excl)
    fn_nv, fn_fl = by_function(nv_excl), by_function(fl_excl)
    deltas = sorted(((fn_nv.get(k, 0) - fn_fl.get(k, 0), k) for k in set(fn_nv) | set(fn_fl)),
                    key=lambda d: -abs(d[0]))
    top = dedupe(annotate_rows(nv_incl))[:25]
    profiles[s] = dict(comp_nv=comp_nv, comp_fl=comp_fl, deltas=deltas[:15], top=top,
                       dl_start_nv=inclusive_of(nv_incl, "_dl_start"), dl_start_fl=inclusive_of(fl_incl, "_dl_start"),
                       reloc_nv=inclusive_of(nv_incl, "_dl_relocate_object"),
                       reloc_fl=inclusive_of(fl_incl, "_dl_relocate_object"),
                       sleeps=sleep_calls(cg_file(s, "norvalix", "out")),
                       sleeps_floor=sleep_calls(cg_file(s, "odbc-floor", "out")))
    total_nv = ir_of(s, "norvalix")
    with open(os.path.join(RES, f"callgrind-{s}-norvalix.txt"), "w") as f:
        f.write(f"callgrind_annotate --inclusive=yes of norvalix, {s}: top 25 (total {total_nv:,} Ir)\n\n")
        for ir, fn, obj in top:
            f.write(f"{ir:>14,}  {fn} [{obj}]\n")
        f.write("\nexclusive Ir by component: norvalix, odbc-floor, difference\n\n")
        for c in COMPONENTS:
            f.write(f"{comp_nv[c]:>14,} {comp_fl[c]:>14,} {comp_nv[c] - comp_fl[c]:>+12,}  {c}\n")
        f.write("\nlargest differences in exclusive Ir per function (norvalix - odbc-floor)\n\n")
        for d, k in deltas[:25]:
            f.write(f"{d:>+12,}  {k}\n")

trace_sleeps = sleep_calls(os.path.join(CG, "sqlite-norvalix-trace.out"))
pauses = {}
for line in open(os.path.join(RES, "pauses.tsv")):
    k, v = line.rstrip("\n").split("\t")
    pauses[k] = v

# Settings-file sizes: precise times from hyperfine, peak RSS from /usr/bin/time.
sizes = []
rss = {}
nbytes = {}
for line in list(open(os.path.join(RES, "filesize.tsv")))[1:]:
    label, b, _run, _secs, kb = line.rstrip("\n").split("\t")
    rss.setdefault(label, []).append(int(kb))
    nbytes[label] = int(b)
for label in ["1K", "1M", "10M", "100M"]:
    r = json.load(open(os.path.join(RES, "hyperfine", f"size-{label}.json")))["results"][0]
    ts = [t * 1000.0 for t in r["times"]]
    sizes.append(dict(label=label, bytes=nbytes[label], med=statistics.median(ts), n=len(ts),
                      rss_max=max(rss[label]), rss_min=min(rss[label])))
base = sizes[0]
for z in sizes[1:]:
    mb = (z["bytes"] - base["bytes"]) / 1048576.0
    z["ms_per_mb"] = (z["med"] - base["med"]) / mb
with open(os.path.join(SUMMARY, "filesize.tsv"), "w") as f:
    f.write("label\tbytes\tmedian_ms\truns\tmax_rss_kb\tms_per_mb_above_1K\n")
    for z in sizes:
        f.write(f"{z['label']}\t{z['bytes']}\t{z['med']:.2f}\t{z['n']}\t{z['rss_max']}\t"
                f"{z.get('ms_per_mb', float('nan')):.2f}\n")

# --- targets --------------------------------------------------------------

targets = []


def target(what, ok, detail):
    targets.append((what, ok, detail))


for s, _title in SCENARIOS:
    r = row(s, "norvalix")
    target(f"{s}: instructions norvalix / ODBC floor <= {TARGET}", r["ir_ratio"] <= TARGET, f"{r['ir_ratio']:.3f}")
    target(f"{s}: median wall time norvalix / ODBC floor <= {TARGET}", r["ratio"] <= TARGET,
           f"{r['ratio']:.3f} (rounds {r['lo']:.3f} to {r['hi']:.3f}; CPU time {r['cpu_ratio']:.3f})")
for s, _title in SCENARIOS:
    r, i = row(s, "norvalix"), row(s, "isql -b")
    target(f"{s}: faster than isql -b on the same DSN", r["med"] < i["med"],
           f"{r['med']:.2f} ms vs {i['med']:.2f} ms median; {r['ir'] / i['ir']:.3f}x isql's instructions")
sleeps_normal = max(p["sleeps"] for p in profiles.values())
target("no pause in a normal run", sleeps_normal == 0,
       f"{sleeps_normal} sleep calls in the normal runs (pg-scram, pg-trust, sqlite); {trace_sleeps} in a /D run, "
       f"which takes {pauses['trace_s']} s against {row('sqlite', 'norvalix')['med']:.1f} ms")
rss_growth = sizes[-1]["rss_max"] - sizes[0]["rss_max"]
target("memory flat in the settings-file size", rss_growth <= 1024,
       f"peak RSS {sizes[0]['rss_max']} KB at 1 KB, {sizes[-1]['rss_max']} KB at 100 MB ({rss_growth:+d} KB)")
m10, m100 = sizes[2]["ms_per_mb"], sizes[3]["ms_per_mb"]
# Linear: the cost per MB does not grow with the size (noise allows 25%).
target("time linear in the settings-file size", 0.6 <= m100 / m10 <= 1.25,
       f"{m10:.1f} ms/MB at 10 MB, {m100:.1f} ms/MB at 100 MB (above the 1 KB run)")

# --- plot -----------------------------------------------------------------

png = os.path.join(DOCS, "benchmarks.png")
os.makedirs(DOCS, exist_ok=True)
gp = []
for s, _title in SCENARIOS:
    with open(os.path.join(CG, f"plot-{s}.dat"), "w") as f:
        for r in [x for x in summary if x["s"] == s]:
            f.write(f"\"{r['name']}\" {r['med']:.3f} {r['q1']:.3f} {r['q3']:.3f} {r['ratio']:.3f}\n")
with open(os.path.join(CG, "plot-size.dat"), "w") as f:
    for z in sizes:
        f.write(f"{z['bytes']} {z['med']:.3f} {z['rss_max'] / 1024.0:.3f} \"{z['label']}\"\n")
gp.append(f"set terminal pngcairo size 1400,1000 font 'Sans,10' noenhanced\nset output '{png}'")
gp.append("set multiplot layout 2,2 title 'norvalix benchmarks (median wall time, bars: interquartile range; "
          "label: ratio to the ODBC floor)'")
gp.append("set style fill solid 0.6 border -1\nset boxwidth 0.6\nset grid ytics\nset yrange [0:*]\n"
          "set ylabel 'ms'\nunset key")
for s, title in SCENARIOS:
    dat = os.path.join(CG, f"plot-{s}.dat")
    gp.append(f"set title '{title}'\n"
              f"plot '{dat}' using 0:2:xtic(1) with boxes lc rgb '#4a7ebb', "
              f"'' using 0:2:3:4 with yerrorbars lc rgb 'black' pt -1, "
              f"'' using 0:4:(sprintf('%.2fx', $5)) with labels offset 0,1")
dat = os.path.join(CG, "plot-size.dat")
gp.append("set title 'Settings file size (settings at the end, QV_SQLITE)'\nset logscale x\nset logscale y\n"
          "set xtics ('1 KB' 1024, '1 MB' 1048576, '10 MB' 10485760, '100 MB' 104857600)\nset xrange [500:200000000]\n"
          "set xlabel 'settings file size'\nset ylabel 'median wall time (ms)'\nset y2label 'peak RSS (MiB)'\n"
          "set y2range [0:*]\nset y2tics\nset ytics nomirror\nset key bottom right\nset yrange [*:*]\n"
          f"plot '{dat}' using 1:2 with linespoints pt 7 lw 2 title 'time (ms, log)', "
          f"'' using 1:3 axes x1y2 with linespoints pt 5 lw 2 title 'peak RSS (MiB)'")
gp.append("unset multiplot")
gpfile = os.path.join(CG, "plot.gp")
open(gpfile, "w").write("\n".join(gp) + "\n")
subprocess.run(["gnuplot", gpfile], check=True)

# --- the document ---------------------------------------------------------


def mb(ir):
    return f"{ir / 1e6:.2f} M"


def yes(ok):
    return "**met**" if ok else "**missed**"


d = []
d.append("# NORVALIX benchmarks\n")
d.append("How long one check takes and how many instructions it executes, next to the least any ODBC client must do "
         "for the same value (the *ODBC floor*), the least a PostgreSQL client must do (the *libpq floor*), and "
         "unixODBC's `isql` and PostgreSQL's `psql`. Produced by `bench/run`, which leaves its raw data in "
         "`bench/results/` (not kept in git) and a summary of the figures in `docs/benchmarks/`. These figures "
         "are on loopback; the sections at the end are written by scripts of their own: the plugin over the tool "
         "(`bench/plugin`) and the check over a delayed network link (`bench/network`).\n")
d.append("Absolute times depend on the machine and on whatever else runs on it; **quote the ratios**, which compare "
         "commands measured in the same minutes on the same machine. Instruction counts (callgrind) hardly vary "
         "between runs and are the steadier measure of the client's own work; they do not include the server's.\n")

d.append("## Targets\n")
d.append("| Target | Result | Measured |\n|---|---|---|")
for what, ok, detail in targets:
    d.append(f"| {what} | {yes(ok)} | {detail} |")
d.append("")

d.append("## Machine and command\n")
d.append(f"- Command: `{M['command']}` (from the repository root, as root), {M['date']}")
d.append(f"- CPU: {M['cpu']}, {M['cores']} cores; {M['memory']} memory; {M['os']}, kernel {M['kernel']}")
root = os.path.dirname(os.path.abspath(DOCS))
nv_path = os.path.relpath(M["norvalix"], root) if M["norvalix"].startswith(root + "/") else M["norvalix"]
d.append(f"- norvalix: `{nv_path}`, "
         f"commit {M['norvalix_commit']}, RelWithDebInfo, libstdc++ linked {M['norvalix_libstdcxx']}")
d.append(f"- hyperfine {M['hyperfine']}, valgrind {M['valgrind']}, unixODBC {M['unixodbc']}, psqlodbc {M['psqlodbc']}, "
         f"libpq {M['libpq']}, PostgreSQL {M['postgresql']}, sqliteodbc {M['sqliteodbc']}, gcc {M['gcc']}")
d.append(f"- Load average (1/5/15 min) at the start {M['load_start']}, at the end {M['load_end']}. Other jobs (a "
         "test suite starting its own servers, say) may share the 2 cores; that widens the spread of the times, "
         "which is why medians over many alternating runs are used.\n")

d.append("## How it is measured\n")
d.append(f"- `scripts/testdb start` in a temp dir gives {PG} on 127.0.0.1 and the private ODBC files "
         f"({M['odbc_ini_dsns']} sections in odbc.ini). The bench adds a role `qvtrust` with a "
         "`host qvdb qvtrust 127.0.0.1/32 trust` line at the top of that cluster's pg_hba.conf and reloads; it "
         "checks that a wrong password is refused for `qvuser` (scram-sha-256) and ignored for `qvtrust`.")
d.append("- Every client connects over TCP to 127.0.0.1 without TLS and runs the tool's own statement. The floors "
         "are `bench/odbc_floor.c` (SQLAllocHandle env/dbc/stmt, SQLSetEnvAttr ODBC3, SQLConnect, SQLExecDirect, "
         "SQLFetch, SQLGetData, SQLDisconnect, SQLFreeHandle) and `bench/libpq_floor.c` (PQconnectdb, PQexec, "
         "PQgetvalue, PQfinish), built with `gcc -O2`. `isql -b` gets the statement on stdin; psql is "
         f"`/usr/lib/postgresql/{M['postgresql_major']}/bin/psql -X -Atc` (`-X`: no ~/.psqlrc). The SQLite scenario adds the "
         "`sqlite3` shell as the native reference.")
d.append(f"- Wall time: hyperfine, {M['rounds']} rounds per scenario, each round one hyperfine call with every "
         f"command ({M['warmup']} warm-up runs, then {M['runs_pg']} runs per command on PostgreSQL, "
         f"{M['runs_sqlite']} on SQLite); the order of the commands is reversed every other round, and the times of "
         "all rounds are pooled for the median. hyperfine runs the commands through `sh` and subtracts the shell's "
         "start-up. *per round*: the lowest and highest ratio of one round's medians (the tool and the ODBC floor "
         "run next to each other in every round), which shows how much the load moved. *CPU ms*: user + system "
         "time of the process as hyperfine reports it, mean over the rounds; it is less disturbed by other jobs "
         "than the wall time but, like it, includes the cost of page faults and system calls that instruction "
         "counts leave out.")
d.append(f"- Instructions: `valgrind --tool=callgrind --trace-children=no`, total Ir, median of {M['ir_reps']} runs "
         "per command (isql and psql included, run directly, not through a shell).\n")

for s, title in SCENARIOS:
    d.append(f"## {title}\n")
    d.append("| Command | Median ms | IQR ms | Runs | Time / ODBC floor | per round | CPU ms | CPU / floor "
             "| Instructions | Instr. / ODBC floor |")
    d.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in [x for x in summary if x["s"] == s]:
        rr = "" if r["name"] == "odbc-floor" else f"{r['lo']:.2f}–{r['hi']:.2f}"
        d.append(f"| {r['name']} | {r['med']:.2f} | {r['q1']:.2f}–{r['q3']:.2f} | {r['n']} | "
                 f"{r['ratio']:.3f} | {rr} | {r['cpu']:.2f} | {r['cpu_ratio']:.3f} | {mb(r['ir'])} | {r['ir_ratio']:.3f} |")
    d.append("")

d.append("![Median times per command and settings-file size against time and memory](benchmarks.png)\n")

d.append("## Settings-file size\n")
d.append("Settings file of the SQLite scenario with filler records (`7;filler;` / `7;FILLER;xxxxxxxx`) in front, so "
         "each of the four lookups reads the whole file. The file is in the page cache. Time by hyperfine, peak RSS "
         "by `/usr/bin/time -v` (largest of the runs).\n")
d.append("| File | Bytes | Median ms | Runs | Peak RSS KB | ms per MB above the 1 KB run |")
d.append("|---|---:|---:|---:|---:|---:|")
for z in sizes:
    per = f"{z['ms_per_mb']:.1f}" if "ms_per_mb" in z else "–"
    d.append(f"| {z['label']} | {z['bytes']:,} | {z['med']:.1f} | {z['n']} | {z['rss_max']} | {per} |")
d.append("")
four = sizes[-1]["ms_per_mb"]
d.append(f"Four passes over the file at {four:.1f} ms per MB of file are about {4000.0 / four:.0f} MB/s of "
         "reading per pass.\n")

d.append("## Pauses\n")
d.append(f"Calls to `nanosleep`/`clock_nanosleep` counted by callgrind: {sleeps_normal} in the normal runs of the "
         f"tool (the ODBC floor: {max(p['sleeps_floor'] for p in profiles.values())}); {trace_sleeps} in a run with "
         f"`/D` (trace mode), which takes {pauses['trace_s']} s of wall time against a median of "
         f"{row('sqlite', 'norvalix')['med']:.1f} ms for a normal run.\n")

d.append("## Where norvalix's instructions go\n")
d.append("Exclusive Ir by component, summed from `callgrind_annotate` per function (a libc `malloc` called by "
         "unixODBC counts as libc). Per-function listings: `bench/results/callgrind-*-norvalix.txt`, after a run.\n")
for s, title in SCENARIOS:
    p = profiles[s]
    tot_nv, tot_fl = ir_of(s, "norvalix"), ir_of(s, "odbc-floor")
    d.append(f"**{s}** (norvalix {mb(tot_nv)}, ODBC floor {mb(tot_fl)}, difference {(tot_nv - tot_fl) / 1e6:+.2f} M)\n")
    d.append("| Component | norvalix | share | ODBC floor | difference |")
    d.append("|---|---:|---:|---:|---:|")
    for c in COMPONENTS:
        d.append(f"| {c} | {mb(p['comp_nv'][c])} | {100.0 * p['comp_nv'][c] / tot_nv:.1f}% | {mb(p['comp_fl'][c])} | "
                 f"{(p['comp_nv'][c] - p['comp_fl'][c]) / 1e6:+.2f} M |")
    d.append("")
    diff = tot_nv - tot_fl
    loader = p["comp_nv"][COMPONENTS[4]] - p["comp_fl"][COMPONENTS[4]]
    rest = diff - loader
    d.append(f"Of the difference of {diff / 1e6:.2f} M: the dynamic loader {loader / 1e6:+.2f} M, everything else "
             f"{rest / 1e6:+.2f} M.\n")
    d.append(f"Inclusive: start-up linking (`_dl_start`) {mb(p['dl_start_nv'])} against {mb(p['dl_start_fl'])}; all "
             f"relocation (`_dl_relocate_object`, start-up and driver load) {mb(p['reloc_nv'])} against "
             f"{mb(p['reloc_fl'])}.\n")
# What the tool links, as the run found it, decides what the prose says.
needed = M.get("norvalix_needed", "").split()
odbcinst_linked = any(n.startswith("libodbcinst") for n in needed)
sq = profiles["sqlite"]
own_sqlite = sq["comp_nv"][COMPONENTS[0]] / 1e6
odbc_diff = (sq["comp_nv"][COMPONENTS[2]] - sq["comp_fl"][COMPONENTS[2]]) / 1e6
d.append(f"The tool links {', '.join(f'`{n}`' for n in needed) or 'nothing'} (`readelf -d`). Most of what is left "
         "is the check that the data source is configured, which a driver manager's fallback to [Default] makes "
         "necessary. " +
         ("`libodbcinst` is among the linked libraries, so every later symbol lookup, the driver's libraries "
          "included, also searches it. " if odbcinst_linked else
          "`libodbcinst` is not among them: the tool loads it at run time on its own (`dlopen` with "
          "`RTLD_LOCAL`), only to ask where the configuration files are, so that it joins no symbol lookup of "
          "the driver's; the tool reads the source's and its driver's sections itself, and that reading is part "
          "of *own code*. ") +
         f"On SQLite unixODBC's libraries execute {odbc_diff:+.2f} M more than for the floor, and the tool's own "
         f"code, reading the settings file four times included, {own_sqlite:.2f} M. " +
         ("The C++ runtime is linked into the tool, so it costs the loader nothing.\n"
          if M.get("norvalix_libstdcxx") == "static" else "\n"))
d.append("In the callgrind listings SQLConnect appears with more than 100%: the driver manager's and the "
         "driver's SQLConnect have the same name, and the nested call is counted under both.\n")

d.append("## Reproducing\n")
d.append("```\nbench/run                 # about 5 minutes; installs what it needs (Debian packages)\n"
         "BENCH_QUICK=1 bench/run   # fewer runs, for trying the script\n"
         "NORVALIX=path bench/run   # measure another build of the tool\n```\n")
d.append("The bench is not part of the tests; it starts and stops its own servers in a temp dir and removes it "
         "at the end.\n")

# The sections of bench/plugin and bench/network are their own; they stay,
# in their order, when the rest is written anew.
doc = os.path.join(DOCS, "benchmarks.md")
if os.path.exists(doc):
    for kept in re.finditer(r"<!-- (\w+): written by bench/\w+ -->.*?<!-- /\1 -->\n", open(doc).read(), re.S):
        d.append(kept.group(0))
open(doc, "w").write("\n".join(d))
for what, ok, detail in targets:
    print(f"  {'met   ' if ok else 'MISSED'}  {what}: {detail}")
