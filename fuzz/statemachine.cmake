# The animation state machines: any bytes as a machine file (loaded, bound, driven through its
# events and its saved record), and any bytes as a context's 'ASMC' record of the demo figure's
# machine.
if(TARGET vesk_client)
  foreach(name statemachine asmc)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/statemachine/${name}.cpp LIBS vesk_client vesk_mesh_writers)
  endforeach()
endif()
# The animation parameter sets: any bytes as "Scripts\AnimationParams.veskvs".
if(TARGET vesk_client)
  vesk_add_fuzzer(animation_params ${CMAKE_CURRENT_LIST_DIR}/statemachine/animation_params.cpp LIBS vesk_client)
endif()
# A character's job in its placement: any bytes as the job stream of the level file.
if(TARGET vesk_client)
  vesk_add_fuzzer(actor_job ${CMAKE_CURRENT_LIST_DIR}/statemachine/actor_job.cpp LIBS vesk_client)
endif()
