# Conference logic files through the template reader and its opener rules, and any bytes as the
# conference analyzer's save record (both seeded by the analyzer's tests).
vesk_add_fuzzer(ai_conference_logic ${CMAKE_CURRENT_LIST_DIR}/aiconference/ai_conference_logic.cpp
  LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_conference_save ${CMAKE_CURRENT_LIST_DIR}/aiconference/ai_conference_save.cpp
  LIBS vesk_ai_tasks_combat vesk_ai)
