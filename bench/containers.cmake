# Benchmarks of the engine's container templates against their standard-library counterparts.
if(TARGET vesk_core)
  file(GLOB containers_bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/containers/*.cpp)
  add_executable(bench_containers ${containers_bench_srcs})
  target_link_libraries(bench_containers PRIVATE vesk_core benchmark::benchmark benchmark::benchmark_main vesk_options)
endif()
