vesk_add_fuzzer(data_chunk ${CMAKE_CURRENT_LIST_DIR}/core_chunk/data_chunk.cpp LIBS vesk_core)
