# The AI manager's queue and frame: four threads posting while the main thread dispatches, against a
# mutex-guarded vector; the empty frame handshake against a condition-variable ping-pong.
if(TARGET vesk_ai)
  add_executable(bench_ai ${CMAKE_CURRENT_LIST_DIR}/ai/ManagerBench.cpp)
  target_link_libraries(bench_ai PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
# The AI frame of 100 guards and a player (the enabling pass, the players' and actors' steps, the
# queues) against the AI frame budget of 2 ms of one core; and the same frame with the guards'
# relations on top (the enemy choice, ten companions' watch actors, the conditions update); and the
# whole frame of 100 guards at work (idle, patrolling, script jobs, searching, investigating,
# fighting from fire points with the service thread's pass), the tasks' share beside its reference.
if(TARGET vesk_ai)
  add_executable(bench_ai_actors ${CMAKE_CURRENT_LIST_DIR}/ai/ActorFrameBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ai/MixedFrameBench.cpp)
  target_link_libraries(bench_ai_actors PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
  # The guards' idle tasks come from the demo's task files.
  target_link_libraries(bench_ai_actors PRIVATE vesk_ai_demo_data)
  # The investigators' yard is written with the tests' waypoint writer.
  target_include_directories(bench_ai_actors PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
endif()
# A tactical query of 512 candidates and six potentials on the service thread against the same
# sums written as one plain loop.
if(TARGET vesk_ai)
  add_executable(bench_ai_tactics ${CMAKE_CURRENT_LIST_DIR}/ai/TacticalQueryBench.cpp)
  target_link_libraries(bench_ai_tactics PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
  target_include_directories(bench_ai_tactics PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
# Task creation through the task classes' pools against plain new and delete (10,000 tasks of
# three classes).
# The task system's table of classes names classes of the AI's agents library.
if(TARGET vesk_ai)
  add_executable(bench_ai_tasks ${CMAKE_CURRENT_LIST_DIR}/ai/TaskPoolBench.cpp)
  target_link_libraries(bench_ai_tasks PRIVATE vesk_ai vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
# One AI frame of 100 guards and a player with the tactics the game runs (the guards' tactical
# questions, the service thread's pass with the fire points' refresh), on one core, against 1.5 ms.
if(TARGET vesk_ai)
  add_executable(bench_ai_tactical_frame ${CMAKE_CURRENT_LIST_DIR}/ai/TacticalFrameBench.cpp)
  target_link_libraries(bench_ai_tactical_frame PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark
    Threads::Threads)
  target_include_directories(bench_ai_tactical_frame PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
# 10,000 action texts parsed into action records against a plain split of the same texts with
# strtok and strtof (goal at most 2).
if(TARGET vesk_ai)
  add_executable(bench_ai_action_parse ${CMAKE_CURRENT_LIST_DIR}/ai/ActionParseBench.cpp)
  target_link_libraries(bench_ai_action_parse PRIVATE vesk_ai_tasks_combat vesk_ai vesk_options benchmark::benchmark Threads::Threads)
endif()
