# The rigid-body controller's saved state blob read into bodies with and without springs and
# world joints.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(body_state ${CMAKE_CURRENT_LIST_DIR}/body_state/body_state.cpp LIBS vesk_terrain)
endif()
