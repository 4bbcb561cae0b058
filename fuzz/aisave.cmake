# The level AI's saved-game chunk: any bytes through the manager's load on a level with a guard and
# two players (seeded by the chunk's tests).
vesk_add_fuzzer(ai_chunk ${CMAKE_CURRENT_LIST_DIR}/aisave/ai_chunk.cpp LIBS vesk_ai_tasks_combat vesk_ai)
