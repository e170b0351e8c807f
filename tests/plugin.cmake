# check_norvalix's tests: the pure parts as unit tests, the built plugin as a
# process. Included from tests/CMakeLists.txt, so the fault driver is known.

add_executable(plugin_unit_tests
  ../plugin/options_test.cc
  ../plugin/range_test.cc
  ../plugin/text_test.cc
  ../plugin/trace_test.cc
  ../plugin/verdict_test.cc
)
target_link_libraries(plugin_unit_tests PRIVATE check_norvalix_core GTest::gtest GTest::gtest_main)
target_compile_options(plugin_unit_tests PRIVATE ${NORVALIX_WARNINGS})
gtest_discover_tests(plugin_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS quick)

# psqlODBC, for a silent peer in the plugin tests' private ODBC
# configuration; without it that test is skipped.
find_library(NV_PSQL_ODBC_DRIVER NAMES psqlodbca.so PATH_SUFFIXES odbc)
if(NOT NV_PSQL_ODBC_DRIVER)
  set(NV_PSQL_ODBC_DRIVER "")
endif()

if(NOT UNIX)
  return()
endif()

# CHECK_NORVALIX_CMD may name another build to test (the Windows one under wine).
function(add_plugin_tests target source label timeout)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE test_support GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${NORVALIX_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    CHECK_NORVALIX_BINARY="$<TARGET_FILE:check_norvalix>"
    NORVALIX_BINARY="$<TARGET_FILE:norvalix>"
    NORVALIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NORVALIX_VERSION="${PROJECT_VERSION}"
    NORVALIX_INSTALLED_TOOL="${NORVALIX_INSTALLED_TOOL}"
    NVFAULT_DRIVER="$<TARGET_FILE:nvfault>"
    PSQL_ODBC_DRIVER="${NV_PSQL_ODBC_DRIVER}")
  add_dependencies(${target} check_norvalix norvalix nvfault)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT ${timeout})
endfunction()

# SQLite, the fault driver and a silent peer: no server needed.
add_plugin_tests(plugin_tests plugin_test.cc quick 120)
add_plugin_tests(plugin_servers_tests plugin_servers_test.cc servers 180)
