# The records of the hit defence, the protective manoeuvre, the surrender and the follow-actor
# task: any bytes as the task schedule of a guard with those four task kinds (seeded by the
# tasks' tests).
vesk_add_fuzzer(ai_defence_records ${CMAKE_CURRENT_LIST_DIR}/aidefence/ai_defence_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
