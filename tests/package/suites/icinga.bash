# Icinga 2 with the installed CheckCommands: a check run by the daemon, the Windows and NSClient++ commands and the guide's agent examples validated
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_icinga() {
    ensure_packages icinga2-bin icinga2-common
    local ic=$work/icinga2 conffile=/usr/share/icinga2/include/plugins-contrib.d/norvalix.conf result
    [[ -f $conffile ]] && pass "$conffile installed" || fail "$conffile not installed"
    rm -rf "$ic"
    # As every node does, it includes plugins-contrib.
    icinga_node "$ic" 'include <plugins>' 'include <plugins-contrib>'
    # The Windows command and NSClient++'s NRPE query are only validated here;
    # the suite windows runs the Windows command.
    cat >>"$ic/etc/icinga2.conf" <<EOC
object Service "quarvello-db" {
  host_name = "package-test"
  check_command = "norvalix"
  check_interval = 1s
  vars.norvalix_settings = "$demo/QV.INI"
}
object Service "quarvello-db-windows" {
  host_name = "package-test"
  check_command = "norvalix-windows"
  enable_active_checks = false
  vars.norvalix_settings = "C:\\\\QUARVELLO\\\\QV.INI"
}
object Service "quarvello-db-nsclient" {
  host_name = "package-test"
  check_command = "nrpe"
  enable_active_checks = false
  vars.nrpe_address = "127.0.0.1"
  vars.nrpe_command = "check_norvalix"
}
EOC
    result=$(icinga_first_result "$ic" quarvello-db) &&
        [[ $result == "OK"$'\t'"time="*"s;;;0;10 value=4;;"$'\t'"NORVALIX OK - "* ]] &&
        pass "Icinga 2 ran the check: OK with perfdata" || fail "Icinga 2 result: '${result}' (log: $ic/log/daemon.log)"

    # The guide's agent examples, on a master that knows both agents.
    local ica=$work/icinga2-agents defines services
    rm -rf "$ica"
    icinga2_node "$ica" master.example.org master /usr/lib/nagios/plugins 'include <plugins>' \
        'include <plugins-contrib>' 'include "/etc/icinga2/conf.d/templates.conf"'
    cat >>"$ica/etc/icinga2.conf" <<EOC
object Endpoint NodeName { }
object Zone "master" { endpoints = [ NodeName ] }
object Endpoint "app01.example.org" { }
object Zone "app01.example.org" { endpoints = [ "app01.example.org" ]; parent = "master" }
object Endpoint "win01.example.org" { }
object Zone "win01.example.org" { endpoints = [ "win01.example.org" ]; parent = "master" }
EOC
    # Where the guide puts it, so that its objects are in the master's zone.
    mkdir -p "$ica/etc/zones.d/master"
    cp /usr/share/doc/norvalix/icinga2-agent.conf.example "$ica/etc/zones.d/master/quarvello.conf"
    mapfile -t defines < <(icinga2_defines "$ica")
    if icinga2 daemon -C -c "$ica/etc/icinga2.conf" "${defines[@]}" -DZonesDir="$ica/etc/zones.d" \
        >"$ica/log/validate.log" 2>&1; then
        services=$(grep -o "[0-9]* Services" "$ica/log/validate.log" | head -n1)
        [[ $services == "2 Services" ]] && pass "icinga2 daemon -C: the guide's agent examples validate, $services" ||
            fail "the guide's agent examples give '$services'"
    else
        fail "icinga2 daemon -C on the agent examples: $(grep -E 'critical|Error' "$ica/log/validate.log" | head -n 5)"
    fi
}
