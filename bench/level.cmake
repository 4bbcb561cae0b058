# Saving a level's state with 2,000 timers through the save stream, against one fwrite of the same
# bytes with the same sync and rename.
if(TARGET vesk_client)
  add_executable(bench_level ${CMAKE_CURRENT_LIST_DIR}/level/SaveBench.cpp)
  target_link_libraries(bench_level PRIVATE vesk_client benchmark::benchmark vesk_options)
endif()
