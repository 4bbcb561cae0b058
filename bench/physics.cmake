# The rigid-body layer's step against a plain world of the dynamics library stepping the same
# bodies.
if(TARGET vesk_physics)
  pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
  add_executable(bench_physics ${CMAKE_CURRENT_LIST_DIR}/physics/PhysicsBench.cpp)
  target_link_libraries(bench_physics PRIVATE vesk_physics vesk_collision PkgConfig::ODE benchmark::benchmark
    vesk_options)
endif()
