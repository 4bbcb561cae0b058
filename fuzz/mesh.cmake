# The model layer's readers: skeleton files, animation files, track records (memory and stream),
# occluder records, the configuration readers (material, skeleton set, bone parameters) and model
# files with their tails.
if(TARGET vesk_mesh)
  foreach(name mesh_skel mesh_fnav mesh_track mesh_occluder)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/mesh/${name}.cpp LIBS vesk_mesh)
  endforeach()
  vesk_add_fuzzer(mesh_config ${CMAKE_CURRENT_LIST_DIR}/mesh/mesh_config.cpp LIBS vesk_mesh vesk_mesh_writers)
  vesk_add_fuzzer(mesh_vmf ${CMAKE_CURRENT_LIST_DIR}/mesh/mesh_vmf.cpp LIBS vesk_mesh vesk_mesh_writers)
endif()
