# The cloth controller's 'CLTH' chunk read from a buffer.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(cloth_chunk ${CMAKE_CURRENT_LIST_DIR}/cloth_chunk/cloth_chunk.cpp LIBS vesk_terrain)
endif()
