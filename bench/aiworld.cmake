# The world wrapper's cached rays on the demo level's world: a cached hit and a miss (which traces
# and stores) against TraceRay of the same rays.
if(TARGET vesk_ai AND TARGET vesk_terrain)
  add_executable(bench_aiworld ${CMAKE_CURRENT_LIST_DIR}/aiworld/CachedTraceBench.cpp)
  target_link_libraries(bench_aiworld PRIVATE vesk_ai_tasks_combat vesk_ai vesk_terrain vesk_client vesk_world_writers
    vesk_mesh_writers resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_aiworld PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder)
endif()
