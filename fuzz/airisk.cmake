# Any bytes as the risk level, safety and grenade analyzers' saved blocks (seeded by their tests).
vesk_add_fuzzer(ai_risk ${CMAKE_CURRENT_LIST_DIR}/airisk/ai_risk.cpp LIBS vesk_ai_tasks_combat vesk_ai)
