# The renderer's vertex interleaving against a plain copy of the same bytes.
if(TARGET vesk_render)
  add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render/FillVertices_bench.cpp)
  target_link_libraries(bench_render PRIVATE vesk_render benchmark::benchmark vesk_options)
endif()
