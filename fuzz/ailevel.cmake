# The level's AI data and the AI's script side: any bytes as a global AI chunk, a jobs file, an
# anchor configuration or an event script system's save record (the first byte picks which).
vesk_add_fuzzer(ai_level ${CMAKE_CURRENT_LIST_DIR}/ailevel/ai_level.cpp LIBS vesk_ai_tasks_combat vesk_ai)
