# VScript configuration images: loading a large image and looking keys up by path, against a
# hash map of the same keys.
if(TARGET vesk_core)
  add_executable(bench_vscript ${CMAKE_CURRENT_LIST_DIR}/vscript/VScriptBench.cpp)
  target_link_libraries(bench_vscript PRIVATE vesk_core vesk_options benchmark::benchmark benchmark::benchmark_main)
endif()
