# The Linux capture path against its floor (grab + scale + JPEG encode),
# on the display of $DISPLAY; scripts/bench runs it beside the bridge and
# the tools a user would use instead.
if(TARGET deskbridge_linux)
  add_executable(x11_capture_benchmark ${CMAKE_SOURCE_DIR}/bench/x11_capture.cc)
  pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(x11_capture_benchmark PRIVATE deskbridge_linux deskbridge_server benchmark::benchmark PkgConfig::PIXMAN)
endif()
