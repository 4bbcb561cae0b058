# Posing skeletons with key hints and sampling long tracks and curves in forward playback,
# against the same keys sampled with GLM (a binary search, glm::mix and glm::slerp).
find_path(GLM_INCLUDE_DIR glm/glm.hpp)
if(TARGET vesk_mesh AND GLM_INCLUDE_DIR)
  add_executable(bench_mesh ${CMAKE_CURRENT_LIST_DIR}/mesh/AnimationBench.cpp)
  target_include_directories(bench_mesh PRIVATE ${GLM_INCLUDE_DIR})
  target_link_libraries(bench_mesh PRIVATE vesk_mesh vesk_mesh_writers benchmark::benchmark vesk_options)
endif()

# Model files read from memory against Assimp reading the same geometry as PLY, and software
# skinning of a mesh group against Eigen.
find_package(Eigen3 CONFIG QUIET)
pkg_check_modules(ASSIMP IMPORTED_TARGET assimp)
if(TARGET vesk_mesh AND TARGET Eigen3::Eigen AND ASSIMP_FOUND)
  add_executable(bench_mesh_models ${CMAKE_CURRENT_LIST_DIR}/mesh/ModelBench.cpp)
  target_link_libraries(bench_mesh_models PRIVATE vesk_mesh vesk_mesh_writers Eigen3::Eigen PkgConfig::ASSIMP
    benchmark::benchmark vesk_options)
endif()
