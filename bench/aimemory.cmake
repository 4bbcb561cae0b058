# The actor's memory: storing, finding and refreshing what 32 entities were seen doing, against a
# std::unordered_map by entity id doing the same.
if(TARGET vesk_ai)
  add_executable(bench_ai_memory ${CMAKE_CURRENT_LIST_DIR}/aimemory/MemoryBench.cpp)
  target_link_libraries(bench_ai_memory PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
