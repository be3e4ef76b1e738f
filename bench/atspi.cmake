# The accessibility benchmark: "tree" of a real GTK window on the current
# display against a pyatspi walk of the same window (plain `name value unit`
# lines; see bench/atspi_tree.cc).
if(TARGET deskbridge_linux)
  add_executable(atspi_tree ${CMAKE_SOURCE_DIR}/bench/atspi_tree.cc)
  target_link_libraries(atspi_tree PRIVATE deskbridge_linux deskbridge_server)
  target_compile_definitions(atspi_tree PRIVATE DESKBRIDGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
# A recording of a real application against "tree" of it (bench/atspi_record.cc).
if(TARGET deskbridge_linux)
  add_executable(atspi_record ${CMAKE_SOURCE_DIR}/bench/atspi_record.cc)
  target_link_libraries(atspi_record PRIVATE deskbridge_linux deskbridge_server deskbridge_record)
  target_compile_definitions(atspi_record PRIVATE DESKBRIDGE_RECORD_BIN="$<TARGET_FILE:deskbridge-record>")
  add_dependencies(atspi_record deskbridge-record)
endif()
