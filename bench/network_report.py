#!/usr/bin/env python3
"""The report of bench/network: round trips from the captures, wall times
from hyperfine, instructions from callgrind. Writes docs/benchmarks/network.tsv
and the network section of docs/benchmarks.md, and prints the targets.

usage: network_report.py RESULTS_DIR DOCS_DIR
"""
import collections
import glob
import json
import os
import re
import statistics
import sys

import benchpage

RES, DOCS = sys.argv[1], sys.argv[2]
SUMMARY = os.path.join(DOCS, "benchmarks")
os.makedirs(SUMMARY, exist_ok=True)

machine = benchpage.read_machine(os.path.join(RES, "machine.txt"))
CLIENT_IP = machine["client_ip"]
CAPTURES = int(machine["captures"])


def tsv(name):
    lines = [line.rstrip("\n").split("\t") for line in open(os.path.join(RES, name))]
    return [dict(zip(lines[0], row)) for row in lines[1:]]


rtt = {int(r["delay_ms"]): float(r["rtt_ms"]) for r in tsv("rtt.tsv")}
DELAYS = sorted(rtt)

# --- round trips --------------------------------------------------------------

# tcpdump: "TIME IP SRC.PORT > DST.PORT: Flags [FLAGS], ..., length LENGTH"
SEGMENT = re.compile(r"^\S+ IP (\d+\.\d+\.\d+\.\d+)\.(\d+) > (\d+\.\d+\.\d+\.\d+)\.(\d+): "
                     r"Flags \[([^\]]*)\].*length (\d+)")


def conversation(capture):
    """Per run: its round trips, that is the times the client waits on the
    server: the TCP handshake, then every run of segments with data from the
    server until the client closes (TLS's close_notify that answers the
    client's own is not waited for); the client's turns, the runs of its own
    segments with data; and the connections it opened. A connection whose
    handshake the capture missed is the tail of an earlier one."""
    connections = collections.OrderedDict()
    for line in open(os.path.join(RES, "captures", capture + ".txt")):
        m = SEGMENT.match(line)
        if not m:
            continue
        src, sport, dst, dport, flags, length = m.groups()
        from_client = src == CLIENT_IP
        key = sport if from_client else dport
        if from_client and flags == "S":
            connections[key] = {"closed": False, "data": []}
        c = connections.get(key)
        if c is None:
            continue
        if int(length) > 0 and not (c["closed"] and not from_client):
            c["data"].append(from_client)
        if from_client and "F" in flags:
            c["closed"] = True
    waits = turns = 0
    for c in connections.values():
        waits += 1
        last = None
        for from_client in c["data"]:
            if from_client != last:
                if from_client:
                    turns += 1
                else:
                    waits += 1
            last = from_client
    return waits / CAPTURES, turns / CAPTURES, len(connections) / CAPTURES


trips = collections.defaultdict(dict)  # (scenario, client) -> {delay: round trips}
client_turns = collections.defaultdict(dict)
conns = {}
for r in tsv("captures.tsv"):
    w, t, c = conversation(r["file"])
    trips[(r["scenario"], r["client"])][int(r["delay_ms"])] = w
    client_turns[(r["scenario"], r["client"])][int(r["delay_ms"])] = t
    conns[(r["scenario"], r["client"], int(r["delay_ms"]))] = c


def fmt_trips(values):
    shown = sorted(set(values.values()))
    return "/".join(f"{v:g}" for v in shown)


# --- wall times -------------------------------------------------------------

times = collections.defaultdict(list)  # (scenario, delay, name) -> seconds
cpu = collections.defaultdict(list)
order = collections.OrderedDict()  # scenario -> names in their order
for f in sorted(glob.glob(os.path.join(RES, "hyperfine", "*.json"))):
    m = re.match(r"(.+)-d(\d+)-r\d+\.json$", os.path.basename(f))
    s, d = m.group(1), int(m.group(2))
    for r in json.load(open(f))["results"]:
        times[(s, d, r["command"])].extend(r["times"])
        cpu[(s, d, r["command"])].append(r["user"] + r["system"])
        order.setdefault(s, [])
        if r["command"] not in order[s]:
            order[s].append(r["command"])
