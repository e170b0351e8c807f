# Helpers to build for Windows with mingw-w64 and run the .exe under wine.
# Source it:  . scripts/wine-env.sh
#   wine_install [extra debian packages...]
#   wine_prefix_up DIR      # then: "$WINE_CMD" prog.exe args </dev/null
#                           # ($WINE_CMD is scripts/wine-run, which runs wine
#                           # without address-space randomization)
#   wine_prefix_down [DIR]

# wine64 alone runs 64-bit .exe files, so no i386 multiarch is needed.
# libodbc2 is only a Recommends of libwine, but odbc32 dlopens libodbc.so.2
# to reach unixODBC, so it must be named explicitly.
WINE_PACKAGES="g++-mingw-w64-x86-64-win32 wine wine64 libodbc2"

# Needs scripts/lib.sh sourced first, for ensure_packages.
wine_install() {
    # shellcheck disable=SC2086
    ensure_packages $WINE_PACKAGES "$@"
}

_wine_pick_cmd() {
    # Debian's /usr/bin/wine picks wine64 when wine32 is absent; it prints a
    # wine32 hint on stderr unless WINEDEBUG contains -all.
    if command -v wine >/dev/null 2>&1; then
        command -v wine
    elif [ -x /usr/lib/wine/wine64 ]; then
        echo /usr/lib/wine/wine64
    elif command -v wine64 >/dev/null 2>&1; then
        command -v wine64
    else
        return 1
    fi
}

_wine_env_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wine_prefix_up() {
    local dir=${1:?usage: wine_prefix_up DIR}
    mkdir -p "$dir" || return 1
    dir=$(cd "$dir" && pwd) || return 1
    WINE_BIN=$(_wine_pick_cmd) || { echo "wine_prefix_up: no wine found (run wine_install)" >&2; return 1; }
    WINE_CMD=$_wine_env_dir/wine-run
    export WINE_BIN WINE_CMD
    export WINEPREFIX="$dir/wineprefix"
    export WINEARCH=win64
    export WINEDEBUG=-all
    # Without this an unhandled exception runs winedbg, which dumps registers
    # and a backtrace onto the program's stdout.
    export WINEDLLOVERRIDES='winedbg.exe=d'
    # Console programs need no X display; keep wine from using one.
    unset DISPLAY
    if [ ! -f "$WINEPREFIX/.prefix-ready" ]; then
        rm -rf "$WINEPREFIX"
        # Skip the wine-mono/gecko installers while creating the prefix.
        if ! WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mscoree,mshtml=" \
                "$WINE_CMD" wineboot -i >"$dir/wineboot.log" 2>&1; then
            echo "wineboot failed, see $dir/wineboot.log" >&2
            return 1
        fi
        # Let the first server flush the registry and exit before going persistent.
        wineserver -w
        touch "$WINEPREFIX/.prefix-ready"
    fi
    # A persistent server keeps each run at ~0.1 s; Debian's wineserver
    # wrapper adds -p0, so a server started by wine itself exits at once.
    # Exit code 2 means a server already runs for this prefix. It outlives the
    # caller, so it must not keep the caller's output open: whoever reads that
    # (a pipe, CTest) would wait for it to end.
    local rc=0
    wineserver -p </dev/null >/dev/null 2>&1 || rc=$?
    if [ "$rc" != 0 ] && [ "$rc" != 2 ]; then
        echo "wine_prefix_up: wineserver -p failed ($rc)" >&2
        return 1
    fi
}

wine_prefix_down() {
    # DIR is optional: the one given to wine_prefix_up, else $WINEPREFIX.
    local prefix=${WINEPREFIX:-}
    [ -n "${1:-}" ] && prefix="$1/wineprefix"
    [ -n "$prefix" ] && [ -d "$prefix" ] || return 0
    # -k fails when no server runs; -w returns once the server is gone.
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
}
