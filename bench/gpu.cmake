# Frames per second of the software graphics device, against Mesa's llvmpipe where installed.
if(TARGET vesk_gpu_oracle)
  add_executable(bench_gpu ${CMAKE_CURRENT_LIST_DIR}/gpu/bench_gpu.cpp)
  target_link_libraries(bench_gpu PRIVATE vesk_gpu_oracle benchmark::benchmark)
endif()