# The tools first, then the floor, then the peers: as the scenario lists them.
first = ["norvalix", "norvalix (base)", "check_norvalix", "odbc-floor"]
SCENARIO_ORDER = ["pg", "pg-tls", "pg-tls-p256", "maria", "maria-multi"]
order = collections.OrderedDict(sorted(order.items(), key=lambda kv: SCENARIO_ORDER.index(kv[0])
                                       if kv[0] in SCENARIO_ORDER else len(SCENARIO_ORDER)))
for s in order:
    order[s].sort(key=lambda n: (first.index(n) if n in first else len(first), n))


def median_ms(s, d, n):
    return statistics.median(times[(s, d, n)]) * 1000


# --- instructions -----------------------------------------------------------

ir = collections.defaultdict(list)
for r in tsv("instructions.tsv"):
    ir[(r["scenario"], r["command"])].append(int(r["instructions"]))
irm = {k: statistics.median(v) for k, v in ir.items()}
ir_scenarios = list(collections.OrderedDict((s, None) for s, n in ir if n == "norvalix"))
has_base = any(n == "norvalix (base)" for _, n in ir)

# --- targets ----------------------------------------------------------------

TITLES = {
    "pg": "PostgreSQL 15, scram-sha-256, no TLS",
    "pg-tls": "PostgreSQL 15 with TLS (sslmode=require)",
    "pg-tls-p256": "PostgreSQL 15 with TLS, the client's key share P-256 first",
    "maria": "MariaDB",
    "maria-multi": "MariaDB, MULTI_STATEMENTS in the data source",
}
LIMITS = {"pg": 7, "pg-tls": 10, "maria": 8, "maria-multi": 6}
# The ratios to the floor before the statement went in one call.
EARLIER_IR = {"pg-scram": 1.006, "pg-trust": 1.019, "maria": 1.023}
far = DELAYS[-1]
targets = []
for s, limit in LIMITS.items():
    got = max(trips[(s, "norvalix")].values())
    base = trips.get((s, "norvalix (base)"))
    was = f"; before: {fmt_trips(base)}" if base else ""
    targets.append((f"{TITLES[s]}: round trips of norvalix <= {limit}", got <= limit,
                    f"{fmt_trips(trips[(s, 'norvalix')])}, ODBC floor {fmt_trips(trips[(s, 'odbc-floor')])}{was}"))
for s in order:
    ratio = median_ms(s, far, "norvalix") / median_ms(s, far, "odbc-floor")
    targets.append((f"{TITLES[s]}: wall time norvalix / ODBC floor at {rtt[far]:.1f} ms RTT <= 1.05", ratio <= 1.05,
                    f"{ratio:.3f} ({median_ms(s, far, 'norvalix'):.0f} ms against {median_ms(s, far, 'odbc-floor'):.0f} ms)"))
for s in ir_scenarios:
    ratio = irm[(s, "norvalix")] / irm[(s, "odbc-floor")]
    if has_base:
        before = irm[(s, "norvalix (base)")] / irm[(s, "odbc-floor")]
        label = "the base build's"
    elif s in EARLIER_IR:
        before = EARLIER_IR[s]
        label = "the figure before this bench"
    else:
        continue
    targets.append((f"loopback, {s}: instructions norvalix / ODBC floor no worse than {label}",
                    ratio <= before + 0.0005, f"{ratio:.3f} against {before:.3f}"))

# --- the summary file -------------------------------------------------------

