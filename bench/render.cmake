# The renderer's vertex interleaving against a plain copy of the same bytes; its shader cache
# against compiling, and its texture cache against a hash map of the same names; the demo
# effects from the shader arena against their effect text, and a recorded pass applied against
# its states set one by one; the render queue's sort against std::sort, and its draw loop against
# drawing every group with all of its states.
if(TARGET vesk_render_queue)
  add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render/FillVertices_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render/ResourceCaches_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/render/EffectLoad_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render/PassApply_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/render/RenderQueue_bench.cpp)
  target_link_libraries(bench_render PRIVATE vesk_render_queue vesk_render vesk_effect_data resvault benchmark::benchmark
    benchmark::benchmark_main vesk_options)
  target_include_directories(bench_render PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_compile_definitions(bench_render PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
