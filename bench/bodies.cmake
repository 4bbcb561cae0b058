# 1,000 awake rigid bodies resting on a floor: one frame of the body controllers' own passes
# (the pre-step pass, BuildContacts, Step) against the dynamics library's step of the same bodies.
if(TARGET vesk_terrain)
  add_executable(bench_bodies ${CMAKE_CURRENT_LIST_DIR}/bodies/BodyControllerBench.cpp)
  target_link_libraries(bench_bodies PRIVATE vesk_terrain benchmark::benchmark vesk_options)
endif()
