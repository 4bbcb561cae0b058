# The sound manager's readers: sound preset files.
vesk_add_fuzzer(sound_presets ${CMAKE_CURRENT_LIST_DIR}/client/sound_presets.cpp LIBS vesk_client)
