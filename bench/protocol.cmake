# The protocol benchmark: the bridge binary against a line echo over the same pipes.
add_executable(pipe_echo ${CMAKE_SOURCE_DIR}/bench/pipe_echo.cc)
add_executable(protocol_pipe ${CMAKE_SOURCE_DIR}/bench/protocol_pipe.cc)
target_link_libraries(protocol_pipe PRIVATE benchmark::benchmark Threads::Threads)
target_compile_definitions(protocol_pipe PRIVATE
  DESKBRIDGE_SIM="$<TARGET_FILE:deskbridge-sim>" PIPE_ECHO="$<TARGET_FILE:pipe_echo>"
  DESKBRIDGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(protocol_pipe deskbridge-sim pipe_echo)
