# the installed .deb: the tool and the plugin on the demo's data source, the man pages, the shipped files and the guide
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_deb() {
    ensure_packages man-db groff-base jq systemd
    local tool rc out page file warnings f
    tool=$(command -v norvalix || true)
    [[ $tool == /usr/bin/norvalix ]] && pass "norvalix on PATH: $tool" || fail "norvalix on PATH: '$tool'"
    rc=0
    out=$(norvalix QV.INI) || rc=$?
    ((rc == 100)) && grep -qx 'Check DB-Connect OK (Value: 4)' <<<"$out" &&
        pass "norvalix QV.INI: 100" || fail "norvalix QV.INI gave $rc: $out"

    for page in norvalix check_norvalix; do
        file=$(man -w "$page" 2>/dev/null || true)
        if [[ $file == "/usr/share/man/man1/$page.1.gz" ]]; then
            pass "man -w $page: $file"
            warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
            [[ -z $warnings ]] && pass "$page(1) renders without a warning" || fail "$page(1): $warnings"
            warnings=$(zcat "$file" | groff -ww -z -man 2>&1)
            [[ -z $warnings ]] && pass "groff -ww -z: $page(1) without a warning" || fail "groff -ww $page(1): $warnings"
            grep -qF "norvalix $version" < <(zcat "$file" | sed -n 1p) && pass "$page(1) says $version" ||
                fail "$page(1) does not say $version"
        else
            fail "man -w $page: '$file'"
        fi
    done

    local plugin=/usr/lib/nagios/plugins/check_norvalix
    rc=0
    out=$("$plugin" -f QV.INI) || rc=$?
    ((rc == 0)) && [[ $out == "NORVALIX OK - "* ]] && pass "check_norvalix -f QV.INI: OK" ||
        fail "check_norvalix -f QV.INI gave $rc: $out"
    rc=0
    out=$("$plugin" -V) || rc=$?
    ((rc == 3)) && grep -qF "$version" <<<"$out" && pass "check_norvalix -V: $version" ||
        fail "check_norvalix -V gave $rc: $out"

    for f in README.md.gz QV.INI.example odbc.ini.example freetds.conf.example icinga2-standalone.conf.example \
        icinga2-agent.conf.example nsclient.ini.example zabbix-template-norvalix.yaml norvalix-alerts.yml \
        mrpe.cfg.example norvalix-local-check copyright; do
        [[ -f /usr/share/doc/norvalix/$f ]] && pass "/usr/share/doc/norvalix/$f" || fail "no /usr/share/doc/norvalix/$f"
    done
    # The Zabbix agent's item and the Prometheus units, where the guide says;
    # the timer is not enabled by the install.
    for f in /etc/zabbix/zabbix_agent2.d/norvalix.conf /lib/systemd/system/norvalix-prometheus.service \
        /lib/systemd/system/norvalix-prometheus.timer; do
        [[ -f $f ]] && pass "$f" || fail "no $f"
    done
    grep -q '^UserParameter=norvalix.check\[\*\],/usr/lib/nagios/plugins/check_norvalix --output json ' \
        /etc/zabbix/zabbix_agent2.d/norvalix.conf && pass "the Zabbix item runs the installed plugin" ||
        fail "the Zabbix item: $(cat /etc/zabbix/zabbix_agent2.d/norvalix.conf)"
    [[ ! -e /etc/systemd/system/timers.target.wants/norvalix-prometheus.timer ]] &&
        pass "the Prometheus timer is not enabled" || fail "the install enabled norvalix-prometheus.timer"
    systemd-analyze verify --man=no /lib/systemd/system/norvalix-prometheus.service \
        /lib/systemd/system/norvalix-prometheus.timer >"$work/systemd-verify.log" 2>&1 &&
        pass "systemd-analyze verify: the installed units" || fail "systemd-analyze verify: $(cat "$work/systemd-verify.log")"
    out=$("$plugin" -f QV.INI -o json) && jq -e '.state == "OK" and .value == 4' >/dev/null <<<"$out" &&
        pass "check_norvalix -o json: OK, value 4" || fail "check_norvalix -o json: $out"

    # The guide, not the repository's README: no set-up scripts, no path into
    # the source tree, none of the markers it was made by.
    local guide want tree_paths
    guide=$(zcat /usr/share/doc/norvalix/README.md.gz)
    for want in '## Exit codes' '## Monitoring' 'import "generic-service"' 'SSLmode' '/etc/quarvello/QV.INI'; do
        grep -qF -- "$want" <<<"$guide" && pass "the guide has $want" || fail "the guide lacks $want"
    done
    tree_paths=$(grep -noE '(^|[^[:alnum:]/.-])(\./)?(scripts/(demo|test|package|testdb|settings|fuzz|lib\.sh)|(tests|docs|contrib|bench|build|build-package|dist|cmake)/)' <<<"$guide" || true)
    [[ -z $tree_paths ]] && pass "the guide names no source-tree path" || fail "source-tree paths in the guide: $tree_paths"
    grep -q -- '<!--' <<<"$guide" && fail "the guide still holds a marker" || pass "the guide holds no marker"
}
