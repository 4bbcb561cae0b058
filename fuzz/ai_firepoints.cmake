# The fire points: any bytes as the waypoint networks' saved fire-point state, as the fire
# position analyzer's saved record, or as a fire point class file (seeded by the fire point tests).
vesk_add_fuzzer(ai_firepoints ${CMAKE_CURRENT_LIST_DIR}/aifirepoints/ai_firepoints.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
if(TARGET fuzz_ai_firepoints)
  target_include_directories(fuzz_ai_firepoints PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
