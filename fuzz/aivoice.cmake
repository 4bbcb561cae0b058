# The guards' voices: any bytes as the "sounds" configuration (seeded by the sound system's tests
# with the files they read), and as the sound system's saved record.
vesk_add_fuzzer(ai_voice_sounds ${CMAKE_CURRENT_LIST_DIR}/aivoice/ai_voice_sounds.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_sound_system ${CMAKE_CURRENT_LIST_DIR}/aivoice/ai_sound_system.cpp LIBS vesk_ai_tasks_combat vesk_ai)
