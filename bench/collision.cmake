# Contact generation and mesh queries of the collision subsystem against the dynamics
# library's colliders.
if(TARGET vesk_collision)
  pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
  add_executable(bench_collision ${CMAKE_CURRENT_LIST_DIR}/collision/CollisionBench.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/collision/MeshBench.cpp)
  target_link_libraries(bench_collision PRIVATE vesk_collision PkgConfig::ODE benchmark::benchmark vesk_options)
endif()
