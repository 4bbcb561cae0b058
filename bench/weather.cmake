# A rain step of 30,000 streaks against a plain loop moving as many particles.
if(TARGET vesk_terrain)
  add_executable(bench_weather ${CMAKE_CURRENT_LIST_DIR}/weather/RainBench.cpp)
  target_link_libraries(bench_weather PRIVATE vesk_terrain benchmark::benchmark vesk_options)
endif()
