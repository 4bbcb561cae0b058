# The idle task's record: any bytes as the task schedule of a guard whose only task kind is the
# idle task (seeded by the idle task's tests).
vesk_add_fuzzer(ai_idle_record ${CMAKE_CURRENT_LIST_DIR}/aiidle/ai_idle_record.cpp LIBS vesk_ai_tasks_combat vesk_ai)
