# The character animator: Update and Apply of a crowd of characters per frame, with key hints
# against the same characters without a hint buffer.
if(TARGET vesk_mesh)
  add_executable(bench_anim ${CMAKE_CURRENT_LIST_DIR}/anim/AnimatorBench.cpp)
  target_link_libraries(bench_anim PRIVATE vesk_mesh vesk_mesh_writers benchmark::benchmark vesk_options)
endif()
