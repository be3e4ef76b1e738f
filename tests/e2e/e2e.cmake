# End-to-end tests on a private desktop (scripts/e2e starts it and runs them
# with DESKBRIDGE_E2E_ENV naming its env file; without it they skip).
include(GoogleTest)
file(GLOB E2E_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cc)
add_executable(e2e_tests ${E2E_SRC})
find_package(ZLIB REQUIRED)  # the bad input table writes PNG files
target_link_libraries(e2e_tests PRIVATE deskbridge_linux ZLIB::ZLIB GTest::gtest GTest::gtest_main)
target_precompile_headers(e2e_tests REUSE_FROM deskbridge_logic)
target_compile_definitions(e2e_tests PRIVATE DESKBRIDGE_BIN="$<TARGET_FILE:deskbridge>"
  DESKBRIDGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(e2e_tests deskbridge)
gtest_discover_tests(e2e_tests TEST_PREFIX "e2e." DISCOVERY_MODE PRE_TEST
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
