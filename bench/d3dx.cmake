# Texture loading from image files in memory, against ImageMagick's decoding of the same files.
add_executable(bench_d3dx ${CMAKE_CURRENT_LIST_DIR}/d3dx/bench_d3dx.cpp)
target_link_libraries(bench_d3dx PRIVATE vesk_platform benchmark::benchmark)
