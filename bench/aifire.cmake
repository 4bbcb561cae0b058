# The fire position analyzer's service-thread refresh of 200 fire points round one player against
# the same cover traces of the world wrapper alone (goal: ratio at most 1.3).
if(TARGET vesk_ai)
  add_executable(bench_ai_firepoints ${CMAKE_CURRENT_LIST_DIR}/aifire/FirePointRefreshBench.cpp)
  target_link_libraries(bench_ai_firepoints PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark
    Threads::Threads)
  target_include_directories(bench_ai_firepoints PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
