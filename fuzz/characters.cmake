# Characters, part 2: any bytes as "Scripts\BodyHide.veskvs", as a body hiding place's saved record
# and as a tree of cloth definitions.
if(TARGET vesk_client)
  foreach(name bodyhide_templates bodyhide_record cloth_definition)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/characters/${name}.cpp LIBS vesk_client)
  endforeach()
  # The level's "BODH" chunk read into a level of three places.
  vesk_add_fuzzer(bodyhide_chunk ${CMAKE_CURRENT_LIST_DIR}/characters/bodyhide_chunk.cpp
    LIBS vesk_client vesk_object_writers)
  # Characters, part 3: any bytes as a combat character's record (the character's, then 'BCA1').
  vesk_add_fuzzer(combat_actor_state ${CMAKE_CURRENT_LIST_DIR}/characters/combat_actor_state.cpp
    LIBS vesk_client vesk_mesh_writers)
endif()
# Characters, part 3: ragdoll state files, and "Actor" functions called with decoded arguments.
if(TARGET vesk_client)
  foreach(name ragdoll_state_file actor_script)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/characters/${name}.cpp LIBS vesk_client_hud vesk_client)
  endforeach()
endif()
