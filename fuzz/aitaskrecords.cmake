# The tasks' save records: any bytes after a selector byte loaded as a path task's or a disable
# task's record of a guard (seeded by the tasks' tests).
vesk_add_fuzzer(ai_task_records ${CMAKE_CURRENT_LIST_DIR}/aitasks/ai_task_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
