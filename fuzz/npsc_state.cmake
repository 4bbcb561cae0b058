# The std physics controller's save record 'NPSC' read back into a controller.
if(TARGET vesk_world)
  vesk_add_fuzzer(npsc_state ${CMAKE_CURRENT_LIST_DIR}/npsc_state/npsc_state.cpp LIBS vesk_world)
endif()
