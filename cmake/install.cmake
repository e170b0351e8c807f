# Where `cmake --install` puts the tool, the plugin, their pages and the
# monitoring configuration. With the prefix /usr this is the layout Debian's
# packages use; on Windows everything but the two programs is left out.
include(GNUInstallDirs)

# Debian's plugin folder has no multiarch part, so it is not under LIBDIR.
set(NORVALIX_PLUGINDIR "lib/nagios/plugins" CACHE STRING "Monitoring plugin folder, relative to the prefix")
# Icinga 2 reads every file of this folder through `include <plugins-contrib>`.
set(NORVALIX_ICINGA2DIR "${CMAKE_INSTALL_DATADIR}/icinga2/include/plugins-contrib.d"
    CACHE STRING "Icinga 2 plugins-contrib folder, relative to the prefix")
# The prefix /usr gives /etc here, as the monitoring-plugins package has it.
set(NORVALIX_NAGIOSDIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/nagios-plugins/config"
    CACHE STRING "Nagios command definition folder")

# Debian's zabbix_agent2.conf includes every file of this folder.
set(NORVALIX_ZABBIXDIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/zabbix/zabbix_agent2.d"
    CACHE STRING "Zabbix agent 2 configuration folder")
# Debian 12's units live in /lib; elsewhere under the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(systemd_default "/lib/systemd/system")
else()
  set(systemd_default "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
set(NORVALIX_SYSTEMDDIR "${systemd_default}" CACHE STRING "systemd unit folder")

set(NORVALIX_CONTRIB "${PROJECT_SOURCE_DIR}/contrib")

# The guide, the example files and the man pages are made from the operator
# guide, docs/guide.md, the one source of what an operator reads
# (cmake/docs.pl); the packages ship the guide as README.md. The MSI takes
# the guide and its Windows files from the Windows build's doc/ too.
set(NORVALIX_EXAMPLES QV.INI.example odbc.ini.example freetds.conf.example icinga2-standalone.conf.example
    icinga2-agent.conf.example nsclient.ini.example zabbix-template-norvalix.yaml norvalix-alerts.yml
    mrpe.cfg.example norvalix-local-check encrypt-settings-gpg.sh encrypt-settings-age.sh encrypt-settings-systemd.sh
    icinga2-credential.conf nagios4-credential.conf)
# Made from the guide too, but installed as configuration, not as examples.
set(NORVALIX_CONFIGS zabbix-agent2-norvalix.conf zabbix-agent2-windows.conf norvalix-prometheus.service
    norvalix-prometheus.timer)
set(NORVALIX_DOCS ${PROJECT_BINARY_DIR}/doc)
find_program(NORVALIX_PERL perl)
if(NORVALIX_PERL)
  # The pages carry the project's version, and a date that follows
  # SOURCE_DATE_EPOCH (the changelog's date in a package build).
  string(TIMESTAMP NORVALIX_MAN_DATE "%Y-%m-%d" UTC)
  set(NORVALIX_DOC_OUTPUTS ${NORVALIX_DOCS}/README.md ${NORVALIX_DOCS}/man/norvalix.1
      ${NORVALIX_DOCS}/man/check_norvalix.1)
  set(expect)
  foreach(example ${NORVALIX_EXAMPLES} ${NORVALIX_CONFIGS})
    list(APPEND NORVALIX_DOC_OUTPUTS ${NORVALIX_DOCS}/examples/${example})
    list(APPEND expect --expect ${example})
  endforeach()
  set(sources ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/man/norvalix.1.in
      ${PROJECT_SOURCE_DIR}/man/check_norvalix.1.in)
  add_custom_command(OUTPUT ${NORVALIX_DOC_OUTPUTS}
    COMMAND ${NORVALIX_PERL} ${PROJECT_SOURCE_DIR}/cmake/docs.pl --out ${NORVALIX_DOCS}
            --set PROJECT_VERSION=${PROJECT_VERSION} --set NORVALIX_MAN_DATE=${NORVALIX_MAN_DATE}
            --set NORVALIX_INSTALLED_TOOL=${NORVALIX_INSTALLED_TOOL}
            --options ${PROJECT_SOURCE_DIR}/plugin/option_table.h ${expect} ${sources}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/docs.pl ${PROJECT_SOURCE_DIR}/plugin/option_table.h ${sources}
    COMMENT "Making the guide, the example files and the man pages from docs/guide.md"
    VERBATIM)
  add_custom_target(docs ALL DEPENDS ${NORVALIX_DOC_OUTPUTS})
  # Its tests read the man page and the example files made here.
  if(TARGET plugin_unit_tests)
    add_dependencies(plugin_unit_tests docs)
  endif()
elseif(WIN32)
  message(STATUS "perl not found: the guide and the man pages are not made")
else()
  message(FATAL_ERROR "perl is needed to make the guide and the man pages from docs/guide.md")
endif()

if(WIN32)
  # The MSI takes the programs from the build folder; install just the two.
  install(TARGETS norvalix check_norvalix RUNTIME DESTINATION .)
  return()
endif()

install(TARGETS norvalix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS check_norvalix RUNTIME DESTINATION ${NORVALIX_PLUGINDIR})

foreach(page norvalix check_norvalix)
  install(FILES ${NORVALIX_DOCS}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${NORVALIX_CONTRIB}/icinga2/norvalix.conf DESTINATION ${NORVALIX_ICINGA2DIR})
install(FILES ${NORVALIX_CONTRIB}/nagios/norvalix.cfg DESTINATION ${NORVALIX_NAGIOSDIR})
install(FILES ${NORVALIX_DOCS}/examples/zabbix-agent2-norvalix.conf DESTINATION ${NORVALIX_ZABBIXDIR}
        RENAME norvalix.conf)
install(FILES ${NORVALIX_DOCS}/examples/norvalix-prometheus.service ${NORVALIX_DOCS}/examples/norvalix-prometheus.timer
        DESTINATION ${NORVALIX_SYSTEMDDIR})

set(examples)
foreach(example ${NORVALIX_EXAMPLES})
  list(APPEND examples ${NORVALIX_DOCS}/examples/${example})
endforeach()
install(FILES ${NORVALIX_DOCS}/README.md ${examples} DESTINATION ${CMAKE_INSTALL_DOCDIR})
