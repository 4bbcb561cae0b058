# The render mesh of a 4,096-vertex cloth: the controller's normals, tangents and box against a
# plain loop summing face normals into the vertices.
if(TARGET vesk_terrain)
  add_executable(bench_cloth ${CMAKE_CURRENT_LIST_DIR}/cloth/ClothNormalsBench.cpp)
  target_link_libraries(bench_cloth PRIVATE vesk_terrain benchmark::benchmark vesk_options)
endif()
