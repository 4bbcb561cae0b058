# The state task's save record: any bytes after a selector byte (odd: the task keeps a history)
# loaded as a state task's record of a guard (seeded by the state task's tests).
vesk_add_fuzzer(ai_state_task_record ${CMAKE_CURRENT_LIST_DIR}/aitasks/ai_state_task_record.cpp LIBS vesk_ai_tasks_combat vesk_ai)
