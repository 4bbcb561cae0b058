# The actors' configuration: any bytes as the image of the "logic" block, read into actor
# properties records and looked up by name (seeded by the properties' tests).
vesk_add_fuzzer(ai_actor_properties ${CMAKE_CURRENT_LIST_DIR}/aiactor/ai_actor_properties.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# Any bytes as a character's AI creation parameters taken by an actor (seeded by the actor's tests).
vesk_add_fuzzer(ai_actor_params ${CMAKE_CURRENT_LIST_DIR}/aiactor/ai_actor_params.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# The actors' save records: any bytes as an actor's, a memory's or the actor manager's record
# loaded into a level of two guards and a player (seeded by the records' tests).
vesk_add_fuzzer(ai_actor_records ${CMAKE_CURRENT_LIST_DIR}/aiactor/ai_actor_records.cpp LIBS vesk_ai_tasks_combat vesk_ai)
