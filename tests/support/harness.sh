# shellcheck shell=bash
# The harness of the shell tests: source it. The package suites
# (tests/package/run), the engine tests (tests/engines/), memcheck
# (tests/memory/) and the test servers of scripts/testdb share it: the outcome
# of a check, time, free ports, the processes a test started, its settings
# files, and a PostgreSQL server of a test's own. It sources scripts/lib.sh,
# what building and packaging need as well: package installing, the versions
# and the ODBC writers.

HARNESS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/lib.sh
source "$HARNESS_ROOT/scripts/lib.sh"

# --- outcomes ---------------------------------------------------------------
# A test that checks many independent things counts what fails and goes on
# (fail), then ends with finish; one whose later steps need the earlier ones
# ends at the first failure (die). "check && pass || fail" is safe, since
# pass only prints. A failure counted in a subshell is lost: count in the
# test's own shell.
failures=0
pass() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}
# The heading of what a test does next.
section() { echo "== $*"; }

# Exit code 77 is the tests' SKIP_RETURN_CODE. Where CI or scripts/test demand
# everything, what is missing is a failure instead.
skip() {
    if [[ ${CI:-} == true || ${NORVALIX_REQUIRE_DB:-} == 1 ]]; then
        die "$* (required here)"
    fi
    echo "SKIPPED: $*"
    exit 77
}

# Ends a test that counted its failures; WHAT names its checks.
finish() { # WHAT
    ((failures == 0)) || { echo "$failures $1 checks failed" >&2; exit 1; }
    echo "all $1 checks passed"
}

# --- time -------------------------------------------------------------------
# Now, in seconds with microseconds, for since and expired.
now() {
    local t=$EPOCHREALTIME
    printf '%s' "${t/,/.}"
}
# Seconds since START (from now), with one decimal.
since() { # START
    awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'
}
# Whether more than SECONDS have gone by since START.
expired() { # START SECONDS
    awk -v a="$1" -v b="$(now)" -v s="$2" 'BEGIN { exit !(b - a > s) }'
}

