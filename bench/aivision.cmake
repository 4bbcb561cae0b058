# The vision query on the demo level's world: ComputeVision against the world wrapper's room and
# light look-ups it makes, called alone.
if(TARGET vesk_ai AND TARGET vesk_terrain)
  add_executable(bench_aivision ${CMAKE_CURRENT_LIST_DIR}/aivision/VisionBench.cpp)
  target_link_libraries(bench_aivision PRIVATE vesk_ai_tasks_combat vesk_ai vesk_terrain vesk_client vesk_world_writers
    vesk_mesh_writers resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_aivision PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder ${PROJECT_SOURCE_DIR})
endif()
