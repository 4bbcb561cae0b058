# A vehicle's saved state (its bodies and its wheel joints as values) read back and attached.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(vehicle_state ${CMAKE_CURRENT_LIST_DIR}/vehicle_state/vehicle_state.cpp LIBS vesk_terrain)
endif()
