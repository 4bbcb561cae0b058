# Saving a level's state with 2,000 timers through the save stream, against one fwrite of the same
# bytes with the same sync and rename.
if(TARGET vesk_client)
  add_executable(bench_level ${CMAKE_CURRENT_LIST_DIR}/level/SaveBench.cpp)
  target_link_libraries(bench_level PRIVATE vesk_client benchmark::benchmark vesk_options)
endif()
# The floor vector map's grid query over 10,000 objects, against testing every object's box.
if(TARGET vesk_client)
  add_executable(bench_vector_map ${CMAKE_CURRENT_LIST_DIR}/level/VectorMapBench.cpp)
  target_include_directories(bench_vector_map PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_vector_map PRIVATE vesk_client benchmark::benchmark vesk_options)
endif()
