# Action texts, one per line, queued on a guard's action task through AddAction (seeded by the
# parser's tests).
vesk_add_fuzzer(ai_action_text ${CMAKE_CURRENT_LIST_DIR}/aiactions/ai_action_text.cpp LIBS vesk_ai_tasks_combat vesk_ai)
