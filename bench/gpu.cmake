# Frames per second of the software graphics device, against Mesa's llvmpipe where installed.
if(TARGET vesk_gpu_oracle)
  add_executable(bench_gpu ${CMAKE_CURRENT_LIST_DIR}/gpu/bench_gpu.cpp)
  target_link_libraries(bench_gpu PRIVATE vesk_gpu_oracle benchmark::benchmark)
endif()

# The device's StretchRect on a frame's copies against the plain texel-by-texel loop.
add_executable(bench_gpu_copy ${CMAKE_CURRENT_LIST_DIR}/gpu/StretchRectBench.cpp)
target_link_libraries(bench_gpu_copy PRIVATE vesk_platform benchmark::benchmark vesk_options)
target_include_directories(bench_gpu_copy PRIVATE ${PROJECT_SOURCE_DIR}/src)

# The general sampler's reads of a colour table and a two-channel shadow map against the plain
# texel-by-texel decode and filter.
add_executable(bench_gpu_reads ${CMAKE_CURRENT_LIST_DIR}/gpu/TextureReadsBench.cpp)
target_link_libraries(bench_gpu_reads PRIVATE vesk_platform benchmark::benchmark vesk_options)
target_include_directories(bench_gpu_reads PRIVATE ${PROJECT_SOURCE_DIR}/src)
