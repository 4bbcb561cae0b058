# Any bytes as the tactical level's saved block (its cinematographic event binders; seeded by
# its tests).
vesk_add_fuzzer(ai_tactical_level ${CMAKE_CURRENT_LIST_DIR}/aitactical/ai_tactical_level.cpp LIBS vesk_ai_tasks_combat vesk_ai)
