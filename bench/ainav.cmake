# The navigation's searches: Dijkstra in networks of 500 and 5,000 waypoints against a plain
# Dijkstra on a std::priority_queue over the same links; Space box queries over 20,000 waypoints
# against a linear scan.
if(TARGET vesk_ai)
  add_executable(bench_ainav ${CMAKE_CURRENT_LIST_DIR}/ainav/NavigationBench.cpp)
  target_link_libraries(bench_ainav PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark)
  target_include_directories(bench_ainav PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
