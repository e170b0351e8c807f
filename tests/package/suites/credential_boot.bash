# the guide's systemd credential for the engines' units, in a booted systemd (systemd-nspawn --boot)
# shellcheck shell=bash disable=SC2154,SC2015,SC2016
# A minimal Debian root with the .deb, psqlODBC, Icinga 2 and Nagios 4 from
# Debian is booted with systemd-nspawn --boot. In it the guide's commands
# encrypt the settings with the root's own host key (systemd-creds encrypt
# --with-key=host), the guide's drop-ins give icinga2.service and
# nagios4.service the credential (LoadCredentialEncrypted=), and the guide's
# standalone Icinga 2 Service, set to --settings-credential, and a Nagios
# service of the shipped check_norvalix_credential must be OK, then CRITICAL
# once PostgreSQL stops. Nothing decrypted is left in the root's files.
#
# The root starts from the clean-root suite's cache (build-package/clean-root)
# where there is one, else from debootstrap; systemd comes from Debian on top.
# The container shares this host's network, so it reaches a PostgreSQL of the
# suite's own on 127.0.0.1, with TLS, as the guide's data source asks.

# In a mount namespace of its own, the root's /proc is gone with the suite.
SUITE_credential_boot_SETUP() {
    if [[ -z ${NORVALIX_CREDENTIAL_BOOT_NS:-} ]]; then
        NORVALIX_CREDENTIAL_BOOT_NS=1 exec unshare --mount --propagation private "$here/run" credential_boot
    fi
}

