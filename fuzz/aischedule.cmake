# The task schedule's save record: any bytes loaded as a schedule whose factory makes tasks of three
# declarations; what loads runs its change phases and saves again, and that record loads again
# (seeded by the schedule's tests).
vesk_add_fuzzer(ai_task_schedule ${CMAKE_CURRENT_LIST_DIR}/aischedule/ai_task_schedule.cpp LIBS vesk_ai_tasks_combat vesk_ai)
