# The application's readers: the game settings file, the engine configuration, the user's
# settings file, position bookmarks and the playthrough scripts.
vesk_add_fuzzer(settings_file ${CMAKE_CURRENT_LIST_DIR}/app/settings_file.cpp LIBS vesk_client)
vesk_add_fuzzer(engine_config ${CMAKE_CURRENT_LIST_DIR}/app/engine_config.cpp LIBS vesk_client)
vesk_add_fuzzer(user_settings ${CMAKE_CURRENT_LIST_DIR}/app/user_settings.cpp LIBS vesk_client)
vesk_add_fuzzer(position_file ${CMAKE_CURRENT_LIST_DIR}/app/position_file.cpp LIBS vesk_client)
vesk_add_fuzzer(playthrough ${CMAKE_CURRENT_LIST_DIR}/app/playthrough.cpp LIBS vesk_client)
