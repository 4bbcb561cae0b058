# The AI's decision machines: one step of 10,000 machines of each class, as in one AI frame; the
# rule, register-writing and probabilistic machines against a plain walk of the same ring.
if(TARGET vesk_ai)
  add_executable(bench_ailogic ${CMAKE_CURRENT_LIST_DIR}/ailogic/LogicBench.cpp)
  target_link_libraries(bench_ailogic PRIVATE vesk_ai vesk_options benchmark::benchmark benchmark::benchmark_main)
  # The plain walk's time moved by 7% with where its code fell (110 or 118 us a pass, the same code
  # 80 bytes apart) as the logic library's code changed: its functions start on a cache
  # line, so that the ratio follows the machines' code and not the link's.
  target_compile_options(bench_ailogic PRIVATE -falign-functions=64)
endif()
