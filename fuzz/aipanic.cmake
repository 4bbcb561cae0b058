# The panic task's records: any bytes as the task schedule of a guard whose task kind is the
# panic task (seeded by the task's tests).
vesk_add_fuzzer(ai_panic_records ${CMAKE_CURRENT_LIST_DIR}/aipanic/ai_panic_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
