# the MSI replaced by the next version's, then removed with msiexec /x: nothing of it left in the prefix
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_msi_remove() {
    # Down whatever happens, so that no wine server outlives the suites.
    trap 'wine_prefix_down "$work/wine"' EXIT
    [[ -f $work/wine-before.txt ]] || die "no $work/wine-before.txt: the suite msi_install did not run"
    msi_prefix_up
    # The next version's MSI, with the same UpgradeCode, replaces this one. (The
    # installer ignores a fourth version field, so the next is a patch release.)
    local next_version next rc products t
    next_version=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$version")
    next=$work/norvalix-$next_version-x64.msi
    (cd "$root" && wixl -a x64 -D Version="$next_version" -D SourceDir=build-package/win -D RootDir=. -o "$next" \
        windows/norvalix.wxs)
    rc=0
    timeout 300 "$WINE_CMD" msiexec /i "$next" /qn </dev/null >"$work/msiexec-up.log" 2>&1 || rc=$?
    # The versions of every NORVALIX in the list of installed programs.
    products=$(timeout 120 "$WINE_CMD" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
        </dev/null 2>/dev/null | tr -d '\r' | awk '
            function flush() { if (name == "NORVALIX") printf "%s ", version; name = version = "" }
            /^HKEY_/ { flush() }
            $1 == "DisplayName" { name = $3 }
            $1 == "DisplayVersion" { version = $3 }
            END { flush() }')
    ((rc == 0)) && [[ $products == "$next_version " ]] && pass "the $next_version MSI replaces $version" ||
        fail "upgrade to $next_version: msiexec gave $rc, installed: '$products'"
    t=$(now)
    rc=0
    timeout 300 "$WINE_CMD" msiexec /x "$next" /qn </dev/null >"$work/msiexec-x.log" 2>&1 || rc=$?
    echo "msiexec /x took $(since "$t") s"
    ((rc == 0)) && pass "msiexec /x: 0" || fail "msiexec /x gave $rc"
    # Stopping the server writes the registry out.
    wine_prefix_down "$work/wine"
    trap - EXIT
    prefix_listing >"$work/wine-after.txt"
    if diff "$work/wine-before.txt" "$work/wine-after.txt" >"$work/wine.diff"; then
        pass "no file of the MSI left in the prefix"
    else
        fail "the prefix differs after msiexec /x:"$'\n'"$(cat "$work/wine.diff")"
    fi
    if grep -qi 'norvalix' "$WINEPREFIX"/*.reg; then
        fail "the registry still names NORVALIX: $(grep -il norvalix "$WINEPREFIX"/*.reg | tr '\n' ' ')"
    else
        pass "the registry names NORVALIX no more"
    fi
}
