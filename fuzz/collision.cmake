vesk_add_fuzzer(collision_chunk ${CMAKE_CURRENT_LIST_DIR}/collision/collision_chunk.cpp LIBS vesk_collision)
