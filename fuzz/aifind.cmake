# The find-player and look-at-player tasks' records: any bytes as the task schedule of a guard
# whose task kinds are those two (seeded by their tests).
vesk_add_fuzzer(ai_find_records ${CMAKE_CURRENT_LIST_DIR}/aifind/ai_find_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