with open(os.path.join(SUMMARY, "network.tsv"), "w") as f:
    f.write("scenario\tdelay_ms\trtt_ms\tclient\tround_trips\tclient_turns\tconnections\tmedian_ms\truns\tcpu_ms\t"
            "ratio_to_floor\n")
    for s, names in order.items():
        for d in DELAYS:
            floor = median_ms(s, d, "odbc-floor")
            for n in names:
                f.write(f"{s}\t{d}\t{rtt[d]:.2f}\t{n}\t{trips[(s, n)][d]:g}\t{client_turns[(s, n)][d]:g}\t"
                        f"{conns[(s, n, d)]:g}\t"
                        f"{median_ms(s, d, n):.2f}\t{len(times[(s, d, n)])}\t"
                        f"{statistics.mean(cpu[(s, d, n)]) * 1000:.2f}\t{median_ms(s, d, n) / floor:.4f}\n")
    for s in ir_scenarios:
        for n in ("norvalix", "norvalix (base)", "odbc-floor"):
            if (s, n) in irm:
                f.write(f"loopback-{s}\t\t\t{n}\t\t\t\t\t\t{irm[(s, n)] / irm[(s, 'odbc-floor')]:.4f}\n")

# --- the section -------------------------------------------------------------

d = []
d.append("<!-- network: written by bench/network -->")
d.append("## Over a network\n")
d.append("On loopback a check's cost is the client's own work; a monitoring host reaches its databases over a "
         "network, where each round trip the protocols need costs the link's delay. `bench/network` puts the "
         "servers (PostgreSQL 15 and MariaDB, set up by the script itself) in a network namespace of their own and "
         "the clients in another, joined by two `vde_switch` instances with a tap interface each and vde2's "
         "`wirefilter` between them, which delays every frame each way (the kernel here has no netem). "
         f"Delays: {', '.join(f'{rtt[x]:.1f} ms' for x in DELAYS)} round trip (ping; wirefilter's "
         f"{', '.join(str(x) for x in DELAYS)} ms each way, and what the switches add).\n")
d.append("*Round trips*: from a capture of the clients' side of the link (tcpdump), the times a client waits on "
         "the server: the TCP handshake, then each run of the server's segments with data, its answer to the "
         "client's turn before it (MariaDB's server speaks first: its greeting is one), up to the client's close. "
         "A check takes that many "
         "round trips of the link on top of its own work. Counted as the client's turns instead, the runs of its "
         "own segments with data (its closing message included), PostgreSQL's figures are the same and "
         "MariaDB's one fewer; `docs/benchmarks/network.tsv` has both.\n")

d.append("| Target | Result | Measured |")
d.append("|---|---|---|")
for what, ok, detail in targets:
    d.append(f"| {what} | {benchpage.verdict(ok)} | {detail} |")
d.append("")

d.append("### Round trips per check\n")
d.append("The same at every delay, unless two figures are given. `norvalix (base)` is the build named by "
         "`NORVALIX_BASE`." if any(n == "norvalix (base)" for _, n in trips) else
         "The same at every delay, unless two figures are given.")
d.append("")
head = "| Client | " + " | ".join(TITLES[s] for s in order) + " |"
d.append(head)
d.append("|---|" + "---:|" * len(order))
clients = []
for s in order:
    for n in order[s]:
        if n not in clients:
            clients.append(n)
peers = {"check_pgsql": "check_pgsql / check_mysql_query", "check_mysql_query": "check_pgsql / check_mysql_query",
         "psql -Atc": "psql -Atc / mariadb -e", "mariadb -e": "psql -Atc / mariadb -e"}
rows = collections.OrderedDict()
for n in clients:
    rows.setdefault(peers.get(n, n), {})
    for s in order:
        if (s, n) in trips:
            rows[peers.get(n, n)][s] = fmt_trips(trips[(s, n)])
for label, cells in rows.items():
    d.append(f"| {label} | " + " | ".join(cells.get(s, "") for s in order) + " |")
d.append("")

