# The cloth controller's 'CLTH' chunks read from a file stream.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(cloth_stream ${CMAKE_CURRENT_LIST_DIR}/cloth_stream/cloth_stream.cpp LIBS vesk_terrain)
endif()
