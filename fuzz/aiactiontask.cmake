# The action task's record inside a guard's task schedule: any bytes loaded as a schedule whose
# tasks are action tasks of a guard (seeded by the action task's tests).
vesk_add_fuzzer(ai_action_task_record ${CMAKE_CURRENT_LIST_DIR}/aiactiontask/ai_action_task_record.cpp
  LIBS vesk_ai_tasks_combat vesk_ai)
