# The exchange between two actors' memories: two registers of 500 entities sorted by entity,
# against std::set_difference of the same sorted ids.
if(TARGET vesk_ai)
  add_executable(bench_ai_sync ${CMAKE_CURRENT_LIST_DIR}/aisync/MemorySyncBench.cpp)
  target_link_libraries(bench_ai_sync PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
