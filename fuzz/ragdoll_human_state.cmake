# The human ragdoll's saved state read back into a fresh ragdoll.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(ragdoll_human_state ${CMAKE_CURRENT_LIST_DIR}/ragdoll_human_state/ragdoll_human_state.cpp
    LIBS vesk_terrain)
endif()
