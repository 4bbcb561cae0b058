# A "Ragdoll" block read from a VScript image into the ragdoll template.
if(TARGET vesk_world)
  vesk_add_fuzzer(ragdoll_template ${CMAKE_CURRENT_LIST_DIR}/ragdoll_template/ragdoll_template.cpp LIBS vesk_world)
endif()
