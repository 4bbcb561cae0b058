# The NPCs' movement step: 100 guards walking paths on a generated level, one AI frame of their
# steps and dirty blends, against the budget of a quarter of the AI frame.
if(TARGET vesk_ai)
  add_executable(bench_npcmove ${CMAKE_CURRENT_LIST_DIR}/npcmove/NPCMoveBench.cpp)
  target_link_libraries(bench_npcmove PRIVATE vesk_ai_tasks_combat vesk_ai vesk_client vesk_options benchmark::benchmark)
  target_include_directories(bench_npcmove PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
