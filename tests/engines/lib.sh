# shellcheck shell=bash disable=SC2034
# Shared by the engine tests and the package suites: source it. The engine
# tests run a real monitoring daemon on the plugin and the databases of
# scripts/testdb (its env.sh sourced); the package suites run the same
# daemons on the installed packages. The configurations of Nagios 4 and
# Icinga 2 are written here alone.

ENGINES_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/support/harness.sh
source "$ENGINES_DIR/../support/harness.sh"
REPO_ROOT=$HARNESS_ROOT
TESTDB=$REPO_ROOT/scripts/testdb

# Checks the arguments and what every engine test needs. Sets PLUGIN, and
# TOOL: the one beside the plugin, which the shipped commands run (they do
# not offer -P), and which the second argument may name again.
engine_preflight() {
    local engine_bin=$1 engine_pkg=$2
    shift 2
    [[ $# -ge 1 && $# -le 2 && -n $1 ]] || die "usage: $(basename "$0") PLUGIN [TOOL]"
    [[ -x $1 && $(basename "$1") == check_norvalix ]] || die "no executable check_norvalix at $1"
    PLUGIN_DIR=$(cd "$(dirname "$1")" && pwd)
    PLUGIN=$(readlink -f "$1")
    TOOL=$(readlink -f "${2:-$(dirname "$1")/norvalix}")
    [[ $TOOL == "$(readlink -f "$PLUGIN_DIR/norvalix")" ]] ||
        die "the shipped commands run the tool beside the plugin; TOOL must be $PLUGIN_DIR/norvalix"
    [[ -x $TOOL ]] || die "no executable tool at $TOOL"
    [[ -x $engine_bin ]] || skip "$engine_pkg is not installed ($engine_bin missing)"
    if ! command -v curl >/dev/null || ! command -v jq >/dev/null; then skip "curl or jq is not installed"; fi
    [[ -n ${NORVALIX_DB_DIR:-} && -f $NORVALIX_DB_DIR/env.sh ]] ||
        skip "the test databases are not running (scripts/testdb start DIR; source DIR/env.sh)"
    [[ $EUID -eq 0 ]] || skip "stopping the test PostgreSQL (scripts/testdb pg-stop) needs root"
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
        ((EPOCHSECONDS <= end)) || die "left running more than $((longest_t + 5)) s after the engine stopped:$left"
        sleep 0.2
    done
}

# --- Nagios 4 ---------------------------------------------------------------
# Writes DIR/nagios.cfg, which reads DIR/objects.cfg and each CFG_FILE (the
# command definitions): every path Nagios uses lies in DIR, or start-up
# aborts, and it runs as the running user, a second its time unit, with no
# notification and no external command. DIR/objects.cfg gets a host nv-db,
# checked by none, and a contact that is never notified; the services follow
# (nagios_service).
nagios_conf() { # DIR CFG_FILE...
    local d=$1 f
    shift
    mkdir -p "$d"/{tmp,checkresults,archives}
    {
        echo "log_file=$d/nagios.log"
        echo "cfg_file=$d/objects.cfg"
        for f in "$@"; do echo "cfg_file=$f"; done
        cat <<EOF
object_cache_file=$d/objects.cache
precached_object_file=$d/objects.precache
status_file=$d/status.dat
status_update_interval=1
nagios_user=$(id -un)
nagios_group=$(id -gn)
check_external_commands=0
command_file=$d/nagios.cmd
lock_file=$d/nagios.lock
temp_file=$d/nagios.tmp
temp_path=$d/tmp
check_result_path=$d/checkresults
log_archive_path=$d/archives
debug_file=$d/nagios.debug
query_socket=$d/nagios.qh
state_retention_file=$d/retention.dat
retain_state_information=0
use_syslog=0
check_for_updates=0
enable_notifications=0
enable_flap_detection=0
interval_length=1
service_inter_check_delay_method=d
max_service_check_spread=1
check_result_reaper_frequency=1
# Above the longest deadline (-t) a test gives a check (50 s).
service_check_timeout=60
illegal_macro_output_chars=\`~\$&|'"<>
EOF
    } >"$d/nagios.cfg"
    cat >"$d/objects.cfg" <<EOF
define timeperiod {
	timeperiod_name	always
	alias		always
	sunday		00:00-24:00
	monday		00:00-24:00
	tuesday		00:00-24:00
	wednesday	00:00-24:00
	thursday	00:00-24:00
	friday		00:00-24:00
	saturday	00:00-24:00
}
define command {
	command_name	nv-notify-none
	command_line	/bin/true
}
# Nagios starts only with a contact; notifications are off.
define contact {
	contact_name			nvtest
	host_notifications_enabled	0
	service_notifications_enabled	0
	host_notification_period	always
	service_notification_period	always
	host_notification_options	n
	service_notification_options	n
	host_notification_commands	nv-notify-none
	service_notification_commands	nv-notify-none
}
define host {
	host_name		nv-db
	contacts		nvtest
	notification_period	always
	address			127.0.0.1
	max_check_attempts	1
	check_period		always
	active_checks_enabled	0
}
EOF
}

# Prints a service of host nv-db, checked every 5 s by COMMAND (its name and
# its !-separated arguments).
nagios_service() { # DESCRIPTION COMMAND
    cat <<EOF
define service {
	host_name		nv-db
	service_description	$1
	check_command		$2
	max_check_attempts	1
	check_interval		5
	retry_interval		5
	check_period		always
	contacts		nvtest
	notification_period	always
}
EOF
}

# One line per checked service of a Nagios 4 status file, tab-separated:
# description, state, last_check, output, perfdata and the long output (its
# newlines written as \n). Nothing while the file is not there yet.
nagios_status() { # STATUS_FILE
    [[ -f $1 ]] || return 0
    awk -F= '
        /^servicestatus \{/ { in_s = 1; delete v; next }
        in_s && /^\t}/ { in_s = 0; if (v["has_been_checked"] == 1)
            printf "%s\t%s\t%s\t%s\t%s\t%s\n", v["service_description"], v["current_state"], v["last_check"],
                v["plugin_output"], v["performance_data"], v["long_plugin_output"]; next }
        in_s { sub(/^\t/, ""); k = $1; sub(/^[^=]*=/, ""); v[k] = $0 }
    ' "$1"
}

# --- Icinga 2 ---------------------------------------------------------------
# A node of its own in DIR, as the running user: every path the daemon or its
# CLI uses lies below DIR. icinga2_node writes the head of its
# etc/icinga2.conf: the plugins' folder, the node's name and zone, the ITL,
# then each LINE (the includes of the CheckCommands, constants); the objects
# follow. The daemon runs with icinga2_defines.
icinga2_node() { # DIR NODE ZONE PLUGIN_DIR [LINE...]
    local d=$1 node=$2 zone=$3 plugins=$4
    shift 4
    mkdir -p "$d"/{etc,lib/certs,log,cache,spool,run}
    {
        cat <<EOF
const PluginDir = "$plugins"
const PluginContribDir = PluginDir
const ManubulonPluginDir = PluginDir
const NodeName = "$node"
const ZoneName = "$zone"
include <itl>
EOF
        printf '%s\n' "$@"
    } >"$d/etc/icinga2.conf"
}

# The paths of the node in DIR, as icinga2's -D arguments.
icinga2_defines() { # DIR
    local d=$1
    printf '%s\n' -DConfigDir="$d/etc" -DDataDir="$d/lib" -DLogDir="$d/log" -DCacheDir="$d/cache" \
        -DSpoolDir="$d/spool" -DInitRunDir="$d/run" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)"
}

# Prints a PerfdataWriter that writes every result, once a second, into
# PREFIX.results.*: a line for each, tab-separated, with the service's name,
# state, the time of the result, its perfdata, and its output, whose long
# output's lines follow on lines of their own (icinga2_results reads it).
icinga2_results_writer() { # PREFIX
    cat <<EOF
object PerfdataWriter "results" {
  host_temp_path = "$1-host.tmp"
  host_perfdata_path = "$1-host.results"
  service_temp_path = "$1.tmp"
  service_perfdata_path = "$1.results"
  service_format_template = "\$service.name\$\t\$service.state\$\t\$icinga.timet\$\t\$service.perfdata\$\t\$service.output\$"
  rotation_interval = 1s
}
EOF
}

# Prints an ExternalCommandListener on the pipe PATH, through which a test
# asks for a check now rather than at the Service's interval.
icinga2_command_listener() { # NAME PATH
    cat <<EOF
object ExternalCommandListener "$1" {
  command_path = "$2"
}
EOF
}

# Prints the results of SERVICE written so far into PREFIX.results.*, oldest
# first: only those in STATE, if given, and at or after epoch second SINCE.
icinga2_results() { # PREFIX SERVICE [STATE [SINCE]]
    cat "$1".results.* 2>/dev/null |
        awk -F'\t' -v s="$2" -v state="${3:-}" -v t="${4:-0}" '$1 == s && (state == "" || $2 == state) && $3 >= t'
}

# Waits up to 60 s for a result of SERVICE in STATE at or after epoch second
# SINCE in PREFIX.results.*; prints the latest. With DAEMON, gives up as soon
# as that process has gone. Without a result, says on stderr what was last.
icinga2_wait_result() { # PREFIX SERVICE STATE SINCE [DAEMON]
    local line i
    for ((i = 0; i < 600; i++)); do
        line=$(icinga2_results "$1" "$2" "$3" "$4" | tail -n1)
        [[ -n $line ]] && { echo "$line"; return 0; }
        if [[ -n ${5:-} ]] && ! proc_alive "$5"; then
            echo "the icinga2 daemon exited" >&2
            break
        fi
        sleep 0.1
    done
    echo "last result of $2: $(icinga2_results "$1" "$2" | tail -n1)" >&2
    return 1
}

# Validates the configuration of the node in DIR, runs its daemon until
# SERVICE has a result in PREFIX.results.* (60 s at most) and prints it:
# state, perfdata and the output's first line, tab-separated.
icinga2_first_result() { # DIR PREFIX SERVICE
    local d=$1 prefix=$2 service=$3 defines pid result='' t
    mapfile -t defines < <(icinga2_defines "$d")
    # It runs in a command substitution: what it says goes to stderr, and the
    # caller counts a failure.
    icinga2 daemon -C -c "$d/etc/icinga2.conf" "${defines[@]}" >"$d/log/validate.log" 2>&1 ||
        { echo "icinga2 daemon -C: $(tail -n 5 "$d/log/validate.log")" >&2; return 1; }
    pass "icinga2 daemon -C: $d/etc/icinga2.conf validates" >&2
    t=$(now)
    icinga2 daemon -c "$d/etc/icinga2.conf" "${defines[@]}" >"$d/log/daemon.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        result=$(icinga2_results "$prefix" "$service" | head -n1 | cut -f2,4-)
        [[ -n $result ]] && break
        sleep 0.1
    done
    kill "$pid"
    wait "$pid" || true
    echo "first result of $service after $(since "$t") s: $result" >&2
    echo "$result"
}
