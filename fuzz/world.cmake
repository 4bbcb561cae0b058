# The scene graph's readers: node and model-node save records through the core's load stream, and
# camera streams.
if(TARGET vesk_world)
  foreach(name world_node world_vmfnode camera_load)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/world/${name}.cpp LIBS vesk_world)
  endforeach()
endif()
