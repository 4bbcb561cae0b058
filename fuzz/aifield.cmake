# Any bytes as the tactical field's saved block (seeded by its tests).
vesk_add_fuzzer(ai_field ${CMAKE_CURRENT_LIST_DIR}/aifield/ai_field.cpp LIBS vesk_ai_tasks_combat vesk_ai)
