# The AI's decision machines: one step of 10,000 machines of each class, as in one AI frame; the
# rule, register-writing and probabilistic machines against a plain walk of the same ring.
if(TARGET vesk_ai)
  add_executable(bench_ailogic ${CMAKE_CURRENT_LIST_DIR}/ailogic/LogicBench.cpp)
  target_link_libraries(bench_ailogic PRIVATE vesk_ai vesk_options benchmark::benchmark benchmark::benchmark_main)
endif()
