# 10,000 trees of a 12-copy model through the vegetation's cull, batches and pipes, against one
# draw per tree with its own constants, at 320 x 240, on the OpenGL device and the software one.
if(TARGET vesk_terrain)
  add_executable(bench_vegetation ${CMAKE_CURRENT_LIST_DIR}/vegetation/VegetationBench.cpp)
  target_link_libraries(bench_vegetation PRIVATE vesk_terrain vesk_world_writers vesk_mesh_writers
    vesk_effect_data resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_vegetation PRIVATE ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_vegetation PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Its two sides on the OpenGL device too, where the build has one.
  if(TARGET vesk_gpu_gl)
    target_link_libraries(bench_vegetation PRIVATE vesk_gpu_gl)
    target_compile_definitions(bench_vegetation PRIVATE VESK_BENCH_GL=1)
  endif()
endif()
