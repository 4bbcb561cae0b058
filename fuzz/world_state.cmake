# The terrain world's saved state read through the core's load stream into a small level.
if(TARGET vesk_terrain AND TARGET vesk_world_writers)
  vesk_add_fuzzer(world_state ${CMAKE_CURRENT_LIST_DIR}/world_state/world_state.cpp LIBS vesk_terrain vesk_world_writers)
endif()
