# The level AI's saved-game chunk of 100 guards and a player: saving and loading it against a plain
# binary writer and reader of the same records.
if(TARGET vesk_ai)
  add_executable(bench_ai_save ${CMAKE_CURRENT_LIST_DIR}/aisave/ManagerSaveBench.cpp)
  target_link_libraries(bench_ai_save PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
  target_include_directories(bench_ai_save PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # The guards' task and logic files come from the demo's data.
  target_link_libraries(bench_ai_save PRIVATE vesk_ai_demo_data)
endif()
