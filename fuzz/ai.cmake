# Readers of the AI's own texts and save streams: the command parser with any settings, and the
# save stream's readers (the serializer, the timers, the condition registers, packed command
# arguments).
vesk_add_fuzzer(ai_command ${CMAKE_CURRENT_LIST_DIR}/ai/ai_command.cpp LIBS vesk_ai)
vesk_add_fuzzer(ai_save ${CMAKE_CURRENT_LIST_DIR}/ai/ai_save.cpp LIBS vesk_ai)
