# Benchmarks: every bench/*_bench.cc is one executable over the simulated
# desktop and Google Benchmark. Benchmarks that need more add their own rules
# in bench/<name>.cmake, included below.
find_package(benchmark REQUIRED)
file(GLOB BENCH_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cc)
foreach(src ${BENCH_SRC})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE deskbridge_sim deskbridge_server benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE DESKBRIDGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endforeach()
file(GLOB BENCH_EXTRA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cmake)
list(REMOVE_ITEM BENCH_EXTRA ${CMAKE_SOURCE_DIR}/bench/bench.cmake)
foreach(extra ${BENCH_EXTRA})
  include(${extra})
endforeach()
