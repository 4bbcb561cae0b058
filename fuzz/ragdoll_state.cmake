# The ragdolls' shared saved state read back into a ragdoll.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(ragdoll_state ${CMAKE_CURRENT_LIST_DIR}/ragdoll_state/ragdoll_state.cpp LIBS vesk_terrain)
endif()
