# The spring cloth's step: ten Euler sub-steps of a 64 x 64 cloth against a plain Verlet loop over
# the same springs; midpoint and fourth-order Runge-Kutta reported beside it.
if(TARGET vesk_terrain)
  add_executable(bench_cloth_springs ${CMAKE_CURRENT_LIST_DIR}/cloth/SpringClothBench.cpp)
  target_link_libraries(bench_cloth_springs PRIVATE vesk_terrain benchmark::benchmark vesk_options)
endif()
