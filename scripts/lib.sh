# Shared by the scripts: source it.

# Installs the Debian packages among "$@" that are missing. Apt's output goes
# to the log file named by APT_LOG (default: a temp file), shown on failure.
ensure_packages() {
    local need=() p
    for p in "$@"; do
        dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || need+=("$p")
    done
    ((${#need[@]})) || return 0
    local log=${APT_LOG:-$(mktemp /tmp/norvalix-apt.XXXXXX)}
    echo "installing ${need[*]} (log: $log)"
    # Server packages would start the distribution's own instances; a
    # temporary policy-rc.d keeps them down (only if none exists).
    local policy=/usr/sbin/policy-rc.d added='' rc=0
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && added=1
    fi
    {
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q &&
            DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
                --no-install-recommends "${need[@]}"
    } >"$log" 2>&1 || rc=$?
    [[ -z $added ]] || rm -f "$policy"
    if ((rc)); then
        tail -n 20 "$log" >&2
        echo "apt-get install of ${need[*]} failed" >&2
        return 1
    fi
}

# The versions the scripts and tests are written for, named here only.
PG_MAJOR=15
PG_BIN=/usr/lib/postgresql/$PG_MAJOR/bin
CLANG_MAJOR=14

# What building the tool needs.
BUILD_PACKAGES=(cmake make g++ unixodbc-dev unixodbc)
# What the tests need on top: GoogleTest, the drivers and the servers.
TEST_PACKAGES=(libgtest-dev "postgresql-$PG_MAJOR" odbc-postgresql mariadb-server mariadb-client-core odbc-mariadb
    libsqliteodbc sqlite3 util-linux valgrind "clang-$CLANG_MAJOR" "libclang-rt-$CLANG_MAJOR-dev" nftables)
# The monitoring engines the plugin is tested in, and what the tests read them with.
ENGINE_PACKAGES=(icinga2-bin icinga2-common nagios4-core curl jq)
