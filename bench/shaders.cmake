# Pixel-program throughput of the shader machine on all cores.
add_executable(bench_shaders ${CMAKE_CURRENT_LIST_DIR}/shaders/bench_shaders.cpp)
target_link_libraries(bench_shaders PRIVATE vesk_platform benchmark::benchmark)
