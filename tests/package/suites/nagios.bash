# Nagios 4 with the installed command definitions
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_nagios() {
    ensure_packages nagios4-core
    # Its pre-flight check resolves every service's command, so a service on
    # check_norvalix validates only when the installed file defines it.
    local ng=$work/nagios out
    rm -rf "$ng"
    nagios_conf "$ng" /etc/nagios-plugins/config/norvalix.cfg
    nagios_service quarvello-db "check_norvalix!$demo/QV.INI" >>"$ng/objects.cfg"
    out=$(nagios4 -v "$ng/nagios.cfg" 2>&1) && grep -q '^Total Warnings: *0' <<<"$out" &&
        grep -q '^Total Errors: *0' <<<"$out" && pass "nagios4 -v: a service on check_norvalix validates" ||
        fail "nagios4 -v: $(grep -E 'Error|Warning' <<<"$out")"
}
