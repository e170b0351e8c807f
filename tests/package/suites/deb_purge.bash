# the .deb purged: every file it installed gone, its folders and dpkg's records as before the install
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_deb_purge() {
    [[ -f $work/before.txt ]] || die "no $work/before.txt: the suite deb_install did not run"
    local listed t p left=0
    mapfile -t listed < <(dpkg -L norvalix 2>/dev/null)
    t=$(now)
    dpkg_wait --purge norvalix >"$work/dpkg-purge.log" || { cat "$work/dpkg-purge.log"; fail "dpkg --purge"; }
    echo "dpkg --purge took $(since "$t") s"
    for p in "${listed[@]}"; do
        [[ $p == /. ]] && continue
        # Folders that were there before (/usr/bin, say) stay.
        [[ -d $p ]] && grep -qxF "exists $p" "$work/before.txt" && continue
        [[ -e $p || -L $p ]] && { fail "left after purge: $p"; left=1; }
    done
    ((left)) || pass "every file dpkg -L listed is gone (${#listed[@]} paths)"
    deb_snapshot | sort >"$work/after.txt"
    if diff "$work/before.txt" "$work/after.txt" >"$work/purge.diff"; then
        pass "the package's folders and dpkg's database are as before"
    else
        fail "not as before the install:"$'\n'"$(cat "$work/purge.diff")"
    fi
}
