# A room's depth of field: any text as the room's "RDOF" parameter of a small world file.
if(TARGET vesk_terrain AND TARGET vesk_world_writers)
  vesk_add_fuzzer(room_dof ${CMAKE_CURRENT_LIST_DIR}/room_dof/room_dof.cpp LIBS vesk_terrain vesk_world_writers)
endif()
