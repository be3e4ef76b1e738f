# End-to-end tests on a private desktop (scripts/e2e starts it and runs them
# with DESKBRIDGE_E2E_ENV naming its env file; without it they skip).
include(GoogleTest)
file(GLOB E2E_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cc)
add_executable(e2e_tests ${E2E_SRC})
find_package(ZLIB REQUIRED)  # the bad input table writes PNG files
target_link_libraries(e2e_tests PRIVATE deskbridge_linux deskbridge_server ZLIB::ZLIB GTest::gtest GTest::gtest_main)
target_precompile_headers(e2e_tests REUSE_FROM deskbridge_platform)
target_compile_definitions(e2e_tests PRIVATE DESKBRIDGE_BIN="$<TARGET_FILE:deskbridge>"
  DESKBRIDGE_RECORD_BIN="$<TARGET_FILE:deskbridge-record>" DESKBRIDGE_SIM_BIN="$<TARGET_FILE:deskbridge-sim>"
  DESKBRIDGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(e2e_tests deskbridge deskbridge-record deskbridge-sim)
gtest_discover_tests(e2e_tests TEST_PREFIX "e2e." DISCOVERY_MODE PRE_TEST
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)

# scripts/run's stdout holds only replies (it starts its own private desktop).
add_test(NAME e2e.run_stdout COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run_stdout_test.sh)
set_tests_properties(e2e.run_stdout PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 300)

# The official MCP TypeScript SDK client drives deskbridge-mcp (scripts/e2e
# installs it with npm ci in tests/mcp_client).
add_test(NAME e2e.mcp_sdk_client
  COMMAND ${CMAKE_SOURCE_DIR}/tests/mcp_client/run.sh $<TARGET_FILE:deskbridge-mcp>)
set_tests_properties(e2e.mcp_sdk_client PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 120)
