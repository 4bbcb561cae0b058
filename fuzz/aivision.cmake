# The vision analyzer's readers (the grass vision map file, the outdoor map chunk, the save pass)
# and the sound types block, each seeded by its tests.
vesk_add_fuzzer(ai_grass_vision_map ${CMAKE_CURRENT_LIST_DIR}/aivision/ai_grass_vision_map.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_outdoor_vision_map ${CMAKE_CURRENT_LIST_DIR}/aivision/ai_outdoor_vision_map.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_vision_save ${CMAKE_CURRENT_LIST_DIR}/aivision/ai_vision_save.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_sound_types ${CMAKE_CURRENT_LIST_DIR}/aivision/ai_sound_types.cpp LIBS vesk_ai_tasks_combat vesk_ai)
