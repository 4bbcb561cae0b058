# The UI server's batch: alpha-blended textured quads through the UI server on the software
# device, against pixkit's translucent and alpha-mask blits of the same rectangles.
if(TARGET vesk_ui)
  add_executable(bench_ui ${CMAKE_CURRENT_LIST_DIR}/ui/UIBatch_bench.cpp)
  target_link_libraries(bench_ui PRIVATE vesk_ui pixkit resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_ui PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder)
  target_compile_definitions(bench_ui PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VESK_BENCH_TMP_DIR="${PROJECT_BINARY_DIR}/bench-tmp")
endif()

# Rich-text layout: Format of a 2,000-word page against a plain greedy word wrap of the same text.
if(TARGET vesk_ui)
  add_executable(bench_ui_richtext ${CMAKE_CURRENT_LIST_DIR}/ui/RichText_bench.cpp)
  target_link_libraries(bench_ui_richtext PRIVATE vesk_ui vesk_ui_writers resvault benchmark::benchmark vesk_options)
  target_compile_definitions(bench_ui_richtext PRIVATE VESK_BENCH_TMP_DIR="${PROJECT_BINARY_DIR}/bench-tmp")
endif()
