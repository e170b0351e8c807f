# the operator's path with the .deb in a minimal Debian root, the guide's own files and a PostgreSQL with TLS
# shellcheck shell=bash disable=SC2154,SC2015,SC2016
# The .deb installed alone, and the tool runs to a clear outcome without any
# driver; then the PostgreSQL driver and Icinga 2 from Debian, the guide's
# settings-file commands, its PostgreSQL data source (server and port
# changed) and database rights, and its standalone Icinga 2 Service, run by a
# real icinga2 daemon started as its systemd unit starts it: OK, then
# CRITICAL once PostgreSQL is stopped. The guide's cron line, and the HOME
# trap it names, are tried there too.
#
# The root (debootstrap --variant=minbase), with the packages' archives, is
# cached under build-package/ and made again when the package list changes.
# PostgreSQL runs on this host (the root shares its network), from the
# host's binaries, with TLS, since the guide's data source asks for it.

# What the root gets from Debian after the .deb: a driver and Icinga 2.
clean_root_later=(odbc-postgresql icinga2)

# In a mount namespace of its own, the root's /proc is gone with the suite.
SUITE_clean_root_SETUP() {
    if [[ -z ${NORVALIX_CLEAN_ROOT_NS:-} ]]; then
        NORVALIX_CLEAN_ROOT_NS=1 exec unshare --mount --propagation private "$here/run" clean_root
    fi
}

