# The zone manager's configuration ("#zones" and a level's zone file) and the saved records of the
# zone manager, the zone visitor and the wear form manager (seeded by the zone tests).
vesk_add_fuzzer(ai_zones ${CMAKE_CURRENT_LIST_DIR}/aizones/ai_zones.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_zone_file ${CMAKE_CURRENT_LIST_DIR}/aizones/ai_zone_file.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_zone_visitor ${CMAKE_CURRENT_LIST_DIR}/aizones/ai_zone_visitor.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_zone_manager_save ${CMAKE_CURRENT_LIST_DIR}/aizones/ai_zone_manager_save.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_wear_forms ${CMAKE_CURRENT_LIST_DIR}/aizones/ai_wear_forms.cpp LIBS vesk_ai_tasks_combat vesk_ai)
