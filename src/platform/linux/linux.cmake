# The real Linux desktop backend, the deskbridge binary and the deskbridge-mcp
# server. platform/linux holds what every Linux desktop shares (AT-SPI2,
# text recognition, pixels, key tables); platform/x11 the X11 desktop (an
# EWMH window manager, XTest, MIT-SHM, Composite, XFixes, XRandR, X-Resource).
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xtst xfixes xrandr xcomposite xres x11-xcb xcb xcb-res xcb-shm)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

# The Wayland protocols the sway desktop speaks, as C code from wayland-scanner:
# the wlroots and virtual keyboard ones kept in platform/wayland/protocols
# (not in Debian's wayland-protocols), the others from
# wayland-protocols.
set(WAYLAND_PROTOCOL_XML
  ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/wlr-screencopy-unstable-v1.xml
  ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/wlr-virtual-pointer-unstable-v1.xml
  ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/virtual-keyboard-unstable-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)
set(WAYLAND_PROTOCOL_SRC)
set(WAYLAND_PROTOCOL_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${WAYLAND_PROTOCOL_DIR})
foreach(xml ${WAYLAND_PROTOCOL_XML})
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${WAYLAND_PROTOCOL_DIR}/${name}-client-protocol.h ${WAYLAND_PROTOCOL_DIR}/${name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${WAYLAND_PROTOCOL_DIR}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${WAYLAND_PROTOCOL_DIR}/${name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  list(APPEND WAYLAND_PROTOCOL_SRC ${WAYLAND_PROTOCOL_DIR}/${name}-protocol.c ${WAYLAND_PROTOCOL_DIR}/${name}-client-protocol.h)
endforeach()
enable_language(C)
add_library(deskbridge_wayland_protocols STATIC ${WAYLAND_PROTOCOL_SRC})
target_include_directories(deskbridge_wayland_protocols PUBLIC ${WAYLAND_PROTOCOL_DIR})
target_link_libraries(deskbridge_wayland_protocols PUBLIC PkgConfig::WAYLAND)

deskbridge_sources(LINUX_SRC platform/linux platform/x11 platform/wayland)
add_library(deskbridge_linux STATIC ${LINUX_SRC})
target_link_libraries(deskbridge_linux PUBLIC deskbridge_platform deskbridge_platform_common PkgConfig::CAIRO PkgConfig::X11LIBS
  PkgConfig::ATSPI PkgConfig::XKBCOMMON deskbridge_wayland_protocols)
target_precompile_headers(deskbridge_linux REUSE_FROM deskbridge_platform)

add_executable(deskbridge ${CMAKE_SOURCE_DIR}/src/platform/linux/linux_main.cc)
target_link_libraries(deskbridge PRIVATE deskbridge_linux deskbridge_server)
add_executable(deskbridge-mcp ${CMAKE_SOURCE_DIR}/src/platform/linux/linux_mcp_main.cc)
target_link_libraries(deskbridge-mcp PRIVATE deskbridge_linux deskbridge_server deskbridge_mcp)
add_executable(deskbridge-record ${CMAKE_SOURCE_DIR}/src/platform/linux/linux_record_main.cc)
target_link_libraries(deskbridge-record PRIVATE deskbridge_linux deskbridge_server deskbridge_record)
install(TARGETS deskbridge deskbridge-mcp deskbridge-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Unit tests of the backend's pure parts (no display needed).
deskbridge_tests(LINUX_TEST_SRC platform/linux platform/x11 platform/wayland)
if(LINUX_TEST_SRC)
  add_executable(deskbridge_linux_tests ${LINUX_TEST_SRC})
  target_link_libraries(deskbridge_linux_tests PRIVATE deskbridge_linux deskbridge_server GTest::gtest GTest::gtest_main)
  target_precompile_headers(deskbridge_linux_tests REUSE_FROM deskbridge_platform)
  include(GoogleTest)
  gtest_discover_tests(deskbridge_linux_tests DISCOVERY_MODE PRE_TEST)
endif()

# End-to-end tests and capture benchmarks on a private desktop.
include(${CMAKE_SOURCE_DIR}/tests/e2e/e2e.cmake)
