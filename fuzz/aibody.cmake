# The investigate-body and call-alert tasks' records: any bytes as the task schedule of a guard
# whose task kinds are those two (seeded by the two tasks' tests).
vesk_add_fuzzer(ai_body_records ${CMAKE_CURRENT_LIST_DIR}/aibody/ai_body_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
