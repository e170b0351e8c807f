# the .deb and the .msi built once, for every other suite, and the demo's data source
# shellcheck shell=bash disable=SC2154

SUITE_build() {
    # What scripts/package does not install itself: what the demo needs.
    ensure_packages libsqliteodbc sqlite3
    # A wine server of an earlier run would outlive its deleted prefix.
    wine_prefix_down "$work/wine"
    rm -rf "$work"
    mkdir -p "$work"
    "$root/scripts/package" || die "scripts/package failed"
    built
    pass "built $(basename "$deb") and $(basename "$msi")"
    "$root/scripts/demo" >/dev/null || die "scripts/demo failed"
    pass "the demo's SQLite data source in $demo"
}
