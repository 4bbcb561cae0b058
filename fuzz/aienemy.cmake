# Any bytes as an actor's enemy record and as its threat channels (seeded by their tests).
vesk_add_fuzzer(ai_enemy_information ${CMAKE_CURRENT_LIST_DIR}/aienemy/ai_enemy_information.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_threat ${CMAKE_CURRENT_LIST_DIR}/aienemy/ai_threat.cpp LIBS vesk_ai_tasks_combat vesk_ai)
