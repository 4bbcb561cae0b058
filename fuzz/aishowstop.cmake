# The show-stop-move task's records: any bytes as the task schedule of a guard whose task kind is
# the show-stop-move task (seeded by the task's tests).
vesk_add_fuzzer(ai_show_stop_records ${CMAKE_CURRENT_LIST_DIR}/aishowstop/ai_show_stop_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
