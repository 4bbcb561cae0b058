# The virtual ragdoll's saved state read back into a fresh controller.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(ragdoll_virtual_state ${CMAKE_CURRENT_LIST_DIR}/ragdoll_virtual_state/ragdoll_virtual_state.cpp
    LIBS vesk_terrain)
endif()