SUITE_credential_boot() {
    ensure_packages debootstrap systemd-container openssl "postgresql-$PG_MAJOR"

    cb=$(mktemp -d /tmp/norvalix-credential-boot.XXXXXX)
    chmod 755 "$cb"
    R=$cb/root
    pgdata=$cb/pg
    container=''
    trap credential_boot_cleanup EXIT

    section "the root"
    local t cache
    t=$(now)
    cache=$(ls -t "$root"/build-package/clean-root/*.tar 2>/dev/null | head -n1 || true)
    mkdir "$R"
    if [[ -n $cache ]]; then
        tar -C "$R" -xf "$cache"
        echo "from $cache"
    else
        debootstrap --variant=minbase bookworm "$R" >"$cb/debootstrap.log" 2>&1 ||
            { show_log "$cb/debootstrap.log" 20; die "debootstrap failed"; }
    fi
    # Services are not started while packages are installed; the boot starts them.
    printf '#!/bin/sh\nexit 101\n' >"$R/usr/sbin/policy-rc.d"
    chmod 755 "$R/usr/sbin/policy-rc.d"
    mount -t proc proc "$R/proc"
    cp "$deb" "$R/tmp/norvalix.deb"
    cb_root sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        systemd systemd-sysv dbus odbc-postgresql icinga2 nagios4-core /tmp/norvalix.deb' >"$cb/apt.log" 2>&1 ||
        { show_log "$cb/apt.log" 20; die "apt-get install in the root failed"; }
    rm -f "$R/usr/sbin/policy-rc.d"
    pass "root ready in $(since "$t") s: $(cb_root systemctl --version | head -n1)"

    # The guide's files, as the build makes them; a password of this run's
    # own, which nothing else in the root holds (the package ships the
    # guide's examples).
    local guide=$cb/guide ex pass_word
    perl "$root/cmake/docs.pl" --out "$guide" "$root/docs/guide.md"
    ex=$guide/examples
    pass_word=cb-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')

    section "PostgreSQL on this host, with TLS"
    local pg_port
    pg_port=$(free_ports 1) || die "no free port found"
    pg_server_guide "$pgdata" "$pg_port" "$cb/initdb.log" || die "no PostgreSQL with TLS"
    sed "s/change-me/$pass_word/" "$ex/grants-postgresql.sql" | pg_server_psql "$pgdata" -d qvdb -f - >/dev/null ||
        die "the guide's grants-postgresql.sql failed"

    section "the settings encrypted, the units given the credential"
    # The guide's data source, only the server and port changed.
    awk '/^\[/ { on = ($0 == "[QV_PG]") } on' "$ex/odbc.ini.example" |
        sed -e "s/^Servername *=.*/Servername = 127.0.0.1/" -e "s/^Port *=.*/Port       = $pg_port/" \
            >"$R/etc/odbc.ini"
    install -d -o root -g root -m 0750 "$R/etc/quarvello"
    cb_root chgrp nagios /etc/quarvello
    (
        umask 077
        sed "s/change-me/$pass_word/" "$ex/QV.INI.example" >"$R/tmp/QV.INI"
    )
    cp "$ex/encrypt-settings-systemd.sh" "$R/tmp/"
    cb_root sh -c 'cd /tmp && sh -e encrypt-settings-systemd.sh' >"$cb/encrypt.log" 2>&1 &&
        pass "the guide's encrypt-settings-systemd.sh" || { show_log "$cb/encrypt.log"; fail "encrypt-settings-systemd.sh failed"; }
    umount "$R/proc"
    [[ ! -e $R/tmp/QV.INI ]] && pass "the decrypted QV.INI is gone" || fail "the decrypted QV.INI is still there"
    [[ -s $R/etc/quarvello/QV.INI.cred ]] && ! grep -qaF "$pass_word" "$R/etc/quarvello/QV.INI.cred" &&
        pass "QV.INI.cred holds no password in clear" || fail "no QV.INI.cred, or the password in it"
    local engine
    for engine in icinga2 nagios4; do
        install -d "$R/etc/systemd/system/$engine.service.d"
        cp "$ex/$engine-credential.conf" "$R/etc/systemd/system/$engine.service.d/quarvello.conf"
    done
    # A Nagios service of the shipped command; its status written every second.
    cat >"$R/etc/nagios4/conf.d/quarvello.cfg" <<'EOF'
define service {
  use                   generic-service
  host_name             localhost
  service_description   QUARVELLO DB
  check_command         check_norvalix_credential!QV.INI
}
EOF
    sed -i 's/^status_update_interval=.*/status_update_interval=1/' "$R/etc/nagios4/nagios.cfg"

    # The guide's standalone Service, its credential in place of the file.
    sed -e '/vars.norvalix_settings = /d' -e 's|// vars.norvalix_settings_credential|vars.norvalix_settings_credential|' \
        "$ex/icinga2-standalone.conf.example" >"$R/etc/icinga2/conf.d/quarvello.conf"
    grep -q '^  vars.norvalix_settings_credential = "QV.INI"' "$R/etc/icinga2/conf.d/quarvello.conf" ||
        die "the standalone example names no credential"
    # Only for the test: the results, and the command pipe where this host
    # sees it (the container's /run is its own).
    {
        icinga2_results_writer /var/lib/icinga2/credential-test
        icinga2_command_listener credential-test /var/lib/icinga2/credential-test.cmd
    } >"$R/etc/icinga2/conf.d/zz-credential-test.conf"
    cb_root systemctl enable icinga2 nagios4 >/dev/null 2>&1 || true
    local nagios_uid
    nagios_uid=$(cb_root id -u nagios)

    section "systemd booted"
    t=$(now)
    systemd-nspawn -q -D "$R" --boot --register=no --keep-unit -M "nv-cred-$$" --console=pipe </dev/null \
        >"$cb/console.log" 2>&1 &
    container=$!
    node=''
    cb_force_check
    local owner r out stopped
    owner=$(stat -c %u "$R/var/lib/icinga2/credential-test.cmd")
    [[ $owner == "$nagios_uid" ]] && pass "icinga2.service is up, as nagios, after $(since "$t") s" ||
        fail "icinga2.service runs as uid $owner, not nagios ($nagios_uid)"
    t=$(now)
    if r=$(icinga2_wait_result "$R/var/lib/icinga2/credential-test" quarvello-db OK 0); then
        pass "Icinga 2: OK with --settings-credential after $(since "$t") s: $(cut -f5 <<<"$r")"
    else
        fail "Icinga 2 gave no OK: $(cb_last_result)"
    fi
    if out=$(cb_nagios_check 0 0); then
        pass "Nagios 4: OK with check_norvalix_credential after $(since "$t") s: $out"
    else
        fail "Nagios 4 gave no OK: $(tail -n 5 "$R/var/log/nagios4/nagios.log" 2>/dev/null)"
    fi
    pg_server_stop "$pgdata" fast 60 || fail "PostgreSQL did not stop"
    stopped=$(date +%s)
    t=$(now)
    cb_force_check
    if r=$(icinga2_wait_result "$R/var/lib/icinga2/credential-test" quarvello-db CRITICAL "$stopped"); then
        pass "Icinga 2: CRITICAL $(since "$t") s after PostgreSQL stopped: $(cut -f5 <<<"$r" | head -c 120)"
    else
        fail "Icinga 2 gave no CRITICAL: $(cb_last_result)"
    fi
    if out=$(cb_nagios_check 2 "$stopped"); then
        pass "Nagios 4: CRITICAL $(since "$t") s after PostgreSQL stopped: $(head -c 120 <<<"$out")"
    else
        fail "Nagios 4 gave no CRITICAL: $(tail -n 5 "$R/var/log/nagios4/nagios.log" 2>/dev/null)"
    fi
    cb_halt || fail "the container did not halt within 30 s"

    # The root's files: none holds the password.
    local leaked
    leaked=$(grep -rlaF --exclude-dir=proc --exclude-dir=sys -- "$pass_word" "$R" 2>/dev/null || true)
    [[ -z $leaked ]] && pass "no file of the root holds the password" || fail "the password in: $leaked"
}

credential_boot_cleanup() {
    local rc=$?
    cb_halt || true
    if pg_server_running "$pgdata"; then pg_server_stop "$pgdata" immediate 60 || true; fi
    if ((rc)); then
        show_log "$cb/console.log" 25
        [[ -f $R/var/log/icinga2/icinga2.log ]] && show_log "$R/var/log/icinga2/icinga2.log" 25
    fi
    umount "$R/proc" 2>/dev/null || true
    if [[ -n ${NORVALIX_KEEP_CLEAN_ROOT:-} ]]; then echo "kept $cb"; else rm -rf "$cb"; fi
    exit "$rc"
}

# SIGTERM halts the container; what is left after 30 s is killed.
cb_halt() {
    [[ -n $container ]] || return 0
    local i rc=0
    kill -TERM "$container" 2>/dev/null || true
    for ((i = 0; i < 300; i++)); do proc_alive "$container" || break; sleep 0.1; done
    if proc_alive "$container"; then
        rc=1
        kill -KILL "$container" 2>/dev/null || true
    fi
    wait "$container" 2>/dev/null || true
    container=''
    return "$rc"
}

# Commands in the root, with the environment a systemd unit gives: no HOME.
cb_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# Asks the booted Icinga 2 through its command pipe to check quarvello-db now.
cb_force_check() {
    local i
    for ((i = 0; i < 600; i++)); do
        [[ -p $R/var/lib/icinga2/credential-test.cmd ]] && break
        proc_alive "$container" || die "the container ended"
        sleep 0.1
    done
    [[ -p $R/var/lib/icinga2/credential-test.cmd ]] || die "icinga2.service did not start within 60 s"
    # The container's host name, as the daemon that runs there took it.
    if [[ -z $node ]]; then
        mount -t proc proc "$R/proc"
        node=$(cb_root icinga2 variable get NodeName) || node=''
        umount "$R/proc"
        [[ -n $node ]] || die "no NodeName in the daemon's variables"
    fi
    printf '[%s] SCHEDULE_FORCED_SVC_CHECK;%s;quarvello-db;%s\n' "$(date +%s)" "$node" "$(date +%s)" \
        >"$R/var/lib/icinga2/credential-test.cmd"
}
cb_last_result() { icinga2_results "$R/var/lib/icinga2/credential-test" quarvello-db | tail -n1; }

# Nagios 4's result of the service in STATE, checked at or after SINCE, from
# its status file.
cb_nagios_status() { # STATE SINCE
    nagios_status "$R/var/lib/nagios4/status.dat" |
        awk -F'\t' -v s="$1" -v t="$2" '$1 == "QUARVELLO DB" && $2 == s && $3 >= t { print $4 }'
}
# Asks Nagios 4 through its command pipe to check now (every 5 s), and waits
# up to 60 s for a result of STATE at or after SINCE.
cb_nagios_check() { # STATE SINCE
    local i out
    for ((i = 0; i < 600; i++)); do
        if [[ -p $R/var/lib/nagios4/rw/nagios.cmd ]]; then
            if ((i % 50 == 0)); then
                printf '[%s] SCHEDULE_FORCED_SVC_CHECK;localhost;QUARVELLO DB;%s\n' "$(date +%s)" "$(date +%s)" \
                    >"$R/var/lib/nagios4/rw/nagios.cmd"
            fi
            out=$(cb_nagios_status "$1" "$2")
            [[ -n $out ]] && { echo "$out"; return 0; }
        fi
        sleep 0.1
    done
    return 1
}
