# The tactical service: any text as a tactical query of a guard, parsed and, when it parses,
# answered on a field without potentials (seeded by the service's tests).
vesk_add_fuzzer(ai_tactical_query ${CMAKE_CURRENT_LIST_DIR}/aitacticalservice/ai_tactical_query.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# Any bytes as the tactical service's saved queue: what loads saves again to bytes that load once
# more and save the same; a failed load keeps the queue as it was (seeded by the service's tests).
vesk_add_fuzzer(ai_tactical_save ${CMAKE_CURRENT_LIST_DIR}/aitacticalservice/ai_tactical_save.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# The chunk writer the tests share.
if(TARGET fuzz_ai_tactical_query)
  target_include_directories(fuzz_ai_tactical_query PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
