# The cloth controller's state record read into cloths of each record layout.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(cloth_state ${CMAKE_CURRENT_LIST_DIR}/cloth_state/cloth_state.cpp LIBS vesk_terrain)
endif()
