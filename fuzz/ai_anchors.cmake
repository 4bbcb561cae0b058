# The anchor manager: any bytes as a level's or a save's anchor parameter buffer, as the anchors
# configuration file, and as the manager's saved record (seeded by the anchor manager's tests).
vesk_add_fuzzer(ai_anchors ${CMAKE_CURRENT_LIST_DIR}/aianchors/ai_anchors.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
vesk_add_fuzzer(ai_anchors_config ${CMAKE_CURRENT_LIST_DIR}/aianchors/ai_anchors_config.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
vesk_add_fuzzer(ai_anchors_save ${CMAKE_CURRENT_LIST_DIR}/aianchors/ai_anchors_save.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
# The anchor chunk writer the tests share.
if(TARGET fuzz_ai_anchors_config)
  target_include_directories(fuzz_ai_anchors_config PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
