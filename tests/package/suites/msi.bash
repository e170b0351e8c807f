# the installed MSI: its files, and both programs run under wine on the demo's data source
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_msi() {
    msi_prefix_up
    local f rc out
    for f in norvalix.exe check_norvalix.exe README.md LICENSE.txt norvalix.conf nsclient.ini.example QV.INI.example \
        zabbix-agent2-windows.conf zabbix-template-norvalix.yaml; do
        [[ -f $msi_dir/$f ]] && pass "installed C:\\Program Files\\NORVALIX\\$f" || fail "not installed: $f"
    done
    rc=0
    out=$(timeout 120 "$WINE_CMD" "$msi_dir/norvalix.exe" QV.INI </dev/null | tr -d '\r') || rc=$?
    ((rc == 100)) && grep -qx 'Check DB-Connect OK (Value: 4)' <<<"$out" &&
        pass "installed norvalix.exe QV.INI: 100" || fail "installed norvalix.exe QV.INI gave $rc: $out"
    rc=0
    out=$(timeout 120 "$WINE_CMD" "$msi_dir/check_norvalix.exe" -f QV.INI </dev/null | tr -d '\r') || rc=$?
    ((rc == 0)) && [[ $out == "NORVALIX OK - "* ]] && pass "installed check_norvalix.exe -f QV.INI: OK" ||
        fail "installed check_norvalix.exe -f QV.INI gave $rc: $out"
    rc=0
    out=$(timeout 120 "$WINE_CMD" "$msi_dir/check_norvalix.exe" -V </dev/null | tr -d '\r') || rc=$?
    ((rc == 3)) && grep -qF "$version" <<<"$out" && pass "installed check_norvalix.exe -V: $version" ||
        fail "installed check_norvalix.exe -V gave $rc: $out"
}
