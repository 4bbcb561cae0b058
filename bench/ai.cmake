# The AI manager's queue and frame: four threads posting while the main thread dispatches, against a
# mutex-guarded vector; the empty frame handshake against a condition-variable ping-pong.
if(TARGET vesk_ai_agents)
  add_executable(bench_ai ${CMAKE_CURRENT_LIST_DIR}/ai/ManagerBench.cpp)
  target_link_libraries(bench_ai PRIVATE vesk_ai_agents vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
# The AI frame of 100 guards and a player (the enabling pass, the players' and actors' steps, the
# queues) against the AI frame budget of 2 ms of one core.
if(TARGET vesk_ai_agents)
  add_executable(bench_ai_actors ${CMAKE_CURRENT_LIST_DIR}/ai/ActorFrameBench.cpp)
  target_link_libraries(bench_ai_actors PRIVATE vesk_ai_agents vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
# The same frame with every guard's relations on top (the enemy choice, ten companions' watch
# actors, the conditions update), against the 2 ms budget and against the frame without them.
if(TARGET vesk_ai_agents)
  add_executable(bench_ai_relations ${CMAKE_CURRENT_LIST_DIR}/ai/ActorRelationsBench.cpp)
  target_link_libraries(bench_ai_relations PRIVATE vesk_ai_agents vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
