# The investigate-combat task's records: any bytes as the task schedule of a guard whose task kind
# is that task (seeded by the task's tests).
vesk_add_fuzzer(ai_investigate_combat_records ${CMAKE_CURRENT_LIST_DIR}/aiinvcombat/ai_investigate_combat_records.cpp
  LIBS vesk_ai_tasks_combat vesk_ai)
