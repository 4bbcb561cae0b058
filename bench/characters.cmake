# A frame of 100 guards (their update, state changes and pose with aim and look) against the
# animator's update and apply of the same figures.
if(TARGET vesk_client)
  add_executable(bench_characters ${CMAKE_CURRENT_LIST_DIR}/characters/GuardsBench.cpp)
  target_link_libraries(bench_characters PRIVATE vesk_client vesk_mesh_writers benchmark::benchmark vesk_options)
endif()
# Ten guards' automatic fire through a pane and two characters against the trace service's
# TraceRay along the same rays.
if(TARGET vesk_client)
  add_executable(bench_shots ${CMAKE_CURRENT_LIST_DIR}/characters/ShotsBench.cpp)
  target_link_libraries(bench_shots PRIVATE vesk_client vesk_world_writers benchmark::benchmark vesk_options)
  target_include_directories(bench_shots PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder)
endif()
