# Posing skeletons with key hints and sampling long tracks and curves in forward playback,
# against the same keys sampled with GLM (a binary search, glm::mix and glm::slerp).
find_path(GLM_INCLUDE_DIR glm/glm.hpp)
if(TARGET vesk_mesh AND GLM_INCLUDE_DIR)
  add_executable(bench_mesh ${CMAKE_CURRENT_LIST_DIR}/mesh/AnimationBench.cpp)
  target_include_directories(bench_mesh PRIVATE ${GLM_INCLUDE_DIR})
  target_link_libraries(bench_mesh PRIVATE vesk_mesh vesk_mesh_writers benchmark::benchmark vesk_options)
endif()
