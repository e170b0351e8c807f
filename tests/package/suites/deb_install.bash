# the .deb installed with dpkg -i, for the suites that use it (deb_purge removes it)
# shellcheck shell=bash disable=SC2154

SUITE_deb_install() {
    if dpkg-query -W -f='${db:Status-Status}' norvalix 2>/dev/null | grep -qv not-installed; then
        echo "norvalix is installed already: purging it first"
        dpkg_wait --purge norvalix >/dev/null
    fi
    # What the package will touch, as it was before, for deb_purge.
    deb_snapshot | sort >"$work/before.txt"
    local t
    t=$(now)
    dpkg_wait -i "$deb" >"$work/dpkg-i.log" || { cat "$work/dpkg-i.log"; die "dpkg -i"; }
    pass "dpkg -i took $(since "$t") s"
}
