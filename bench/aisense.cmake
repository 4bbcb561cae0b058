# An actor's CanSeePlayer on the demo level's world against the same world-wrapper rays alone.
if(TARGET vesk_ai AND TARGET vesk_terrain)
  add_executable(bench_aisense ${CMAKE_CURRENT_LIST_DIR}/aisense/SenseBench.cpp)
  target_link_libraries(bench_aisense PRIVATE vesk_ai_tasks_combat vesk_ai vesk_terrain vesk_client vesk_world_writers
    vesk_mesh_writers resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_aisense PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder)
endif()
# One step of the sense machine with 100 guards and a player (the player test of every guard, object
# scans, body scheduling and sight tests through a hedge, a few sounds) against its budget of
# 0.3 ms of one core.
if(TARGET vesk_ai)
  add_executable(bench_ai_senses ${CMAKE_CURRENT_LIST_DIR}/aisense/SenseMachineBench.cpp)
  target_link_libraries(bench_ai_senses PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
