# Script-task files: any bytes through the translation of action blocks and, when they translate,
# the loader on a script host of their own (seeded by the loader's tests).
vesk_add_fuzzer(ai_script_task_file ${CMAKE_CURRENT_LIST_DIR}/aiscripttask/ai_script_task_file.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# A script task's record: any bytes as the task schedule of a guard whose only task kind is the
# script task, bound to a file of the target's own (seeded by the script task's tests).
vesk_add_fuzzer(ai_script_task_record ${CMAKE_CURRENT_LIST_DIR}/aiscripttask/ai_script_task_record.cpp LIBS vesk_ai_tasks_combat vesk_ai)