SUITE_clean_root() {
    ensure_packages debootstrap openssl "postgresql-$PG_MAJOR"

    local release=bookworm cache_dir=$root/build-package/clean-root depends key cache t
    # The .deb's own dependencies belong to the cache's packages too.
    depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/[(|].*//' | grep -v '^$' | sort -u |
        tr '\n' ' ')
    key=$(printf '%s\n' "$release" "$depends" "${clean_root_later[*]}" | sha256sum | cut -c1-16)
    cache=$cache_dir/$release-minbase-$key.tar

    cr=$(mktemp -d /tmp/norvalix-clean-root.XXXXXX)
    chmod 755 "$cr"
    R=$cr/root
    pgdata=$cr/pg
    trap clean_root_cleanup EXIT

    section "the root"
    t=$(now)
    if [[ ! -f $cache ]]; then
        echo "making $cache (debootstrap --variant=minbase $release, then the archives of: $depends${clean_root_later[*]})"
        local build=$cr/build
        debootstrap --variant=minbase "$release" "$build" >"$cr/debootstrap.log" 2>&1 ||
            { tail -n 20 "$cr/debootstrap.log" >&2; die "debootstrap failed"; }
        # As in a container: installed services are not started.
        printf '#!/bin/sh\nexit 101\n' >"$build/usr/sbin/policy-rc.d"
        chmod 755 "$build/usr/sbin/policy-rc.d"
        chroot "$build" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -c \
            "apt-get update -q && apt-get install -y -q --no-install-recommends --download-only $depends ${clean_root_later[*]}" \
            >"$cr/download.log" 2>&1 || { tail -n 20 "$cr/download.log" >&2; die "the archives could not be fetched"; }
        mkdir -p "$cache_dir"
        rm -f "$cache_dir"/*.tar
        tar -C "$build" -cf "$cache.tmp" .
        mv "$cache.tmp" "$cache"
        rm -rf "$build"
        echo "made in $(since "$t") s"
    fi
    mkdir "$R"
    tar -C "$R" -xf "$cache"
    mount -t proc proc "$R/proc"
    echo "root ready in $(since "$t") s: $(du -sh "$cache" | cut -f1) cached"

    # The guide's files, as the build makes them.
    local guide=$cr/guide ex
    perl "$root/cmake/docs.pl" --out "$guide" "$root/docs/guide.md"
    ex=$guide/examples

    section "the .deb alone"
    cp "$deb" "$R/tmp/"
    t=$(now)
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "/tmp/$(basename "$deb")" >"$cr/apt-deb.log" 2>&1 && pass "apt-get install of the .deb alone" ||
        { tail -n 20 "$cr/apt-deb.log" >&2; die "apt-get install of the .deb failed"; }
    echo "installed in $(since "$t") s: $(grep -o '[0-9]* newly installed' "$cr/apt-deb.log")"
    local p drivers
    for p in libodbc2 libodbcinst2; do
        in_root dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed &&
            pass "$p came with the .deb" || fail "$p is not installed"
    done
    drivers=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 'odbc-*' libsqliteodbc tdsodbc 2>/dev/null |
        awk '$1 == "ii" { print $2 }' || true)
    [[ -z $drivers ]] && pass "no driver package installed" || fail "driver packages installed: $drivers"

    # The settings file of the guide, for the guide's database user.
    cp "$ex/QV.INI.example" "$R/tmp/QV.INI"
    # No data source at all, then the guide's data source without its driver.
    run_tool 99 '\[IM002\]' "no data source, no driver"
    pg_section "$ex" >"$R/etc/odbc.ini"
    run_tool 99 '\[IM003\]' "the guide's QV_PG without its driver"

    section "PostgreSQL on this host, with TLS"
    local pg_port
    pg_port=$(free_ports 1) || die "no free port found"
    pg_server_guide "$pgdata" "$pg_port" "$cr/initdb.log" || die "no PostgreSQL with TLS"
    # The rights that the guide gives the check's user, and no others.
    pg_server_psql "$pgdata" -d qvdb -f - <"$ex/grants-postgresql.sql" >/dev/null &&
        pass "the guide's PostgreSQL rights applied" || fail "the guide's grants-postgresql.sql failed"

    section "the driver and Icinga 2 from Debian"
    t=$(now)
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${clean_root_later[@]}" \
        >"$cr/apt-later.log" 2>&1 && pass "apt-get install ${clean_root_later[*]}" ||
        { tail -n 20 "$cr/apt-later.log" >&2; die "apt-get install ${clean_root_later[*]} failed"; }
    echo "installed in $(since "$t") s: $(grep -o '[0-9]* newly installed' "$cr/apt-later.log")"

    # The guide's data source, only the server and port changed.
    pg_section "$ex" | sed -e "s/^Servername *=.*/Servername = 127.0.0.1/" -e "s/^Port *=.*/Port       = $pg_port/" \
        >"$R/etc/odbc.ini"
    # The guide's commands put the settings file where the user nagios reads it.
    cp "$ex/install-settings.sh" "$R/tmp/"
    in_root sh -c 'cd /tmp && sh -e install-settings.sh' && pass "the guide's settings-file commands" ||
        fail "install-settings.sh failed"
    local mode rc out
    mode=$(in_root stat -c '%U:%G %a' /etc/quarvello/QV.INI)
    [[ $mode == "root:nagios 640" ]] && pass "QV.INI is root:nagios 0640" || fail "QV.INI is $mode"
    rc=0
    out=$(as_nagios norvalix /etc/quarvello/QV.INI) || rc=$?
    ((rc == 100)) && grep -qx 'Check DB-Connect OK (Value: 3)' <<<"$out" && pass "norvalix as nagios: 100" ||
        fail "norvalix as nagios gave $rc: $out"
    [[ $out != *change-me* ]] || fail "the password is in the output"
    # The trap the guide names: the engine's user with root's HOME.
    rc=0
    out=$(in_root runuser -u nagios -- env HOME=/root /usr/lib/nagios/plugins/check_norvalix \
        -f /etc/quarvello/QV.INI) || rc=$?
    ((rc == 2)) && grep -q 'could not open certificate file "/root/.postgresql/postgresql.crt": Permission denied' <<<"$out" &&
        pass "with HOME=/root the check is CRITICAL, as the guide says" || fail "HOME=/root: $rc: $out"

    section "the guide's cron line"
    local cron cron_user cron_cmd
    cron=$(grep -v '^#' "$ex/cron.example" | head -n1)
    cron_user=$(awk '{ print $6 }' <<<"$cron")
    cron_cmd=$(sed -E 's/^([^ ]+ +){6}//' <<<"$cron")
    [[ $cron_user == nagios ]] || fail "the cron line runs as '$cron_user'"
    rc=0
    out=$(in_root runuser -u "$cron_user" -- sh -c "$cron_cmd") || rc=$?
    ((rc == 0)) && [[ -z $out ]] && pass "cron line, database up: silent, 0" || fail "cron line, database up: $rc: $out"

    section "the guide's standalone Icinga 2 Service"
    cp "$ex/icinga2-standalone.conf.example" "$R/etc/icinga2/conf.d/quarvello.conf"
    # Only for the test: the results written to a file, and the command pipe
    # to ask for a check now rather than within the minute.
    {
        icinga2_results_writer /var/lib/icinga2/package-test
        icinga2_command_listener package-test /run/icinga2/cmd/package-test.cmd
    } >"$R/etc/icinga2/conf.d/zz-package-test.conf"
    in_root icinga2 daemon -C >"$cr/icinga2-validate.log" 2>&1 &&
        pass "icinga2 daemon -C: the default configuration with the example" ||
        { tail -n 10 "$cr/icinga2-validate.log" >&2; die "icinga2 daemon -C failed"; }
    node=$(in_root icinga2 variable get NodeName)
    # As icinga2.service starts it: its environment files, prepare-dirs, then
    # the daemon, with no HOME.
    in_root sh -c 'set -a; . /usr/lib/icinga2/icinga2; . /etc/default/icinga2; set +a
        /usr/lib/icinga2/prepare-dirs /usr/lib/icinga2/icinga2 &&
        exec /usr/sbin/icinga2 daemon --close-stdio -e "$ICINGA2_ERROR_LOG"' >"$cr/icinga2.out" 2>&1 &
    local r stopped left
    t=$(now)
    force_check
    if r=$(icinga2_wait_result "$R/var/lib/icinga2/package-test" quarvello-db OK 0); then
        pass "Icinga 2: OK after $(since "$t") s: $(cut -f5 <<<"$r")"
    else
        fail "Icinga 2 gave no OK: $(icinga2_results "$R/var/lib/icinga2/package-test" quarvello-db | tail -n1)"
    fi
    pg_server_stop "$pgdata" fast 60 || fail "PostgreSQL did not stop"
    stopped=$(date +%s)
    t=$(now)
    force_check
    if r=$(icinga2_wait_result "$R/var/lib/icinga2/package-test" quarvello-db CRITICAL "$stopped"); then
        pass "Icinga 2: CRITICAL $(since "$t") s after PostgreSQL stopped: $(cut -f5 <<<"$r")"
    else
        fail "Icinga 2 gave no CRITICAL: $(icinga2_results "$R/var/lib/icinga2/package-test" quarvello-db | tail -n1)"
    fi
    grep -q change-me "$R"/var/lib/icinga2/package-test.results.* && fail "the password is in Icinga 2's results"
    for p in $(root_processes); do kill -TERM "$p" 2>/dev/null || true; done

    rc=0
    out=$(in_root runuser -u "$cron_user" -- sh -c "$cron_cmd") || rc=$?
    ((rc == 0)) && grep -q '^norvalix ended in 99: ' <<<"$out" && pass "cron line, database down: says 99" ||
        fail "cron line, database down: $rc: $out"

    section "purge"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q norvalix >"$cr/purge.log" 2>&1 ||
        { tail -n 10 "$cr/purge.log" >&2; fail "apt-get purge norvalix"; }
    left=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | while read -r f; do
        if [[ -e $R$f ]]; then echo "$f"; fi
    done)
    [[ -z $left ]] && pass "purge left no file of the package" || fail "left after purge: $left"
}

