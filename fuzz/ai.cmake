# Readers of the AI's own texts and save streams: the command parser with any settings, and the
# save stream's readers (the serializer, the timers, the condition registers, packed command
# arguments).
vesk_add_fuzzer(ai_command ${CMAKE_CURRENT_LIST_DIR}/ai/ai_command.cpp LIBS vesk_ai)
vesk_add_fuzzer(ai_save ${CMAKE_CURRENT_LIST_DIR}/ai/ai_save.cpp LIBS vesk_ai)
# The objects manager's saved records, with each object's own (seeded by the objects manager's tests).
vesk_add_fuzzer(ai_object_records ${CMAKE_CURRENT_LIST_DIR}/ai/ai_object_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# The AI player's save record (seeded by the player's step tests).
vesk_add_fuzzer(ai_player_record ${CMAKE_CURRENT_LIST_DIR}/ai/ai_player_record.cpp LIBS vesk_ai_tasks_combat vesk_ai)
