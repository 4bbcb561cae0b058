# The script table "AI": its functions called with argument lists decoded from the bytes (numbers,
# texts, tables, live, stale and forged handles) on a manager of the demo configuration (seeded by
# the table's tests).
vesk_add_fuzzer(ai_script ${CMAKE_CURRENT_LIST_DIR}/aiscript/ai_script.cpp LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
