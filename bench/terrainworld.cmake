# Which room holds a point: 100,000 points against 64 rooms, through the world quad tree and the
# rooms' plane trees, against a test of every room's tree. Re-placing 500 moving nodes and 100
# objects through the world's update, against their TransformChanged and QuadTree::UpdateData
# called directly.
if(TARGET vesk_terrain)
  add_executable(bench_terrainworld ${CMAKE_CURRENT_LIST_DIR}/terrainworld/RoomPointBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terrainworld/PlacementBench.cpp)
  target_link_libraries(bench_terrainworld PRIVATE vesk_terrain vesk_world_writers resvault benchmark::benchmark vesk_options)
endif()

# 100 bodies collected and collided with a field of 900 brushes through the world's collections,
# against each body collided with every world model.
if(TARGET vesk_terrain)
  add_executable(bench_terrainworld_collide ${CMAKE_CURRENT_LIST_DIR}/terrainworld/BodyCollisionBench.cpp)
  target_link_libraries(bench_terrainworld_collide PRIVATE vesk_terrain vesk_world_writers benchmark::benchmark vesk_options)
endif()
