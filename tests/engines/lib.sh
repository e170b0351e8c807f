# shellcheck shell=bash disable=SC2034
# Shared by the engine tests: source it. They run a real monitoring daemon on
# the plugin and the databases of scripts/testdb (its env.sh sourced).

ENGINES_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_ROOT=$(cd "$ENGINES_DIR/../.." && pwd)
TESTDB=$REPO_ROOT/scripts/testdb

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Exit code 77 is the tests' SKIP_RETURN_CODE. Where CI or scripts/test demand
# everything, a missing engine or database is a failure instead.
skip() {
    if [[ ${CI:-} == true || ${NORVALIX_REQUIRE_DB:-} == 1 ]]; then
        fail "$* (required here)"
    fi
    echo "SKIPPED: $*"
    exit 77
}

# Checks the arguments and what every engine test needs. Sets PLUGIN, and
# TOOL: the one beside the plugin, which the shipped commands run (they do
# not offer -P), and which the second argument may name again.
engine_preflight() {
    local engine_bin=$1 engine_pkg=$2
    shift 2
    [[ $# -ge 1 && $# -le 2 && -n $1 ]] || fail "usage: $(basename "$0") PLUGIN [TOOL]"
    [[ -x $1 && $(basename "$1") == check_norvalix ]] || fail "no executable check_norvalix at $1"
    PLUGIN_DIR=$(cd "$(dirname "$1")" && pwd)
    PLUGIN=$(readlink -f "$1")
    TOOL=$(readlink -f "${2:-$(dirname "$1")/norvalix}")
    [[ $TOOL == "$(readlink -f "$PLUGIN_DIR/norvalix")" ]] ||
        fail "the shipped commands run the tool beside the plugin; TOOL must be $PLUGIN_DIR/norvalix"
    [[ -x $TOOL ]] || fail "no executable tool at $TOOL"
    [[ -x $engine_bin ]] || skip "$engine_pkg is not installed ($engine_bin missing)"
    if ! command -v curl >/dev/null || ! command -v jq >/dev/null; then skip "curl or jq is not installed"; fi
    [[ -n ${NORVALIX_DB_DIR:-} && -f $NORVALIX_DB_DIR/env.sh ]] ||
        skip "the test databases are not running (scripts/testdb start DIR; source DIR/env.sh)"
    [[ $EUID -eq 0 ]] || skip "stopping the test PostgreSQL (scripts/testdb pg-stop) needs root"
}

now() { printf '%s' "$EPOCHREALTIME"; }
# Seconds since $1 (an EPOCHREALTIME), with one decimal.
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# Prints N ports, not bound right now, below the kernel's ephemeral range.
free_ports() {
    local want=$1 used p n=0 ports=() _ local_addr _rest
    used=$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | while read -r _ local_addr _rest; do
        if [[ $local_addr == *:* ]]; then echo $((16#${local_addr##*:})); fi
    done | sort -un)
    while ((${#ports[@]} < want)); do
        ((++n < 1000)) || fail "no free port found"
        p=$((15000 + RANDOM % 17000))
        grep -qx "$p" <<<"$used" && continue
        [[ " ${ports[*]} " == *" $p "* ]] && continue
        ports+=("$p")
    done
    echo "${ports[@]}"
}

# Whether process $1, or a process it started, holds the listening socket on
# 127.0.0.1:$2 (an icinga2 daemon binds in a child of the one started).
owns_port() {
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

# Writes a settings file for data source $2 to $1, readable by its owner only.
write_settings() {
    local file=$1 dsn=$2
    (
        umask 077
        NV_LOGIN=$QV_USER NV_PASS=$QV_PASS NV_DATABASE=$dsn NV_DB_SYSTEM=POSTGRES \
            "$(dirname "${BASH_SOURCE[0]}")/../../scripts/settings" >"$file"
    )
}

# Exited counts as gone even while still a zombie.
proc_alive() {
    local st
    st=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    st=${st##*) }
    [[ ${st%% *} != [ZX] ]]
}

# Stops process $1 with SIGTERM, then SIGKILL after $2 seconds.
stop_process() {
    local pid=$1 secs=$2 i
    proc_alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < secs * 10; i++)); do
        proc_alive "$pid" || return 0
        sleep 0.1
    done
    echo "process $pid still running after ${secs}s: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
}

# The plugin and tool processes still running, as " pid:cmdline" each.
probes_left() {
    local exe left='' pid
    for exe in /proc/[0-9]*/exe; do
        pid=${exe#/proc/}
        pid=${pid%/exe}
        case $(readlink "$exe" 2>/dev/null) in
            "$PLUGIN" | "$TOOL") proc_alive "$pid" && left+=" $pid:$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" ;;
        esac
    done
    printf '%s' "$left"
}

# Fails if a check outlives its own deadline after the engine stopped. An
# engine may leave a running check behind when it stops (Nagios 4 SIGKILLs
# its workers, which orphans their jobs), and that check then ends by itself.
# $1 is the longest -t of the checks the engine runs; the plugin stops the
# tool at most 1 + 2 s after its deadline, and 1.5 s more are left for it to
# end and be reaped on a loaded machine (tests/support/plugin_run.h). The
# deadline counts from the check's start, which was before now.
assert_no_probe_left() {
    local longest_t=$1 left end
    end=$((EPOCHSECONDS + longest_t + 5))
    while left=$(probes_left); [[ -n $left ]]; do
        ((EPOCHSECONDS <= end)) || fail "left running more than $((longest_t + 5)) s after the engine stopped:$left"
        sleep 0.2
    done
}

show_log() {
    local f=$1 n=${2:-30}
    [[ -s $f ]] || return 0
    echo "--- tail of $f ---" >&2
    tail -n "$n" "$f" >&2
    echo "---" >&2
}