d.append("### Wall time\n")
d.append("Median of all runs in ms, and its ratio to the ODBC floor's in the same runs.\n")
for s, names in order.items():
    d.append(f"**{TITLES[s]}**\n")
    d.append("| Client | " + " | ".join(f"{rtt[x]:.1f} ms RTT" for x in DELAYS) + " | ratio at "
             + " | ratio at ".join(f"{rtt[x]:.1f} ms" for x in DELAYS) + " |")
    d.append("|---|" + "---:|" * (2 * len(DELAYS)))
    for n in names:
        cells = [f"{median_ms(s, x, n):.1f}" for x in DELAYS]
        cells += [f"{median_ms(s, x, n) / median_ms(s, x, 'odbc-floor'):.3f}" for x in DELAYS]
        d.append(f"| {n} | " + " | ".join(cells) + " |")
    d.append("")

d.append("### Instructions on loopback\n")
d.append("The same servers through their own loopback (the clients in the servers' namespace), as bench/run counts: "
         f"`valgrind --tool=callgrind --trace-children=no`, total Ir, median of {machine['ir_reps']} runs. "
         "The odbc.ini is this script's, not bench/run's (the tool reads it itself); the base build, where there "
         "is one, reads the same file.\n")
cols = ["norvalix"] + (["norvalix (base)"] if has_base else []) + ["odbc-floor"]
d.append("| Scenario | " + " | ".join(cols) + " | norvalix / floor |" + (" base / floor |" if has_base else ""))
d.append("|---|" + "---:|" * (len(cols) + 1 + (1 if has_base else 0)))
for s in ir_scenarios:
    cells = [f"{irm[(s, n)] / 1e6:.2f} M" for n in cols]
    cells.append(f"{irm[(s, 'norvalix')] / irm[(s, 'odbc-floor')]:.3f}")
    if has_base:
        cells.append(f"{irm[(s, 'norvalix (base)')] / irm[(s, 'odbc-floor')]:.3f}")
    d.append(f"| {s} | " + " | ".join(cells) + " |")
d.append("")
tls = irm.get(("pg-tls", "norvalix")), irm.get(("pg-tls-p256", "norvalix"))
if all(tls):
    fewer = tls[1] <= tls[0]
    d.append("With P-256 first the client makes the one key share that PostgreSQL 15 takes, instead of an X25519 "
             "share that the HelloRetryRequest throws away and a P-256 share after it: besides that round trip it "
             f"executes {abs(tls[1] - tls[0]) / 1e6:.2f} M {'fewer' if fewer else 'more'} instructions "
             f"({abs(tls[1] / tls[0] - 1):.1%}) on a TLS check.")
    ossl = irm.get(("openssl", "s_client X25519 first")), irm.get(("openssl", "s_client P-256 first"))
    if all(ossl):
        d.append(f"Against a server that takes X25519 too (`openssl s_server -groups X25519:P-256`), where P-256 "
                 "first saves no round trip, it costs OpenSSL's own client (`openssl s_client -tls1_3`) "
                 f"{(ossl[1] - ossl[0]) / 1e6:+.2f} M instructions, {(ossl[1] - ossl[0]) / tls[0]:+.1%} of the "
                 "tool's TLS check.")
    d.append("")

