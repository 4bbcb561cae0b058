# Which room holds a point: 100,000 points against 64 rooms, through the world quad tree and the
# rooms' plane trees, against a test of every room's tree. Re-placing 500 moving nodes and 100
# objects through the world's update, against their TransformChanged and QuadTree::UpdateData
# called directly. One collect of the cull in a generated level of 64 rooms, 2,000 brushes and 500
# nodes, against testing every box with the camera.
if(TARGET vesk_terrain)
  add_executable(bench_terrainworld ${CMAKE_CURRENT_LIST_DIR}/terrainworld/RoomPointBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terrainworld/PlacementBench.cpp ${CMAKE_CURRENT_LIST_DIR}/terrainworld/CullBench.cpp)
  target_link_libraries(bench_terrainworld PRIVATE vesk_terrain vesk_world_writers resvault benchmark::benchmark vesk_options)
endif()

# 100 bodies collected and collided with a field of 900 brushes through the world's collections,
# against each body collided with every world model.
if(TARGET vesk_terrain)
  add_executable(bench_terrainworld_collide ${CMAKE_CURRENT_LIST_DIR}/terrainworld/BodyCollisionBench.cpp)
  target_link_libraries(bench_terrainworld_collide PRIVATE vesk_terrain vesk_world_writers benchmark::benchmark vesk_options)
endif()

# One frame of the world renderer in a level of 16 rooms (400 brushes, 100 entities), against every
# brush and entity queued with its light and drawn, without the cull, stamps or caches.
if(TARGET vesk_terrain)
  add_executable(bench_terrainworld_frame ${CMAKE_CURRENT_LIST_DIR}/terrainworld/FrameBench.cpp)
  target_link_libraries(bench_terrainworld_frame PRIVATE vesk_terrain vesk_world_writers vesk_mesh_writers
    vesk_effect_data resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_terrainworld_frame PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_compile_definitions(bench_terrainworld_frame PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The world frame with the sun's three cascades in a field of 144 boxes outdoors, against the same
# frame with the cascades off.
if(TARGET vesk_terrain)
  add_executable(bench_terrainworld_cascades ${CMAKE_CURRENT_LIST_DIR}/terrainworld/CascadeBench.cpp)
  target_link_libraries(bench_terrainworld_cascades PRIVATE vesk_terrain vesk_world_writers vesk_mesh_writers
    vesk_effect_data resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_terrainworld_cascades PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_compile_definitions(bench_terrainworld_cascades PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
