# The demo's fallen figure: any bytes as the record of its saved-world chunk, brought back into
# the demo level's world.
if(TARGET vesk_game_terrain AND TARGET vesk_world_writers AND TARGET vesk_object_writers)
  vesk_add_fuzzer(demo_ragdoll ${CMAKE_CURRENT_LIST_DIR}/demo_ragdoll/demo_ragdoll.cpp
    LIBS vesk_game_terrain vesk_world_writers vesk_object_writers vesk_landscape_writers vesk_mesh_writers
    vesk_physics_config)
endif()
