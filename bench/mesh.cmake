# Posing skeletons with key hints and sampling long tracks and curves in forward playback,
# against the same keys sampled with GLM (a binary search, glm::mix and glm::slerp).
if(TARGET vesk_mesh)
  add_executable(bench_mesh ${CMAKE_CURRENT_LIST_DIR}/mesh/AnimationBench.cpp)
  target_link_libraries(bench_mesh PRIVATE vesk_mesh vesk_mesh_writers benchmark::benchmark vesk_options)
endif()
