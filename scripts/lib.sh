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
# zabbix_get comes with zabbix-server-pgsql; yq reads the Zabbix template,
# systemd-analyze the Prometheus units; gnupg, age and systemd's
# systemd-creds keep the settings encrypted, and systemd-nspawn boots a
# systemd for the credentials' unit drop-ins.
ENGINE_PACKAGES=(icinga2-bin icinga2-common nagios4-core curl jq zabbix-agent2 zabbix-server-pgsql prometheus
    prometheus-node-exporter yq systemd gnupg age systemd-container)

# --- the scripts' ODBC configuration -------------------------------------
# Written here alone, as tests/support/odbc_config.h writes the C++ tests'.
# The drivers are named as the sources name them: NV SQLite3, NV PostgreSQL,
# NV MariaDB.

# Where package $1 installed the driver library $2.
driver_library() { # PACKAGE FILE
    local f
    f=$(dpkg -L "$1" 2>/dev/null | grep -m1 "/$2\$") || {
        echo "$2 not found in package $1" >&2
        return 1
    }
    echo "$f"
}

# Prints the section [NAME] with its entries, then an empty line.
odbc_section() { # NAME KEY=VALUE...
    local name=$1 entry
    shift
    printf '[%s]\n' "$name"
    for entry in "$@"; do
        printf '%s = %s\n' "${entry%%=*}" "${entry#*=}"
    done
    printf '\n'
}

# Prints an odbcinst.ini with the drivers named (sqlite, pg, maria), each
# kept loaded until the process ends, so that a leak report can name the
# driver's own functions.
odbc_drivers() { # KIND...
    local kind
    odbc_section ODBC Trace=No Pooling=No
    for kind in "$@"; do
        case $kind in
            sqlite) odbc_section "NV SQLite3" "Driver=$(driver_library libsqliteodbc libsqlite3odbc.so)" \
                DontDLClose=1 ;;
            # Debian's default CommLog=1 drops a log file into /tmp per connection.
            pg) odbc_section "NV PostgreSQL" "Driver=$(driver_library odbc-postgresql psqlodbca.so)" \
                CommLog=0 Debug=0 DontDLClose=1 ;;
            maria) odbc_section "NV MariaDB" "Driver=$(driver_library odbc-mariadb libmaodbc.so)" DontDLClose=1 ;;
            *) echo "odbc_drivers: no driver $kind" >&2; return 1 ;;
        esac
    done
}

# A source on the SQLite driver. NoCreat keeps the driver from silently
# creating a missing database file.
sqlite_source() { # NAME FILE [KEY=VALUE...]
    local name=$1 file=$2
    shift 2
    odbc_section "$name" "Driver=NV SQLite3" "Database=$file" NoCreat=1 Timeout=2000 "$@"
}

# A source on a PostgreSQL server on 127.0.0.1.
pg_source() { # NAME PORT DATABASE [KEY=VALUE...]
    local name=$1 port=$2 database=$3
    shift 3
    odbc_section "$name" "Driver=NV PostgreSQL" Servername=127.0.0.1 "Port=$port" "Database=$database" \
        SSLmode=disable CommLog=0 Debug=0 "$@"
}

# A source on a MariaDB server on 127.0.0.1; DATABASE "-" names none, so
# that any user may connect and rights are checked when a statement runs.
maria_source() { # NAME PORT DATABASE [KEY=VALUE...]
    local name=$1 port=$2 database=$3 db=()
    shift 3
    [[ $database == - ]] || db=("DATABASE=$database")
    odbc_section "$name" "Driver=NV MariaDB" SERVER=127.0.0.1 "PORT=$port" "${db[@]}" "$@"
}
