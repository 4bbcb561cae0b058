# The patrol task's and the idle guarder's records: any bytes as the task schedule of a guard whose
# task kinds are those two (seeded by the two tasks' tests).
vesk_add_fuzzer(ai_patrol_records ${CMAKE_CURRENT_LIST_DIR}/aipatrol/ai_patrol_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
