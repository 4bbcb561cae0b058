# The scripted-motion controller's saved state read into controllers with and without ocean and
# curve scripts.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(script_state ${CMAKE_CURRENT_LIST_DIR}/script_state/script_state.cpp LIBS vesk_terrain)
endif()
