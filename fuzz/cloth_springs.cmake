# The spring cloth's 'CLTS' chunk after a valid 'CLTH' chunk, read from a buffer and from a stream.
if(TARGET vesk_terrain AND TARGET vesk_world_writers)
  vesk_add_fuzzer(cloth_springs ${CMAKE_CURRENT_LIST_DIR}/cloth_springs/cloth_springs.cpp LIBS vesk_terrain vesk_world_writers)
endif()
