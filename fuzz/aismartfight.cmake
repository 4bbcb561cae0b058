# The smart fight's records: any bytes as the task schedule of a guard whose task kind is the
# smart fight (seeded by the task's tests).
vesk_add_fuzzer(ai_smart_fight_records ${CMAKE_CURRENT_LIST_DIR}/aismartfight/ai_smart_fight_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
