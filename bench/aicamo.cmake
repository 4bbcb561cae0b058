# One frame of the camouflage analyzer (and the tactical level's frame) with 100 guards round one
# player for whom every reason the player state can show is possible, against its budget of 0.3 ms
# of one core and a plain pass over the same guards.
if(TARGET vesk_ai)
  add_executable(bench_ai_camouflage ${CMAKE_CURRENT_LIST_DIR}/aicamo/CamouflageBench.cpp)
  target_link_libraries(bench_ai_camouflage PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark
    Threads::Threads)
endif()
