# The anchor task's and the animation task's records inside a guard's task schedule: any bytes
# loaded as a schedule whose tasks are those two kinds, on a level with a row of benches (seeded
# by the two tasks' tests).
vesk_add_fuzzer(ai_anchor_task_records ${CMAKE_CURRENT_LIST_DIR}/aitaskanchor/ai_anchor_task_records.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
if(TARGET fuzz_ai_anchor_task_records)
  target_include_directories(fuzz_ai_anchor_task_records PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
