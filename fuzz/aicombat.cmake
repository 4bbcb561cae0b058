# The follow-player task's records with their combat layer (data versions 0x1000 and 0x1001):
# any bytes as the task schedule of a guard whose one task kind is the follow-player task (seeded
# by the task's tests).
vesk_add_fuzzer(ai_combat_records ${CMAKE_CURRENT_LIST_DIR}/aicombat/ai_combat_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
