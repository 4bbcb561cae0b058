# Updating 10,000 particles with colour, size and velocity tracks and building their quads,
# against a memcpy of the vertex bytes the frame writes.
if(TARGET vesk_world)
  add_executable(bench_particles ${CMAKE_CURRENT_LIST_DIR}/particles/ParticleBench.cpp)
  target_link_libraries(bench_particles PRIVATE vesk_world vesk_effect_writers benchmark::benchmark vesk_options)
endif()
