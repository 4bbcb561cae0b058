# The memory kinds: any bytes as the image of the "memory" block, read over the game's 23 kinds
# (seeded by the memory kinds' tests).
vesk_add_fuzzer(ai_memory_block ${CMAKE_CURRENT_LIST_DIR}/aimemory/ai_memory_block.cpp LIBS vesk_ai_tasks_combat vesk_ai)
