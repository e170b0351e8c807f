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

set(NORVALIX_CONTRIB "${PROJECT_SOURCE_DIR}/contrib")

if(WIN32)
  # The MSI takes the programs from the build folder; install just the two.
  install(TARGETS norvalix check_norvalix RUNTIME DESTINATION .)
  return()
endif()

install(TARGETS norvalix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS check_norvalix RUNTIME DESTINATION ${NORVALIX_PLUGINDIR})

# The pages carry the project's version, filled in here, and a date that
# follows SOURCE_DATE_EPOCH (the changelog's date in a package build).
string(TIMESTAMP NORVALIX_MAN_DATE "%Y-%m-%d" UTC)
foreach(page norvalix check_norvalix)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${NORVALIX_CONTRIB}/icinga2/norvalix.conf DESTINATION ${NORVALIX_ICINGA2DIR})
install(FILES ${NORVALIX_CONTRIB}/nagios/norvalix.cfg DESTINATION ${NORVALIX_NAGIOSDIR})

install(FILES README.md contrib/examples/QV.INI.example contrib/examples/odbc.ini.example
              contrib/examples/freetds.conf.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
