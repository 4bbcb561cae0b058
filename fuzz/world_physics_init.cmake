# The world models' physics init records (cloth, body and motion) from any bytes.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(world_physics_init ${CMAKE_CURRENT_LIST_DIR}/world_physics_init/world_physics_init.cpp
    LIBS vesk_terrain)
endif()
