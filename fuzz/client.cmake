# The sound manager's readers: sound preset files.
vesk_add_fuzzer(sound_presets ${CMAKE_CURRENT_LIST_DIR}/client/sound_presets.cpp LIBS vesk_client)
# The surface registry's readers: the surfaces file and the texture table.
vesk_add_fuzzer(surfaces ${CMAKE_CURRENT_LIST_DIR}/client/surfaces.cpp LIBS vesk_client)
vesk_add_fuzzer(texture_surfaces ${CMAKE_CURRENT_LIST_DIR}/client/texture_surfaces.cpp LIBS vesk_client)
# The game objects' readers: template files and entities' extra-parameter blocks.
vesk_add_fuzzer(templates ${CMAKE_CURRENT_LIST_DIR}/client/templates.cpp LIBS vesk_client)
vesk_add_fuzzer(ex_parameters ${CMAKE_CURRENT_LIST_DIR}/client/ex_parameters.cpp LIBS vesk_client)
