# the Windows commands of the installed MSI: norvalix-windows run by Icinga 2, the Windows Installer's component path, the NSClient++ example's command line
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_windows() {
    ensure_packages icinga2-bin icinga2-common
    msi_prefix_up
    # The command norvalix-windows builds, run by a real Icinga 2 daemon. On
    # Linux the command's path, NorvalixPath + "\check_norvalix.exe", is the
    # name of one file: a wrapper there records the arguments and hands them to
    # the installed check_norvalix.exe under wine. The settings path is the
    # guide's, on the prefix's C: drive.
    mkdir -p "$WINEPREFIX/drive_c/QUARVELLO"
    cp "$demo/QV.INI" "$WINEPREFIX/drive_c/QUARVELLO/QV.INI"
    local winpath=$work/winpath icw=$work/icinga2-windows result
    rm -f "$work/windows-arguments"
    cat >"$winpath\\check_norvalix.exe" <<EOC
#!/bin/sh
printf '%s\n' "\$@" >"$work/windows-arguments"
exec "$WINE_CMD" "$msi_dir/check_norvalix.exe" "\$@" </dev/null
EOC
    chmod 755 "$winpath\\check_norvalix.exe"
    # The MSI's copy of the commands, as a Windows agent includes it.
    rm -rf "$icw"
    icinga_node "$icw" 'include <plugins>' "const NorvalixPath = \"$winpath\"" "include \"$msi_dir/norvalix.conf\""
    cat >>"$icw/etc/icinga2.conf" <<EOC
object Service "quarvello-db-windows" {
  host_name = "package-test"
  check_command = "norvalix-windows"
  check_interval = 1s
  vars.norvalix_settings = "C:\\\\QUARVELLO\\\\QV.INI"
}
EOC
    result=$(icinga_first_result "$icw" quarvello-db-windows) &&
        [[ $result == "OK"$'\t'"time="*"s;;;0;10 value=4;;"$'\t'"NORVALIX OK - Check DB-Connect OK (Value: 4)"* ]] &&
        pass "Icinga 2 ran norvalix-windows on the installed check_norvalix.exe: OK" ||
        fail "norvalix-windows result: '$result' (log: $icw/log/daemon.log)"
    [[ $(cat "$work/windows-arguments" 2>/dev/null) == $'-f\nC:\\QUARVELLO\\QV.INI' ]] &&
        pass "norvalix-windows built: -f C:\\QUARVELLO\\QV.INI" ||
        fail "norvalix-windows built: $(tr '\n' ' ' <"$work/windows-arguments" 2>/dev/null)"

    # On Windows the command's folder comes from the Windows Installer, asked
    # for the component that the shipped file names.
    local tools=$work/windows-tools t component rc out
    mkdir -p "$tools"
    for t in msi_component_path create_process; do
        x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$tools/$t.exe" "$here/windows/$t.c" -lmsi ||
            fail "$t.c did not build"
    done
    component=$(grep -o 'msi_get_component_path("{[0-9A-F-]*}")' "$msi_dir/norvalix.conf" | grep -o '{[0-9A-F-]*}')
    rc=0
    out=$(timeout 120 "$WINE_CMD" "$tools/msi_component_path.exe" "$component" </dev/null | tr -d '\r') || rc=$?
    ((rc == 0)) && [[ $out == 'C:\Program Files\NORVALIX\check_norvalix.exe' ]] &&
        pass "the Windows Installer puts $component at $out" || fail "component $component: $rc, '$out'"

    # The NSClient++ example's command line, split by Windows as NSClient++'s
    # CreateProcess has it split.
    sed -n 's/^check_norvalix *= *//p' "$msi_dir/nsclient.ini.example" >"$work/nsclient-line"
    rc=0
    out=$(timeout 120 "$WINE_CMD" "$tools/create_process.exe" "$work/nsclient-line" </dev/null | tr -d '\r') || rc=$?
    ((rc == 0)) && [[ $out == "NORVALIX OK - Check DB-Connect OK (Value: 4)"* ]] &&
        pass "the NSClient++ example's command line: OK" ||
        fail "the NSClient++ command line ($(cat "$work/nsclient-line")): $rc: $out"
    # The settings file is ours, not the MSI's: msi_remove compares the prefix.
    rm -rf "$WINEPREFIX/drive_c/QUARVELLO"
}
