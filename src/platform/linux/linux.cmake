# The real Linux desktop backend, the deskbridge binary and the deskbridge-mcp
# server. platform/linux holds what every Linux desktop shares (AT-SPI2,
# text recognition, pixels, key tables); platform/x11 the X11 desktop (an
# EWMH window manager, XTest, MIT-SHM, Composite, XFixes, XRandR, X-Resource).
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xtst xfixes xrandr xcomposite xres x11-xcb xcb xcb-res)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)

deskbridge_sources(LINUX_SRC platform/linux platform/x11)
add_library(deskbridge_linux STATIC ${LINUX_SRC})
target_link_libraries(deskbridge_linux PUBLIC deskbridge_logic PkgConfig::X11LIBS PkgConfig::ATSPI)
if(TARGET deskbridge_platform_common)
  target_link_libraries(deskbridge_linux PUBLIC deskbridge_platform_common)
endif()
target_precompile_headers(deskbridge_linux REUSE_FROM deskbridge_logic)

add_executable(deskbridge ${CMAKE_SOURCE_DIR}/src/platform/linux/linux_main.cc)
target_link_libraries(deskbridge PRIVATE deskbridge_linux)
add_executable(deskbridge-mcp ${CMAKE_SOURCE_DIR}/src/platform/linux/linux_mcp_main.cc)
target_link_libraries(deskbridge-mcp PRIVATE deskbridge_linux deskbridge_mcp)
add_executable(deskbridge-record ${CMAKE_SOURCE_DIR}/src/platform/linux/linux_record_main.cc)
target_link_libraries(deskbridge-record PRIVATE deskbridge_linux deskbridge_record)
install(TARGETS deskbridge deskbridge-mcp deskbridge-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Unit tests of the backend's pure parts (no display needed).
deskbridge_tests(LINUX_TEST_SRC platform/linux platform/x11)
if(LINUX_TEST_SRC)
  add_executable(deskbridge_linux_tests ${LINUX_TEST_SRC})
  target_link_libraries(deskbridge_linux_tests PRIVATE deskbridge_linux GTest::gtest GTest::gtest_main)
  target_precompile_headers(deskbridge_linux_tests REUSE_FROM deskbridge_logic)
  include(GoogleTest)
  gtest_discover_tests(deskbridge_linux_tests DISCOVERY_MODE PRE_TEST)
endif()

# End-to-end tests and capture benchmarks on a private desktop.
include(${CMAKE_SOURCE_DIR}/tests/e2e/e2e.cmake OPTIONAL)