# --- ports ------------------------------------------------------------------
# Prints N ports below the kernel's ephemeral range that nothing binds right
# now. Another process may bind one before the caller does: a caller that
# starts a server on it tries others when the server did not get its port.
free_ports() { # N
    local want=$1 used p n=0 ports=() _ local_addr _rest
    used=$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | while read -r _ local_addr _rest; do
        if [[ $local_addr == *:* ]]; then echo $((16#${local_addr##*:})); fi
    done | sort -un)
    while ((${#ports[@]} < want)); do
        ((++n < 1000)) || { echo "no free port found" >&2; return 1; }
        p=$((15000 + RANDOM % 17000))
        grep -qx "$p" <<<"$used" && continue
        [[ " ${ports[*]} " == *" $p "* ]] && continue
        ports+=("$p")
    done
    echo "${ports[@]}"
}

# Whether process PID, or a process it started, holds the listening socket on
# 127.0.0.1:PORT (an icinga2 daemon binds in a child of the one started).
owns_port() { # PID PORT
    local pid=$1 port=$2 inode fd p k family
    inode=$(awk -v p="$(printf '0100007F:%04X' "$port")" '$2 == p && $4 == "0A" { print $10; exit }' /proc/net/tcp)
    [[ -n $inode ]] || return 1
    family=("$pid")
    for ((k = 0; k < ${#family[@]}; k++)); do
        p=${family[k]}
        # shellcheck disable=SC2207
        family+=($(cat /proc/"$p"/task/*/children 2>/dev/null))
        for fd in /proc/"$p"/fd/*; do
            [[ $(readlink "$fd" 2>/dev/null) == "socket:[$inode]" ]] && return 0
        done
    done
    return 1
}

# --- processes and logs -----------------------------------------------------
# Exited counts as gone even while still a zombie: a daemon is reparented to
# PID 1, which may take a while to reap it.
proc_alive() { # PID
    local st
    st=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    st=${st##*) }
    [[ ${st%% *} != [ZX] ]]
}

# Stops process PID with SIGTERM, then SIGKILL after SECONDS.
stop_process() { # PID SECONDS
    local pid=$1 secs=$2 i
    proc_alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < secs * 20; i++)); do
        proc_alive "$pid" || return 0
        sleep 0.05
    done
    echo "process $pid still running after ${secs}s: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
}

# The last N lines (30) of FILE on standard error, if it has any.
show_log() { # FILE [N]
    local f=$1 n=${2:-30}
    [[ -s $f ]] || return 0
    echo "--- tail of $f ---" >&2
    tail -n "$n" "$f" >&2
    echo "---" >&2
}

# --- settings files ---------------------------------------------------------
# Writes a settings file for data source SOURCE to FILE, readable by its owner
# only: the database system (POSTGRES), user and password (those of
# scripts/testdb's env.sh) as given.
write_settings() { # FILE SOURCE [SYSTEM [USER [PASSWORD]]]
    local file=$1
    (
        umask 077
        NV_LOGIN=${4:-$QV_USER} NV_PASS=${5:-$QV_PASS} NV_DATABASE=$2 NV_DB_SYSTEM=${3:-POSTGRES} \
            "$HARNESS_ROOT/scripts/settings" >"$file"
    )
}

# --- a PostgreSQL server of a test's own --------------------------------------
# scripts/testdb's, and the package suites' with TLS. The server runs as
# postgres from PG_BIN; the callers say what went wrong, from the logs.

# Runs PostgreSQL's program NAME as user postgres, from /, which it can enter
# wherever the test runs.
pg_as_postgres() { # NAME ARGUMENTS...
    (cd / && runuser -u postgres -- "$PG_BIN/$1" "${@:2}")
}

# Makes a cluster in DATA that listens on 127.0.0.1:PORT and on a unix socket
# in SOCKETS (made if missing), with the client rules of pg_hba.conf read from
# standard input and each SETTING a line more of postgresql.conf. The server
# is for tests alone: no fsync. initdb writes to INITDB_LOG.
pg_server_init() { # DATA SOCKETS PORT INITDB_LOG [SETTING...]
    local data=$1 sockets=$2 port=$3 log=$4
    shift 4
    install -d -o postgres -g postgres -m 700 "$data"
    [[ -d $sockets ]] || install -d -o postgres -g postgres -m 755 "$sockets"
    pg_as_postgres initdb -D "$data" -U postgres -A trust -E UTF8 --locale=C --no-sync --no-instructions \
        >"$log" 2>&1 || return 1
    cat >"$data/pg_hba.conf"
    {
        echo
        printf '%s\n' "listen_addresses = '127.0.0.1'" "port = $port" "unix_socket_directories = '$sockets'" \
            "fsync = off" "$@"
    } >>"$data/postgresql.conf"
}

# Gives the cluster in DATA a certificate of its own for 127.0.0.1 and turns
# TLS on.
pg_server_tls() { # DATA
    local data=$1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
        -keyout "$data/server.key" -out "$data/server.crt" >/dev/null 2>&1 || return 1
    chown postgres:postgres "$data/server.key" "$data/server.crt"
    chmod 600 "$data/server.key"
    echo "ssl = on" >>"$data/postgresql.conf"
}

# Starts the server of DATA, logging to LOG, and waits up to SECONDS until it
# takes connections.
pg_server_start() { # DATA LOG SECONDS
    pg_as_postgres pg_ctl -D "$1" -l "$2" -w -t "$3" -s start >/dev/null 2>&1
}

# Stops the server of DATA in MODE (fast, immediate), waiting up to SECONDS.
pg_server_stop() { # DATA MODE SECONDS
    pg_as_postgres pg_ctl -D "$1" -m "$2" -w -t "$3" -s stop >/dev/null 2>&1
}

pg_server_running() { # DATA
    [[ -f $1/PG_VERSION ]] && pg_as_postgres pg_ctl -D "$1" status >/dev/null 2>&1
}

# The SQL of the probed table, as every test database has it: three rows.
pg_probe_table() {
    cat <<'SQL'
SET client_min_messages = warning;
CREATE SCHEMA qvsystem;
CREATE TABLE qvsystem.qvs112mnd (id integer);
INSERT INTO qvsystem.qvs112mnd VALUES (1), (2), (3);
SQL
}

# Runs psql as postgres on the server of DATA through its unix socket,
# stopping at the first error.
pg_server_psql() { # DATA ARGUMENTS...
    local port
    port=$(sed -n 's/^port = \([0-9]*\)$/\1/p' "$1/postgresql.conf" | tail -n1)
    pg_as_postgres psql -X -q -v ON_ERROR_STOP=1 -h "$1" -p "$port" -U postgres "${@:2}"
}

# A server in DATA as the guide's data source asks for it: over TCP on
# 127.0.0.1:PORT only with TLS and a password (its unix socket in DATA
# trusted), with a database qvdb that holds the probed table. initdb writes
# to INITDB_LOG, the server to DATA/log; what failed goes to stderr.
pg_server_guide() { # DATA PORT INITDB_LOG
    local data=$1
    pg_server_init "$data" "$data" "$2" "$3" <<'EOC' || { echo "initdb failed" >&2; show_log "$3"; return 1; }
local   all all               trust
hostssl all all 127.0.0.1/32  scram-sha-256
EOC
    pg_server_tls "$data" || { echo "no server certificate" >&2; return 1; }
    pg_server_start "$data" "$data/log" 60 || { echo "PostgreSQL did not start" >&2; show_log "$data/log"; return 1; }
    if ! pg_server_psql "$data" -d postgres -c 'CREATE DATABASE qvdb' >/dev/null ||
        ! pg_probe_table | pg_server_psql "$data" -d qvdb >/dev/null; then
        echo "no database qvdb with the probed table" >&2
        return 1
    fi
}
