# The AI's navigation data: any bytes as a waypoint chunk ('WAYP'), or as the save record of the
# networks, the obstacles, a waypoint list or a waypoint path over a fixed chunk (the first byte picks which).
vesk_add_fuzzer(ai_nav ${CMAKE_CURRENT_LIST_DIR}/ainav/ai_nav.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# The chunk writer the tests share.
if(TARGET fuzz_ai_nav)
  target_include_directories(fuzz_ai_nav PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
