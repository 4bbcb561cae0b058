# Task declaration files (any bytes as a declaration image, loaded into a task system) and the
# state-list scan of script-task files.
vesk_add_fuzzer(task_declarations ${CMAKE_CURRENT_LIST_DIR}/aitasks/task_declarations.cpp LIBS vesk_ai vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(task_state_list ${CMAKE_CURRENT_LIST_DIR}/aitasks/task_state_list.cpp LIBS vesk_ai vesk_ai_tasks_combat vesk_ai)
