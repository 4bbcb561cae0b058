# Engine core: heap allocation against the C library, and the core's arrays and strings against
# their standard-library counterparts.
if(TARGET vesk_core)
  add_executable(bench_core ${CMAKE_CURRENT_LIST_DIR}/core/HeapBench.cpp ${CMAKE_CURRENT_LIST_DIR}/core/ArrayBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/TrackerBench.cpp)
  target_link_libraries(bench_core PRIVATE vesk_core vesk_options benchmark::benchmark benchmark::benchmark_main)
endif()
