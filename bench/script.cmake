# Benchmarks of the script interpreter: the scripts in bench/script/*.lua, timed in-process.
# bench/script/compare.sh runs the same scripts under Debian's lua5.1 and under `bench_script
# --run` and prints the ratio.
if(TARGET vesk_script)
  add_executable(bench_script ${CMAKE_CURRENT_LIST_DIR}/script/bench_script.cpp)
  target_link_libraries(bench_script PRIVATE vesk_script benchmark::benchmark vesk_options)
  target_compile_definitions(bench_script PRIVATE VESK_BENCH_SCRIPT_DIR="${CMAKE_CURRENT_LIST_DIR}/script")
endif()
