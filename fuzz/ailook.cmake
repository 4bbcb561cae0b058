# The look-around and investigate-point tasks' records: any bytes as the task schedule of a guard
# whose task kinds are those two (seeded by the two tasks' tests).
vesk_add_fuzzer(ai_look_records ${CMAKE_CURRENT_LIST_DIR}/ailook/ai_look_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