d.append("### Data-source settings and their round trips\n")
d.append(f"The tool at {rtt[5]:.1f} ms RTT, one data source each.\n" if 5 in rtt else "")
VARIANTS = {
    "NET_PG": "PostgreSQL as above",
    "NET_PG_C_LOCALE": "the same, the check run under the C locale (LANG=C)",
    "NET_PG_UNICODE_C_LOCALE": "`Driver = PostgreSQL Unicode` (psqlodbcw.so), under the C locale",
    "NET_PG_C_LOCALE_PGCLIENTENCODING": "the ANSI driver under the C locale, with `PGCLIENTENCODING=UTF8`",
    "NET_PG_SSP0": "`UseServerSidePrepare = 0`",
    "NET_PG_CONNSETTINGS": "`ConnSettings = SET statement_timeout = 5000`",
    "NET_PG_PQOPT": "`pqopt = connect_timeout=5 keepalives_idle=5 keepalives_interval=2 keepalives_count=2 "
                    "options='-c statement_timeout=5000'` (the guide's example)",
    "NET_MARIA": "MariaDB as above",
    "NET_MARIA_INITSTMT": "`INITSTMT = SET SESSION lock_wait_timeout = 5`",
    "NET_MARIA_MULTI": "`OPTIONS = 67108864` (MULTI_STATEMENTS)",
    "NET_MARIA_MULTI_INITSTMT": "`OPTIONS = 67108864` and `INITSTMT = ...` (the guide's example)",
}
variant = {}
for (s, n), v in trips.items():
    if s == "variant":
        tool, dsn = n.split(" ", 1)
        variant[(dsn, tool)] = fmt_trips(v)
d.append("| Data source | norvalix |" + (" norvalix (base) |" if any(t == "base" for _, t in variant) else ""))
d.append("|---|---:|" + ("---:|" if any(t == "base" for _, t in variant) else ""))
for dsn, what in VARIANTS.items():
    if (dsn, "norvalix") in variant:
        base = f" {variant[(dsn, 'base')]} |" if (dsn, "base") in variant else ""
        d.append(f"| {what} | {variant[(dsn, 'norvalix')]} |{base}")
d.append("")

load = f"load average (1/5/15 min) {machine['load_start']} at the start, {machine['load_end']} at the end"
d.append(f"- Command: `{machine['command']}` (as root), {machine['date']}, commit {machine['norvalix_commit']}; "
         f"{machine['cpu']}, {machine['cores']} cores, {machine['kernel']}; {load}.")
d.append(f"- Versions: psqlODBC {machine['version_odbc-postgresql']}, libpq {machine['version_libpq5']}, "
         f"PostgreSQL {machine['version_postgresql-15']}, MariaDB {machine['version_mariadb-server']}, "
         f"Connector/ODBC {machine['version_odbc-mariadb']}, monitoring-plugins {machine['version_monitoring-plugins-standard']}, "
         f"OpenSSL {machine['version_openssl']}, vde2 {machine['version_vde2']}.")
d.append(f"- Wall time: hyperfine without a shell (`-N`) in the clients' namespace, {machine['rounds']} rounds of "
         f"{machine['runs']} runs per client after warm-up runs, the order turned round every other round and the "
         "scenarios taking turns round by round; the median is over all runs pooled. Round trips: "
         f"{CAPTURES} captured runs per client and delay. The clients run under LANG=C.UTF-8.")
d.append("- Clients: the tool (`norvalix`), the plugin (`check_norvalix -f ... -P norvalix`), the ODBC floor "
         "(`bench/odbc_floor.c`: SQLConnect, SQLExecDirect, SQLFetch, SQLGetData, SQLDisconnect), Debian's "
         "`check_pgsql -q` and `check_mysql_query -q` (monitoring-plugins-standard), `psql -X -Atc` and "
         "`mariadb -N -B -e`. The P-256 scenario gives every client `OPENSSL_CONF` naming a configuration "
         "whose `system_default` section has `Groups = P-256:X25519:X448:P-521:P-384`.")
d.append("")
d.append("```\nbench/network                                  # about 20 minutes; installs what it needs\n"
         "BENCH_QUICK=1 bench/network                    # fewer runs, for trying the script\n"
         "NORVALIX_BASE=old/norvalix bench/network       # another build beside the current one\n```\n")
d.append("bench/run writes the rest of this page anew and keeps this section; bench/network replaces only it.")
d.append("<!-- /network -->")
section = "\n".join(d) + "\n"

benchpage.put_section(os.path.join(DOCS, "benchmarks.md"), "network", section)
print(section)
benchpage.print_targets(targets)
