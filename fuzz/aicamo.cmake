# Any bytes as the camouflage analyzer's saved records (seeded by the analyzer's tests).
vesk_add_fuzzer(ai_camouflage ${CMAKE_CURRENT_LIST_DIR}/aicamo/ai_camouflage.cpp LIBS vesk_ai_tasks_combat vesk_ai)
