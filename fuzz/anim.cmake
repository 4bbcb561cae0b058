# The character animator's readers: animator blocks of configuration images, and the animator
# context's save record read through the core's load stream.
if(TARGET vesk_mesh)
  foreach(name mesh_animator mesh_animctx)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/anim/${name}.cpp LIBS vesk_mesh vesk_mesh_writers)
  endforeach()
endif()