clean_root_cleanup() {
    local rc=$? pid
    # Every process whose root is ours was started here.
    for pid in $(root_processes); do kill -KILL "$pid" 2>/dev/null || true; done
    if pg_server_running "$pgdata"; then pg_server_stop "$pgdata" immediate 60 || true; fi
    if ((rc)) && [[ -f $R/var/log/icinga2/icinga2.log ]]; then
        show_log "$R/var/log/icinga2/icinga2.log" 20
    fi
    umount "$R/proc" 2>/dev/null || true
    if [[ -n ${NORVALIX_KEEP_CLEAN_ROOT:-} ]]; then echo "kept $cr"; else rm -rf "$cr"; fi
    exit "$rc"
}

root_processes() {
    local p
    for p in /proc/[0-9]*; do
        [[ $(readlink "$p/root" 2>/dev/null) == "$R" ]] && echo "${p#/proc/}"
    done
    return 0
}

# Commands in the root, with the environment a systemd unit gives: no HOME.
in_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_nagios() { in_root runuser -u nagios -- "$@"; }

# The guide's QV_PG data source, from the odbc.ini example in EXAMPLES.
pg_section() { awk '/^\[/ { on = ($0 == "[QV_PG]") } on' "$1/odbc.ini.example"; }

# The tool as the root runs it on /tmp/QV.INI: exit code EXPECTED and the
# output matching PATTERN, and no library missing.
run_tool() { # EXPECTED PATTERN WHAT
    local rc=0 out
    out=$(in_root /usr/bin/norvalix /tmp/QV.INI 2>&1) || rc=$?
    if ((rc == $1)) && grep -q -- "$2" <<<"$out" && ! grep -q 'error while loading' <<<"$out"; then
        pass "$3: $rc, $(grep -o -- "$2.*" <<<"$out" | head -n1)"
    else
        fail "$3: $rc: $out"
    fi
}

# Asks the root's daemon through its command pipe to check quarvello-db now.
force_check() {
    local i
    for ((i = 0; i < 300; i++)); do
        [[ -p $R/run/icinga2/cmd/package-test.cmd ]] && break
        sleep 0.1
    done
    printf '[%s] SCHEDULE_FORCED_SVC_CHECK;%s;quarvello-db;%s\n' "$(date +%s)" "$node" "$(date +%s)" \
        >"$R/run/icinga2/cmd/package-test.cmd"
}

