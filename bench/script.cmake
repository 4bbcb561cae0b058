# Benchmarks of the script interpreter: the scripts in bench/script/*.lua, timed in-process, each
# with its "ratio" to Debian's lua5.1 running the same script (both as processes, results
# compared). bench/script/compare.sh prints the same comparison by hand.
if(TARGET vesk_script)
  add_executable(bench_script ${CMAKE_CURRENT_LIST_DIR}/script/bench_script.cpp)
  target_link_libraries(bench_script PRIVATE vesk_script benchmark::benchmark vesk_options)
  target_compile_definitions(bench_script PRIVATE VESK_BENCH_SCRIPT_DIR="${CMAKE_CURRENT_LIST_DIR}/script")
endif()
