# Any bytes as the sense machine's saved record (seeded by the sense machine's tests).
vesk_add_fuzzer(ai_sense_machine ${CMAKE_CURRENT_LIST_DIR}/aisense/ai_sense_machine.cpp LIBS vesk_ai_tasks_combat vesk_ai)
