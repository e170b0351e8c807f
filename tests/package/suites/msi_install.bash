# the MSI installed under wine with msiexec /i, for the suites that use it (msi_remove removes it)
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_msi_install() {
    local t rc
    # A prefix made afresh: one of an earlier run is gone with it.
    wine_prefix_down "$work/wine"
    rm -rf "$work/wine"
    t=$(now)
    msi_prefix_up
    echo "a new wine prefix took $(since "$t") s"
    # The first program has started wine's services before the listing.
    # Windows has C:\windows\Installer, which msiexec makes on its first run:
    # make it here so that it is not counted as ours.
    mkdir -p "$WINEPREFIX/drive_c/windows/Installer"
    # What the prefix holds before, for msi_remove.
    prefix_listing >"$work/wine-before.txt"
    t=$(now)
    rc=0
    timeout 300 "$WINE_CMD" msiexec /i "$msi" /qn </dev/null >"$work/msiexec-i.log" 2>&1 || rc=$?
    echo "msiexec /i took $(since "$t") s"
    ((rc == 0)) || die "msiexec /i gave $rc"
    pass "msiexec /i: 0"
}
